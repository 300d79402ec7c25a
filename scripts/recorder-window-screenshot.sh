#!/usr/bin/env bash
# Manual check of the recorder window, with the link's traffic to a
# game-server simulator recorded and a watch filter set: writes
# build/recorder-window.png (or the path given).
#   scripts/recorder-window-screenshot.sh [output.png]
exec "$(dirname "$0")/run-screenshot-host.sh" recorder-window "${1:-build/recorder-window.png}"
