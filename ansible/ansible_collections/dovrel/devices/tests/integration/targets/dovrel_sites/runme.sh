#!/usr/bin/env bash
# The collection against simulated devices: two sites, each an adapter of the client on a
# segment of its own, driven by ansible-playbook inside the bed's client namespace. Check mode
# sends nothing, the first run changes each device, the second changes nothing, force uploads
# again; an upload from the command line by address makes dovrel_web send again; the module's old
# name still works; a device that keeps its address, an address where another device answers,
# firmware of another type and bad arguments fail their tasks, bad arguments in check mode too.
# Needs root, a network namespace of its own, and on the PATH dovrel-cli, dovrel-devsim and the
# namespace bed dvl-bed.sh of Dovrel's tests (the ctest ansible-sites gives them).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
if [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/1/ns/net)" ]; then
    fail "not in a network namespace of its own; run it through Dovrel's scripts/test.sh"
fi
for program in dovrel-cli dovrel-devsim dvl-bed.sh; do
    command -v "$program" >/dev/null || fail "$program is not on the PATH"
done

tag=dvl$$a
work=$(mktemp -d)
simulator=
cleanup() {
    [ -z "$simulator" ] || kill "$simulator" 2>/dev/null || true
    [ -z "$simulator" ] || wait "$simulator" 2>/dev/null || true
    dvl-bed.sh down "$tag" || true
    rm -rf "$work"
}
trap cleanup EXIT

# Site a: 10.77.0.0/16 through the client's first adapter; site b: 192.168.5.0/24 on segment 1.
# d1 and d2 move, d3 takes firmware, d4 a web file (and restarts after it), d5 keeps its address.
dvl-bed.sh up "$tag" 10.77.0.1/16,1:192.168.5.10/24 \
    10.77.0.2/16 1:192.168.5.2/24 10.77.0.3/16 1:192.168.5.3/24 10.77.0.5/16
device() { # index ip prefix [extra JSON]
    printf '{"ip": "%s", "prefix": %s, "mac": "02-00-00-00-00-0%s", "netns": "%sd%s", "link": "%sd%s"%s}' \
        "$2" "$3" "$1" "$tag" "$1" "$tag" "$1" "${4:-}"
}
cat >"$work/devices.json" <<JSON
{"devices": [
  $(device 1 10.77.0.2 16), $(device 2 192.168.5.2 24),
  $(device 3 10.77.0.3 16 ', "major": 4, "minor": 5, "build": 0'),
  $(device 4 192.168.5.3 24 ', "restartMs": 1500'),
  $(device 5 10.77.0.5 16 ', "ignoresIpSetup": true')
]}
JSON
mkdir "$work/store"
: >"$work/ipsetup.log"
: >"$work/tftp.log"
coproc SIM { exec dovrel-devsim --config "$work/devices.json" --log "$work/ipsetup.log" \
    --store "$work/store" --tftp-log "$work/tftp.log" 2>&1; }
simulator=$SIM_PID
read -r -t 10 ready <&"${SIM[0]}" || true
[ "${ready:-}" = ready ] || fail "the simulator did not start: ${ready:-no output}"

{ echo 'version 4-6.00'; head -c 20000 /dev/urandom; } >"$work/firmware.rom"
: >"$work/empty.rom"
head -c 30000 /dev/urandom >"$work/site_WEB1_01.cob"
# The MACs in the three spellings that dovrel-cli takes.
cat >"$work/inventory.yml" <<YAML
sites:
  children:
    site_a:
      hosts:
        site-a-computer:
          site_adapter: ${tag}c
          site_moves: [{mac: "02-00-00-00-00-01", ip: 10.77.0.21}]
          site_firmware: {mac: "02:00:00:00:00:03", file: $work/firmware.rom, version: 1-4-6.00}
    site_b:
      hosts:
        site-b-computer:
          site_adapter: ${tag}c1
          site_moves: [{mac: "020000000002", ip: 192.168.5.22}]
          site_web: {ip: 192.168.5.3, file: $work/site_WEB1_01.cob}
  vars:
    ansible_host: localhost
    ansible_python_interpreter: /usr/bin/python3
YAML

export HOME=$work/home ANSIBLE_LOCAL_TEMP=$work/home/tmp ANSIBLE_REMOTE_TEMP=$work/home/tmp
export ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0 ANSIBLE_HOST_KEY_CHECKING=0
export ANSIBLE_RETRY_FILES_ENABLED=0
mkdir -p "$HOME/tmp"
in_client() { ip netns exec "${tag}cl" "$@"; }
playbook() { # name playbook [ansible-playbook arguments...]
    local name=$1 book=$2 status=0
    shift 2
    in_client ansible-playbook -v -i "$work/inventory.yml" -c local "$@" "$here/$book" \
        >"$work/$name.out" 2>&1 || status=$?
    [ "$status" = 0 ] || { cat "$work/$name.out" >&2; fail "$name: ansible-playbook exit $status"; }
}
recap() { # name host: the host's counts, "ok=4 changed=2 ..."
    sed -n "s/^$2 *: *//p" "$work/$1.out" | tr -s ' '
}
expect_changed() { # name host count
    local counts
    counts=$(recap "$1" "$2")
    [[ " $counts " == *" changed=$3 "* && " $counts " == *" failed=0 "* ]] || {
        cat "$work/$1.out" >&2
        fail "$1: $2 should show changed=$3 and failed=0, shows: $counts"
    }
}
lines() { wc -l <"$1"; }

