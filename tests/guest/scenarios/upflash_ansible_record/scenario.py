# The upflash runs the Ansible firmware module makes, on a kernel that mounts the controller's
# virtual USB key: an update (-xml, -fml, -xml) and a rollback (-xml, -b, -xml) against vantro-sim.
# Each run's output and exit status are printed between markers; tests/ansible/fixtures/ holds
# them as recorded here (tests/ansible/record_upflash.py cuts them out of console.log).
import struct
import zlib


def firmware_image(major=1, minor=50, revision=3, size=1500000):
    """An image file with a valid 512-byte header."""
    h = bytearray(512)
    h[4:12] = bytes([1, 1, 3, 0, major, minor, revision & 0xFF, revision >> 8])
    struct.pack_into("<I", h, 12, 0x00100000)
    h[16:28] = bytes([1, 2, 3, 0, 2, 0, 0x1A, 0]) + b"MRKA"
    for i in range(3):
        struct.pack_into("<III", h, 32 + 12 * i, 0x1000 * i, 0x10000 * (i + 1), 0xA5A5A5A5)
    struct.pack_into("<I", h, 0, zlib.crc32(bytes(h[4:])) & 0xFFFFFFFF)
    return bytes(h) + b"\x5a" * (size - 512)


def prepare(ctx):
    ctx.time_limit = 240
    ctx.project(["bin/upflash", "bin/vantro-sim", "lib/libhstbas32.so", "lib/libhstipm32.so", "lib/libhstapi32.so"])
    with open(ctx.path("firmimg.v6"), "wb") as f:
        f.write(firmware_image())
    ctx.add_file(ctx.path("firmimg.v6"), "/scenario/firmimg.v6")
