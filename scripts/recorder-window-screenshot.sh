#!/usr/bin/env bash
# Manual check of the recorder window: builds the screenshot host, runs it
# on a virtual X display with the link's traffic to a game-server simulator
# recorded and a watch filter set, and writes the picture to
# build/recorder-window.png (or the path given) for a person to look at.
# Not part of the test command.
#   scripts/recorder-window-screenshot.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-build/recorder-window.png}

cmake --preset default >/dev/null
cmake --build --preset default --target recorder-window-screenshot
mkdir -p "$(dirname "$output")" build/recorder-window-log
QT_QPA_PLATFORM=xcb QUILLET_LOG_DIR=build/recorder-window-log \
  xvfb-run --auto-servernum --server-args="-screen 0 800x600x24" \
  build/default/bin/recorder-window-screenshot "$output"
echo "recorder window: $output"
