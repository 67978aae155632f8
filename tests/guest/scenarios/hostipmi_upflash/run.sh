# upflash through the guest's KCS interface: update and rollback with the 64-bit program of
# the upflash package and vantro-hostipmi's libraries, the same with the i386 packages'
# program and libraries installed beside them, and a controller that stops answering in the
# middle of an update.
. /lib/vantro/guest-lib.sh
upflash32=/i386/usr/bin/upflash

controller_answers() { ipmitool -I open mc info >/dev/null 2>&1; }
check "the kernel's IPMI device is there" wait_for 30 test -e /dev/ipmi0
check "the controller answers" wait_for 60 controller_answers
check "the firmware names the system ID (0236)" test "$(cat /sys/class/dmi/id/product_sku)" = 0236
check "in the raw table the libraries read" test -f /sys/firmware/dmi/entries/1-0/raw
mkdir -p /tmp/run && cd /tmp/run || exit 1
# Short waits for the virtual USB key and the controller's restart.
printf 'FwUpdateWaitingTime=20\nVantroRebootWaitingTime=8\nUSBDeviceSearchingTime=2\n' > upflash.cfg

# run LOG PROGRAM ARGS...: runs upflash, keeps its output in LOG, prints it and its exit status.
run() {
  _log=$1; shift
  _t0=$(date +%s)
  "$@" > "$_log" 2>&1
  status=$?
  seconds=$(( $(date +%s) - _t0 ))
  cat "$_log"
  echo "exit status $status after $seconds s"
}

# 64-bit, as the packages install it: update to 1.50, then roll back.
cp /images/firmimg-1.50.v6 firmimg.v6
run /tmp/u64.log /usr/bin/upflash -fml
check "64-bit update succeeds" test "$status" = 0
check "64-bit update reports success" grep -q 'Update Successful' /tmp/u64.log
run /tmp/r64.log /usr/bin/upflash -r
check "the controller runs 1.50" grep -q 'Firmware Version *1.50 ' /tmp/r64.log
check "the USB key was unplugged again" not grep -q ' sd[a-z]' /proc/partitions
run /tmp/b64.log /usr/bin/upflash -b
check "64-bit rollback succeeds" test "$status" = 0
run /tmp/r64b.log /usr/bin/upflash -r
check "after the rollback the controller runs 1.40" grep -q 'Firmware Version *1.40 ' /tmp/r64b.log

# Both architectures' host libraries installed together, each upflash loading its own
# (the loader's report of the libraries it starts).
for lib in libhstipm32.so libhstbas32.so libhstapi32.so; do
  check "$lib: 64-bit in place" test -f "/usr/lib/$VANTRO_MULTIARCH/$lib"
  check "$lib: 32-bit in place" test -f "/usr/lib/$VANTRO_MULTIARCH_I386/$lib"
done
check "the 32-bit upflash is a 32-bit program" test "$(od -An -tx1 -j4 -N1 "$upflash32" | tr -d ' ')" = 01
LD_DEBUG=files /usr/bin/upflash -r > /tmp/ld64.log 2>&1
LD_DEBUG=files "$upflash32" -r > /tmp/ld32.log 2>&1
grep 'calling init: .*libhst' /tmp/ld64.log /tmp/ld32.log
check "the 64-bit upflash loads the 64-bit libhstipm32" grep -q "calling init: /usr/lib/$VANTRO_MULTIARCH/libhstipm32.so" /tmp/ld64.log
check "and no 32-bit one" not grep -q "calling init: /usr/lib/$VANTRO_MULTIARCH_I386/libhst" /tmp/ld64.log
check "the 32-bit upflash loads the 32-bit libhstipm32" grep -q "calling init: /usr/lib/$VANTRO_MULTIARCH_I386/libhstipm32.so" /tmp/ld32.log
check "and no 64-bit one" not grep -q "calling init: /usr/lib/$VANTRO_MULTIARCH/libhst" /tmp/ld32.log

# 32-bit, as the i386 packages install it: update to 1.60, then roll back.
cp /images/firmimg-1.60.v6 firmimg.v6
run /tmp/u32.log "$upflash32" -fml
check "32-bit update succeeds" test "$status" = 0
run /tmp/r32.log "$upflash32" -r
check "the controller runs 1.60" grep -q 'Firmware Version *1.60 ' /tmp/r32.log
run /tmp/b32.log "$upflash32" -b
check "32-bit rollback succeeds" test "$status" = 0

# The controller stops answering the progress queries once the flash has started.
check "the simulator restarts silent on status" host hook restart-sim --fw-fault=status:noresponse
sleep 2
check "the controller answers again" wait_for 60 controller_answers
cp /images/firmimg-1.70.v6 firmimg.v6
run /tmp/silent.log /usr/bin/upflash -debugmsg
check "the silent controller fails the update (41)" test "$status" = 41
check "after retries" grep -q 'Retry 4' /tmp/silent.log
check "and says so" grep -q 'Get Firmware Update Status failed' /tmp/silent.log
check "within bounded time ($seconds s)" test "$seconds" -lt 240
finish
