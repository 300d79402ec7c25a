#!/usr/bin/env bash
# Builds one screenshot host (tools/), runs it on a virtual X display and
# writes its picture to the given path, for a person to look at. Not part of
# the test command; the scripts named after each window call it.
#   scripts/run-screenshot-host.sh <name> <output.png> [host arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1
output=$2
shift 2

cmake --preset default >/dev/null
cmake --build --preset default --target "$name-screenshot"
mkdir -p "$(dirname "$output")" "build/$name-log"
QT_QPA_PLATFORM=xcb QUILLET_LOG_DIR="build/$name-log" \
  xvfb-run --auto-servernum --server-args="-screen 0 1600x1000x24" \
  "build/default/bin/$name-screenshot" "$output" "$@"
echo "$name: $output"
