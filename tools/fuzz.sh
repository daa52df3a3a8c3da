#!/usr/bin/env bash
# Runs every fuzz target of build-asan/ (built by tools/test.sh) on its seeds
# (fuzz/corpus/<name>/) and then on mutations, all within one total budget
# of wall time, the targets side by side up to the core count, so that a new
# target adds no minutes. Usage: tools/fuzz.sh [total seconds, default 180]
#
# The seeds are the regression gate: a seed that fails ends the run with an
# error, naming the seed and the command that replays it. The mutations
# share what the seeds left of the budget: each target, when it starts, gets
# its share of the time the cores have left (what the running targets hold
# taken out), less what starting and ending a target costs; a target that
# ends early leaves its time to the rest. A target whose inputs cost far more
# than the others' takes several shares (WEIGHTS below), and it starts first,
# so that it does not end the run alone.
# What the mutations find is new: it ends the run with an error only when
# VYN_FUZZ_STRICT=1, so that a landing is not decided by what a minute of
# random search happens to reach, but it is never left lying: every finding
# is named at the end of the output with the sanitizer's summary line and
# two commands that replay it, one on the kept file
# (build-asan/fuzz-artifacts/) and one that writes the input from the log
# itself (base64), for a run whose files are gone, as CI's are. The list is
# also kept in build-asan/fuzz-findings.txt (empty when nothing was found).
# A finding is mended like any fault, with its test, and its input joins
# the target's seeds.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: bash tools/fuzz.sh [SECONDS]

Runs every fuzz target of build-asan/ (built by tools/test.sh) on its seeds
(fuzz/corpus/<name>/), then on mutations, all within SECONDS of wall time in
all (default 180), the targets side by side up to the core count. What the
mutations find is listed at the end and kept in build-asan/fuzz-findings.txt,
each with the commands that replay it.

Options:
  -h, --help         print this text and exit with status 0

Environment:
  VYN_FUZZ_STRICT=1  a finding of the mutations fails the run too

Exit status:
  0  every target passed its seeds (and, strict, found nothing)
  1  no fuzz target is built, a seed failed, or (strict) a finding was made
  2  the command line is wrong (an unknown option, SECONDS empty or not a
     positive whole number, more than one argument)
TEXT
}

