// The sanitizer build's benchmarks, linked as one program so that each is
// checked to compile and link (vyn_bench in cmake/Vyn.cmake): their figures
// come from the optimised build, where each is a program of its own. Each
// benchmark's main is renamed and never called.
#include <cstdio>

int main() {
  std::puts("bench-check: the benchmarks are run from the optimised build (bash tools/run.sh; bench_<Name>)");
  return 0;
}
