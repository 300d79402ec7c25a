#!/usr/bin/env bash
# Lays a build out as a host gets it, then checks that a host builds and runs
# against it:
#   install  `cmake --install` into a fresh prefix;
#   deb      the build's .deb (cpack), unpacked as dpkg would lay it out under /.
#   check-package.sh install|deb <build-dir> <work-dir>
set -euo pipefail
kind=$1
build=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
case $kind in
  install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    "$here/check-host.sh" "$work/prefix" "$work"
    echo "installed package works"
    ;;
  deb)
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
    package=$(find "$work/package" -maxdepth 1 -name 'maplink_*.deb')
    dpkg-deb --field "$package" Depends | grep -q zlib1g
    dpkg-deb -x "$package" "$work/root"
    "$here/check-host.sh" "$work/root/usr" "$work"
    echo "Debian package works: $(basename "$package")"
    ;;
  *)
    echo "usage: check-package.sh install|deb <build-dir> <work-dir>" >&2
    exit 2
    ;;
esac
