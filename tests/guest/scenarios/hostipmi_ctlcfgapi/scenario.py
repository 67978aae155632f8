# libctlcfgapi with the host IPMI libraries, both as their Debian packages install them, in the
# guest against OpenIPMI's ipmi_sim on the host through the guest's KCS interface and the
# kernel's IPMI driver; ipmitool -I open in the same guest reads the same settings and SEL, and
# so does the packaged ctlcfg tool.
import os
import subprocess
import tempfile

from rig import debs

ROOT = debs.ROOT


def emu_records():
    """The SEL and SDR fixture as ipmi_sim emulator commands (ipmi_sim numbers the SEL entries
    and stamps system events itself, so those get bytes 2 on)."""
    out = []
    with open(os.path.join(ROOT, "tests/fixtures/ipmi_sel_sdr.txt")) as f:
        for line in f:
            w = line.split()
            if not w or w[0] not in ("sdr", "sel"):
                continue
            b = ["0x" + x for x in w[1:]]
            out.append(("main_sdr_add 0x20 " if w[0] == "sdr" else "sel_add 0x20 ") +
                       " ".join(b if w[0] == "sdr" else b[2:]))
    return "\n".join(out) + "\n"


def prepare(ctx):
    ctx.time_limit = 240
    # The packages, as a server gets them.
    for p in ("vantro-hostipmi", "libctlcfgapi1", "ctlcfg"):
        ctx.install_deb(debs.deb(ctx, p))
    # A C program built against nothing but the development package.
    dev = tempfile.mkdtemp(prefix="dev-", dir=ctx.work)
    subprocess.run(["dpkg-deb", "-x", debs.deb(ctx, "libctlcfgapi-dev"), dev], check=True)
    subprocess.run(["dpkg-deb", "-x", debs.deb(ctx, "libctlcfgapi1"), dev], check=True)
    triplet = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], stdout=subprocess.PIPE,
                             text=True, check=True).stdout.strip()
    reader = ctx.path("settings-reader")
    subprocess.run(["gcc", "-std=c99", "-Wall", "-Werror", "-I", dev + "/usr/include",
                    os.path.join(ctx.dir, "settings_reader.c"), "-L", "%s/usr/lib/%s" % (dev, triplet),
                    "-lctlcfgapi", "-o", reader], check=True)
    ctx.add_file(reader, "/usr/local/bin/settings-reader", 0o755)

    # ipmi_sim with its VM port for QEMU's external BMC.
    vm, lan = ctx.free_port(), ctx.free_port()
    with open(os.path.join(ROOT, "tests/hostipmi/ipmi_sim/lan.conf.in")) as f:
        conf = f.read().replace("@VM_PORT@", str(vm)).replace("@LAN_PORT@", str(lan))
    with open(ctx.path("lan.conf"), "w") as f:
        f.write(conf)
    with open(os.path.join(ROOT, "tests/hostipmi/ipmi_sim/sim.emu")) as f:
        emu = f.read()
    with open(ctx.path("sim.emu"), "w") as f:
        f.write(emu + emu_records())
    os.makedirs(ctx.path("state"))
    ctx.helper(["ipmi_sim", "-c", ctx.path("lan.conf"), "-f", ctx.path("sim.emu"), "-n", "-s", ctx.path("state")])
    ctx.kcs(vm)


def check(ctx, result):
    assert "checks failed: 0" in result.output, result.output
