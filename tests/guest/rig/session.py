"""One scenario boot: the scenario's declaration fills a Context (files for the guest, QEMU
devices, host-side helpers), QEMU boots the cached kernel with the base archive and the
scenario's own, the guest runs the scenario's run.sh once, and its output and exit status come
back over the serial console. Every boot has a time limit, and QEMU and every helper are
stopped on every path."""

import ctypes
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

from . import cpio
from .base import Base, DEFAULT_MODULES, GUEST_DIR, IPMI_MODULES, multiarch

BOOT_ALLOWANCE = 90  # seconds for the kernel to come up and the guest to power off, beyond the scenario's limit

_libc = ctypes.CDLL(None, use_errno=True)


def free_port():
    """A TCP port of 127.0.0.1 that nothing listens on now (for a host helper to take)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _die_with_parent():
    # The kernel stops QEMU and the helpers should the runner itself be killed.
    _libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    os.setsid()


def _stop(proc, grace=3):
    if proc is None or proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


class ScenarioFailed(Exception):
    pass


# The exit status of a scenario that could not run, from ctx.skip on the host or "skip" in the
# guest; CTest counts it as skipped (SKIP_RETURN_CODE).
SKIPPED = 77


class ScenarioSkipped(Exception):
    pass


class Helper:
    """A host-side process started before the boot; its output goes to a log in the work folder."""

    def __init__(self, argv, log_path, env=None, cwd=None):
        self.argv = argv
        self.log_path = log_path
        self._log = open(log_path, "wb")
        self.proc = subprocess.Popen(argv, stdout=self._log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                     env=env, cwd=cwd, preexec_fn=_die_with_parent)

    def output(self):
        if not self._log.closed:
            self._log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_for_text(self, text, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.output():
                return True
            if self.proc.poll() is not None:
                break
            time.sleep(0.1)
        raise ScenarioFailed("helper %s never wrote %r:\n%s" % (self.argv[0], text, self.output()))

    def stop(self):
        _stop(self.proc)
        self._log.close()


class Qmp:
    """QEMU's machine protocol on a unix socket: one command at a time, events skipped."""

    def __init__(self, path, timeout=10):
        deadline = time.time() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.time() > deadline:
                    raise
                time.sleep(0.05)
        self.sock.settimeout(timeout)
        self.file = self.sock.makefile("rwb")
        self._read()  # greeting
        self.lock = threading.Lock()
        self.command("qmp_capabilities")

    def _read(self):
        while True:
            line = self.file.readline()
            if not line:
                raise ScenarioFailed("QMP closed")
            msg = json.loads(line)
            if "event" not in msg:
                return msg

    def command(self, name, **args):
        with self.lock:
            req = {"execute": name}
            if args:
                req["arguments"] = args
            self.file.write(json.dumps(req).encode() + b"\n")
            self.file.flush()
            return self._read()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Context:
    """What a scenario declares in prepare(ctx) and uses in its hooks and check(ctx, result)."""

    def __init__(self, name, scenario_dir, work, builds, base, cache):
        self.name = name
        self.dir = scenario_dir
        self.work = work              # a fresh host folder for this run's files
        self.builds = builds          # {"64": path, "32": path or None}
        self.base = base
        self.cache = cache
        self.files = cpio.Tree()      # the scenario's part of the initramfs
        self.deb_roots = []           # the packages unpacked into it (install_deb)
        self.qemu_args = []
        self.module_names = list(DEFAULT_MODULES)
        self.helpers = []
        self.hooks = {}
        self.host_log = []            # every host request of the guest and its reply
        self.qmp = None               # a Qmp while the guest runs
        self.time_limit = 120
        self.memory_mib = 1024
        self._drive = 0

    def path(self, name):
        """A file of this run's work folder."""
        return os.path.join(self.work, name)

    # --- what the guest holds -------------------------------------------------------------
    def add_file(self, source, guest_path, mode=None):
        self.files.add_file(source, guest_path, mode)

    def add_text(self, guest_path, text, mode=0o644):
        self.files.add_text(guest_path, text, mode)

    def host_program(self, path):
        """A program of this machine at the same path in the guest, with its libraries."""
        self.files.add_program(path)

    def project(self, names, bits=("64", "32")):
        """Built programs and libraries ("bin/Remdisk", "lib/libhstipm32.so") of the native and
        32-bit builds, at their own absolute paths (debug information stripped); libraries they
        need come along. A build that is missing is skipped; returns the guest paths."""
        out = []
        for b in bits:
            root = self.builds.get(b)
            if not root:
                continue
            for n in names:
                src = os.path.join(root, n)
                if not os.path.exists(src):
                    raise ScenarioFailed("%s is not built (build it first)" % src)
                self.files.add_file(self._stripped(src), src, 0o755)
                for lib in cpio.libraries_of(src):
                    if lib not in self.files.entries:
                        self.files.add_file(lib, lib, 0o755)
                out.append(src)
        return out

    def install_deb(self, deb, prefix="/"):
        """A Debian package unpacked into the guest's root, or under prefix (dpkg-deb -x on the
        host: there is no dpkg in the guest); the libraries of its programs and shared libraries
        come along. A prefix lets two architectures' builds of one program sit side by side."""
        root = tempfile.mkdtemp(prefix="deb-", dir=self.work)
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        self.files.add_tree(root, prefix)
        # A program may link a library of a package installed before it (ctlcfg: libctlcfgapi1).
        self.deb_roots.append(root)
        lib_dirs = sorted({d for r in self.deb_roots for d, _, fs in os.walk(r)
                           if any(f.endswith(".so") or ".so." in f for f in fs)})
        for dirpath, _, filenames in os.walk(root):
            for n in filenames:
                p = os.path.join(dirpath, n)
                shared = n.endswith(".so") or ".so." in n  # installed without the x bit
                if os.path.isfile(p) and not os.path.islink(p) and (os.access(p, os.X_OK) or shared):
                    with open(p, "rb") as f:
                        if f.read(4) != b"\x7fELF":
                            continue
                    for lib in cpio.libraries_of(p, lib_dirs):
                        if any(lib.startswith(r + "/") for r in self.deb_roots):
                            continue
                        if lib not in self.files.entries:
                            self.files.add_file(lib, lib, 0o755)

    def modules(self, *names, only=False):
        """Kernel modules the guest loads before the scenario (added to the default list, or
        only these)."""
        if only:
            self.module_names = []
        self.module_names += [n for n in names if n not in self.module_names]

    # --- QEMU devices -----------------------------------------------------------------------
    def qemu(self, *args):
        self.qemu_args += list(args)

    def _next_id(self, prefix):
        self._drive += 1
        return "%s%d" % (prefix, self._drive)

    def cdrom(self, iso, read_errors=(), drive_id="cd0"):
        """An IDE CD-ROM drive holding an ISO; read_errors: 512-byte sectors whose reads fail
        with EIO (QEMU's blkdebug). QMP knows the drive as drive_id (query-block) and the
        device as drive_id + "-dev" (e.g. blockdev-close-tray)."""
        drive = "if=none,id=%s,media=cdrom,format=raw,readonly=on," % drive_id
        if read_errors:
            conf = self.path(drive_id + "-blkdebug.conf")
            with open(conf, "w") as f:
                for s in read_errors:
                    f.write('[inject-error]\nevent = "read_aio"\nerrno = "5"\nsector = "%d"\nonce = "off"\n\n' % s)
            drive += "file.driver=blkdebug,file.config=%s,file.image.filename=%s" % (conf, iso)
        else:
            drive += "file=" + iso
        self.qemu("-drive", drive, "-device", "ide-cd,drive=%s,id=%s-dev" % (drive_id, drive_id))

    def floppy(self, image, readonly=False):
        self.qemu("-drive", "file=%s,if=floppy,format=raw%s" % (image, ",readonly=on" if readonly else ""))

    def usb_controller(self):
        """An xHCI controller (bus "xhci.0") that usb-plug requests plug USB sticks into."""
        self.qemu("-device", "qemu-xhci,id=xhci")

    def kcs(self, host_port):
        """The guest's KCS IPMI interface wired to a BMC on the host that speaks QEMU's external
        BMC protocol (ipmi_sim's VM port, vantro-sim's --ipmi-port) at 127.0.0.1:host_port."""
        self.qemu("-chardev", "socket,id=ipmi0,host=127.0.0.1,port=%d,reconnect=10" % host_port,
                  "-device", "ipmi-bmc-extern,id=bmc0,chardev=ipmi0", "-device", "isa-ipmi-kcs,bmc=bmc0")
        self.modules(*IPMI_MODULES)

    # --- the host side ------------------------------------------------------------------------
    def helper(self, argv, ready=None, timeout=30, env=None, cwd=None):
        """Starts a host-side process before the boot (stopped after it); waits for the text
        `ready` in its output when given."""
        h = Helper(argv, self.path("helper%d.log" % len(self.helpers)), env=env, cwd=cwd)
        self.helpers.append(h)
        if ready:
            h.wait_for_text(ready, timeout)
        return h

    def hook(self, name, fn):
        """A host-side function the guest calls with "host hook NAME ARGS..."; it gets the
        context and the arguments and returns the reply text."""
        self.hooks[name] = fn

    def qmp_socket(self):
        return self._qmp_path

    def free_port(self):
        """A free TCP port of 127.0.0.1 for a host helper (e.g. the BMC that ctx.kcs wires)."""
        return free_port()

    def skip(self, reason):
        """Ends the scenario before the boot as skipped (CTest reports it so), e.g. when what it
        needs is not built."""
        raise ScenarioSkipped(reason)

    def _stripped(self, src):
        st = os.stat(src)
        key = hashlib.sha1(("%s %d %d" % (src, st.st_mtime_ns, st.st_size)).encode()).hexdigest()[:16]
        out = os.path.join(self.cache, "stripped", key + "-" + os.path.basename(src))
        if not os.path.exists(out):
            os.makedirs(os.path.dirname(out), exist_ok=True)
            # A name of this process's own: scenarios run side by side may strip the same file.
            tmp = "%s.%d.tmp" % (out, os.getpid())
            subprocess.run(["strip", "--strip-debug", "-o", tmp, src], check=True)
            os.replace(tmp, out)
        return out


