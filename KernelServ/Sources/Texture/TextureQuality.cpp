/*
 * Keeps the quality and a single hook in plain statics; Set stores the value, adjusts the loading
 * mode and runs the hook last, so a hook calling Get reads the new quality.
 */
#include "KernelServ/Sources/Texture/TextureQuality.h"

#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelServ/Sources/Texture/TextureNew.h"

namespace VYN::KSERV {

namespace {
int32_t s_textureQuality = TEXTURE_QUALITY::DEFAULT;
void (*s_qualityChangeHook)() = nullptr;
}  // namespace

int32_t TEXTURE_QUALITY::Get() { return s_textureQuality; }

bool TEXTURE_QUALITY::Set(int32_t quality) {
  if (quality == s_textureQuality) return false;
  s_textureQuality = quality;
  if (KCORE::TEXTURE_DX::ToggleHDTextures(false)) {
    TEXTURE_NEW::SetTextureLoadingMode(TEXTURE_NEW::DEFERRED_LOADING);
  } else if (quality >= 0 && quality <= 2) {
    TEXTURE_NEW::SetTextureLoadingMode(2 - quality);
  }
  if (s_qualityChangeHook != nullptr) s_qualityChangeHook();
  return true;
}

void TEXTURE_QUALITY::SetChangeHook(void (*hook)()) { s_qualityChangeHook = hook; }

void TEXTURE_QUALITY::ReloadTextures() {
  // Set stores its number unchecked, so a negative quality is passed as 0; the cast alone would
  // turn -1 into 4294967295.
  KCORE::TEXTURE_DX::ReloadAll(static_cast<uint32_t>(s_textureQuality > 0 ? s_textureQuality : 0));
}

void TEXTURE_QUALITY::Reset() {
  s_textureQuality = DEFAULT;
  s_qualityChangeHook = nullptr;
}

}  // namespace VYN::KSERV
