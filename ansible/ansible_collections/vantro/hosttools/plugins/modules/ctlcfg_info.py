#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 Vantro host tools maintainers

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: ctlcfg_info
short_description: Read a Vantro controller's settings, identity, power state and event log
version_added: "1.0.0"
description:
  - Reads the controller's settings with C(ctlcfg --json get), all of them or only some sections or keys.
  - Reads the controller's identity (firmware revision, IPMI version, manufacturer and product) and the
    chassis power state, and on request the System Event Log with ctlcfg's decoded text.
  - Changes nothing.
options:
  sections:
    description:
      - Sections or single keys to read (for example C(lan), C(sol), C(user.2.name)). All settings when empty.
      - Write-only keys (passwords) cannot be named; in a section they are listed as hidden and left out.
    type: list
    elements: str
    default: []
  sel:
    description: Read the System Event Log too (C(ctlcfg --json sel list)).
    type: bool
    default: false
extends_documentation_fragment:
  - vantro.hosttools.ctlcfg_target
attributes:
  check_mode:
    support: full
    description: Reads only, in check mode too.
notes:
  - Reading all settings of a controller over the LAN takes some seconds; name the sections a play needs.
seealso:
  - module: vantro.hosttools.ctlcfg
author:
  - Vantro host tools maintainers
'''

EXAMPLES = r'''
- name: Read the LAN and SOL settings, identity and power of each controller
  vantro.hosttools.ctlcfg_info:
    bmc_host: "{{ bmc_address }}"
    bmc_user: admin
    bmc_password: "{{ vault_bmc_password }}"
    sections: [lan, sol]
  delegate_to: localhost
  register: bmc

- name: Show the firmware revision
  ansible.builtin.debug:
    msg: "{{ bmc.identity.firmware_revision }}, power {{ bmc.power }}"

- name: The event log, in-band
  vantro.hosttools.ctlcfg_info:
    sections: [mc]
    sel: true
  become: true
  register: events
'''

RETURN = r'''
settings:
  description: The settings read, key to value (booleans, integers, text; null when unknown). Hidden secrets are left out.
  returned: always
  type: dict
  sample: {"sol.enabled": true, "lan.ip_address": "192.0.2.10"}
not_supported:
  description: Keys the controller does not support, with ctlcfg's reason.
  returned: always
  type: list
  elements: dict
failures:
  description: Keys that could not be read, with ctlcfg's error and the completion code.
  returned: always
  type: list
  elements: dict
identity:
  description: The controller's identity from the C(mc) section, keys without the section name.
  returned: always
  type: dict
  sample: {"firmware_revision": "1.30", "ipmi_version": "2.0", "manufacturer_id": 674, "product_id": 256}
power:
  description: The chassis power state, C(on) or C(off), or null when it could not be read.
  returned: always
  type: str
sel:
  description: The System Event Log entries as C(ctlcfg --json sel list) gives them.
  returned: when I(sel) is true
  type: list
  elements: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vantro.hosttools.plugins.module_utils.ctlcfg import (
    TARGET_ARGUMENT_SPEC, Ctlcfg, CtlcfgError, settings_dict, target_description)

IDENTITY_SECTION = 'mc'
POWER_KEY = 'chassis.power'


def section_values(values, section):
    prefix = section + '.'
    return dict((k[len(prefix):], v) for k, v in values.items() if k.startswith(prefix))


def main():
    argument_spec = dict(sections=dict(type='list', elements='str', default=[]),
                         sel=dict(type='bool', default=False))
    argument_spec.update(TARGET_ARGUMENT_SPEC)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    ctl = Ctlcfg(module)
    result = dict(changed=False, target=target_description(module.params))
    try:
        sections = module.params['sections']
        rc, answer = ctl.run(['get'] + sections)
        settings = settings_dict(answer)
        result.update(settings=settings, not_supported=answer.get('not_supported', []),
                      failures=answer.get('failures', []))
        if sections:  # identity and power are read with everything; otherwise on their own
            rc, extra = ctl.run(['get', IDENTITY_SECTION, POWER_KEY])
            identity_values = settings_dict(extra)
        else:
            identity_values = settings
        result['identity'] = section_values(identity_values, IDENTITY_SECTION)
        result['power'] = identity_values.get(POWER_KEY)
        if module.params['sel']:
            rc, log = ctl.run(['sel', 'list'])
            result['sel'] = log.get('entries', [])
    except CtlcfgError as e:
        module.fail_json(msg=str(e), rc=e.rc, ctlcfg=e.answer, **result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
