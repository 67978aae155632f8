. /lib/vantro/guest-lib.sh
wait_for 20 test -c /dev/ipmi0 || echo "no /dev/ipmi0"
ipmitool -I open mc info > /tmp/mc.txt 2>&1
status=$?
grep -v 'IANA PEN' /tmp/mc.txt
check "ipmitool -I open mc info answers through the KCS driver (status $status)" [ "$status" -eq 0 ]
finish
