#!/usr/bin/env bash
# The collection's modules document themselves: ansible-doc reads each one, their documentation
# agrees with their argument_spec, the readers of their arguments and of the history pass their
# table tests, and ansible-test's sanity tests pass where they run offline
# (those needing Python packages from an index, validate-modules among them, cannot: the
# documentation check stands in for validate-modules).
#   check-docs.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
collection=$source/ansible/ansible_collections/dovrel/devices

# ansible-test tries to download what its skipped tests need; nothing may leave this machine.
if [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/1/ns/net)" ]; then
    echo "FAIL: not in a network namespace of its own; run it through scripts/test.sh" >&2
    exit 1
fi
if ! command -v ansible-doc >/dev/null; then
    echo "SKIP: ansible-doc not found (bash scripts/test.sh installs ansible-core)" >&2
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home ANSIBLE_LOCAL_TEMP=$work/home/tmp ANSIBLE_NOCOLOR=1
mkdir -p "$HOME/tmp"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for path in "$collection"/plugins/modules/*.py; do
    name=$(basename "$path" .py)
    ansible-doc -M "$collection/plugins/modules" "$name" >"$work/doc.txt" 2>&1 ||
        fail "ansible-doc $name: $(cat "$work/doc.txt")"
    grep -q "EXAMPLES" "$work/doc.txt" || fail "ansible-doc $name shows no examples"
done
/usr/bin/python3 "$source/tests/ansible/check-module-docs.py" "$source/ansible" dovrel.devices
(cd "$source/tests/ansible" && ANSIBLE_COLLECTIONS_PATH=$source/ansible PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -m unittest test_module_utils)

# ansible-test works on a collection at .../ansible_collections/NAMESPACE/NAME and writes into it.
mkdir -p "$work/tree/ansible_collections/dovrel"
cp -r "$collection" "$work/tree/ansible_collections/dovrel/devices"
needs_index=(ansible-doc changelog import pep8 pylint pslint runtime-metadata validate-modules
    yamllint shellcheck)
(cd "$work/tree/ansible_collections/dovrel/devices" &&
    ansible-test sanity --python "$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')" \
        $(printf -- '--skip-test %s ' "${needs_index[@]}")) >"$work/sanity.txt" 2>&1 ||
    fail "ansible-test sanity: $(cat "$work/sanity.txt")"
echo "PASS: ansible-doc reads every module, the documentation agrees, ansible-test sanity passes" \
    "($(grep -c '^Running sanity test' "$work/sanity.txt") tests; not run offline: ${needs_index[*]})"
