#!/usr/bin/env bash
# Runs every fuzz target of build-asan/ (built by tools/test.sh) on its seeds
# (fuzz/corpus/<name>/) and then on mutations, for one total budget shared
# among the targets and run in parallel up to the core count, so that a new
# target adds no minutes. Usage: tools/fuzz.sh [total seconds, default 240]
# Crash, leak, timeout and out-of-memory inputs are kept in
# build-asan/fuzz-artifacts/ and printed in hex.
# The seeds are the regression gate: a seed that fails ends the run with an
# error. What the mutations find is new: it is printed and kept, and ends the
# run with an error only when VYN_FUZZ_STRICT=1, so that a landing is not
# decided by what a minute of random search happens to reach.
set -euo pipefail
cd "$(dirname "$0")/.."
budget=${1:-240}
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
# Each target gets its share of cores x budget; rounds of 'cores' targets run
# side by side.
rounds=$(( (${#targets[@]} + cores - 1) / cores ))
each=$(( budget / rounds ))
(( each >= 1 )) || each=1
artifacts="$dir/fuzz-artifacts"
mkdir -p "$artifacts" "$dir/fuzz-logs"
started="$dir/fuzz-logs/.started"
touch "$started"
echo "${#targets[@]} fuzz targets, ${cores} at a time, ${each}s each"

# Every seed once, targets side by side.
replay_one() {
  local target=$1 name seeds
  name=$(basename "$target")
  seeds="fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] || return 0
  if ! timeout --signal=KILL 300 "$target" -runs=0 -timeout=30 -rss_limit_mb=2048 \
         -artifact_prefix="$artifacts/$name-seed-" "$seeds" >"$dir/fuzz-logs/$name.seeds.log" 2>&1; then
    echo "!! $name fails on its seeds; log $dir/fuzz-logs/$name.seeds.log"
    tail -n 60 "$dir/fuzz-logs/$name.seeds.log"
    return 1
  fi
}
export -f replay_one
export dir artifacts
if ! printf '%s\0' "${targets[@]}" | xargs -0 -P "$cores" -I{} bash -c 'replay_one "$1"' _ {}; then
  echo "fuzz seeds: failures above"
  exit 1
fi
echo "fuzz seeds: every target passes its seeds"

run_one() {
  local target=$1 name seeds corpus
  name=$(basename "$target")
  seeds="fuzz/corpus/${name#fuzz_}"
  corpus="$dir/fuzz-corpus/$name"
  mkdir -p "$corpus"
  local args=("$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  # A hung input is killed by libFuzzer's own -timeout; the outer limit only
  # catches a target that stops answering altogether.
  timeout --signal=KILL $(( each + 120 )) \
    "$target" -max_total_time="$each" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
              -artifact_prefix="$artifacts/$name-" "${args[@]}" >"$dir/fuzz-logs/$name.log" 2>&1
}

failed=()
declare -A running=()
report() {
  local pid=$1 status=$2 name=${running[$1]}
  unset "running[$pid]"
  if ((status == 0)); then
    local runs
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/fuzz-logs/$name.log" | grep -o '[0-9]*$' || true)
    echo "   $name: ${runs:-?} runs"
  else
    echo "!! $name failed (status $status); log $dir/fuzz-logs/$name.log"
    failed+=("$name")
  fi
}
for target in "${targets[@]}"; do
  while ((${#running[@]} >= cores)); do
    set +e; wait -n -p done_pid; status=$?; set -e
    report "$done_pid" "$status"
  done
  run_one "$target" &
  running[$!]=$(basename "$target")
done
while ((${#running[@]} > 0)); do
  set +e; wait -n -p done_pid; status=$?; set -e
  report "$done_pid" "$status"
done

while IFS= read -r -d '' file; do
  echo "== kept input $(realpath "$file") ($(stat -c %s "$file") bytes):"
  od -A x -t x1z -v "$file" | head -n 256
done < <(find "$artifacts" -type f -newer "$started" -print0)
if ((${#failed[@]})); then
  for name in "${failed[@]}"; do
    echo "== $name:"
    tail -n 60 "$dir/fuzz-logs/$name.log"
  done
  echo "!! fuzz findings: ${#failed[@]} target(s) found new failing inputs (${failed[*]}); kept in $artifacts"
  [ "${VYN_FUZZ_STRICT:-0}" = 1 ] && exit 1
fi
exit 0
