#!/usr/bin/env bash
# Remakes the README's pictures of the windows (docs/pictures/*.png) from the current code: sets
# up and builds, then opens each window in the demo network on a virtual X server (Xvfb): the
# X11 platform that an operator's Linux desktop runs the program on, with its fonts and sizes.
set -euo pipefail
# The pictures are drawn with the tests' fonts.
WITH_TEST_TOOLS=1
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" "$BUILD_DIR/tools/pictures/dovrel-pictures" "$ROOT/docs/pictures"