started=$SECONDS
playbook check site.yml --check
expect_changed check site-a-computer 2
expect_changed check site-b-computer 2
[ "$(lines "$work/ipsetup.log")" = 0 ] || fail "check mode sent IP-SETUP: $(cat "$work/ipsetup.log")"
[ "$(lines "$work/tftp.log")" = 0 ] || fail "check mode sent TFTP requests: $(cat "$work/tftp.log")"
grep -q "would move 02-00-00-00-00-01 from 10.77.0.2 to 10.77.0.21" "$work/check.out" ||
    fail "check mode did not say what it would change: $(cat "$work/check.out")"

playbook first site.yml
expect_changed first site-a-computer 2
expect_changed first site-b-computer 2
in_client dovrel-cli find --json >"$work/found.json"
python3 - "$work/found.json" <<'PY' || fail "the devices are not where the playbook put them: $(cat "$work/found.json")"
import json, sys
devices = {d['mac']: d for d in json.load(open(sys.argv[1]))}
assert devices['02-00-00-00-00-01']['ip'] == '10.77.0.21', devices
assert devices['02-00-00-00-00-02']['ip'] == '192.168.5.22', devices
assert devices['02-00-00-00-00-03']['firmware'] == '1-4-6.00', devices
PY
cmp -s "$work/site_WEB1_01.cob" "$work/store/192.168.5.3/WEB1" || fail "the web file did not land"
cmp -s "$work/firmware.rom" "$work/store/10.77.0.3/X5" || fail "the firmware did not land"
# The logs that showed nothing in check mode do show the real run's commands.
grep -q " WRQ X5 10.77.0.1$" "$work/tftp.log" && grep -q " WRQ WEB1 192.168.5.10$" "$work/tftp.log" ||
    fail "the TFTP log lacks the uploads: $(cat "$work/tftp.log")"
grep -q "^000000FC.* 10.77.0.2$" "$work/ipsetup.log" ||
    fail "the IP-SETUP log lacks the move: $(cat "$work/ipsetup.log")"
setups=$(lines "$work/ipsetup.log") requests=$(lines "$work/tftp.log")

playbook second site.yml
expect_changed second site-a-computer 0
expect_changed second site-b-computer 0
[ "$(lines "$work/ipsetup.log")" = "$setups" ] || fail "the second run sent IP-SETUP again"
[ "$(lines "$work/tftp.log")" = "$requests" ] || fail "the second run uploaded again: $(cat "$work/tftp.log")"
echo "check, first and second run: $((SECONDS - started)) s"

module() { # name module arguments [host]: one task, on site a unless told (in check mode with
    # CHECK=1), its output in name.out
    in_client ansible "${4:-site-a-computer}" -i "$work/inventory.yml" -c local \
        -m "dovrel.devices.$2" -a "$3" ${CHECK:+--check} >"$work/$1.out" 2>&1
}
# force sends the web file that the history says the device holds already.
webs=$(grep -c " WRQ WEB1 " "$work/tftp.log")
module forced dovrel_web "ip=192.168.5.3 file=$work/site_WEB1_01.cob force=true" \
    site-b-computer || fail "forced: $(cat "$work/forced.out")"
grep -q "| CHANGED" "$work/forced.out" || fail "force changed nothing: $(cat "$work/forced.out")"
[ "$(grep -c " WRQ WEB1 " "$work/tftp.log")" -gt "$webs" ] ||
    fail "force did not upload again: $(cat "$work/tftp.log")"
# An upload of another file by address, from the command line: the device no longer holds the
# site's web file, and dovrel_web must say so however that upload was recorded.
head -c 10000 /dev/urandom >"$work/other_WEB1_01.cob"
in_client dovrel-cli upload-web --ip 192.168.5.3 "$work/other_WEB1_01.cob" >"$work/other.out" 2>&1 ||
    fail "the upload by address failed: $(cat "$work/other.out")"
module after-other dovrel_web "ip=192.168.5.3 file=$work/site_WEB1_01.cob" site-b-computer ||
    fail "dovrel_web after another upload failed: $(cat "$work/after-other.out")"
grep -q "| CHANGED" "$work/after-other.out" ||
    fail "dovrel_web took the device for holding its file: $(cat "$work/after-other.out")"
