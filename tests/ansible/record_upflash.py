#!/usr/bin/python3
# Cuts the recorded upflash runs out of the console log of the guest scenario
# upflash_ansible_record into fixtures/RECORDING/STEP.out and STEP.status:
#   python3 tests/guest/run_scenario.py tests/guest/scenarios/upflash_ansible_record --build build \
#       --cache build-guest/cache --work /tmp/record
#   /usr/bin/python3 tests/ansible/record_upflash.py /tmp/record/console.log
import os
import re
import sys

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fixtures')
START = re.compile(r'^=== recording (\w+) ([\w-]+) status (\d+)$')

lines = open(sys.argv[1], errors='replace').read().replace('\r', '').split('\n')
current, text = None, []
for line in lines:
    m = START.match(line)
    if m:
        current, text = m.groups(), []
    elif line == '=== end' and current:
        recording, step, status = current
        folder = os.path.join(FIXTURES, recording)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, step + '.out'), 'w') as f:
            f.write('\n'.join(text) + ('\n' if text else ''))
        with open(os.path.join(folder, step + '.status'), 'w') as f:
            f.write(status + '\n')
        print('%s/%s: status %s, %d lines' % (recording, step, status, len(text)))
        current = None
    elif current:
        text.append(line)
