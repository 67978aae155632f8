#!/usr/bin/env bash
# Each program named runs as built, with no library path from its caller: its --help (or its
# complaint about the options) must come from the program, not from the loader.
#   tests/tools/runs_as_built.sh PROGRAM...
set -uo pipefail
failed=0
for program in "$@"; do
  err=$(env -u LD_LIBRARY_PATH "$program" --help </dev/null 2>&1 >/dev/null)
  status=$?
  if [ "$status" -eq 127 ] || [[ "$err" == *"error while loading shared libraries"* ]]; then
    echo "runs_as_built: $program does not start (status $status): $err" >&2
    failed=1
  else
    echo "runs_as_built: $program starts (status $status)"
  fi
done
exit "$failed"
