// Fuzzes the reader of serialised save games (the bytes of a save's data
// slots). Whatever the bytes, the reader must stay inside them; a game it
// accepts must write and read back to the same bytes, and a refused one must
// leave the object as it was.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/SaveGame/SaveGame.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

std::vector<uint8_t> Written(VYN::KSERV::SAVE_GAME& game) {
  VYN::KCORE::MEM_STREAM out(0);
  game.Write(out);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size > 1 << 20) return 0;
  using VYN::KSERV::SAVE_GAME;
  std::vector<uint8_t> copy(data, data + size);
  VYN::KCORE::MEM_STREAM in(copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(size));
  SAVE_GAME game(SAVE_GAME::GetDescriptor(), nullptr);
  game.SetName(VYN::VYN_STRING("before"));
  if (!game.Read(in)) {
    if (game.GetSectionCount() != 0 || !(game.GetName() == "before")) __builtin_trap();
    return 0;
  }
  // Lookups of whatever was read.
  for (int32_t s = 0; s < game.GetSectionCount() && s < 8; ++s) {
    VYN::SAVE_SECTION* section = game.GetSectionAt(s);
    for (int32_t e = 0; e < section->GetEntryCount() && e < 8; ++e) {
      const int32_t key = section->GetEntryKey(e);
      section->GetInt(key);
      section->GetData(key).GetSize();
    }
  }
  std::vector<uint8_t> first = Written(game);
  VYN::KCORE::MEM_STREAM again(first.data(), static_cast<int32_t>(first.size()));
  SAVE_GAME reread(SAVE_GAME::GetDescriptor(), nullptr);
  if (!reread.Read(again)) __builtin_trap();
  if (Written(reread) != first) __builtin_trap();
  return 0;
}
