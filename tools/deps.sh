#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev lld ccache
  libgtest-dev libgmock-dev libbenchmark-dev liblua5.4-dev libimgui-dev
  zlib1g-dev libsdl2-dev libglm-dev
  libmimalloc-dev libjemalloc-dev libbullet-dev
  libopenal-dev libogg-dev libvorbis-dev libavcodec-dev libavutil-dev libavformat-dev libswscale-dev libswresample-dev pkg-config
  libopengl-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql postgresql sqlite3
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
