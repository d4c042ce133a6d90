#!/usr/bin/env bash
# The Linux archive, unpacked into an empty folder, runs as it stands: it starts under the
# offscreen platform, and ended by SIGTERM it writes dvl.ini beside itself, as by File, Exit.
# Its demo ends together with its simulator and writes a dvl.ini of its own in its own folder.
#   test-archive.sh BUILD_DIR
set -euo pipefail
build=$1

source "$(dirname "${BASH_SOURCE[0]}")/packed-program.sh"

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

# What a start creates, beside the program folder: the per-user store and the per-user folders.
created() {
    (cd "$work" && find home shared -mindepth 1 | sort)
}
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
