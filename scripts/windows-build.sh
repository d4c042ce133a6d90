#!/usr/bin/env bash
# Builds Dovrel for Windows on Debian 12 and checks it under Wine: installs what is missing,
# cross-builds Qt's qtbase from Debian's own source package with MinGW-w64 (once; it is kept in a
# cache outside the checkout), builds the project into build-windows/, makes the ZIP, then inside
# a fresh network namespace of its own starts the unpacked ZIP in an empty Wine prefix and runs
# the Windows tests under Wine. Prints where the ZIP is.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${WINDOWS_BUILD_DIR:-$ROOT/build-windows}"
TARGET=x86_64-w64-mingw32

PACKAGES=(
    cmake ninja-build dpkg-dev xz-utils unzip
    qt6-base-dev qt6-base-dev-tools
    g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    wine wine64 xvfb
    iproute2 util-linux procps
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

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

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

install_packages() {
    local missing=() package
    for package in "${PACKAGES[@]}"; do
        installed "$package" || missing+=("$package")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
            "${missing[@]}"
    fi
    add_source_entries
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
    cat <<EOF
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
EOF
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
    local cache=$1 work
    [ -f "$cache/complete" ] && return
    echo "== Building Qt $(qt_version) for Windows into $cache"
    rm -rf "$cache"
    mkdir -p "$cache"
    toolchain_text >"$cache/toolchain.cmake"
    work=$(mktemp -d "$cache/work.XXXXXX")
    (cd "$work" && apt-get source "qt6-base=$(qt_version)" >/dev/null)
    local source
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

# The folders of the compiler's runtime libraries, for the tests, which run from the build tree.
runtime_folders() {
    local runtime
    for runtime in libstdc++-6.dll libwinpthread-1.dll; do
        dirname "$(realpath "$("$TARGET-g++-posix" -print-file-name="$runtime")")"
    done
}

# Everything below runs inside the network namespace, from wineboot to wineserver -k.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The prefix's server makes every socket of its programs, so it must be this namespace's.
check_server_namespace() {
    local pid own found=
    own=$(readlink /proc/self/ns/net)
    for pid in $(pgrep '^wineserver'); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
            [ "$(readlink "/proc/$pid/ns/net")" = "$own" ] ||
                fail "the Wine server $pid runs outside this network namespace"
            found=$pid
        fi
    done
    [ -n "$found" ] || fail "no Wine server for $WINEPREFIX"
}

# Wine hands no QT_* variable from the environment to its programs; its registry does.
set_qt_variable() {
    wine reg add 'HKCU\Environment' /v "$1" /t REG_SZ /d "$2" /f >/dev/null
}

# The ZIP's program shows real windows through the ZIP's platform plugin, on a display of its
# own: Wine ends a program on SIGTERM at once, so the check closes the window instead.
start_display() {
    local number tries
    number=$(mktemp)
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$number" >/dev/null 2>&1 &
    XVFB_PID=$!
    for ((tries = 0; tries < 100; tries++)); do
        [ -s "$number" ] && break
        sleep 0.1
    done
    [ -s "$number" ] || fail "Xvfb did not start"
    export DISPLAY=":$(cat "$number")"
    rm -f "$number"
}

stop_wine() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    kill "${XVFB_PID:-}" 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}

# Beside loopback, one link of the tests' own whose peer has no address: 10.55.0.9 is on it and
# owned by nobody, and nothing sent there leaves the namespace.
start_network() {
    ip link set lo up
    ip link add dvlwin0 type veth peer name dvlwin1
    ip addr add 10.55.0.1/24 dev dvlwin0
    ip link set dvlwin0 up
    ip link set dvlwin1 up
}

start_wine() {
    start_network
    WINEPREFIX=$(mktemp -d /tmp/dovrel-wine.XXXXXX)
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    trap stop_wine EXIT
    start_display
    # The services wineboot leaves running inherit its output; CTest would wait for them.
    wineboot -i >/dev/null 2>&1 </dev/null
    check_server_namespace
    set_qt_variable QT_FORCE_STDERR_LOGGING 1
}

# Every library a file of the folder loads is in the folder or is part of Windows itself.
check_imports() {
    local program=$1 file dll system32=$WINEPREFIX/drive_c/windows/system32
    while IFS= read -r -d '' file; do
        for dll in $("$TARGET-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
            # API sets are names that Windows itself resolves.
            [[ "${dll,,}" =~ ^(api|ext)-ms-win- ]] && continue
            if ! find "$(dirname "$file")" "$program" "$system32" -maxdepth 1 -iname "$dll" |
                grep -q .; then
                fail "${file#"$program"/} needs $dll, which is not in the ZIP"
            fi
        done
    done < <(find "$program" -iname '*.exe' -print0 -o -iname '*.dll' -print0)
}

# The registry key is made at start, before the window shows.
wait_started() {
    local pid=$1 tries
    for ((tries = 0; tries < 300; tries++)); do
        wine reg query 'HKCU\Software\KorvoLoggers\Dovrel' >/dev/null 2>&1 && return 0
        kill -0 "$pid" 2>/dev/null || fail "dovrel.exe ended by itself"
        sleep 0.1
    done
    fail "dovrel.exe did not start within 30 s"
}

# The window appears after the key is made; the close is asked again until it ends the program.
close_window() {
    local pid=$1 tries
    for ((tries = 0; tries < 30; tries++)); do
        wine taskkill /im dovrel.exe >/dev/null 2>&1 || true
        sleep 1
        kill -0 "$pid" 2>/dev/null || return 0
    done
    kill -KILL "$pid"
    fail "dovrel.exe did not end within 30 s of its window's close"
}

# The ZIP, unpacked into an empty folder of the fresh prefix, runs with nothing but itself.
check_zip() {
    local zip=$1 folder="$WINEPREFIX/drive_c/Unpacked here" program file version pid status=0
    mkdir "$folder"
    unzip -q "$zip" -d "$folder"
    program=$(find "$folder" -mindepth 1 -maxdepth 1 -type d)
    for file in dovrel.exe dovrel-cli.exe dvlen.htm dvlcz.htm platforms/qwindows.dll \
        styles/qwindowsvistastyle.dll; do
        [ -f "$program/$file" ] || fail "$file is not in the ZIP"
    done
    check_imports "$program"
    version=$(cd "$program" && wine ./dovrel-cli.exe --version | tr -d '\r')
    [ "$version" = "version 1.1.00" ] || fail "dovrel-cli.exe --version printed: $version"
    if wine reg query 'HKCU\Software\KorvoLoggers\Dovrel' >/dev/null 2>&1; then
        fail "the fresh prefix already holds the program's registry key"
    fi
    (cd "$program" && exec wine ./dovrel.exe) &
    pid=$!
    wait_started "$pid"
    close_window "$pid"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "dovrel.exe ended with $status after its window was closed"
    [ -s "$program/dvl.ini" ] || fail "no dvl.ini beside dovrel.exe"
    grep -q '^\[PATHS\]' "$program/dvl.ini" || fail "dvl.ini holds no paths: $(cat "$program/dvl.ini")"
    echo "PASS: the ZIP runs where it is unpacked, in an empty Wine prefix"
}

# The tests keep the user store under registry keys of their own, which they remove.
run_windows_tests() {
    local build=$1 path=$2
    WINEPATH=$path ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
    if wine reg query 'HKCU\Software\DovrelTests' >/dev/null 2>&1; then
        fail "a test left its registry key behind: $(wine reg query 'HKCU\Software\DovrelTests' /s)"
    fi
}

wine_session() {
    set -euo pipefail
    start_wine
    check_zip "$1"
    set_qt_variable QT_QPA_PLATFORM offscreen
    run_windows_tests "$2" "$3"
}

# A run that was killed may leave its prefix's server behind, in a namespace nobody uses; it is
# ended, so that only this run's server is alive.
end_stray_servers() {
    local pid prefix
    for pid in $(pgrep '^wineserver' || true); do
        prefix=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | sed -n 's/^WINEPREFIX=//p')
        if [[ "$prefix" == /tmp/dovrel-wine.* ]] && [ ! -d "$prefix" ]; then
            echo "Ending the Wine server $pid of an earlier run ($prefix)"
            kill "$pid" 2>/dev/null || true
        fi
    done
}

# Wine programs only ever run in a network namespace of this run's own, where nothing reaches
# beyond loopback.
run_under_wine() {
    local zip=$1 qt=$2 path isolate runtimes
    mapfile -t runtimes < <(runtime_folders)
    path=$(winepath_list "$qt/bin" "${runtimes[@]}")
    end_stray_servers
    if [ "$(id -u)" -eq 0 ]; then
        isolate=(unshare --net)
    else
        isolate=(unshare --map-root-user --net)
    fi
    export -f wine_session start_network start_wine stop_wine start_display check_server_namespace \
        set_qt_variable check_imports wait_started close_window check_zip run_windows_tests fail
    export TARGET
    "${isolate[@]}" bash -c 'wine_session "$@"' wine-session "$zip" "$BUILD_DIR" "$path"
}

# Windows paths of Unix folders, through the drive Z: that Wine maps to /.
winepath_list() {
    local folder list=
    for folder in "$@"; do
        list+="${list:+;}Z:${folder//\//\\}"
    done
    echo "$list"
}

main() {
    install_packages
    local cache zip
    cache=$(qt_cache_dir)
    ensure_qt "$cache"
    build_project "$cache/qt"
    zip=$(make_zip)
    run_under_wine "$zip" "$cache/qt"
    echo "The Windows ZIP: $zip"
}

main "$@"
