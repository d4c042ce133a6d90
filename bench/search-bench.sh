#!/usr/bin/env bash
# Prints the time of one device search for 1, 16, 64 and 200 devices in the namespace bed, all
# answering and all silent to the queries, beside what one query at a time would take, and for
# 200 silent devices split over two adapters on two segments (at most 650 ms). Builds
# what it needs into build/ and runs inside a fresh network namespace of its own (as root).
#   bash bench/search-bench.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

cmake --build "$BUILD_DIR" --target dovrel-bench-search dovrel-devsim >/dev/null
exec bash "$ROOT/bench/isolated.sh" "$BUILD_DIR/bench/dovrel-bench-search"
