# virtual_media with a stand-in Remdisk (a script that notes its arguments and environment and waits
# for SIGTERM) run as a real daemon; the systemd path with systemd-run and systemctl scripted.
import os
import stat


import pytest

from ansible_collections.vantro.hosttools.plugins.module_utils import background_service
from ansible_collections.vantro.hosttools.plugins.modules import virtual_media as module

STAND_IN = """#!/bin/sh
n=$(ls "%(dir)s" | grep -c '^run') ; out="%(dir)s/run$n"
printf '%%s\\n' "$@" > "$out.args"
env > "$out.env"
%(body)s
"""
SERVES = "trap 'kill $! 2>/dev/null; exit 0' TERM\nsleep 600 &\nwait\n"
REFUSED = "echo 'Error: -r option missing from command line'\nexit 1\n"


@pytest.fixture
def remdisk(tmp_path):
    def make(body=SERVES):
        runs_dir = tmp_path / 'runs'
        runs_dir.mkdir(exist_ok=True)
        path = tmp_path / 'Remdisk'
        path.write_text(STAND_IN % dict(dir=runs_dir, body=body))
        path.chmod(0o755)
        return str(path), runs_dir
    return make


@pytest.fixture
def images(tmp_path):
    for name in ('installer.iso', 'other.iso', 'boot.img'):
        (tmp_path / name).write_bytes(b'\0' * 2048)
    return tmp_path


def args(tmp_path, program, **extra):
    a = dict(bmc_host='127.0.0.1', bmc_port=8443, bmc_user='admin', bmc_password='vm-pass-1',
             cd_image=str(tmp_path / 'installer.iso'), service_manager='daemon',
             state_dir=str(tmp_path / 'state'), remdisk_path=program, startup_wait=0.5)
    a.update(extra)
    return a



def env_of(path):
    return dict(line.split('=', 1) for line in path.read_text().splitlines() if '=' in line)


def test_attach_twice_is_one_change_and_detach_stops(run_module, remdisk, images, tmp_path, monkeypatch):
    monkeypatch.setenv('REMDISK_TLS_CA', '/etc/ssl/vantro-ca.pem')
    program, runs_dir = remdisk()
    failed, first = run_module(module, args(images, program, tls_fingerprint='ab' * 32, floppy_image=str(images / 'boot.img')))
    assert not failed, first
    assert first['changed'] is True and first['service']['manager'] == 'daemon'
    pid = first['service']['pid']
    assert (runs_dir / 'run0.args').read_text().splitlines() == [
        '-r', '127.0.0.1:8443', '-u', 'admin', '-c', str(images / 'installer.iso'), '-f', str(images / 'boot.img')]
    env = env_of(runs_dir / 'run0.env')
    assert env['REMDISK_PASSWORD'] == 'vm-pass-1'
    assert env['REMDISK_TLS_FINGERPRINT'] == 'ab' * 32 and env['REMDISK_TLS_CA'] == '/etc/ssl/vantro-ca.pem'
    state = tmp_path / 'state'
    for name in os.listdir(str(state)):
        assert stat.S_IMODE(os.stat(str(state / name)).st_mode) == 0o600, name
        assert 'vm-pass-1' not in (state / name).read_text()

    failed, again = run_module(module, args(images, program, tls_fingerprint='ab' * 32, floppy_image=str(images / 'boot.img')))
    assert not failed and again['changed'] is False and again['service']['pid'] == pid
    assert not (runs_dir / 'run1.args').exists()

    failed, detached = run_module(module, dict(args(images, program), state='detached'))
    assert not failed and detached['changed'] is True
    assert not background_service.process_alive(pid, program)
    failed, again = run_module(module, dict(args(images, program), state='detached'))
    assert not failed and again['changed'] is False


def test_other_images_replace_the_running_service(run_module, remdisk, images):
    program, runs_dir = remdisk()
    failed, first = run_module(module, args(images, program))
    failed, second = run_module(module, args(images, program, cd_image=str(images / 'other.iso')), diff=True)
    try:
        assert not failed and second['changed'] is True and second['service']['pid'] != first['service']['pid']
        assert not background_service.process_alive(first['service']['pid'], program)
        assert second['diff'] == dict(before='cd_image: %s\n' % (images / 'installer.iso'),
                                      after='cd_image: %s\n' % (images / 'other.iso'))
    finally:
        run_module(module, dict(args(images, program), state='detached'))


def test_check_mode_starts_nothing(run_module, remdisk, images):
    program, runs_dir = remdisk()
    failed, result = run_module(module, args(images, program), check=True)
    assert not failed and result['changed'] is True and not (runs_dir / 'run0.args').exists()


def test_a_remdisk_that_ends_at_once_fails_with_its_own_message(run_module, remdisk, images):
    program, runs_dir = remdisk(REFUSED)
    failed, result = run_module(module, args(images, program, startup_wait=10))
    assert failed
    assert 'ended with status 1' in result['msg'] and 'Error: -r option missing' in result['msg']
    failed, again = run_module(module, dict(args(images, program), state='detached'))
    assert again['changed'] is False


def test_a_missing_image_fails_before_anything_starts(run_module, remdisk, images):
    program, runs_dir = remdisk()
    failed, result = run_module(module, args(images, program, cd_image=str(images / 'absent.iso')))
    assert failed and 'no such file' in result['msg'] and not (runs_dir / 'run0.args').exists()


def test_systemd_unit_gets_the_password_through_a_private_file(runs, run_module, images, tmp_path, monkeypatch):
    monkeypatch.setenv('HOME', '/root')  # the unit finds Remdisk's known controllers where root's own runs do
    monkeypatch.delenv('XDG_STATE_HOME', raising=False)
    runs.on(['reset-failed'], 1).on(['systemd-run'], 0).on(['is-active'], 0, always=True)
    failed, result = run_module(module, args(images, '/usr/bin/Remdisk', service_manager='systemd'))
    assert not failed, result
    unit_run = runs.commands()[1]
    assert unit_run[:3] == ['systemd-run', '--unit', 'vantro-remdisk-127.0.0.1-8443']
    assert unit_run[unit_run.index('--') + 1:] == ['/usr/bin/Remdisk', '-r', '127.0.0.1:8443', '-u', 'admin',
                                                    '-c', str(images / 'installer.iso')]
    assert not any('vm-pass-1' in a for a in unit_run)
    env_file = tmp_path / 'state' / 'vantro-remdisk-127.0.0.1-8443.env'
    assert 'EnvironmentFile=%s' % env_file in unit_run
    assert env_file.read_text() == 'HOME="/root"\nREMDISK_PASSWORD="vm-pass-1"\n'
    assert stat.S_IMODE(env_file.stat().st_mode) == 0o600
    assert result['service'] == {'manager': 'systemd', 'unit': 'vantro-remdisk-127.0.0.1-8443.service'}

    runs.on(['systemctl', 'stop'], 0)
    failed, result = run_module(module, dict(args(images, '/usr/bin/Remdisk'), state='detached'))
    assert not failed and result['changed'] is True
    assert runs.commands()[-1] == ['systemctl', 'stop', 'vantro-remdisk-127.0.0.1-8443.service']
    assert not env_file.exists()
