/*
 * Sends text unbuffered to standard error with write and writev, keeps a spare descriptor for
 * fault reports, and reads the kernel's status file to learn whether a tracer is attached. The
 * silencing flag stops the two text calls but not WriteAll, which works on whatever descriptor it
 * is given.
 */
#include "Platform/Sources/Debugger.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace VYN::PLATFORM {

namespace {
// Volatile, so that a signal handler reads the stored value and not a cached one.
volatile int g_faultLogDescriptor = -1;
bool g_silenced = false;
}  // namespace

void SetDebuggerOutputSilenced(bool silenced) { g_silenced = silenced; }

void WriteAll(int descriptor, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::write(descriptor, data, size);
    if (written < 0) {
      // An interrupted call wrote nothing and is repeated; on another error the rest of the text
      // is dropped.
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void DebuggerOutput(const char* text) {
  if (text == nullptr || g_silenced) return;
  WriteAll(STDERR_FILENO, text, std::strlen(text));
}

void DebuggerOutputLine(const char* text) {
  if (g_silenced) return;
  if (text == nullptr) text = "";
  size_t size = std::strlen(text);
  iovec parts[2] = {{const_cast<char*>(text), size}, {const_cast<char*>("\n"), 1}};
  ssize_t written;
  do {
    written = ::writev(STDERR_FILENO, parts, 2);
  } while (written < 0 && errno == EINTR);
  // For "abc" 4 bytes are due: after 2 written, "c" and the line end follow; after 3, the line end
  // alone.
  if (written >= 0 && static_cast<size_t>(written) < size + 1) {
    // Short write: finish what is left.
    if (static_cast<size_t>(written) < size) {
      WriteAll(STDERR_FILENO, text + written, size - static_cast<size_t>(written));
    }
    WriteAll(STDERR_FILENO, "\n", 1);
  }
}

void SetFaultLogDescriptor(int descriptor) { g_faultLogDescriptor = descriptor; }
int GetFaultLogDescriptor() { return g_faultLogDescriptor; }

bool IsDebuggerPresent() {
  int file = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char buffer[4096];
  size_t used = 0;
  for (;;) {
    ssize_t got = ::read(file, buffer + used, sizeof(buffer) - 1 - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<size_t>(got);
    if (used == sizeof(buffer) - 1) break;
  }
  ::close(file);
  buffer[used] = '\0';
  const char* tracer = std::strstr(buffer, "TracerPid:");
  if (tracer == nullptr) return false;
  tracer += 10;
  while (*tracer == ' ' || *tracer == '\t') ++tracer;
  // The kernel prints 0 when nothing traces the process, so a first digit from 1 to 9 means a
  // tracer.
  return *tracer >= '1' && *tracer <= '9';
}

void DebugBreak() {
  if (IsDebuggerPresent()) std::raise(SIGTRAP);
}

}  // namespace VYN::PLATFORM
