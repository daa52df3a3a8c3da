#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
#
#   bash tools/run.sh [DATA] [OPTION...]
#
# DATA is a game folder (its Sombrevale.ini, else its only .ini file) or an
# ini file. Without DATA the program plays the sample data set, written into
# build/sample by make-sample when missing or older than the maker, with
# --escape-quits. Every option goes to the program as given; --help prints
# the usage without building anything.
set -euo pipefail
# DATA and the capture files are named from the caller's folder.
caller=$PWD
cd "$(dirname "$0")/.."

usage() {
  cat <<'TEXT'
Usage: bash tools/run.sh [DATA] [OPTION...]

Installs the packages the program needs (tools/deps.sh run: root or sudo),
builds it in build/ and starts it. DATA is a game folder (its Sombrevale.ini,
else its only .ini file) or an ini file; without DATA the program plays the
sample game (build/sample, made by make-sample): the arrow keys walk and turn
the figure, the mouse turns it, a pad's left stick moves it; Return or the
pad's confirm button gives the first answer, the down arrow the second;
Escape quits.

Options (passed to the program):
  --frames N         quit with status 0 after frame N
  --capture N FILE   write frame N to FILE (a 32-bit bitmap); may be repeated
  --fixed-step MS    space the frames' times MS milliseconds apart (above 0, at
                     most 1000), whatever they take, so that a run plays the
                     same frames every time
  --window W H       give the display window W x H pixels (at most the
                     display's size)
  --escape-quits     the Escape key quits with status 0
  --verbose          show every logged message on the terminal, not only
                     warnings
  --help             print this text and exit with status 0

Every message goes to the log file, whose path the program prints at the
start. Without a display the program renders off-screen (EGL on Mesa); it then
runs until Ctrl-C or --frames N.

Exit status:
  0  the game quit (its own quit, the window closed, --frames, --escape-quits)
  1  the start stopped: another copy runs, or the display cannot be opened
  2  the command line is wrong (an unknown option or a second DATA)
  3  a failure report ended the program
TEXT
}

# The values each option takes, so that DATA is told from them.
values_of() {
  case "$1" in
    --frames | --fixed-step) echo 1 ;;
    --capture | --window) echo 2 ;;
    *) echo 0 ;;
  esac
}

options=()
data=""
escape=0
while (($#)); do
  case "$1" in
    --help | -h)
      usage
      exit 0
      ;;
    -*)
      [ "$1" != --escape-quits ] || escape=1
      n=$(values_of "$1")
      options+=("$1")
      shift
      # A value is never an option name: the program warns about the
      # missing value and reads the next option.
      while ((n > 0 && $# > 0)) && [[ "$1" != --* ]]; do
        options+=("$1")
        shift
        n=$((n - 1))
      done
      ;;
    *)
      if [ -n "$data" ]; then
        echo "run.sh: a second DATA argument $1 (the first is $data); see --help" >&2
        exit 2
      fi
      data="$1"
      [[ "$data" = /* ]] || data="$caller/$data"
      shift
      ;;
  esac
done

bash tools/deps.sh run
if [ ! -f build/CMakeCache.txt ]; then
  # The program alone: no tests, no benchmarks (tools/test.sh builds those).
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYN_TESTS=OFF -DVYN_BENCH=OFF >/dev/null
else
  cmake -S . -B build >/dev/null
fi
echo "run.sh: building the program in build/ (the first build takes about 12 minutes on 2 cores)"
cmake --build build -j "$(nproc)" --target Runtime make-sample

if [ -z "$data" ]; then
  data=build/sample
  ((escape)) || options+=(--escape-quits)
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

# The program's current folder becomes the ini file's: a capture file named
# relative to the caller's folder is made absolute first.
for ((i = 0; i < ${#options[@]}; i++)); do
  if [ "${options[$i]}" = --capture ] && ((i + 2 < ${#options[@]} + 0)) && [[ "${options[$((i + 2))]}" != /* ]] &&
    [[ "${options[$((i + 2))]}" != --* ]]; then
    options[$((i + 2))]="$caller/${options[$((i + 2))]}"
  fi
done

exec build/Runtime "$(realpath "$ini")" "${options[@]}"
