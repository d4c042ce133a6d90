# -*- coding: utf-8 -*-
# Each module against its documentation, as ansible-test's validate-modules would check it where
# its requirements cannot be installed: the documented options (with the shared fragment's) are
# the argument_spec's, with the same types, defaults, choices, elements and required flags;
# check mode is supported; EXAMPLES and RETURN parse and an example calls the module by its
# full name. Reading documentation is the controller's work, so this runs beside the fragment.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import importlib
import os

import pytest
import yaml

from ansible.plugins.loader import fragment_loader
from ansible.utils.plugin_docs import get_docstring

COLLECTION = 'dovrel.devices'
FOLDER = os.path.join(os.path.dirname(__file__), '..', '..', '..', '..', 'plugins', 'modules')
NAMES = sorted(entry[:-3] for entry in os.listdir(FOLDER) if entry.endswith('.py'))


class Captured(Exception):
    pass


@pytest.fixture
def built_with(monkeypatch):
    """What a module's main() builds its AnsibleModule with; main() stops there."""
    def capture(name):
        seen = {}

        def capturing_module(**kwargs):
            seen.update(kwargs)
            raise Captured()

        module = importlib.import_module('ansible_collections.%s.plugins.modules.%s'
                                         % (COLLECTION, name))
        monkeypatch.setattr(module, 'AnsibleModule', capturing_module)
        with pytest.raises(Captured):
            module.main()
        return seen
    return capture


def documented(name):
    doc, examples, returns, _ = get_docstring(os.path.join(FOLDER, name + '.py'), fragment_loader,
                                              collection_name=COLLECTION, is_module=True)
    return doc, examples, returns


@pytest.mark.parametrize('name', NAMES)
def test_documentation_is_whole(name):
    doc, examples, returns = documented(name)
    assert doc['module'] == name, 'DOCUMENTATION names the module %r' % doc['module']
    for key in ('short_description', 'description', 'author', 'version_added'):
        assert doc.get(key), 'DOCUMENTATION has no ' + key
    assert any(COLLECTION + '.' + name in task for task in yaml.safe_load(examples)), \
        'no task of EXAMPLES calls %s.%s' % (COLLECTION, name)
    assert isinstance(returns, dict), 'RETURN does not parse'


@pytest.mark.parametrize('name', NAMES)
def test_options_are_the_argument_spec(name, built_with):
    options = documented(name)[0]['options']
    seen = built_with(name)
    arguments = seen['argument_spec']
    assert seen['supports_check_mode'] is True, 'supports_check_mode is not True'
    assert sorted(options) == sorted(arguments), \
        'documented options %s, argument_spec %s' % (sorted(options), sorted(arguments))
    for option, doc in options.items():
        assert doc.get('description'), option + ' has no description'
        for key, fallback in (('type', 'str'), ('default', None), ('choices', None),
                              ('elements', None), ('required', False)):
            assert doc.get(key, fallback) == arguments[option].get(key, fallback), \
                '%s: %s is %r in the documentation, %r in argument_spec' \
                % (option, key, doc.get(key, fallback), arguments[option].get(key, fallback))
