// Fuzzes the boot-section reader (BOOT.BTC): any bytes are read or refused
// without fault; a refused section changes nothing, an accepted one gives a
// table whose parents are inside it and whose static data fits its buffer.

#include <cstddef>
#include <cstdint>

#include "FuzzByteCodeSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VYN;
  FUZZ::PrepareByteCode();
  if (size > 1 << 20) return 0;
  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(data), static_cast<int32_t>(size));
  if (!VM::CLASS_VM::ReadBootFile(stream)) {
    if (VM::CLASS_VM::GetClassCount() != 0 || VM::BYTE_CODE_HTBL::GetCount() != 0) __builtin_trap();
    return 0;
  }
  for (int32_t i = 0; i < VM::CLASS_VM::GetClassCount(); ++i) {
    VM::CLASS_VM* record = VM::CLASS_VM::GetClass(i);
    const int32_t parent = record->GetParentIndex();
    if (parent < -1 || parent >= VM::CLASS_VM::GetClassCount()) __builtin_trap();
    if (record->GetStatics() && record->GetStatics()->m_staticDataSize > 0 &&
        !VM::CLASS_VM::AllocateStaticData(record, record->GetStatics()->m_staticDataSize))
      __builtin_trap();
  }
  if (VM::STATIC_ALLOCATOR::Get()->GetLeft() < 0) __builtin_trap();
  FUZZ::FreeByteCodeStores();
  return 0;
}
