#!/usr/bin/env bash
# The device test bed: network namespaces of our own, so that a broadcast can reach simulated
# devices without touching any existing interface. Every name starts with TAG ("dvl", then the
# caller's PID and at most one more character), so parallel runs cannot clash.
#
#   dvl-bed.sh up TAG CLIENT_CIDR DEVICE_CIDR...   switch, client and one namespace per device
#   dvl-bed.sh loopback TAG                         one namespace whose broadcasts stay on lo
#   dvl-bed.sh down TAG                             removes every namespace named TAG...
set -euo pipefail

usage() {
    sed -n '5,7s/^# *//p' "$0" >&2
    exit 2
}

check_tag() {
    # Link names are TAG plus up to four characters and must fit the kernel's 15.
    [[ "$1" =~ ^dvl[0-9a-z]{1,8}$ ]] || {
        echo "bad tag '$1': dvl followed by at most 8 digits or small letters" >&2
        exit 2
    }
}

# Each device sits in a namespace of its own behind one veth; the peer ends meet on a bridge in
# the switch namespace, and the client's default route leads onto the bridge, so a broadcast to
# 255.255.255.255 from the client reaches every device. Batches keep 200 devices to a few seconds.
bed_up() {
    local tag=$1 client=$2
    shift 2
    local switch=${tag}sw index
    if [ $((${#tag} + 1 + ${##})) -gt 15 ]; then
        echo "$# devices are too many for tag $tag: link names would pass 15 characters" >&2
        exit 2
    fi
    local -a names=("${tag}cl") outer=("${tag}q") inner=("${tag}c") cidrs=("$client")
    for ((index = 1; index <= $#; index++)); do
        names+=("${tag}d$index")
        outer+=("${tag}p$index")
        inner+=("${tag}d$index")
    done
    cidrs+=("$@")

    printf 'netns add %s\n' "$switch" "${names[@]}" | ip -batch -
    {
        echo "link add ${tag}br type bridge"
        echo "link set ${tag}br up"
        for index in "${!names[@]}"; do
            echo "link add ${outer[index]} type veth peer name ${inner[index]} netns ${names[index]}"
            echo "link set ${outer[index]} master ${tag}br up"
        done
    } | ip -n "$switch" -batch -
    for index in "${!names[@]}"; do
        printf '%s\n' "link set lo up" "addr add ${cidrs[index]} dev ${inner[index]}" \
            "link set ${inner[index]} up" "route add default dev ${inner[index]}" |
            ip -n "${names[index]}" -batch -
    done
}

# Replies go back over lo with the source 127.0.0.1, and the broadcast to 255.255.255.255 leaves
# by the default route over lo too, so it reaches every socket bound to 0.0.0.0 in here.
loopback_up() {
    ip netns add "$1lo"
    ip -n "$1lo" link set lo up
    ip -n "$1lo" route add default dev lo src 127.0.0.1
}

bed_down() {
    local namespace
    for namespace in $(ip netns list | awk '{print $1}'); do
        if [[ "$namespace" =~ ^$1(sw|cl|lo|d[0-9]+)$ ]]; then
            ip netns del "$namespace"
        fi
    done
}

[ $# -ge 2 ] || usage
command=$1
check_tag "$2"
case "$command" in
up)
    [ $# -ge 3 ] || usage
    bed_up "${@:2}"
    ;;
loopback) loopback_up "$2" ;;
down) bed_down "$2" ;;
*) usage ;;
esac
