// Fuzzes what a pad configuration reads: chunk streams of any records read
// through the class's registered readers ("PAD_CFG" version 1 appends
// bindings; another tag or version is reported and ends the read), the
// "PAD_CFG" body alone, and the stored image decoded through its registered
// layout (slots resolved to blocks of the input). The first byte picks the
// form. Whatever the bytes, nothing is read outside them, no more bindings
// are appended than the chunk's bytes hold, and the configuration can
// remap events and write its chunk again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/Pad/PadConfig.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::PAD_CONFIG;

void RemapAndWrite(const PAD_CONFIG& config) {
  for (int32_t type = -1; type <= 12; ++type) {
    for (int32_t value : {-1000, 0, 1000, INT32_MIN}) {
      int32_t t = type, number = 0, v = value;
      config.Remap(t, number, v);
    }
  }
  KCORE::MEM_STREAM out(64);
  config.WriteChunk(out);
  if (out.GetSize() != 4 + config.GetBindingCount() * PAD_CONFIG::CHUNK_BINDING_SIZE) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 12)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  const int32_t length = static_cast<int32_t>(bytes.size());
  // At most one binding per 16 bytes of the input.
  const int32_t most = length / PAD_CONFIG::CHUNK_BINDING_SIZE;
  switch (data[0] % 3) {
    case 0: {
      COM_INSTANCE reference;
      if (!reference.CreateNewFromDescriptor(PAD_CONFIG::GetClassDescriptor(), VYN_STRING(""))) __builtin_trap();
      PAD_CONFIG* config = PAD_CONFIG::From(reference);
      if (config == nullptr) __builtin_trap();
      reference.GetHandle()->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(), length);
      if (config->GetBindingCount() > most) __builtin_trap();
      RemapAndWrite(*config);
      break;
    }
    case 1: {
      PAD_CONFIG config(PAD_CONFIG::GetClassDescriptor(), nullptr);
      KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), length);
      PAD_CONFIG::ReadChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(&config));
      if (config.GetBindingCount() > most) __builtin_trap();
      RemapAndWrite(config);
      break;
    }
    default: {
      PAD_CONFIG config(PAD_CONFIG::GetClassDescriptor(), nullptr);
      VYN::FUZZ::DecodeStoredImage(config, PAD_CONFIG::CLASS_ID, bytes);
      RemapAndWrite(config);
      break;
    }
  }
  return 0;
}
