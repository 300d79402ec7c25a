#!/usr/bin/env bash
# Installs every Debian package the project needs (when missing), then
# configures and builds the given CMake presets (default: "default"): all of
# each, or only the targets named with --target (and what they need).
#   scripts/setup.sh [--target NAME ...] [preset ...]
set -euo pipefail
cd "$(dirname "$0")/.."

targets=()
presets=()
while (($# > 0)); do
  case $1 in
    --target)
      targets+=(--target "$2")
      shift 2
      ;;
    *)
      presets+=("$1")
      shift
      ;;
  esac
done

packages=(
  g++ cmake ninja-build pkg-config ccache dpkg-dev
  zlib1g-dev libspdlog-dev
  qt6-base-dev libxkbcommon-dev fonts-wqy-microhei xvfb xauth
  googletest libgtest-dev libgmock-dev libbenchmark-dev libzmq3-dev
  clang libclang-rt-14-dev
  tshark python3-prometheus-client
  wireshark-common  # dumpcap (tshark -i FIFO reads through it), capinfos
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  # tshark's package would otherwise ask whether to let ordinary users capture.
  echo 'wireshark-common wireshark-common/install-setuid boolean false' | "${sudo[@]}" debconf-set-selections
  apt_install() {
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      -o DPkg::Lock::Timeout=600 "${missing[@]}" </dev/null
  }
  if ! apt_install; then
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update
    apt_install
  fi
fi

# Compiler cache keyed by paths relative to the checkout, so a fresh clone
# in another folder reuses what an earlier one compiled.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

if ((${#presets[@]} == 0)); then presets=(default); fi
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" "${targets[@]}"
done
