// Fuzzes the sprite bank's "SPB_CHK" chunk reader on a bank whose child
// list holds the number of children the first byte gives (0 to 7). Whatever
// the bytes, the reader stays inside them, makes at most one entry per
// child and per id read, pairs entry i with child i, and a whole chunk
// writes back as the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/SpriteBank.h"
#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  using namespace VYN;
  using M3D::SPRITE_BANK;
  if (size < 1 || size > (1u << 14)) return 0;
  const int32_t children = data[0] & 7;
  std::vector<uint8_t> body(data + 1, data + size);
  std::vector<COM_INSTANCE> held;
  {
    SPRITE_BANK bank(SPRITE_BANK::GetClassDescriptor(), nullptr);
    for (int32_t i = 0; i < children; ++i) {
      COM_HANDLE* handle = SPRITE_BANK::GetClassDescriptor()->CreateInstance();
      if (handle == nullptr) return 0;
      held.emplace_back(handle);
      bank.AddChild(handle, true);
    }
    KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
    const bool whole = bank.ReadBody(in);
    if (bank.GetSpriteCount() > children || static_cast<size_t>(bank.GetSpriteCount()) * 4 + 4 > body.size() + 4)
      __builtin_trap();
    for (int32_t i = 0; i < bank.GetSpriteCount(); ++i)
      if (!(bank.GetEntry(i).object == bank.GetChild(i))) __builtin_trap();
    if (whole) {
      KCORE::MEM_STREAM out(0);
      bank.WriteBody(out);
      if (out.GetSize() > static_cast<int32_t>(body.size()) ||
          std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize()) !=
              std::vector<uint8_t>(body.begin(), body.begin() + out.GetSize()))
        __builtin_trap();
    }
  }
  return 0;
}
