# What the collection's end-to-end tests share: the collection built and installed into a scratch
# folder, simulated controllers on free loopback ports (OpenIPMI's ipmi_sim on its LAN side, our
# vantro-sim), ansible-playbook runs whose per-host results come back as JSON, and ipmitool as the
# independent judge of what a controller holds. Run by Debian's /usr/bin/python3.
import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests
HERE = os.path.dirname(os.path.abspath(__file__))
IPMI_USER, IPMI_PASSWORD = 'ipmiusr', 'test'  # the LAN account of tests/hostipmi/ipmi_sim/lan.conf.in


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def skip(reason):
    print('SKIP: ' + reason)
    sys.exit(SKIP)


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


class Scratch(object):
    """A temporary folder, removed at the end unless the test failed (then its path is printed)."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix='vantro-ansible-')
        self.processes = []

    def file(self, name):
        return os.path.join(self.path, name)

    def close(self, keep):
        for p in reversed(self.processes):
            p.stop()
        if keep:
            print('files kept in ' + self.path)
        else:
            shutil.rmtree(self.path, ignore_errors=True)


class Server(object):
    """A server process whose output is collected on a thread, so the test can wait for a line."""

    def __init__(self, argv, cwd, env=None):
        self.argv = argv
        self.lines = []
        self.ended = False  # the output has ended
        self.cond = threading.Condition()
        self.process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, universal_newlines=True, errors='replace')
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.cond:
                self.lines.append(line.rstrip('\n'))
                self.cond.notify_all()
        with self.cond:
            self.ended = True
            self.cond.notify_all()

    def wait_for(self, pattern, timeout=60):
        """The first match of pattern in the output; fails when the output ends or time runs out."""
        regex = re.compile(pattern)
        deadline = time.time() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    m = regex.search(line)
                    if m:
                        return m
                if self.ended:
                    break
                left = deadline - time.time()
                if left <= 0:
                    break
                self.cond.wait(min(left, 1.0))
        raise Failure('no line matching %r from %s; output:\n%s' % (pattern, self.argv[0], self.output()))

    def output(self):
        with self.cond:
            return '\n'.join(self.lines)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def ipmi_sim(scratch, name, kg=None):
    """OpenIPMI's simulator with its LAN side on a free UDP port, asking for K_g when given one;
    returns (server, port)."""
    port = free_port(socket.SOCK_DGRAM)
    folder = scratch.file(name)
    os.makedirs(os.path.join(folder, 'state'))
    with open(os.path.join(HERE, '..', 'hostipmi', 'ipmi_sim', 'lan.conf.in')) as f:
        conf = f.read().replace('@LAN_PORT@', str(port)).replace('@VM_PORT@', str(free_port()))
    if kg:
        conf = conf.replace('  endlan', '    bmc_key "%s"\n  endlan' % kg)
    with open(os.path.join(folder, 'lan.conf'), 'w') as f:
        f.write(conf)
    server = Server(['ipmi_sim', '-c', 'lan.conf', '-f', os.path.join(HERE, '..', 'hostipmi', 'ipmi_sim', 'sim.emu'),
                     '-n', '-s', 'state'], cwd=folder)
    scratch.processes.append(server)
    deadline = time.time() + 60
    while ipmitool(port, 'mc', 'info', check_rc=False, kg=kg)[0] != 0:
        check(server.process.poll() is None, 'ipmi_sim ended: ' + server.output())
        check(time.time() < deadline, 'ipmi_sim on port %d does not answer' % port)
    return server, port


def ipmitool(port, *words, check_rc=True, kg=None):
    """ipmitool over RMCP+ (suite 3: ipmi_sim has no SHA-256 suites); the password through -E, K_g -K."""
    env = dict(os.environ, IPMI_PASSWORD=IPMI_PASSWORD, IPMI_KGKEY=kg or '')
    r = subprocess.run(['ipmitool', '-I', 'lanplus', '-H', '127.0.0.1', '-p', str(port), '-U', IPMI_USER, '-E',
                        '-C', '3', '-N', '1', '-R', '2'] + (['-K'] if kg else []) + list(words),
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True, timeout=60)
    check(not check_rc or r.returncode == 0, 'ipmitool %s: %s' % (' '.join(words), r.stdout))
    return r.returncode, r.stdout


def install_collection(scratch, source):
    """Build the collection's tarball and install it offline into the scratch folder."""
    collection = os.path.join(source, 'ansible', 'ansible_collections', 'vantro', 'hosttools')
    out = scratch.file('dist')
    run(['ansible-galaxy', 'collection', 'build', collection, '--output-path', out])
    tarballs = [f for f in os.listdir(out) if f.endswith('.tar.gz')]
    check(len(tarballs) == 1, 'build left %r' % tarballs)
    run(['ansible-galaxy', 'collection', 'install', os.path.join(out, tarballs[0]), '-p', scratch.file('collections')])
    return scratch.file('collections')


