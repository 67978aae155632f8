# -*- coding: utf-8 -*-
# Copyright 2026 Vantro host tools maintainers
"""Running ctlcfg with --json for the modules: the controller target, secrets, one JSON answer.

ctlcfg reaches the controller in-band (the managed host's own device) without bmc_host, or
over the LAN with -H/-U. Secrets never travel in argv: the LAN password goes through
IPMI_PASSWORD (-E), K_g through IPMI_KGKEY (-K), setting values on standard input.
"""

from __future__ import absolute_import, division, print_function
__metaclass__ = type

import json

# Options shared by ctlcfg and ctlcfg_info (documented by the doc fragment in each module).
TARGET_ARGUMENT_SPEC = dict(
    bmc_host=dict(type='str'),
    bmc_port=dict(type='int', default=623),
    bmc_user=dict(type='str'),
    bmc_password=dict(type='str', no_log=True),
    cipher_suite=dict(type='int'),
    privilege=dict(type='str', choices=['user', 'operator', 'administrator']),
    kg=dict(type='str', no_log=True),
    ctlcfg_path=dict(type='path', default='ctlcfg'),
)

# ctlcfg's exit statuses that the modules tell apart.
EXIT_DONE = 0
EXIT_CONTROLLER = 1
EXIT_USAGE = 2
EXIT_DIFFERENCES = 3

PASSWORD_VARIABLE = 'IPMI_PASSWORD'
KG_VARIABLE = 'IPMI_KGKEY'


class CtlcfgError(Exception):
    """ctlcfg stopped, or answered with something that is not its JSON object."""

    def __init__(self, message, rc=None, answer=None):
        super(CtlcfgError, self).__init__(message)
        self.rc = rc
        self.answer = answer or {}


def target_description(params):
    if params.get('bmc_host'):
        return '%s:%d' % (params['bmc_host'], params['bmc_port'])
    return 'in-band'


class Ctlcfg(object):
    """One controller as ctlcfg reaches it; run() returns (exit status, the JSON object)."""

    def __init__(self, module):
        self.module = module
        self.params = module.params
        self.program = None

    def _program(self):
        if self.program is None:
            path = self.params['ctlcfg_path']
            if '/' in path:
                self.program = path
            else:
                self.program = self.module.get_bin_path(path, required=True,
                                                        opt_dirs=['/usr/sbin', '/sbin'])
        return self.program

    def target_arguments(self):
        """The argv part and the environment that name the controller (no secret in the argv)."""
        p = self.params
        args, env = [], {}
        if not p.get('bmc_host'):
            return args, env
        if not p.get('bmc_user'):
            self.module.fail_json(msg='bmc_user is required with bmc_host')
        if p.get('bmc_password') is None:
            self.module.fail_json(msg='bmc_password is required with bmc_host')
        host = p['bmc_host']
        if ':' in host and not host.startswith('['):
            host = '[%s]' % host  # an IPv6 address before the port
        args += ['-H', '%s:%d' % (host, p['bmc_port']), '-U', p['bmc_user'], '-E']
        env[PASSWORD_VARIABLE] = p['bmc_password']
        if p.get('cipher_suite') is not None:
            args += ['-C', str(p['cipher_suite'])]
        if p.get('privilege'):
            args += ['-L', p['privilege']]
        if p.get('kg'):
            args += ['-K']
            env[KG_VARIABLE] = p['kg']
        return args, env

    def run(self, command, stdin_object=None, accept=(EXIT_DONE,)):
        """Run `ctlcfg [target] --json COMMAND...`; a JSON object on stdin when given.

        Returns (rc, answer) when rc is in accept, else raises CtlcfgError with ctlcfg's own message.
        """
        target, env = self.target_arguments()
        argv = [self._program()] + target + ['--json'] + list(command)
        data = None
        if stdin_object is not None:
            data = json.dumps(stdin_object, sort_keys=True)
        rc, out, err = self.module.run_command(argv, data=data, binary_data=True,
                                               environ_update=env, check_rc=False,
                                               expand_user_and_vars=False)
        answer = parse_answer(out)
        if answer is None:
            raise CtlcfgError('ctlcfg %s printed no JSON object (exit status %d): %s'
                              % (command[0], rc, (err or out or '').strip()[-2000:]), rc=rc)
        if rc not in accept:
            raise CtlcfgError(answer_error(answer, rc, command[0], err), rc=rc, answer=answer)
        return rc, answer


def parse_answer(out):
    """The one JSON object ctlcfg prints with --json, or None."""
    try:
        answer = json.loads(out)
    except ValueError:
        return None
    return answer if isinstance(answer, dict) else None


def answer_error(answer, rc, command, err=''):
    """ctlcfg's own words for a failed run."""
    error = answer.get('error')
    if isinstance(error, dict) and error.get('message'):
        kind = error.get('kind')
        text = '%s%s' % ('%s error: ' % kind if kind else '', error['message'])
        details = [e for e in answer.get('errors') or [] if isinstance(e, str)]  # what was wrong in the input
        return '; '.join(details + [text])
    failures = answer.get('failures') or []
    if failures:
        return '; '.join(failure_text(f) for f in failures)
    failed = [r for r in answer.get('results') or [] if r.get('result') == 'failed']
    if failed:
        return '; '.join('%s: %s' % (r.get('key'), r.get('error', 'failed')) for r in failed)
    return 'ctlcfg %s failed with exit status %d%s' % (command, rc, (': ' + err.strip()) if err and err.strip() else '')


def failure_text(failure):
    text = '%s: %s' % (failure.get('key'), failure.get('error'))
    if failure.get('completion_code') is not None:
        text += ' (completion code 0x%02x)' % failure['completion_code']
    return text


def settings_dict(get_answer):
    """get's settings list as {key: value}; hidden secrets are left out."""
    values = {}
    for entry in get_answer.get('settings') or []:
        if entry.get('hidden'):
            continue
        values[entry['key']] = entry.get('value')
    return values


def hidden_keys(answer, list_name):
    return set(e['key'] for e in answer.get(list_name) or [] if e.get('hidden'))


def keys_of(entries):
    """Keys of a list of {"key": ...} objects or of plain key strings."""
    return [e['key'] if isinstance(e, dict) else e for e in entries or []]
