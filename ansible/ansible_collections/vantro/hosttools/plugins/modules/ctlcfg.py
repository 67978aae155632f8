#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 Vantro host tools maintainers

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: ctlcfg
short_description: Keep a Vantro controller's settings at the values given
version_added: "1.0.0"
description:
  - Compares the given settings with the controller's (C(ctlcfg --json diff --json -)), writes only
    the settings that differ (C(ctlcfg --json set --json -)) and reads them back (C(ctlcfg --json get)).
  - Reaches the controller in-band through the managed host's own IPMI device when I(bmc_host) is not
    given, otherwise over the LAN (RMCP+). The LAN password and K_g reach ctlcfg through its
    environment, setting values through its standard input; none of them appears in a process list.
  - An unknown key or a value the setting does not take fails the task before anything is written.
  - Write-only secrets (user passwords, SNMP community strings) cannot be compared by reading; when
    given they are written on every run and reported as changed.
options:
  settings:
    description:
      - The settings to keep, as ctlcfg's keys (C(section.key), for example C(lan.ip_address),
        C(user.3.privilege), C(sol.enabled)) and their values, typed as C(ctlcfg --json get) prints
        them (booleans, integers, text); text forms such as C(on) are accepted too.
      - Values of keys that name a password, community string or K_g are kept out of logs.
    type: dict
    required: true
attributes:
  check_mode:
    support: full
    description: Runs only the comparison; nothing is written.
  diff_mode:
    support: full
    description: The settings that differ, with the controller's values before and the values after.
notes:
  - Needs ctlcfg with the C(--json) commands C(get), C(set --json -) and C(diff --json -) on the machine that runs the module.
  - For a fleet, run the module on the management station (C(delegate_to) or a local connection) with I(bmc_host)
    set per host; in-band it runs on each managed host as root.
extends_documentation_fragment:
  - vantro.hosttools.ctlcfg_target
seealso:
  - module: vantro.hosttools.ctlcfg_info
author:
  - Vantro host tools maintainers
'''

EXAMPLES = r'''
- name: Keep the rack's SOL and LAN settings alike (from the station, over the LAN)
  vantro.hosttools.ctlcfg:
    bmc_host: "{{ bmc_address }}"
    bmc_user: admin
    bmc_password: "{{ vault_bmc_password }}"
    settings:
      sol.enabled: true
      sol.bit_rate: "115200"
      lan.vlan_id: 0
  delegate_to: localhost

- name: The same in-band, on the managed host itself
  vantro.hosttools.ctlcfg:
    settings:
      sol.enabled: true
  become: true
'''

RETURN = r'''
written:
  description: Keys written (in check mode, the keys that would be written).
  returned: always
  type: list
  elements: str
  sample: [sol.enabled]
unchanged:
  description: Keys that already had the value given.
  returned: always
  type: list
  elements: str
not_supported:
  description: Keys this controller does not support, with ctlcfg's reason; nothing was written for them.
  returned: always
  type: list
  elements: dict
  sample: [{key: rac.snmp.community, reason: "not supported by this controller"}]
before:
  description: The controller's values of the keys that differed, before the run (secrets left out).
  returned: always
  type: dict
after:
  description: The values read back after writing (in check mode, the values that would be written; secrets left out).
  returned: always
  type: dict
results:
  description: ctlcfg's own per-key results of the write.
  returned: when something was written
  type: list
  elements: dict
