#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: dovrel_web
short_description: Upload a web file to an XPort device
description:
  - Uploads the web file I(file) (a packed C(.cob) file) to the device at I(ip) with
    C(dovrel-cli upload-web), which waits for the device's restart.
  - A device cannot tell which web file it holds, so the module asks the history of
    C(dovrel-cli) on the site computer instead (C(dovrel-cli history --json)). When the last
    upload of a web file to this device's MAC succeeded and sent a file with the SHA-256 of
    I(file), nothing is sent and the task is not changed. An upload to the device's address
    whose MAC is unknown (the device did not tell it) counts too; when it is the last, the
    device's file is unknown and the file is sent. A web file uploaded from another
    computer, or with the history cleared, is not known there; I(force) sends the file anyway.
  - The device's MAC comes from a search (C(dovrel-cli find --json)); a device that does not
    answer the search gets the upload every time.
  - In check mode the module says whether it would upload and sends nothing but the search.
    C(dovrel-cli)'s own checks of the arguments run in check mode too (its C(--check), which
    sends nothing), so a value that the real run refuses fails the task in check mode as well.
version_added: 1.1.0
author: Dovrel developers
options:
  ip:
    description:
      - The device's address, as the search writes it.
    type: str
    required: true
  file:
    description:
      - The web file on the site computer.
    type: path
    required: true
  force:
    description:
      - Upload even when the history says that the device holds this file.
    type: bool
    default: false
extends_documentation_fragment:
  - dovrel.devices.dovrel_cli
notes:
  - A web upload counts as done when the transfer succeeded, also when the device was slow to
    come back after it (outcome C(restart_timeout)), as C(dovrel-cli) counts it. Any other
    outcome of the last upload, one this module does not know too, leaves the device's file
    unknown, so the file is sent.
'''

EXAMPLES = r'''
- name: The site's web pages on the boiler room's device
  dovrel.devices.dovrel_web:
    ip: 192.168.1.50
    file: /srv/web/pages_WEB1_03.cob
'''

RETURN = r'''
device:
  description: The device as the search found it (fields of C(dovrel-cli find --json)), or null.
  returned: always
  type: dict
results:
  description:
    - What C(dovrel-cli upload-web --json) printed, one object per device, with the fields and
      outcome words of dovrel-cli's results (Results for programs, in Dovrel's README).
    - Empty when nothing was sent.
  returned: always
  type: list
  elements: dict
sha256:
  description: The SHA-256 of I(file).
  returned: always
  type: str
msg:
  description: What was done, or in check mode what would be done.
  returned: always
  type: str
'''

import os
from datetime import datetime

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.dovrel.devices.plugins.module_utils.dovrel_cli import (
    CLI_ARGUMENT_SPEC, DovrelCli, device_with, file_sha256)

# The command that uploads, and the operation that its lines in the history name.
WEB_UPLOAD = 'upload-web'
# The outcomes after which the device holds the file sent; restart_timeout is a transfer that
# went through to a device slow to come back.
HELD_OUTCOMES = ('ok', 'restart_timeout')


def started_at(entry):
    return datetime.strptime(entry['started'], '%Y-%m-%dT%H:%M:%S%z')


def device_entries(of_mac, at_address):
    """The history entries that may concern the device, oldest first: those of its MAC, and
    those at its address whose MAC is unknown (a device that did not tell it)."""
    # An entry without a start time never began, so it changed nothing on the device.
    entries = of_mac + [entry for entry in at_address if not entry.get('mac')]
    return sorted((entry for entry in entries if entry.get('started')), key=started_at)


def held_file(entries):
    """The SHA-256 of the web file that the device holds after these history entries, or None."""
    uploads = [entry for entry in entries
               if entry.get('operation') == WEB_UPLOAD and entry.get('started')]
    if not uploads:
        return None
    last = uploads[-1]
    # Sent to the address of a device that did not tell its MAC, it may have reached this one.
    if not last.get('mac') or last.get('outcome') not in HELD_OUTCOMES:
        return None
    return last.get('sha256')


def main():
    argument_spec = dict(
        ip=dict(type='str', required=True),
        file=dict(type='path', required=True),
        force=dict(type='bool', default=False),
    )
    argument_spec.update(CLI_ARGUMENT_SPEC)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    params = module.params
    ip, path = params['ip'], params['file']
    if not os.path.isfile(path):
        module.fail_json(msg='no such file: %s' % path)
    sha256 = file_sha256(path)

    cli = DovrelCli(module)
    device = device_with(cli.find(), ip=ip)
    mac = device and device.get('mac')
    if not mac:
        module.warn('no device answered the search at %s, so its history is unknown' % ip)
    elif not params['force'] and held_file(
            device_entries(cli.history(mac=mac), cli.history(ip=device['ip']))) == sha256:
        module.exit_json(changed=False, device=device, results=[], sha256=sha256,
                         msg='%s (%s) holds %s already' % (ip, mac, path))
    if module.check_mode:
        cli.check(WEB_UPLOAD, cli.upload_arguments(device, ip, path))
        module.exit_json(changed=True, device=device, results=[], sha256=sha256,
                         msg='would upload %s to %s' % (path, ip))
    results = cli.upload_results(WEB_UPLOAD, device, ip, path)
    module.exit_json(changed=True, device=device, results=results, sha256=sha256,
                     msg='uploaded %s to %s' % (path, ip))


if __name__ == '__main__':
    main()
