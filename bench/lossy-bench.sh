#!/usr/bin/env bash
# Prints, for 0, 2, 5 and 10 % of the datagrams dropped at random each way on the bed's bridge
# (nftables): the median time of a 1 MB firmware upload by dovrel-cli and by tftp-hpa's client
# to tftpd-hpa on a simulated device, RUNS times each by turns, or that they did not finish in
# their wait; and how many of the rows of 10 searches of 40 devices were complete. Builds what it
# needs into build/ and runs inside a fresh network namespace of its own (as root).
#   bash bench/lossy-bench.sh [RUNS]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

cmake --build "$BUILD_DIR" --target dovrel-bench-lossy dovrel-cli dovrel-devsim >/dev/null
exec bash "$ROOT/bench/isolated.sh" "$BUILD_DIR/bench/dovrel-bench-lossy" "${1:-3}"
