# shellcheck shell=bash
# Sourced by the scripts that run a suite. CTest counts a program that skipped some of its cases
# as passed, so they list the cases that did not run, with the reason each gave, from the log of
# the run just done in a build folder.
#   list_skipped BUILD_DIR WHERE   (WHERE: how the lines name the run, "in build", "under Wine")
list_skipped() {
    local cases
    cases=$(sed -n "s/^SKIP   : /    /p" "$1/Testing/Temporary/LastTest.log" 2>/dev/null || true)
    if [ -n "$cases" ]; then
        echo "== $(wc -l <<<"$cases") cases skipped $2, with the reasons they gave:"
        echo "$cases"
    else
        echo "== No case skipped $2"
    fi
}
