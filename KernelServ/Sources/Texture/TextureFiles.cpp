/*
 * Loads a texture file through a temporary TEXTURE_NEW and passes its main texture to the caller,
 * with null for a null name, a missing file, a failed load or a load without pixels.
 */
#include "KernelServ/Sources/Texture/TextureFiles.h"

#include <string>

#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelServ/Sources/Texture/TextureNew.h"

namespace VYN::KSERV {

namespace {

constexpr int32_t kFileArgb8888 = 3;

// The loader's texture when it loaded (code 0), else null.
KCORE::TEXTURE_DX* TakeLoadedTexture(TEXTURE_NEW& temporary, int32_t code) {
  // Taken whatever the code says: a failed load can leave an empty texture in the slot, and a
  // resource without a handle does not delete its textures.
  KCORE::TEXTURE_DX* texture = temporary.TakeMainTexture();
  if (code == 0 && texture != nullptr && texture->GetPixels() != nullptr) return texture;
  delete texture;
  return nullptr;
}

}  // namespace

KCORE::TEXTURE_DX* LoadTextureFile(const char* fileName) {
  if (fileName == nullptr || KCORE::HostFileSize(fileName) < 0) return nullptr;
  TEXTURE_NEW temporary;
  int32_t format = kFileArgb8888;
  const int32_t code =
      temporary.LoadImageFile(fileName, &format, nullptr, TEXTURE_NEW::LOAD_NORMAL, false, false, false);
  return TakeLoadedTexture(temporary, code);
}

KCORE::TEXTURE_DX* LoadDdsTextureFile(const char* name) {
  if (name == nullptr || KCORE::HostFileSize((std::string(name) + ".dds").c_str()) < 0) return nullptr;
  TEXTURE_NEW temporary;
  const int32_t code = temporary.LoadDDS(name, TEXTURE_NEW::LOAD_NORMAL, false, false);
  return TakeLoadedTexture(temporary, code);
}

}  // namespace VYN::KSERV
