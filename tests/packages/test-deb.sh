#!/usr/bin/env bash
# The Debian package, made by CPack from this build and read back: its files and their modes, its
# control fields, the desktop entry and the AppStream metadata through their validators, lintian,
# and the manual pages and the completion against the packaged programs' own --help.
#   test-deb.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2

# The packaged programs are started for their --help; that happens here only in a network of
# this test's own.
if [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/1/ns/net)" ]; then
    echo "FAIL: not in a network namespace of its own; run it through scripts/test.sh" >&2
    exit 1
fi
for tool in dpkg-deb lintian desktop-file-validate appstreamcli man; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/test.sh installs it)"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# The programs' --help makes their per-user folders; they go into a home of the test's own.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
mkdir "$HOME"

cpack -G DEB -B "$work/package" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    fail "cpack -G DEB: $(cat "$work/cpack.log")"
deb="$work/package/dovrel_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/package")"

# Every file with its mode and owner; folders aside.
icons=
for size in 16 22 24 32 48 64 128 256; do
    icons+="-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x${size}/apps/dovrel.png"$'\n'
done
expected=$(sort <<LIST
-rwxr-xr-x root/root ./usr/bin/dovrel
-rwxr-xr-x root/root ./usr/bin/dovrel-cli
-rwxr-xr-x root/root ./usr/libexec/dovrel/demo/web2cob.exe
-rwxr-xr-x root/root ./usr/libexec/dovrel/dovrel-devsim
-rw-r--r-- root/root ./usr/share/applications/dovrel.desktop
-rw-r--r-- root/root ./usr/share/bash-completion/completions/dovrel-cli
-rw-r--r-- root/root ./usr/share/doc/dovrel/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/dovrel/copyright
-rw-r--r-- root/root ./usr/share/doc/dovrel/dvlcz.htm
-rw-r--r-- root/root ./usr/share/doc/dovrel/dvlen.htm
${icons}-rw-r--r-- root/root ./usr/share/man/man1/dovrel-cli.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/dovrel.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/com.korvologgers.dovrel.metainfo.xml
LIST
)
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort)
[ "$listed" = "$expected" ] ||
    fail "the package's files differ from the expected ones:$(diff <(echo "$expected") <(echo "$listed") | sed -n 's/^[<>]/\n&/p')"
echo "PASS: the package holds the installed layout, with its modes"

field() {
    dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = dovrel ] && [ "$(field Version)" = "$version" ] &&
    [ "$(field Architecture)" = amd64 ] || fail "control fields: $(dpkg-deb -f "$deb")"
depends=$(field Depends)
for package in libqt6core6 libqt6network6 libqt6widgets6 qt6-qpa-plugins iputils-ping; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends lacks $package: $depends"
done
echo "PASS: control fields, and the dependencies of the programs' libraries: $depends"

root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/dovrel.desktop" ||
    fail "desktop-file-validate found faults"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.korvologgers.dovrel.metainfo.xml" ||
    fail "appstreamcli found faults"
grep -qx 'Icon=dovrel' "$root/usr/share/applications/dovrel.desktop" ||
    fail "the desktop entry names another icon than the packaged one"
echo "PASS: the desktop entry and the metadata pass their validators"

# Errors and warnings; the informational tags are left to the note.
lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 ||
    fail "lintian: $(grep -v 'running with root privileges' "$work/lintian")"
echo "PASS: lintian reports neither errors nor warnings"

# The options, one a line with their names apart by blanks, of a QCommandLineParser help.
help_options() { # help-text-file
    sed -n 's/^  \(-[^ ]*\(, -[^ ]*\)*\)\( <[^>]*>\)\{0,1\}\(  .*\)\{0,1\}$/\1/p' "$1" | tr -d ','
}

