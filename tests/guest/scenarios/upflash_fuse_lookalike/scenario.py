# A user-space (FUSE) mount named like a disk on a ".../scrtch" folder, which any local user can
# make, is not taken for the controller's device, nor is one named like the very loop device the
# simulator presents ("/dev/loopN vfat 16M", which df lists as a vfat entry of that device):
# upflash updates through the real virtual USB device (the guest kernel's vfat) and leaves the
# look-alikes' files as they were; 64- and 32-bit upflash.
import struct
import zlib


def firmware_image(major=1, minor=50, revision=3, size=1500000):
    """An image file with a valid 512-byte header (the same fields as upflash's test fixtures)."""
    h = bytearray(512)
    h[4:12] = bytes([1, 1, 3, 0, major, minor, revision & 0xFF, revision >> 8])
    struct.pack_into("<I", h, 12, 0x00100000)
    h[16:28] = bytes([1, 2, 3, 0, 2, 0, 0x1A, 0]) + b"MRKA"
    for i in range(3):
        struct.pack_into("<III", h, 32 + 12 * i, 0x1000 * i, 0x10000 * (i + 1), 0xA5A5A5A5)
    struct.pack_into("<I", h, 0, zlib.crc32(bytes(h[4:])) & 0xFFFFFFFF)
    return bytes(h) + b"\x5a" * (size - 512)


def prepare(ctx):
    ctx.time_limit = 360
    ctx.project(["bin/upflash", "bin/vantro-sim", "lib/libhstbas32.so", "lib/libhstipm32.so", "lib/libhstapi32.so"])
    ctx.host_program("/usr/bin/fusefat")
    ctx.modules("fuse")
    with open(ctx.path("firmimg.v6"), "wb") as f:
        f.write(firmware_image())
    ctx.add_file(ctx.path("firmimg.v6"), "/scenario/firmimg.v6")
