#!/usr/bin/env bash
# The device test bed: network namespaces of our own, so that a broadcast can reach simulated
# devices without touching any existing interface. Every name starts with TAG ("dvl", then the
# caller's PID and at most one more character), so parallel runs cannot clash.
#
#   dvl-bed.sh up TAG [--router CIDR,N:CIDR] CLIENT_CIDR DEVICE_CIDR...
#                                   switch, client, one namespace per device, and a router
#   dvl-bed.sh loopback TAG         one namespace whose broadcasts stay on lo
#   dvl-bed.sh loss TAG PERCENT     drops that share of the UDP and ICMP datagrams on the bridges
#   dvl-bed.sh down TAG             removes every namespace named TAG...
#
# A CIDR may start with "N:" to put its link on segment N (a bridge of its own) instead of
# segment 0. CLIENT_CIDR may list several client adapters joined by ",": the first carries the
# client's default route, the others only their subnets ("10.77.0.1/16,1:192.168.5.10/24").
# --router puts a router between two segments ("10.77.0.254/16,2:10.2.0.1/24"): the client's
# default route leads through its first address, and the devices on the second address's segment
# reach everything else through that one. It forwards unicasts only, as routers do: no broadcast
# passes it.
set -euo pipefail

usage() {
    sed -n '5,9s/^# *//p' "$0" >&2
    exit 2
}

# The bridge of the segment that "N:CIDR" names; segment 0, the one of a bare CIDR, is TAGbr.
segment_bridge() {
    local tag=$1 address=$2
    if [[ "$address" =~ ^([0-9]+): ]] && [ "${BASH_REMATCH[1]}" != 0 ]; then
        echo "${tag}br${BASH_REMATCH[1]}"
    else
        echo "${tag}br"
    fi
}

check_tag() {
    # Link names are TAG plus up to four characters and must fit the kernel's 15.
    [[ "$1" =~ ^dvl[0-9a-z]{1,8}$ ]] || {
        echo "bad tag '$1': dvl followed by at most 8 digits or small letters" >&2
        exit 2
    }
}

# Each device sits in a namespace of its own behind one veth; the peer ends meet on the bridge of
# their segment in the switch namespace. The client has one veth per adapter, named TAGc, TAGc1,
# TAGc2..., and its default route leads onto the first one's segment, so a broadcast to
# 255.255.255.255 from an unbound socket reaches the devices there. Batches keep 200 devices to a
# few seconds.
bed_up() {
    local tag=$1 router=
    shift
    if [ "${1:-}" = --router ]; then
        router=$2
        shift 2
    fi
    local client=$1
    shift
    local switch=${tag}sw index
    if [ $((${#tag} + 1 + ${##})) -gt 15 ]; then
        echo "$# devices are too many for tag $tag: link names would pass 15 characters" >&2
        exit 2
    fi
    local -a adapters legs=() names=() outer=() inner=() specs=() bridges routes=()
    IFS=, read -r -a adapters <<<"$client"
    [ -z "$router" ] || IFS=, read -r -a legs <<<"$router"
    for index in "${!adapters[@]}"; do
        names+=("${tag}cl")
        outer+=("${tag}q${index#0}")
        inner+=("${tag}c${index#0}")
        # The client's first adapter carries its default route; the others only their subnets.
        if [ "$index" = 0 ] && [ -n "$router" ]; then
            local gateway=${legs[0]#*:}
            routes+=("via ${gateway%/*}")
        elif [ "$index" = 0 ]; then
            routes+=("dev ${tag}c")
        else
            routes+=("")
        fi
    done
    for index in "${!legs[@]}"; do
        names+=("${tag}rt")
        outer+=("${tag}r$index")
        inner+=("${tag}r$index")
        routes+=("")
    done
    local routed_bridge= routed_gateway=
    if [ -n "$router" ]; then
        routed_bridge=$(segment_bridge "$tag" "${legs[1]}")
        routed_gateway=${legs[1]#*:}
        routed_gateway=${routed_gateway%/*}
    fi
    for ((index = 1; index <= $#; index++)); do
        names+=("${tag}d$index")
        outer+=("${tag}p$index")
        inner+=("${tag}d$index")
        if [ -n "$router" ] && [ "$(segment_bridge "$tag" "${!index}")" = "$routed_bridge" ]; then
            routes+=("via $routed_gateway")
        else
            routes+=("dev ${tag}d$index")
        fi
    done
    specs=("${adapters[@]}" "${legs[@]}" "$@")
    for index in "${!specs[@]}"; do
        bridges+=("$(segment_bridge "$tag" "${specs[index]}")")
    done

    printf 'netns add %s\n' "$switch" "${tag}cl" "${names[@]:${#adapters[@]}}" | sort -u |
        ip -batch -
    # Replies of a device outside every subnet of the client come in by an adapter that the route
    # back to them does not leave by; the loose check that desktop systems use lets them in.
    ip netns exec "${tag}cl" sh -c 'for conf in all default; do
        echo 2 >"/proc/sys/net/ipv4/conf/$conf/rp_filter"; done'
    {
        printf '%s\n' "${bridges[@]}" | sort -u | while read -r bridge; do
            echo "link add $bridge type bridge"
            echo "link set $bridge up"
        done
        for index in "${!names[@]}"; do
            echo "link add ${outer[index]} type veth peer name ${inner[index]} netns ${names[index]}"
            echo "link set ${outer[index]} master ${bridges[index]} up"
        done
    } | ip -n "$switch" -batch -
    for index in "${!names[@]}"; do
        {
            printf '%s\n' "link set lo up" "addr add ${specs[index]#*:} dev ${inner[index]}" \
                "link set ${inner[index]} up"
            [ -z "${routes[index]}" ] || echo "route add default ${routes[index]}"
        } | ip -n "${names[index]}" -batch -
    done
    [ -z "$router" ] || ip netns exec "${tag}rt" sh -c 'echo 1 >/proc/sys/net/ipv4/ip_forward'
}

# Replies go back over lo with the source 127.0.0.1, and the broadcast to 255.255.255.255 leaves
# by the default route over lo too, so it reaches every socket bound to 0.0.0.0 in here.
loopback_up() {
    ip netns add "$1lo"
    ip -n "$1lo" link set lo up
    ip -n "$1lo" route add default dev lo src 127.0.0.1
}

# Each datagram that crosses a bridge, either way, is dropped with the chance PERCENT in 100, as
# on a lossy link: the senders see no error, which a drop on their own way out would give them.
# The rule replaces the one before; 0 drops nothing.
bed_loss() {
    local tag=$1 percent=$2
    [[ "$percent" =~ ^[0-9]+$ ]] && [ "$percent" -le 100 ] || {
        echo "bad loss '$percent': a whole percent from 0 to 100" >&2
        exit 2
    }
    {
        echo "add table bridge dvlloss"
        echo "delete table bridge dvlloss"
        [ "$percent" = 0 ] || printf '%s\n' "table bridge dvlloss {" "chain forward {" \
            "type filter hook forward priority 0; policy accept;" \
            "ip protocol { udp, icmp } numgen random mod 100 < $percent drop" "}" "}"
    } | ip netns exec "${tag}sw" nft -f -
}

bed_down() {
    local namespace
    for namespace in $(ip netns list | awk '{print $1}'); do
        if [[ "$namespace" =~ ^$1(sw|cl|lo|rt|d[0-9]+)$ ]]; then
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
loss)
    [ $# = 3 ] || usage
    bed_loss "$2" "$3"
    ;;
down) bed_down "$2" ;;
*) usage ;;
esac
