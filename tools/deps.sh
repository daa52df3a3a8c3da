#!/usr/bin/env bash
# Installs the Debian 12 packages a command needs, when missing.
#
#   bash tools/deps.sh run    what the program is built with: CMake, Ninja,
#                             g++ and the libraries it uses (SDL2, OpenGL
#                             and EGL on Mesa, OpenAL Soft, Ogg Vorbis,
#                             FFmpeg, zlib, unixODBC, Dear ImGui)
#   bash tools/deps.sh test   those, and clang with its sanitizer and fuzzing
#                             run-times, lld, ccache, GoogleTest, Google
#                             Benchmark with the libraries the benchmarks
#                             compare against (Lua 5.4, GLM, mimalloc,
#                             jemalloc, Bullet, Boost.Graph, nanoflann), the SQLite and
#                             PostgreSQL ODBC drivers, the PostgreSQL server
#                             and sqlite3, and
#                             the locale de_DE.UTF-8 (a decimal comma, for
#                             the test that numbers ignore the locale), and
#                             Xvfb with the X fonts it starts with (the
#                             message-box test under X: xvfb-run)
#
# Installing needs root: run it as root, or as a user who may use sudo. When
# everything is there it changes nothing and needs no rights.
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  libsdl2-dev libopengl-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
  libopenal-dev libogg-dev libvorbis-dev
  libavcodec-dev libavutil-dev libavformat-dev libswscale-dev libswresample-dev
  zlib1g-dev unixodbc-dev libimgui-dev
)
test_packages=(
  clang libclang-rt-14-dev lld ccache
  libgtest-dev libgmock-dev libbenchmark-dev liblua5.4-dev libglm-dev libmimalloc-dev libjemalloc-dev libbullet-dev
  libboost-graph-dev libnanoflann-dev
  unixodbc libsqliteodbc odbc-postgresql postgresql sqlite3
  locales xvfb xfonts-base
)
# The locale the locale test switches to.
test_locale=de_DE.UTF-8

usage() {
  cat <<'TEXT'
Usage: bash tools/deps.sh run|test

Installs the Debian 12 packages a command needs, when missing: run, what the
program is built with (tools/run.sh); test, those and what the tests need
(tools/test.sh), with the locale de_DE.UTF-8. Installing needs root (run it
as root, or as a user who may use sudo); when everything is there it changes
nothing and needs no rights.

Options:
  -h, --help         print this text and exit with status 0

Exit status:
  0  everything is installed
  1  installing needs root and there is no sudo, or installing failed
  2  the command line is wrong (an unknown option, no command or another one)
TEXT
}

# --help, -h and unknown options first.
. "$(dirname "$0")/command-line.sh"
command_line "tools/deps.sh run|test" "$@"
case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  "") refuse "a command is wanted: run or test" ;;
  *) refuse "unknown command $1" ;;
esac
(($# == 1)) || refuse "an argument $2: the command takes one"

SUDO=()
need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
      echo "tools/deps.sh: installing needs root; run it as root or install sudo" >&2
      exit 1
    }
    SUDO=(sudo)
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  need_root
  echo "tools/deps.sh: installing ${#missing[@]} Debian packages (needs root${SUDO:+, through sudo}): ${missing[*]}"
  "${SUDO[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$1" = test ] && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  need_root
  echo "tools/deps.sh: generating the locale $test_locale (needs root${SUDO:+, through sudo})"
  "${SUDO[@]}" localedef -i de_DE -f UTF-8 "$test_locale"
fi
