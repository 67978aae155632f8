. /lib/vantro/guest-lib.sh
wait_for 30 test -b /dev/sda1 || echo "no /dev/sda1"
/sbin/fdisk -l 2>&1 | grep '^Disk /dev'
build=$(cat /scenario/build)
echo "== $build"
"$build/bin/upflash_tests" --gtest_filter='UsbLoopDevice.*:UpflashSimE2E.*' > /tmp/gtest.log 2>&1
status=$?
grep -v 'Copy file status' /tmp/gtest.log | grep -E '^\[ *(OK|FAILED|SKIPPED|PASSED) *\]' 
[ "$status" -eq 0 ] || grep -v 'Copy file status' /tmp/gtest.log | tail -c 30000
check "every test passes (status $status)" [ "$status" -eq 0 ]
check "nothing skipped" not grep -q '^\[  SKIPPED \]' /tmp/gtest.log
finish
