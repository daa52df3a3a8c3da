// Fuzzes the line readers of the file and text streams over a temporary
// file: lines never hold their terminators, never overrun their buffer, and
// every read of a line moves on.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Stream/FileTextStream.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"

// The sanitizer runtime brings operators new and delete of its own; naming
// the engine's positioned form links the engine's, and with them the
// low-memory heap that the strings' 4-byte pointers need.
void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

const std::string& TempPath() {
  static const std::string path = "/tmp/vyn-fuzz-textline-" + std::to_string(::getpid()) + ".txt";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  static bool ready = [] {
    std::atexit([] { ::unlink(TempPath().c_str()); });
    return true;
  }();
  (void)ready;
  if (size < 1 || size > 1 << 18) return 0;

  // First byte: the line buffer's size; the rest is the file.
  const int32_t bufferSize = 2 + data[0] % 64;
  const int fd = ::open(TempPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return 0;
  const bool written = ::write(fd, data + 1, size - 1) == static_cast<ssize_t>(size - 1);
  ::close(fd);
  if (!written) return 0;

  char buffer[80];
  {
    VYN::KCORE::FILE_TEXT_STREAM text(TempPath().c_str(), VYN::KCORE::FILE_STREAM::MODE_READ);
    Check(text.IsValid());
    while (!text.IsEndOfStream()) {
      const int32_t before = text.GetPos();
      std::memset(buffer, 'Z', sizeof buffer);
      text.ReadLine(buffer, bufferSize);
      const size_t length = std::strlen(buffer);
      Check(length < static_cast<size_t>(bufferSize));
      Check(buffer[bufferSize] == 'Z' || bufferSize == static_cast<int32_t>(sizeof buffer));
      Check(!std::memchr(buffer, '\n', length) && !std::memchr(buffer, '\r', length));
      Check(text.GetPos() > before && text.GetPos() <= text.GetSize());
    }
  }
  {
    VYN::KCORE::FILE_STREAM binary(TempPath().c_str(), VYN::KCORE::FILE_STREAM::MODE_READ);
    Check(binary.IsValid());
    const char needle[3] = {static_cast<char>(data[0] | 1), 'a', 0};
    const int32_t found = binary.Find(needle);
    Check(found == -1 || (found >= 1 && found < binary.GetSize() && binary.GetPos() == 0));
    int32_t round = 0;
    while (!binary.IsEndOfStream()) {
      const int32_t before = binary.GetPos();
      std::memset(buffer, 'Z', sizeof buffer);
      switch (round++ % 3) {
        case 0: binary.ReadLine(buffer, bufferSize); break;
        case 1: binary.ReadLineUntil(buffer, bufferSize, ';'); break;
        default: binary.GetString(buffer, bufferSize); break;
      }
      Check(std::strlen(buffer) < static_cast<size_t>(bufferSize));
      Check(buffer[bufferSize] == 'Z' || bufferSize == static_cast<int32_t>(sizeof buffer));
      Check(binary.GetPos() > before && binary.GetPos() <= binary.GetSize());
    }
  }
  return 0;
}
