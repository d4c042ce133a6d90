#!/usr/bin/env python3
"""Checks each module of a collection against its documentation, as ansible-test's
validate-modules would where its requirements cannot be installed: the documented options are
the argument_spec's, with the same types, defaults, choices, elements and required flags; check
mode is supported; EXAMPLES and RETURN parse and an example calls the module by its full name.
    check-module-docs.py COLLECTIONS_ROOT NAMESPACE.NAME
"""
import importlib
import os
import sys

import yaml
from ansible.module_utils import basic
from ansible.parsing.plugin_docs import read_docstring
from ansible.utils.collection_loader._collection_finder import _AnsibleCollectionFinder


class Captured(Exception):
    pass


class CapturingModule:
    """Stands in for AnsibleModule: keeps what a module builds it with, then stops the module."""
    seen = {}

    def __init__(self, **kwargs):
        CapturingModule.seen = kwargs
        raise Captured()


def option_problems(name, documented, arguments):
    problems = []
    if set(documented) != set(arguments):
        problems.append('documented options %s, argument_spec %s'
                        % (sorted(documented), sorted(arguments)))
    for option in sorted(set(documented) & set(arguments)):
        doc, arg = documented[option], arguments[option]
        for key, fallback in (('type', 'str'), ('default', None), ('choices', None),
                              ('elements', None), ('required', False)):
            if doc.get(key, fallback) != arg.get(key, fallback):
                problems.append('%s: %s is %r in the documentation, %r in argument_spec'
                                % (option, key, doc.get(key, fallback), arg.get(key, fallback)))
        if not doc.get('description'):
            problems.append('%s has no description' % option)
    return ['%s: %s' % (name, problem) for problem in problems]


def module_problems(collection, folder, name):
    path = os.path.join(folder, name + '.py')
    docs = read_docstring(path)
    doc = docs.get('doc')
    if not doc:
        return ['%s: no DOCUMENTATION' % name]
    problems = []
    for key in ('short_description', 'description', 'author', 'version_added'):
        if not doc.get(key):
            problems.append('%s: DOCUMENTATION has no %s' % (name, key))
    if doc.get('module') != name:
        problems.append('%s: DOCUMENTATION names the module %r' % (name, doc.get('module')))
    examples = yaml.safe_load(docs.get('plainexamples') or '') or []
    if not any(collection + '.' + name in task for task in examples):
        problems.append('%s: no task of EXAMPLES calls %s.%s' % (name, collection, name))
    if not isinstance(docs.get('returndocs'), dict):
        problems.append('%s: RETURN does not parse' % name)
    basic.AnsibleModule, real = CapturingModule, basic.AnsibleModule
    try:
        module = importlib.import_module('ansible_collections.%s.plugins.modules.%s'
                                         % (collection, name))
        module.AnsibleModule = CapturingModule
        try:
            module.main()
            problems.append('%s: main() did not build an AnsibleModule' % name)
        except Captured:
            pass
    finally:
        basic.AnsibleModule = real
    seen = CapturingModule.seen
    if seen.get('supports_check_mode') is not True:
        problems.append('%s: supports_check_mode is not True' % name)
    return problems + option_problems(name, doc.get('options') or {}, seen.get('argument_spec', {}))


def main():
    root, collection = os.path.abspath(sys.argv[1]), sys.argv[2]
    _AnsibleCollectionFinder(paths=[root])._install()
    folder = os.path.join(root, 'ansible_collections', *collection.split('.'), 'plugins',
                          'modules')
    names = sorted(entry[:-3] for entry in os.listdir(folder) if entry.endswith('.py'))
    problems = [problem for name in names for problem in module_problems(collection, folder, name)]
    for problem in problems:
        print('FAIL: ' + problem)
    if not problems:
        print('PASS: %s agree with their documentation' % ', '.join(names))
    return 1 if problems or not names else 0


if __name__ == '__main__':
    sys.exit(main())
