// Fuzzes the ini parser: any bytes must parse without fault, and what the
// parser keeps must survive a write and a second parse unchanged.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/IniFile/IniFile.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"

// The sanitizer runtime brings operators new and delete of its own; naming
// the engine's positioned form links the engine's, and with them the
// low-memory heap that the strings' 4-byte pointers need.
void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

std::vector<uint8_t> Written(VYN::KCORE::INI_FILE& ini) {
  VYN::KCORE::MEM_STREAM out;
  ini.WriteTo(out);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size > 1 << 20) return 0;

  std::vector<uint8_t> copy(data, data + size);
  VYN::KCORE::MEM_STREAM in(copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(size));
  VYN::KCORE::INI_FILE ini;
  ini.LoadFromStream(in);

  // Lookups of whatever was read, with the cursor moving around.
  for (int32_t s = 0; s < ini.GetSectionCount(); ++s) {
    const char* section = ini.GetSectionName(s).GetBuffer();
    for (int32_t e = 0; e < ini.GetEntryCount(s) && e < 4; ++e) {
      ini.GetInt(section, ini.GetEntryKey(s, e).GetBuffer(), 0);
      ini.HasKey(section, ini.GetEntryKey(s, e).GetBuffer());
    }
  }

  std::vector<uint8_t> first = Written(ini);
  VYN::KCORE::MEM_STREAM again(first.empty() ? nullptr : first.data(), static_cast<int32_t>(first.size()));
  VYN::KCORE::INI_FILE reparsed;
  reparsed.LoadFromStream(again);
  if (Written(reparsed) != first) __builtin_trap();
  ini.SetModified(false);
  reparsed.SetModified(false);
  return 0;
}
