#pragma once
// The texture-quality overlay time: a process-wide value in milliseconds.
// The display manager draws the high-definition / standard texture overlay
// while it is above 0 and lowers it by the frame time each frame; the input
// back end sets it to 1000 when F9 switches the textures. Main thread only.

namespace VYN::KCORE {

float GetTextureOverlayTime();
void SetTextureOverlayTime(float milliseconds);

}  // namespace VYN::KCORE
