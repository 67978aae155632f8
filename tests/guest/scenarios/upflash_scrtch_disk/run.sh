. /lib/vantro/guest-lib.sh
check "an administrator's FAT disk on /data/scrtch is neither cleared nor written" \
  "$VANTRO_BUILD/bin/upflash_tests" --gtest_color=no \
  --gtest_filter=UpflashSimE2E.AFatDiskMountedOnScrtchBeforePhaseOneIsLeftUntouched
finish
