#!/usr/bin/env bash
# The sample data set end to end: make-sample writes it, the program plays
# it headless (EGL surfaceless, no sound device needed) for 120 frames and
# quits with 0, without a warning or a failure report; frames 1, 60 and 120
# are captured and show the viewport the boot code set up (its camera in
# its zone, cleared to the sample's colour). Then damaged copies: each
# gives one warning naming the damaged file, and the program still plays
# its frames and quits with 0.
#
#   sample-check.sh MAKE_SAMPLE RUNTIME
set -uo pipefail
make_sample=$1
runtime=$2
work=$(mktemp -d /tmp/vyn-sample-XXXXXX)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export VYN_MESSAGEBOX_ANSWER=ignore
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# play FOLDER FRAMES LOG [OPTION...]: runs the program on the folder's ini.
# Only one copy of the program runs at a time on a machine: a run stopped
# silently because another copy runs (exit 1, nothing printed) is tried
# again.
play() {
  local folder=$1 frames=$2 log=$3 code try
  shift 3
  for try in $(seq 1 60); do
    timeout 300 "$runtime" "$folder/Sample.ini" --frames "$frames" "$@" >"$log" 2>&1
    code=$?
    [ "$code" -eq 1 ] && [ ! -s "$log" ] || return "$code"
    sleep 2
  done
  return "$code"
}

# The sample's boot code clears its viewport to this colour (R G B): every
# pixel of a captured frame is it, each channel within 2.
sample_colour=(0x30 0x40 0x5a)

# frame_is_sample_colour BITMAP: the 32-bit top-down bitmap the program
# captured holds the sample's colour at its corners, its centre and the
# middles of its edges.
frame_is_sample_colour() {
  local file=$1
  [ -s "$file" ] || return 1
  local width height
  width=$(od -An -t d4 -j 18 -N 4 "$file" | tr -d ' ')
  height=$(od -An -t d4 -j 22 -N 4 "$file" | tr -d ' -')
  [ "$width" -gt 0 ] && [ "$height" -gt 0 ] || return 1
  local x y
  for y in 0 $((height / 2)) $((height - 1)); do
    for x in 0 $((width / 2)) $((width - 1)); do
      local bytes
      read -r -a bytes < <(od -An -t u1 -j $((54 + 4 * (y * width + x))) -N 3 "$file")
      # Stored blue, green, red.
      local c
      for c in 0 1 2; do
        local want=$((sample_colour[2 - c])) got=${bytes[c]:-999}
        [ $((got > want ? got - want : want - got)) -le 2 ] || return 1
      done
    done
  done
}

# The program's own warnings and reports, without what the host's drivers
# print.
engine_messages() {
  grep -E '^\[(WARNING|FAILURE|ERROR)\]|Call-stack|Script error|runtime error|AddressSanitizer' "$1" |
    grep -v 'DESC: type .* has no description'
}

"$make_sample" "$work/sample" >"$work/make.log" 2>&1 || {
  cat "$work/make.log" >&2
  echo "FAILED: make-sample" >&2
  exit 1
}
for f in Sample.ini BigFile_PC.idx BigFile_PC.dat Obj/BOOT.BTC Textures/Room.tga Sounds/Ambience.ogg \
  Sounds/Speech.ogg videos/ENG/PC/Intro.mkv override.txt; do
  [ -s "$work/sample/$f" ] || fail "make-sample wrote no $f"
done

# Two runs of the maker give the same files (the video container carries a
# random segment id of its own).
"$make_sample" "$work/again" >/dev/null 2>&1 || fail "make-sample (second run)"
diff -r -x Intro.mkv "$work/sample" "$work/again" >/dev/null || fail "make-sample does not write the same files twice"

play "$work/sample" 120 "$work/intact.log" --capture 1 "$work/frame1.bmp" --capture 60 "$work/frame60.bmp" \
  --capture 120 "$work/frame120.bmp"
code=$?
[ "$code" -eq 0 ] || fail "the intact sample: exit code $code"
if engine_messages "$work/intact.log" >"$work/intact.messages"; then
  fail "the intact sample gives messages:"
  cat "$work/intact.messages" >&2
fi

for frame in 1 60 120; do
  frame_is_sample_colour "$work/frame$frame.bmp" || fail "frame $frame is not the sample's viewport colour"
done

# damaged NAME FILE-NAMED-IN-THE-MESSAGE COMMAND...: the command damages a
# fresh copy (in $copy); the run gives exactly one message, naming the file.
damaged() {
  local name=$1 named=$2
  shift 2
  copy="$work/$name"
  cp -r "$work/sample" "$copy"
  "$@"
  play "$copy" 30 "$copy.log"
  local code=$?
  [ "$code" -eq 0 ] || fail "$name: exit code $code"
  local messages
  messages=$(engine_messages "$copy.log")
  local count
  count=$(printf '%s' "$messages" | grep -c . || true)
  if [ "$count" -ne 1 ] || ! printf '%s' "$messages" | grep -q -F "$named"; then
    fail "$name: wants one message naming $named, got:"
    printf '%s\n' "$messages" >&2
  fi
}

damaged cut-catalogue BigFile_PC.idx eval 'truncate -s 60 "$copy/BigFile_PC.idx"'
damaged cut-catalogue-entries BigFile_PC.idx eval 'truncate -s 130 "$copy/BigFile_PC.idx"'
damaged cut-part-file BigFile_PC.dat eval 'truncate -s 3000 "$copy/BigFile_PC.dat"'
damaged no-big-file BigFile_PC eval 'rm "$copy"/BigFile_PC.*'

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; logs in the folder below were removed" >&2
  exit 1
fi
echo "sample: made, played 120 frames, damaged copies warned"
