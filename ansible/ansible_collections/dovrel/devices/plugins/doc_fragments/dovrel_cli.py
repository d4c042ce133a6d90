# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    # What every module of the collection shares: the program it runs and how its refusals show.
    DOCUMENTATION = r'''
options:
  dovrel_cli:
    description:
      - The C(dovrel-cli) program, a name looked for on the PATH or a path.
    type: str
    default: dovrel-cli
notes:
  - Supports check mode.
  - C(dovrel-cli) checks the addresses and MACs it is given; a malformed one ends it with exit
    code 2 before anything is sent. Any error of C(dovrel-cli) (exit code 1 or 2) fails the task
    with its error text.
requirements:
  - dovrel-cli on the site computer
'''
