#!/usr/bin/env bash
# Builds Dovrel for Windows on Debian 12 and checks it under Wine: gets the cross-built Qt kit
# (scripts/windows-qt.sh), builds the project against it into build-windows/, makes the ZIP, then
# runs the ZIP and the Windows tests under Wine in a network namespace of their own
# (tests/windows/run-under-wine.sh). Prints where the ZIP is.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${WINDOWS_BUILD_DIR:-$ROOT/build-windows}"

# The programs are built against the cached Qt; the tests run through Wine as CTest's emulator.
build_project() {
    local qt=$1
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DCMAKE_CROSSCOMPILING_EMULATOR=wine
    cmake --build "$BUILD_DIR"
}

make_zip() {
    rm -f "$BUILD_DIR"/dovrel-*-Windows.zip
    (cd "$BUILD_DIR" && cpack -G ZIP >/dev/null)
    ls "$BUILD_DIR"/dovrel-*-Windows.zip
}

main() {
    local qt zip
    qt=$(bash "$ROOT/scripts/windows-qt.sh")
    build_project "$qt"
    zip=$(make_zip)
    bash "$ROOT/tests/windows/run-under-wine.sh" "$zip" "$BUILD_DIR" "$qt"
    echo "The Windows ZIP: $zip"
}

main "$@"
