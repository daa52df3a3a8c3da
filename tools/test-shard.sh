#!/usr/bin/env bash
# Runs a share of a test program's tests in one process and writes each
# test's verdict and output to a file of its own, which the test's own ctest
# entry then reports (cmake/TestShards.cmake makes both). A process started
# per test cost more than most tests take: a sanitizer-built program of
# 50 to 150 MB is loaded and initialised each time.
#
#   test-shard.sh PROGRAM LIST RESULTS LIMIT
#
# LIST names the shard's tests, one a line; RESULTS is the folder of the
# verdicts (a test's file is its name with '/' written '%'); LIMIT is the
# seconds one test may take. The first line of a verdict is "passed",
# "failed", "skipped" or "passed alone" (see below), the test's output
# follows.
#
# A test that fails in the shard is run again in a process of its own, as
# every test used to be, and that run decides: where it passes alone, its
# failure came from the tests before it in the same process (state they
# left behind), and its verdict says so. A test that crashes the process
# is run alone too, and the shard's tests after it go on in a new process.
# A test that runs longer than LIMIT is stopped and fails. The shard itself
# fails only when the program fails outside its tests (a crash at exit).
set -uo pipefail

usage() {
  cat <<'TEXT'
Usage: bash tools/test-shard.sh PROGRAM LIST RESULTS LIMIT

Runs the tests of the test program PROGRAM that LIST names (one a line) in
one process and writes each test's verdict and output to a file of its own in
the folder RESULTS ("passed", "failed", "skipped" or "passed alone" on its
first line, the output after). A test that fails or crashes is run again
alone; one that runs longer than LIMIT seconds is stopped and fails. The test
entries that cmake/TestShards.cmake makes call it.

Options:
  -h, --help         print this text and exit with status 0

Exit status:
  0  the shard ran (each test's verdict is in its file)
  1  the program failed outside its tests (a crash at exit)
  2  the command line is wrong (an unknown option, not four arguments, a
     PROGRAM that cannot be run, a LIST that cannot be read, an empty
     RESULTS, a LIMIT that is not a positive whole number)
TEXT
}

# --help, -h and unknown options first.
. "$(dirname "$0")/command-line.sh"
command_line "tools/test-shard.sh PROGRAM LIST RESULTS LIMIT" "$@"
(($# == 4)) || refuse "four arguments are wanted, not $#"
need_program PROGRAM "$1"
need_file LIST "$2"
need_text RESULTS "$3"
need_count LIMIT "$4"
limit=$((10#$4))
program=$1
list=$2
results=$3

mapfile -t tests <"$list"
mkdir -p "$results"
verdict() { printf '%s/%s' "$results" "${1//\//%}"; }
for test in "${tests[@]}"; do rm -f "$(verdict "$test")"; done
work=$(mktemp -d "${TMPDIR:-/tmp}/vyn-shard-XXXXXX")
trap 'rm -rf "$work"' EXIT

# run LOG FILTER: the program on the tests of FILTER, its output in LOG; a
# test that runs past the limit is stopped (the program and whatever it
# started). Answers the program's exit status; "$work/stopped" names a test
# stopped for its time.
run() {
  local log=$1 filter=$2 pid watcher status
  rm -f "$work/stopped"
  # A session of its own: the watcher stops the program and its children.
  setsid "$program" --gtest_filter="$filter" >"$log" 2>&1 </dev/null &
  pid=$!
  (
    last=""
    since=$SECONDS
    while kill -0 "$pid" 2>/dev/null; do
      sleep 1
      current=$(grep -a '^\[ RUN      \] ' "$log" | tail -n 1)
      if [ "$current" != "$last" ]; then
        last=$current
        since=$SECONDS
      elif ((SECONDS - since > limit)); then
        printf '%s\n' "${current#\[ RUN      \] }" >"$work/stopped"
        kill -KILL -- "-$pid" 2>/dev/null
        break
      fi
    done
  ) </dev/null >/dev/null 2>&1 &
  watcher=$!
  wait "$pid"
  status=$?
  kill "$watcher" 2>/dev/null
  wait "$watcher" 2>/dev/null
  return "$status"
}

# record LOG STATUS: writes the verdict of every test the log shows ended,
# and of the one it shows started and never ended ("crashed", or "timed out"
# when the watcher stopped it). Prints the names of the tests that did not
# pass.
record() {
  awk -v results="$results" -v stopped="$(cat "$work/stopped" 2>/dev/null)" -v status="$2" '
    function file(name) { gsub("/", "%", name); return results "/" name }
    # A test'"'"'s lines are kept one an element and written out at its end:
    # joining them into one text as they come costs the square of a long
    # output (a sweep that logs tens of thousands of warnings).
    function flush(status,   f, i) {
      f = file(current)
      print status > f
      for (i = 1; i <= count; i++) print lines[i] > f
      close(f)
      if (status != "passed" && status != "skipped") print current
      current = ""
      split("", lines)
      count = 0
    }
    /^\[ RUN      \] / { current = substr($0, 14); split("", lines); count = 1; lines[1] = $0; next }
    current != "" {
      lines[++count] = $0
      if (index($0, "[       OK ] " current " (") == 1) flush("passed")
      else if (index($0, "[  SKIPPED ] " current " (") == 1) flush("skipped")
      else if (index($0, "[  FAILED  ] " current) == 1) flush("failed")
    }
    END {
      if (current != "") {
        lines[++count] = ""
        if (current == stopped) lines[++count] = "(stopped: it ran longer than the limit)"
        else lines[++count] = "(the program ended during this test, exit status " status ")"
        flush(current == stopped ? "timed out" : "crashed")
      }
    }' "$1"
}

pending=("${tests[@]}")
notPassed=()
attempt=0
failedOutside=0
while ((${#pending[@]})); do
  attempt=$((attempt + 1))
  log="$work/run$attempt.log"
  filter=$(IFS=:; printf '%s' "${pending[*]}")
  run "$log" "$filter"
  status=$?
  mapfile -t bad < <(record "$log" "$status")
  notPassed+=("${bad[@]}")
  still=()
  for test in "${pending[@]}"; do [ -f "$(verdict "$test")" ] || still+=("$test"); done
  if ((${#still[@]} == ${#pending[@]})); then
    # Not one test ran: the program cannot start, or it lists what it
    # does not run.
    echo "$program ran none of its tests; its output:"
    cat "$log"
    for test in "${pending[@]}"; do
      { echo failed; echo "not run: $program ran none of its shard's tests"; cat "$log"; } >"$(verdict "$test")"
    done
    exit 1
  fi
  if ((status != 0 && ${#bad[@]} == 0 && ${#still[@]} == 0)); then
    echo "$program ended with status $status after its tests passed; its output's end:"
    tail -n 60 "$log"
    failedOutside=1
  fi
  pending=("${still[@]}")
done

# What did not pass in the shard runs again alone.
for test in "${notPassed[@]}"; do
  file=$(verdict "$test")
  if [ "$(head -n 1 "$file")" = "timed out" ]; then
    echo "!! $test: stopped after ${limit}s"
    continue
  fi
  mv "$file" "$work/shard-verdict"
  run "$work/alone.log" "$test"
  record "$work/alone.log" $? >/dev/null
  [ -f "$file" ] || { echo failed; cat "$work/alone.log"; } >"$file"
  if [ "$(head -n 1 "$file")" = passed ]; then
    {
      echo "passed alone"
      echo "It failed in its shard, after the tests before it in the same process, and passed in a process of its own. In the shard:"
      tail -n +2 "$work/shard-verdict"
    } >"$file"
    echo "!! $test failed in its shard and passed alone: tests before it leave state it depends on"
  else
    echo "!! $test: $(head -n 1 "$file")"
  fi
done
exit "$failedOutside"
