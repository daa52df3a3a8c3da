#!/usr/bin/env bash
# Installs what is missing, builds everything in the checking configuration
# (clang with AddressSanitizer, UndefinedBehaviorSanitizer and fuzzing
# instrumentation, in build-asan/) and runs every test under the sanitizers
# (but MainHeapTests, built without them: see cmake/Vyn.cmake). The same
# build holds the fuzz targets (tools/fuzz.sh runs them) and the benchmarks
# (compiled and linked only; measured in the optimised build/ of
# tools/run.sh).
#
# Time. CI (.ci/run: this, then tools/fuzz.sh) must stay within 30 minutes
# cold (no compiler cache) on 2 cores; 27 leaves room to grow. A 2-core job
# of a loaded machine gets a part of its cores only, so what counts is the
# work each stage does (processor seconds).
#
# - Build, measured cold (no compiler cache, 4 jobs) at 470,000 lines on
#   this machine at load 13 to 25, which inflates processor seconds: the
#   same build took 1,002 s on two quiet cores, so that a processor second
#   below is about 0.53 s of a quiet core. Before the steps of 2 below, about 3,790: the
#   libraries' unity sources 1,000 (optimised, with both sanitizers and
#   the fuzzers' coverage; UndefinedBehaviorSanitizer alone is a third of
#   such a source's compile, the coverage a fifth), the test programs'
#   about 1,750 (unoptimised; the sample game's 13 test sources alone cost
#   what GameLayerTests' 12 unity sources do: each parses and compiles
#   tools/SampleGameRun.h and most of the engine), the 107 fuzz targets'
#   compiles and links 570 (the links 278 of it, and 4.3 GB), the
#   benchmarks' 350 (compiled unoptimised and without the sanitizers'
#   checks: a compile and link check; their figures come from build/), the
#   sample's content pieces (once for both programs that take them), the
#   program and the script methods' fuzz target 130. After steps 2a and 2b,
#   about 3,000: the test programs' about 1,270, the fuzz targets' 270.
#   Measured cold on two quiet cores with the method sweep and 4,518
#   tests: 907 s (1,577 s user, 235 s system) instead of 1,002.
# - Tests: one process per test (3,850) cost more than the tests: a
#   sanitizer-built program of 50 to 150 MB started each time, 0.1 to 0.3 s
#   of a loaded core before its test begins. That is what kept the stage
#   from scaling with cores (the per-test starts queue on a loaded
#   machine's run queue whatever the core count); and ctest started the
#   one long test, SamplePlays, last, by its place in the list. The tests
#   now run in shards of 40 per process (cmake/TestShards.cmake,
#   tools/test-shard.sh), the long tests first: on 2 loaded cores
#   (load 20 to 28) the stage went from 580 s (464 processor seconds) to
#   about 170 s (180). At 4,178 tests, 564 s on two quiet cores.
# - Unity batches: 64 files a source instead of 16 saved 7 % of a test
#   program's compile (0.80 against 0.86 processor seconds a file,
#   GameLayerTests) and breaks on file-local names repeated within a
#   project folder: kept at 16.
# - Fuzz: one budget of wall time for seeds and mutations together
#   (tools/fuzz.sh): it does not grow with the targets.
#
# Cold runs of .ci/run on 2 cores: 3,331 s at load 5 to 20 (build 1,939 s,
# tests 1,037 s, fuzz 344 s) before the shards; after them 2,466 s at load
# 30 to 42 (build 1,987 s, tests 226 s, fuzz 240 s) and 1,267 s at load 34
# falling to 3 (build 807 s, tests 212 s, fuzz 239 s); on a quiet machine
# 1,814 s at 470,000 lines and 4,178 tests (build 1,002 s, tests 564 s,
# fuzz 240 s); with steps 2a and 2b, the method sweep and 4,518 tests,
# about 1,776 s (configure 7 s, build 907 s, tests 623 s, fuzz 239 s):
# within the 30 minutes with little room, so the next steps below come
# before the tree grows much more. At 4,912 tests, pinned to 2 cores of a
# machine whose 6 other cores ran builds and fuzzers (load 22 to 25; the
# cores share the machine's caches and memory, so that a 2-core stage took
# 1.7 to 3 times its quiet figure): 3,784 s (build 1,556 s, tests 1,926 s,
# fuzz 295 s). The tests' own time was 2,464 s, of which the sample's two
# kill tests 619 s and the save storage's fault sweep 330 s; the sweep now
# costs 40 % of that, and the fuzz stage's budget went from 240 s to 180 s.
# The kill tests drew 30 moments over the handful of stages of a save, each
# moment a play of 330 frames; they now kill once at each stage (1 min in
# all on 4 cores of that machine, against 10 before). With that, at 5,014
# tests, pinned to 2 cores of a quiet machine (load 1 to 4): 1,613 s
# (configure 7 s, build 873 s, tests 543 s, fuzz 189 s); at 5,022 tests,
# on 2 cores of a quiet machine (load 0.3 to 4): 1,476 s (configure 5 s,
# build 738 s, tests 543 s, fuzz 189 s). At 5,248 tests, pinned to 2 cores
# of a quiet machine (load 1 to 2): 1,766 s (build and configure 922 s,
# tests 643 s, fuzz 201 s): the margin is half a minute, so step c or d
# below comes first in the next change that adds build or test time. At
# 5,352 tests, pinned to 2 cores of a machine whose other cores ran builds
# (load 20 to 28): build 907 s, tests 1,006 s. The build's 3,620 job
# seconds (4 jobs on 2 cores): the libraries 42 % (GameLayer 13, 3DEngine
# 11), the test programs of the libraries 25 % (GameLayerTests 9), the fuzz
# targets' 110 compiles 13 %, the benchmarks' 53 compiles 8 %, the sample
# game's tests and pieces 5 %; the build kept 4 jobs busy to its end. The
# tests kept both cores busy to their end (their entries 1,973 s together:
# the sample game's tests 541, KernelServTests 392, of which the fault sweep
# 241, SamplePlays 151, the method sweep 143; the entries that report each
# test's verdict 176), so that only less work shortens the stage, not more
# shards. Step g below followed.
#
# Staying there as the code grows, in this order, each step measured before
# it is kept:
# 1. New tests cost their own time only: a test program's shards grow by
#    one process per 40 tests; a program of slow tests takes smaller shards
#    and a COST (vyn_test_shards) so that it starts first, and so does a
#    program's long suite (SLOW: the save storage's fault sweep, 164 s in
#    one shard of the last cold 2-core run, now four tests a shard; the
#    sample game's two kill tests one each). A test that
#    needs a process of its own says so by failing in its shard and passing
#    alone (tools/test-shard.sh prints it): mend its dependence on state
#    the tests before it leave rather than giving it a process.
# 2. The build grows with the code. When a cold 2-core run nears the limit:
#    a. Done: test sources compiled without UndefinedBehaviorSanitizer's
#       checks (the code they test keeps them; vyn_test_code in
#       cmake/Vyn.cmake): 28 % of a test source's compile (8 sources of
#       7 test programs compiled both ways in turn: 157 processor seconds
#       against 113).
#    b. Done: the fuzz targets (but the script methods', which links the
#       whole engine) linked as one program that runs the target named by
#       the name it is started under (vyn_fuzz_targets): 107 links of 278
#       processor seconds and 4.3 GB against one of 4 s and 80 MB. Its
#       price: libFuzzer clears and reads the coverage counters of the
#       whole program (380,000, against 228,000 to 365,000) for every
#       input, so that the fastest targets try up to a quarter fewer inputs
#       a second (fuzz_ChunkStream 15,000 against 11,800; fuzz_TextLine,
#       at 1,800, the same). And every program takes one compile of the
#       sanitizer defaults instead of one each (some 170 compiles).
#    c. Fewer engine headers in headers (each test source parses most of
#       the engine: a header that includes what it names only by pointer
#       costs every file that includes it). Most of what a source parses
#       is the standard library, though: C++20's <atomic> alone is 36,000
#       lines, and so is KernelCore/Sources/Memory/EngineHeap.h, which
#       takes it; a fuzz target's source parses 56,000 lines on average.
#       Step g parses them once instead.
#    d. Done for the sample game's tests: its 13 test sources, which are
#       not joined, each parsed tools/SampleGameRun.h (and with it most of
#       the engine and GoogleTest); they now take it precompiled
#       (vyn_precompile), with ccache's settings for precompiled headers
#       (top-level CMakeLists.txt: a second build takes the header and the
#       objects from the cache). Their compile, cold (no compiler cache),
#       4 jobs, in processor seconds on a machine shared with other builds
#       (load 16 to 19): 88 and 90 before, 46, 56 and 62 after, the
#       header's own compile included. The other test programs are unity
#       builds, where precompiled headers gain about 5 % (cmake/Vyn.cmake).
#    e. Done: the benchmarks, only compiled and linked here, linked as one
#       program, bench-check (vyn_bench), as the fuzz targets are: 49
#       links of 87 processor seconds and 2.0 GB against one of 7 s and
#       77 MB (same machine, load 15 to 18; their compiles unchanged).
#    f. The fuzz stage's budget shared among a rotating part of the
#       targets, so that each searches long enough to find something
#       (on 2 cores each target but the script methods' now searches
#       about a second, what starting it costs).
#    g. Done: the test programs of the libraries, the fuzz targets and
#       the benchmarks take the standard library, GoogleTest and the
#       engine's most included headers precompiled, one shared header for
#       each kind of source (vyn_test_headers, vyn_precompile REUSE in
#       cmake/Vyn.cmake). Cold (no compiler cache), 2 jobs on 2 cores of a
#       machine at load 20 to 27, processor seconds: 7 unity sources of 4
#       test programs 130 before, 96 after (the two shared headers' compiles
#       included; the sources alone about 42 % less); 27 of the fuzz
#       targets 52 before, 31 after (a source 1.9 before, 1.0 after); 17
#       of the benchmarks 59 before, 33 after (3.4 and 1.6 a source). Over
#       the whole build, estimated from these, about 680 of its 3,620 job
#       seconds: some 170 s of a cold 2-core build. The libraries' unity
#       sources gain nothing measurable (GameLayer's: 14.8 processor
#       seconds either way), their compile being the optimiser's and the
#       sanitizers'. Measured cold on 2 pinned cores at 5,406 tests, the
#       other cores building and testing (load 7 to 23): build 924 s, tests
#       972 s. The estimate did not show: the build's job seconds went from
#       3,620 to 3,688 (the fuzz targets 489 to 415, the benchmarks 277 to
#       194, the libraries 1,582 to 1,721 and their test programs 1,191 to
#       1,230, with more code and tests). What is left to cut is work, not
#       parsing: the libraries' own optimised, sanitized sources, and the
#       tests that start a program or make the sample again per case.
# 3. Work cut from the test stage (each measured back to back against the
#    build before it, on a machine whose cores ran other builds and tests,
#    load 20 to 34, which inflates processor seconds):
#    a. The application tests (RuntimeTests, the viewer's) start the program
#       in a child forked from the test's process, a table's cases side by
#       side (TEST::EachCaseApart), where each case was a new start of the
#       test program under the sanitizers, one after the other: the whole
#       RuntimeTests program 52 processor seconds before, 32 after (88 s
#       and 38 s of wall time); its option table alone 38 and 6.5.
#    b. The CRC-32 of the saves folds its bytes through zlib instead of a
#       sanitized table lookup a byte (AddressSanitizer still checks the
#       range): three scenarios of the save fault sweep 9.2 processor
#       seconds of user time before, 6.0 after (system time 7.5 either way).
#    c. The sample the sample game's tests play is made once a ctest run
#       (the SampleMade fixture, VYN_SAMPLE_MADE) instead of once in each of
#       the program's 21 processes: make-sample costs a process about one
#       processor second (0.7 user, 0.3 system).
#    What is left, from a loaded ctest run's timings (wall seconds, at
#    -j of a loaded machine): SamplePlays 454 (some 60 plays of the program
#    one after the other, a process each), KernelServTests' save storage
#    shard 107, the sample game's shards 50 to 82 each, the first
#    StartedProgramTests shard 72. In the save fault sweep a third of the
#    processor time is the 2 MiB data file read at each start of the save
#    storage (HostReadFile): its buffer zeroed, in pages the system hands
#    out afresh each time (the engine heap gives back the pages of a freed
#    block of 256 KiB or more). A buffer left unzeroed until the read fills
#    it only moved that time into the read's page faults (three scenarios:
#    user 5.4 and system 6.7 processor seconds before, 4.5 and 7.5 after),
#    so it was not kept.
#    Measured cold after a. to c. (a fresh clone, no compiler cache, 2
#    pinned cores at 5,460 tests, the other six cores building and testing,
#    load 3 to 15): build and tests 1,780 s (the tests 949 s), fuzz 213 s.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: bash tools/test.sh

