#!/usr/bin/env bash
# Builds the tiny host against an installed maplink twice (CMake package,
# then pkg-config), runs it and checks the line the module logged through
# the logging library it found beside itself.
#   check-host.sh <prefix> <work-dir>
set -euo pipefail
prefix=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
expected="ChPackageDispatcher::PackData packHeadLen(6) + totalPackLen(7) > maxBuff(4)"

cmake -S "$here/host" -B "$work/host-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/host-build" >/dev/null
(cd "$work" && QUILLET_LOG_DIR="$work/log-cmake" "$work/host-build/host")
grep -q "$expected" "$work/log-cmake/quillet.log"

libdir=$(dirname "$(find "$prefix" -name maplink.pc -path '*/pkgconfig/*' | head -n 1)")
export PKG_CONFIG_PATH="$libdir"
# shellcheck disable=SC2046
g++ -o "$work/host-pkgconfig" "$here/host/Host.cpp" $(pkg-config --cflags --libs maplink)
(cd "$work" && QUILLET_LOG_DIR="$work/log-pkgconfig" "$work/host-pkgconfig")
grep -q "$expected" "$work/log-pkgconfig/quillet.log"
