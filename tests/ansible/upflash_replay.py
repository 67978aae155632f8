#!/usr/bin/python3
# A stand-in upflash that answers from a recording of real runs (fixtures/RECORDING/N-OPTION.out
# and .status, see record_upflash.py): the Nth run gets the Nth recorded step, after checking that
# it was started with that step's option. State (the step count) lives in $UPFLASH_REPLAY_STATE.
import os
import sys

recording = os.environ['UPFLASH_RECORDING']
state = os.environ['UPFLASH_REPLAY_STATE']
steps = sorted(f[:-len('.out')] for f in os.listdir(recording) if f.endswith('.out'))
done = int(open(state).read()) if os.path.exists(state) else 0
if done >= len(steps):
    sys.stderr.write('upflash replay: run %d, but the recording has %d\n' % (done + 1, len(steps)))
    sys.exit(99)
step = steps[done]
option = '-' + step.split('-', 1)[1]
if option not in sys.argv[1:]:
    sys.stderr.write('upflash replay: step %s expects %s, got %r\n' % (step, option, sys.argv[1:]))
    sys.exit(99)
with open(state, 'w') as f:
    f.write(str(done + 1))
with open(os.path.join(recording, step + '.out')) as f:
    sys.stdout.write(f.read())
with open(os.path.join(recording, step + '.status')) as f:
    sys.exit(int(f.read()))
