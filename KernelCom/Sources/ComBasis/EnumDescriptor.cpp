/*
 * Hands out named integer constants from one shared pool and counts those alive. Create gives a
 * record with no holders; each sharer then pairs AddHolder with DropHolder, and the last drop
 * destroys the record.
 */
#include "KernelCom/Sources/ComBasis/EnumDescriptor.h"

#include <new>

#include "KernelCore/Sources/Memory/MemPoolHeader.h"

namespace VYN {

namespace {

int32_t s_liveEnumDescriptors = 0;

MEM_POOL_HEADER* GetEnumPool() {
  static MEM_POOL_HEADER* pool = new MEM_POOL_HEADER(sizeof(ENUM_DESCRIPTOR), __FILE__, __LINE__, 64, 32);
  return pool;
}

}  // namespace

ENUM_DESCRIPTOR::ENUM_DESCRIPTOR(const VYN_STRING& name, int32_t value, const VYN_STRING& description)
    : ACCESS_RIGHTS_INTERFACE(1), m_name(name), m_description(description), m_value(value) {}

ENUM_DESCRIPTOR* ENUM_DESCRIPTOR::Create(const VYN_STRING& name, int32_t value, const VYN_STRING& description) {
  void* element = GetEnumPool()->Allocate();
  ++s_liveEnumDescriptors;
  return new (element) ENUM_DESCRIPTOR(name, value, description);
}

// The record was built by placement new in pool memory, so the destructor is called by hand and
// delete must not be used.
void ENUM_DESCRIPTOR::Release() {
  this->~ENUM_DESCRIPTOR();
  GetEnumPool()->Free(this);
  --s_liveEnumDescriptors;
}

void ENUM_DESCRIPTOR::DropHolder() {
  if (--m_holders <= 0) Release();
}

int32_t ENUM_DESCRIPTOR::GetLiveCount() { return s_liveEnumDescriptors; }

}  // namespace VYN
