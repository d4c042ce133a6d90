#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: dovrel_devices_info
short_description: Find the XPort devices on the site computer's networks
description:
  - Runs C(dovrel-cli find --json) on the site computer and returns the devices that answered
    the discovery broadcast as C(devices).
  - The search goes out through every adapter of the site computer, or through those that
    I(adapters) names. It never changes anything on a device.
  - A discovery broadcast does not cross routers, so run the module on a computer of each site;
    devices behind a router of the site are asked by their addresses with I(targets).
version_added: 1.2.0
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
extends_documentation_fragment:
  - dovrel.devices.dovrel_cli
notes:
  - The search runs in check mode too, since it changes nothing.
  - Before version 1.2.0 the module was called C(dovrel_devices) and returned the devices as the
    fact C(dovrel_devices). That name still calls this module, which then sets the fact as well.
'''

EXAMPLES = r'''
- name: Find the devices of this site
  dovrel.devices.dovrel_devices_info:
  register: site

- name: Search through one adapter only
  dovrel.devices.dovrel_devices_info:
    adapters: [eth1]

- name: Ask the devices of the network behind the site's router
  dovrel.devices.dovrel_devices_info:
    targets: [10.2.0.0/24]
    broadcast: false

- name: Show the devices below firmware 1-4-6.00
  ansible.builtin.debug:
    msg: "{{ site.devices | selectattr('firmware') | map(attribute='ip') | list }}"
'''

RETURN = r'''
devices:
  description:
    - One entry per device, with the fields of C(dovrel-cli find --json); a field the device
      did not tell is null.
  returned: always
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
ansible_facts:
  description: The same devices as the fact C(dovrel_devices), as the old name returned them.
  returned: when the task calls the module by its old name, C(dovrel_devices)
  type: dict
  contains:
    dovrel_devices:
      description: The devices, as I(devices).
      type: list
      elements: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.dovrel.devices.plugins.module_utils.dovrel_cli import (
    CLI_ARGUMENT_SPEC, DovrelCli)

# The module's name before it returned its devices as an _info module does; meta/runtime.yml
# sends that name here.
OLD_NAME = 'dovrel_devices'


def called_by_old_name(module):
    return module._name.split('.')[-1] == OLD_NAME


def main():
    argument_spec = dict(
        adapters=dict(type='list', elements='str', default=[]),
        targets=dict(type='list', elements='str', default=[]),
        broadcast=dict(type='bool', default=True),
    )
    argument_spec.update(CLI_ARGUMENT_SPEC)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    params = module.params
    devices = DovrelCli(module).find(params['adapters'], params['targets'], params['broadcast'])
    facts = dict(ansible_facts=dict(dovrel_devices=devices)) if called_by_old_name(module) else {}
    module.exit_json(changed=False, devices=devices, **facts)


if __name__ == '__main__':
    main()
