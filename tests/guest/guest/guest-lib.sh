# Helpers for scenario scripts; source with ". /lib/vantro/guest-lib.sh".
[ -f /scenario/rig.env ] && . /scenario/rig.env

# host CMD ARGS...: a request to the host over the guest's second serial port; prints the
# one-line reply and fails when the reply starts with "error". Requests: "qmp JSON",
# "query-block", "usb-plug ID IMAGE [ro]", "usb-unplug ID", and "hook NAME ARGS..." for the
# scenario's own host-side functions (see tests/guest/README.md).
host() {
  if [ -z "$VANTRO_HOST_FD_OPEN" ]; then
    stty -F /dev/ttyS1 raw -echo 115200 2>/dev/null
    exec 9<>/dev/ttyS1
    VANTRO_HOST_FD_OPEN=1
  fi
  echo "$*" >&9
  IFS= read -r _reply <&9
  echo "$_reply"
  case "$_reply" in error*) return 1 ;; esac
  return 0
}

# wait_for SECONDS COMMAND...: runs the command every 0.2 s until it succeeds; fails after
# SECONDS.
wait_for() {
  _limit=$(( $1 * 5 )); shift
  while [ "$_limit" -gt 0 ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
    _limit=$((_limit - 1))
  done
  return 1
}

# wait_port PORT: until something listens on 127.0.0.1:PORT.
listening() { grep -q ":$(printf %04X "$1") 00000000:0000 0A" /proc/net/tcp; }
wait_port() { wait_for 20 listening "$1"; }

# check DESCRIPTION COMMAND...: prints "ok"/"FAILED" with the description; a failure is
# counted in $failures, which "finish" turns into the exit status.
failures=0
check() {
  _what=$1; shift
  if "$@"; then echo "ok: $_what"; else echo "FAILED: $_what"; failures=$((failures + 1)); fi
}
finish() {
  echo "checks failed: $failures"
  [ "$failures" -eq 0 ]
  exit $?
}
# skip REASON: the scenario cannot run here; the test is reported as skipped.
skip() {
  echo "SKIPPED: $*"
  exit 77
}

# Checks on texts and negations, for check and wait_for without a "sh -c" string:
# has TEXT PATTERN (grep -q in TEXT), not COMMAND... (succeeds when the command fails).
has() { printf '%s\n' "$1" | grep -q -- "$2"; }
not() { ! "$@"; }

# readable DEVICE: its first 2048 bytes can be read (e.g. a CD back in its drive).
readable() { dd if="$1" of=/dev/null bs=2048 count=1 2>/dev/null; }
# logged_or_gone PATTERN LOG PID: LOG holds PATTERN, or the process PID (which writes it) ended.
logged_or_gone() { grep -q -- "$1" "$2" || ! kill -0 "$3" 2>/dev/null; }

# sim_port LOG NAME: the port vantro-sim printed as "NAME port N" in LOG (waits for it).
sim_port() {
  _n=0
  while [ $_n -lt 100 ]; do
    _p=$(sed -n "s/.*$2 port \([0-9]*\).*/\1/p" "$1" | head -n 1)
    [ -n "$_p" ] && { echo "$_p"; return 0; }
    sleep 0.2; _n=$((_n + 1))
  done
  return 1
}
