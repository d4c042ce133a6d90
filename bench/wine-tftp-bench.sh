#!/usr/bin/env bash
# Under Wine, in a device bed of its own (tests/windows/wine-bed.sh): an 8 MB firmware upload by
# the ZIP's dovrel-cli.exe, by the program's TFTP client alone on a program's main thread
# (tftpput.exe) and by a plain Winsock send/receive loop (winsock_tftpput.exe) to the same
# simulated device, RUNS times each by turns; prints the median transfer times and the ratio of
# dovrel-cli.exe to the plain loop. Run after bash scripts/windows-build.sh, as root; pin it
# (taskset -c 0,1) to see a small machine.
#   wine-tftp-bench.sh [RUNS]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
WINDOWS_BUILD="${WINDOWS_BUILD_DIR:-$ROOT/build-windows}"
SIMULATOR="${BUILD_DIR:-$ROOT/build}/bin/dovrel-devsim"

# Everything Wine does happens in a network namespace of this run's own.
if [ "${1:-}" != --inside ]; then
    exec unshare --net --mount --propagation private bash "${BASH_SOURCE[0]}" --inside "${1:-5}"
fi
runs=$2
source "$ROOT/tests/windows/wine-bed.sh"

median() {
    sort -n | awk '{ value[NR] = $1 } END { print value[int((NR + 1) / 2)] }'
}

# The seconds of the "Transfer successful: N bytes in T s" line of a run.
seconds() {
    tr -d '\r' | sed -n 's/^Transfer successful: [0-9]* bytes in \([0-9.]*\) s$/\1/p'
}

check_own_namespace
start_wine
folder="$WINEPREFIX/drive_c/bench"
mkdir "$folder"
unzip -q "$(ls "$WINDOWS_BUILD"/dovrel-*-Windows.zip)" -d "$folder"
program=$(find "$folder" -mindepth 1 -maxdepth 1 -type d)
cp "$WINDOWS_BUILD/bench/winsock_tftpput.exe" "$WINDOWS_BUILD/bench/tftpput.exe" "$program/"
head -c $((8 * 1024 * 1024)) /dev/urandom >"$BED/firmware"
firmware="Z:${BED//\//\\}\\firmware"
: >"$BED/client"
: >"$BED/alone"
: >"$BED/floor"
for ((run = 0; run < runs; run++)); do
    (cd "$program" && wine ./dovrel-cli.exe upload-fw --ip 192.168.1.53 "$firmware") |
        seconds >>"$BED/client"
    (cd "$program" && wine ./tftpput.exe 192.168.1.53 69 "$firmware" X5) | seconds >>"$BED/alone"
    (cd "$program" && wine ./winsock_tftpput.exe 192.168.1.53 "$firmware" X5) |
        seconds >>"$BED/floor"
done
for kind in client alone floor; do
    [ "$(wc -l <"$BED/$kind")" = "$runs" ] ||
        fail "not every transfer succeeded: $(cat "$BED/client" "$BED/alone" "$BED/floor")"
done
client=$(median <"$BED/client")
floor=$(median <"$BED/floor")
echo "8 MB firmware under Wine, median of $runs: dovrel-cli.exe $client s," \
    "the client alone $(median <"$BED/alone") s, plain Winsock loop $floor s," \
    "ratio $(awk -v a="$client" -v b="$floor" 'BEGIN { printf "%.2f", a / b }')"
