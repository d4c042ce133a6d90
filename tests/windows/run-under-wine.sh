#!/usr/bin/env bash
# The Windows acceptance run: the ZIP, the installer and the Windows tests of a build tree under
# Wine, inside a fresh network namespace of this run's own (tests/windows/wine-session.sh runs in
# it), so that no Wine program reaches beyond it.
#   run-under-wine.sh ZIP MSI BUILD_DIR QT_KIT SIMULATOR   (SIMULATOR: a Linux build's dovrel-devsim)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/../../scripts/packages.sh"
TARGET=x86_64-w64-mingw32

PACKAGES=(wine wine64 xvfb unzip iproute2 util-linux procps binutils-mingw-w64-x86-64 python3 wixl)

# The folders of the compiler's runtime libraries, for the tests, which run from the build tree.
runtime_folders() {
    local runtime
    for runtime in libstdc++-6.dll libwinpthread-1.dll; do
        dirname "$(realpath "$("$TARGET-g++-posix" -print-file-name="$runtime")")"
    done
}

# Windows paths of Unix folders, through the drive Z: that Wine maps to /.
winepath_list() {
    local folder list=
    for folder in "$@"; do
        list+="${list:+;}Z:${folder//\//\\}"
    done
    echo "$list"
}

# A run that was killed may leave its prefix's server behind, in a namespace nobody uses; it is
# ended, so that only this run's server is alive.
end_stray_servers() {
    local pid prefix
    for pid in $(pgrep '^wineserver' || true); do
        prefix=$(tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | sed -n 's/^WINEPREFIX=//p')
        if [[ "$prefix" == /tmp/dovrel-wine.* ]] && [ ! -d "$prefix" ]; then
            echo "Ending the Wine server $pid of an earlier run ($prefix)"
            kill "$pid" 2>/dev/null || true
        fi
    done
}

main() {
    local zip=$1 msi=$2 build=$3 qt=$4 simulator=$5 path isolate runtimes
    ensure_packages "${PACKAGES[@]}"
    mapfile -t runtimes < <(runtime_folders)
    path=$(winepath_list "$qt/bin" "${runtimes[@]}")
    end_stray_servers
    if [ "$(id -u)" -eq 0 ]; then
        isolate=(unshare --net --mount --propagation private)
    else
        isolate=(unshare --map-root-user --net --mount --propagation private)
    fi
    "${isolate[@]}" env TARGET="$TARGET" bash "$HERE/wine-session.sh" "$zip" "$msi" "$build" \
        "$path" "$simulator"
}

main "$@"
