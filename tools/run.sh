#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
#
#   bash tools/run.sh [DATA] [--frames N]
#
# DATA is a game folder (its Sombrevale.ini, else its only .ini file) or an
# ini file. Without DATA the program plays the sample data set, written into
# build/sample by make-sample when missing or older than the maker.
# --frames N quits with 0 after N frames. The sample is played with
# --escape-quits: its Escape key quits with 0, as closing the window does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target Runtime make-sample

options=()
data=""
while (($#)); do
  case "$1" in
    --frames)
      [ $# -ge 2 ] || { echo "run.sh: --frames wants a count" >&2; exit 2; }
      options+=("$1" "$2")
      shift 2
      ;;
    --escape-quits)
      options+=("$1")
      shift
      ;;
    *)
      data="$1"
      shift
      ;;
  esac
done

if [ -z "$data" ]; then
  data=build/sample
  options+=(--escape-quits)
  if [ ! -f "$data/Sample.ini" ] || [ build/make-sample -nt "$data/Sample.ini" ]; then
    rm -rf "$data"
    build/make-sample "$data"
  fi
fi

if [ -d "$data" ]; then
  if [ -f "$data/Sombrevale.ini" ]; then
    ini="$data/Sombrevale.ini"
  else
    shopt -s nullglob
    inis=("$data"/*.ini)
    if [ ${#inis[@]} -ne 1 ]; then
      echo "run.sh: $data holds no Sombrevale.ini and not exactly one .ini file" >&2
      exit 2
    fi
    ini="${inis[0]}"
  fi
elif [ -f "$data" ]; then
  ini="$data"
else
  echo "run.sh: $data is neither a data folder nor an ini file" >&2
  exit 2
fi

exec build/Runtime "$(realpath "$ini")" "${options[@]}"
