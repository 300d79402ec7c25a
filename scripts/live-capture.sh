#!/usr/bin/env bash
# Watches a host's link live: makes a FIFO and starts tshark on it with the
# project's dissector. Point the host's capture stream at the FIFO, e.g.
#   build/default/bin/maplink-demo --seconds 0 --capture-pipe /tmp/maplink.fifo
# or, in a host, PackRecorder_StartCaptureStream(3, "/tmp/maplink.fifo", 1, 1).
#
#   scripts/live-capture.sh [FIFO] [tshark options ...]   (FIFO: /tmp/maplink.fifo)
#
# For Wireshark instead of tshark, make the FIFO the same way and run
#   wireshark -X lua_script:tools/wireshark/maplink.lua -k -i FIFO
# The stream begins once the reader has opened the FIFO; closing the reader
# ends the host's stream (one warning in its log, nothing else happens).
set -euo pipefail
cd "$(dirname "$0")/.."

fifo=${1:-/tmp/maplink.fifo}
shift || true

if [[ -e $fifo && ! -p $fifo ]]; then
  echo "live-capture: $fifo exists and is not a FIFO" >&2
  exit 1
fi
if [[ ! -p $fifo ]]; then
  mkfifo "$fifo"
  echo "live-capture: made the FIFO $fifo"
fi
echo "live-capture: reading $fifo; start the host's capture stream into it (Ctrl-C ends)"
exec tshark -n -X lua_script:tools/wireshark/maplink.lua -i "$fifo" "$@"
