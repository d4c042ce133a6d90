#!/usr/bin/env bash
# Prints the wall time of dovrel-cli upload-web of a 1 MB file to 1, 8 and 32 simulated devices
# with the default --jobs, each against the time of one device, and of 8 devices with --jobs 1.
# Each device's restart wait includes the 8 s settling pause, so the run takes some minutes. Builds what it needs into build/ and runs
# inside a fresh network namespace of its own (as root).
#   bash bench/cli-upload-bench.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

cmake --build "$BUILD_DIR" --target dovrel-bench-cli-upload dovrel-cli dovrel-devsim >/dev/null
exec bash "$ROOT/bench/isolated.sh" "$BUILD_DIR/bench/dovrel-bench-cli-upload"