class Result:
    def __init__(self, output, status, console, seconds):
        self.output = output      # what run.sh printed
        self.status = status      # its exit status; None when the guest never said
        self.console = console    # the whole serial console
        self.seconds = seconds


def _serve_host_channel(ctx, path, stop):
    """Answers the guest's requests on its second serial port, one line each way."""
    sock = socket.socket(socket.AF_UNIX)
    for _ in range(200):
        try:
            sock.connect(path)
            break
        except OSError:
            time.sleep(0.05)
    else:
        return
    sock.settimeout(0.5)
    buf = b""
    while not stop.is_set():
        try:
            data = sock.recv(4096)
        except socket.timeout:
            continue
        except OSError:
            break
        if not data:
            break
        buf += data
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            request = line.decode(errors="replace").strip()
            if not request:
                continue
            try:
                reply = _answer(ctx, request)
            except Exception as e:  # the guest gets the reason, the scenario goes on
                reply = "error %s: %s" % (type(e).__name__, e)
            reply = reply.replace("\n", " ").replace("\r", " ")
            ctx.host_log.append((request, reply))
            sock.sendall(reply.encode() + b"\n")
    sock.close()


def _answer(ctx, request):
    word, _, rest = request.partition(" ")
    args = rest.split()
    if word == "qmp":
        # {work} names this run's work folder, where the scenario's images are.
        r = ctx.qmp.command(**_qmp_request(rest.replace("{work}", ctx.work)))
        return ("error " if "error" in r else "") + json.dumps(r)
    if word == "query-block":
        return json.dumps(ctx.qmp.command("query-block"))
    if word == "usb-plug":
        dev_id, image = args[0], os.path.join(ctx.work, args[1])
        ro = len(args) > 2 and args[2] == "ro"
        r = ctx.qmp.command("blockdev-add", driver="raw", **{"node-name": dev_id + "-node"},
                            file={"driver": "file", "filename": image}, **({"read-only": True} if ro else {}))
        if "error" in r:
            return "error " + json.dumps(r["error"])
        r = ctx.qmp.command("device_add", driver="usb-storage", id=dev_id, drive=dev_id + "-node", bus="xhci.0")
        return "error " + json.dumps(r["error"]) if "error" in r else "ok"
    if word == "usb-unplug":
        r = ctx.qmp.command("device_del", id=args[0])
        if "error" in r:
            return "error " + json.dumps(r["error"])
        # The node goes once the guest has let go of the device.
        for _ in range(50):
            if "error" not in ctx.qmp.command("blockdev-del", **{"node-name": args[0] + "-node"}):
                break
            time.sleep(0.1)
        return "ok"
    if word == "hook":
        fn = ctx.hooks.get(args[0]) if args else None
        if fn is None:
            return "error no hook %r" % (args[:1],)
        return str(fn(ctx, *args[1:]))
    return "error unknown request %r" % word


