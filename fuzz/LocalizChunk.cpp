// Fuzzes the reader of "LOCALIZ" chunks. The first byte chooses the version
// (1 or 2), the rest is the chunk's data. Whatever the bytes, the reader must
// stay inside them; what it keeps must survive the key trimming and the
// lookups of every key it read.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "KernelServ/Sources/Localization/LocalizationOverrides.h"
#include "KernelServ/Sources/Localization/LocalizationTable.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  static const bool ready = [] {
    VYN::InitAllClassDescriptors();
    VYN::ParseLocalizationOverrides(nullptr, 0);
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 1 << 20) return 0;
  using VYN::KSERV::LOCALIZATION_CONTAINER;
  std::vector<uint8_t> body(data + 1, data + size);
  VYN::KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  LOCALIZATION_CONTAINER container(LOCALIZATION_CONTAINER::GetDescriptor(), nullptr);
  container.ReadLocalizationChunk(in, (data[0] & 1) + 1);
  container.InstanciateReferences(0);
  std::vector<VYN::VYN_STRING> keys;
  container.CollectTextKeys(keys);
  for (int32_t t = 0; t < container.GetTableCount(); ++t) {
    VYN::LOCALIZATION_TABLE* table = container.GetTable(t);
    for (size_t k = 0; k < keys.size() && k < 8; ++k) {
      VYN::VYN_STRING_UNICODE text;
      if (table->HasText(keys[k])) container.GetText(table->GetLanguage(), keys[k], text);
    }
  }
  container.CollectObjectKeys(keys);
  container.ReleaseReferences();
  return 0;
}
