# -*- coding: utf-8 -*-
# Shared by the dovrel.devices modules: runs dovrel-cli on the site computer (an argument list,
# never a shell), reads its JSON, and checks the addresses and names the modules take.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import hashlib
import json
import os
import re
from datetime import datetime

CLI_ARGUMENT_SPEC = dict(dovrel_cli=dict(type='str', default='dovrel-cli'))

WEB_UPLOAD = 'upload-web'
WEB_HELD = ('ok', 'restart_timeout')


def dotted_ip(text):
    """The address in plain dotted decimal, or None when text is not four parts of 0 to 255."""
    if not isinstance(text, str) or not 7 <= len(text) <= 15:
        return None
    parts = text.split('.')
    if len(parts) != 4 or not all(re.match(r'^[0-9]{1,3}$', part) for part in parts):
        return None
    numbers = [int(part) for part in parts]
    if any(number > 255 for number in numbers):
        return None
    return '.'.join(str(number) for number in numbers)


def plain_mac(text):
    """The MAC as 02-00-00-11-22-33, or None when text is not six hexadecimal pairs (joined by
    one kind of separator, - or :, or by none)."""
    if not isinstance(text, str):
        return None
    if not re.match(r'^([0-9A-Fa-f]{12}|[0-9A-Fa-f]{2}([-:])[0-9A-Fa-f]{2}(\2[0-9A-Fa-f]{2}){4})$',
                    text):
        return None
    digits = re.sub(r'[-:]', '', text).upper()
    return '-'.join(digits[i:i + 2] for i in range(0, 12, 2))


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

    def history(self, mac):
        """The history entries of this MAC, oldest first."""
        entries = self.json_of(['history', '--json', '--mac', mac])
        return sorted((entry for entry in entries if plain_mac(entry.get('mac')) == mac),
                      key=entry_time)

    def upload_results(self, command, device, ip, path):
        """Uploads path to the device at ip; device, its entry of a search or None."""
        arguments = ['--ip', ip, path]
        if device:
            # Given by its search entry, the device's MAC goes into dovrel-cli's history.
            listed = os.path.join(self.module.tmpdir, 'device.json')
            with open(listed, 'w') as stream:
                json.dump([device], stream)
            arguments = ['--from', listed, path]
        return self.json_of([command, '--json'] + arguments)


def entry_time(entry):
    text = entry.get('started') or ''
    try:
        return datetime.fromisoformat(text).timestamp()
    except ValueError:
        return 0.0


def device_with(devices, ip=None, mac=None):
    """The first device of a search with that address and (or) that MAC, or None."""
    for device in devices:
        if ip is not None and dotted_ip(device.get('ip')) != ip:
            continue
        if mac is not None and plain_mac(device.get('mac')) != mac:
            continue
        return device
    return None


def require(module, value, name, kind):
    """value, or the task fails naming the argument before anything is sent."""
    if value is None:
        module.fail_json(msg='%s is not %s: %r' % (name, kind, module.params[name]))
    return value
