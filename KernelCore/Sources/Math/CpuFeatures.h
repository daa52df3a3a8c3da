#pragma once
// Processor feature query and start-up of the mathematics library.

#include <cstdint>

namespace VYN {

enum CPU_FEATURE : uint32_t {
  CPU_FEATURE_MMX = 1,
  CPU_FEATURE_SSE = 2,
  CPU_FEATURE_SSE2 = 4,
  CPU_FEATURE_3DNOW = 8,
};

// Chooses the particle update's SIMD path. Nothing sets it: the scalar paths
// are always taken.
extern bool SimdEnabled;

// The CPU_FEATURE bits of this processor.
uint32_t QueryCpuFeatures();
// Logs the features found and clears SimdEnabled.
void DetectCpuFeatures();

// Whether the array transforms of the mathematics library may use the
// processor's 256-bit forms with masked stores (AVX-512 F and VL, with their
// state enabled by the system): the forms give the same bits as the baseline
// ones. Asked of the processor once.
bool WideMathForms();
// Switches the wide forms off, or back on where the processor has them
// (tests check the baseline forms on any machine through it).
void SetWideMathForms(bool on);

// Seeds the engine's random generator from the time source's elapsed
// milliseconds (truncated; a missing or non-finite time gives a defined
// seed), then runs DetectCpuFeatures. The MATH service's InitRandomSeed,
// run once at kernel start-up, is this operation.
void InitMathRandomSeed();

}  // namespace VYN
