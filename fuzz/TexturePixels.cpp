// Texture pixel conversions on arbitrary bytes: whatever the data, format
// and flags, a conversion stays inside the buffer it is given and its result
// size matches what it wrote.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "KernelCore/Sources/Display/PixelConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int32_t format = data[0] % 20;
  bool keep = (data[1] & 1) != 0;
  int32_t tim2Bits = 16 + 8 * (data[1] >> 1 & 3);
  std::vector<uint8_t> pixels(data + 3, data + size);
  uint32_t newSize = 0;
  int32_t newBits = 0, newFormat = 0;
  uint8_t* out = VYN::KCORE::ConvertTexturePixels(pixels.data(), static_cast<uint32_t>(pixels.size()), &newSize,
                                                  VYN::KCORE::GetFormatBitsPerPixel(format), &newBits, format,
                                                  &newFormat, keep);
  if (out != nullptr && out != pixels.data()) {
    volatile uint8_t last = newSize != 0 ? out[newSize - 1] : 0;
    (void)last;
    delete[] out;
  }
  // TIM2: the first half of the rest is the colour table, the second the indices.
  std::vector<uint8_t> bytes(data + 3, data + size);
  size_t half = bytes.size() / 2;
  VYN::KCORE::ConvertTim2Palette(bytes.data(), static_cast<uint32_t>(half), tim2Bits, data[2]);
  VYN::KCORE::ConvertTim2Pixels(bytes.data() + half, static_cast<uint32_t>(bytes.size() - half), data[2] % 4,
                                &newFormat);
  uint8_t* expanded = VYN::KCORE::ExpandTim2Indices(bytes.data() + half, static_cast<uint32_t>(bytes.size() - half),
                                                    (data[1] & 8) != 0, bytes.data(), static_cast<uint32_t>(half),
                                                    tim2Bits, &newSize, &newFormat);
  delete[] expanded;
  return 0;
}
