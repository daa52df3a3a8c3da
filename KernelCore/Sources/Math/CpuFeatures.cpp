#include "KernelCore/Sources/Math/CpuFeatures.h"

#include <cpuid.h>

#include "KernelCore/Sources/Math/Scalar.h"
#include "KernelCore/Sources/Time/FixedStepTime.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace VYN {

bool SimdEnabled = false;

uint32_t QueryCpuFeatures() {
  uint32_t features = 0;
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    if (edx & (1u << 23)) features |= CPU_FEATURE_MMX;
    if (edx & (1u << 25)) features |= CPU_FEATURE_SSE;
    if (edx & (1u << 26)) features |= CPU_FEATURE_SSE2;
  }
  // __get_cpuid answers false when the extended function is not offered.
  if (static_cast<unsigned int>(__get_cpuid_max(0x80000000u, nullptr)) >= 0x80000000u &&
      __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx)) {
    if (edx & (1u << 31)) features |= CPU_FEATURE_3DNOW;
  }
  return features;
}

namespace {

bool ProcessorHasWideForms() {
#if defined(__GNUC__) && defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#else
  return false;
#endif
}

bool& WideFormsOn() {
  static bool on = ProcessorHasWideForms();
  return on;
}

}  // namespace

bool WideMathForms() { return WideFormsOn(); }

void SetWideMathForms(bool on) { WideFormsOn() = on && ProcessorHasWideForms(); }

void DetectCpuFeatures() {
  const uint32_t features = QueryCpuFeatures();
  if (features & CPU_FEATURE_MMX) LogMessage("MMX detected!");
  SimdEnabled = false;
  if (features & CPU_FEATURE_SSE) {
    LogMessage("SSE detected!");
    SimdEnabled = false;
    return;
  }
  if (features & CPU_FEATURE_3DNOW) LogMessage("3DNow detected!");
}

void InitMathRandomSeed() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  const float elapsed = time != nullptr ? time->GetTime() : 0.0f;
  // On a fixed step (tests, benchmarks) every run starts from the run-time
  // library's first seed: the time read now counts the start-up's reads of
  // the time, which other threads' reads change, and a run that drew other
  // numbers would play other frames.
  const bool fixedStep = dynamic_cast<const KCORE::FIXED_STEP_TIME*>(time) != nullptr;
  VYN::srand(fixedStep ? 1u : static_cast<uint32_t>(TruncateToInt64(elapsed)));
  DetectCpuFeatures();
}

}  // namespace VYN
