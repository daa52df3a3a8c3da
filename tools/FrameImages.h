#pragma once
// The frames the sample check compares: a captured bitmap (24 or 32 bits,
// either row order) or a binary 8-bit PPM (P6), read into RGB bytes top row
// first; reduced by averaging square blocks; compared channel by channel.
// The readers take the file's bytes and refuse, with the reason, sizes
// outside 1 to MAX_SIDE and data cut short; they never read past the bytes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace VYN::SAMPLE {

struct FRAME_IMAGE {
  static constexpr int MAX_SIDE = 8192;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3, top row first
};

inline uint32_t FrameWord(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline bool ReadFrameBitmap(const std::vector<uint8_t>& b, FRAME_IMAGE& image, std::string& why) {
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return why = "not a bitmap", false;
  const uint32_t offset = FrameWord(b, 10);
  const auto width = static_cast<int32_t>(FrameWord(b, 18));
  const auto height = static_cast<int32_t>(FrameWord(b, 22));
  const int bits = b[28] | b[29] << 8;
  const int32_t rows = height < 0 ? (height == INT32_MIN ? 0 : -height) : height;
  if (width <= 0 || width > FRAME_IMAGE::MAX_SIDE || rows <= 0 || rows > FRAME_IMAGE::MAX_SIDE ||
      (bits != 24 && bits != 32))
    return why = "unexpected size or depth", false;
  const size_t stride = (static_cast<size_t>(width) * (bits / 8) + 3) / 4 * 4;
  if (offset > b.size() || b.size() - offset < stride * static_cast<size_t>(rows)) return why = "cut short", false;
  image.width = width;
  image.height = rows;
  image.rgb.assign(static_cast<size_t>(width) * rows * 3, 0);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* row = b.data() + offset + stride * static_cast<size_t>(height < 0 ? y : rows - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
      uint8_t* q = image.rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
    }
  }
  return true;
}

inline bool ReadFramePpm(const std::vector<uint8_t>& b, FRAME_IMAGE& image, std::string& why) {
  // "P6", whitespace, width, whitespace, height, whitespace, 255, one
  // whitespace byte, then the pixels.
  size_t at = 0;
  const auto space = [&b](size_t i) { return i < b.size() && (b[i] == ' ' || b[i] == '\n' || b[i] == '\r' || b[i] == '\t'); };
  const auto number = [&](long& value) {
    while (space(at)) ++at;
    size_t digits = 0;
    value = 0;
    while (at < b.size() && b[at] >= '0' && b[at] <= '9' && digits < 6) {
      value = value * 10 + (b[at] - '0');
      ++at;
      ++digits;
    }
    return digits > 0;
  };
  long width = 0, height = 0, maximum = 0;
  if (b.size() < 2 || b[0] != 'P' || b[1] != '6') return why = "not a binary PPM", false;
  at = 2;
  if (!space(at) || !number(width) || !space(at) || !number(height) || !space(at) || !number(maximum) || !space(at))
    return why = "not a binary PPM", false;
  if (maximum != 255 || width <= 0 || height <= 0 || width > FRAME_IMAGE::MAX_SIDE || height > FRAME_IMAGE::MAX_SIDE)
    return why = "not an 8-bit PPM of a sensible size", false;
  ++at;
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  if (b.size() - at < size) return why = "cut short", false;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + size));
  return true;
}

// Averages of block x block squares (rounded); false when the sides are not
// whole numbers of blocks.
inline bool ReduceFrame(const FRAME_IMAGE& in, int block, FRAME_IMAGE& out) {
  if (block <= 0 || in.width % block != 0 || in.height % block != 0) return false;
  out.width = in.width / block;
  out.height = in.height / block;
  out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int j = 0; j < block; ++j)
          for (int i = 0; i < block; ++i)
            sum += in.rgb[((static_cast<size_t>(y) * block + j) * in.width + static_cast<size_t>(x) * block + i) * 3 + c];
        out.rgb[(static_cast<size_t>(y) * out.width + x) * 3 + c] =
            static_cast<uint8_t>((sum + block * block / 2) / (block * block));
      }
  return true;
}

inline std::vector<uint8_t> FramePpmBytes(const FRAME_IMAGE& image) {
  const std::string head = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  std::vector<uint8_t> bytes(head.begin(), head.end());
  bytes.insert(bytes.end(), image.rgb.begin(), image.rgb.end());
  return bytes;
}

struct FRAME_DIFFERENCE {
  int largest = 0;       // largest channel difference
  size_t beyond = 0;     // pixels differing by more than the allowance in a channel
  size_t pixels = 0;
};

// False when the sizes differ.
inline bool CompareFrames(const FRAME_IMAGE& a, const FRAME_IMAGE& b, int allowance, FRAME_DIFFERENCE& out) {
  out = FRAME_DIFFERENCE();
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return false;
  out.pixels = a.rgb.size() / 3;
  for (size_t p = 0; p < out.pixels; ++p) {
    int difference = 0;
    for (int c = 0; c < 3; ++c) difference = std::max(difference, std::abs(a.rgb[p * 3 + c] - b.rgb[p * 3 + c]));
    out.largest = std::max(out.largest, difference);
    out.beyond += difference > allowance ? 1 : 0;
  }
  return true;
}

}  // namespace VYN::SAMPLE
