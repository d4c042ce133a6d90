#!/usr/bin/env bash
# Writes the manual pages and the bash completion of the installed layout from the programs' own
# --help and each command's --help, so that they say what the programs say: dovrel-cli.1.gz,
# dovrel.1.gz (when DOVREL is given) and dovrel-cli (the completion) into OUT_DIR. The programs
# run inside a network namespace of their own, made here with unshare(1).
#   help-docs.sh OUT_DIR VERSION DOC_DIR DOVREL_CLI [DOVREL]   (DOC_DIR: where the help pages
#   are installed)
set -euo pipefail

if [ -z "${HELP_DOCS_ISOLATED:-}" ]; then
    isolate=(unshare --net)
    [ "$(id -u)" -eq 0 ] || isolate=(unshare --map-root-user --net)
    if ! "${isolate[@]}" true 2>/dev/null; then
        echo "help-docs.sh: the manual pages are written from the programs' --help, which runs" \
            "in a network namespace of its own, and \"${isolate[*]}\" is not allowed here" >&2
        exit 1
    fi
    exec "${isolate[@]}" env HELP_DOCS_ISOLATED=1 bash "${BASH_SOURCE[0]}" "$@"
fi

out=$1 version=$2 docs=$3 cli=$4 gui=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
# The folders and the per-user store that the programs make at start go into a home of this
# run's own, not into the installing user's.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data
unset XDG_DOCUMENTS_DIR
mkdir "$HOME"

# QCommandLineParser's help as records, one a line, fields apart by the unit separator (octal
# 37): "usage" and what follows the program's name; "text" for a line of the description;
# "option" with its names (apart by blanks), the name of its value (or nothing) and its text;
# "argument" and "command" with their name and text; "note" for a line after the last list.
RECORDS='
function flush() {
    if (kind != "") print kind "\037" first "\037" second "\037" text
    kind = ""
}
NR == 1 { sub(/^Usage: [^ ]+ ?/, ""); print "usage\037" $0; next }
/^$/ { flush(); if (section != "") section = "after"; next }
/^[A-Z][a-z]+:$/ { flush(); section = $0; next }
section == "" { print "text\037" $0; next }
section == "after" { print "note\037" $0; next }
/^    / && kind != "" { line = $0; sub(/^ +/, "", line); text = text " " line; next }
/^  [^ ]/ {
    flush()
    line = substr($0, 3)
    split_at = match(line, /  +/)
    name = split_at ? substr(line, 1, split_at - 1) : line
    text = split_at ? substr(line, split_at + RLENGTH) : ""
    if (section == "Options:") {
        kind = "option"
        second = ""
        if (match(name, /<[^>]+>/)) {
            second = substr(name, RSTART + 1, RLENGTH - 2)
            name = substr(name, 1, RSTART - 1)
        }
        gsub(/,/, "", name)
        sub(/ +$/, "", name)
        first = name
    } else if (section == "Arguments:") {
        kind = "argument"; first = name; second = ""
    } else if (section == "Commands:") {
        kind = "command"; first = name; second = ""
    }
    next
}
END { flush() }
'

# The help of a program, or of one of its commands, as records in work/NAME.
help_records() { # name program [command]
    local name=$1
    shift
    "$@" --help >"$work/$name.txt"
    awk "$RECORDS" "$work/$name.txt" >"$work/$name"
}

help_records dovrel-cli "$cli"
mapfile -t commands < <(awk -F '\037' '$1 == "command" { print $2 }' "$work/dovrel-cli")
if [ "${#commands[@]}" = 0 ]; then
    echo "help-docs.sh: dovrel-cli --help names no command: $(cat "$work/dovrel-cli.txt")" >&2
    exit 1
fi
for command in "${commands[@]}"; do
    help_records "command-$command" "$cli" "$command"
done

# Text for roff: backslashes and hyphens escaped, and no line that begins with a control
# character.
roff() {
    sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\\\&&/"
}

# The options, arguments and note lines of a help's records as roff paragraphs.
roff_lists() { # records
    local kind first second text name names
    while IFS=$'\037' read -r kind first second text; do
        case $kind in
        option)
            names=
            for name in $first; do
                names+="${names:+, }\\fB$(roff <<<"$name")\\fR"
            done
            printf '.TP\n%s%s\n%s\n' "$names" "${second:+ \\fI$(roff <<<"$second")\\fR}" \
                "$(roff <<<"$text")"
            ;;
        argument) printf '.TP\n\\fI%s\\fR\n%s\n' "$(roff <<<"$first")" "$(roff <<<"$text")" ;;
        esac
    done <"$1"
}

text_of() { # records kind
    awk -F '\037' -v kind="$2" '$1 == kind { print $2 }' "$1" | roff
}