# The options a manual page lists in one section (or one subsection of COMMANDS), as above.
page_options() { # rendered-page section [subsection]
    awk -v section="$2" -v subsection="${3:-}" '
        /^[A-Z]/ { in_section = ($0 == section); in_sub = (subsection == ""); next }
        in_section && /^   [^ ]/ { name = $0; sub(/^ +/, "", name); in_sub = (name == subsection); next }
        in_section && in_sub && /^       -/ { line = $0; sub(/^ +/, "", line)
            sub(/ [^-].*$/, "", line); gsub(/,/, "", line); print line }' "$1"
}

render() { # page
    MANWIDTH=200 man -l "$1" 2>"$work/man.err"
    [ ! -s "$work/man.err" ] || fail "man -l $1: $(cat "$work/man.err")"
}

cli=$root/usr/bin/dovrel-cli
"$cli" --help >"$work/help"
mapfile -t commands < <(sed -n '/^Commands:$/,/^$/s/^  \([a-z][^ ]*\) .*/\1/p' "$work/help")
[ "${#commands[@]}" -gt 0 ] || fail "dovrel-cli --help names no command"
render "$root/usr/share/man/man1/dovrel-cli.1.gz" >"$work/page"
[ "$(page_options "$work/page" OPTIONS)" = "$(help_options "$work/help")" ] ||
    fail "dovrel-cli.1's options are not those of dovrel-cli --help"
pages=$(awk '/^[A-Z]/ { on = ($0 == "COMMANDS") } on && /^   [^ ]/ { print $1 }' "$work/page")
[ "$pages" = "$(printf '%s\n' "${commands[@]}")" ] ||
    fail "dovrel-cli.1 describes the commands $(echo $pages), --help names ${commands[*]}"
for command in "${commands[@]}"; do
    "$cli" "$command" --help >"$work/help-$command"
    [ "$(page_options "$work/page" COMMANDS "$command")" = "$(help_options "$work/help-$command")" ] ||
        fail "dovrel-cli.1's options of $command are not those of dovrel-cli $command --help"
done
QT_QPA_PLATFORM=offscreen "$root/usr/bin/dovrel" --help >"$work/help-dovrel"
render "$root/usr/share/man/man1/dovrel.1.gz" >"$work/page-dovrel"
[ "$(page_options "$work/page-dovrel" OPTIONS)" = "$(help_options "$work/help-dovrel")" ] ||
    fail "dovrel.1's options are not those of dovrel --help"
echo "PASS: the manual pages list the options of every --help: ${commands[*]}"

# What Tab offers after the words given, through bash's own completion machinery.
offers() { # words...
    (
        cd "$work"
        source "$root/usr/share/bash-completion/completions/dovrel-cli"
        COMP_WORDS=(dovrel-cli "$@")
        COMP_CWORD=$#
        _dovrel_cli
        printf '%s\n' "${COMPREPLY[@]}" | sort
    )
}
names() { # option lines
    tr ' ' '\n' | sed '/^$/d' | sort
}

[ "$(offers '')" = "$(printf '%s\n' "${commands[@]}" | sort)" ] ||
    fail "dovrel-cli <Tab> offers $(offers '' | tr '\n' ' ')"
[ "$(offers -)" = "$(help_options "$work/help" | names)" ] ||
    fail "dovrel-cli -<Tab> offers $(offers - | tr '\n' ' ')"
for command in "${commands[@]}"; do
    [ "$(offers "$command" -)" = "$(help_options "$work/help-$command" | names)" ] ||
        fail "dovrel-cli $command -<Tab> offers $(offers "$command" - | tr '\n' ' ')"
done
touch "$work/devices.csv"
[ "$(offers upload-web --from dev)" = devices.csv ] ||
    fail "dovrel-cli upload-web --from dev<Tab> offers $(offers upload-web --from dev)"
[ -z "$(offers --demo upload-web --ip '')" ] ||
    fail "dovrel-cli upload-web --ip <Tab> offers $(offers --demo upload-web --ip '')"
[ "$(offers --demo fi)" = find ] || fail "dovrel-cli --demo fi<Tab> offers $(offers --demo fi)"
echo "PASS: the completion offers the commands, each command's options and files where they are asked"
