// TIM2 images from arbitrary bytes: the reader refuses what it cannot hold
// and gives pixels of the size its header implies, never reading past the
// bytes given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "KernelCore/Sources/Display/Tim2Image.h"
#include "KernelCore/Sources/Tools/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::KCORE::TIM2_IMAGE image;
  std::string errors;
  if (VYN::KCORE::ReadTim2Image(data, size, &image, &errors) == 0 && image.pixels.empty() && image.width != 0)
    __builtin_trap();
  return 0;
}
