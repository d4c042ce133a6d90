#!/usr/bin/env bash
# Makes the Debian package of the installed layout, dist/dovrel_<version>_amd64.deb: sets up as
# run.sh does, builds the programs with Debian's own build flags (dpkg-buildflags: hardening)
# into build-deb/, and packs them with CPack, whose dependency list dpkg-shlibdeps reads from
# the programs. Prints the package's path.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/packages.sh"

# dpkg-shlibdeps and dpkg-buildflags, and file, by which CPack tells the programs apart.
ensure_packages dpkg-dev file >&2
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
BUILD_DIR="${DEB_BUILD_DIR:-$HERE/../build-deb}"
source "$HERE/setup.sh" >&2

mkdir -p "$ROOT/dist"
rm -rf "$BUILD_DIR/packages"
cpack -G DEB -B "$BUILD_DIR/packages" --config "$BUILD_DIR/CPackConfig.cmake" >&2
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$BUILD_DIR/CPackConfig.cmake")
package="dovrel_${version}_$(dpkg --print-architecture).deb"
mv "$BUILD_DIR/packages/$package" "$ROOT/dist/$package"
echo "$ROOT/dist/$package"
