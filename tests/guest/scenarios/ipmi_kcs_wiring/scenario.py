# The wiring other IPMI scenarios build on: the guest's KCS interface (QEMU ipmi-bmc-extern)
# talks to vantro-sim's IPMI port on the host, and the kernel's IPMI driver answers through
# /dev/ipmi0 (ipmitool -I open).
import os
import re


def prepare(ctx):
    ctx.time_limit = 60
    sim = os.path.join(ctx.builds["64"], "bin", "vantro-sim")
    bmc = ctx.helper([sim, "--ipmi-port", "0", "--fw-current=1.40.12"], ready="ipmi port ")
    ctx.kcs(int(re.search(r"ipmi port (\d+)", bmc.output()).group(1)))


def check(ctx, result):
    assert re.search(r"^Firmware Revision\s*: 1\.40$", result.output, re.M), result.output
