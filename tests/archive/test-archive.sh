#!/usr/bin/env bash
# The Linux archive, unpacked into an empty folder, runs as it stands: it starts under the
# offscreen platform, and ended by SIGTERM it writes dvl.ini beside itself, as by File, Exit.
# Its demo ends together with its simulator and writes a dvl.ini of its own in its own folder.
#   test-archive.sh BUILD_DIR
set -euo pipefail
build=$1

# --demo makes a network of its own; the plain start must not see the host's either.
if [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/1/ns/net)" ]; then
    echo "FAIL: not in a network namespace of its own; run it through scripts/test.sh" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack -G TGZ -B "$work/package" --config "$build/CPackConfig.cmake" >/dev/null
archive=$(ls "$work"/package/dovrel-*.tar.gz)
mkdir "$work/unpacked"
tar -xzf "$archive" -C "$work/unpacked"
program=$(ls -d "$work"/unpacked/dovrel-*)
for file in dovrel dovrel-devsim dvlen.htm dvlcz.htm dovrel.desktop dovrel.png licenses/LICENSE \
    licenses/LGPL-3.txt licenses/GPL-3.txt licenses/Qt.txt; do
    [ -e "$program/$file" ] || fail "$file is not in the archive"
done
# Nothing may lead back into the build tree: the system's Qt runtime serves.
if readelf -d "$program/dovrel" | grep -Eq 'RPATH|RUNPATH'; then
    fail "dovrel carries a library path: $(readelf -d "$program/dovrel" | grep -E 'RPATH|RUNPATH')"
fi

export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
export XDG_DATA_DIRS=$work/shared XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The documents folder is made after the program listens for SIGTERM.
wait_started() {
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        [ -d "$HOME/Documents/KorvoLoggers/Dovrel" ] && return 0
        kill -0 "$1" 2>/dev/null || fail "the program ended by itself"
        sleep 0.1
    done
    fail "the program did not start within 10 s"
}

stop() {
    local status=0
    kill -TERM "$1"
    wait "$1" || status=$?
    [ "$status" -eq 0 ] || fail "the program ended with $status after SIGTERM"
}

# What a start creates, beside the program folder: the per-user store and the per-user folders.
created() {
    (cd "$work" && find home shared -mindepth 1 | sort)
}
mkdir "$work/shared"
(cd / && exec "$program/dovrel") &
pid=$!
wait_started "$pid"
stop "$pid"
expected=$(printf '%s\n' home/Documents home/Documents/KorvoLoggers home/Documents/KorvoLoggers/Dovrel \
    home/config home/config/KorvoLoggers home/config/KorvoLoggers/Dovrel.conf \
    home/data home/data/KorvoLoggers home/data/KorvoLoggers/Dovrel | sort)
[ "$(created)" = "$expected" ] || fail "a start created: $(created | tr '\n' ' ')"
[ -s "$program/dvl.ini" ] || fail "no dvl.ini beside the program"
grep -q '^\[PATHS\]' "$program/dvl.ini" || fail "dvl.ini holds no paths: $(cat "$program/dvl.ini")"

rm -rf "$HOME/Documents"
# The demo keeps its settings in a folder of its own, never beside the program.
rm "$program/dvl.ini"
"$program/dovrel" --demo &
pid=$!
wait_started "$pid"
simulator=$(pgrep -P "$pid" -x dovrel-devsim) || fail "the demo's simulator is not running"
stop "$pid"
if kill -0 "$simulator" 2>/dev/null; then
    fail "the simulator outlived the program"
fi
[ ! -e "$program/dvl.ini" ] || fail "the demo wrote dvl.ini beside the program"
grep -q '^\[PATHS\]' "$XDG_DATA_HOME/KorvoLoggers/Dovrel/demo/dvl.ini" ||
    fail "the demo wrote no dvl.ini of its own"
echo "PASS: the archive runs where it is unpacked"
