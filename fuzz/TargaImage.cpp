// Targa images from arbitrary bytes. The first byte picks the request: the
// format asked (the file's own, or one of the engine formats the readers
// know and some they refuse), palettes allowed, a bump map, the minimum
// size. Whatever the bytes, the reader either refuses with a code or gives
// pixels of the size its format implies, never reading past the bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Display/PixelConversion.h"
#include "KernelCore/Sources/Display/TargaImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size < 1) return 0;
  static constexpr int32_t kFormats[16] = {-1, 0, 1, 2, 3, 5, 7, 11, 18, 4, -1, 3, 7, -1, 1, 11};
  VYN::KCORE::TGA_REQUEST request;
  request.name = "fuzz.tga";
  request.format = kFormats[data[0] & 15];
  request.palettise = (data[0] & 16) != 0;
  request.bumpMap = (data[0] & 32) != 0;
  request.minimumSize = (data[0] & 64) != 0;
  VYN::KCORE::TGA_IMAGE image;
  const int32_t code = VYN::KCORE::ReadTgaImage(data + 1, size - 1, request, &image);
  if (code != 0) {
    if (!image.pixels.empty()) __builtin_trap();
    return 0;
  }
  if (image.width <= 0 || image.height <= 0) __builtin_trap();
  if (image.bitsPerPixel != VYN::KCORE::GetFormatBitsPerPixel(image.format)) __builtin_trap();
  const size_t least = size_t(image.width) * size_t(image.height) * size_t(image.bitsPerPixel) / 8;
  if (image.pixels.size() < least) __builtin_trap();
  return 0;
}
