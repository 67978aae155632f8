"""The cached parts every guest boot shares: Debian's kernel with its modules, and the base
initramfs (busybox, the host tools the programs under test call, the kernel modules).

Everything lands under the cache folder and is built once; a lock keeps parallel scenario runs
from building it twice. Delete the folder to start afresh (e.g. after a new kernel package)."""

import fcntl
import glob
import os
import shutil
import subprocess

from . import cpio

# The kernel modules the base holds (with what they depend on). Every guest loads the drives
# and file systems most scenarios meet unless a scenario names its own list; the IPMI driver
# comes with ctx.kcs, kernel TLS with ctx.modules("tls"). Modules beyond these can be asked for
# too and then travel in the scenario's part.
DEFAULT_MODULES = [
    "loop", "floppy", "ata_piix", "sr_mod", "isofs",
    "xhci_pci", "usb_storage", "sd_mod",
    "vfat", "nls_cp437", "nls_ascii", "nls_iso8859_1",
]
IPMI_MODULES = ["ipmi_si", "ipmi_devintf"]
BASE_MODULES = DEFAULT_MODULES + IPMI_MODULES + ["tls"]

# Host programs copied into the guest with the libraries they need; busybox provides the
# rest. These are the real tools the programs under test run ("/sbin/fdisk -l", "df -Th",
# mount, umount, losetup) and what the simulator's virtual USB device uses (mkfs.vfat, mcopy).
BASE_PROGRAMS = [
    "/sbin/fdisk", "/bin/df", "/bin/mount", "/bin/umount", "/sbin/losetup", "/sbin/blockdev",
    "/sbin/mkfs.vfat", "/usr/bin/mcopy", "/usr/bin/mdir", "/usr/bin/unshare", "/usr/bin/nsenter",
    "/usr/bin/sha256sum", "/usr/bin/cmp", "/usr/bin/od", "/usr/bin/dd", "/usr/bin/ipmitool",
]

GUEST_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(argv, **kw):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw).stdout


def multiarch(arch=None):
    """The multiarch folder name of an architecture (this machine's by default), as dpkg-architecture
    gives it: x86_64-linux-gnu, i386-linux-gnu."""
    return run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"] + (["-a", arch] if arch else [])).strip()


def kernel_package():
    """The versioned kernel package that linux-image-amd64 depends on, or VANTRO_GUEST_KERNEL."""
    pinned = os.environ.get("VANTRO_GUEST_KERNEL")
    if pinned:
        return pinned
    for line in run(["apt-cache", "depends", "linux-image-amd64"]).splitlines():
        line = line.strip()
        if line.startswith("Depends:") and "linux-image-" in line:
            return line.split()[1]
    raise RuntimeError("apt-cache names no kernel package behind linux-image-amd64")


class Base:
    """Paths of the cached kernel, modules and base archive."""

    def __init__(self, cache):
        self.cache = os.path.abspath(cache)
        os.makedirs(self.cache, exist_ok=True)
        self.package = kernel_package()
        self.version = self.package[len("linux-image-"):]
        self.root = os.path.join(self.cache, self.package)       # the unpacked package
        self.vmlinuz = os.path.join(self.root, "boot", "vmlinuz-" + self.version)
        self.archive = os.path.join(self.cache, "base-%s.cpio" % self.version)
        self.modules = BASE_MODULES

    def ensure(self):
        with open(os.path.join(self.cache, ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not os.path.exists(self.vmlinuz):
                self._unpack_kernel()
            stamp = self.archive + ".stamp"
            want = self._base_key()
            if not (os.path.exists(self.archive) and os.path.exists(stamp) and open(stamp).read() == want):
                self._pack_base()
                with open(stamp, "w") as f:
                    f.write(want)
        return self

    def _unpack_kernel(self):
        work = self.root + ".part"
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        run(["apt-get", "download", self.package], cwd=work)
        debs = glob.glob(os.path.join(work, "*.deb"))
        if len(debs) != 1:
            raise RuntimeError("apt-get download %s gave %s" % (self.package, debs))
        run(["dpkg-deb", "-x", debs[0], work])
        os.unlink(debs[0])
        run(["depmod", "-b", work, self.version])
        shutil.rmtree(self.root, ignore_errors=True)
        os.rename(work, self.root)

    def module_paths(self, names):
        """The .ko files that load the named modules, dependencies first, each once."""
        out = []
        for name in names:
            text = run(["modprobe", "-d", self.root, "-S", self.version, "--show-depends", name])
            for line in text.splitlines():
                parts = line.split()
                if len(parts) >= 2 and parts[0] == "insmod" and parts[1] not in out:
                    out.append(parts[1])
        return out

    def guest_module_path(self, host_path):
        return "/" + os.path.relpath(host_path, self.root)

    def _base_key(self):
        files = [os.path.join(GUEST_DIR, "guest", n) for n in sorted(os.listdir(os.path.join(GUEST_DIR, "guest")))]
        files += [os.path.abspath(__file__), os.path.join(os.path.dirname(__file__), "cpio.py"), "/bin/busybox",
                  "/etc/ld.so.cache"]
        return "\n".join("%s %d" % (f, os.stat(f).st_mtime_ns) for f in files) + "\n" + self.version

    def _pack_base(self):
        tree = cpio.Tree()
        for d in ["bin", "sbin", "usr/bin", "usr/sbin", "lib", "lib64", "etc", "proc", "sys", "dev", "tmp", "run",
                  "root", "media", "mnt", "scenario"]:
            tree.mkdir("/" + d)
        tree.add_file("/bin/busybox", "/bin/busybox", 0o755)
        tree.symlink("/bin/sh", "busybox")
        tree.symlink("/etc/mtab", "/proc/self/mounts")
        tree.add_text("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n")
        tree.add_text("/etc/group", "root:x:0:\n")
        # The loaders find libraries outside their built-in folders (/usr/lib32 of the 32-bit
        # C++ runtime, say) through the machine's cache, whose paths the guest keeps.
        if os.path.exists("/etc/ld.so.cache"):
            tree.add_file("/etc/ld.so.cache", "/etc/ld.so.cache", 0o644)
        for name in os.listdir(os.path.join(GUEST_DIR, "guest")):
            src = os.path.join(GUEST_DIR, "guest", name)
            tree.add_file(src, "/" + name if name == "init" else "/lib/vantro/" + name, 0o755)
        for prog in BASE_PROGRAMS:
            if os.path.exists(prog):
                tree.add_program(prog)
        # mtools converts FAT names through iconv's code pages (850 by default).
        gconv = "/usr/lib/%s/gconv" % multiarch()
        for name in ["gconv-modules", "gconv-modules.cache", "IBM850.so", "IBM437.so"]:
            if os.path.exists(os.path.join(gconv, name)):
                tree.add_file(os.path.join(gconv, name), os.path.join(gconv, name), 0o644)
        if os.path.isdir(gconv + "/gconv-modules.d"):
            tree.add_tree(gconv + "/gconv-modules.d", gconv + "/gconv-modules.d")
        for ko in self.module_paths(BASE_MODULES):
            tree.add_file(ko, self.guest_module_path(ko), 0o644)
        tree.write(self.archive)
