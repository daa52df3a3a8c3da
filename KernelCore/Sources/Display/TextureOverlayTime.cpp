/*
 * Keeps one file-local float, zero at the start, which the setter overwrites without clamping.
 */
#include "KernelCore/Sources/Display/TextureOverlayTime.h"

namespace VYN::KCORE {

namespace {
float g_textureOverlayTime = 0.0f;
}

float GetTextureOverlayTime() { return g_textureOverlayTime; }
void SetTextureOverlayTime(float milliseconds) { g_textureOverlayTime = milliseconds; }

}  // namespace VYN::KCORE
