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

# ctest counts a program that skipped some cases as passed: the cases that did not run, with the
# reason each gave, from the log of the run just done.
skipped() {
    local cases
    cases=$(sed -n "s/^SKIP   : /    /p" "$1/Testing/Temporary/LastTest.log" 2>/dev/null || true)
    if [ -n "$cases" ]; then
        echo "== $(wc -l <<<"$cases") cases skipped in $1, with the reasons they gave:"
        echo "$cases"
    else
        echo "== No case skipped in $1"
    fi
}

suite() {
    local folder="$1" status=0
    shift
    (cd "$folder" && ctest --output-on-failure --parallel "$(nproc)" "$@") || status=$?
    skipped "$folder"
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
