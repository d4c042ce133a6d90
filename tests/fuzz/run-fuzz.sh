#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/ and runs each for a fixed number of inputs:
#   bash tests/fuzz/run-fuzz.sh [RUNS]        (default 1000000; the test command runs a few seconds)
# Each target grows its corpus in build-fuzz/corpus/<target>/. A finding stops the script with the
# input that caused it, as build-fuzz/crash-*.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
FUZZ_BUILD_DIR="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
RUNS="${1:-1000000}"
TARGETS=(fuzz_hexcodec fuzz_settingsfile fuzz_devicereplies fuzz_address fuzz_tftppacket)

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVREL_SANITIZE=ON -DDOVREL_FUZZ=ON >/dev/null
cmake --build "$FUZZ_BUILD_DIR" --parallel --target "${TARGETS[@]}" >/dev/null

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
for target in "${TARGETS[@]}"; do
    corpus="$FUZZ_BUILD_DIR/corpus/$target"
    mkdir -p "$corpus"
    log="$FUZZ_BUILD_DIR/$target.log"
    start=$(date +%s%N)
    if ! (cd "$FUZZ_BUILD_DIR" && "./bin/$target" -runs="$RUNS" -max_len=8192 \
        -print_final_stats=1 "$corpus" >"$log" 2>&1); then
        tail -n 40 "$log"
        echo "== $target: FINDING (whole log in $log)"
        exit 1
    fi
    executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "== $target: $executed inputs in $(( ($(date +%s%N) - start) / 1000000 )) ms"
done
