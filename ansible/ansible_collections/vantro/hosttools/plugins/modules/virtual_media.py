#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 Vantro host tools maintainers

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: virtual_media
short_description: Attach a CD image and/or a floppy image to a Vantro controller with Remdisk
version_added: "1.0.0"
description:
  - Runs C(Remdisk) on the machine that runs the module (usually the management station) as a supervised
    background service that serves the images to the controller's virtual drives, a transient systemd unit
    (C(vantro-remdisk-HOST-PORT.service)) where systemd runs, otherwise a daemon in its own session with its
    pid file under I(state_dir).
  - Idempotent, the same images already served to the same controller are no change; other images replace them.
  - C(state=detached) stops the service (Remdisk's own clean end on SIGTERM), which releases the drives.
  - The password reaches Remdisk through C(REMDISK_PASSWORD) in a file only root can read, never argv.
options:
  bmc_host:
    description: The controller's address (name or IP address).
    type: str
    required: true
  bmc_port:
    description: The controller's HTTPS port, where Remdisk fetches its temporary credentials.
    type: int
    default: 443
  bmc_user:
    description: The controller user. Required with C(state=attached).
    type: str
  bmc_password:
    description: That user's password. Required with C(state=attached).
    type: str
  cd_image:
    description: An ISO 9660 image (or a CD/DVD device) to present as the controller's virtual CD drive.
    type: path
  floppy_image:
    description: A floppy or USB image (or device) to present as the controller's virtual floppy/USB drive.
    type: path
  state:
    description: Whether the images are to be attached or the controller's drives released.
    type: str
    choices: [attached, detached]
    default: attached
  tls_fingerprint:
    description:
      - The SHA-256 fingerprint of the controller's certificate that Remdisk is to accept (C(REMDISK_TLS_FINGERPRINT)).
    type: str
  tls_ca:
    description: A PEM file of CA certificates Remdisk checks the controller's certificate against (C(REMDISK_TLS_CA)).
    type: path
  known_controllers:
    description:
      - Remdisk's file of the controllers whose certificates it trusted on first use (C(REMDISK_KNOWN_CONTROLLERS)).
      - Without it Remdisk keeps them under the home folder of the user the module runs as, as its own runs do.
    type: path
  startup_wait:
    description:
      - Seconds Remdisk must keep running after its start to count as attached; a Remdisk that ends
        sooner (refused password, unreachable controller, no free drive) fails the task with its own message.
    type: float
    default: 5
  service_manager:
    description: How Remdisk is kept running; C(auto) picks systemd where it runs the machine.
    type: str
    choices: [auto, systemd, daemon]
    default: auto
  state_dir:
    description: Where the service's record, pid file, environment file and (for a daemon) log are kept.
    type: path
    default: /run/vantro-hosttools
  remdisk_path:
    description: The Remdisk program, a name looked up on the search path, or a path.
    type: path
    default: Remdisk
attributes:
  check_mode:
    support: full
    description: Says whether Remdisk would be started, replaced or stopped.
  diff_mode:
    support: full
    description: The images attached before and after.
notes:
  - C(REMDISK_*) variables set in the module's environment (the play's C(environment)) are passed to Remdisk too;
    the options above win over them.
  - Run it on the station, for example with C(delegate_to) localhost; one service per controller address and port.
author:
  - Vantro host tools maintainers
'''

EXAMPLES = r'''
- name: Attach the installer to every controller of the rack
  vantro.hosttools.virtual_media:
    bmc_host: "{{ bmc_address }}"
    bmc_user: admin
    bmc_password: "{{ vault_bmc_password }}"
    cd_image: /srv/images/installer.iso
    tls_fingerprint: "{{ bmc_fingerprint }}"
  delegate_to: localhost

- name: Release the drives after the installation
  vantro.hosttools.virtual_media:
    bmc_host: "{{ bmc_address }}"
    state: detached
  delegate_to: localhost
'''

RETURN = r'''
service:
  description: How Remdisk runs, the systemd unit's name or the daemon's pid, and the manager.
  returned: when attached
  type: dict
  sample: {"manager": "daemon", "pid": 4242, "log": "/run/vantro-hosttools/vantro-remdisk-192.0.2.10-443.log"}
cd_image:
  description: The CD image attached (a resolved path), or null.
  returned: always
  type: str
floppy_image:
  description: The floppy image attached (a resolved path), or null.
  returned: always
  type: str
