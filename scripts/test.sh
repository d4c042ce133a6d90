#!/usr/bin/env bash
# Sets up, builds and runs every test inside a fresh network namespace of its own, so that
# nothing a test sends can leave this machine. The suite runs twice: in the normal build (build/)
# and in the build with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/); before
# that, each fuzz target gets a short run. Arguments are passed on to both ctest runs; both run
# whatever the first gives, and the script fails when either failed.
set -euo pipefail
WITH_TEST_TOOLS=1
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

ASAN_BUILD_DIR="${ASAN_BUILD_DIR:-$ROOT/build-asan}"
build_tree "$ASAN_BUILD_DIR" -DDOVREL_SANITIZE=ON

bash "$ROOT/tests/fuzz/run-fuzz.sh" "${FUZZ_RUNS:-20000}"

if [ "$(id -u)" -eq 0 ]; then
    isolate=(unshare --net --mount --propagation private)
else
    isolate=(unshare --map-root-user --net --mount --propagation private)
fi

# Every finding ends the program that made it (the leak suppressions are set by the tests' CMake).
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# Inside: loopback up, and a private /run/netns so the test beds' own namespaces vanish with us.
exec "${isolate[@]}" bash "$ROOT/scripts/test-suites.sh" "$BUILD_DIR" "$ASAN_BUILD_DIR" "$@"
