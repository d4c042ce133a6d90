#!/usr/bin/env bash
# Uploads 64 KB, 1 MB and 8 MB files to tftpd-hpa with our client (tftpput) and with tftp-hpa,
# side by side, inside a network namespace of its own, and prints the median times and their
# ratio. Usage: bash bench/bench_tftp.sh [build folder] [runs per size]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$(cd "${1:-$ROOT/build}" && pwd)"
RUNS="${2:-5}"
TFTPPUT="$BUILD_DIR/bench/tftpput"
[ -x "$TFTPPUT" ] || { echo "no $TFTPPUT: build first (cmake --build $BUILD_DIR)" >&2; exit 1; }

# tftpd-hpa sets its groups for each transfer, which a user namespace of an ordinary user denies.
[ "$(id -u)" -eq 0 ] || { echo "run as root (sudo): tftpd-hpa must serve in the namespace" >&2; exit 1; }

exec unshare --net --mount --propagation private bash -c '
    set -euo pipefail
    tftpput="$1" runs="$2"
    work="$(mktemp -d)" server=""
    trap "kill \$server 2>/dev/null || true; rm -rf \"\$work\"" EXIT
    ip link set lo up
    ip link add dvlbench type bridge
    ip addr add 10.78.0.1/24 dev dvlbench
    ip link set dvlbench up
    mkdir "$work/served"
    /usr/sbin/in.tftpd --foreground --create --secure --user root \
        --address 10.78.0.1:69 "$work/served" &
    server=$!
    sleep 0.3

    # Wall time of one upload in nanoseconds, program start included.
    wall() {
        local start=$(date +%s%N)
        "$@" >/dev/null
        echo $(( $(date +%s%N) - start ))
    }
    median() {
        sort -n "$1" | awk "{ t[NR] = \$1 } END { printf \"%.4f\", t[int((NR + 1) / 2)] / 1e9 }"
    }
    check() {
        cmp -s "$1" "$work/served/$2" || { echo "upload of $1 as $2 did not land whole" >&2; exit 1; }
    }

    printf "%-8s %12s %12s %8s\n" size "ours (s)" "tftp-hpa (s)" ratio
    for size in 64K 1M 8M; do
        head -c "$size" /dev/urandom >"$work/$size.bin"
        : >"$work/ours" && : >"$work/theirs"
        # The two clients take turns, so that a change in the load of the machine meets both alike.
        for _ in $(seq "$runs"); do
            wall "$tftpput" 10.78.0.1 69 "$work/$size.bin" OURS >>"$work/ours"
            wall tftp -m binary 10.78.0.1 -c put "$work/$size.bin" THEIRS >>"$work/theirs"
        done
        check "$work/$size.bin" OURS
        check "$work/$size.bin" THEIRS
        ours=$(median "$work/ours")
        theirs=$(median "$work/theirs")
        awk -v s="$size" -v a="$ours" -v b="$theirs" "BEGIN { printf \"%-8s %12.4f %12.4f %8.2f\\n\", s, a, b, a / b }"
    done
' bench "$TFTPPUT" "$RUNS"
