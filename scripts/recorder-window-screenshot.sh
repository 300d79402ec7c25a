#!/usr/bin/env bash
# Manual check of the recorder window, with the link's traffic to a
# game-server simulator recorded and a watch filter set: writes
# build/recorder-window.png at the window's own size (520x464) and
# build/recorder-window-1400x900.png, or one picture at the path and size
# given.
#   scripts/recorder-window-screenshot.sh [output.png [WIDTHxHEIGHT]]
set -euo pipefail
here=$(dirname "$0")
if (($# > 0)); then exec "$here/run-screenshot-host.sh" recorder-window "$@"; fi
"$here/run-screenshot-host.sh" recorder-window build/recorder-window.png
"$here/run-screenshot-host.sh" recorder-window build/recorder-window-1400x900.png 1400x900
