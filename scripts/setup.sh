#!/usr/bin/env bash
# Installs every Debian package the build, the demo and the tests need.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ pkg-config
  libsdl2-dev libx11-dev libepoxy-dev libglm-dev libboost-dev libstb-dev libtinyobjloader-dev
  libmpg123-dev libmp3lame-dev zlib1g-dev libdeflate-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libegl1 glslang-tools
  assimp-testmodels assimp-utils adwaita-icon-theme
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root: apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
