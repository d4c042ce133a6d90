#!/usr/bin/env python3
"""Checks the output of `dovrel-cli.exe find --json` against the simulator's configuration: the
bytes are UTF-8 JSON (RFC 8259), and every field of every device is what the device plays.
    check-devices.py FIND_OUTPUT DEVICES_JSON ADAPTER_NAME ADAPTER_CIDR
"""
import ipaddress
import json
import sys

# The default names of the device types that the bed plays (type code, subtype).
TYPE_NAMES = {(1, 0): "Kv100", (2, 0): "LAN adapter", (4, 7): "Kv108"}


def expected(device, adapter_name, adapter_cidr):
    mac = device["mac"].replace("-", "").upper()
    inside = ipaddress.ip_address(device["ip"]) in ipaddress.ip_interface(adapter_cidr).network
    entry = {
        "ip": device["ip"],
        "mac": device["mac"].upper(),
        "reply_hex": "000000F7" + "00" * 20 + mac,
        "adapter": adapter_name,
        "adapter_address": adapter_cidr,
        "in_adapter_subnet": inside,
    }
    if inside:
        entry["firmware"] = "%d-%d-%d.%02d" % (device["type"], device["major"], device["minor"],
                                               device["build"])
        entry["type"] = TYPE_NAMES[(device["type"], device.get("subtype", 0))]
        entry["description"] = device["description"]
    return entry


def main():
    output, config, adapter_name, adapter_cidr = sys.argv[1:5]
    with open(output, "rb") as stream:
        text = stream.read().decode("utf-8")  # strict: a byte of another code page fails here
    found = {device["ip"]: device for device in json.loads(text)}
    with open(config, encoding="utf-8") as stream:
        devices = json.load(stream)["devices"]
    problems = []
    if sorted(found) != sorted(device["ip"] for device in devices):
        problems.append("devices found: %s" % sorted(found))
    for device in devices:
        got = found.get(device["ip"], {})
        for field, value in expected(device, adapter_name, adapter_cidr).items():
            if got.get(field) != value:
                problems.append("%s %s: %r, expected %r" % (device["ip"], field, got.get(field),
                                                             value))
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
