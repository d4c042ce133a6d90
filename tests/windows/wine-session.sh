#!/usr/bin/env bash
# Runs inside the network namespace that run-under-wine.sh made for it, from wineboot to
# wineserver -k: the unpacked ZIP in an empty Wine prefix, its command line against simulated
# devices on a bridge of this namespace, then the Windows tests of the build.
#   wine-session.sh ZIP BUILD_DIR WINEPATH SIMULATOR   (TARGET: the MinGW-w64 target's prefix;
#   SIMULATOR: the Linux build's dovrel-devsim)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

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
    kill "${XVFB_PID:-}" "${SIMULATOR_PID:-}" 2>/dev/null || true
    rm -rf "$WINEPREFIX" "${BED:-}"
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

# The devices' bed: a bridge with the client's adapter 192.168.1.10/24 and its default route via
# a gateway (with a default route on the link itself Wine lists no adapter), and one namespace
# per device behind a veth link on it. 10.1.1.52 sits outside the client's network.
BED_DEVICES=(192.168.1.51/24 192.168.1.52/24 192.168.1.53/24 10.1.1.52/24)
BED_ADAPTER=192.168.1.10/24

start_bed() {
    local index address
    # The namespaces' names live in this run's own /run/netns.
    mkdir -p /run/netns
    mount -t tmpfs tmpfs /run/netns
    ip link add dvlwbr type bridge
    ip addr add "$BED_ADAPTER" dev dvlwbr
    ip link set dvlwbr up
    ip route add default via 192.168.1.1
    # The echo tests' address that no route reaches stays so: a rule answers "network
    # unreachable" as a missing route does, before the default route is looked at.
    ip rule add to 10.1.0.0/24 unreachable
    for index in "${!BED_DEVICES[@]}"; do
        address=${BED_DEVICES[index]}
        ip netns add "dvlwd$index"
        ip link add "dvlwp$index" type veth peer name "dvlwd$index" netns "dvlwd$index"
        ip link set "dvlwp$index" master dvlwbr up
        ip -n "dvlwd$index" -batch - <<BATCH
link set lo up
addr add $address dev dvlwd$index
link set dvlwd$index up
route add default dev dvlwd$index
BATCH
    done
    BED=$(mktemp -d)
    # The first device restarts after a web upload, the second takes the address of set-ip, the
    # third carries a description of code page 1252 characters.
    cat >"$BED/devices.json" <<JSON
{"devices": [
 {"ip": "192.168.1.51", "prefix": 24, "mac": "02-00-00-00-01-51", "type": 1, "major": 4,
  "minor": 5, "build": 3, "subtype": 0, "description": "Boiler room", "netns": "dvlwd0",
  "link": "dvlwd0", "restartMs": 2000},
 {"ip": "192.168.1.52", "prefix": 24, "mac": "02-00-00-00-01-52", "type": 2, "major": 6,
  "minor": 1, "build": 0, "subtype": 0, "description": "Line 2", "netns": "dvlwd1",
  "link": "dvlwd1"},
 {"ip": "192.168.1.53", "prefix": 24, "mac": "02-00-00-00-01-53", "type": 4, "major": 4,
  "minor": 2, "build": 0, "subtype": 7, "description": "K\u00fchlraum S\u00fcd",
  "netns": "dvlwd2", "link": "dvlwd2"},
 {"ip": "10.1.1.52", "prefix": 24, "mac": "02-00-00-00-01-99", "type": 1, "major": 4,
  "minor": 5, "build": 0, "subtype": 0, "description": "Moved here", "netns": "dvlwd3",
  "link": "dvlwd3"}
]}
JSON
    mkdir "$BED/store"
    "$SIMULATOR" --config "$BED/devices.json" --store "$BED/store" >"$BED/simulator.out" \
        2>"$BED/simulator.err" &
    SIMULATOR_PID=$!
    for ((index = 0; index < 100; index++)); do
        grep -qx ready "$BED/simulator.out" && return 0
        kill -0 "$SIMULATOR_PID" 2>/dev/null || fail "the simulator ended: $(cat "$BED/simulator.err")"
        sleep 0.1
    done
    fail "the simulator did not get ready"
}

