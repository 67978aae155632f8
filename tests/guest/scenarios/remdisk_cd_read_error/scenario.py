# A CD whose reads fail at one block (QEMU's blkdebug answers EIO there): the controller gets
# the read-failed status for the reads that touch that block, every read before and after it
# brings the right data, and Remdisk (64- and 32-bit) neither crashes nor hangs: the session
# ends normally when the controller releases the drive.
from rig import media

BAD_BLOCK = 1000  # of 2048 bytes; blkdebug counts 512-byte sectors


def prepare(ctx):
    ctx.time_limit = 240
    ctx.project(["bin/Remdisk", "bin/vantro-sim"])
    iso = media.iso_image(ctx, "VANTRO_SCRATCH", 3 * 1024 * 1024)
    ctx.add_file(iso, "/scenario/cd.iso")
    ctx.add_text("/scenario/bad-block", "%d\n" % BAD_BLOCK)
    ctx.cdrom(iso, read_errors=[BAD_BLOCK * 4 + i for i in range(4)])


def check(ctx, result):
    for bits in ["64"] + (["32"] if ctx.builds.get("32") else []):
        verdict = [l for l in result.output.splitlines() if l.startswith("[%s] drive 0 cd: " % bits)]
        assert verdict and "verify ok (block %d refused by " % BAD_BLOCK in verdict[0], "%s-bit: %s" % (bits, verdict)
