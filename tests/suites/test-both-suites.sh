#!/usr/bin/env bash
# The test command's two suites: the second runs whatever the first gave, and the command fails
# when either failed. Each suite here is a build folder of one test that leaves a mark and ends
# with the given status; the script runs in a namespace of its own, as the test command runs it.
#   test-both-suites.sh SOURCE_DIR
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [ "$(id -u)" -eq 0 ]; then
    isolate=(unshare --net --mount --propagation private)
else
    isolate=(unshare --map-root-user --net --mount --propagation private)
fi

suite_folder() { # folder status
    mkdir -p "$1"
    printf 'add_test(one sh -c "touch %s/ran; exit %s")\n' "$1" "$2" >"$1/CTestTestfile.cmake"
}

case_of() { # name first-status second-status expected-status
    local name=$1 folder status=0
    folder=$(mktemp -d "$work/case.XXXX")
    suite_folder "$folder/normal" "$2"
    suite_folder "$folder/sanitized" "$3"
    "${isolate[@]}" bash "$root/scripts/test-suites.sh" "$folder/normal" "$folder/sanitized" \
        >"$folder/log" 2>&1 || status=$?
    [ -e "$folder/normal/ran" ] || fail "$name: the first suite did not run"
    [ -e "$folder/sanitized/ran" ] || fail "$name: the second suite did not run"
    [ "$status" = "$4" ] || fail "$name: ended with $status, not $4: $(cat "$folder/log")"
    echo "PASS: $name"
}

case_of "the first fails, the second still runs" 1 0 1
case_of "only the second fails" 0 1 1
case_of "both pass" 0 0 0
