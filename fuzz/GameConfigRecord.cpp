// Fuzzes the game configuration's save record (GAME_CONFIG::Read), at the
// version the first byte gives (0 to 3). Whatever the bytes, nothing is read
// outside them, a record that does not fit stops where it fails, the
// threshold stays a byte, and what was read is written again and read back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzClasses.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Stream/MemStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VYN;
  using SINT::GAME_CONFIG;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 12)) return 0;
  const int32_t version = data[0] % 4;
  std::vector<uint8_t> bytes(data + 1, data + size);
  GAME_CONFIG* config = GAME_CONFIG::Instance();
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  const bool complete = config->Read(stream, version);
  if (stream.GetPos() > stream.GetSize()) __builtin_trap();
  if (config->GetThreshold() < 0 || config->GetThreshold() > 255) __builtin_trap();
  if (complete) {
    KCORE::MEM_STREAM first;
    config->Write(first);
    first.SetModeRead();
    first.Rewind();
    if (!config->Read(first, GAME_CONFIG::CLOCK_VERSION)) __builtin_trap();
    KCORE::MEM_STREAM second;
    config->Write(second);
    if (first.GetSize() != second.GetSize() ||
        std::memcmp(first.GetBuffer(), second.GetBuffer(), static_cast<size_t>(first.GetSize())) != 0)
      __builtin_trap();
  }
  GAME_CONFIG::DeleteInstance();
  return 0;
}
