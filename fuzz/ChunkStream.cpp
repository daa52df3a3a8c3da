// Fuzzes the chunk walker: any block is walked to its end or to the first
// chunk that does not fit, never past the block; every chunk stream handed
// out lies inside the block. The same bytes are also read chunk by chunk
// from a stream, as embedded objects are.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzTableSupport.h"
#include "KernelCom/Sources/Chunk/IoChunk.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VYN;
  FUZZ::Prepare();
  if (size > 1 << 20) return 0;
  // An exact-size copy, so that any read past the block is caught.
  std::vector<uint8_t> block(data, data + size);
  const uint8_t* begin = block.data();
  const uint8_t* end = begin + size;
  KCOM::IO_CHUNK walker(block.empty() ? nullptr : begin, static_cast<int32_t>(size));
  int32_t chunks = 0;
  do {
    KCORE::MEM_STREAM* stream = walker.GetChunkStream();
    if (stream) {
      const uint8_t* at = stream->GetBuffer();
      if (at < begin || at + stream->GetSize() > end) __builtin_trap();
      uint32_t sum = 0;
      while (!stream->IsEndOfStream()) {
        uint8_t byte = 0;
        stream->GetUChar(byte);
        sum += byte;
      }
      FUZZ::g_sink += sum;
      KCOM::IO_CHUNK::DeleteChunkStream(stream);
    }
    if (++chunks > static_cast<int32_t>(size / 16) + 1) __builtin_trap();
  } while (walker.NextChunk());

  KCORE::MEM_STREAM source(block.empty() ? nullptr : block.data(), static_cast<int32_t>(size));
  for (int32_t i = 0; i < 64 && source.GetPos() < source.GetSize(); ++i) {
    const int32_t before = source.GetPos();
    KCOM::IO_CHUNK one(source);
    if (!one.IsValid()) break;
    if (source.GetPos() <= before) __builtin_trap();
  }
  return 0;
}
