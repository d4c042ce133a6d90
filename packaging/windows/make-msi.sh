#!/usr/bin/env bash
# Makes the Windows installer from the ZIP with Debian's wixl: every file of the ZIP's folder
# becomes a component of its own (wixl-heat) of the installer that dovrel.wxs describes. The
# ProductCode is made from the UpgradeCode and the version, so that each version has its own and
# the same version always the same.
#   make-msi.sh ZIP MSI VERSION
set -euo pipefail
zip=$(realpath "$1") msi=$(realpath -m "$2") version=$3
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# A name-based UUID (version 5 in its layout) of the two texts.
product_code() { # upgrade-code version
    local hash
    hash=$(printf '%s %s' "$1" "$2" | sha1sum)
    printf '%s-%s-5%s-%x%s-%s\n' "${hash:0:8}" "${hash:8:4}" "${hash:13:3}" \
        $((0x${hash:16:1} & 3 | 8)) "${hash:17:3}" "${hash:20:12}" | tr a-f A-F
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work/zip"
folder=$(cd "$work/zip" && ls)
upgrade=$(sed -n 's/.*UpgradeCode="\([^"]*\)".*/\1/p' "$here/dovrel.wxs")
# wixl reads every path relative to the folder it runs in.
cd "$work"
find "zip/$folder" -type f | sort |
    wixl-heat --prefix "zip/$folder/" --directory-ref INSTALLFOLDER --component-group ProgramFiles \
        --var var.ZipFolder >files.wxs
cp "$here/dovrel.wxs" "$here/dovrel.ico" .
wixl --arch x64 -D Version="$version" -D ProductCode="$(product_code "$upgrade" "$version")" \
    -D ZipFolder="zip/$folder" -D IconFile=dovrel.ico -o "$msi" dovrel.wxs files.wxs