start_wine() {
    start_network
    start_bed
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
    PROGRAM=$program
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

# dovrel-cli.exe of the unpacked ZIP, with its standard output and error in files of the bed.
cli() {
    (cd "$PROGRAM" && wine ./dovrel-cli.exe "$@" >"$BED/out" 2>"$BED/err")
}

cli_ok() {
    cli "$@" || fail "dovrel-cli.exe $* ended with $?: $(cat "$BED/out" "$BED/err")"
}

# The adapter of the bed, by the name Wine gives it.
check_adapters() {
    cli_ok adapters --json
    ADAPTER_NAME=$(python3 -c 'import json, sys
for adapter in json.load(open(sys.argv[1], encoding="utf-8")):
    if adapter["address"] == sys.argv[2]:
        print(adapter["name"])' "$BED/out" "$BED_ADAPTER")
    [ -n "$ADAPTER_NAME" ] || fail "adapters --json does not list $BED_ADAPTER: $(cat "$BED/out")"
    echo "PASS: adapters lists $ADAPTER_NAME ($BED_ADAPTER)"
}

# With the default route on the link itself Wine cannot list the adapters: that is said as such.
check_adapter_list_failure() {
    local status=0
    ip route replace default dev dvlwbr
    cli adapters || status=$?
    ip route replace default via 192.168.1.1
    [ "$status" = 1 ] || fail "adapters without an adapter list ended with $status: $(cat "$BED/out")"
    grep -q "The list of network adapters could not be read: system error" "$BED/err" ||
        fail "adapters without an adapter list said: $(cat "$BED/err")"
    echo "PASS: an adapter list that cannot be read is reported as such: $(tr -d '\r' <"$BED/err")"
}

check_find() {
    local outside="queries to 10.1.1.52 follow the routing table"
    cli_ok find --json
    python3 "$HERE/check-devices.py" "$BED/out" "$BED/devices.json" "$ADAPTER_NAME" \
        "$BED_ADAPTER" || fail "find --json: $(cat "$BED/err")"
    if grep -q "The system refused to pin the outgoing adapter" "$BED/err"; then
        grep -q "$outside" "$BED/err" || fail "find's note on the unpinned adapter: $(cat "$BED/err")"
        echo "PASS: find --json lists every device in UTF-8 JSON, the system refusing to pin the adapter"
    else
        echo "PASS: find --json lists every device in UTF-8 JSON"
    fi
}

# Uploads land byte for byte in the device's store; a web upload sees the restart.
check_upload() {
    local command=$1 ip=$2 remote=$3 size=$4
    head -c "$size" /dev/urandom >"$BED/file-$remote"
    cli_ok "$command" --ip "$ip" "Z:${BED//\//\\}\\file-$remote"
    cmp -s "$BED/file-$remote" "$BED/store/$ip/$remote" ||
        fail "$command: the device did not store the file as sent: $(cat "$BED/out")"
    if [ "$remote" = WEB1 ]; then
        grep -q "Device restart done." "$BED/out" || fail "$command: no restart seen: $(cat "$BED/out")"
    fi
    echo "PASS: $command of $size bytes to $ip lands byte for byte ($(grep -o 'Transfer successful.*' "$BED/out" | tr -d '\r'))"
}

check_set_ip() {
    cli_ok set-ip --mac 02-00-00-00-01-52 --ip 192.168.1.62 --old 192.168.1.52
    grep -q "The device answers at 192.168.1.62" "$BED/out" ||
        fail "set-ip did not see the device at its new address: $(cat "$BED/out")"
    ip -n dvlwd1 -4 addr show dev dvlwd1 | grep -q "inet 192.168.1.62/" ||
        fail "the device does not hold 192.168.1.62: $(ip -n dvlwd1 -4 addr show dev dvlwd1)"
    echo "PASS: set-ip moves the device and sees it at its new address"
}

check_devices() {
    check_adapters
    check_adapter_list_failure
    check_find
    check_upload upload-fw 192.168.1.53 X5 $((1536 * 1024))
    check_upload upload-web 192.168.1.51 WEB1 $((256 * 1024))
    check_set_ip
}

# The tests keep the user store under registry keys of their own, which they remove.
run_windows_tests() {
    local build=$1 path=$2
    local status=0 skipped
    WINEPATH=$path ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" || status=$?
    # ctest counts a program that skipped some cases as passed: the cases that did not run.
    skipped=$(sed -n "s/^SKIP   : /    /p" "$build/Testing/Temporary/LastTest.log" 2>/dev/null || true)
    if [ -n "$skipped" ]; then
        echo "== $(wc -l <<<"$skipped") cases skipped under Wine, with the reasons they gave:"
        echo "$skipped"
    else
        echo "== No case skipped under Wine"
    fi
    [ "$status" = 0 ] || fail "the Windows tests failed"
    if wine reg query 'HKCU\Software\DovrelTests' >/dev/null 2>&1; then
        fail "a test left its registry key behind: $(wine reg query 'HKCU\Software\DovrelTests' /s)"
    fi
}

main() {
    local zip=$1 build=$2 path=$3
    SIMULATOR=$4
    check_own_namespace
    start_wine
    check_zip "$zip"
    check_devices
    set_qt_variable QT_QPA_PLATFORM offscreen
    run_windows_tests "$build" "$path"
}

main "$@"
