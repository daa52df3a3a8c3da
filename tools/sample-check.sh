#!/usr/bin/env bash
# The sample data set end to end: make-sample writes it, the program plays
# it headless (EGL surfaceless, no sound device needed) for 120 frames and
# quits with 0, without a warning or a failure report; frames 1, 60 and 120
# are captured (the loading screen while the alcove streams in, the start
# movie's camera over the room, then the room's shot with the figure
# standing, no key pressed), differ from one another and match the
# reference frames kept in tools/sample-frames (on the fixed step every
# frame of a run is the same on every machine). That run makes the player's
# save; the runs after it load it. A longer run renders its
# sound into a file, whose levels are checked. Then a table of damaged
# copies (a cut catalogue or part file, no big file, bytes flipped in the
# databank, the texture's data missing, catalogue entries past the part
# file, byte code changed, bad settings, a window beyond the display,
# damaged save files, files that are not what their names make them seem):
# the first warning of each names the damaged file or
# the setting, and the program still plays its frames and quits with 0, with
# no failure report and no sanitizer report, and keeps the saves' data. The
# debug viewer (ViewerMode=1) draws its dialog. A capture file named from
# the caller's folder is written there. Command lines with a mistake (an
# option's value missing or wrong, a DATA that names no ini file) are
# refused with status 2 and the usage line before anything starts, by the
# program and by tools/run.sh, which says so before it installs or builds
# anything. Headless, the terminal shows no complaint of a library about the
# missing display; the intact sample's run shows nothing but the log file's
# path there, and make-sample nothing at all.
#
#   sample-check.sh MAKE_SAMPLE RUNTIME FRAME_COMPARE
#
# With VYN_SAMPLE_FRAMES_OUT set to a folder, the reduced frames of the
# intact run are copied there (to review them, or to make new references).
set -uo pipefail

usage() {
  cat <<'TEXT'
Usage: bash tools/sample-check.sh MAKE_SAMPLE RUNTIME FRAME_COMPARE

Plays the sample data set end to end: MAKE_SAMPLE writes it, RUNTIME plays it
headless (intact, then damaged copies) and FRAME_COMPARE compares its frames
with the references in tools/sample-frames. Everything is done in a temporary
folder, removed at the end. The test SamplePlays calls it.

Options:
  -h, --help         print this text and exit with status 0

Environment:
  VYN_SAMPLE_FRAMES_OUT=FOLDER  the intact run's reduced frames are copied there

Exit status:
  0  every check held
  1  a check failed (each is named)
  2  the command line is wrong (an unknown option, not three programs, one
     that cannot be run)
TEXT
}

