# -*- coding: utf-8 -*-
# Shared by the dovrel.devices modules: runs dovrel-cli on the site computer (an argument list,
# never a shell) and reads its JSON. The addresses and MACs go to dovrel-cli as the task gives
# them: it is the one that checks them, and its refusal fails the task.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import hashlib
import json
import os
import re

CLI_ARGUMENT_SPEC = dict(dovrel_cli=dict(type='str', default='dovrel-cli'))


def firmware_numbers(text):
    """(type, major, minor, build) of a firmware text such as 1-4-6.00; None for other texts."""
    match = re.match(r'^([0-9]{1,3})-([0-9]{1,3})-([0-9]{1,3})\.([0-9]{1,3})$', text or '')
    if not match:
        return None
    return tuple(int(group) for group in match.groups())


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, 'rb') as stream:
        for block in iter(lambda: stream.read(1 << 16), b''):
            digest.update(block)
    return digest.hexdigest()


class DovrelCli:
    def __init__(self, module):
        self.module = module
        name = module.params['dovrel_cli']
        if os.sep in name:
            self.path = name
        else:
            self.path = module.get_bin_path(name, required=True)

    def checked(self, arguments):
        """dovrel-cli's standard output and error; an exit code other than 0 fails the task."""
        command = [self.path] + list(arguments)
        rc, out, err = self.module.run_command(command)
        if rc != 0:
            text = (err or '').strip() or (out or '').strip() or 'no output'
            self.module.fail_json(msg='dovrel-cli %s failed (exit %d): %s'
                                  % (arguments[0], rc, text),
                                  rc=rc, stdout=out, stderr=err, cmd=command)
        return out, err

    def json_of(self, arguments):
        out, err = self.checked(arguments)
        try:
            return json.loads(out)
        except ValueError as error:
            self.module.fail_json(msg='dovrel-cli %s printed no JSON: %s' % (arguments[0], error),
                                  stdout=out, stderr=err, cmd=[self.path] + list(arguments))

    def find(self, adapters=(), targets=(), broadcast=True):
        arguments = ['find', '--json']
        for adapter in adapters:
            arguments += ['--adapter', adapter]
        for target in targets:
            arguments += ['--target', target]
        if not broadcast:
            arguments.append('--no-broadcast')
        return self.json_of(arguments)

    def history(self, mac=None, ip=None):
        """The history entries of this MAC, or at this address (new or old), in the order
        dovrel-cli wrote them."""
        arguments = ['history', '--json']
        if mac:
            arguments += ['--mac', mac]
        if ip:
            arguments += ['--ip', ip]
        return self.json_of(arguments)

    def upload_arguments(self, device, ip, path):
        """The arguments that name the device at ip and the file; device, its entry of a search
        or None."""
        if not device:
            return ['--ip', ip, path]
        # Given by its search entry, the device's MAC goes into dovrel-cli's history.
        listed = os.path.join(self.module.tmpdir, 'device.json')
        with open(listed, 'w') as stream:
            json.dump([device], stream)
        return ['--from', listed, path]

    def upload_results(self, command, device, ip, path):
        """Uploads path to the device at ip."""
        return self.json_of([command, '--json'] + self.upload_arguments(device, ip, path))

    def check(self, command, arguments):
        """dovrel-cli's checks of a command's arguments, as the real run makes them, with
        nothing sent: check mode fails where the run would refuse."""
        self.checked([command, '--check'] + list(arguments))


def mac_spellings(mac):
    """The spellings of a MAC as dovrel-cli prints it (02-00-00-11-22-33) that dovrel-cli takes,
    in capitals: with dashes, with colons, or without separators; none for an unknown MAC."""
    if not mac:
        return ()
    mac = mac.upper()
    return (mac, mac.replace('-', ':'), mac.replace('-', ''))


def device_with(devices, ip=None, mac=None):
    """The first device of a search with that address and (or) that MAC, or None; ip and mac as
    the task gives them, matched against what dovrel-cli printed."""
    for device in devices:
        if ip is not None and device.get('ip') != ip:
            continue
        if mac is not None and mac.upper() not in mac_spellings(device.get('mac')):
            continue
        return device
    return None
