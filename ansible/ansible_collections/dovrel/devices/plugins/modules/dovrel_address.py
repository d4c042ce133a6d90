#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: dovrel_address
short_description: Give an XPort device an IP address, found by its MAC
description:
  - Makes sure that the device with the MAC I(mac) answers at the address I(ip).
  - A search (C(dovrel-cli find --json)) comes first; when the device with that MAC already
    answers there, nothing is sent and the task is not changed.
  - Otherwise C(dovrel-cli set-ip) sends the IP-SETUP command (or takes the ARP way with
    I(arp)) and waits up to 15 s for the device to answer at its new address; the task fails,
    with the reason C(dovrel-cli) gives, when it does not.
  - Before the change, C(dovrel-cli) tests that nothing else answers at the new address and that
    the address lies in a network of the site computer; either refusal fails the task.
  - In check mode the module says what it would change and sends nothing but the search.
    C(dovrel-cli)'s own checks of the arguments run in check mode too (its C(--check), which
    sends nothing), so a value that the real run refuses fails the task in check mode as well.
version_added: 1.1.0
author: Dovrel developers
options:
  mac:
    description:
      - The device's MAC address, C(02-00-00-11-22-33), C(02:00:00:11:22:33) or
        C(020000112233).
    type: str
    required: true
  ip:
    description:
      - The address the device is to have, dotted decimal as the search writes it
        (C(192.168.1.70), not C(192.168.001.070)), since it is compared with the address at which
        the search found the device.
    type: str
    required: true
  old_ip:
    description:
      - The device's present address, for the test of whether the new one is free.
      - Without it the address at which the search found the device is taken.
      - Not used with I(arp), which runs no such test.
    type: str
  arp:
    description:
      - Assign the address through the site computer's ARP table and a connection attempt
        instead of the IP-SETUP broadcast.
    type: bool
    default: false
extends_documentation_fragment:
  - dovrel.devices.dovrel_cli
notes:
  - The IP-SETUP command is a broadcast, so run the moves of one site one after another
    (C(serial), or C(throttle) 1 on the task) when several computers share a network.
'''

EXAMPLES = r'''
- name: Give the boiler room's device its address
  dovrel.devices.dovrel_address:
    mac: 02-00-5E-D0-10-33
    ip: 192.168.1.70

- name: The same through the ARP table
  dovrel.devices.dovrel_address:
    mac: 02-00-5E-D0-10-33
    ip: 192.168.1.70
    arp: true
'''

RETURN = r'''
device:
  description: The device as the first search found it (fields of C(dovrel-cli find --json)),
    or null when it did not answer the search.
  returned: always
  type: dict
results:
  description:
    - What C(dovrel-cli set-ip --json) printed, one object per device, with the fields and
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

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.dovrel.devices.plugins.module_utils.dovrel_cli import (
    CLI_ARGUMENT_SPEC, DovrelCli, device_with)


def main():
    argument_spec = dict(
        mac=dict(type='str', required=True),
        ip=dict(type='str', required=True),
        old_ip=dict(type='str'),
        arp=dict(type='bool', default=False),
    )
    argument_spec.update(CLI_ARGUMENT_SPEC)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True,
                           mutually_exclusive=[('old_ip', 'arp')])
    params = module.params
    mac, ip = params['mac'], params['ip']

    cli = DovrelCli(module)
    devices = cli.find()
    there = device_with(devices, ip=ip, mac=mac)
    if there:
        module.exit_json(changed=False, device=there, results=[],
                         msg='%s already answers at %s' % (there['mac'], ip))
    device = device_with(devices, mac=mac)
    present = params['old_ip'] or (device and device.get('ip'))
    move = '%s from %s to %s' % (device['mac'] if device else mac,
                                 present or 'an address the search did not find', ip)
    arguments = ['--mac', mac, '--ip', ip]
    if params['arp']:
        arguments.append('--arp')
    elif present:
        arguments += ['--old', present]
    if module.check_mode:
        cli.check('set-ip', arguments)
        module.exit_json(changed=True, device=device, results=[], msg='would move ' + move)
    results = cli.json_of(['set-ip', '--json'] + arguments)
    module.exit_json(changed=True, device=device, results=results, msg='moved ' + move)


if __name__ == '__main__':
    main()
