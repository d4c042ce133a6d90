#!/usr/bin/env bash
# Provides the Qt kit that the Windows build links: installs the MinGW-w64 cross compiler and
# Debian's Qt host tools where they are missing, and cross-builds Qt's qtbase from Debian's own
# source package of the installed version (once; it is kept in a cache outside the checkout).
# Prints the kit's folder as the only line on standard output; the rest goes to standard error.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/packages.sh"
TARGET=x86_64-w64-mingw32

PACKAGES=(
    cmake ninja-build dpkg-dev xz-utils
    qt6-base-dev qt6-base-dev-tools
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
)

# Lean on purpose: only the modules the programs and tests use are built.
QT_OPTIONS=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_directwrite3=OFF
    -DFEATURE_tabletevent=OFF
    -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_dbus=OFF
    -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
)

# apt-get source needs deb-src entries; they are made from the system's own deb entries, so that
# the source comes from the same mirror and release as the installed Qt.
add_source_entries() {
    if apt-get source --print-uris qt6-base >/dev/null 2>&1; then
        return
    fi
    local debian=/etc/apt/sources.list.d/debian.sources
    if [ -f "$debian" ]; then
        sed 's/^Types:.*/Types: deb-src/' "$debian" |
            as_root tee /etc/apt/sources.list.d/dovrel-deb-src.sources >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            as_root tee /etc/apt/sources.list.d/dovrel-deb-src.list >/dev/null
    fi
    as_root apt-get update
}

cache_root() {
    if [ "$(id -u)" -eq 0 ]; then
        echo /var/cache/dovrel
    else
        echo "${XDG_CACHE_HOME:-$HOME/.cache}/dovrel"
    fi
}

qt_version() {
    dpkg-query -W -f='${Version}' qt6-base-dev-tools
}

compiler_version() {
    dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix
    "$TARGET-g++-posix" --version | head -n 1
}

toolchain_text() {
    cat <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $TARGET-gcc-posix)
set(CMAKE_CXX_COMPILER $TARGET-g++-posix)
set(CMAKE_RC_COMPILER $TARGET-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$TARGET)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
}

# The cache's folder for this Qt, compiler and set of options.
qt_cache_dir() {
    local key
    key=$({
        qt_version
        echo
        compiler_version
        printf '%s\n' "${QT_OPTIONS[@]}"
        toolchain_text
    } | sha256sum | cut -c1-16)
    echo "$(cache_root)/qtbase-$(qt_version)-$TARGET-$key"
}

# Builds qtbase into the cache unless it is there; Qt records the toolchain file's path, so the
# file lives in the cache folder too.
build_qt() {
    local cache=$1 work source
    [ -f "$cache/complete" ] && return
    echo "== Building Qt $(qt_version) for Windows into $cache"
    rm -rf "$cache"
    mkdir -p "$cache"
    toolchain_text >"$cache/toolchain.cmake"
    work=$(mktemp -d "$cache/work.XXXXXX")
    (cd "$work" && apt-get source "qt6-base=$(qt_version)" >/dev/null)
    source=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*')
    cmake -S "$source" -B "$work/build" -G Ninja --log-level=WARNING \
        -DCMAKE_TOOLCHAIN_FILE="$cache/toolchain.cmake" \
        -DCMAKE_INSTALL_PREFIX="$cache/qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake" \
        "${QT_OPTIONS[@]}"
    cmake --build "$work/build"
    cmake --install "$work/build" >/dev/null
    rm -rf "$work"
    touch "$cache/complete"
}

# Only one run builds a given Qt at a time; the others wait for it.
ensure_qt() {
    local cache=$1
    mkdir -p "$(dirname "$cache")"
    (
        flock 9
        build_qt "$cache"
    ) 9>"$cache.lock"
}

main() {
    local cache
    {
        ensure_packages "${PACKAGES[@]}"
        add_source_entries
        cache=$(qt_cache_dir)
        ensure_qt "$cache"
    } >&2
    echo "$cache/qt"
}

main "$@"
