#!/usr/bin/env bash
# Prints what the namespace bed costs for N devices (default 200): setting it up, starting one
# simulator for all namespaces against one simulator per namespace (time until every one is
# ready, and memory), and taking it down. Runs itself inside a fresh namespace of its own.
#   tests/bed/measure-bed.sh [N] [path to dovrel-devsim]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
count=${1:-200}
devsim=${2:-$here/../../build/bin/dovrel-devsim}

if [ "${DVL_MEASURE_INSIDE:-}" != 1 ]; then
    exec env DVL_MEASURE_INSIDE=1 unshare --net --mount --propagation private bash -c '
        ip link set lo up
        mkdir -p /run/netns
        mount -t tmpfs tmpfs /run/netns
        exec bash "$0" "$@"' "${BASH_SOURCE[0]}" "$count" "$devsim"
fi

tag=dvl$$m
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; bash "$here/dvl-bed.sh" down "$tag"; rm -rf "$work"' EXIT

now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }

device_json() { # index
    local host=$(($1 + 1))
    printf '{"ip":"10.77.%d.%d","prefix":16,"mac":"02-00-00-00-%02X-%02X","netns":"%sd%d","link":"%sd%d"}' \
        $((host >> 8)) $((host & 255)) $((host >> 8)) $((host & 255)) "$tag" "$1" "$tag" "$1"
}

# Starts the simulator for the given config and waits for its "ready".
start_simulator() { # config output
    "$devsim" --config "$1" >"$2" &
    until grep -q ready "$2" 2>/dev/null; do
        kill -0 $! 2>/dev/null || { echo "dovrel-devsim failed" >&2; exit 1; }
        sleep 0.005
    done
}

rss_kb() { # pids...
    local total=0 pid
    for pid in "$@"; do total=$((total + $(awk '/VmRSS/ {print $2}' "/proc/$pid/status"))); done
    echo "$total"
}

cidrs=()
for ((i = 1; i <= count; i++)); do
    host=$((i + 1))
    cidrs+=("10.77.$((host >> 8)).$((host & 255))/16")
done
t0=$(now)
bash "$here/dvl-bed.sh" up "$tag" 10.77.0.1/16 "${cidrs[@]}"
t1=$(now)
echo "bed up, $count devices: $(ms "$t0" "$t1") ms"

{
    printf '{"devices":['
    for ((i = 1; i <= count; i++)); do
        [ "$i" -gt 1 ] && printf ','
        device_json "$i"
    done
    printf ']}'
} >"$work/all.json"
t0=$(now)
start_simulator "$work/all.json" "$work/all.out"
t1=$(now)
echo "one simulator for all $count namespaces: ready after $(ms "$t0" "$t1") ms, $(rss_kb $!) kB resident"
kill $!
wait 2>/dev/null || true

pids=()
t0=$(now)
for ((i = 1; i <= count; i++)); do
    printf '{"devices":[%s]}' "$(device_json "$i")" >"$work/d$i.json"
    "$devsim" --config "$work/d$i.json" >"$work/d$i.out" &
    pids+=($!)
done
for ((i = 1; i <= count; i++)); do
    until grep -q ready "$work/d$i.out" 2>/dev/null; do sleep 0.005; done
done
t1=$(now)
echo "one simulator per namespace: all $count ready after $(ms "$t0" "$t1") ms, $(rss_kb "${pids[@]}") kB resident"
kill "${pids[@]}"
wait 2>/dev/null || true

t0=$(now)
bash "$here/dvl-bed.sh" down "$tag"
t1=$(now)
echo "bed down: $(ms "$t0" "$t1") ms"
