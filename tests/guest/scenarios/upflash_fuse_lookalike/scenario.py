# A user-space (FUSE) mount named like a disk on a ".../scrtch" folder, which any local user can
# make, is not taken for the controller's device: upflash updates through the real virtual USB
# device (the guest kernel's vfat) and leaves the look-alike's files as they were; 64- and
# 32-bit upflash.
from rig.firmware_image import firmware_image


def prepare(ctx):
    ctx.time_limit = 240
    ctx.project(["bin/upflash", "bin/vantro-sim", "lib/libhstbas32.so", "lib/libhstipm32.so", "lib/libhstapi32.so"])
    ctx.host_program("/usr/bin/fusefat")
    ctx.modules("fuse")
    with open(ctx.path("firmimg.v6"), "wb") as f:
        f.write(firmware_image())
    ctx.add_file(ctx.path("firmimg.v6"), "/scenario/firmimg.v6")
