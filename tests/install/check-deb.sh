#!/usr/bin/env bash
# Makes the .deb of a build, unpacks it into a fresh folder (as dpkg would
# lay it out under /) and checks that a host builds and runs against it.
#   check-deb.sh <build-dir> <work-dir>
set -euo pipefail
build=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
package=$(find "$work/package" -maxdepth 1 -name 'maplink_*.deb')
dpkg-deb --field "$package" Depends | grep -q zlib1g
dpkg-deb -x "$package" "$work/root"
"$here/check-host.sh" "$work/root/usr" "$work"
echo "Debian package works: $(basename "$package")"
