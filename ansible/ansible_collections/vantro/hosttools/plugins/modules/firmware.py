#!/usr/bin/python
# -*- coding: utf-8 -*-
# Copyright 2026 Vantro host tools maintainers

from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = r'''
---
module: firmware
short_description: Update or roll back a Vantro controller's firmware with upflash
version_added: "1.0.0"
description:
  - Runs C(upflash) on the managed host, in-band as it must (as root, C(become)).
  - Reads the controller's firmware version first (C(upflash -xml)) and the image's from its header;
    when the controller already runs the image's version nothing changes.
  - Updates with C(upflash -fml), whose XML result carries upflash's result code and its own message;
    a failure reports that message. Rolls back to the standby image with C(upflash -b), whose exit
    status is its result code.
  - Reads the version again afterwards.
options:
  image:
    description:
      - The firmware image file on the managed host. Required unless I(rollback) is true.
    type: path
  rollback:
    description: Roll the controller back to its standby firmware image instead of updating. Always a change.
    type: bool
    default: false
  force:
    description:
      - Flash whatever the versions (C(upflash -f)), also an older image or the same version again.
      - Without it an older image fails the task with upflash's message and the same version is no change.
    type: bool
    default: false
  clear_private_storage:
    description: Clear the controller's private storage after the update or rollback (C(upflash -c)).
    type: bool
    default: false
  chdir:
    description:
      - The folder upflash runs in; upflash reads C(upflash.cfg) (its waiting times) and C(lxvexa.ini) from there.
      - Defaults to the image's folder, or the module's working folder for a rollback.
    type: path
  upflash_path:
    description: The upflash program, a name looked up on the search path and in /usr/sbin, or a path.
    type: path
    default: upflash
attributes:
  check_mode:
    support: full
    description: Reads the versions only and says whether an update or rollback would run.
  diff_mode:
    support: none
notes:
  - The XML inventory gives the controller's major and minor version only; when those equal the image's,
    check mode predicts no change and the real run leaves the decision on the build number to upflash,
    which changes nothing for the same version.
  - An update takes minutes (the controller flashes and restarts); give the task a long enough C(timeout) or run it C(async).
author:
  - Vantro host tools maintainers
'''

EXAMPLES = r'''
- name: Update the controllers of a wave, ten hosts at a time
  hosts: wave1
  serial: 10
  become: true
  tasks:
    - name: Bring the controller to the image's firmware
      vantro.hosttools.firmware:
        image: /srv/firmware/firmimg.v6
      register: fw

    - name: Report
      ansible.builtin.debug:
        msg: "{{ fw.version_before }} -> {{ fw.version_after }}: {{ fw.result_text }}"

- name: Go back to the standby image
  vantro.hosttools.firmware:
    rollback: true
  become: true
'''

RETURN = r'''
version_before:
  description: The controller's firmware version (major.minor) before the run.
  returned: always
  type: str
  sample: "1.30"
version_after:
  description: The controller's firmware version after the run (the same as before when nothing ran).
  returned: always
  type: str
  sample: "1.40"
image_version:
  description: The image's firmware version and build number from its header.
  returned: when I(image) is given
  type: dict
  sample: {"version": "1.40", "revision": 12}
result_code:
  description: upflash's result code (its exit status); null when upflash did not run the update or rollback.
  returned: always
  type: int
  sample: 0
result_text:
  description: upflash's own message for that result code.
  returned: always
  type: str
  sample: "Update Successful."
stdout:
  description: upflash's output of the update or rollback run, as it printed it.
  returned: when upflash ran an update or rollback
  type: str
'''

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.vantro.hosttools.plugins.module_utils.upflash import (
    IMAGE_OLDER, SAME_VERSION, ImageHeader, UpflashOutputError, execution_result, inventory_version,
    result_text, version_tuple)


