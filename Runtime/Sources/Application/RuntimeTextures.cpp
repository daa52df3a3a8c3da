#include "Runtime/Sources/Application/RuntimeTextures.h"

#include <string>

#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Display/TextureReplacement.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "Runtime/Sources/Application/RuntimeApp.h"

namespace VYN {

namespace {

constexpr int32_t kArgb8888 = 3;

// The loader's texture when it loaded (code 0), else null.
KCORE::TEXTURE_DX* TakeLoaded(KSERV::TEXTURE_NEW& temporary, int32_t code) {
  KCORE::TEXTURE_DX* texture = temporary.TakeMainTexture();
  if (code == 0 && texture != nullptr && texture->GetPixels() != nullptr) return texture;
  delete texture;
  return nullptr;
}

const char* ExecutableDirectory() {
  static char directory[512] = "";
  if (directory[0] == '\0') RUN::RUNTIME_APP::GetExecutableDirectory(directory, sizeof(directory));
  return directory;
}

// A loaded texture as a replacement image (the texture is deleted).
bool ToReplacement(KCORE::TEXTURE_DX* texture, KCORE::REPLACEMENT_IMAGE* image) {
  if (texture == nullptr) return false;
  image->width = texture->GetWidth();
  image->height = texture->GetHeight();
  image->pixelFormat = texture->GetPixelFormat();
  image->pixels.assign(texture->GetPixels(), texture->GetPixels() + texture->GetDataSize());
  image->levels = texture->GetMipChain();
  delete texture;
  return true;
}

bool LoadDdsReplacement(const char* path, KCORE::REPLACEMENT_IMAGE* image) {
  return ToReplacement(RuntimeLoadDdsTexture(path), image);
}

bool LoadImageReplacement(const char* path, KCORE::REPLACEMENT_IMAGE* image) {
  return ToReplacement(RuntimeLoadTexture(path), image);
}

}  // namespace

KCORE::TEXTURE_DX* RuntimeLoadTexture(const char* fileName) {
  if (fileName == nullptr || KCORE::HostFileSize(fileName) < 0) return nullptr;
  KSERV::TEXTURE_NEW temporary;
  int32_t format = kArgb8888;
  const int32_t code = temporary.LoadImageFile(fileName, &format, nullptr, KSERV::TEXTURE_NEW::LOAD_NORMAL, false,
                                               false, false);
  return TakeLoaded(temporary, code);
}

KCORE::TEXTURE_DX* RuntimeLoadDdsTexture(const char* name) {
  if (name == nullptr || KCORE::HostFileSize((std::string(name) + ".dds").c_str()) < 0) return nullptr;
  KSERV::TEXTURE_NEW temporary;
  const int32_t code = temporary.LoadDDS(name, KSERV::TEXTURE_NEW::LOAD_NORMAL, false, false);
  return TakeLoaded(temporary, code);
}

void InstallRuntimeTextureHooks() {
  KCORE::TEXTURE_DX::SetDatabankModeQuery(&DATABASE_SERVICE::IsDatabankEnabled);
  KCORE::TEXTURE_DX::SetNoPreloadQuery(&FILES_MANAGER::IsNoPreload);
  KCORE::TEXTURE_REPLACEMENTS::SetExecutableDirectoryQuery(&ExecutableDirectory);
  KCORE::TEXTURE_REPLACEMENTS::SetLoaders(&LoadDdsReplacement, &LoadImageReplacement);
}

}  // namespace VYN
