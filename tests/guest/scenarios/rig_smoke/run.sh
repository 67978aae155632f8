. /lib/vantro/guest-lib.sh
uname -r
check "vfat is mountable" grep -q vfat /proc/filesystems
check "loop devices" test -e /dev/loop-control
check "floppy driver" grep -q floppy /proc/modules
check "loopback up" ip addr show lo
# starts PROGRAM ARGS...: the program could be started (whatever it then says).
starts() { "$@" >/dev/null 2>&1; [ $? -ne 127 ]; }
check "64-bit Remdisk runs" starts "$VANTRO_BUILD/bin/Remdisk" -h
check "host answers" host query-block
finish
