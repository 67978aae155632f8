# A USB stick hot-plugged into the guest (QMP device_add on its xHCI controller) and served
# with "Remdisk -f /dev/sdX"; pulled out mid-session: the controller's reads of the lost drive
# get a failure status, Remdisk neither crashes nor hangs and ends normally when the
# controller releases the drive (64- and 32-bit).
from rig import media


def prepare(ctx):
    ctx.time_limit = 240
    ctx.project(["bin/Remdisk", "bin/vantro-sim"])
    stick = media.fat_image(ctx, "stick.img", 8 * 1024, 2 * 1024 * 1024, label="STICK")
    ctx.add_file(stick, "/scenario/stick.img")
    ctx.usb_controller()


def check(ctx, result):
    for bits in ["64"] + (["32"] if ctx.builds.get("32") else []):
        verdict = [l for l in result.output.splitlines() if l.startswith("[%s] drive 0 floppy: " % bits)]
        assert verdict and "verify ok" in verdict[0] and "medium lost: ok" in verdict[0], "%s-bit: %s" % (bits, verdict)
    plugs = [r for q, r in ctx.host_log if q.startswith("usb-")]
    assert plugs and all(r == "ok" for r in plugs), ctx.host_log
