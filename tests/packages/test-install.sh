#!/usr/bin/env bash
# The installed layout, from this build's install rules into a scratch prefix: the programs run
# from there, the demo finds the simulator among the helpers, and what a portable copy keeps
# beside itself (dvl.ini, cob/, the converter) is in the user's documents folder, never in the
# prefix.
#   test-install.sh BUILD_DIR
set -euo pipefail
build=$1

source "$(dirname "${BASH_SOURCE[0]}")/../archive/packed-program.sh"

prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$work/install.log")"
for file in bin/dovrel bin/dovrel-cli libexec/dovrel/dovrel-devsim share/doc/dovrel/dvlen.htm \
    share/doc/dovrel/dvlcz.htm; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done

folder=$HOME/Documents/KorvoLoggers/Dovrel
listing() {
    (cd "$prefix" && find . -printf '%p %s %T@\n' | sort)
}
installed=$(listing)

(cd / && exec "$prefix/bin/dovrel") &
pid=$!
wait_started "$pid"
stop "$pid"
grep -q '^\[PATHS\]' "$folder/dvl.ini" 2>/dev/null ||
    fail "no dvl.ini with paths in $folder: $(ls -A "$folder")"
echo "PASS: the installed dovrel keeps dvl.ini in the user's documents folder"

version=$(cd / && "$prefix/bin/dovrel-cli" --version)
[ "$version" = "version 1.1.00" ] || fail "dovrel-cli --version printed: $version"
(cd / && "$prefix/bin/dovrel-cli" --demo find >"$work/found" 2>"$work/err") ||
    fail "dovrel-cli --demo find: $(cat "$work/found" "$work/err")"
grep -q "Boiler room" "$work/found" || fail "dovrel-cli --demo find listed: $(cat "$work/found")"
echo "PASS: dovrel-cli --version and --demo find run from the prefix, the simulator among its helpers"

# A converter of the user's, in that folder, builds from a folder of pages there into its cob/.
mkdir "$folder/pages"
printf '#!/bin/sh\n# Called as: web2cob.exe /d FOLDER /o FILE\n: >"$4"\n' >"$folder/web2cob.exe"
chmod +x "$folder/web2cob.exe"
made=$(cd "$folder" && "$prefix/bin/dovrel-cli" build --source pages 2>"$work/err") ||
    fail "dovrel-cli build: $(cat "$work/err")"
[ "$made" = "$folder/cob/pages/pages_WEB1_01.cob" ] && [ -f "$made" ] ||
    fail "dovrel-cli build made \"$made\": $(cat "$work/err")"
echo "PASS: the installed dovrel-cli builds into cob/ of the user's documents folder"

[ "$(listing)" = "$installed" ] ||
    fail "the programs wrote into the prefix: $(diff <(echo "$installed") <(listing))"
echo "PASS: nothing was written into the prefix"