Installs the packages the tests need (tools/deps.sh test: root or sudo),
builds everything with clang, AddressSanitizer, UndefinedBehaviorSanitizer
and fuzzing instrumentation in build-asan/, and runs every test there under
the sanitizers (ctest, some forty tests a process). It takes no arguments:
one test program's tests run with
  ctest --test-dir build-asan -R '^GameLayerTests\.'
and the fuzz targets with bash tools/fuzz.sh [seconds].

Options:
  -h, --help         print this text and exit with status 0

Exit status:
  0  every test passed
  1  the build failed
  2  the command line is wrong (an unknown option or an argument); test.sh
     says so before it installs or builds anything
  8  a test failed (ctest lists each)
TEXT
}

# --help, -h and unknown options first: said before anything is installed
# or built, as tools/run.sh and the program say them.
. "$(dirname "$0")/command-line.sh"
command_line "tools/test.sh" "$@"
(($# == 0)) || refuse "an argument $1: the command takes none"

cd "$(dirname "$0")/.."
bash tools/deps.sh test
jobs=$(nproc)
dir=build-asan
step() { echo "-- $1: $(( SECONDS - started ))s (load $(cut -d' ' -f1 /proc/loadavg))"; started=$SECONDS; }
started=$SECONDS
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
      -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DVYN_SANITIZE=ON -DVYN_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
step configure
# Two compiles more than the cores (ninja's own default): on a loaded
# machine the build's share of its cores grows with its runnable compiles
# (a library's cold compile on 2 cores at load 30: 83 and 96 s with 4 jobs
# against 102 and 115 s with 2, the same processor time), and on an idle
# one they fill the cores while others wait on the disk.
cmake --build "$dir" -j "$((jobs + 2))"
step build
status=0
ctest --test-dir "$dir" -j "$jobs" --output-on-failure || status=$?
# Tests that failed in their shard and passed alone (counted as passed, as
# each test's own process would have had it).
alone=$(grep -l -x 'passed alone' "$dir"/*-shards/results/* 2>/dev/null || true)
if [ -n "$alone" ]; then
  echo "!! tests that failed after the tests before them in their process and passed alone:"
  sed -e 's|.*/||' -e 's|%|/|g' <<<"$alone"
fi
step tests
exit "$status"
