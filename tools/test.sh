#!/usr/bin/env bash
# Installs what is missing, builds everything in the checking configuration
# (clang with AddressSanitizer, UndefinedBehaviorSanitizer and fuzzing
# instrumentation, in build-asan/) and runs every test under the sanitizers.
# The same build holds the fuzz targets (tools/fuzz.sh runs them) and the
# benchmarks (measured in the optimised build/ of tools/run.sh, not here).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh test
jobs=$(nproc)
dir=build-asan
step() { echo "-- $1: $(( SECONDS - started ))s"; started=$SECONDS; }
started=$SECONDS
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
      -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DVYN_SANITIZE=ON -DVYN_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
step configure
cmake --build "$dir" -j "$jobs"
step build
ctest --test-dir "$dir" -j "$jobs" --output-on-failure
step tests
