#!/usr/bin/env bash
# The dovrel.devices collection against simulated devices: two sites, each an adapter of the
# client on a segment of its own, driven by ansible-playbook inside the bed's client namespace
# with the built dovrel-cli. Check mode sends nothing, the first run changes each device, the
# second changes nothing; a device that keeps its address and a bad argument fail their tasks.
#   test-ansible.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/1/ns/net)" ]; then
    echo "FAIL: not in a network namespace of its own; run it through scripts/test.sh" >&2
    exit 1
fi
if ! command -v ansible-playbook >/dev/null; then
    echo "SKIP: ansible-playbook not found (bash scripts/test.sh installs ansible-core)" >&2
    exit 77
fi

tag=dvl$$a
work=$(mktemp -d)
simulator=
cleanup() {
    [ -z "$simulator" ] || kill "$simulator" 2>/dev/null || true
    [ -z "$simulator" ] || wait "$simulator" 2>/dev/null || true
    bash "$source/tests/bed/dvl-bed.sh" down "$tag" || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Site a: 10.77.0.0/16 through the client's first adapter; site b: 192.168.5.0/24 on segment 1.
# d1 and d2 move, d3 takes firmware, d4 a web file (and restarts after it), d5 keeps its address.
bash "$source/tests/bed/dvl-bed.sh" up "$tag" 10.77.0.1/16,1:192.168.5.10/24 \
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
coproc SIM { exec "$build/bin/dovrel-devsim" --config "$work/devices.json" --log "$work/ipsetup.log" \
    --store "$work/store" --tftp-log "$work/tftp.log" 2>&1; }
simulator=$SIM_PID
read -r -t 10 ready <&"${SIM[0]}" || true
[ "${ready:-}" = ready ] || fail "the simulator did not start: ${ready:-no output}"

{ echo 'version 4-6.00'; head -c 20000 /dev/urandom; } >"$work/firmware.rom"
head -c 30000 /dev/urandom >"$work/site_WEB1_01.cob"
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
# A wrapper that notes each start of dovrel-cli, for the arguments that must stop before it.
cat >"$work/noted-cli" <<SH
#!/bin/sh
echo "\$*" >>"$work/cli-starts"
exec "$build/bin/dovrel-cli" "\$@"
SH
chmod +x "$work/noted-cli"

export HOME=$work/home ANSIBLE_LOCAL_TEMP=$work/home/tmp ANSIBLE_REMOTE_TEMP=$work/home/tmp
export ANSIBLE_COLLECTIONS_PATH=$source/ansible ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0
export ANSIBLE_HOST_KEY_CHECKING=0 ANSIBLE_RETRY_FILES_ENABLED=0 PATH=$build/bin:$PATH
mkdir -p "$HOME/tmp"
in_client() { ip netns exec "${tag}cl" "$@"; }
playbook() { # name [ansible-playbook arguments...]
    local name=$1 status=0
    shift
    in_client ansible-playbook -v -i "$work/inventory.yml" -c local "$@" "$here/site.yml" \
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
playbook check --check
expect_changed check site-a-computer 2
expect_changed check site-b-computer 2
[ "$(lines "$work/ipsetup.log")" = 0 ] || fail "check mode sent IP-SETUP: $(cat "$work/ipsetup.log")"
[ "$(lines "$work/tftp.log")" = 0 ] || fail "check mode sent TFTP requests: $(cat "$work/tftp.log")"
grep -q "would move 02-00-00-00-00-01 from 10.77.0.2 to 10.77.0.21" "$work/check.out" ||
    fail "check mode did not say what it would change: $(cat "$work/check.out")"

playbook first
expect_changed first site-a-computer 2
expect_changed first site-b-computer 2
in_client "$build/bin/dovrel-cli" find --json >"$work/found.json"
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

playbook second
expect_changed second site-a-computer 0
expect_changed second site-b-computer 0
[ "$(lines "$work/ipsetup.log")" = "$setups" ] || fail "the second run sent IP-SETUP again"
[ "$(lines "$work/tftp.log")" = "$requests" ] || fail "the second run uploaded again: $(cat "$work/tftp.log")"
echo "check, first and second run: $((SECONDS - started)) s"

module() { # name host module arguments: runs one task, its output in name.out
    in_client ansible "$2" -i "$work/inventory.yml" -c local -m "dovrel.devices.$3" -a "$4" \
        >"$work/$1.out" 2>&1
}
expect_failure() { # name text...
    local name=$1 text
    shift
    for text in "$@"; do
        grep -qF -- "$text" "$work/$name.out" || {
            cat "$work/$name.out" >&2
            fail "$name: the failure does not say \"$text\""
        }
    done
}

module asked site-a-computer dovrel_devices "targets=10.77.0.3 broadcast=false" ||
    fail "a search by address failed: $(cat "$work/asked.out")"
[ "$(grep -o '"mac": "[^"]*"' "$work/asked.out")" = '"mac": "02-00-00-00-00-03"' ] ||
    fail "a search of one address found another set: $(cat "$work/asked.out")"
! module bad-target site-a-computer dovrel_devices "targets=10.77.0.300" ||
    fail "a bad target passed: $(cat "$work/bad-target.out")"
expect_failure bad-target "dovrel-cli find failed (exit 2)" "10.77.0.300"

! module stays site-a-computer dovrel_address "mac=02-00-00-00-00-05 ip=10.77.0.25" ||
    fail "a device that kept its address passed: $(cat "$work/stays.out")"
expect_failure stays "dovrel-cli set-ip failed (exit 1)" "did not answer at 10.77.0.25"

! module version site-a-computer dovrel_firmware \
    "ip=10.77.0.3 file=$work/site_WEB1_01.cob version=1-4-9.00 timeout=2" ||
    fail "a device that reports another version passed: $(cat "$work/version.out")"
expect_failure version "reports 1-4-6.00, not 1-4-9.00"

# Bad arguments stop before dovrel-cli starts, so before anything is sent.
while read -r name arguments; do
    ! module "$name" site-a-computer dovrel_address "dovrel_cli=$work/noted-cli $arguments" ||
        fail "$name passed: $(cat "$work/$name.out")"
    expect_failure "$name" "is not"
done <<'CASES'
five-parts mac=02-00-00-00-00-01 ip=10.77.0.1.5
part-above-255 mac=02-00-00-00-00-01 ip=10.77.0.256
mac-of-five-pairs mac=02-00-00-00-01 ip=10.77.0.30
CASES
[ ! -e "$work/cli-starts" ] || fail "dovrel-cli started for a bad argument: $(cat "$work/cli-starts")"
echo "PASS: two sites moved, firmware and web file rolled out, second run changed nothing"
