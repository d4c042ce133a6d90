# -*- coding: utf-8 -*-
# What dovrel-cli's history says a device holds: the rule by which a second run sends no file.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import pytest

from ansible_collections.dovrel.devices.plugins.modules.dovrel_web import (
    device_entries, held_file)

MAC = '02-00-00-00-00-04'


def upload(outcome, sha256='aa', operation='upload-web', started='2026-12-25T15:39:06+01:00',
           mac=MAC):
    return dict(operation=operation, outcome=outcome, sha256=sha256, started=started, mac=mac)


@pytest.mark.parametrize('entries, held', [
    pytest.param([], None, id='nothing sent yet'),
    pytest.param([upload('ok', 'old'), upload('ok')], 'aa', id='the last upload counts'),
    pytest.param([upload('restart_timeout')], 'aa', id='a slow restart still holds the file'),
    pytest.param([upload('ok'), upload('failed', 'bb')], None,
                 id='a failed upload after a good one leaves it unknown'),
    pytest.param([upload('ok'), upload('interrupted', 'bb')], None,
                 id='an outcome the module does not know leaves it unknown'),
    pytest.param([upload('ok'), upload('not_started', 'bb', started=None)], 'aa',
                 id='an upload that never started changes nothing'),
    pytest.param([upload('ok'), upload('ok', 'fw', operation='upload-fw')], 'aa',
                 id='firmware uploads do not count'),
    pytest.param([upload('ok'), upload('ok', mac=None)], None,
                 id='an upload by address to a device that did not tell its MAC'),
])
def test_held_file(entries, held):
    assert held_file(entries) == held


def test_entries_of_the_mac_and_the_unknown_at_its_address_in_time_order():
    mine = upload('ok', 'mine', started='2026-12-25T15:00:00+01:00')
    by_address = upload('ok', 'other', started='2026-12-25T14:30:00Z', mac=None)
    anothers = upload('ok', 'anothers', started='2026-12-25T16:00:00+01:00',
                      mac='02-00-00-00-00-05')
    never_started = upload('not_started', 'late', started=None, mac=None)
    # 14:30 UTC is 15:30 in +01:00: after the upload of the device's MAC.
    assert device_entries([mine], [by_address, anothers, never_started]) == [mine, by_address]
