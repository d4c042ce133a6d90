#!/usr/bin/env bash
# Runs inside the network namespace that run-under-wine.sh made for it, from wineboot to
# wineserver -k: the unpacked ZIP in an empty Wine prefix, then the Windows tests of the build.
#   wine-session.sh ZIP BUILD_DIR WINEPATH   (TARGET: the MinGW-w64 target's prefix)
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Nothing of this run may reach the machine's own network.
check_own_namespace() {
    [ "$(readlink /proc/self/ns/net)" != "$(readlink /proc/1/ns/net)" ] ||
        fail "not in a network namespace of its own; run it through run-under-wine.sh"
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

main() {
    local zip=$1 build=$2 path=$3
    check_own_namespace
    start_wine
    check_zip "$zip"
    set_qt_variable QT_QPA_PLATFORM offscreen
    run_windows_tests "$build" "$path"
}

main "$@"
