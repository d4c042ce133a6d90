#!/usr/bin/env bash
# Builds Dovrel for Windows on Debian 12 and checks it under Wine: gets the cross-built Qt kit
# (scripts/windows-qt.sh), builds the project against it into build-windows/, makes the ZIP and
# the installer (MSI), then runs the ZIP, the installer and the Windows tests under Wine in a
# network namespace of their own (tests/windows/run-under-wine.sh). Prints where both are.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${WINDOWS_BUILD_DIR:-$ROOT/build-windows}"
source "$ROOT/scripts/packages.sh"

# The programs are built against the cached Qt; the tests run through Wine as CTest's emulator.
build_project() {
    local qt=$1 version
    # The kit is built from Debian's source package of the installed Qt (windows-qt.sh).
    version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
    cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DCMAKE_CROSSCOMPILING_EMULATOR=wine -DBUILD_TESTING=ON \
        -DDOVREL_QT_SOURCE="Debian's source package qt6-base, version $version (apt-get source qt6-base=$version; https://sources.debian.org/src/qt6-base/$version/)"
    cmake --build "$BUILD_DIR"
}

# The device simulator of the Wine run's bed is a Linux program, from the Linux build.
build_simulator() {
    local linux="${BUILD_DIR_LINUX:-$ROOT/build}"
    ensure_packages g++ qt6-base-dev >&2
    cmake -S "$ROOT" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$linux" --target dovrel-devsim >&2
    echo "$linux/bin/dovrel-devsim"
}

make_zip() {
    rm -f "$BUILD_DIR"/dovrel-*-Windows.zip
    (cd "$BUILD_DIR" && cpack -G ZIP >/dev/null)
    ls "$BUILD_DIR"/dovrel-*-Windows.zip
}

# The installer carries the ZIP's folder (packaging/windows/make-msi.sh).
make_msi() {
    local zip=$1 version msi
    ensure_packages wixl unzip >&2
    version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD_DIR/CPackConfig.cmake")
    msi="$BUILD_DIR/dovrel-$version-x64.msi"
    bash "$ROOT/packaging/windows/make-msi.sh" "$zip" "$msi" "$version"
    echo "$msi"
}

main() {
    local qt zip msi simulator
    qt=$(bash "$ROOT/scripts/windows-qt.sh")
    build_project "$qt"
    zip=$(make_zip)
    msi=$(make_msi "$zip")
    simulator=$(build_simulator)
    bash "$ROOT/tests/windows/run-under-wine.sh" "$zip" "$msi" "$BUILD_DIR" "$qt" "$simulator"
    echo "The Windows ZIP: $zip"
    echo "The Windows installer: $msi"
}

main "$@"
