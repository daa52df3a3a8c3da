#!/usr/bin/env bash
# The first look at a command line, shared by the project's scripts: --help
# or -h anywhere prints the script's usage (its function usage) and ends
# with status 0; any other argument that begins with '-' is refused with
# status 2, naming it, with the usage line. Both before the script makes,
# starts or writes anything.
#
#   . "$(dirname "$0")/command-line.sh"
#   usage() { cat <<'TEXT' ... TEXT; }
#   command_line "tools/fuzz.sh [SECONDS]" "$@"
#   [[ "${1:-1}" =~ ^[0-9]+$ ]] || refuse "SECONDS is a whole number"
#
# refuse TEXT says another mistake of the command line the same way.

# command_line SYNOPSIS ARGUMENT...: SYNOPSIS is the script's path from the
# project's root and what it takes.
command_line() {
  command_synopsis=$1
  shift
  local argument
  for argument in "$@"; do
    case "$argument" in
      --help | -h)
        usage
        exit 0
        ;;
    esac
  done
  for argument in "$@"; do
    case "$argument" in -?*) refuse "unknown option $argument" ;; esac
  done
}

refuse() {
  local script=${command_synopsis%% *}
  echo "${script##*/}: $*" >&2
  echo "Usage: bash $command_synopsis   (bash $script --help tells more)" >&2
  exit 2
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
  refuse "the project's scripts read it (. tools/command-line.sh); it is not run"
fi
