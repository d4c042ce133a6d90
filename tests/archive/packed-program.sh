# shellcheck shell=bash
# Sourced by the tests that start a packed program as its user would (test-archive.sh, and
# tests/packages/test-install.sh for the installed layout): it stops a run that shares the
# host's network, makes the scratch folder $work (removed at the end) with fail(), and an empty
# home for the program under it, with its XDG folders and the offscreen platform.

# --demo makes a network of its own; the plain starts must not see the host's either.
if [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/1/ns/net)" ]; then
    echo "FAIL: not in a network namespace of its own; run it through scripts/test.sh" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
export XDG_DATA_DIRS=$work/shared XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/shared"
chmod 700 "$XDG_RUNTIME_DIR"

# The documents folder is made after the program listens for SIGTERM.
wait_started() { # pid
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        [ -d "$HOME/Documents/KorvoLoggers/Dovrel" ] && return 0
        kill -0 "$1" 2>/dev/null || fail "the program ended by itself"
        sleep 0.1
    done
    fail "the program did not start within 10 s"
}

stop() { # pid
    local status=0
    kill -TERM "$1"
    wait "$1" || status=$?
    [ "$status" -eq 0 ] || fail "the program ended with $status after SIGTERM"
}
