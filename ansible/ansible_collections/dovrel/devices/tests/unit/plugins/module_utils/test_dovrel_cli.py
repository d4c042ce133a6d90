# -*- coding: utf-8 -*-
# How the modules pick a device out of a search: the task's address and MAC, as written in a
# playbook, against the entries that dovrel-cli find --json printed.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import pytest

from ansible_collections.dovrel.devices.plugins.module_utils.dovrel_cli import (
    device_with, firmware_numbers)

FOUND = [
    dict(ip='10.77.0.2', mac='02-00-5E-D0-10-33'),
    dict(ip='10.77.0.3', mac='02-00-5E-D0-10-44'),
    dict(ip='10.77.0.4', mac=None),  # a reply too short to carry the MAC
]


@pytest.mark.parametrize('ip, mac, found', [
    pytest.param(None, '02-00-5E-D0-10-44', '10.77.0.3', id='mac with dashes'),
    pytest.param(None, '02:00:5e:d0:10:44', '10.77.0.3', id='mac with colons in small letters'),
    pytest.param(None, '02005ED01044', '10.77.0.3', id='mac without separators'),
    pytest.param('10.77.0.3', '02-00-5E-D0-10-44', '10.77.0.3', id='address and mac of one device'),
    pytest.param('10.77.0.4', None, '10.77.0.4', id='address of a device without mac'),
    # dovrel-cli refuses these spellings, so no device may be taken for them.
    pytest.param(None, '02-00:5E-D0-10-44', None, id='mac mixing its separators'),
    pytest.param(None, '02-00-5E-D0-1044', None, id='mac with a separator left out'),
    pytest.param(None, '', None, id='empty mac is no unknown mac'),
    pytest.param('10.77.0.2', '02-00-5E-D0-10-44', None, id='address of one, mac of another'),
])
def test_device_with(ip, mac, found):
    device = device_with(FOUND, ip=ip, mac=mac)
    assert (device and device['ip']) == found


def test_firmware_versions_compare_as_numbers():
    assert firmware_numbers('1-4-6.00') == firmware_numbers('1-4-6.0')
    assert firmware_numbers('1-4-10.00') > firmware_numbers('1-4-9.00')


@pytest.mark.parametrize('text', ['1-4-6', '1.4.6.00', 'N/A', '', None])
def test_other_texts_are_no_firmware(text):
    assert firmware_numbers(text) is None
