#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing and we may install them.
set -euo pipefail

# clang and libclang-rt-14-dev: the decomposition library's fuzz targets (libFuzzer, scripts/fuzz.sh).
# libode-dev: the demonstration's rigid bodies. libsdl2-dev, libstb-dev, fonts-dejavu-core: the window, the
# renderer's PNG screenshots and font rasterising, the HUD's typefaces. xvfb and xauth: the window test.
packages=(cmake ninja-build g++ pkg-config libgtest-dev libbenchmark-dev libnanoflann-dev clang libclang-rt-14-dev
  libode-dev libsdl2-dev libstb-dev fonts-dejavu-core xvfb xauth)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
