. /lib/vantro/guest-lib.sh

# The look-alike: a FAT image mounted in user space, its source named like a disk.
mkfs.vfat -C /tmp/lookalike.img 16384 >/dev/null
mkdir -p /mnt/scrtch
fusefat -o rw+ -o subtype=vfat -o fsname=/dev/sdz /tmp/lookalike.img /mnt/scrtch
echo "a user's file" > /mnt/scrtch/keep.txt
sync
df -Th | grep -E 'Filesystem|scrtch'
check "the look-alike is listed as fuse.vfat on /mnt/scrtch" has "$(df -Th)" '^/dev/sdz *fuse.vfat .* /mnt/scrtch$'

for build in "$VANTRO_BUILD" "$VANTRO_BUILD_I386"; do
  [ -n "$build" ] || continue
  bits=64; [ "$build" = "$VANTRO_BUILD_I386" ] && bits=32
  site=/tmp/site$bits
  mkdir -p $site && cp /scenario/firmimg.v6 $site/
  printf 'FwUpdateWaitingTime=20\nVantroRebootWaitingTime=8\nUSBDeviceSearchingTime=2\n' > $site/upflash.cfg
  "$build/bin/vantro-sim" --ipmi-port 0 --state $site/state.txt --virtual-usb --fw-current=1.40.12 \
    --fw-flash-seconds=1 --fw-reboot-seconds=1 > $site/sim.log 2>&1 &
  sim=$!
  port=$(sim_port $site/sim.log ipmi)
  # The guest's firmware tables hold no system ID: the stand-in host library is given one.
  (cd $site && LD_LIBRARY_PATH="$build/lib" VANTRO_BMC="127.0.0.1:$port" VANTRO_BMC_TIMEOUT_MS=3000 VANTRO_HOST_SYSTEM_ID=0x0100 \
     "$build/bin/upflash" -debugmsg > $site/out.txt 2>&1)
  status=$?
  kill $sim; wait $sim
  grep -a -E 'Check "|Find the Usb device|Mount |Firmware update|Type != ' $site/out.txt | tr -d '\r' | sed "s/^/[$bits] /"
  check "$bits-bit upflash updates through the real device (status $status)" [ "$status" -eq 0 ]
  check "$bits-bit upflash never takes the look-alike" not grep -a -q 'Find the Usb device: Fileystem=/dev/sdz' "$site/out.txt"
  check "$bits-bit: the user's file is still there" grep -q "a user's file" /mnt/scrtch/keep.txt
  check "$bits-bit: nothing was written there" test "$(ls /mnt/scrtch)" = keep.txt
done
fusermount -u /mnt/scrtch 2>/dev/null || umount /mnt/scrtch
only_users_file() { [ "$(MTOOLS_SKIP_CHECK=1 mdir -b -i /tmp/lookalike.img :: | tr A-Z a-z)" = "::/keep.txt" ]; }
check "the look-alike image holds the user's file and nothing else" only_users_file
finish