# What the installed layout keeps where, for both programs' pages.
files_section() {
    cat <<'ROFF'
.SH FILES
An installed copy cannot write beside itself, so what a portable one keeps in its own folder is
in the user's documents folder:
.TP
.I ~/Documents/KorvoLoggers/Dovrel/
The program folder: the settings file \fIdvl.ini\fR, the web files built into \fIcob/\fR, the
converter \fIweb2cob.exe\fR where it is put there, and the folders of web pages to build from
(the documents folder is the one that \fBxdg\-user\-dir DOCUMENTS\fR names).
.TP
.I ~/.local/share/KorvoLoggers/Dovrel/history.jsonl
The history of builds, uploads and address changes (under \fB$XDG_DATA_HOME\fR when it is set).
.TP
.I ~/.config/KorvoLoggers/Dovrel.conf
The per-user store.
ROFF
    printf '.TP\n.I %s/\nThe help pages \\fIdvlen.htm\\fR and \\fIdvlcz.htm\\fR.\n' "$(roff <<<"$docs")"
}

manual_head() { # name records
    printf '.TH %s 1 "" "Dovrel %s" "User Commands"\n' "$(roff <<<"${1^^}")" "$version"
    printf '.SH NAME\n%s \\- %s\n' "$(roff <<<"$1")" "$(text_of "$2" text | head -n 1)"
    printf '.SH SYNOPSIS\n\\fB%s\\fR %s\n' "$(roff <<<"$1")" "$(text_of "$2" usage)"
    printf '.SH DESCRIPTION\n%s\n' "$(text_of "$2" text)"
    awk -F '\037' '$1 == "note" { print $2 }' "$2" | roff | sed 's/^/.PP\n/'
    printf '.SH OPTIONS\n'
    roff_lists "$2"
}

{
    manual_head dovrel-cli "$work/dovrel-cli"
    printf '.SH COMMANDS\n'
    for command in "${commands[@]}"; do
        records="$work/command-$command"
        usage=$(text_of "$records" usage)
        printf '.SS %s\n\\fBdovrel\\-cli %s\\fR %s\n.PP\n%s\n' "$(roff <<<"$command")" \
            "$(roff <<<"$command")" "${usage#"$(roff <<<"$command") "}" "$(text_of "$records" text)"
        roff_lists "$records"
    done
    files_section
    [ -z "$gui" ] || printf '.SH SEE ALSO\n\\fBdovrel\\fR(1)\n'
} | gzip -9n >"$out/dovrel-cli.1.gz"

if [ -n "$gui" ]; then
    help_records dovrel "$gui"
    {
        manual_head dovrel "$work/dovrel"
        files_section
        printf '.SH SEE ALSO\n\\fBdovrel\\-cli\\fR(1)\n'
    } | gzip -9n >"$out/dovrel.1.gz"
fi

# The completion: for each command its options, those of them that take a value, and whether it
# takes files as its arguments.
words_of() { # records kind
    awk -F '\037' -v kind="$2" '$1 == kind { printf "%s%s", (n++ ? " " : ""), $2 } END { print "" }' "$1"
}

# The options whose value matches a pattern (FILE, DIR; any for ".").
valued_of() { # records pattern
    awk -F '\037' -v pattern="$2" '$1 == "option" && $3 != "" && $3 ~ pattern {
        printf "%s%s", (count++ ? " " : ""), $2 } END { print "" }' "$1"
}

option_words() { # records
    awk -F '\037' '$1 == "option" { printf "%s%s", (count++ ? " " : ""), $2 } END { print "" }' "$1"
}

{
    cat <<'BASH'
# bash completion of dovrel-cli, written from its --help by help-docs.sh.
_dovrel_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command= index options= valued= files= folders= arguments=
    for ((index = 1; index < COMP_CWORD; index++)); do
        if [[ ${COMP_WORDS[index]} != -* ]]; then
            command=${COMP_WORDS[index]}
            break
        fi
    done
    case $command in
BASH
    printf "    '')\n        options='%s'\n        arguments='%s'\n        ;;\n" \
        "$(option_words "$work/dovrel-cli")" "${commands[*]}"
    for command in "${commands[@]}"; do
        records="$work/command-$command"
        printf "    %s)\n        options='%s'\n        valued='%s'\n" "$command" \
            "$(option_words "$records")" "$(valued_of "$records" .)"
        printf "        files='%s'\n        folders='%s'\n" "$(valued_of "$records" '^FILE$')" \
            "$(valued_of "$records" '^DIR$')"
        if grep -q '^argument' "$records"; then
            printf "        arguments=files\n"
        fi
        printf "        ;;\n"
    done
    cat <<'BASH'
    esac
    COMPREPLY=()
    # An option's value: a file or a folder where it names one, else nothing to offer.
    if [[ " $files " == *" $prev "* ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
        return
    elif [[ " $folders " == *" $prev "* ]]; then
        COMPREPLY=($(compgen -d -- "$cur"))
        return
    elif [[ " $valued " == *" $prev "* ]]; then
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ $arguments == files ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
    else
        COMPREPLY=($(compgen -W "$arguments" -- "$cur"))
    fi
}
complete -o filenames -F _dovrel_cli dovrel-cli
BASH
} >"$out/dovrel-cli"
