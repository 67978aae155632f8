# Remdisk's read path with the kernel's TLS: a CD image and a floppy image served to
# vantro-sim on the guest's loopback, once through the kernel (module tls and the crypto
# modules it asks for by name) and once with REMDISK_KTLS=off, three times each; /proc/net/tls_stat
# shows which session the kernel carried, and the CPU per GiB of both is printed.
import os
import re
import subprocess

from rig import media

CD_MIB = 24


def prepare(ctx):
    ctx.time_limit = 900
    ctx.project(["bin/Remdisk", "bin/vantro-sim"], bits=("64",))
    # QEMU's "max" CPU has the AES and carry-less multiply instructions that the machines
    # Remdisk runs on have: OpenSSL uses them, and so does the kernel (aesni_intel,
    # ghash-clmulni-intel; the generic modules stay as its fallback). Guest time is counted in
    # instructions (one per nanosecond), not by the busy host's clock, so the CPU times are
    # instruction counts of Remdisk's process, the kernel's work for it included.
    ctx.qemu("-cpu", "max", "-icount", "shift=0,sleep=off")
    ctx.modules("tls", "gcm", "ghash-generic", "ctr", "aes_ti", "seqiv", "aesni_intel", "ghash-clmulni-intel")
    cputime = ctx.path("cputime")
    subprocess.run(["gcc", "-O2", "-static", "-o", cputime, os.path.join(ctx.dir, "cputime.c")], check=True)
    ctx.add_file(cputime, "/scenario/cputime")
    iso = media.iso_image(ctx, "VANTRO_KTLS", CD_MIB * 1024 * 1024)
    floppy = media.fat_image(ctx, "fd.img", 1440, 1300 * 1024)
    ctx.add_file(iso, "/scenario/cd.iso")
    ctx.add_file(floppy, "/scenario/fd.img")


def check(ctx, result):
    out = result.output
    for label in ("kernel1", "user1", "kernel2", "user2"):
        assert "[%s] " % label in out, label
    assert "the kernel's TLS sends the session's records" in out, "trace of the kernel path"
    assert "records are made in user space" not in out, "REMDISK_KTLS=off is quiet"
    m = re.search(r"cpu per GiB: kernel TLS ([\d.]+) s, user space ([\d.]+) s, ratio ([\d.]+)", out)
    assert m, out
    assert float(m.group(1)) > 0 and float(m.group(2)) > 0, m.group(0)
