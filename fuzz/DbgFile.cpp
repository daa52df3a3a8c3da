// Fuzzes the debug-table reader (".dbg"): any bytes open or are refused and
// load or are refused without fault; every name read back is terminated.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzTableSupport.h"
#include "KernelCom/Sources/DataBank/DbgFile.h"
#include "KernelCore/Sources/Tools/VynString.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VYN;
  FUZZ::Prepare();
  if (size > 1 << 20) return 0;
  if (!FUZZ::WriteScratch(FUZZ::ScratchBase() + ".dbg", data, size)) return 0;
  DBG_FILE debug;
  if (!debug.Open(VYN_STRING(FUZZ::ScratchBase().c_str()), 8)) return 0;
  if (!debug.Load()) {
    if (debug.GetClassCount() != 0) __builtin_trap();
    return 0;
  }
  for (int32_t list = 0; list < debug.GetClassCount(); ++list) {
    const DBG_TYPE* type = debug.GetClass(list);
    for (int32_t position = 0; position < type->GetCount(); ++position) {
      const INDEX_CURSOR cursor(list, position);
      if (std::strlen(debug.GetName(cursor)) > DBG_ID::NAME_SIZE) __builtin_trap();
      debug.HasName(type->GetClassId(), debug.GetName(cursor));
    }
  }
  debug.Close();
  return 0;
}
