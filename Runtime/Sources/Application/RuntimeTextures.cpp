/*
 * Connects the texture loaders and the application's state to the render device, which calls back
 * through function pointers. A replacement file is loaded as an ordinary texture, its contents are
 * moved into a plain image, and the texture is deleted. The hooks must be installed before the
 * device needs them.
 */
#include "Runtime/Sources/Application/RuntimeTextures.h"

#include <string>

#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Display/TextureReplacement.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelServ/Sources/Texture/TextureFiles.h"
#include "Runtime/Sources/Application/RuntimeApp.h"

namespace VYN {

namespace {

// The folder is asked for on the first call and kept in a static buffer, so the returned pointer
// stays valid. While the buffer is empty, each call asks again.
const char* ExecutableDirectory() {
  static char directory[512] = "";
  if (directory[0] == '\0') RUN::RUNTIME_APP::GetExecutableDirectory(directory, sizeof(directory));
  return directory;
}

// A loaded texture as a replacement image (the texture is deleted).
bool ToReplacement(KCORE::TEXTURE_DX* texture, KCORE::REPLACEMENT_IMAGE* image) {
  // A file that did not load leaves the image as it was.
  if (texture == nullptr) return false;
  image->width = texture->GetWidth();
  image->height = texture->GetHeight();
  image->pixelFormat = texture->GetPixelFormat();
  // The pixels are copied, as the texture's own go with it. Everything must be read before the
  // delete below.
  image->pixels.assign(texture->GetPixels(), texture->GetPixels() + texture->GetDataSize());
  image->levels = texture->GetMipChain();
  delete texture;
  return true;
}

// The path comes without its extension, since the loader adds ".dds"; LoadImageReplacement takes
// the whole file name.
bool LoadDdsReplacement(const char* path, KCORE::REPLACEMENT_IMAGE* image) {
  return ToReplacement(RuntimeLoadDdsTexture(path), image);
}

bool LoadImageReplacement(const char* path, KCORE::REPLACEMENT_IMAGE* image) {
  return ToReplacement(RuntimeLoadTexture(path), image);
}

}  // namespace

KCORE::TEXTURE_DX* RuntimeLoadTexture(const char* fileName) { return KSERV::LoadTextureFile(fileName); }

KCORE::TEXTURE_DX* RuntimeLoadDdsTexture(const char* name) { return KSERV::LoadDdsTextureFile(name); }

void InstallRuntimeTextureHooks() {
  KCORE::TEXTURE_DX::SetDatabankModeQuery(&DATABASE_SERVICE::IsDatabankEnabled);
  KCORE::TEXTURE_DX::SetNoPreloadQuery(&FILES_MANAGER::IsNoPreload);
  KCORE::TEXTURE_REPLACEMENTS::SetExecutableDirectoryQuery(&ExecutableDirectory);
  KCORE::TEXTURE_REPLACEMENTS::SetLoaders(&LoadDdsReplacement, &LoadImageReplacement);
}

}  // namespace VYN
