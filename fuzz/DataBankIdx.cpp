// Fuzzes the chunks of a databank index object, read as an object read
// reads them: the "DB_IDX" chunk in its two versions (the index word, then a
// counted list of 16-byte entries) beside the container's own chunks. The
// list the object keeps writes back to a chunk body that reads to the same
// list.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzTableSupport.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankIdx.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;

std::vector<uint8_t> Written(const KCOM::DATA_BANK_IDX& index) {
  KCORE::MEM_STREAM out;
  index.WriteIndex(out);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    FUZZ::Prepare();
    KCOM::DATA_BANK_IDX::GetClassDescriptor()->Init();
    // Children the chunks name get their handles here.
    static DATABASE bank(VYN_STRING("FuzzBank"), DATABASE::KIND_FILE);
    DATABASE::SetMainDatabase(&bank);
    return true;
  }();
  (void)ready;
  if (size > (1u << 16)) return 0;
  // A private copy in engine memory.
  const auto n = static_cast<int32_t>(size);
  auto* bytes = new uint8_t[size + 1];
  if (size > 0) std::memcpy(bytes, data, size);
  {
    COM_INSTANCE object(KCOM::DATA_BANK_IDX::GetClassDescriptor()->CreateInstance());
    COM_HANDLE* handle = object.GetHandle();
    if (handle != nullptr) {
      handle->ReadChunks(bytes, n);
      auto* index = static_cast<KCOM::DATA_BANK_IDX*>(handle->GetInstance());
      if (index != nullptr) {
        const std::vector<uint8_t> first = Written(*index);
        KCORE::MEM_STREAM again(const_cast<uint8_t*>(first.data()), static_cast<int32_t>(first.size()));
        COM_INSTANCE copy(KCOM::DATA_BANK_IDX::GetClassDescriptor()->CreateInstance());
        auto* other = copy.GetHandle() != nullptr ? static_cast<KCOM::DATA_BANK_IDX*>(copy.GetHandle()->GetInstance())
                                                  : nullptr;
        if (other != nullptr) {
          KCOM::DATA_BANK_IDX::ReadIndexV2(&again, static_cast<KCOM::COMMUNICATOR*>(other));
          if (Written(*other) != first) __builtin_trap();
        }
      }
      KCORE::MEM_STREAM out;
      handle->WriteChunks(out);
    }
  }
  delete[] bytes;
  return 0;
}
