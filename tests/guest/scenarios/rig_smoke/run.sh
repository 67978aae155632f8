. /lib/vantro/guest-lib.sh
uname -r
check "vfat is mountable" grep -q vfat /proc/filesystems
check "loop devices" test -e /dev/loop-control
check "floppy driver" grep -q floppy /proc/modules
check "loopback up" ip addr show lo
check "64-bit Remdisk runs" sh -c "$VANTRO_BUILD/bin/Remdisk -h >/dev/null 2>&1; [ \$? -ne 127 ]"
check "host answers" host query-block
finish
