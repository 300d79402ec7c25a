#!/usr/bin/env bash
# Sets everything up, builds what the demo needs (the module, its logging
# library, the simulator and the demo; not the tests, benchmarks or other
# tools), and runs the demo. Arguments go to the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --target maplink-demo default
exec build/default/bin/maplink-demo "$@"
