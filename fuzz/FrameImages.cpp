// The sample check's frame readers from arbitrary bytes: the first byte
// picks the reader (bitmap or PPM) and a block size. Whatever the bytes, a
// reader refuses with a reason or gives width x height x 3 bytes of sides
// from 1 to MAX_SIDE; a reduction gives whole blocks or refuses; an image
// written as a PPM reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/FrameImages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using VYN::SAMPLE::FRAME_IMAGE;
  if (size < 1) return 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  FRAME_IMAGE image;
  std::string why;
  const bool bitmap = (data[0] & 1) != 0;
  const bool read = bitmap ? VYN::SAMPLE::ReadFrameBitmap(bytes, image, why) : VYN::SAMPLE::ReadFramePpm(bytes, image, why);
  if (!read) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  if (image.width < 1 || image.height < 1 || image.width > FRAME_IMAGE::MAX_SIDE ||
      image.height > FRAME_IMAGE::MAX_SIDE)
    __builtin_trap();
  if (image.rgb.size() != static_cast<size_t>(image.width) * image.height * 3) __builtin_trap();
  const int block = 1 + ((data[0] >> 1) & 7);
  FRAME_IMAGE reduced;
  if (VYN::SAMPLE::ReduceFrame(image, block, reduced)) {
    if (reduced.width * block != image.width || reduced.height * block != image.height) __builtin_trap();
    if (reduced.rgb.size() != static_cast<size_t>(reduced.width) * reduced.height * 3) __builtin_trap();
  }
  FRAME_IMAGE again;
  if (!VYN::SAMPLE::ReadFramePpm(VYN::SAMPLE::FramePpmBytes(image), again, why) || again.rgb != image.rgb ||
      again.width != image.width || again.height != image.height)
    __builtin_trap();
  VYN::SAMPLE::FRAME_DIFFERENCE difference;
  if (!VYN::SAMPLE::CompareFrames(image, again, 0, difference) || difference.beyond != 0) __builtin_trap();
  return 0;
}
