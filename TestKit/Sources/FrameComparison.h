#pragma once
// The comparison of two read-back frames (B, G, R, A words) that the
// rendering benchmarks record beside their times: the largest channel
// difference, the pixels differing by more than 2 in a channel, and the
// pixels of the first frame that are not black.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace VYN::TEST {

struct FRAME_COMPARISON {
  int largest = 0;
  int differing = 0;
  int lit = 0;
};

// False (nothing compared) when the frames differ in size.
inline bool CompareFrames(const std::vector<uint32_t>& first, const std::vector<uint32_t>& second,
                          FRAME_COMPARISON& out) {
  out = FRAME_COMPARISON();
  if (first.size() != second.size()) return false;
  for (size_t i = 0; i < first.size(); ++i) {
    int pixel = 0;
    for (int shift : {0, 8, 16}) {
      const int a = int((first[i] >> shift) & 0xFF), b = int((second[i] >> shift) & 0xFF);
      pixel = std::max(pixel, std::abs(a - b));
    }
    out.largest = std::max(out.largest, pixel);
    out.differing += pixel > 2 ? 1 : 0;
    out.lit += (first[i] & 0xFFFFFFu) != 0 ? 1 : 0;
  }
  return true;
}

}  // namespace VYN::TEST
