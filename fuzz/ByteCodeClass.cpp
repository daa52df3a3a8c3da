// Fuzzes the class-section reader (CLSS%04d.BTC) over a small booted table
// whose class 0 is loaded: any bytes load class 1 or are refused without
// fault and without a half-built class; a loaded class unloads cleanly and
// leaves class 0's blocks in the hash.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzByteCodeSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "VM/Sources/Class/MethodVm.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {
const VYN::TEST::BYTE_CODE_ASSEMBLER::OUTPUT& Program() {
  static VYN::TEST::BYTE_CODE_ASSEMBLER::OUTPUT out = [] {
    VYN::TEST::BYTE_CODE_ASSEMBLER assembler;
    VYN::TEST::BYTE_CODE_ASSEMBLER::OUTPUT made;
    assembler.Parse("class 0 Base\n method 0 entry\n  59.38 i32 1\nclass 1 Child\n parent 0\n method 0\n  4.9\n");
    assembler.Assemble(made);
    return made;
  }();
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VYN;
  FUZZ::PrepareByteCode();
  if (size > 1 << 20) return 0;
  std::vector<uint8_t> boot = Program().boot;
  std::vector<uint8_t> base = Program().classes.at(0);
  KCORE::MEM_STREAM bootStream(boot.data(), static_cast<int32_t>(boot.size()));
  KCORE::MEM_STREAM baseStream(base.data(), static_cast<int32_t>(base.size()));
  if (!VM::CLASS_VM::ReadBootFile(bootStream) || !VM::CLASS_VM::ReadClassFile(VM::CLASS_VM::GetClass(0), baseStream))
    __builtin_trap();
  const int32_t baseBlocks = VM::BYTE_CODE_HTBL::GetCount();
  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(data), static_cast<int32_t>(size));
  VM::CLASS_VM* child = VM::CLASS_VM::GetClass(1);
  if (VM::CLASS_VM::ReadClassFile(child, stream)) {
    VM::CLASS_VM_INFO* info = child->GetInfo();
    for (int32_t i = 0; i < info->GetMethodCount(); ++i) {
      VM::METHOD_VM* method = info->GetMethodAt(i);
      if (method->GetBlock()) (void)method->GetOffset(method->GetBlock()->GetData());
    }
    VM::CLASS_VM::GetEntryMethod(child);
    VM::CLASS_VM::FindEvent(child, 1);
    VM::CLASS_VM::Unload(1);
  } else if (child->GetInfo() || child->IsLoaded()) {
    __builtin_trap();
  }
  if (VM::BYTE_CODE_HTBL::GetCount() < baseBlocks) __builtin_trap();
  FUZZ::FreeByteCodeStores();
  return 0;
}
