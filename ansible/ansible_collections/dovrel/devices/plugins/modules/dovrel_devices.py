#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: dovrel_devices
short_description: Find the XPort devices on the site computer's networks
description:
  - Runs C(dovrel-cli find --json) on the site computer and returns the devices that answered
    the discovery broadcast as the fact C(dovrel_devices).
  - The search goes out through every adapter of the site computer, or through those that
    I(adapters) names. It never changes anything on a device.
  - A discovery broadcast does not cross routers, so run the module on a computer of each site;
    devices behind a router of the site are asked by their addresses with I(targets).
version_added: 1.1.0
author: Dovrel developers
options:
  adapters:
    description:
      - Search only through these adapters, each given by its name (C(eth1)) or its address.
      - Empty, the search covers every adapter that is up, can broadcast and is not loopback.
    type: list
    elements: str
    default: []
  targets:
    description:
      - Send the discovery request also to these addresses, through the routing table, so that
        devices behind a router answer. Each is an address (C(10.2.0.20)), a network
        (C(10.2.0.0/24)) or a range (C(10.2.0.10-10.2.0.60)); at most 4096 addresses in all.
    type: list
    elements: str
    default: []
  broadcast:
    description:
      - Send the discovery broadcast as well. C(false) asks only the I(targets).
    type: bool
    default: true
  dovrel_cli:
    description:
      - The C(dovrel-cli) program, a name looked for on the PATH or a path.
    type: str
    default: dovrel-cli
notes:
  - Supports check mode; the search runs in check mode too, since it changes nothing.
requirements:
  - dovrel-cli on the site computer
'''

EXAMPLES = r'''
- name: Find the devices of this site
  dovrel.devices.dovrel_devices:

- name: Search through one adapter only
  dovrel.devices.dovrel_devices:
    adapters: [eth1]

- name: Ask the devices of the network behind the site's router
  dovrel.devices.dovrel_devices:
    targets: [10.2.0.0/24]
    broadcast: false

- name: Show the devices below firmware 1-4-6.00
  ansible.builtin.debug:
    msg: "{{ dovrel_devices | selectattr('firmware') | map(attribute='ip') | list }}"
'''

RETURN = r'''
ansible_facts:
  description: The devices found.
  returned: always
  type: dict
  contains:
    dovrel_devices:
      description:
        - One entry per device, with the fields of C(dovrel-cli find --json); a field the
          device did not tell is null.
      type: list
      elements: dict
      sample:
        - ip: 192.168.1.50
          mac: 02-00-5E-D0-10-33
          firmware: 1-4-5.03
          type: Thermometer
          description: Boiler room
          reply_hex: "000000F7..."
          adapter: eth0
          adapter_address: 192.168.1.10/24
          in_adapter_subnet: true
          found_by: broadcast
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.dovrel.devices.plugins.module_utils.dovrel_cli import (
    CLI_ARGUMENT_SPEC, DovrelCli)


def main():
    argument_spec = dict(
        adapters=dict(type='list', elements='str', default=[]),
        targets=dict(type='list', elements='str', default=[]),
        broadcast=dict(type='bool', default=True),
    )
    argument_spec.update(CLI_ARGUMENT_SPEC)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    params = module.params
    if not params['broadcast'] and not params['targets']:
        module.fail_json(msg='broadcast: false needs targets')
    devices = DovrelCli(module).find(params['adapters'], params['targets'], params['broadcast'])
    module.exit_json(changed=False, ansible_facts=dict(dovrel_devices=devices))


if __name__ == '__main__':
    main()