class Upflash(object):
    def __init__(self, module, cwd):
        self.module = module
        self.cwd = cwd
        path = module.params['upflash_path']
        self.program = path if '/' in path else module.get_bin_path(path, required=True,
                                                                     opt_dirs=['/usr/sbin', '/sbin'])

    def run(self, *options):
        # An empty standard input: a question upflash might ask is answered by its end, never waited for.
        return self.module.run_command([self.program] + list(options), data='', binary_data=True,
                                       cwd=self.cwd, check_rc=False, expand_user_and_vars=False)

    def version(self, result, after=False):
        """The controller's version from upflash's XML inventory; fails the task without one. After an
        update or rollback the run's own result code stays in the result."""
        rc, out, err = self.run('-xml')
        try:
            version = inventory_version(out)
            why = None if version else 'upflash could not read the controller\'s firmware version: %s' % result_text(rc)
        except UpflashOutputError as e:
            why = '%s (exit status %d): %s' % (e, rc, (err or out).strip()[-2000:])
        if why:
            if after:
                why = 'after the %s: %s' % ('rollback' if self.module.params['rollback'] else 'update', why)
            else:
                result.update(result_code=rc, result_text=result_text(rc))
            self.module.fail_json(msg=why, changed=after, **result)
        return version


def image_header(module, path, result):
    try:
        return ImageHeader.read(path)
    except (IOError, OSError) as e:
        module.fail_json(msg='cannot read the image %s: %s' % (path, e.strerror or e), **result)
    except ValueError as e:
        module.fail_json(msg='the image %s: %s' % (path, e), **result)


def flash_options(params):
    options = []
    if params['force']:
        options.append('-f')
    if params['clear_private_storage']:
        options.append('-c')
    return options


def rollback(module, upflash, result):
    if module.check_mode:
        module.exit_json(changed=True, **result)
    rc, out, err = upflash.run('-b', *flash_options(dict(module.params, force=False)))
    result.update(result_code=rc, result_text=result_text(rc), stdout=out)
    result['version_after'] = upflash.version(result, after=True)
    if rc != 0:
        module.fail_json(msg=result_text(rc), **result)
    module.exit_json(changed=True, **result)


def update(module, upflash, result):
    params = module.params
    header = image_header(module, params['image'], result)
    result['image_version'] = dict(version=header.version, revision=header.revision)
    current = version_tuple(result['version_before'])
    wanted = (header.major, header.minor)
    if module.check_mode:
        if params['force']:
            module.exit_json(changed=True, **result)
        if current is not None and wanted < current:
            result.update(result_code=IMAGE_OLDER, result_text=result_text(IMAGE_OLDER))
            module.fail_json(msg=result['result_text'], **result)
        module.exit_json(changed=wanted != current, **result)

    rc, out, err = upflash.run('-fml', '-i=' + params['image'], *flash_options(params))
    result['stdout'] = out
    try:
        outcome = execution_result(out)
    except UpflashOutputError as e:
        result.update(result_code=rc, result_text=result_text(rc))
        module.fail_json(msg='%s (exit status %d): %s' % (e, rc, (err or out).strip()[-2000:]), **result)
    result.update(result_code=rc, result_text=outcome['message'] or result_text(rc))
    if rc == SAME_VERSION:
        module.exit_json(changed=False, **result)
    result['version_after'] = upflash.version(result, after=True)
    if rc != 0 or not outcome['success']:
        module.fail_json(msg=result['result_text'], changed=result['version_after'] != result['version_before'], **result)
    module.exit_json(changed=True, **result)


def main():
    module = AnsibleModule(
        argument_spec=dict(image=dict(type='path'),
                           rollback=dict(type='bool', default=False),
                           force=dict(type='bool', default=False),
                           clear_private_storage=dict(type='bool', default=False),
                           chdir=dict(type='path'),
                           upflash_path=dict(type='path', default='upflash')),
        required_if=[('rollback', False, ('image',))],
        supports_check_mode=True)
    params = module.params
    cwd = params['chdir'] or (os.path.dirname(os.path.abspath(params['image'])) if params['image'] else None)
    upflash = Upflash(module, cwd)
    result = dict(result_code=None, result_text='')
    result['version_before'] = upflash.version(result)
    result['version_after'] = result['version_before']
    if params['rollback']:
        rollback(module, upflash, result)
    update(module, upflash, result)


if __name__ == '__main__':
    main()
