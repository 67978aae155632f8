#!/usr/bin/python3
# Cuts the recorded upflash runs out of the console log of the guest scenario
# upflash_ansible_record into fixtures/RECORDING/STEP.out, STEP.err (standard output and error)
# and STEP.status:
#   python3 tests/guest/run_scenario.py tests/guest/scenarios/upflash_ansible_record --build build \
#       --cache build-guest/cache --work /tmp/record
#   /usr/bin/python3 tests/ansible/record_upflash.py /tmp/record/console.log
import os
import re
import sys

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fixtures')
START = re.compile(r'^=== recording (\w+) ([\w-]+) status (\d+)$')

lines = open(sys.argv[1], errors='replace').read().replace('\r', '').split('\n')


def write(path, lines):
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + ('\n' if lines else ''))


current, streams = None, None
for line in lines:
    m = START.match(line)
    if m:
        current, streams = m.groups(), [[]]
    elif line == '=== standard error' and current:
        streams.append([])
    elif line == '=== end' and current:
        recording, step, status = current
        folder = os.path.join(FIXTURES, recording)
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, step + '.out'), streams[0])
        write(os.path.join(folder, step + '.err'), streams[1] if len(streams) > 1 else [])
        write(os.path.join(folder, step + '.status'), [status])
        print('%s/%s: status %s, %d + %d lines' % (recording, step, status, len(streams[0]), len(streams[-1])))
        current = None
    elif current:
        streams[-1].append(line)