cmp -s "$work/site_WEB1_01.cob" "$work/store/192.168.5.3/WEB1" || fail "the web file did not land again"

# ansible-test turns deprecation warnings off; the old name's is part of what is tested here.
ANSIBLE_DEPRECATION_WARNINGS=1 playbook renamed renamed.yml --limit site-a-computer
grep -q "dovrel.devices.dovrel_devices has been deprecated" "$work/renamed.out" ||
    fail "the old name does not say it is deprecated: $(cat "$work/renamed.out")"

expect_failure() { # name module arguments text...: the task fails and says each text
    local name=$1 text
    ! module "$name" "$2" "$3" || fail "$name passed: $(cat "$work/$name.out")"
    shift 3
    for text in "$@"; do
        grep -qF -- "$text" "$work/$name.out" || {
            cat "$work/$name.out" >&2
            fail "$name: the failure does not say \"$text\""
        }
    done
}

expect_failure keeps-its-address dovrel_address "mac=02-00-00-00-00-05 ip=10.77.0.25" \
    "dovrel-cli set-ip failed (exit 1)" "did not answer at 10.77.0.25"
expect_failure reports-another-version dovrel_firmware \
    "ip=10.77.0.3 file=$work/site_WEB1_01.cob version=1-4-9.00 timeout=2" \
    "reports 1-4-6.00, not 1-4-9.00"

# dovrel-cli checks the addresses and MACs: it refuses a bad one (exit code 2), and an address
# where another device answers (exit code 1), before anything is sent, and its words are what the
# task shows (quoted as ansible's JSON output quotes them).
setups=$(lines "$work/ipsetup.log") requests=$(lines "$work/tftp.log")
expect_failure address-of-another-device dovrel_address "mac=02-00-00-00-00-01 ip=10.77.0.3" \
    "dovrel-cli set-ip failed (exit 1)" \
    "10.77.0.3 answers ICMP echo, and the device 02-00-00-00-00-03 answers the search there."
# Each case twice: check mode refuses what the real run refuses.
for CHECK in "" 1; do
    while IFS='|' read -r name module arguments texts; do
        IFS='|' read -ra texts <<<"$texts"
        expect_failure "$name${CHECK:+-check}" "$module" "$arguments" "${texts[@]}"
    done <<CASES
target-above-255|dovrel_devices_info|targets=10.77.0.300|dovrel-cli find failed (exit 2)|\"10.77.0.300\" is not an address
no-broadcast-no-targets|dovrel_devices_info|broadcast=false|dovrel-cli find failed (exit 2)|--no-broadcast needs --target
ip-of-five-parts|dovrel_address|mac=02-00-00-00-00-01 ip=10.77.0.1.5|dovrel-cli set-ip failed (exit 2)|invalid IP address: \"10.77.0.1.5\"
ip-part-above-255|dovrel_address|mac=02-00-00-00-00-01 ip=10.77.0.256|dovrel-cli set-ip failed (exit 2)|invalid IP address: \"10.77.0.256\"
old-ip-of-three-parts|dovrel_address|mac=02-00-00-00-00-01 ip=10.77.0.30 old_ip=10.77.0|dovrel-cli set-ip failed (exit 2)|invalid IP address: \"10.77.0\"
mac-of-five-pairs|dovrel_address|mac=02-00-00-00-01 ip=10.77.0.30|dovrel-cli set-ip failed (exit 2)|invalid MAC address: \"02-00-00-00-01\"
mac-mixing-separators|dovrel_address|mac=02-00:00-00-00-01 ip=10.77.0.30|dovrel-cli set-ip failed (exit 2)|invalid MAC address: \"02-00:00-00-00-01\"
web-ip-above-255|dovrel_web|ip=192.168.5.300 file=$work/site_WEB1_01.cob|dovrel-cli upload-web failed (exit 2)|invalid IP address: \"192.168.5.300\"
empty-image|dovrel_firmware|ip=10.77.0.3 file=$work/empty.rom version=1-4-7.00|dovrel-cli upload-fw failed (exit 2)|empty file, nothing to send
CASES
done
unset CHECK
# An image is made for one type: a device of another type is refused, in check mode too.
for CHECK in "" 1; do
    expect_failure "firmware-of-another-type${CHECK:+-check}" dovrel_firmware \
        "ip=10.77.0.21 file=$work/firmware.rom version=4-4-2.00" \
        "reports 1-4-5.00, of type 1; 4-4-2.00 is firmware for type 4: nothing sent"
done
unset CHECK
[ "$(lines "$work/ipsetup.log")" = "$setups" ] || fail "a refused task sent IP-SETUP: $(cat "$work/ipsetup.log")"
[ "$(lines "$work/tftp.log")" = "$requests" ] || fail "a refused task uploaded: $(cat "$work/tftp.log")"
echo "PASS: two sites moved, firmware and web file rolled out, second run changed nothing," \
    "the old name works, failures fail"
