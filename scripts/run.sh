#!/usr/bin/env bash
# Sets up, builds and starts Dovrel (arguments are passed on to the program).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
exec "$BUILD_DIR/bin/dovrel" "$@"
