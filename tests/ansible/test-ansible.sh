#!/usr/bin/env bash
# The collection's integration target dovrel_sites through ansible-test, with the built
# dovrel-cli and simulator and the namespace bed on the PATH.
#   test-ansible.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
source "$source/tests/ansible/ansible-test-setup.sh" "$source"
export PATH=$build/bin:$source/tests/bed:$PATH
ansible-test integration --python "$collection_python" --allow-destructive --allow-unsupported \
    dovrel_sites
