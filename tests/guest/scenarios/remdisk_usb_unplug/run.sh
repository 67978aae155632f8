. /lib/vantro/guest-lib.sh

serve() {
  build=$1 bits=$2
  host usb-plug stick$bits stick.img
  wait_for 30 test -b /dev/sda || echo "no /dev/sda after plugging the stick"
  rm -f /tmp/pulled
  "$build/bin/vantro-sim" --https-port 0 --vm-port 0 --once --timeout 180 --disks floppy \
    --expect-file floppy=/scenario/stick.img --finish-when /tmp/pulled --expect-lost > /tmp/sim$bits.log 2>&1 &
  sim=$!
  port=$(sim_port /tmp/sim$bits.log https)
  REMDISK_KNOWN_CONTROLLERS=/tmp/known$bits timeout -s KILL 150 "$build/bin/Remdisk" -r "127.0.0.1:$port" -u root -p simpass42 -f /dev/sda > /tmp/remdisk$bits.log 2>&1 &
  remdisk=$!
  wait_for 120 logged_or_gone 'waiting for /tmp/pulled' "/tmp/sim$bits.log" "$sim"
  host usb-unplug stick$bits
  wait_for 30 not test -b /dev/sda || echo "/dev/sda is still there"
  touch /tmp/pulled
  wait $remdisk; rs=$?
  wait $sim; ss=$?
  grep -E 'mapped|gone|drive 0|session' /tmp/sim$bits.log | sed "s/^/[$bits] /"
  sed "s/^/[$bits] /" /tmp/remdisk$bits.log | tail -8
  check "$bits-bit Remdisk ends by itself with 0 (status $rs)" [ "$rs" -eq 0 ]
  check "$bits-bit: the controller's checks pass (status $ss)" [ "$ss" -eq 0 ]
  # Each read of the lost stick got its failure status (the controller's checks); the console
  # says once that it is gone.
  check "$bits-bit Remdisk says once that /dev/sda is gone" test "$(grep -c '^/dev/sda is gone' /tmp/remdisk$bits.log)" = 1
}

serve "$VANTRO_BUILD" 64
[ -n "$VANTRO_BUILD_I386" ] && serve "$VANTRO_BUILD_I386" 32
finish
