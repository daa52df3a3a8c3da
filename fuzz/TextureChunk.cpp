// Fuzzes the reader of "TEXTURE" chunks: the first byte picks the version (1
// to 5), the rest is the chunk's body. Whatever the bytes, the reader must
// stay inside them and either refuse the chunk with the resource left empty,
// or give a main texture whose pixels and levels are the sizes it reports.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/Texture/TextureNew.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > 1 << 20) return 0;
  using VYN::KSERV::TEXTURE_NEW;
  const int32_t version = 1 + data[0] % 5;
  std::vector<uint8_t> body(data + 1, data + size);
  VYN::KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  TEXTURE_NEW resource;
  const bool read = resource.ReadTextureChunk(in, version);
  if (in.GetPos() > in.GetSize()) __builtin_trap();
  VYN::KCORE::TEXTURE_DX* main = resource.TakeMainTexture();
  VYN::KCORE::TEXTURE_DX* second = resource.GetSecondTexture();
  if (read != (main != nullptr)) __builtin_trap();
  if (main != nullptr) {
    volatile uint8_t sum = 0;
    const uint8_t* pixels = main->GetPixels();
    for (uint32_t i = 0; i < main->GetDataSize(); ++i) sum = sum + pixels[i];
    for (const auto& level : main->GetMipChain())
      if (level.size() > main->GetDataSize()) __builtin_trap();
  }
  delete main;
  delete second;
  return 0;
}
