# upflash in the guest as the packages install it, 64- and 32-bit, against vantro-sim on the
# host through the guest's KCS interface and the kernel's IPMI driver; the simulator hot-plugs
# its virtual USB key into the guest over QMP. The amd64 and i386 vantro-hostipmi are
# installed side by side (Multi-Arch: same), the i386 upflash under /i386 (the two upflash
# packages hold the same path); each program loads its own architecture's libraries. Update,
# rollback, and a controller that stops answering mid-update.
import os
import struct
import tempfile
import zlib

from rig import debs


def image(path, major, minor, revision, size=1500000):
    """A firmware image file: the 512-byte header (CRC-32 of bytes 4 to 511 first), then filler."""
    h = bytearray(512)
    h[4:8] = bytes([1, 1, 3, 0])
    h[8], h[9] = major, minor
    h[10:12] = struct.pack("<H", revision)
    h[12:16] = struct.pack("<I", 0x00100000)
    h[16:20] = bytes([1, 2, 3, 0])
    h[20:24] = bytes([2, 0, 0x1A, 0])
    h[24:28] = b"MRKA"
    for i in range(3):
        h[32 + 12 * i:44 + 12 * i] = struct.pack("<III", 0x1000 * i, 0x10000 * (i + 1), 0xA5A5A5A5)
    h[0:4] = struct.pack("<I", zlib.crc32(bytes(h[4:])) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(bytes(h) + b"\x5a" * (size - 512))


def start_sim(ctx, *extra):
    sim = os.path.join(ctx.builds["64"], "bin", "vantro-sim")
    return ctx.helper([sim, "--ipmi-port", str(ctx.sim_port), "--state", ctx.path("sim-state.txt"),
                       "--virtual-usb-qmp", ctx.sim_qmp, "--fw-flash-seconds=1", "--fw-reboot-seconds=1",
                       "--fw-current=1.40.12", "--fw-standby=1.30.9", *extra], ready="ipmi port ")


def restart_sim(ctx, *extra):
    """Hook: the simulator again on the same port, with other options (QEMU reconnects)."""
    ctx.helpers[-1].stop()
    start_sim(ctx, *extra)
    return "ok"


def prepare(ctx):
    ctx.time_limit = 600
    for p in ("vantro-hostipmi", "upflash"):
        ctx.install_deb(debs.deb(ctx, p))
    ctx.install_deb(debs.deb(ctx, "vantro-hostipmi", "i386"))
    ctx.install_deb(debs.deb(ctx, "upflash", "i386"), prefix="/i386")
    for name, version in (("firmimg-1.50.v6", (1, 50, 3)), ("firmimg-1.60.v6", (1, 60, 1)),
                          ("firmimg-1.70.v6", (1, 70, 0))):
        image(ctx.path(name), *version)
        ctx.add_file(ctx.path(name), "/images/" + name, 0o644)
    # The host's firmware names its system ID, as the libraries read it.
    ctx.qemu("-smbios", "type=1,manufacturer=Vantro,product=Server,sku=0236")
    # A QMP monitor of the simulator's own (the rig keeps the other one open).
    ctx.sim_qmp = os.path.join(tempfile.mkdtemp(prefix="vq-"), "qmp")
    ctx.qemu("-qmp", "unix:%s,server=on,wait=off" % ctx.sim_qmp)
    ctx.usb_controller()
    ctx.sim_port = ctx.free_port()
    start_sim(ctx)
    ctx.kcs(ctx.sim_port)
    ctx.hook("restart-sim", restart_sim)


def check(ctx, result):
    assert "checks failed: 0" in result.output, result.output
    plugs = [r for r in open(ctx.helpers[0].log_path).read().splitlines() if "virtual USB" in r]
    assert not plugs, plugs  # no presenter failure in the first simulator's log
