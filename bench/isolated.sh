#!/usr/bin/env bash
# Runs a benchmark program inside a fresh network namespace of its own (loopback up, a private
# /run/netns for the bed's namespaces), so that nothing it sends leaves this machine. As root.
#   bash bench/isolated.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
    echo "$(basename "$1"): needs root for its network namespaces" >&2
    exit 2
fi
exec unshare --net --mount --propagation private bash -c '
    set -euo pipefail
    ip link set lo up
    mkdir -p /run/netns
    mount -t tmpfs tmpfs /run/netns
    exec "$@"
' bench "$@"
