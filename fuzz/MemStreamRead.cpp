// Reads outside bytes as the engine does: stored strings, lines, delimited
// fields, zero-terminated texts, searches and zlib data from a memory stream.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"

// The sanitizer runtime brings operators new and delete of its own, so the
// linker would not fetch the engine's from the kernel library; naming the
// engine's positioned form pulls them in, and with them the low-memory heap
// that 4-byte string pointers need.
void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size > (1u << 20)) return 0;
  // The first byte picks the reader and the buffer size; the rest is data.
  const uint8_t selector = size > 0 ? data[0] : 0;
  const int32_t n = size > 0 ? static_cast<int32_t>(size - 1) : 0;
  // A private copy, so a reader that wrote into its view would be caught.
  auto* bytes = new uint8_t[static_cast<size_t>(n) + 1];
  if (n > 0) std::memcpy(bytes, data + 1, static_cast<size_t>(n));
  VYN::KCORE::MEM_STREAM stream(bytes, n);

  char buffer[64];
  const int32_t room = 1 + (selector >> 2) % 64;  // 1 .. 64
  int32_t guard = 0;
  while (!stream.IsEndOfStream() && guard++ < 100000) {
    const int32_t before = stream.GetPos();
    switch (selector & 3) {
      case 0: {
        VYN::VYN_STRING text("old");
        if (!text.Read(stream) && stream.GetPos() == before) stream.SeekForward(1);
        // The stored bytes may hold zeros, so only the bounds are checked.
        if (text.GetSize() < 0 || (text.GetRawBuffer() && text.GetSize() >= text.GetCapacity()) ||
            text.GetBuffer()[text.GetSize()] != 0)
          __builtin_trap();
        break;
      }
      case 1:
        stream.ReadLine(buffer, room);
        if (std::strlen(buffer) >= static_cast<size_t>(room)) __builtin_trap();
        break;
      case 2:
        stream.ReadLineUntil(buffer, room, ';');
        stream.Find("ab");
        stream.GetString(buffer, room);
        if (std::strlen(buffer) >= static_cast<size_t>(room)) __builtin_trap();
        break;
      default: {
        VYN::KCORE::MEM_STREAM out(0);
        stream.Uncompress(out, room * 1024);
        if (out.GetSize() > room * 1024) __builtin_trap();
        stream.SeekTo(stream.GetSize());
        break;
      }
    }
    if (stream.GetPos() == before) stream.SeekForward(1);
  }
  delete[] bytes;
  return 0;
}
