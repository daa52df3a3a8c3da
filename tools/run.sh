#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
#
#   bash tools/run.sh [DATA] [OPTION...]
#
# DATA is a game folder (its Sombrevale.ini, else its only .ini file) or an
# ini file. Without DATA the program plays the sample data set, written into
# build/sample by make-sample when missing or older than the maker. The
# command line is checked first, by the program's rules:
# a mistake (an unknown option, a value missing or wrong, a second DATA, a
# DATA that names no ini file) ends with status 2 and the usage line before
# anything is installed or built. Every option then goes to the program
# (and --escape-quits with the sample, so that Escape ends it); --help prints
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
sample game (build/sample, made by make-sample): the up arrow walks the
figure, the left and right arrows turn it, the down arrow turns it round;
both mouse buttons held walk it and the mouse then steers it; a pad's left
stick walks it the way the stick points as the camera looks. At the question,
Return, the pad's confirm button or its right stick up gives the first
answer, the down arrow or the right stick down the second; once the figure
has then stood still for 4 s, a closing shot and a fade to black end the
game, which quits with status 0. Escape quits the sample (run.sh passes
--escape-quits for it); in the data named by DATA, Escape is the game's key.

Options (passed to the program):
  --frames N         quit with status 0 after frame N
  --capture N FILE   write frame N to FILE (a 32-bit bitmap); may be repeated
  --fixed-step MS    space the frames' times MS milliseconds apart (above 0, at
                     most 1000), whatever they take, so that a run plays the
                     same frames every time
  --window W H       give the display window W x H pixels (at most the
                     display's size)
  --escape-quits     the Escape key closes the window (status 0) instead of
                     reaching the game's scripts (given for the sample)
  --verbose          show every logged message on the terminal, not only
                     warnings
  -h, --help         print this text and exit with status 0

Every message goes to the log file, whose path the program prints at the
start. Without a display named (DISPLAY and WAYLAND_DISPLAY unset) the program
renders off-screen (EGL on Mesa); it then runs until the game quits (the
sample at its scene's end), Ctrl-C or --frames N.

Exit status:
  0  the game quit (its own quit, the window closed, --frames, the Escape key
     with --escape-quits or without game data)
  1  the start stopped: another copy runs, or the display that DISPLAY (or
     WAYLAND_DISPLAY) names cannot be opened
  2  the command line is wrong (an unknown option, a value missing or wrong, a
     second DATA, a DATA that is neither an ini file nor a folder holding one);
     run.sh says so before it installs or builds anything
  3  a failure report ended the program
TEXT
}

# --help or -h anywhere first; a mistake of the command line is said
# (refuse) before anything is installed or built, as the program says it.
. tools/command-line.sh
command_synopsis="tools/run.sh [DATA] [OPTION...]"
answer_help "$@"

# The program's rules for the options' values (build/Runtime applies them
# again): a count is decimal digits, above 0, within 32 bits; a step is
# digits with at most one '.', above 0, at most 1000.
is_count() { [[ "$1" =~ ^0*([1-9][0-9]{0,9})$ ]] && ((BASH_REMATCH[1] <= 2147483647)); }
is_step() {
  [[ "$1" =~ ^([0-9]+\.?[0-9]*|\.[0-9]+)$ ]] && awk -v s="$1" 'BEGIN { exit !(s + 0 > 0 && s + 0 <= 1000) }'
}

# What a path that is neither a regular file nor a folder is, in the
# program's words.
kind_of_file() {
  if [ -p "$1" ]; then
    echo "a named pipe"
  elif [ -c "$1" ]; then
    echo "a character device"
  elif [ -b "$1" ]; then
    echo "a block device"
  elif [ -S "$1" ]; then
    echo "a socket"
  else
    echo "not a regular file"
  fi
}

options=()
data=""
named=0
while (($#)); do
  case "$1" in
    --frames | --fixed-step | --capture | --window | --escape-quits | --verbose)
      option=$1
      shift
      case "$option" in
        --frames | --fixed-step) n=1 ;;
        --capture | --window) n=2 ;;
        *) n=0 ;;
      esac
      options+=("$option")
      # The values that follow, none of them an option name.
      values=()
      while ((${#values[@]} < n && $# > 0)) && [[ "$1" != --* ]]; do
        values+=("$1")
        shift
      done
      given=${values[*]:-}
      case "$option" in
        --frames)
          wants="a positive frame count"
          ((${#values[@]} == 1)) && is_count "${values[0]}" && wants=""
          ;;
        --fixed-step)
          wants="a step in milliseconds (above 0, at most 1000)"
          ((${#values[@]} == 1)) && is_step "${values[0]}" && wants=""
          ;;
        --capture)
          wants="a positive frame number and a file name"
          ((${#values[@]} == 2)) && is_count "${values[0]}" && [ -n "${values[1]}" ] && wants=""
          # The program's current folder becomes the ini file's: a file
          # named from the caller's folder is made absolute here.
          [ -n "$wants" ] || [[ "${values[1]}" = /* ]] || values[1]="$caller/${values[1]}"
          ;;
        --window)
          wants="a width and a height above 0"
          ((${#values[@]} == 2)) && is_count "${values[0]}" && is_count "${values[1]}" && wants=""
          ;;
        *) wants="" ;;
      esac
      if [ -n "$wants" ]; then
        ((${#values[@]} == 0)) && refuse "$option wants $wants; none is given"
        refuse "$option wants $wants, not " "\"$given\"" ""
      fi
      options+=("${values[@]}")
      ;;
    -?*) refuse "unknown option " "$1" "" ;;
    *)
      ((named == 0)) || refuse "a second DATA argument " "$1" " (the first is " "$data" ")"
      data=$1
      named=1
      shift
      ;;
  esac
done

# The ini file DATA names (the program's rule): DATA itself when it is a
# regular file; in a folder, its Sombrevale.ini, else its only .ini file (a
# folder, a named pipe or a device of such a name is none). A named pipe or
# a device is refused before anything reads it, so that nothing waits on it.
ini=""
if ((named)); then
  path=$data
  [[ "$path" = /* ]] || path="$caller/$path"
  # Refused as the other scripts refuse a blank argument.
  need_text DATA "$data"
  if [ -d "$path" ]; then
    shopt -s nullglob nocaseglob
    inis=()
    for f in "$path"/*.ini; do
      [ -f "$f" ] || continue
      if [[ "${f##*/}" == [Ss][Oo][Mm][Bb][Rr][Ee][Vv][Aa][Ll][Ee].[Ii][Nn][Ii] ]]; then
        inis=("$f")
        break
      fi
      inis+=("$f")
    done
    shopt -u nullglob nocaseglob
    ((${#inis[@]} == 1)) || refuse "" "$data" " holds no Sombrevale.ini and not exactly one .ini file"
    ini=${inis[0]}
  elif [ -f "$path" ]; then
    ini=$path
  elif [ -e "$path" ]; then
    refuse "" "$data" " is $(kind_of_file "$path"), not an ini file"
  else
    refuse "" "$data" " is neither a data folder nor an ini file"
  fi
fi

bash tools/deps.sh run
# Said only when something is built: before the first build, else before
# the build's first step that does work. A dry run cannot tell: the build
# checks its globbed folders first, and a dry run takes that check for a
# change and stops at "Re-running CMake..." every time.
first=0
[ -x build/Runtime ] && [ -x build/make-sample ] || first=1
building() {
  echo "run.sh: building the program in build/$1; each step is listed as it ends, [steps done/all steps]"
}
((first == 0)) || building " (the first build takes about 5 minutes on 2 cores)"
if [ ! -f build/CMakeCache.txt ]; then
  # The program alone: no tests, no benchmarks (tools/test.sh builds those).
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYN_TESTS=OFF -DVYN_BENCH=OFF >/dev/null
else
  cmake -S . -B build >/dev/null
fi
# The build's lines pass one by one, each as soon as it is written (a read
# loop, where a filter program would keep them until its buffer fills),
# but for the check of the globbed folders and "no work to do".
said=$first
cmake --build build -j "$(nproc)" --target Runtime make-sample 2>&1 |
  while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
      \[*\]\ Re-checking\ globbed\ directories* | "ninja: no work to do"*) ;;
      *)
        ((said)) || building ""
        said=1
        printf '%s\n' "$line"
        ;;
    esac
  done

if ((named == 0)); then
  data=build/sample
  if [ ! -f "$data/Sample.ini" ] || [ build/make-sample -nt "$data/Sample.ini" ]; then
    rm -rf "$data"
    build/make-sample "$data"
  fi
  ini=$data/Sample.ini
  # The sample's scripts leave Escape alone: it ends the sample.
  [[ " ${options[*]:-} " == *" --escape-quits "* ]] || options+=(--escape-quits)
fi

exec build/Runtime "$(realpath "$ini")" "${options[@]}"
