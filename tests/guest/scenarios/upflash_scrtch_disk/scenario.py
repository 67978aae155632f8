# upflash with an administrator's own FAT disk mounted on /data/scrtch before the update: the
# disk is left as it was, the image goes to the device the controller presents. The test
# itself is in upflash_tests (UpflashSimE2E); the kernel here mounts FAT, so it runs.


def prepare(ctx):
    ctx.time_limit = 240
    ctx.project(["bin/upflash_tests", "bin/upflash", "bin/vantro-sim", "lib/libhstipm32.so",
                 "lib/libhstbas32.so", "lib/libhstapi32.so"], bits=("64",))


def check(ctx, result):
    # A skipped test would pass as well: it must have run.
    assert "[  PASSED  ] 1 test." in result.output, result.output
    assert "SKIPPED" not in result.output, result.output
