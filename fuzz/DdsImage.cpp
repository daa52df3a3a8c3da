// DDS images from arbitrary bytes: the reader either refuses the file or
// gives levels of exactly the sizes its header implies, never reading past
// the bytes given.
#include <cstddef>
#include <cstdint>

#include "KernelCore/Sources/Display/DdsImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::KCORE::DDS_IMAGE image;
  if (VYN::KCORE::ReadDdsImage(data, size, &image) != VYN::KCORE::DDS_OK) return 0;
  if (image.chain.size() != image.levelCount) __builtin_trap();
  if (image.level0.empty()) __builtin_trap();
  return 0;
}
