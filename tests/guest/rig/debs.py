"""The project's Debian packages, for scenarios that install them in the guest: built with
scripts/package.sh (this machine's architecture, or a cross build for another such as i386)
into the rig's cache (rebuilt when a source is newer than them), or taken from the folder
VANTRO_DEBS names (VANTRO_DEBS_I386 for the i386 ones)."""
import fcntl
import glob
import os
import subprocess

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
# What the packages are built from.
SOURCES = ["CMakeLists.txt", "cmake", "debian", "ctlcfg", "hostipmi", "libctlcfgapi", "man", "remdisk", "upflash"]


def _newest_source():
    newest = 0.0
    for s in SOURCES:
        p = os.path.join(ROOT, s)
        for dirpath, _, files in os.walk(p) if os.path.isdir(p) else [(ROOT, [], [s])]:
            for f in files:
                try:
                    newest = max(newest, os.lstat(os.path.join(dirpath, f)).st_mtime)
                except OSError:
                    pass
    return newest


def build_arch():
    """This machine's Debian architecture, as dpkg names it."""
    return subprocess.run(["dpkg-architecture", "-qDEB_BUILD_ARCH"], check=True, stdout=subprocess.PIPE,
                          text=True).stdout.strip()


def folder(ctx, arch=None, log=print):
    """The folder holding the built .deb files of one architecture (this machine's by default)."""
    native = arch is None or arch == build_arch()
    named = os.environ.get("VANTRO_DEBS" if native else "VANTRO_DEBS_" + arch.upper())
    if named:
        return named
    out = os.path.join(ctx.cache, "debs" if native else "debs-" + arch)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        debs = glob.glob(os.path.join(out, "*.deb"))
        if not debs or min(os.path.getmtime(d) for d in debs) < _newest_source():
            argv = ["bash", os.path.join(ROOT, "scripts", "package.sh")] + ([] if native else [arch])
            log("guest: building the Debian packages (%s)" % " ".join(argv[1:]))
            with open(os.path.join(ctx.work, "package%s.log" % ("" if native else "-" + arch)), "w") as plog:
                subprocess.run(argv, check=True, env=dict(os.environ, PKG_OUT=out), stdout=plog,
                               stderr=subprocess.STDOUT)
    return out


def deb(ctx, package, arch=None):
    """The path of one built package, of this machine's architecture unless arch names another."""
    where = folder(ctx, arch)
    found = glob.glob(os.path.join(where, "%s_*.deb" % package))
    found = [f for f in found if "-dbgsym_" not in f]
    if len(found) != 1:
        raise RuntimeError("expected one %s package in %s, found %s" % (package, where, found))
    return found[0]