'''

import json
import re

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vantro.hosttools.plugins.module_utils.ctlcfg import (
    TARGET_ARGUMENT_SPEC, EXIT_DONE, EXIT_DIFFERENCES, Ctlcfg, CtlcfgError, answer_error, keys_of,
    settings_dict, target_description)

# The last part of a key that names a secret: its value never goes to logs or diffs.
SECRET_KEY = re.compile(r'(^|[._])(password|passphrase|community|kg|secret)$')
HIDDEN = '<hidden>'


def is_secret(key):
    return bool(SECRET_KEY.search(key))


def diff_text(values):
    """One "key: value" line per setting, values as JSON shows them (true, 3, "text")."""
    return ''.join('%s: %s\n' % (k, values[k] if values[k] == HIDDEN else json.dumps(values[k])) for k in sorted(values))


def compare(ctl, settings):
    """What differs, from ctlcfg's diff; fails the task on an unknown key, a bad value or a read failure."""
    rc, answer = ctl.run(['diff', '--json', '-'], stdin_object=settings,
                         accept=(EXIT_DONE, EXIT_DIFFERENCES))
    if answer.get('failures'):
        raise CtlcfgError('reading the controller failed: ' + answer_error(answer, rc, 'diff'), rc=rc, answer=answer)
    differences = answer.get('differences') or []
    not_supported = answer.get('not_supported') or []
    return differences, not_supported


def read_back(ctl, expected):
    """The written values as get reads them; a value that did not stick fails the task."""
    if not expected:
        return {}
    rc, answer = ctl.run(['get'] + sorted(expected))
    got = settings_dict(answer)
    wrong = ['%s is %r, not %r' % (k, got.get(k), v) for k, v in sorted(expected.items()) if got.get(k) != v]
    if answer.get('failures'):
        raise CtlcfgError('reading back after writing failed: ' + answer_error(answer, rc, 'get'), rc=rc, answer=answer)
    if wrong:
        raise CtlcfgError('read back after writing: ' + '; '.join(wrong), rc=rc, answer=answer)
    return dict((k, got[k]) for k in expected)


def main():
    argument_spec = dict(settings=dict(type='dict', required=True))
    argument_spec.update(TARGET_ARGUMENT_SPEC)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    settings = module.params['settings']
    for key, value in settings.items():
        if is_secret(key) and value not in (None, ''):
            module.no_log_values.add(str(value))
    result = dict(changed=False, written=[], unchanged=[], not_supported=[], before={}, after={},
                  target=target_description(module.params))
    if not settings:
        module.exit_json(**result)

    ctl = Ctlcfg(module)
    try:
        differences, not_supported = compare(ctl, settings)
        secret_keys = set(k for k in settings if is_secret(k))
        secret_keys.update(d['key'] for d in differences if d.get('hidden'))
        skipped = set(keys_of(not_supported))
        to_write = [d['key'] for d in differences]
        to_write += [k for k in sorted(secret_keys) if k not in to_write and k not in skipped]
        result['not_supported'] = not_supported
        result['unchanged'] = sorted(k for k in settings if k not in to_write and k not in skipped)
        shown = [d for d in differences if d['key'] not in secret_keys]
        result['before'] = dict((d['key'], d.get('controller')) for d in shown)
        wanted = dict((d['key'], d.get('file')) for d in shown)
        result['after'] = wanted
        result['written'] = to_write
        result['changed'] = bool(to_write)
        if module._diff and to_write:
            hidden = dict((k, HIDDEN) for k in to_write if k in secret_keys)
            before, after = dict(result['before']), dict(wanted)
            before.update(hidden)
            after.update(hidden)
            result['diff'] = dict(before=diff_text(before), after=diff_text(after),
                                  before_header='%s (controller)' % result['target'],
                                  after_header='%s (settings)' % result['target'])
        if module.check_mode or not to_write:
            module.exit_json(**result)

        rc, answer = ctl.run(['set', '--json', '-'], stdin_object=dict((k, settings[k]) for k in to_write))
        result['results'] = answer.get('results', [])
        result['written'] = answer.get('written', [])
        result['changed'] = bool(result['written'])
        if answer.get('failed') or answer.get('not_written'):
            raise CtlcfgError('not all settings were written: ' + answer_error(answer, rc, 'set'), rc=rc, answer=answer)
        result['after'] = read_back(ctl, wanted)
    except CtlcfgError as e:
        if 'results' in e.answer:  # a write that stopped part way: what it did write counts
            result['results'] = e.answer['results']
            result['written'] = e.answer.get('written', [])
            result['changed'] = bool(result['written'])
        result.update(rc=e.rc, ctlcfg=e.answer)
        module.fail_json(msg=str(e), **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
