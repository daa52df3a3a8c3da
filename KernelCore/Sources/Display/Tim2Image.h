#pragma once
// TIM2 images (the console texture format) read from a file's bytes: the
// header checks with their messages, and the pixels as direct colour
// (indexed images expanded through their colour table). Every offset and
// size is checked against the bytes present; a short file or a colour table
// smaller than one palette is refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VYN::KCORE {

struct TIM2_IMAGE {
  int32_t width = 0;
  int32_t height = 0;
  int32_t pixelFormat = -1;  // engine pixel format: 1, 3 or 7
  int32_t bitsPerPixel = 0;
  int32_t paletteCount = 0;
  std::vector<uint8_t> pixels;
};

// 0 loaded; 3 a side not a multiple of 16; 5 a header, palette or size
// error (its message appended to *errors when given).
int32_t ReadTim2Image(const uint8_t* data, size_t size, TIM2_IMAGE* image, std::string* errors);

}  // namespace VYN::KCORE
