#!/usr/bin/env bash
# Sets up, builds and runs every test inside a fresh network namespace of its own, so that
# nothing a test sends can leave this machine. Arguments are passed on to ctest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

if [ "$(id -u)" -eq 0 ]; then
    isolate=(unshare --net --mount --propagation private)
else
    isolate=(unshare --map-root-user --net --mount --propagation private)
fi

# Inside: loopback up, and a private /run/netns so the test beds' own namespaces vanish with us.
exec "${isolate[@]}" bash -c '
    set -euo pipefail
    ip link set lo up
    mkdir -p /run/netns
    mount -t tmpfs tmpfs /run/netns
    cd "$1"; shift
    exec ctest --output-on-failure --parallel "$(nproc)" "$@"
' isolated "$BUILD_DIR" "$@"