'''

import os
import re

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vantro.hosttools.plugins.module_utils.background_service import BackgroundService

PASSWORD_VARIABLE = 'REMDISK_PASSWORD'
# Where Remdisk keeps the certificates of controllers it trusted on first use, unless
# known_controllers names a file: the same file as this user's own Remdisk runs.
HOME_VARIABLES = ('HOME', 'XDG_STATE_HOME')
PINNING_OPTIONS = (('tls_fingerprint', 'REMDISK_TLS_FINGERPRINT'),
                   ('tls_ca', 'REMDISK_TLS_CA'),
                   ('known_controllers', 'REMDISK_KNOWN_CONTROLLERS'))
# What makes two attachments the same (the record keeps no secret).
SAME_WHEN = ('host', 'port', 'user', 'cd_image', 'floppy_image', 'pinning')


def service_name(host, port):
    return 'vantro-remdisk-%s-%d' % (re.sub(r'[^A-Za-z0-9.-]', '_', host), port)


def pinning_environment(params):
    """REMDISK_* of the module's environment, overridden by the options (the password aside)."""
    env = dict((k, v) for k, v in os.environ.items() if k.startswith('REMDISK_') and k != PASSWORD_VARIABLE)
    for option, variable in PINNING_OPTIONS:
        if params[option]:
            env[variable] = params[option]
    return env


def resolved(module, option):
    path = module.params[option]
    if not path:
        return None
    if not os.path.exists(path):
        module.fail_json(msg='%s %s: no such file or device' % (option, path))
    return os.path.realpath(path)


def images_text(record):
    if not record:
        return 'detached\n'
    return ''.join('%s: %s\n' % (k, record.get(k)) for k in ('cd_image', 'floppy_image') if record.get(k))


def main():
    module = AnsibleModule(
        argument_spec=dict(
            bmc_host=dict(type='str', required=True),
            bmc_port=dict(type='int', default=443),
            bmc_user=dict(type='str'),
            bmc_password=dict(type='str', no_log=True),
            cd_image=dict(type='path'),
            floppy_image=dict(type='path'),
            state=dict(type='str', default='attached', choices=['attached', 'detached']),
            tls_fingerprint=dict(type='str'),
            tls_ca=dict(type='path'),
            known_controllers=dict(type='path'),
            startup_wait=dict(type='float', default=5),
            service_manager=dict(type='str', default='auto', choices=['auto', 'systemd', 'daemon']),
            state_dir=dict(type='path', default='/run/vantro-hosttools'),
            remdisk_path=dict(type='path', default='Remdisk')),
        required_if=[('state', 'attached', ('bmc_user', 'bmc_password')),
                     ('state', 'attached', ('cd_image', 'floppy_image'), True)],
        supports_check_mode=True)
    p = module.params
    service = BackgroundService(module, service_name(p['bmc_host'], p['bmc_port']), p['state_dir'],
                                p['service_manager'])
    record = service.record()
    running = service.running(record)
    current = record if running else None
    result = dict(changed=False, cd_image=None, floppy_image=None)

    if p['state'] == 'detached':
        result['changed'] = running  # a record of a Remdisk that already ended is only tidied up
        if module._diff and running:
            result['diff'] = dict(before=images_text(current), after=images_text(None))
        if record is not None and not module.check_mode:
            service.stop()
        module.exit_json(**result)

    env = pinning_environment(p)
    wanted = dict(host=p['bmc_host'], port=p['bmc_port'], user=p['bmc_user'],
                  cd_image=resolved(module, 'cd_image'), floppy_image=resolved(module, 'floppy_image'),
                  pinning=env)
    result.update(cd_image=wanted['cd_image'], floppy_image=wanted['floppy_image'])
    if current and all(current.get(k) == wanted[k] for k in SAME_WHEN):
        result['service'] = service_view(service, current)
        module.exit_json(**result)

    result['changed'] = True
    if module._diff:
        result['diff'] = dict(before=images_text(current), after=images_text(wanted))
    if module.check_mode:
        module.exit_json(**result)
    if record is not None:
        service.stop()

    program = p['remdisk_path'] if '/' in p['remdisk_path'] else module.get_bin_path(p['remdisk_path'], required=True)
    argv = [program, '-r', '%s:%d' % (p['bmc_host'], p['bmc_port']), '-u', p['bmc_user']]
    if wanted['cd_image']:
        argv += ['-c', wanted['cd_image']]
    if wanted['floppy_image']:
        argv += ['-f', wanted['floppy_image']]
    env = dict(env, **{PASSWORD_VARIABLE: p['bmc_password']})  # the record keeps the pinning without it
    env.update((k, os.environ[k]) for k in HOME_VARIABLES if os.environ.get(k))
    description = 'Vantro virtual media for %s:%d' % (p['bmc_host'], p['bmc_port'])
    try:
        ok, why = service.start(argv, env, description, wanted, p['startup_wait'])
    except (IOError, OSError, ValueError) as e:
        module.fail_json(msg='cannot start Remdisk: %s' % e, **result)
    if not ok:
        output = service.log_tail()
        module.fail_json(msg='Remdisk did not stay attached: %s%s' % (why, (': ' + output) if output else ''), **result)
    result['service'] = service_view(service, service.record())
    module.exit_json(**result)


def service_view(service, record):
    view = dict(manager=record.get('manager'))
    if record.get('unit'):
        view['unit'] = record['unit']
    if record.get('pid'):
        view.update(pid=record['pid'], log=service.path('.log'))
    return view


if __name__ == '__main__':
    main()