def run(argv, **kwargs):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True, **kwargs)
    check(r.returncode == 0, '%s failed (%d):\n%s' % (' '.join(argv), r.returncode, r.stdout))
    return r.stdout


def write_inventory(path, group, hosts):
    """hosts: {name: {var: value}}; every host runs its modules on this machine."""
    inventory = {group: {'hosts': dict((name, dict(v, ansible_connection='local',
                                                   ansible_python_interpreter='/usr/bin/python3'))
                                       for name, v in hosts.items())}}
    with open(path, 'w') as f:
        json.dump(inventory, f, indent=1)
    return path


class Playbook(object):
    """ansible-playbook runs with the collection installed in the scratch folder."""

    def __init__(self, scratch, collections, env=None):
        self.scratch = scratch
        self.env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=collections, ANSIBLE_HOST_KEY_CHECKING='False',
                        ANSIBLE_LOCAL_TEMP=scratch.file('ansible-tmp'), ANSIBLE_REMOTE_TEMP=scratch.file('ansible-tmp'),
                        ANSIBLE_NOCOLOR='1', ANSIBLE_RETRY_FILES_ENABLED='False')
        self.env.pop('ANSIBLE_CONFIG', None)
        self.env.update(env or {})

    def run(self, playbook, inventory, *options, callback='ansible.posix.json', extra_vars=None):
        """Returns (exit status, {host: [task results]} with the JSON callback, or the text)."""
        env = dict(self.env, ANSIBLE_STDOUT_CALLBACK=callback)
        argv = ['/usr/bin/ansible-playbook', '-i', inventory, playbook] + list(options)
        if extra_vars:
            argv += ['-e', json.dumps(extra_vars)]
        started = time.time()
        r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
                           timeout=900)
        self.seconds = time.time() - started
        self.output = r.stdout + r.stderr
        if callback != 'ansible.posix.json':
            return r.returncode, r.stdout + r.stderr
        try:
            report = json.loads(r.stdout)
        except ValueError:
            raise Failure('ansible-playbook printed no JSON (%d):\n%s\n%s' % (r.returncode, r.stdout, r.stderr))
        results = {}
        for play in report['plays']:
            for task in play['tasks']:
                for host, result in task['hosts'].items():
                    results.setdefault(host, []).append(dict(result, task=task['task']['name']))
        self.stats = report['stats']
        return r.returncode, results


def main(test):
    """Run test(scratch, build, source) with the folders of the command line (--build, --source); keep
    the scratch folder and exit 1 on a failure."""
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True, help='the CMake build folder whose programs are driven')
    parser.add_argument('--source', required=True, help='the source tree (the collection is built from it)')
    folders = parser.parse_args()
    scratch = Scratch()
    failed = True
    try:
        test(scratch, os.path.abspath(folders.build), os.path.abspath(folders.source))
        failed = False
    except Failure as e:
        print('FAILED: %s' % e)
    except SystemExit:  # a skip
        failed = False
        raise
    finally:
        scratch.close(keep=failed)
    sys.exit(1 if failed else 0)
