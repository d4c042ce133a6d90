#!/usr/bin/env bash
# The collection's modules document themselves and its unit tests pass: ansible-doc reads each
# module, ansible-test runs the unit tests (the documentation against each argument_spec among
# them) and those of its sanity tests that run offline (those needing Python packages from an
# index, validate-modules among them, cannot: the documentation test stands in for it).
#   check-docs.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
source "$source/tests/ansible/ansible-test-setup.sh" "$source"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for path in plugins/modules/*.py; do
    name=dovrel.devices.$(basename "$path" .py)
    ANSIBLE_COLLECTIONS_PATH=$collection_tree ansible-doc "$name" >"$collection_tree/doc.txt" 2>&1 ||
        fail "ansible-doc $name: $(cat "$collection_tree/doc.txt")"
    grep -q "EXAMPLES" "$collection_tree/doc.txt" || fail "ansible-doc $name shows no examples"
done
ansible-test units --python "$collection_python" ||
    fail "ansible-test units (python3-pytest, -xdist and -forked are needed)"
needs_index=(ansible-doc changelog import pep8 pylint pslint runtime-metadata validate-modules
    yamllint shellcheck)
ansible-test sanity --python "$collection_python" \
    $(printf -- '--skip-test %s ' "${needs_index[@]}") >"$collection_tree/sanity.txt" 2>&1 ||
    fail "ansible-test sanity: $(cat "$collection_tree/sanity.txt")"
echo "PASS: ansible-doc reads every module, the unit tests pass, ansible-test sanity passes" \
    "($(grep -c '^Running sanity test' "$collection_tree/sanity.txt") tests; not run offline:" \
    "${needs_index[*]})"
