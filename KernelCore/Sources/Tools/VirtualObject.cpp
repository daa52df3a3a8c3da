#include "KernelCore/Sources/Tools/VirtualObject.h"

#include <cstring>

#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

// The table of virtual operations sits in the first word of every polymorphic
// base part.
static_assert(sizeof(VIRTUAL_OBJECT) == sizeof(void*));

VIRTUAL_OBJECT::~VIRTUAL_OBJECT() = default;

VIRTUAL_OBJECT::CLASS_TOKEN VIRTUAL_OBJECT::GetVTable() const {
  CLASS_TOKEN token;
  std::memcpy(&token, static_cast<const void*>(this), sizeof(token));
  return token;
}

void VIRTUAL_OBJECT::SetVTable(CLASS_TOKEN token) {
  if (token == nullptr) {
    ReportFailure("VIRTUAL_OBJECT::SetVTable: null class token");
    return;
  }
  std::memcpy(static_cast<void*>(this), &token, sizeof(token));
  // The next virtual call must read the new table.
  asm volatile("" : : "r"(this) : "memory");
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelCore");
