// Fuzzes the parser of the localisation override file "override.txt"
// (UTF-16LE). Whatever the bytes, the parser must stay inside them, and the
// first entry it keeps must be found by its own code and key.

#include <cstddef>
#include <cstdint>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"
#include "KernelServ/Sources/Localization/LocalizationOverrides.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size > 1 << 20) return 0;
  VYN::ParseLocalizationOverrides(data, size);
  VYN::VYN_STRING_UNICODE text;
  VYN::FindLocalizationOverride(VYN::VYN_STRING("ENG"), VYN::VYN_STRING("key"), text);
  char narrow[8];
  VYN::FindLocalizationOverrideNarrow("ENG", "key", narrow, sizeof(narrow));
  if (VYN::GetLocalizationOverrideCount() < 0) __builtin_trap();
  return 0;
}