# --help, -h and unknown options first.
. "$(dirname "$0")/command-line.sh"
command_line "tools/fuzz.sh [SECONDS]" "$@"
(($# <= 1)) || refuse "an argument $2: the command takes at most one"
(($# == 0)) || need_count SECONDS "$1"
cd "$(dirname "$0")/.."
budget=$((10#${1:-180}))
deadline=$((SECONDS + budget))
dir=build-asan
shopt -s nullglob
targets=()
for target in "$dir"/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] && targets+=("$target")
done
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets in $dir/fuzz: run tools/test.sh first" >&2
  exit 1
fi
cores=$(nproc)
# Shares of the mutation time, 1 for a target not named here. The script
# methods' target calls every class a script may call and takes down what
# each input made (its objects, the singletons it made): measured on one
# core of the sanitizer build, the machine loaded, 435 inputs a second in
# its first minute, 215 on average over 15 minutes (194,000 inputs) and 303
# over 10 minutes on the corpus that run left (182,000), where a chunk
# reader runs tens of thousands. One share would try a few hundred;
# its shares buy it some tens of thousands on two cores, and it uses all of
# its time.
declare -A WEIGHTS=([fuzz_ScriptMethods]=40)
weight() { local name; name=$(basename "$1"); echo "${WEIGHTS[$name]:-1}"; }
artifacts="$dir/fuzz-artifacts"
findings="$dir/fuzz-findings.txt"
mkdir -p "$artifacts" "$dir/fuzz-logs"
: >"$findings"
started="$dir/fuzz-logs/.started"
touch "$started"
echo "${#targets[@]} fuzz targets, ${cores} at a time, ${budget}s in all"

# name_input TARGET FILE [SEEDS]: the lines that name a failing input: what
# the log says of it, and the commands that replay it.
name_input() {
  local target=$1 file=$2 seeds=${3:-} log kind sum seed
  kind=$(basename "$file")
  kind=${kind#"$(basename "$target")-"}
  kind=${kind#seed-}
  kind=${kind%%-*}
  log="$dir/fuzz-logs/$(basename "$target").log"
  [ -n "$seeds" ] && log="$dir/fuzz-logs/$(basename "$target").seeds.log"
  echo "!! $(basename "$target"): $kind, input $file ($(stat -c %s "$file") bytes)"
  grep -m 1 -a '^SUMMARY: ' "$log" | sed 's/^/   /' || true
  if [ -n "$seeds" ]; then
    sum=$(sha1sum <"$file" | cut -d' ' -f1)
    for seed in "$seeds"/*; do
      if [ "$(sha1sum <"$seed" | cut -d' ' -f1)" = "$sum" ]; then
        echo "   the seed $seed"
        echo "   replay: $target $seed"
        return 0
      fi
    done
  fi
  echo "   replay: $target $file"
  if (($(stat -c %s "$file") <= 65536)); then
    echo "   or, from this log: base64 -d >/tmp/$(basename "$file") <<<'$(base64 -w0 "$file")' && $target /tmp/$(basename "$file")"
  fi
}

# Every seed once, targets side by side.
replay_one() {
  local target=$1 name seeds file
  name=$(basename "$target")
  seeds="fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] || return 0
  if ! timeout --signal=KILL 300 "$target" -runs=0 -timeout=30 -rss_limit_mb=2048 \
         -artifact_prefix="$artifacts/$name-seed-" "$seeds" >"$dir/fuzz-logs/$name.seeds.log" 2>&1; then
    echo "!! $name fails on its seeds; log $dir/fuzz-logs/$name.seeds.log"
    tail -n 60 "$dir/fuzz-logs/$name.seeds.log"
    local named=0
    for file in "$artifacts/$name-seed-"*; do
      [ "$file" -nt "$started" ] || continue
      name_input "$target" "$file" "$seeds" | tee -a "$findings"
      named=1
    done
    ((named)) || echo "!! $name: no input kept (the target stopped answering); replay: $target $seeds" | tee -a "$findings"
    return 1
  fi
}
export -f replay_one name_input
export dir artifacts findings started
if ! printf '%s\0' "${targets[@]}" | xargs -0 -P "$cores" -I{} bash -c 'replay_one "$1"' _ {}; then
  echo "== fuzz seeds fail:"
  cat "$findings"
  exit 1
fi
echo "fuzz seeds: every target passes its seeds ($((SECONDS - deadline + budget))s)"

# What starting a target, reading its corpus and ending it take, besides
# its time to search.
overhead=2
run_one() {
  local target=$1 each=$2 name seeds corpus
  name=$(basename "$target")
  seeds="fuzz/corpus/${name#fuzz_}"
  corpus="$dir/fuzz-corpus/$name"
  mkdir -p "$corpus"
  local args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  # A hung input is killed by libFuzzer's own -timeout; the outer limit only
  # catches a target that stops answering altogether.
  timeout --signal=KILL $((each + 120)) \
    "$target" -max_total_time="$each" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
              -artifact_prefix="$artifacts/$name-" "${args[@]}" >"$dir/fuzz-logs/$name.log" 2>&1
}

failed=()
declare -A running=() ends=()
report() {
  local pid=$1 status=$2 name=${running[$1]}
  unset "running[$pid]" "ends[$pid]"
  if ((status == 0)); then
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/fuzz-logs/$name.log" | grep -o '[0-9]*$' || true)
    echo "   $name: ${runs:-?} runs"
  else
    echo "!! $name found a failing input (status $status); log $dir/fuzz-logs/$name.log"
    failed+=("$name")
  fi
}
# The heavier targets first, then the rest in their order.
ordered=()
shares=0
for target in "${targets[@]}"; do
  (($(weight "$target") > 1)) && ordered+=("$target")
  shares=$((shares + $(weight "$target")))
done
for target in "${targets[@]}"; do
  (($(weight "$target") > 1)) || ordered+=("$target")
done
for target in "${ordered[@]}"; do
  while ((${#running[@]} >= cores)); do
    set +e; wait -n -p done_pid; status=$?; set -e
    report "$done_pid" "$status"
  done
  # Its part of the time the cores have left once the running targets'
  # time is taken out, by its shares of those left, and no more than the
  # time left.
  now=$SECONDS
  free=$(((deadline - now) * cores))
  for end in "${ends[@]}"; do
    ((end > now)) && free=$((free - (end - now)))
  done
  mine=$(weight "$target")
  each=$((free * mine / shares))
  ((each <= deadline - now)) || each=$((deadline - now))
  each=$((each - overhead))
  ((each >= 1)) || each=1
  shares=$((shares - mine))
  run_one "$target" "$each" &
  running[$!]=$(basename "$target")
  ends[$!]=$((now + each + overhead))
done
while ((${#running[@]} > 0)); do
  set +e; wait -n -p done_pid; status=$?; set -e
  report "$done_pid" "$status"
done

if ((${#failed[@]})); then
  for name in "${failed[@]}"; do
    echo "== $name:"
    tail -n 60 "$dir/fuzz-logs/$name.log"
  done
  for name in "${failed[@]}"; do
    named=0
    for file in "$artifacts/$name-"*; do
      [ "$file" -nt "$started" ] || continue
      name_input "$dir/fuzz/$name" "$file" >>"$findings"
      named=1
    done
    ((named)) || echo "!! $name: no input kept (the target stopped answering); log $dir/fuzz-logs/$name.log" >>"$findings"
  done
  echo "== fuzz findings of the mutations: ${#failed[@]} target(s), each to be mended with its test and its input added to fuzz/corpus/<target>/:"
  cat "$findings"
  [ "${VYN_FUZZ_STRICT:-0}" = 1 ] && exit 1
fi
echo "fuzz: ${#targets[@]} targets in $((SECONDS - deadline + budget))s (budget ${budget}s)"
exit 0
