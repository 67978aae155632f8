# Remdisk serving the guest's CD-ROM drive (an ISO inserted) and floppy drive (a 1.44 MB FAT
# floppy) to vantro-sim on the guest's loopback, 64-bit and then 32-bit: both media read whole
# and verified, the floppy writes land in the floppy's image file, the table of contents and
# the floppy's geometry are the media's, and the CD door is locked while mapped and unlocked
# with the medium ejected at release (seen from the host with QMP query-block).
import json
import os
import re

from rig import media

WRITE_OFFSET, WRITE_BLOCKS = 100, 4  # the simulator's write check


def prepare(ctx):
    ctx.time_limit = 300
    ctx.project(["bin/Remdisk", "bin/vantro-sim", "bin/remdisk_tests"])
    iso = media.iso_image(ctx, "VANTRO_GUEST", 3 * 1024 * 1024 + 777)
    floppy = media.fat_image(ctx, "fd.img", 1440, 700 * 1024)
    with open(floppy, "rb") as f:
        original = f.read()
    written = bytearray(original)
    for p in range(WRITE_OFFSET * 512, (WRITE_OFFSET + WRITE_BLOCKS) * 512):
        written[p] = p % 251
    ctx.add_file(iso, "/scenario/cd.iso")
    for name, data in (("fd-before.img", original), ("fd-after.img", bytes(written))):
        with open(ctx.path(name), "wb") as f:
            f.write(data)
        ctx.add_file(ctx.path(name), "/scenario/" + name)
    ctx.cdrom(iso)
    ctx.floppy(floppy)


def drive(reply, name):
    for d in json.loads(reply)["return"]:
        if d["device"] == name:
            return d
    raise AssertionError("no drive %s in %s" % (name, reply))


def check(ctx, result):
    out = result.output
    iso_blocks = os.path.getsize(ctx.path("cd.iso")) // 2048
    # One data track (ADR 1 in the high nibble, the data bit in CONTROL) at LBA 0, the
    # lead-out at the ISO's end.
    toc = re.compile(r"0012 0101 001[4-7]0100 00000000 001[4-7]aa00 %08x$".replace(" ", "") % iso_blocks)
    runs = ["64"] + (["32"] if ctx.builds.get("32") else [])
    for bits in runs:
        assert "[%s] medp: disk 1 geometry 80/2/18" % bits in out, "floppy geometry (%s-bit)" % bits
        assert "[%s] medp: disk 1 mapped as floppy, 2880 blocks of 512 bytes, read/write" % bits in out, bits
        line = re.search(r"^\[%s\] medp: disk 0 table of contents (\w+)$" % bits, out, re.M)
        assert line and toc.match(line.group(1)), "TOC (%s-bit) %s, expected %s" % (bits, line and line.group(1), toc.pattern)
    blocks = [reply for request, reply in ctx.host_log if request == "query-block"]
    assert len(blocks) == 2 * len(runs), ctx.host_log
    for i, bits in enumerate(runs):
        mapped, released = drive(blocks[2 * i], "cd0"), drive(blocks[2 * i + 1], "cd0")
        assert mapped["locked"] and not mapped.get("tray_open"), "%s-bit, while mapped: %s" % (bits, mapped)
        assert not released["locked"] and released.get("tray_open"), "%s-bit, after release: %s" % (bits, released)
    with open(ctx.path("fd.img"), "rb") as a, open(ctx.path("fd-after.img"), "rb") as b:
        assert a.read() == b.read(), "the floppy image holds exactly the written pattern"
