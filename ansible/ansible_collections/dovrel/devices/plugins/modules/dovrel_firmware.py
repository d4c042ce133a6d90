#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: dovrel_firmware
short_description: Bring an XPort device to a firmware version
description:
  - Makes sure that a device reports the firmware I(version) (as the search shows it, for
    example C(1-4-6.00), that is type, major, minor and build).
  - A search (C(dovrel-cli find --json)) finds the device by I(ip) or by I(mac); when it
    already reports that version, nothing is sent and the task is not changed.
  - A version names a type, its first number, and an image is made for the modules of that type
    alone. A device whose firmware is of another type, or unknown, fails the task and nothing is
    sent, in check mode too.
  - Otherwise C(dovrel-cli upload-fw) sends I(file) by TFTP; after it the module searches again
    until the device reports I(version), for up to I(timeout) seconds while the device restarts.
    The task fails when the upload fails or when the device then reports another version.
  - In check mode the module says what it would upload and sends nothing but the search.
    C(dovrel-cli)'s own checks of the arguments run in check mode too (its C(--check), which
    sends nothing), so a value that the real run refuses fails the task in check mode as well.
version_added: 1.1.0
author: Dovrel developers
options:
  ip:
    description:
      - The device's address, as the search writes it. One of I(ip) and I(mac) is needed.
    type: str
  mac:
    description:
      - The device's MAC address; the search tells its address.
    type: str
  file:
    description:
      - The firmware image on the site computer.
    type: path
    required: true
  version:
    description:
      - The firmware text that the device reports after taking I(file), for example
        C(1-4-6.00). Versions are compared by their numbers, so C(1-4-6.0) is the same.
    type: str
    required: true
  timeout:
    description:
      - How many seconds after the upload the device may take to report I(version).
    type: int
    default: 30
extends_documentation_fragment:
  - dovrel.devices.dovrel_cli
'''

EXAMPLES = r'''
- name: Bring the boiler room's device to 1-4-6.00
  dovrel.devices.dovrel_firmware:
    mac: 02-00-5E-D0-10-33
    file: /srv/firmware/type1-4-6-00.rom
    version: 1-4-6.00
'''

RETURN = r'''
device:
  description: The device as the last search found it (fields of C(dovrel-cli find --json)).
  returned: always
  type: dict
results:
  description:
    - What C(dovrel-cli upload-fw --json) printed, one object per device, with the fields and
      outcome words of dovrel-cli's results (Results for programs, in Dovrel's README).
    - Empty when nothing was sent.
  returned: always
  type: list
  elements: dict
msg:
  description: What was done, or in check mode what would be done.
  returned: always
  type: str
'''

import os
import time

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.dovrel.devices.plugins.module_utils.dovrel_cli import (
    CLI_ARGUMENT_SPEC, DovrelCli, device_with, firmware_numbers)

# A search takes about a quarter of a second; a restarting module is given room between them.
SEARCH_PAUSE = 1.0


def reports(device, version):
    return device is not None and firmware_numbers(device.get('firmware')) == version


def another_type(firmware, version):
    """Why an image of version (its numbers) is not for a device that reports firmware, or None
    when the device is of the version's type."""
    present = firmware_numbers(firmware)
    if present is None:
        return ('reports no firmware, so its type is unknown; %s is firmware for type %d'
                % (version_text(version), version[0]))
    if present[0] != version[0]:
        return ('reports %s, of type %d; %s is firmware for type %d'
                % (firmware, present[0], version_text(version), version[0]))
    return None


def version_text(version):
    return '%d-%d-%d.%02d' % version


def main():
    argument_spec = dict(
        ip=dict(type='str'),
        mac=dict(type='str'),
        file=dict(type='path', required=True),
        version=dict(type='str', required=True),
        timeout=dict(type='int', default=30),
    )
    argument_spec.update(CLI_ARGUMENT_SPEC)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True,
                           required_one_of=[('ip', 'mac')], mutually_exclusive=[('ip', 'mac')])
    params = module.params
    # dovrel-cli never sees the version: the module compares it with what the search reports.
    version = firmware_numbers(params['version'])
    if version is None:
        module.fail_json(msg='version is not a firmware text such as 1-4-6.00: %r'
                         % params['version'])
    path = params['file']
    if not os.path.isfile(path):
        module.fail_json(msg='no such file: %s' % path)

    cli = DovrelCli(module)
    ip, mac = params['ip'], params['mac']
    device = device_with(cli.find(), ip=ip, mac=mac)
    if device is None:
        module.fail_json(msg='no device answered the search at %s' % (ip or mac))
    name = '%s (%s)' % (device.get('ip'), device.get('mac'))
    if reports(device, version):
        module.exit_json(changed=False, device=device, results=[],
                         msg='%s already reports %s' % (name, params['version']))
    refusal = another_type(device.get('firmware'), version)
    if refusal:
        module.fail_json(msg='%s %s: nothing sent' % (name, refusal), device=device, results=[])
    if module.check_mode:
        cli.check('upload-fw', cli.upload_arguments(device, device['ip'], path))
        module.exit_json(changed=True, device=device, results=[],
                         msg='would upload %s to %s, which reports %s'
                         % (path, name, device.get('firmware')))

    results = cli.upload_results('upload-fw', device, device['ip'], path)
    # A device whose MAC the search could not learn is looked for at its address again.
    same = dict(mac=device['mac']) if device.get('mac') else dict(ip=device['ip'])
    deadline = time.monotonic() + params['timeout']
    while True:
        found = device_with(cli.find(), **same)
        if reports(found, version):
            module.exit_json(changed=True, device=found, results=results,
                             msg='uploaded %s to %s, which reports %s'
                             % (path, name, found.get('firmware')))
        if time.monotonic() >= deadline:
            break
        time.sleep(SEARCH_PAUSE)
    module.fail_json(msg='%s took %s but reports %s, not %s, %d s after the upload'
                     % (name, path, found.get('firmware') if found else 'nothing (no answer)',
                        params['version'], params['timeout']),
                     device=found, results=results)


if __name__ == '__main__':
    main()
