. /lib/vantro/guest-lib.sh
wait_for 30 test -b /dev/sr0 || echo "no /dev/sr0"
bad=$(cat /scenario/bad-block)

serve() {
  build=$1 bits=$2
  "$build/bin/vantro-sim" --https-port 0 --vm-port 0 --once --timeout 180 --disks cd \
    --expect-file cd=/scenario/cd.iso --bad-block "cd=$bad" > /tmp/sim$bits.log 2>&1 &
  sim=$!
  port=$(sim_port /tmp/sim$bits.log https)
  # The time limit catches a hang; the exit status a crash.
  REMDISK_KNOWN_CONTROLLERS=/tmp/known$bits timeout -s KILL 150 "$build/bin/Remdisk" -r "127.0.0.1:$port" -u root -p simpass42 -c /dev/sr0 > /tmp/remdisk$bits.log 2>&1
  rs=$?
  wait $sim; ss=$?
  grep -E 'touches|drive 0|session' /tmp/sim$bits.log | sed "s/^/[$bits] /"
  sed "s/^/[$bits] /" /tmp/remdisk$bits.log | tail -8
  check "$bits-bit Remdisk ends by itself with 0 (status $rs)" [ "$rs" -eq 0 ]
  check "$bits-bit: the controller's checks pass (status $ss)" [ "$ss" -eq 0 ]
  host qmp '{"execute": "blockdev-close-tray", "arguments": {"id": "cd0-dev"}}' >/dev/null
  wait_for 20 readable /dev/sr0
}

serve "$VANTRO_BUILD" 64
[ -n "$VANTRO_BUILD_I386" ] && serve "$VANTRO_BUILD_I386" 32
dmesg | grep -i -m 3 'error' 
finish
