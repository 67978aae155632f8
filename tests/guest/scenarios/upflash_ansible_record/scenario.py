# The upflash runs the Ansible firmware module makes, on a kernel that mounts the controller's
# virtual USB key: an update (-xml, -fml, -xml) and a rollback (-xml, -b, -xml) against vantro-sim.
# Each run's output and exit status are printed between markers; tests/ansible/fixtures/ holds
# them as recorded here (tests/ansible/record_upflash.py cuts them out of console.log).
from rig.firmware_image import firmware_image


def prepare(ctx):
    ctx.time_limit = 240
    ctx.project(["bin/upflash", "bin/vantro-sim", "lib/libhstbas32.so", "lib/libhstipm32.so", "lib/libhstapi32.so"])
    with open(ctx.path("firmimg.v6"), "wb") as f:
        f.write(firmware_image())
    ctx.add_file(ctx.path("firmimg.v6"), "/scenario/firmimg.v6")
