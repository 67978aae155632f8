"""Initramfs archives in the kernel's "newc" cpio format, written directly (no root needed for
device nodes), and the programs they hold together with the libraries ldd names."""

import os
import re
import stat
import subprocess


class Tree:
    """The files of one archive by their path in the guest."""

    def __init__(self):
        self.entries = {}  # guest path -> (kind, mode, source or text or target, rdev)

    def _parents(self, path):
        parent = os.path.dirname(path)
        if parent not in ("/", "") and parent not in self.entries:
            self.mkdir(parent)

    def mkdir(self, path, mode=0o755):
        self._parents(path)
        self.entries.setdefault(path, ("dir", stat.S_IFDIR | mode, None, None))

    def add_file(self, source, path, mode=None):
        self._parents(path)
        if mode is None:
            mode = stat.S_IMODE(os.stat(source).st_mode)
        self.entries[path] = ("file", stat.S_IFREG | mode, os.path.realpath(source), None)

    def add_text(self, path, text, mode=0o644):
        self._parents(path)
        self.entries[path] = ("text", stat.S_IFREG | mode, text.encode(), None)

    def symlink(self, path, target):
        self._parents(path)
        self.entries[path] = ("link", stat.S_IFLNK | 0o777, target.encode(), None)

    def char_device(self, path, major, minor, mode=0o600):
        self._parents(path)
        self.entries[path] = ("dev", stat.S_IFCHR | mode, None, (major, minor))

    def add_program(self, source, path=None):
        """A program at its own path (or the one given) and every library ldd names for it."""
        self.add_file(source, path or source, 0o755)
        for lib in libraries_of(source):
            if lib not in self.entries:
                self.add_file(lib, lib, 0o755)

    def add_tree(self, folder, prefix="/"):
        """Everything under a host folder, at the same relative paths under prefix."""
        for dirpath, dirnames, filenames in os.walk(folder):
            rel = os.path.relpath(dirpath, folder)
            base = os.path.normpath(os.path.join(prefix, rel))
            if base != "/":
                self.mkdir(base)
            for name in filenames + [d for d in dirnames if os.path.islink(os.path.join(dirpath, d))]:
                src = os.path.join(dirpath, name)
                dst = os.path.join(base, name)
                if os.path.islink(src):
                    self.symlink(dst, os.readlink(src))
                elif os.path.isfile(src):
                    self.add_file(src, dst)

    def write(self, out_path):
        tmp = out_path + ".tmp"
        with open(tmp, "wb") as out:
            ino = 1
            for path in sorted(self.entries):
                kind, mode, payload, rdev = self.entries[path]
                if kind == "file":
                    size = os.path.getsize(payload)
                elif kind in ("text", "link"):
                    size = len(payload)
                else:
                    size = 0
                _header(out, path.lstrip("/"), ino, mode, size, rdev)
                if kind == "file":
                    with open(payload, "rb") as f:
                        while True:
                            chunk = f.read(1 << 20)
                            if not chunk:
                                break
                            out.write(chunk)
                elif kind in ("text", "link"):
                    out.write(payload)
                _pad(out)
                ino += 1
            _header(out, "TRAILER!!!", 0, 0, 0, None)
            _pad(out, 512)
        os.replace(tmp, out_path)


def _header(out, name, ino, mode, size, rdev):
    encoded = name.encode() + b"\0"
    major, minor = rdev or (0, 0)
    fields = [ino, mode, 0, 0, 1, 0, size, 0, 0, major, minor, len(encoded), 0]
    out.write(b"070701" + b"".join(b"%08X" % f for f in fields))
    out.write(encoded)
    _pad(out)


def _pad(out, to=4):
    extra = out.tell() % to
    if extra:
        out.write(b"\0" * (to - extra))


_LDD_PATH = re.compile(r"(?:=>\s*)?(/\S+)\s+\(0x")


def libraries_of(program, search=()):
    """The shared libraries (and loader) a dynamic program needs, by the paths ldd gives;
    `search` are more library folders (e.g. those of packages unpacked for the guest)."""
    env = dict(os.environ)
    if search:
        env["LD_LIBRARY_PATH"] = ":".join(list(search) + [env.get("LD_LIBRARY_PATH", "")])
    try:
        text = subprocess.run(["ldd", program], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              env=env).stdout
    except OSError:
        return []
    libs = []
    for line in text.splitlines():
        if "not found" in line:
            raise RuntimeError("%s needs a library this machine lacks: %s" % (program, line.strip()))
        m = _LDD_PATH.search(line)
        if m and m.group(1) not in libs:
            libs.append(m.group(1))
    return libs
