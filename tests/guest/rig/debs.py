"""The project's Debian packages, for scenarios that install them in the guest: built with
scripts/package.sh into the rig's cache (rebuilt when a source is newer than them), or taken
from the folder VANTRO_DEBS names."""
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


def folder(ctx, log=print):
    """The folder holding the built .deb files."""
    named = os.environ.get("VANTRO_DEBS")
    if named:
        return named
    out = os.path.join(ctx.cache, "debs")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        debs = glob.glob(os.path.join(out, "*.deb"))
        if not debs or min(os.path.getmtime(d) for d in debs) < _newest_source():
            log("guest: building the Debian packages (scripts/package.sh)")
            with open(os.path.join(ctx.work, "package.log"), "w") as plog:
                subprocess.run(["bash", os.path.join(ROOT, "scripts", "package.sh")], check=True,
                               env=dict(os.environ, PKG_OUT=out), stdout=plog, stderr=subprocess.STDOUT)
    return out


def deb(ctx, package):
    """The path of one built package of this machine's architecture."""
    found = glob.glob(os.path.join(folder(ctx), "%s_*.deb" % package))
    found = [f for f in found if "-dbgsym_" not in f]
    if len(found) != 1:
        raise RuntimeError("expected one %s package in %s, found %s" % (package, folder(ctx), found))
    return found[0]
