#!/usr/bin/env bash
# Remakes the README's pictures of the windows (docs/pictures/*.png) from the current code: sets
# up and builds, then opens each window in the demo network under the offscreen platform.
set -euo pipefail
# The pictures are drawn with the tests' fonts.
WITH_TEST_TOOLS=1
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
QT_QPA_PLATFORM=offscreen "$BUILD_DIR/tools/pictures/dovrel-pictures" "$ROOT/docs/pictures"
