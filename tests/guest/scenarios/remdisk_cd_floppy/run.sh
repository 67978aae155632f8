. /lib/vantro/guest-lib.sh
wait_for 30 test -b /dev/sr0 || echo "no /dev/sr0"
wait_for 30 test -b /dev/fd0 || echo "no /dev/fd0"

# First of all, while nothing has opened the floppy drive: registered once, it is described by
# its medium (64-bit: writable first; 32-bit, after a medium change: read-only first).
drive_test() {
  VANTRO_FLOPPY_DRIVE=/dev/fd0 VANTRO_FLOPPY_FIRST=$2 "$1/bin/remdisk_tests" --gtest_filter='FloppyDrive.*' > /tmp/fdtest.log 2>&1
  st=$?
  grep -E '^\[ *(OK|FAILED|SKIPPED) *\]|Failure|Expected|Which is|Actual' /tmp/fdtest.log | head -20
  check "$1: a fresh floppy drive registered $2 first is described by its medium" [ "$st" -eq 0 ]
}
drive_test "$VANTRO_BUILD" writable
if [ -n "$VANTRO_BUILD_I386" ]; then
  host qmp '{"execute": "blockdev-change-medium", "arguments": {"device": "floppy0", "filename": "{work}/fd.img", "format": "raw"}}' > /dev/null
  drive_test "$VANTRO_BUILD_I386" read-only
fi

# serve BUILD BITS EXPECTED_FLOPPY: one session of that build's Remdisk.
serve() {
  build=$1 bits=$2
  rm -f /tmp/checked
  "$build/bin/vantro-sim" --https-port 0 --vm-port 0 --once --timeout 240 \
    --expect-file cd=/scenario/cd.iso --expect-file "floppy=$3" \
    --write --write-offset 100 --write-blocks 4 --finish-when /tmp/checked > /tmp/sim$bits.log 2>&1 &
  sim=$!
  port=$(sim_port /tmp/sim$bits.log https)
  REMDISK_KNOWN_CONTROLLERS=/tmp/known$bits "$build/bin/Remdisk" -r "127.0.0.1:$port" -u root -p simpass42 -c /dev/sr0 -f /dev/fd0 > /tmp/remdisk$bits.log 2>&1 &
  remdisk=$!
  wait_for 200 logged_or_gone 'waiting for /tmp/checked' "/tmp/sim$bits.log" "$sim"
  echo "[$bits] while mapped: $(host query-block)"
  touch /tmp/checked
  wait $remdisk; rs=$?
  wait $sim; ss=$?
  echo "[$bits] after release: $(host query-block)"
  sed "s/^/[$bits] /" /tmp/sim$bits.log /tmp/remdisk$bits.log
  check "$bits-bit Remdisk ends with 0 (got $rs)" [ "$rs" -eq 0 ]
  check "$bits-bit session verified by the controller (status $ss)" [ "$ss" -eq 0 ]
  # The next session needs the CD back in its drive.
  host qmp '{"execute": "blockdev-close-tray", "arguments": {"id": "cd0-dev"}}' >/dev/null
  wait_for 20 readable /dev/sr0
}

serve "$VANTRO_BUILD" 64 /scenario/fd-before.img
[ -n "$VANTRO_BUILD_I386" ] && serve "$VANTRO_BUILD_I386" 32 /scenario/fd-after.img
finish
