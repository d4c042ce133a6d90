#!/usr/bin/env bash
# Prints the time of one 8 MB upload from the main window and from dovrel-cli to the same
# simulated device, as the median of some runs (5 unless given): a firmware upload whole, and a
# web upload to the end of its transfer. Builds what it needs into the build folder (build/
# unless BUILD_DIR says otherwise) and runs inside a fresh network namespace of its own, as root
# (tftpd-hpa serves the device).
#   bash bench/window-upload-bench.sh [runs]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
RUNS="${1:-5}"

if [ "$(id -u)" -ne 0 ]; then
    echo "window-upload-bench.sh: needs root for its network namespaces" >&2
    exit 2
fi
cmake --build "$BUILD_DIR" --target dovrel-bench-window-upload dovrel-cli dovrel-devsim >/dev/null
PROGRAM="$(cat "$BUILD_DIR/bench/window-upload-bench.path")"
exec unshare --net --mount --propagation private bash -c '
    set -euo pipefail
    ip link set lo up
    mkdir -p /run/netns
    mount -t tmpfs tmpfs /run/netns
    # The offscreen platform says for every window that it cannot pass size hints on.
    QT_QPA_PLATFORM=offscreen exec "$1" "$2" 2> >(grep -v propagateSizeHints >&2)
' bench "$PROGRAM" "$RUNS"
