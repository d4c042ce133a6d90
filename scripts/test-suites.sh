#!/usr/bin/env bash
# Runs the suite of each build folder given, inside the network namespace that test.sh made for
# it, and lists the cases each skipped. Every suite runs, whatever the one before it gave; the
# script fails when any of them failed.
#   test-suites.sh NORMAL_BUILD SANITIZER_BUILD [ctest arguments]
set -euo pipefail
ip link set lo up
# An ordinary user cannot make /run/netns; a private /run of our own then holds it.
if ! mkdir -p /run/netns 2>/dev/null; then
    mount -t tmpfs tmpfs /run
    mkdir -p /run/netns
fi
mount -t tmpfs tmpfs /run/netns

source "$(dirname "${BASH_SOURCE[0]}")/skipped-cases.sh"

suite() {
    local folder="$1" status=0
    shift
    (cd "$folder" && ctest --output-on-failure --parallel "$(nproc)" "$@") || status=$?
    list_skipped "$folder" "in $folder"
    return "$status"
}

normal="$1" sanitized="$2"
shift 2
failed=()
echo "== Tests, normal build ($normal)"
suite "$normal" "$@" || failed+=("normal build ($normal)")
echo "== Tests, sanitizer build ($sanitized)"
suite "$sanitized" "$@" || failed+=("sanitizer build ($sanitized)")
if [ "${#failed[@]}" -gt 0 ]; then
    echo "== Failed: $(printf '%s; ' "${failed[@]}" | sed 's/; $//')"
    exit 1
fi
echo "== Both suites passed"
