// Fuzzes the byte-code map reader (Bytecode.map): any bytes are read or
// refused without fault; a refused map leaves the map as it was, and every
// name of an accepted one can be asked for.

#include <cstddef>
#include <cstdint>

#include "FuzzByteCodeSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VYN;
  FUZZ::PrepareByteCode();
  if (size > 1 << 20) return 0;
  VM::MAP_FILE map;
  map.AddClass(VYN_STRING("Before"));
  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(data), static_cast<int32_t>(size));
  if (!map.Read(stream)) {
    if (map.GetClassCount() != 1) __builtin_trap();
    return 0;
  }
  int32_t total = 0;
  for (int32_t i = 0; i <= map.GetClassCount(); ++i) total += map.GetClassName(i).GetSize();
  total += map.GetMethodName(0, 0).GetSize();
  if (total < 0 || map.GetNamesSize() < 0) __builtin_trap();
  return 0;
}
