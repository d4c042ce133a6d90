# -*- coding: utf-8 -*-
# Which devices an image may go to: only those of the type that its version names.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import pytest

from ansible_collections.dovrel.devices.plugins.module_utils.dovrel_cli import firmware_numbers
from ansible_collections.dovrel.devices.plugins.modules.dovrel_firmware import another_type


@pytest.mark.parametrize('firmware, version, refusal', [
    pytest.param('4-4-1.07', '4-4-2.00', None, id='an older version of the same type'),
    pytest.param('4-5-0.00', '4-4-2.00', None, id='a newer one of the same type, to go back'),
    pytest.param('1-4-6.00', '4-4-2.00',
                 'reports 1-4-6.00, of type 1; 4-4-2.00 is firmware for type 4',
                 id='another type'),
    pytest.param(None, '4-4-2.0',
                 'reports no firmware, so its type is unknown; 4-4-2.00 is firmware for type 4',
                 id='firmware the search could not learn'),
])
def test_another_type(firmware, version, refusal):
    assert another_type(firmware, firmware_numbers(version)) == refusal
