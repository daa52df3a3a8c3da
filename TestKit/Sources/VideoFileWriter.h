#pragma once
// Writes small video files for tests and benchmarks through FFmpeg's
// libraries: FFV1 pictures (lossless, so decoded frames equal the written
// ones) in a Matroska file, with an optional PCM sound track, at a given
// frame rate. Frame f's pixels come from VideoTestPixel (B, G, R, A order).

#include <cstdint>
#include <string>

namespace VYN::TEST {

// The BGRA pixel (x, y) of frame f (from 0) of the test videos.
uint32_t VideoTestPixel(int32_t frame, int32_t x, int32_t y);

struct TEST_VIDEO_SHAPE {
  int32_t width = 32;
  int32_t height = 16;
  int32_t frames = 16;
  int32_t frameRate = 25;
  bool sound = true;       // 16-bit PCM, mono, 8000 Hz: a square wave
};

// False (with the library's text in *error) when the file cannot be written.
bool WriteTestVideo(const std::string& path, const TEST_VIDEO_SHAPE& shape, std::string* error);

}  // namespace VYN::TEST
