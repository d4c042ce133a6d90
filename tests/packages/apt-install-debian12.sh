#!/usr/bin/env bash
# Shows that apt installs the Debian package on a fresh Debian 12 with its dependencies, and that
# the installed layout works there: debootstrap lays out a minimal bookworm in a scratch folder
# (from the Debian mirror that this machine's apt uses), apt-get installs the package in it with
# man-db and bash-completion beside it, and the installed programs then run in that system,
# inside a network namespace of their own: dovrel --version, dovrel-cli --version and --demo
# find, the window program under the offscreen platform, man dovrel-cli, the completion as
# bash-completion loads it, and the menu entry with its icon. Needs root and downloads some
# 140 MB from Debian's archive, so it is not part of the suite.
#   apt-install-debian12.sh DEB   (scripts/deb.sh writes one into dist/)
set -euo pipefail
deb=$(realpath "$1")
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/../../scripts/packages.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || fail "debootstrap and chroot need root"
ensure_packages debootstrap

mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list)
root=$(mktemp -d /var/tmp/dovrel-debian12.XXXXXX)
cleanup() {
    umount -R "$root/proc" "$root/dev" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT

echo "== debootstrap bookworm from $mirror into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 ||
    fail "debootstrap: $(tail -20 "$root.log")"
rm -f "$root.log"
cp "$deb" "$root/tmp/"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
echo "== apt-get install ./$(basename "$deb") man-db bash-completion"
chroot "$root" apt-get update -q >/dev/null
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    "/tmp/$(basename "$deb")" man-db bash-completion
umount -R "$root/proc" "$root/dev"

# The checks run in the installed system as its root, in namespaces of their own; the system is
# made the namespace's root (pivot_root), since a chrooted process may make no user namespace,
# which the demo needs.
unshare --net --mount --fork bash -s "$root" <<'INSIDE'
set -euo pipefail
root=$1
mount --make-rprivate /
mount --bind "$root" "$root"
# ip netns mounts a sysfs of its own, which a user namespace may do only where one is visible.
mount --rbind /dev "$root/dev"
mount --rbind /sys "$root/sys"
cd "$root"
mkdir -p old
pivot_root . old
exec /bin/bash -s <<'SYSTEM'
set -euo pipefail
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
mount -t proc proc /proc
umount -l /old
rmdir /old
mount -t tmpfs tmpfs /tmp
ip link set lo up
export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime LANG=C.UTF-8
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

echo "dovrel --version: $(dovrel --version)"
echo "dovrel-cli --version: $(dovrel-cli --version)"
dovrel-cli --demo find >/tmp/found 2>&1 || fail "dovrel-cli --demo find: $(cat /tmp/found)"
grep -q "Boiler room" /tmp/found || fail "dovrel-cli --demo find listed: $(cat /tmp/found)"
echo "PASS: dovrel-cli --demo find in the installed system:"
cat /tmp/found

# The documents folder, which dovrel-cli made already, shows that the window listens for SIGTERM.
rm -rf "$HOME/Documents"
QT_QPA_PLATFORM=offscreen dovrel &
pid=$!
for ((tries = 0; tries < 100; tries++)); do
    [ -d "$HOME/Documents/KorvoLoggers/Dovrel" ] && break
    sleep 0.1
done
kill -TERM "$pid"
wait "$pid" || fail "dovrel ended with $? after SIGTERM"
[ -f "$HOME/Documents/KorvoLoggers/Dovrel/dvl.ini" ] || fail "dovrel wrote no dvl.ini into the documents"
echo "PASS: dovrel starts on the system's Qt and keeps dvl.ini in ~/Documents/KorvoLoggers/Dovrel"

man -P cat dovrel-cli 2>/dev/null | grep -q "upload-web" || fail "man dovrel-cli shows no commands"
echo "PASS: man dovrel-cli: $(man -P cat dovrel-cli 2>/dev/null | sed -n '4p' | sed 's/^ *//')"
completion=$(bash -c 'source /usr/share/bash-completion/bash_completion
    _completion_loader dovrel-cli; complete -p dovrel-cli')
[[ $completion == *_dovrel_cli* ]] || fail "bash-completion loads no completion for dovrel-cli"
echo "PASS: bash-completion loads: $completion"
grep -qx 'Exec=dovrel' /usr/share/applications/dovrel.desktop &&
    [ -f /usr/share/icons/hicolor/128x128/apps/dovrel.png ] || fail "no menu entry with its icon"
echo "PASS: the menu entry /usr/share/applications/dovrel.desktop and its icon are installed"
SYSTEM
INSIDE
echo "PASS: apt installs $(basename "$deb") on a fresh Debian 12, and it runs there"
