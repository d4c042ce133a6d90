#!/usr/bin/env bash
# Installs the Debian packages that building and running Dovrel need (only those missing), and
# with WITH_TEST_TOOLS=1 those that the tests need besides, then configures and builds into build/
# (the tests and their tools only with WITH_TEST_TOOLS=1).
# Sourced by run.sh and test.sh. SETUP_DRY_RUN=1 prints the packages it would see to, one a line,
# and ends the script without installing or building anything.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

# Building, and running the program: iproute2 for --demo, iputils-ping for ICMP echo without root.
RUN_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    iproute2 iputils-ping
)
# The tests: namespaces, a TFTP server and client, the sanitizer and fuzz builds, the formatter,
# the fonts of the pictures, Ansible and what its unit test runner calls for the collection's
# tests, the Debian package's tools and validators for its test.
TEST_PACKAGES=(
    util-linux net-tools procps
    tftpd-hpa tftp-hpa
    clang-format fonts-liberation2
    xvfb xauth
    clang libclang-rt-14-dev
    ansible-core python3-pytest python3-pytest-xdist python3-pytest-forked
    nftables # the device bed's lossy bridge
    dpkg-dev file lintian desktop-file-utils appstream man-db
)

PACKAGES=("${RUN_PACKAGES[@]}")
if [ "${WITH_TEST_TOOLS:-0}" = 1 ]; then
    PACKAGES+=("${TEST_PACKAGES[@]}")
fi

if [ "${SETUP_DRY_RUN:-0}" = 1 ]; then
    printf '%s\n' "${PACKAGES[@]}"
    exit 0
fi

source "$ROOT/scripts/packages.sh"

# tftpd-hpa's package starts a TFTP server on port 69 of this machine and enables it for every
# boot. The tests start their own in.tftpd inside their namespaces, so its daemon stays off.
POLICY=/usr/sbin/policy-rc.d
OWN_POLICY=""

forbid_tftpd_start() {
    # A policy that is already there is the machine's own; it stays as it is.
    [ -e "$POLICY" ] && return 0
    OWN_POLICY=$POLICY
    trap 'as_root rm -f "$OWN_POLICY"' EXIT
    printf '%s\n' '#!/bin/sh' '# Left by Dovrel scripts/setup.sh during an install; safe to delete.' \
        '[ "$1" = tftpd-hpa ] && exit 101' 'exit 0' | as_root tee "$POLICY" >/dev/null
    as_root chmod 755 "$POLICY"
}

allow_starts_again() {
    [ -n "$OWN_POLICY" ] || return 0
    as_root rm -f "$OWN_POLICY"
    OWN_POLICY=""
    trap - EXIT
}

# True when an in.tftpd runs in this machine's own network, not in a namespace of a test.
tftpd_serving_here() {
    local own pid
    own=$(readlink /proc/self/ns/net)
    for pid in $(pgrep -x in.tftpd || true); do
        [ "$(as_root readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$own" ] && return 0
    done
    return 1
}

tftpd_enabled() {
    compgen -G '/etc/rc[2345].d/S*tftpd-hpa' >/dev/null && return 0
    [ -d /run/systemd/system ] && [ "$(systemctl is-enabled tftpd-hpa 2>/dev/null)" = enabled ]
}

keep_tftpd_off() {
    if [ -d /run/systemd/system ]; then
        as_root systemctl disable --now tftpd-hpa >/dev/null 2>&1 || true
    fi
    as_root update-rc.d tftpd-hpa disable >/dev/null 2>&1 || true
    if tftpd_serving_here; then
        as_root /etc/init.d/tftpd-hpa stop >/dev/null 2>&1 || true
    fi
    if tftpd_enabled || tftpd_serving_here; then
        echo "setup.sh: the daemon of tftpd-hpa is still on; stop it with" \
            "'sudo systemctl disable --now tftpd-hpa' (or 'sudo update-rc.d tftpd-hpa disable'" \
            "and 'sudo /etc/init.d/tftpd-hpa stop')" >&2
        exit 1
    fi
}

mapfile -t missing < <(missing_packages "${PACKAGES[@]}")
if [ "${#missing[@]}" -gt 0 ]; then
    installs_tftpd=0
    for package in "${missing[@]}"; do
        [ "$package" = tftpd-hpa ] && installs_tftpd=1
    done
    if [ "$installs_tftpd" = 1 ]; then
        forbid_tftpd_start
    fi
    apt_install "${missing[@]}"
    allow_starts_again
    if [ "$installs_tftpd" = 1 ]; then
        keep_tftpd_off
    fi
fi

# The tests, benchmarks and test tools are built with the test tools, and only then.
if [ "${WITH_TEST_TOOLS:-0}" = 1 ]; then
    BUILD_TESTING=ON
else
    BUILD_TESTING=OFF
fi

# Configures and builds one tree: build_tree FOLDER [cmake options...]
build_tree() {
    local folder="$1"
    shift
    cmake -S "$ROOT" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
        -DBUILD_TESTING="$BUILD_TESTING" "$@"
    cmake --build "$folder" --parallel
}

build_tree "$BUILD_DIR"