def _qmp_request(text):
    msg = json.loads(text)
    return {"name": msg["execute"], **msg.get("arguments", {})}


def _qemu_binary():
    return shutil.which("qemu-system-x86_64") or "qemu-system-x86_64"


def boot(ctx, log=print):
    """Boots the guest once for the scenario in ctx and returns its Result."""
    ctx.files.add_text("/scenario/time-limit", "%d\n" % ctx.time_limit)
    wanted = ctx.base.module_paths(ctx.module_names)
    order = [ctx.base.guest_module_path(p) for p in wanted]
    in_base = set(ctx.base.module_paths(ctx.base.modules))
    for host_path, guest_path in zip(wanted, order):
        if host_path not in in_base:
            ctx.files.add_file(host_path, guest_path, 0o644)  # modules beyond the base travel here
    ctx.files.add_text("/scenario/modules.order", "\n".join(order) + "\n")
    ctx.files.add_text("/scenario/rig.env", "".join(
        "export %s=%s\n" % (k, v) for k, v in
        [("VANTRO_BUILD", ctx.builds.get("64") or ""), ("VANTRO_BUILD_I386", ctx.builds.get("32") or ""),
         ("VANTRO_MULTIARCH", multiarch()), ("VANTRO_MULTIARCH_I386", multiarch("i386"))]))
    part = ctx.path("scenario.cpio")
    ctx.files.write(part)
    initrd = ctx.path("initrd.cpio")
    with open(initrd, "wb") as out:  # the kernel unpacks concatenated archives in turn
        for p in (ctx.base.archive, part):
            with open(p, "rb") as f:
                shutil.copyfileobj(f, out, 1 << 20)

    sockdir = tempfile.mkdtemp(prefix="vg-")  # short paths for unix sockets
    ctx._qmp_path = os.path.join(sockdir, "qmp")
    host_path = os.path.join(sockdir, "host")
    console = ctx.path("console.log")
    # TCG by default: a /dev/kvm that exists is not always one that works (nested machines).
    accel = ["-accel", "kvm"] if os.environ.get("VANTRO_GUEST_KVM") == "1" else ["-accel", "tcg"]
    argv = [_qemu_binary(), "-machine", "pc", *accel, "-m", str(ctx.memory_mib), "-smp", "1",
            "-display", "none", "-vga", "none", "-monitor", "none", "-no-reboot", "-nic", "none",
            "-kernel", ctx.base.vmlinuz, "-initrd", initrd,
            "-append", "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init",
            "-serial", "file:" + console,
            "-chardev", "socket,id=host,path=%s,server=on,wait=off" % host_path, "-serial", "chardev:host",
            "-qmp", "unix:%s,server=on,wait=off" % ctx._qmp_path] + ctx.qemu_args
    with open(ctx.path("qemu-command.txt"), "w") as f:
        f.write(" ".join(argv) + "\n")
    qemu_log = open(ctx.path("qemu.log"), "wb")
    started = time.time()
    qemu = subprocess.Popen(argv, stdout=qemu_log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            preexec_fn=_die_with_parent)
    stop = threading.Event()
    channel = None
    try:
        try:
            ctx.qmp = Qmp(ctx._qmp_path)
        except OSError:
            qemu_log.flush()
            with open(ctx.path("qemu.log"), "rb") as f:
                raise ScenarioFailed("QEMU did not start: " + f.read().decode(errors="replace"))
        channel = threading.Thread(target=_serve_host_channel, args=(ctx, host_path, stop), daemon=True)
        channel.start()
        try:
            qemu.wait(ctx.time_limit + BOOT_ALLOWANCE)
        except subprocess.TimeoutExpired:
            log("guest: no power-off after %d s, stopping QEMU" % (ctx.time_limit + BOOT_ALLOWANCE))
    finally:
        stop.set()
        if ctx.qmp:
            ctx.qmp.close()
        _stop(qemu)
        qemu_log.close()
        if channel:
            channel.join(2)
        shutil.rmtree(sockdir, ignore_errors=True)
    seconds = time.time() - started
    text = ""
    if os.path.exists(console):
        with open(console, "rb") as f:
            text = f.read().decode(errors="replace").replace("\r\n", "\n")
    output, status = _scenario_output(text)
    return Result(output, status, text, seconds)


def _scenario_output(text):
    begin = text.find("@@VANTRO-GUEST-BEGIN@@\n")
    if begin < 0:
        return "", None
    body = text[begin + len("@@VANTRO-GUEST-BEGIN@@\n"):]
    end = body.rfind("@@VANTRO-GUEST-STATUS ")
    if end < 0:
        return body, None
    status = body[end + len("@@VANTRO-GUEST-STATUS "):].split("@@", 1)[0]
    return body[:end], int(status) if status.strip().isdigit() else None
