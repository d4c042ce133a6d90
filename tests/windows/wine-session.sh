#!/usr/bin/env bash
# Runs inside the network namespace that run-under-wine.sh made for it, from wineboot to
# wineserver -k: the unpacked ZIP in an empty Wine prefix, its command line against simulated
# devices on a bridge of this namespace, the installer over an older copy of itself and out
# again, then the Windows tests of the build.
#   wine-session.sh ZIP MSI BUILD_DIR WINEPATH SIMULATOR   (TARGET: the MinGW-w64 target's
#   prefix; SIMULATOR: the Linux build's dovrel-devsim)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

source "$HERE/wine-bed.sh"
source "$HERE/../../scripts/skipped-cases.sh"

# Every library a file of the folder loads is in the folder or is part of Windows itself.
check_imports() {
    local program=$1 file dll system32=$WINEPREFIX/drive_c/windows/system32
    while IFS= read -r -d '' file; do
        for dll in $("$TARGET-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
            # API sets are names that Windows itself resolves.
            [[ "${dll,,}" =~ ^(api|ext)-ms-win- ]] && continue
            if ! find "$(dirname "$file")" "$program" "$system32" -maxdepth 1 -iname "$dll" |
                grep -q .; then
                fail "${file#"$program"/} needs $dll, which is not in the ZIP"
            fi
        done
    done < <(find "$program" -iname '*.exe' -print0 -o -iname '*.dll' -print0)
}

# The registry key is made at start, before the window shows.
wait_started() {
    local pid=$1 tries
    for ((tries = 0; tries < 300; tries++)); do
        wine reg query 'HKCU\Software\KorvoLoggers\Dovrel' >/dev/null 2>&1 && return 0
        kill -0 "$pid" 2>/dev/null || fail "dovrel.exe ended by itself"
        sleep 0.1
    done
    fail "dovrel.exe did not start within 30 s"
}

# The window appears after the key is made; the close is asked again until it ends the program.
close_window() {
    local pid=$1 tries
    for ((tries = 0; tries < 30; tries++)); do
        wine taskkill /im dovrel.exe >/dev/null 2>&1 || true
        sleep 1
        kill -0 "$pid" 2>/dev/null || return 0
    done
    kill -KILL "$pid"
    fail "dovrel.exe did not end within 30 s of its window's close"
}

# The ZIP, unpacked into an empty folder of the fresh prefix, runs with nothing but itself.
check_zip() {
    local zip=$1 folder="$WINEPREFIX/drive_c/Unpacked here" program file version pid status=0
    mkdir "$folder"
    unzip -q "$zip" -d "$folder"
    program=$(find "$folder" -mindepth 1 -maxdepth 1 -type d)
    PROGRAM=$program
    for file in dovrel.exe dovrel-cli.exe dvlen.htm dvlcz.htm platforms/qwindows.dll \
        styles/qwindowsvistastyle.dll licenses/LICENSE licenses/LGPL-3.txt licenses/GPL-3.txt \
        licenses/Qt.txt licenses/gcc-mingw-w64-base.txt licenses/mingw-w64-common.txt; do
        [ -f "$program/$file" ] || fail "$file is not in the ZIP"
    done
    grep -q "GCC RUNTIME LIBRARY EXCEPTION" "$program/licenses/gcc-mingw-w64-base.txt" ||
        fail "the ZIP's compiler runtime notice lacks the GCC runtime library exception"
    grep -q "winpthreads" "$program/licenses/mingw-w64-common.txt" ||
        fail "the ZIP's MinGW-w64 notice does not cover winpthreads"
    grep -q "Qt6Network.dll" "$program/licenses/Qt.txt" &&
        grep -q "Debian's source package qt6-base, version " "$program/licenses/Qt.txt" ||
        fail "the ZIP's Qt notice names neither the libraries nor their source: $(cat "$program/licenses/Qt.txt")"
    check_imports "$program"
    version=$(cd "$program" && wine ./dovrel-cli.exe --version | tr -d '\r')
    [ "$version" = "version 1.1.00" ] || fail "dovrel-cli.exe --version printed: $version"
    if wine reg query 'HKCU\Software\KorvoLoggers\Dovrel' >/dev/null 2>&1; then
        fail "the fresh prefix already holds the program's registry key"
    fi
    (cd "$program" && exec wine ./dovrel.exe) &
    pid=$!
    wait_started "$pid"
    close_window "$pid"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "dovrel.exe ended with $status after its window was closed"
    [ -s "$program/dvl.ini" ] || fail "no dvl.ini beside dovrel.exe"
    grep -q '^\[PATHS\]' "$program/dvl.ini" || fail "dvl.ini holds no paths: $(cat "$program/dvl.ini")"
    echo "PASS: the ZIP runs where it is unpacked, in an empty Wine prefix"
}

# The entries among the installed programs that name Dovrel, one a line: the key (the
# ProductCode), the version and the publisher.
installed_products() {
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
        tr -d '\r' | awk '
            function flush() { if (name == "Dovrel") print key, version, publisher }
            function value() { return substr($0, index($0, "REG_SZ") + 10) }
            /^HKEY_/ { flush(); key = $0; sub(/.*\\/, "", key); name = version = publisher = ""; next }
            $1 == "DisplayName" { name = value() }
            $1 == "DisplayVersion" { version = value() }
            $1 == "Publisher" { publisher = value() }
            END { flush() }'
}

msiexec_ok() { # arguments...
    wine msiexec "$@" /qn /l*v "Z:${BED//\//\\}\\msiexec.log" ||
        fail "msiexec $* ended with $?: $(tr -d '\r' <"$BED/msiexec.log" | grep -i 'error' | head)"
}

# A Windows path of this prefix as the folder or file it is here.
unix_path() {
    readlink -f "$(winepath -u "$1" 2>/dev/null)"
}

# One version below the given one: its last part that is not 0, less one.
lower_version() {
    local parts index
    IFS=. read -r -a parts <<<"$1"
    for ((index = ${#parts[@]} - 1; index >= 0; index--)); do
        if [ "${parts[index]}" -gt 0 ]; then
            parts[index]=$((parts[index] - 1))
            break
        fi
    done
    (IFS=.; echo "${parts[*]}")
}

# The installer as company IT deploys it: silently, over an older copy of itself, which it
# replaces, into Program Files, with a Start menu shortcut and an entry among the installed
# programs. Sets INSTALLED (the folder) and SHORTCUT.
check_installer() {
    local msi=$1 version older products icon
    version=$(basename "$msi" | sed 's/^dovrel-\(.*\)-x64\.msi$/\1/')
    older=$(lower_version "$version")
    bash "$HERE/../../packaging/windows/make-msi.sh" "$ZIP" "$BED/dovrel-$older-x64.msi" "$older"
    msiexec_ok /i "Z:${BED//\//\\}\\dovrel-$older-x64.msi"
    products=$(installed_products)
    [ "$(awk '{ print $2 }' <<<"$products")" = "$older" ] ||
        fail "after installing $older the installed programs list: $products"
    msiexec_ok /i "Z:${msi//\//\\}"
    products=$(installed_products)
    [ "$(wc -l <<<"$products")" = 1 ] && [ "$(cut -d' ' -f2- <<<"$products")" = "$version Korvo Loggers" ] ||
        fail "after the upgrade to $version the installed programs list: $products"
    INSTALLED=$(unix_path 'C:\Program Files\Dovrel')
    [ "$(cd "$INSTALLED" && find . -type f | sort)" = "$(cd "$PROGRAM" && find . -type f ! -name dvl.ini | sort)" ] ||
        fail "Program Files\\Dovrel holds other files than the ZIP: $(cd "$INSTALLED" && find . -type f)"
    icon=$(wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *ProductIcon *REG_SZ *//p')
    [ -f "$(unix_path "$icon")" ] || fail "the installed program's icon \"$icon\" is not there"
    SHORTCUT=$(find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/Dovrel.lnk')
    [ -n "$SHORTCUT" ] && grep -aq 'dovrel.exe' "$SHORTCUT" ||
        fail "no Start menu shortcut to dovrel.exe: $(find "$WINEPREFIX/drive_c" -name '*.lnk')"
    echo "PASS: the installer replaces $older with $version in Program Files, with a shortcut in the Start menu and an entry among the installed programs (version, publisher, icon)"
}

# The installed programs run from Program Files, and the window keeps its dvl.ini in the user's
# documents, since the users cannot write the program's folder. Sets DOCUMENTS.
check_installed_run() {
    local pid status=0
    [ "$(cd "$INSTALLED" && wine ./dovrel-cli.exe --version | tr -d '\r')" = "version 1.1.00" ] ||
        fail "the installed dovrel-cli.exe --version did not print the version"
    wine reg delete 'HKCU\Software\KorvoLoggers\Dovrel' /f >/dev/null
    (cd "$INSTALLED" && exec wine ./dovrel.exe) &
    pid=$!
    wait_started "$pid"
    close_window "$pid"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "the installed dovrel.exe ended with $status after its window was closed"
    DOCUMENTS=$(unix_path "$(wine cmd /c echo '%USERPROFILE%\Documents' | tr -d '\r')")/KorvoLoggers/Dovrel
    grep -q '^\[PATHS\]' "$DOCUMENTS/dvl.ini" 2>/dev/null ||
        fail "the installed dovrel.exe wrote no dvl.ini into $DOCUMENTS: $(ls -A "$DOCUMENTS" 2>&1)"
    [ ! -e "$INSTALLED/dvl.ini" ] || fail "the installed dovrel.exe wrote dvl.ini into Program Files"
    echo "PASS: the installed programs run from Program Files; the window keeps dvl.ini in the user's documents"
}

# The silent uninstall takes away all of the program, and none of the user's settings and history.
check_uninstall() {
    local msi=$1
    msiexec_ok /x "Z:${msi//\//\\}"
    [ -z "$(installed_products)" ] || fail "after the uninstall the installed programs list: $(installed_products)"
    [ ! -e "$INSTALLED" ] || fail "the uninstall left $(find "$INSTALLED")"
    [ ! -e "$SHORTCUT" ] || fail "the uninstall left the Start menu shortcut"
    if wine reg query 'HKLM\SOFTWARE\KorvoLoggers\Dovrel' >/dev/null 2>&1; then
        fail "the uninstall left the record of the installed folder"
    fi
    wine reg query 'HKCU\Software\KorvoLoggers\Dovrel' >/dev/null 2>&1 ||
        fail "the uninstall took the user's settings in the registry"
    [ -f "$DOCUMENTS/dvl.ini" ] || fail "the uninstall took the user's dvl.ini"
    [ -s "$(unix_path 'C:\ProgramData\KorvoLoggers\Dovrel\history.jsonl')" ] ||
        fail "the uninstall took the history"
    echo "PASS: the silent uninstall leaves nothing of the program, and the user's settings and history"
}

# dovrel-cli.exe of the unpacked ZIP, with its standard output and error in files of the bed;
# CLI_LOCALE, where set, is its LC_ALL (given through env: this shell need not know the locale).
cli() {
    (cd "$PROGRAM" && exec env ${CLI_LOCALE:+"LC_ALL=$CLI_LOCALE"} wine ./dovrel-cli.exe "$@" \
        >"$BED/out" 2>"$BED/err")
}

cli_ok() {
    cli "$@" || fail "dovrel-cli.exe $* ended with $?: $(cat "$BED/out" "$BED/err")"
}

# The adapter of the bed, by the name Wine gives it.
check_adapters() {
    cli_ok adapters --json
    ADAPTER_NAME=$(python3 -c 'import json, sys
for adapter in json.load(open(sys.argv[1], encoding="utf-8")):
    if adapter["address"] == sys.argv[2]:
        print(adapter["name"])' "$BED/out" "$BED_ADAPTER")
    [ -n "$ADAPTER_NAME" ] || fail "adapters --json does not list $BED_ADAPTER: $(cat "$BED/out")"
    echo "PASS: adapters lists $ADAPTER_NAME ($BED_ADAPTER)"
}

# With the default route on the link itself Wine cannot list the adapters: that is said as such.
check_adapter_list_failure() {
    local status=0
    ip route replace default dev dvlwbr
    cli adapters || status=$?
    ip route replace default via 192.168.1.1
    [ "$status" = 1 ] || fail "adapters without an adapter list ended with $status: $(cat "$BED/out")"
    grep -q "The list of network adapters could not be read: system error" "$BED/err" ||
        fail "adapters without an adapter list said: $(cat "$BED/err")"
    echo "PASS: an adapter list that cannot be read is reported as such: $(tr -d '\r' <"$BED/err")"
}

# Wine takes a program's ANSI code page from LC_ALL, even one this system lacks: the JSON is UTF-8,
# with the right characters, under code page 932 too.
check_find() {
    local outside="queries to 10.1.1.52 follow the routing table"
    CLI_LOCALE=ja_JP.UTF-8 cli_ok find --json
    python3 "$HERE/check-devices.py" "$BED/out" "$BED/devices.json" "$ADAPTER_NAME" \
        "$BED_ADAPTER" || fail "find --json: $(cat "$BED/err")"
    if grep -q "The system refused to pin the outgoing adapter" "$BED/err"; then
        grep -q "$outside" "$BED/err" || fail "find's note on the unpinned adapter: $(cat "$BED/err")"
        echo "PASS: find --json lists every device in UTF-8 JSON under LC_ALL=ja_JP.UTF-8 (ANSI code page 932), the system refusing to pin the adapter"
    else
        echo "PASS: find --json lists every device in UTF-8 JSON under LC_ALL=ja_JP.UTF-8 (ANSI code page 932)"
    fi
}

# The text table into a file is UTF-8 too, whatever the code page.
check_find_table() {
    cli_ok find
    grep -q "$(printf 'K\xc3\xbchlraum S\xc3\xbcd')" "$BED/out" ||
        fail "find's table does not hold the description in UTF-8: $(od -c "$BED/out" | head -20)"
    echo "PASS: find's table writes the description in UTF-8"
}

# Into a file, every line of the CSV ends with CR LF once: no CR of the text mode before it.
check_find_csv() {
    cli_ok find --csv
    python3 - "$BED/out" <<'PY' || fail "find --csv has other line ends: $(od -c "$BED/out" | head -20)"
import sys
data = open(sys.argv[1], 'rb').read()
lines = data.split(b'\r\n')
assert len(lines) > 2 and lines[-1] == b'', lines
assert all(b'\r' not in line and b'\n' not in line for line in lines), lines
PY
    echo "PASS: find --csv ends each of its $(($(tr -cd '\n' <"$BED/out" | wc -c))) lines with CR LF once"
}

# "pages\" typed in cmd.exe arrives as pages" (a backslash before a quote escapes it): the quote
# is dropped from file and folder arguments.
check_trailing_quote() {
    cli_ok upload-fw --check --ip 192.168.1.53 "Z:${BED//\//\\}\\file-X5\""
    grep -q "Checked: nothing was sent." "$BED/out" || fail "the file with its quote: $(cat "$BED/out" "$BED/err")"
    # The folder goes again with what the build made, so that the program folder is the ZIP's.
    local status=0 cob=
    [ -e "$PROGRAM/cob" ] || cob="$PROGRAM/cob"
    mkdir "$PROGRAM/pages"
    echo '<html></html>' >"$PROGRAM/pages/index.htm"
    cli build --source 'pages"' || status=$?
    rm -rf "$PROGRAM/pages" ${cob:+"$cob"}
    if [ "$status" = 2 ] || grep -q "no such folder" "$BED/err"; then
        fail "build --source with its quote ended with $status: $(cat "$BED/err")"
    fi
    echo "PASS: a quote left by a trailing backslash is dropped from a file and a folder"
}

# --demo needs Linux: the help says so, and a run is refused in one line.
check_demo_refused() {
    local status=0
    cli_ok --help
    grep -q -- "--demo *Linux only, refused here" "$BED/out" || fail "--help on --demo: $(cat "$BED/out")"
    cli --demo find || status=$?
    [ "$status" = 1 ] || fail "--demo find ended with $status: $(cat "$BED/err")"
    grep -q "^dovrel-cli: --demo needs a private network (Linux" "$BED/err" ||
        fail "--demo find said: $(cat "$BED/err")"
    echo "PASS: --help marks --demo as Linux only, and a run with it is refused"
}

# Uploads land byte for byte in the device's store; a web upload sees the restart.
check_upload() {
    local command=$1 ip=$2 remote=$3 size=$4
    head -c "$size" /dev/urandom >"$BED/file-$remote"
    cli_ok "$command" --ip "$ip" "Z:${BED//\//\\}\\file-$remote"
    cmp -s "$BED/file-$remote" "$BED/store/$ip/$remote" ||
        fail "$command: the device did not store the file as sent: $(cat "$BED/out")"
    if [ "$remote" = WEB1 ]; then
        grep -q "Device restart done." "$BED/out" || fail "$command: no restart seen: $(cat "$BED/out")"
    fi
    echo "PASS: $command of $size bytes to $ip lands byte for byte ($(grep -o 'Transfer successful.*' "$BED/out" | tr -d '\r'))"
}

move_device() {
    local from=$1 to=$2
    cli_ok set-ip --mac 02-00-00-00-01-52 --ip "$to" --old "$from"
    grep -q "The device answers at $to" "$BED/out" ||
        fail "set-ip did not see the device at its new address: $(cat "$BED/out")"
    ip -n dvlwd1 -4 addr show dev dvlwd1 | grep -q "inet $to/" ||
        fail "the device does not hold $to: $(ip -n dvlwd1 -4 addr show dev dvlwd1)"
}

# The device goes back, so that the bed is as devices.json says for the tests after.
check_set_ip() {
    move_device 192.168.1.52 192.168.1.62
    move_device 192.168.1.62 192.168.1.52
    echo "PASS: set-ip moves the device and sees it at its new address, and back"
}

check_devices() {
    check_adapters
    check_adapter_list_failure
    check_find
    check_find_table
    check_find_csv
    check_upload upload-fw 192.168.1.53 X5 $((1536 * 1024))
    check_upload upload-web 192.168.1.51 WEB1 $((256 * 1024))
    check_trailing_quote
    check_demo_refused
    check_set_ip
}

# The window tests that talk to devices cannot make a bed under Windows: they are handed this one,
# in Windows paths through the drive Z: that Wine maps to /.
hand_bed_to_tests() {
    set_wine_variable DOVREL_BED_DEVICES "Z:${BED//\//\\}\\devices.json"
    set_wine_variable DOVREL_BED_STORE "Z:${BED//\//\\}\\store"
    set_wine_variable DOVREL_BED_ADAPTER_NAME "$ADAPTER_NAME"
    set_wine_variable DOVREL_BED_ADAPTER "$BED_ADAPTER"
    set_wine_variable DOVREL_BED_SET_IP "192.168.1.54 192.168.1.64"
    set_wine_variable DOVREL_BED_UPLOAD 192.168.1.55
}

# The tests keep the user store under registry keys of their own, which they remove.
run_windows_tests() {
    local build=$1 path=$2
    local status=0
    WINEPATH=$path ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" || status=$?
    list_skipped "$build" "under Wine"
    [ "$status" = 0 ] || fail "the Windows tests failed"
    if wine reg query 'HKCU\Software\DovrelTests' >/dev/null 2>&1; then
        fail "a test left its registry key behind: $(wine reg query 'HKCU\Software\DovrelTests' /s)"
    fi
}

main() {
    local msi=$2 build=$3 path=$4
    ZIP=$1 SIMULATOR=$5
    check_own_namespace
    start_wine
    check_zip "$ZIP"
    check_devices
    check_installer "$msi"
    check_installed_run
    check_uninstall "$msi"
    set_wine_variable QT_QPA_PLATFORM offscreen
    hand_bed_to_tests
    run_windows_tests "$build" "$path"
}

main "$@"
