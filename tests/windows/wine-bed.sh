# shellcheck shell=bash
# The Wine side shared by the acceptance run and the Wine benchmarks; sourced, inside a network
# namespace of the caller's own: the fresh prefix with its server in this namespace, a display,
# and the devices' bed of dovrel-devsim on a bridge. start_wine needs SIMULATOR (the Linux
# build's dovrel-devsim); stop_wine, which start_wine sets to run at the end, takes it all down.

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

# Wine hands its programs no QT_* variable of the environment, and a value in its registry wins
# over the environment's; the registry's HKCU\Environment reaches every program of the prefix.
set_wine_variable() {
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
# per device behind a veth link on it. 10.1.1.52 sits outside the client's network; .54 and .55
# are the window tests' own.
BED_DEVICES=(192.168.1.51/24 192.168.1.52/24 192.168.1.53/24 10.1.1.52/24 192.168.1.54/24
    192.168.1.55/24)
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
    # third carries a description of code page 1252 characters; the change-IP window moves the
    # fifth, the upload window uploads to the sixth, which restarts after a web upload.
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
  "link": "dvlwd3"},
 {"ip": "192.168.1.54", "prefix": 24, "mac": "02-00-00-00-01-54", "type": 2, "major": 6,
  "minor": 1, "build": 2, "subtype": 0, "description": "Pump house", "netns": "dvlwd4",
  "link": "dvlwd4"},
 {"ip": "192.168.1.55", "prefix": 24, "mac": "02-00-00-00-01-55", "type": 1, "major": 4,
  "minor": 5, "build": 1, "subtype": 0, "description": "Loading bay", "netns": "dvlwd5",
  "link": "dvlwd5", "restartMs": 2000}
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
    # The prefix's Documents and the like link into the home, and an installer's shortcuts
    # would reach the desktop's menus through winemenubuilder: the run has a home of its own.
    HOME=$BED/home
    mkdir "$HOME"
    export WINEPREFIX HOME WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    trap stop_wine EXIT
    start_display
    # The services wineboot leaves running inherit its output; CTest would wait for them.
    wineboot -i >/dev/null 2>&1 </dev/null
    check_server_namespace
    set_wine_variable QT_FORCE_STDERR_LOGGING 1
}
