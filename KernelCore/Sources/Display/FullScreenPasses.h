#pragma once
// Parameters of the render context's full-screen passes (RenderManager.h,
// FullScreenPasses.cpp): the destination rectangle of the blur passes and
// the wave distortion, whose clamped values are written back.

#include <cstdint>

namespace VYN {

// A destination rectangle in pixels.
struct PASS_RECT {
  int32_t left;
  int32_t right;
  int32_t top;
  int32_t bottom;
};

struct WAVE_DISTORTION {
  int32_t columns;
  int32_t rows;
  float frequency;  // clamped to 0.5..10
  float period;     // milliseconds; 0: no motion
  bool horizontal;
  bool vertical;
  int32_t direction;  // 2 reversed, 3 alternating each period
  int32_t amplitudeX;  // pixels, clamped to the cell
  int32_t amplitudeY;
  bool jitter;
  float jitterRange;
};

// The passes' limits.
constexpr int32_t MAX_BLUR_PASSES = 16;
constexpr int32_t MAX_WAVE_CELL = 64;

// The wave pass's memory of the last period and its alternating sign
// (back to the start: period 0, sign 1).
void ResetWaveDistortionState();
float GetWaveAlternatingSign();

}  // namespace VYN
