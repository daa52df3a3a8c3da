// Fuzzes the index reader (".idx"): any bytes must open or be refused and
// load or be refused without fault; whatever loads must be consistent with
// the file (every entry counted by its class, every lookup answering inside
// the table).

#include <cstddef>
#include <cstdint>

#include "FuzzTableSupport.h"
#include "KernelCom/Sources/DataBank/IdxFile.h"
#include "KernelCore/Sources/Tools/VynString.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VYN;
  FUZZ::Prepare();
  if (size > 1 << 20) return 0;
  if (!FUZZ::WriteScratch(FUZZ::ScratchBase() + ".idx", data, size)) return 0;
  IDX_FILE index;
  int32_t languages = 0;
  if (!index.Open(VYN_STRING(FUZZ::ScratchBase().c_str()), 8, languages)) return 0;
  const int32_t classes = index.ReadEntries();
  if (classes < 0) {
    if (index.GetClassCount() != 0) __builtin_trap();
    return 0;
  }
  int64_t entries = 0;
  for (int32_t i = 0; i < classes; ++i) {
    const IDX_TYPE* type = index.GetClass(i);
    entries += type->GetCount();
    if (type->GetCount() > 0) {
      const IDX_ID* first = type->GetFirst();
      const INDEX_CURSOR cursor = index.Find(type->GetClassId(), first->GetObjectId());
      if (cursor.GetList() != i || index.GetEntry(cursor) == nullptr) __builtin_trap();
    }
  }
  if (entries * 16 + 104 > static_cast<int64_t>(size) && entries > 0) __builtin_trap();
  index.Close();
  return 0;
}
