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
# Datagrams of any length from the first input on, not grown slowly from short ones.
declare -A OPTIONS=([fuzz_devicereplies]="-len_control=0" [fuzz_tftppacket]="-len_control=0")

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$FUZZ_BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVREL_SANITIZE=ON -DDOVREL_FUZZ=ON >/dev/null
cmake --build "$FUZZ_BUILD_DIR" --parallel --target "${TARGETS[@]}" >/dev/null

# Small allocation stacks and quarantine: the readers allocate a lot, and the defaults make the
# run slow and large without finding more.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:malloc_context_size=2:quarantine_size_mb=16"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$ROOT/tests/fuzz/lsan.supp"
# The inputs of each target are shared among this many processes on one corpus.
WORKERS=$(( $(nproc) < 8 ? $(nproc) : 8 ))

for target in "${TARGETS[@]}"; do
    corpus="$FUZZ_BUILD_DIR/corpus/$target"
    mkdir -p "$corpus"
    start=$(date +%s%N)
    pids=()
    for worker in $(seq 1 "$WORKERS"); do
        (cd "$FUZZ_BUILD_DIR" && exec "./tests/fuzz/$target" -runs=$(( (RUNS + WORKERS - 1) / WORKERS )) \
            -max_len=8192 ${OPTIONS[$target]:-} -print_final_stats=1 "$corpus" >"$target.$worker.log" 2>&1) &
        pids+=($!)
    done
    failed=""
    for worker in $(seq 1 "$WORKERS"); do
        wait "${pids[$((worker - 1))]}" || failed="$FUZZ_BUILD_DIR/$target.$worker.log"
    done
    if [ -n "$failed" ]; then
        tail -n 40 "$failed"
        echo "== $target: FINDING (whole log in $failed)"
        exit 1
    fi
    executed=$(( $(cat "$FUZZ_BUILD_DIR/$target".*.log |
        sed -n 's/^stat::number_of_executed_units: *//p' | paste -sd+) ))
    echo "== $target: $executed inputs in $(( ($(date +%s%N) - start) / 1000000 )) ms"
done
