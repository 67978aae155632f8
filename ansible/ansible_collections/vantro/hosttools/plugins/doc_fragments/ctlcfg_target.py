# -*- coding: utf-8 -*-
# Copyright 2026 Vantro host tools maintainers
"""The options that name the controller ctlcfg talks to (ctlcfg and ctlcfg_info)."""

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):

    DOCUMENTATION = r'''
options:
  bmc_host:
    description:
      - The controller's LAN address (name, IPv4 or IPv6). Without it ctlcfg works in-band on the managed host.
    type: str
  bmc_port:
    description: The controller's RMCP+ port.
    type: int
    default: 623
  bmc_user:
    description: The controller user for the LAN session; required with I(bmc_host).
    type: str
  bmc_password:
    description: That user's password; required with I(bmc_host). Passed through the environment (C(IPMI_PASSWORD)).
    type: str
  cipher_suite:
    description: The RMCP+ cipher suite (ctlcfg picks 17 where offered, else 3, when not given).
    type: int
  privilege:
    description: The privilege level of the LAN session (ctlcfg's default is administrator).
    type: str
    choices: [user, operator, administrator]
  kg:
    description: The controller's K_g key (raw text or hex digits), passed through the environment (C(IPMI_KGKEY)).
    type: str
  ctlcfg_path:
    description: The ctlcfg program, a name looked up on the search path and in /usr/sbin, or a path.
    type: path
    default: ctlcfg
'''
