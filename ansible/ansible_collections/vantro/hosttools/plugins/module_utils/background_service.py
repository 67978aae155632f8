# -*- coding: utf-8 -*-
# Copyright 2026 Vantro host tools maintainers
"""A long-running program kept as a background service: a transient systemd unit where systemd runs
the machine, otherwise a daemon in its own session with its pid file. Its environment (which may hold
a password) goes into a file only root can read, never into argv or a unit file others can read.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import errno
import json
import os
import signal
import subprocess
import time

SYSTEMD_RUNNING = '/run/systemd/system'  # what sd_booted() looks at
BASE_ENVIRONMENT = {'PATH': '/usr/sbin:/usr/bin:/sbin:/bin', 'LANG': 'C.UTF-8'}


def systemd_runs():
    return os.path.isdir(SYSTEMD_RUNNING)


def write_private(path, text):
    """Replace path with a file readable by its owner only; a link in its place is not followed."""
    temporary = path + '.new'
    try:
        os.unlink(temporary)
    except OSError as e:
        if e.errno != errno.ENOENT:
            raise
    fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, 'O_NOFOLLOW', 0), 0o600)
    with os.fdopen(fd, 'w') as f:
        f.write(text)
    os.rename(temporary, path)


def remove(path):
    try:
        os.unlink(path)
    except OSError as e:
        if e.errno != errno.ENOENT:
            raise


def environment_file_text(env):
    lines = []
    for name in sorted(env):
        value = env[name]
        if '\n' in value:
            raise ValueError('%s holds a line break' % name)
        lines.append('%s="%s"' % (name, value.replace('\\', '\\\\').replace('"', '\\"')))
    return '\n'.join(lines) + '\n'


def process_alive(pid, program):
    """The pid is running (not a zombie) and runs program (or a script's interpreter runs it);
    a reused pid does not count."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            state = f.read().rsplit(')', 1)[1].split()[0]
        with open('/proc/%d/cmdline' % pid, 'rb') as f:
            argv = [a.decode('utf-8', 'replace') for a in f.read().split(b'\0')[:2]]
    except (IOError, OSError, IndexError, ValueError):
        return False
    return state != 'Z' and program in argv


class BackgroundService(object):
    """One named service under state_dir: NAME.json (what runs), NAME.pid, NAME.env, NAME.log."""

    def __init__(self, module, name, state_dir, manager='auto'):
        self.module = module
        self.name = name
        self.state_dir = state_dir
        self.manager = ('systemd' if systemd_runs() else 'daemon') if manager == 'auto' else manager
        self.unit = '%s.service' % name
        self._child = None  # the daemon this run started, so that its end can be seen and reaped

    def path(self, suffix):
        return os.path.join(self.state_dir, self.name + suffix)

    def record(self):
        """What the module started last time (dict), or None."""
        try:
            with open(self.path('.json')) as f:
                return json.load(f)
        except (IOError, OSError, ValueError):
            return None

    def running(self, record=None):
        record = record if record is not None else self.record()
        if not record:
            return False
        if record.get('manager') == 'systemd':
            rc, out, err = self.module.run_command(['systemctl', 'is-active', '--quiet', record['unit']])
            return rc == 0
        if self._child is not None and self._child.pid == record.get('pid'):
            return self._child.poll() is None  # our own child: its exit status is the truth
        return process_alive(int(record.get('pid', 0)), record.get('argv', [''])[0])

    def start(self, argv, env, description, record, startup_wait):
        """Start argv; returns (True, None) once it still runs after startup_wait seconds, else
        (False, why) with the program's exit status and the end of its output."""
        if not os.path.isdir(self.state_dir):
            os.makedirs(self.state_dir, 0o700)
        record = dict(record, argv=argv, manager=self.manager)
        if self.manager == 'systemd':
            ok, why = self._start_unit(argv, env, description, record)
        else:
            ok, why = self._start_daemon(argv, env, record)
        if not ok:
            return ok, why
        deadline = time.time() + startup_wait
        while time.time() < deadline:
            if not self.running(record):
                break
            time.sleep(0.1)
        if self.running(record):
            return True, None
        why = 'it ended within %s s' % startup_wait
        if self._child is not None:
            why = 'it ended with status %d' % self._child.wait()
        self.stop()
        return False, why

    def _start_unit(self, argv, env, description, record):
        write_private(self.path('.env'), environment_file_text(env))
        self.module.run_command(['systemctl', 'reset-failed', self.unit])  # a failed run of before keeps the name
        rc, out, err = self.module.run_command(
            ['systemd-run', '--unit', self.name, '--description', description, '--collect',
             '--property', 'EnvironmentFile=' + self.path('.env'),
             '--property', 'WorkingDirectory=' + self.state_dir, '--'] + argv)
        if rc != 0:
            return False, 'systemd-run failed: %s' % (err or out).strip()
        record['unit'] = self.unit
        write_private(self.path('.json'), json.dumps(record, sort_keys=True))
        return True, None

    def _start_daemon(self, argv, env, record):
        self._child = None
        full_env = dict(BASE_ENVIRONMENT)
        full_env.update(env)
        log = os.open(self.path('.log'), os.O_WRONLY | os.O_CREAT | os.O_TRUNC | getattr(os, 'O_NOFOLLOW', 0), 0o600)
        try:
            # Its own session, no descriptor of ours (Ansible waits for the module's pipes to close).
            self._child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=full_env,
                                           cwd=self.state_dir, close_fds=True, start_new_session=True)
        except OSError as e:
            return False, 'cannot start %s: %s' % (argv[0], e.strerror)
        finally:
            os.close(log)
        record['pid'] = self._child.pid
        write_private(self.path('.pid'), '%d\n' % self._child.pid)
        write_private(self.path('.json'), json.dumps(record, sort_keys=True))
        return True, None

    def log_tail(self, size=2000):
        """The end of the daemon's output (the program's own messages), for a failure report."""
        try:
            with open(self.path('.log'), 'rb') as f:
                f.seek(0, os.SEEK_END)
                f.seek(max(0, f.tell() - size))
                return f.read().decode('utf-8', 'replace').strip()
        except (IOError, OSError):
            return ''

    def stop(self, wait=30):
        """Stop what runs (SIGTERM, the program's own clean end) and forget it."""
        record = self.record()
        if record and record.get('manager') == 'systemd':
            self.module.run_command(['systemctl', 'stop', record['unit']])
        elif record and process_alive(int(record.get('pid', 0)), record.get('argv', [''])[0]):
            pid = int(record['pid'])
            os.kill(pid, signal.SIGTERM)
            deadline = time.time() + wait
            while time.time() < deadline and process_alive(pid, record['argv'][0]):
                if self._child is not None and self._child.pid == pid:
                    self._child.poll()  # our own child: reap it
                time.sleep(0.1)
            if process_alive(pid, record['argv'][0]):
                os.kill(pid, signal.SIGKILL)
        for suffix in ('.json', '.pid', '.env'):
            remove(self.path(suffix))
