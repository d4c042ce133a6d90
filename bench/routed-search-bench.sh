#!/usr/bin/env bash
# Prints how long dovrel-cli find --target 10.2.0.0/24 takes (five runs and their median, at most
# 1.0 s) when 20 devices sit behind the bed's router on that network, each run listing all of them
# with their fields. Builds what it needs into build/ and runs inside a fresh network namespace of
# its own (as root).
#   bash bench/routed-search-bench.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

cmake --build "$BUILD_DIR" --target dovrel-bench-routed-search dovrel-cli dovrel-devsim >/dev/null
exec bash "$ROOT/bench/isolated.sh" "$BUILD_DIR/bench/dovrel-bench-routed-search"
