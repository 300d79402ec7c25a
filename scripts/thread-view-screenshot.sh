#!/usr/bin/env bash
# Manual check of the thread list view, with a few threads running: writes
# build/thread-view.png (or the path given).
#   scripts/thread-view-screenshot.sh [output.png]
exec "$(dirname "$0")/run-screenshot-host.sh" thread-view "${1:-build/thread-view.png}"
