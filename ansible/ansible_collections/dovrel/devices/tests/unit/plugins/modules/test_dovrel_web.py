# -*- coding: utf-8 -*-
# What dovrel-cli's history says a device holds: the rule by which a second run sends no file.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import pytest

from ansible_collections.dovrel.devices.plugins.modules.dovrel_web import held_file


def upload(outcome, sha256='aa', operation='upload-web', started='2026-12-25T15:39:06+01:00'):
    return dict(operation=operation, outcome=outcome, sha256=sha256, started=started)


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
])
def test_held_file(entries, held):
    assert held_file(entries) == held
