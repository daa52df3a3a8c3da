// Fuzzes the packed byte-code file (BYTECODE.BTC) through the boot-time
// load: the header, the group table and every group are read through the
// files manager's read tasks or refused without fault; each group is then
// asked for, and the stores are freed.

#include <cstddef>
#include <cstdint>

#include "FuzzByteCodeSupport.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VYN;
  const std::string& folder = FUZZ::PrepareByteCode();
  if (size > 1 << 20) return 0;
  if (!FUZZ::WriteByteCodeScratch(folder + "/BYTECODE.BTC", data, size)) return 0;
  VM::BYTE_CODE_PACKED_FILE::SetForcedPackedMode(true);
  if (VM::CLASS_VM::LoadBoot()) {
    if (!VM::BYTE_CODE_PACKED_FILE::IsPackedMode()) __builtin_trap();
    VM::BYTE_CODE_PACKED_FILE& packed = VM::BYTE_CODE_PACKED_FILE::Instance();
    // A bounded number of groups per input.
    for (int32_t k = 1; k < packed.GetGroupCount() && k < 16; ++k) {
      const int32_t id = packed.GetEntry(k).id;
      if (VM::CLASS_VM::GetClass(id)) VM::CLASS_VM::Load(id);
    }
    for (int32_t i = 0; i < VM::CLASS_VM::GetClassCount() && i < 16; ++i)
      if (VM::CLASS_VM::GetClass(i)->HasFlag(VM::CLASS_VM::FLAG_GROUP_HEAD)) VM::CLASS_VM::Unload(i);
  }
  FUZZ::FreeByteCodeStores();
  return 0;
}
