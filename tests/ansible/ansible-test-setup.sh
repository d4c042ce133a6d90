# shellcheck shell=bash
# Sourced by the ansible ctests, with the source folder as $1: sees that the test runs in a
# network namespace of its own (ansible-test tries to download what it lacks, and nothing may
# leave this machine), skips it without ansible-test, and goes into a copy of the collection at
# .../ansible_collections/dovrel/devices, as ansible-test wants it, since ansible-test writes
# into it. Sets collection_python to the Python version that ansible-core runs on.
if [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/1/ns/net)" ]; then
    echo "FAIL: not in a network namespace of its own; run it through scripts/test.sh" >&2
    exit 1
fi
if ! command -v ansible-test >/dev/null; then
    echo "SKIP: ansible-test not found (bash scripts/test.sh installs ansible-core)" >&2
    exit 77
fi
collection_tree=$(mktemp -d)
trap 'rm -rf "$collection_tree"' EXIT
mkdir -p "$collection_tree/ansible_collections/dovrel" "$collection_tree/home/tmp"
cp -r "$1/ansible/ansible_collections/dovrel/devices" "$collection_tree/ansible_collections/dovrel/"
export HOME=$collection_tree/home ANSIBLE_LOCAL_TEMP=$collection_tree/home/tmp ANSIBLE_NOCOLOR=1
cd "$collection_tree/ansible_collections/dovrel/devices"
collection_python=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
