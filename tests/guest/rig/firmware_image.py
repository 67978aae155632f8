"""Firmware image files for the upflash scenarios."""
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
