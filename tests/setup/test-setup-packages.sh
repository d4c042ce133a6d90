#!/usr/bin/env bash
# The set-up scripts' package choices, through their dry run: run.sh sees to what building and
# running need and nothing of the tests; test.sh adds the test tools. A dry run builds nothing.
#   test-setup-packages.sh SOURCE_DIR
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

packages_of() { # script
    SETUP_DRY_RUN=1 BUILD_DIR="$work/build" bash "$root/scripts/$1"
}

mapfile -t run < <(packages_of run.sh)
mapfile -t test < <(packages_of test.sh)
[ ! -e "$work/build" ] || fail "a dry run configured a build"

has() { # package list...
    local wanted=$1 package
    shift
    for package in "$@"; do
        [ "$package" = "$wanted" ] && return 0
    done
    return 1
}

for package in cmake ninja-build g++ qt6-base-dev iproute2; do
    has "$package" "${run[@]}" || fail "run.sh does not install $package"
done
for package in tftpd-hpa tftp-hpa clang clang-format libclang-rt-14-dev net-tools ansible-core \
    nftables lintian desktop-file-utils appstream; do
    ! has "$package" "${run[@]}" || fail "run.sh installs the test tool $package"
    has "$package" "${test[@]}" || fail "test.sh does not install $package"
done
# The Windows installer's tool comes with the Windows build (scripts/windows-build.sh).
! has wixl "${run[@]}" || fail "run.sh installs wixl"
for package in "${run[@]}"; do
    has "$package" "${test[@]}" || fail "test.sh does not install $package, which building needs"
done
echo "PASS: run.sh: ${run[*]}; test.sh adds the test tools"
