"""The readers of the collection's shared code: the arguments the modules refuse before anything
is sent, and what the history says a device holds.
    python3 -m unittest test_module_utils   (with the collection's root on ANSIBLE_COLLECTIONS_PATH)
"""
import os
import unittest

from ansible.utils.collection_loader._collection_finder import _AnsibleCollectionFinder

_AnsibleCollectionFinder(paths=[os.environ['ANSIBLE_COLLECTIONS_PATH']])._install()

from ansible_collections.dovrel.devices.plugins.module_utils.dovrel_cli import (  # noqa: E402
    dotted_ip, firmware_numbers, plain_mac)
from ansible_collections.dovrel.devices.plugins.modules.dovrel_web import held_file  # noqa: E402


def upload(outcome, sha256='aa', operation='upload-web'):
    return dict(operation=operation, outcome=outcome, sha256=sha256)


class Readers(unittest.TestCase):
    def test_addresses(self):
        for text, expected in [
                ('192.168.1.50', '192.168.1.50'),
                ('192.168.001.010', '192.168.1.10'),   # read in decimal, as dovrel-cli reads it
                ('10.77.0.1.5', None), ('10.77.0', None), ('10.77.0.256', None),
                ('10.77.0.-1', None), ('10.77.0.1 ', None), ('0x0A.1.1.1', None), ('', None)]:
            with self.subTest(text=text):
                self.assertEqual(dotted_ip(text), expected)

    def test_macs(self):
        for text, expected in [
                ('02-00-5e-d0-10-33', '02-00-5E-D0-10-33'),
                ('02:00:5E:D0:10:33', '02-00-5E-D0-10-33'),
                ('02005ED01033', '02-00-5E-D0-10-33'),
                ('02-00:5E-D0-10-33', None), ('02-00-5E-D0-10', None),
                ('02-00-5E-D0-10-3G', None), ('02-00-5E-D0-10-33-44', None)]:
            with self.subTest(text=text):
                self.assertEqual(plain_mac(text), expected)

    def test_firmware_versions_are_numbers(self):
        self.assertEqual(firmware_numbers('1-4-6.00'), firmware_numbers('1-4-6.0'))
        self.assertGreater(firmware_numbers('1-4-10.00'), firmware_numbers('1-4-9.00'))
        for text in ['1-4-6', '1.4.6.00', 'N/A', None]:
            with self.subTest(text=text):
                self.assertIsNone(firmware_numbers(text))

    def test_held_web_file(self):
        for name, entries, expected in [
                ('nothing sent yet', [], None),
                ('last upload ok', [upload('ok', 'old'), upload('ok', 'aa')], 'aa'),
                ('a slow restart still holds the file', [upload('restart_timeout')], 'aa'),
                ('a failed upload after a good one leaves it unknown',
                 [upload('ok'), upload('failed', 'bb')], None),
                ('an upload never started changes nothing',
                 [upload('ok'), upload('not_started', 'bb')], 'aa'),
                ('firmware uploads do not count',
                 [upload('ok'), upload('ok', 'fw', operation='upload-fw')], 'aa')]:
            with self.subTest(name):
                self.assertEqual(held_file(entries), expected)


if __name__ == '__main__':
    unittest.main()
