#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks that a host builds and
# runs against it.
#   check-install.sh <build-dir> <work-dir>
set -euo pipefail
build=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
"$here/check-host.sh" "$work/prefix" "$work"
echo "installed package works"
