// Fuzzes the display font's "FONT" chunk reader, versions 3 and 4 (the
// first byte picks the version). Whatever the bytes, the reader stays
// inside them, refuses a short chunk without changing the font, and what it
// read writes back as the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  using VYN::M3D::DISPLAY_FONT;
  if (size < 1 || size > (1u << 14)) return 0;
  const int32_t version = 3 + (data[0] & 1);
  std::vector<uint8_t> body(data + 1, data + size);
  VYN::KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  DISPLAY_FONT font(DISPLAY_FONT::GetClassDescriptor(), nullptr);
  font.SetLineHeight(77);
  const int32_t needed = version == 3 ? DISPLAY_FONT::CHUNK_BYTES_V3 : DISPLAY_FONT::CHUNK_BYTES_V4;
  const bool read = font.ReadBody(in, version);
  if (read != (static_cast<int32_t>(body.size()) >= needed)) __builtin_trap();
  if (!read) {
    if (font.GetLineHeight() != 77) __builtin_trap();
    return 0;
  }
  font.GetAscent();
  VYN::KCORE::MEM_STREAM out(0);
  font.WriteBody(out, version);
  if (out.GetSize() != needed) __builtin_trap();
  if (std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize()) !=
      std::vector<uint8_t>(body.begin(), body.begin() + needed))
    __builtin_trap();
  return 0;
}
