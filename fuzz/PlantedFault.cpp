// A fault planted on purpose, to show that a fuzz run keeps the input that
// crashes: the harness allocates from the engine heap (whose first region is
// where the normal build installs its fault translator) and then, when
// VYN_PLANTED_FAULT is set in the environment and the input starts with '!',
// writes through an unmapped address. Sanitizer and fuzzing builds leave the
// fault to the sanitizer, so the run ends with its report and a crash file
// (crash-<hash>, or under -artifact_prefix). Without the variable the target
// does nothing and passes like any other.
//
//   VYN_PLANTED_FAULT=1 fuzz_PlantedFault -artifact_prefix=out/ fuzz/corpus/PlantedFault
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {
// An address in the first, never mapped page (not null, which the sanitizer
// would name before the access).
volatile uintptr_t g_unmapped = 16;

__attribute__((noinline)) void PlantedFault() { *reinterpret_cast<volatile int*>(g_unmapped) = 1; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  static const bool planted = std::getenv("VYN_PLANTED_FAULT") != nullptr;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size + 1]());
  if (planted && size > 0 && data[0] == '!') PlantedFault();
  return 0;
}
