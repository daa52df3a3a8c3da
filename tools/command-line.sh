#!/usr/bin/env bash
# The first look at a command line, shared by the project's scripts: --help
# or -h anywhere prints the script's usage (its function usage) and ends
# with status 0, whatever else the line holds; any other argument that
# begins with '-' is refused with status 2, naming it, with the usage line.
# Both before the script makes, starts or writes anything.
#
#   . "$(dirname "$0")/command-line.sh"
#   usage() { cat <<'TEXT' ... TEXT; }
#   command_line "tools/fuzz.sh [SECONDS]" "$@"
#   (($# == 0)) || need_count SECONDS "$1"
#
# A script with options of its own calls answer_help "$@" (after setting
# command_synopsis) and reads its options itself. refuse TEXT says another
# mistake of the command line the same way (within 80 columns, a path or a
# value given kept whole: refuse TEXT NAME TEXT...); the need_ checks below
# refuse an argument that is empty, blank or names nothing usable, before
# it is used.

# command_line SYNOPSIS ARGUMENT...: SYNOPSIS is the script's path from the
# project's root and what it takes.
command_line() {
  command_synopsis=$1
  shift
  answer_help "$@"
  local argument
  for argument in "$@"; do
    case "$argument" in -?*) refuse "unknown option " "$argument" "" ;; esac
  done
}

# answer_help ARGUMENT...: the usage and status 0 when --help or -h is
# anywhere on the line.
answer_help() {
  local argument
  for argument in "$@"; do
    case "$argument" in
      --help | -h)
        usage
        exit 0
        ;;
    esac
  done
}

# The script's name as the refusal gives it: tools/ scripts by their file
# name, the others (.ci/run) by their path from the project's root.
command_name() {
  local script=${command_synopsis%% *}
  echo "${script#tools/}"
}

# terminal_lines COLUMN TEXT [NAME TEXT]...: the message in lines of at most
# 80 columns, the first beginning at COLUMN (after what is printed before
# it), the others indented by two blanks. A TEXT is broken at its blanks; a
# NAME (a path, a value as given) stays whole on a line, beginning the next
# one where it does not fit, cut only when it is longer than a line. Text
# glued to a name (no blank between) goes with it. The program's messages
# are laid out by the same rule (TERMINAL_TEXT).
terminal_lines() {
  local room=$((80 - $1)) words=() glued=0 piece word line="" first=1 n=0 blank=$' \t\n'
  ((room > 0)) || room=1
  shift
  for piece in "$@"; do
    if ((n++ % 2)); then
      if ((glued && ${#words[@]})); then words[-1]+=$piece; else words+=("$piece"); fi
      glued=1
      continue
    fi
    [[ "$piece" != [$blank]* ]] || glued=0
    local split=()
    read -r -d '' -a split <<<"$piece" || true
    for word in "${split[@]}"; do
      if ((glued && ${#words[@]})); then words[-1]+=$word; else words+=("$word"); fi
      glued=0
    done
    ((${#split[@]} == 0)) || [[ "$piece" == *[$blank] ]] || glued=1
  done
  for word in "${words[@]}"; do
    if ((first)); then
      line=$word
      first=0
    elif ((${#line} + 1 + ${#word} <= room)); then
      line+=" $word"
    else
      printf '%s\n' "$line"
      line="  $word"
      room=80
    fi
    while ((${#line} > room)); do
      printf '%s\n' "${line:0:room}"
      line="  ${line:room}"
      room=80
    done
  done
  printf '%s\n' "$line"
}

# refuse TEXT [NAME TEXT]...: says the mistake (in lines laid out as
# terminal_lines lays them) and the usage line, and ends with status 2.
refuse() {
  local script=${command_synopsis%% *}
  local line="Usage: bash $command_synopsis"
  local more="(bash $script --help tells more)"
  terminal_lines 0 "$(command_name): $1" "${@:2}" >&2
  # Within 80 columns: the pointer to --help on a line of its own when the
  # two do not fit on one.
  if ((${#line} + 3 + ${#more} <= 80)); then
    echo "$line   $more" >&2
  else
    printf '%s\n       %s\n' "$line" "$more" >&2
  fi
  exit 2
}

# need_text NAME VALUE: VALUE is neither empty nor blank.
need_text() {
  [ -n "$2" ] || refuse "$1 is empty"
  [[ "$2" == *[![:space:]]* ]] || refuse "$1 is blank"
}

# need_count NAME VALUE: VALUE is a positive whole number (at most nine
# digits).
need_count() {
  need_text "$1" "$2"
  [[ "$2" =~ ^[0-9]{1,9}$ ]] && ((10#$2 > 0)) || refuse "$1 is a positive whole number, not " "$2" ""
}

# need_file NAME VALUE: VALUE names a file that can be read.
need_file() {
  need_text "$1" "$2"
  [ -f "$2" ] && [ -r "$2" ] || refuse "$1 " "$2" " is no file that can be read"
}

# need_program NAME VALUE: VALUE names a program that can be run.
need_program() {
  need_text "$1" "$2"
  [ -f "$2" ] && [ -x "$2" ] || refuse "$1 " "$2" " is no program that can be run"
}

# Run rather than read, it says what it is.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  usage() {
    cat <<'TEXT'
Usage: . tools/command-line.sh   (read by the project's scripts, not run)

The first look at a script's command line: --help or -h prints the script's
usage with status 0, another option is refused with status 2, before the
script does anything. A script reads it and calls
  command_line "tools/NAME.sh ARGUMENTS" "$@"

Options:
  -h, --help         print this text and exit with status 0

Exit status:
  0  --help or -h
  2  run rather than read, or an unknown option
TEXT
  }
  command_line "tools/command-line.sh" "$@"
  # Within 80 columns with the name before it.
  refuse "the scripts read it (. tools/command-line.sh); it is not run"
fi