# --help, -h and unknown options first.
. "$(dirname "$0")/command-line.sh"
command_line "tools/sample-check.sh MAKE_SAMPLE RUNTIME FRAME_COMPARE" "$@"
(($# == 3)) || refuse "three programs are wanted, not $#"
need_program MAKE_SAMPLE "$1"
need_program RUNTIME "$2"
need_program FRAME_COMPARE "$3"
# The programs are run from other folders too.
make_sample=$(realpath "$1")
runtime=$(realpath "$2")
frame_compare=$(realpath "$3")
references="$(cd "$(dirname "$0")" && pwd)/sample-frames"
work=$(mktemp -d /tmp/vyn-sample-XXXXXX)
trap 'rm -rf "$work"' EXIT
# Headless as on a server: no display, no session folder.
unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR
export VYN_MESSAGEBOX_ANSWER=ignore
# The program's log files and profile folders go into the work folder.
export XDG_DOCUMENTS_DIR="$work/documents"
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
trim() { sed -e 's/^ *//' -e 's/ *$//' <<<"$1"; }
# The terminal's lines as the program and run.sh lay out a message (lines
# of at most 80 columns, those after a message's first indented by two
# blanks), each message on one line again.
joined() { sed -e ':a' -e 'N' -e '$!ba' -e 's/\n  / /g' "$1"; }
# The lines of the file wider than 80 columns.
wide_lines() { awk 'length > 80' "$1"; }

# The frames of a run lie this many milliseconds apart whatever they take
# (--fixed-step), so that every run plays the same frames; empty, they
# follow the wall time.
frame_step=40

# play FOLDER FRAMES LOG [OPTION...]: runs the program on the folder's ini.
# Only one copy of the program runs at a time for a user: a run stopped
# because another copy runs (exit 1, saying so) is tried again.
play() {
  local folder=$1 frames=$2 log=$3 code try
  shift 3
  for try in $(seq 1 60); do
    timeout 300 "$runtime" "$folder/Sample.ini" --frames "$frames" ${frame_step:+--fixed-step "$frame_step"} "$@" \
      >"$log" 2>&1
    code=$?
    [ "$code" -eq 1 ] && grep -q 'another copy of this program is running' "$log" || return "$code"
    sleep 2
  done
  return "$code"
}

# Frames are compared reduced (8 x 8 pixel blocks averaged: 80 x 60 for the
# 640 x 480 window), which absorbs the rasteriser's edge differences. A
# frame matches its reference when at most 1% of its blocks differ by more
# than 12 (of 255) in a colour channel.
frame_tolerance=12
frame_fraction=0.01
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
# The maker's terminal shows warnings and failures only: a good run, none.
if [ -s "$work/make.log" ]; then
  fail "make-sample's terminal shows more than warnings:"
  cat "$work/make.log" >&2
fi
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
# The terminal shows the log file's path, then warnings and failures only:
# for the intact sample, nothing more.
joined "$work/intact.log" >"$work/intact.joined"
if grep -v '^Runtime: the log is written to ' "$work/intact.joined" >"$work/intact.terminal"; then
  fail "the intact sample's terminal shows more than the log file's path:"
  head -5 "$work/intact.terminal" >&2
fi
if grep -q XDG_RUNTIME_DIR "$work/intact.log"; then
  fail "the headless run's terminal shows a library's complaint about XDG_RUNTIME_DIR:"
  grep XDG_RUNTIME_DIR "$work/intact.log" >&2
fi

for frame in 1 60 120; do
  if ! "$frame_compare" reduce "$work/frame$frame.bmp" "$work/frame$frame.ppm"; then
    fail "frame $frame was not captured"
    continue
  fi
  [ -z "${VYN_SAMPLE_FRAMES_OUT:-}" ] || cp "$work/frame$frame.ppm" "$VYN_SAMPLE_FRAMES_OUT/"
  "$frame_compare" compare "$work/frame$frame.ppm" "$references/frame$frame.ppm" "$frame_tolerance" \
    "$frame_fraction" || fail "frame $frame differs from tools/sample-frames/frame$frame.ppm"
done
# The scene goes on: the three frames differ from one another.
for pair in "1 60" "60 120" "1 120"; do
  set -- $pair
  if "$frame_compare" compare "$work/frame$1.ppm" "$work/frame$2.ppm" "$frame_tolerance" 0.2 >/dev/null 2>&1; then
    fail "frames $1 and $2 are alike: the scene does not go on"
  fi
done

# The debug viewer (ViewerMode=1 in the ini): instead of the game's script,
# the viewer's dialog is drawn over the shell's empty world. Its frame
# matches its reference (the dialog's window, buttons, lists and check
# boxes at the top left) and differs from the scene's.
viewer="$work/viewer"
cp -r "$work/sample" "$viewer"
sed -i 's/^\[INI\]/[INI]\nViewerMode=1/' "$viewer/Sample.ini"
play "$viewer" 5 "$work/viewer.log" --capture 3 "$work/viewer.bmp"
code=$?
[ "$code" -eq 0 ] || fail "the viewer: exit code $code"
if engine_messages "$work/viewer.log" >"$work/viewer.messages"; then
  fail "the viewer gives messages:"
  cat "$work/viewer.messages" >&2
fi
if ! "$frame_compare" reduce "$work/viewer.bmp" "$work/viewer.ppm"; then
  fail "the viewer's frame was not captured"
else
  [ -z "${VYN_SAMPLE_FRAMES_OUT:-}" ] || cp "$work/viewer.ppm" "$VYN_SAMPLE_FRAMES_OUT/"
  "$frame_compare" compare "$work/viewer.ppm" "$references/viewer.ppm" "$frame_tolerance" "$frame_fraction" ||
    fail "the viewer's frame differs from tools/sample-frames/viewer.ppm"
  if "$frame_compare" compare "$work/viewer.ppm" "$work/frame1.ppm" "$frame_tolerance" 0.2 >/dev/null 2>&1; then
    fail "the viewer's frame is like the scene's: no dialog drawn"
  fi
fi
rm -rf "$viewer"

# A capture file named relative to the caller's folder is written there, not
# into the ini file's folder (which becomes the program's current folder).
mkdir -p "$work/caller"
(cd "$work/caller" && play "$work/sample" 2 "$work/caller.log" --capture 2 caller.bmp)
code=$?
[ "$code" -eq 0 ] || fail "the run from the caller's folder: exit code $code"
[ -s "$work/caller/caller.bmp" ] || fail "a capture named from the caller's folder is not written there"
[ ! -e "$work/sample/caller.bmp" ] || fail "a capture named from the caller's folder is written beside the ini file"
rm -f "$work/sample/caller.bmp"

# Command lines with a mistake, one a line: the arguments; the mistake said.
# The program refuses each with status 2, the mistake and the usage line on
# the terminal in lines of at most 80 columns, before anything starts (no
# log file, no file made of an option's value); tools/run.sh refuses each
# the same way before it installs or builds anything (its deps.sh is a
# stand-in here that says so). A named pipe or a device is never opened as
# the ini file, so that nothing waits on it.
refused_command_lines() {
  cat <<'TABLE'
"$work/sample/Sample.ini" --frames                      | --frames wants a positive frame count; none is given
"$work/sample/Sample.ini" --frames abc                  | --frames wants a positive frame count, not "abc"
"$work/sample/Sample.ini" --frames 0 --frames 2         | --frames wants a positive frame count, not "0"
"$work/sample/Sample.ini" --capture 5 --frames 20       | --capture wants a positive frame number and a file name, not "5"
"$work/sample/Sample.ini" --fixed-step 1e2              | --fixed-step wants a step in milliseconds (above 0, at most 1000), not "1e2"
"$work/sample/Sample.ini" --window 800 --frames 2       | --window wants a width and a height above 0, not "800"
"$work/sample/Sample.ini" --bogus                       | unknown option --bogus
"$work/sample/Sample.ini" "$work/sample/Sample.ini"     | a second DATA argument
"$work/sample/Missing.ini" --frames 2                   | /Missing.ini is neither a data folder nor an ini file
"$work/sample/Obj" --frames 2                           | /Obj holds no Sombrevale.ini and not exactly one .ini file
"$work/pipe.ini" --frames 2                             | /pipe.ini is a named pipe, not an ini file
/dev/null --frames 2                                    | /dev/null is a character device, not an ini file
TABLE
}
mkdir -p "$work/repo/tools" "$work/refused"
mkfifo "$work/pipe.ini"
cp "$(dirname "$0")/run.sh" "$(dirname "$0")/command-line.sh" "$work/repo/tools/"
printf 'echo "deps.sh ran" >>"%s"\nexit 1\n' "$work/refused/built" >"$work/repo/tools/deps.sh"
while IFS='|' read -r arguments said; do
  arguments=$(trim "$arguments") said=$(trim "$said")
  rm -rf "$work/refused.documents"
  XDG_DOCUMENTS_DIR="$work/refused.documents"
  (cd "$work/refused" && eval "timeout 60 \"\$runtime\" $arguments" >"$work/refused.out" 2>"$work/refused.err")
  code=$?
  XDG_DOCUMENTS_DIR="$work/documents"
  [ "$code" -eq 2 ] || fail "Runtime $arguments: exit code $code, wanted 2"
  joined "$work/refused.err" >"$work/refused.joined"
  if ! grep '^Runtime: ' "$work/refused.joined" | grep -qF -- "$said" || [ -n "$(wide_lines "$work/refused.err")" ] ||
    ! grep -q '^Usage: Runtime \[DATA\] \[OPTION\.\.\.\]' "$work/refused.err"; then
    fail "Runtime $arguments: wants \"$said\" and the usage line on the terminal, within 80 columns, got:"
    cat "$work/refused.out" "$work/refused.err" >&2
  fi
  [ ! -e "$work/refused.documents" ] || fail "Runtime $arguments: the program started (a log file was made)"
  (cd "$work/refused" && eval "timeout 60 bash \"\$work/repo/tools/run.sh\" $arguments" \
    >"$work/refused.out" 2>"$work/refused.err")
  code=$?
  [ "$code" -eq 2 ] || fail "run.sh $arguments: exit code $code, wanted 2"
  joined "$work/refused.err" >"$work/refused.joined"
  if ! grep '^run.sh: ' "$work/refused.joined" | grep -qF -- "$said" || [ -n "$(wide_lines "$work/refused.err")" ] ||
    ! grep -q '^Usage: bash tools/run.sh' "$work/refused.err"; then
    fail "run.sh $arguments: wants \"$said\" and the usage line on the terminal, within 80 columns, got:"
    cat "$work/refused.out" "$work/refused.err" >&2
  fi
  [ ! -e "$work/refused/built" ] || fail "run.sh $arguments: it went on to install and build"
  rm -f "$work/refused/built"
  if compgen -G "$work/refused/*" >/dev/null; then
    fail "Runtime $arguments: a file was made: $(compgen -G "$work/refused/*")"
    rm -rf "$work/refused"/*
  fi
done < <(refused_command_lines)

# The sound: the boot code plays the ambience (looping) and the speech
# line (once) through script sounds. The program's output goes to OpenAL
# Soft's loopback device, rendered in real time into a file
# (VYN_AUDIO_CAPTURE: raw float stereo at 44100 Hz). That run's frames
# follow the wall time, as a player's do (the sound manager times its
# releases by the game's clock, the output by the wall's), and it lasts
# until it holds 2.6 seconds of sound. From the sound's onset
# the left channel's root mean square over [0.2 s, 1.0 s] (both sounds)
# and over [1.4 s, 2.0 s] (the ambience alone: the speech line lasts 1.2 s),
# both windows later by as much as the speech line starts later (up to
# 0.4 s, the frames of a loaded machine), match the encoded samples at the
# boot code's levels (64 and 91) and the default master and group volumes
# (0.75): 0.1241 and 0.0429 (computed from the samples by
# SampleSoundTests), within 10 % and 5 %.
sound_levels() {
  od -An -v -f -w8 "$1" | awk -v rate=44100 '
    { left[n++] = $1 }
    END {
      onset = -1
      for (i = 0; i < n; i++) if (left[i] > 0.001 || left[i] < -0.001) { onset = i; break }
      if (onset < 0 || n < onset + 2.6 * rate) { print "short", n / rate, (onset < 0 ? -1 : onset / rate); exit }
      # Squares summed from the onset: a window'"'"'s sum is a difference.
      sums[0] = 0
      for (i = 0; i < int(2.6 * rate); i++) sums[i + 1] = sums[i] + left[onset + i] * left[onset + i]
      # The speech line starts a frame or more after the ambience, as late
      # as the frames that run the boot code take: its window is the 0.8 s
      # of most sound starting 0.2 to 0.6 s after the onset, and the
      # ambience alone is measured from 1.2 s after that window starts.
      best = int(0.2 * rate); most = -1
      for (a = int(0.2 * rate); a <= int(0.6 * rate); a += int(0.01 * rate)) {
        sum = sums[a + int(0.8 * rate)] - sums[a]
        if (sum > most) { most = sum; best = a }
      }
      printf "%.4f ", sqrt(most / int(0.8 * rate))
      a = best + int(1.2 * rate); b = a + int(0.6 * rate)
      printf "%.4f %.2f\n", sqrt((sums[b] - sums[a]) / (b - a)), best / rate
    }'
}
# The run is made longer until it holds enough sound (frames take what
# they take).
for sound_frames in 300 600 1200 2400 4800; do
  frame_step='' VYN_AUDIO_CAPTURE="$work/sound.f32" play "$work/sample" "$sound_frames" "$work/sound.log"
  code=$?
  read -r mix_level ambience_level rest < <(sound_levels "$work/sound.f32")
  [ "$code" -ne 0 ] || [ "$mix_level" != short ] || [ "$rest" = -1 ] || continue
  break
done
[ "$code" -eq 0 ] || fail "the sound run: exit code $code"
if engine_messages "$work/sound.log" >"$work/sound.messages"; then
  fail "the sound run gives messages:"
  cat "$work/sound.messages" >&2
fi
if [ "$mix_level" = short ]; then
  fail "the sound capture is too short or silent (${ambience_level} s, onset ${rest} s)"
else
  within() { awk -v got="$1" -v want="$2" -v tolerance="$3" 'BEGIN { d = got - want; if (d < 0) d = -d; exit !(d <= tolerance * want) }'; }
  within "$mix_level" 0.1241 0.10 || fail "the ambience and the speech line: level $mix_level, wanted 0.1241 within 10 %"
  within "$ambience_level" 0.0429 0.05 || fail "the ambience alone: level $ambience_level, wanted 0.0429 within 5 %"
  echo "sound levels: both $mix_level (wanted 0.1241), ambience alone $ambience_level (wanted 0.0429), the speech window ${rest} s after the onset"
fi

# flip FILE OFFSET: the byte at the offset, inverted.
flip() {
  local byte
  byte=$(od -An -t u1 -j "$2" -N 1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 0xFF)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
# set_byte FILE OFFSET VALUE: the byte at the offset.
set_byte() {
  printf "$(printf '\\%03o' $(($3 & 255)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
# set_word FILE OFFSET VALUE: the 32-bit little-endian word at the offset.
set_word() {
  local v=$(($3 & 0xFFFFFFFF))
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((v & 255)) $((v >> 8 & 255)) $((v >> 16 & 255)) $((v >> 24 & 255)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
# catalogue_entry CLASS ID: the byte offset in the catalogue of the entry with
# that id in the group of the class (the group header is "class count", then
# count entries of id, offset, size, part).
catalogue_entry() {
  od -An -t d4 -v -w4 "$work/sample/BigFile_PC.idx" |
    awk -v class="$1" -v id="$2" '{ w[NR - 1] = $1 } END { for (i = 0; i + 2 < NR; i++)
      if (w[i] == class && w[i + 1] > 0) for (k = 0; k < w[i + 1] && i + 2 + 4 * k < NR; k++)
        if (w[i + 2 + 4 * k] == id) { print 4 * (i + 2 + 4 * k); exit } }'
}
databank_entry=$(catalogue_entry 7 1)
texture_raw_entry=$(catalogue_entry 10 101)
if [ -z "$databank_entry" ] || [ -z "$texture_raw_entry" ]; then
  fail "the catalogue holds no sample databank or no raw texture data"
  databank_entry=0 texture_raw_entry=0
fi
databank_at=$(od -An -t d4 -j $((databank_entry + 4)) -N 4 "$work/sample/BigFile_PC.idx" | tr -d ' ')
databank_size=$(od -An -t d4 -j $((databank_entry + 8)) -N 4 "$work/sample/BigFile_PC.idx" | tr -d ' ')
# The alcove's databank, streamed in behind the loading screen.
alcove_entry=$(catalogue_entry 7 2)
if [ -z "$alcove_entry" ]; then
  fail "the catalogue holds no alcove databank"
  alcove_entry=0
fi
alcove_at=$(od -An -t d4 -j $((alcove_entry + 4)) -N 4 "$work/sample/BigFile_PC.idx" | tr -d ' ')
# The static constructor's first push of a static word's address (59.47 i16
# 0, then 59.9): its class operand, wherever the pieces' code puts it.
boot_class_operand_at=$(LC_ALL=C grep -obUaP '\x3b\x2f\x00\x00\x00\x00\x3b\x09\x00\x00' "$work/sample/Obj/BOOT.BTC" |
  head -1 | cut -d: -f1)
boot_class_operand_at=$((${boot_class_operand_at:-0} + 4))

# The ambience's offset table (a "TBOFFSET" version 3 chunk: its header, then
# the partition count), and the dialogue automaton's image in the room's
# databank (its viewport word 108 bytes in).
ambience_table_entry=$(catalogue_entry 1009 311)
if [ -z "$ambience_table_entry" ]; then
  fail "the catalogue holds no offset table of the ambience"
  ambience_table_entry=0
fi
ambience_table_at=$(od -An -t d4 -j $((ambience_table_entry + 4)) -N 4 "$work/sample/BigFile_PC.idx" | tr -d ' ')
# bank_image_at BANK_AT CLASS: where the image of the databank's first object
# of the class lies in the part file (an entry is class id, object id, a word,
# the image's offset).
bank_image_at() {
  local count
  count=$(od -An -t d2 -j $(($1 + 16)) -N 2 "$work/sample/BigFile_PC.dat" | tr -d ' ')
  od -An -t d4 -v -w16 -j $(($1 + 32)) -N $((count * 16)) "$work/sample/BigFile_PC.dat" |
    awk -v class="$2" -v bank="$1" '$1 == class { print bank + $4; exit }'
}
automaton_at=$(bank_image_at "$databank_at" 4051)
if [ -z "$automaton_at" ]; then
  fail "the room's databank holds no dialogue automaton"
  automaton_at=0
fi

# word_of FILE OFFSET: the 32-bit little-endian word at the offset.
word_of() { od -An -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }
# crc_of FILE OFFSET SIZE: the CRC-32 of those bytes (the last 8 bytes of
# gzip's output are the CRC-32 and the size of its input).
crc_of() { tail -c +$(($2 + 1)) "$1" | head -c "$3" | gzip -c | tail -c 8 | head -c 4 | od -An -t u4 | tr -d ' '; }
# old_save PROFILE: the profile's first save as version 4 wrote it (the
# version word that begins the save set to 4, its checksum in the index and
# the index's own checksum made anew, so that only the version tells). The
# index: 16 bytes of header (the slot size at 4), then per entry the size,
# the first slot, the name's length, the name, the checksum's length and the
# checksum; its last 4 bytes are its checksum.
old_save() {
  local index="$1/Sample.idx" data="$1/Sample.dat" size at length end
  size=$(word_of "$index" 16)
  at=$(($(word_of "$index" 20) * $(word_of "$index" 4)))
  length=$(word_of "$index" 24)
  set_word "$data" "$at" 4
  set_word "$index" $((16 + 12 + length + 4)) "$(crc_of "$data" "$at" "$size")"
  end=$(($(stat -c %s "$index") - 4))
  set_word "$index" "$end" "$(crc_of "$index" 0 "$end")"
  cp "$data" "$work/old-Sample.dat"
}
# boxes_shown COPY: the copy's ini lets message boxes show (NoMessageBox=0);
# without a display their answer comes from VYN_MESSAGEBOX_ANSWER.
boxes_shown() { sed -i 's/^NoMessageBox=1/NoMessageBox=0/' "$1/Sample.ini"; }

# The player's saves: the sample's code selects the save user "Sample" and
# loads its save "Sample", or makes it when the user has none. The intact
# run made them in the profile folder; its files as they were then.
profile_of() { echo "$1/Trelk/Tessok Omenwake Profile"; }
saves=$(profile_of "$XDG_DOCUMENTS_DIR")
for f in Sample.idx Sample.dat; do
  [ -s "$saves/$f" ] || fail "the intact sample made no save file $f"
  cp "$saves/$f" "$work/saved-$f" 2>/dev/null
done

# The damaged copies, one a line: a name; the text the run's first message
# must hold (the damaged file, the setting or the option); the damage, done
# in a fresh copy of the sample ($copy) and of the profile folder with the
# saves ($profile); options added to the run's; a check of what must be kept
# afterwards (the saves' data, unchanged or renamed aside). Each run plays
# its frames and quits with 0; its first message names what was damaged, and
# the messages that follow are warnings about what therefore did not load (no
# failure report, no script error, no sanitizer report); no option's value
# becomes a file.
#
# A byte flipped in the databank where the loader checks it: its format
# version (header byte 28), the object id of its second object (the room's
# material: byte 52); the alcove's databank's format version, or its
# catalogue size past the part file (the game goes on without the alcove,
# the loading screen closes). The room's texture data missing (the catalogue's entry
# of the raw dependency renamed). The texture file beside the big file is not
# read by the program (the databank holds the texture). Catalogue entries
# whose size or offset word lies past the part file: the object is left out.
# Byte code changed where the code runs: the script error names the script
# class and method and the byte of its code (its threads stop); a class or
# boot file cut short is refused, named, and so is a missing boot file.
# Settings: an empty big file name (the default serves), a section header
# without its ']', bool keys written as words (each warned with file and
# line, the key keeps its default). Options: a window larger than the
# display (clamped).
# Save files: the index missing, empty or cut beside the data file that
# holds the save (the data file is kept, renamed aside when a new user's
# files are made), the index's checksum failing, the data file missing or
# cut (a cut one kept aside with its index, a sound index beside a missing
# one kept aside alone), the save's bytes changed (its checksum fails, the
# data file and index copied aside before the next checkpoint): each warned
# with the user and the file, and the save's data kept.
# Damaged data that once ended a run with a failure report, each played
# with message boxes off (the sample's NoMessageBox=1) and on (answered from
# VYN_MESSAGEBOX_ANSWER, the box's text on the terminal): the ambience's
# offset table announcing 254 partitions in 12 bytes (the table is left
# empty, the ambience silent), a reference word of the dialogue automaton's
# image that is no reference (left null), a save written by the version
# before (its box's text warned, the save still loaded and kept), and a
# folder in the place of the save's data file on a fresh profile (refused by
# name, nothing renamed).
# Files that are not what their names make them seem, each named and taken
# as missing, with nothing waiting on them: a named pipe in the place of the
# catalogue, the part file, the boot code, the override file or the save's
# journal (the ini file a named pipe is a mistake of the command line, in
# the table of those above); an override file of 600 MB or
# linked to an endless device; an ini file of 4 GB or that cannot be read
# (a row that the superuser, who reads any file, skips).
# unreadable FILE: takes every permission from the file; status 77 (the row
# is skipped) when it can still be read.
unreadable() {
  chmod 000 "$1"
  if head -c 1 "$1" >/dev/null 2>&1; then return 77; fi
}
damaged_copies() {
  cat <<'TABLE'
cut-catalogue              | BigFile_PC.idx | truncate -s 60 "$copy/BigFile_PC.idx"                              | |
cut-catalogue-entries      | BigFile_PC.idx | truncate -s 130 "$copy/BigFile_PC.idx"                             | |
cut-part-file              | BigFile_PC.dat | truncate -s 3000 "$copy/BigFile_PC.dat"                            | |
no-big-file                | BigFile_PC     | rm "$copy"/BigFile_PC.*                                            | |
flipped-databank-version   | BigFile_PC     | flip "$copy/BigFile_PC.dat" $((databank_at + 28))                  | |
flipped-databank-object-id | BigFile_PC     | flip "$copy/BigFile_PC.dat" $((databank_at + 52))                  | |
flipped-alcove-version     | BigFile_PC     | flip "$copy/BigFile_PC.dat" $((alcove_at + 28))                    | |
alcove-size-minus-1        | BigFile_PC.idx | set_word "$copy/BigFile_PC.idx" $((alcove_entry + 8)) -1           | |
missing-texture-data       | BigFile_PC     | flip "$copy/BigFile_PC.idx" $texture_raw_entry                     | |
databank-size-0x7FFFFFFF   | BigFile_PC.idx | set_word "$copy/BigFile_PC.idx" $((databank_entry + 8)) 0x7FFFFFFF | |
databank-size-minus-1      | BigFile_PC.idx | set_word "$copy/BigFile_PC.idx" $((databank_entry + 8)) -1         | |
texture-data-size-minus-1  | BigFile_PC.idx | set_word "$copy/BigFile_PC.idx" $((texture_raw_entry + 8)) -1      | |
texture-data-offset-past   | BigFile_PC.idx | set_word "$copy/BigFile_PC.idx" $((texture_raw_entry + 4)) 0x7FFFFFF0 | |
class-code-byte-75         | Script error in SampleGame::SampleGame_m0() at byte | set_byte "$copy/Obj/CLSS0000.BTC" 75 100  | |
boot-code-class-operand    | Script error in SampleGame:: - Static constructor at byte | set_byte "$copy/Obj/BOOT.BTC" $boot_class_operand_at 100 | |
cut-class-file             | CLSS0000.BTC   | truncate -s 100 "$copy/Obj/CLSS0000.BTC"                           | |
cut-boot-file              | BOOT.BTC       | truncate -s 100 "$copy/Obj/BOOT.BTC"                               | |
no-boot-file               | BOOT.BTC       | rm "$copy/Obj/BOOT.BTC"                                            | |
ini-empty-bigfile          | empty bigfile name in the ini file | sed -i 's/^Bigfile=.*/Bigfile=/' "$copy/Sample.ini" | |
ini-header-without-bracket | Sample.ini, line 1 | sed -i 's/^\[INI\]/[INI/' "$copy/Sample.ini"                         | |
ini-bool-words             | Sample.ini, line 5 | sed -i 's/^NoMessageBox=1/NoMessageBox=true/; s/^ScriptOutput=1/ScriptOutput=on/; s/^Shadows=1/Shadows=yes/' "$copy/Sample.ini" | |
window-beyond-display      | --window 100000 100000 | :                                                              | --window 100000 100000 |
save-index-missing         | Sample.idx     | rm "$profile/Sample.idx"                                           | | cmp -s "$profile/Sample.dat.damaged" "$work/saved-Sample.dat"
save-index-empty           | Sample.idx     | truncate -s 0 "$profile/Sample.idx"                                | | cmp -s "$profile/Sample.dat.damaged" "$work/saved-Sample.dat"
save-index-cut             | Sample.idx     | truncate -s 1000 "$profile/Sample.idx"                             | | cmp -s "$profile/Sample.dat.damaged" "$work/saved-Sample.dat" && cmp -s "$profile/Sample.idx.damaged" <(head -c 1000 "$work/saved-Sample.idx")
save-index-checksum        | Sample.idx     | flip "$profile/Sample.idx" 100                                     | | cmp -s "$profile/Sample.dat" "$work/saved-Sample.dat"
save-data-missing          | Sample.dat     | rm "$profile/Sample.dat"                                           | | cmp -s "$profile/Sample.idx.damaged" "$work/saved-Sample.idx"
save-data-cut              | Sample.dat     | truncate -s 100000 "$profile/Sample.dat"                           | | cmp -s "$profile/Sample.idx.damaged" "$work/saved-Sample.idx" && cmp -s "$profile/Sample.dat.damaged" <(head -c 100000 "$work/saved-Sample.dat")
save-data-corrupt          | Sample.dat     | flip "$profile/Sample.dat" 8                                       | | [ "$(od -An -t u1 -j 8 -N 1 "$profile/Sample.dat")" != "$(od -An -t u1 -j 8 -N 1 "$work/saved-Sample.dat")" ] && cmp -s "$profile/Sample.idx" "$work/saved-Sample.idx" && cmp -s "$profile/Sample.idx.damaged" "$work/saved-Sample.idx" && [ -f "$profile/Sample.dat.damaged" ]
sound-table-254-partitions | the table (1009)::311 | set_word "$copy/BigFile_PC.dat" $((ambience_table_at + 16)) 254 | |
sound-table-254-boxes      | the table (1009)::311 | set_word "$copy/BigFile_PC.dat" $((ambience_table_at + 16)) 254; boxes_shown "$copy" | |
automaton-viewport-word    | in the image of (4051)::5000 | set_word "$copy/BigFile_PC.dat" $((automaton_at + 108)) 0x20 | |
automaton-viewport-boxes   | in the image of (4051)::5000 | set_word "$copy/BigFile_PC.dat" $((automaton_at + 108)) 0x20; boxes_shown "$copy" | |
save-old-version           | The SaveGame Sample is old (version = 4, current = 5) | old_save "$profile" | | cmp -s "$profile/Sample.dat" "$work/old-Sample.dat"
save-old-version-boxes     |                | old_save "$profile"; boxes_shown "$copy"                           | | cmp -s "$profile/Sample.dat" "$work/old-Sample.dat" && grep -q "The SaveGame Sample is old (version = 4, current = 5)" "$copy.log"
save-data-folder           | Sample.dat     | rm -f "$profile"/Sample.*; mkdir "$profile/Sample.dat"             | | [ -d "$profile/Sample.dat" ] && ! compgen -G "$profile/*.damaged*" >/dev/null
save-data-folder-boxes     | Sample.dat     | rm -f "$profile"/Sample.*; mkdir "$profile/Sample.dat"; boxes_shown "$copy" | | [ -d "$profile/Sample.dat" ] && ! compgen -G "$profile/*.damaged*" >/dev/null
pipe-catalogue             | BigFile_PC.idx | rm "$copy/BigFile_PC.idx"; mkfifo "$copy/BigFile_PC.idx"            | |
pipe-part-file             | BigFile_PC.dat | rm "$copy/BigFile_PC.dat"; mkfifo "$copy/BigFile_PC.dat"            | |
pipe-boot-file             | BOOT.BTC       | rm "$copy/Obj/BOOT.BTC"; mkfifo "$copy/Obj/BOOT.BTC"                | |
pipe-override              | override.txt   | rm "$copy/override.txt"; mkfifo "$copy/override.txt"                | |
pipe-resave                | Sample.resave  | mkfifo "$profile/Sample.resave"                                     | | cmp -s "$profile/Sample.dat" "$work/saved-Sample.dat"
override-600-mb            | override.txt   | truncate -s 600M "$copy/override.txt"                               | |
override-endless           | override.txt   | ln -sf /dev/zero "$copy/override.txt"                               | |
ini-4-gb                   | Sample.ini     | truncate -s 4G "$copy/Sample.ini"                                   | |
ini-unreadable             | Sample.ini     | unreadable "$copy/Sample.ini"                                       | |
TABLE
}

while IFS='|' read -r name named damage options kept; do
  name=$(trim "$name") named=$(trim "$named") damage=$(trim "$damage") options=$(trim "$options") kept=$(trim "$kept")
  copy="$work/$name"
  cp -r "$work/sample" "$copy"
  cp -r "$work/documents" "$copy.documents"
  profile=$(profile_of "$copy.documents")
  rm -f "$profile/Runtime.log"
  eval "$damage"
  if [ "$?" -eq 77 ]; then
    echo "$name: skipped (the damage cannot be made here)"
    rm -rf "$copy" "$copy.documents"
    continue
  fi
  XDG_DOCUMENTS_DIR="$copy.documents"
  eval "play \"\$copy\" 30 \"\$copy.log\" $options" </dev/null
  code=$?
  XDG_DOCUMENTS_DIR="$work/documents"
  [ "$code" -eq 0 ] || fail "$name: exit code $code"
  messages=$(engine_messages "$copy.log")
  # No pipe into a reader that may stop early: with pipefail, the writer's
  # broken pipe would fail the test.
  first=${messages%%$'\n'*}
  # A row that names nothing wants no message at all, or warnings only.
  if [[ "$first" != *"$named"* ]] || { [ -n "$messages" ] && grep -q -v '^\[WARNING\]' <<<"$messages"; }; then
    fail "$name: wants a first message naming $named, then warnings only, got:"
    printf '%s\n' "$messages" >&2
  fi
  if [ -n "$kept" ] && ! eval "$kept"; then
    fail "$name: the saves were not kept ($kept); the profile holds:"
    ls -l "$profile" >&2
  fi
  if compgen -G "$copy/--*" >/dev/null; then
    fail "$name: an option became a file: $(compgen -G "$copy/--*")"
  fi
  rm -rf "$copy" "$copy.documents"
done < <(damaged_copies)

if [ "$databank_entry" -ne 0 ]; then
  # A byte flipped anywhere else may change what is drawn without a word
  # (the format has no checksum), but never crashes the program or makes a
  # failure report: bytes spread over the whole databank, one run each.
  for k in $(seq 0 11); do
    at=$((databank_at + 7 + k * databank_size / 12))
    copy="$work/flip$k"
    cp -r "$work/sample" "$copy"
    flip "$copy/BigFile_PC.dat" "$at"
    play "$copy" 10 "$copy.log"
    code=$?
    [ "$code" -eq 0 ] || fail "a byte flipped at $at of BigFile_PC.dat: exit code $code"
    messages=$(engine_messages "$copy.log")
    if [ -n "$messages" ] && grep -q -v '^\[WARNING\]' <<<"$messages"; then
      fail "a byte flipped at $at of BigFile_PC.dat gives more than warnings:"
      engine_messages "$copy.log" >&2
    fi
    rm -rf "$copy"
  done
fi

# On an X display (where xvfb-run is installed) the program opens a real
# window: a short run quits with 0 and no sanitizer report, whatever the
# system's libraries behind the display keep until the process ends.
if command -v xvfb-run >/dev/null; then
  copy="$work/under-x"
  cp -r "$work/sample" "$copy"
  for try in $(seq 1 60); do
    xvfb-run -a -s "-screen 0 1024x768x24" timeout 300 "$runtime" "$copy/Sample.ini" --frames 10 \
      --fixed-step "$frame_step" >"$copy.log" 2>&1 </dev/null
    code=$?
    [ "$code" -eq 1 ] && grep -q 'another copy of this program is running' "$copy.log" || break
    sleep 2
  done
  if [ "$code" -ne 0 ] || grep -q 'Sanitizer' "$copy.log"; then
    fail "a run on an X display: exit code $code"
    cat "$copy.log" >&2
  fi
  rm -rf "$copy" "$copy.log"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; logs in the folder below were removed" >&2
  exit 1
fi
echo "sample: made, played 120 frames, damaged copies warned"
