// Fuzzes the index image reader (".idm"), from memory and through the file
// layer: an image is accepted only when every class's entries lie inside it,
// and every entry a lookup hands out can be read.

#include <cstddef>
#include <cstdint>

#include "FuzzTableSupport.h"
#include "KernelCom/Sources/DataBank/IdmFile.h"
#include "KernelCore/Sources/Tools/VynString.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VYN;
  FUZZ::Prepare();
  if (size > 1 << 20) return 0;
  IDM_FILE image;
  int32_t languages = 0;
  if (image.LoadFromMemory(data, static_cast<int32_t>(size), languages)) {
    int64_t sum = 0;
    for (int32_t list = 0; list < image.GetClassCount(); ++list) {
      for (int32_t position = 0; position < image.GetEntryCount(list); ++position) {
        const IDX_ID* entry = image.GetEntry(INDEX_CURSOR(list, position));
        if (!entry) __builtin_trap();
        sum += static_cast<int64_t>(entry->GetObjectId()) + entry->GetOffset() + entry->GetSize() + entry->GetPart();
      }
      FUZZ::g_sink += static_cast<uint64_t>(sum);
      int32_t classIndex = -1, entryIndex = -1;
      image.Find(image.GetClassId(list), 0, classIndex, entryIndex);
      if (classIndex < 0 || classIndex > list) __builtin_trap();
    }
    if (image.GetEntry(INDEX_CURSOR(image.GetClassCount(), 0)) != nullptr) __builtin_trap();
  }
  if (size < 4096 && FUZZ::WriteScratch(FUZZ::ScratchBase() + ".idm", data, size)) {
    IDM_FILE fromFile;
    const bool loaded = fromFile.Load(VYN_STRING(FUZZ::ScratchBase().c_str()), languages);
    if (loaded != image.IsLoaded()) __builtin_trap();
  }
  return 0;
}
