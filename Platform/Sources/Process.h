#pragma once
// The running process: its executable, its exit, the calling thread's last
// error, read-only file mappings, the performance counter and memory status.

#include <cstddef>
#include <cstdint>

namespace VYN::PLATFORM {

// Full path of the running executable into text (cut to size, terminated).
// Answers false, with "" in text, when it cannot be found.
bool GetExecutablePath(char* text, size_t size);

uint32_t GetProcessId();

// Ends the process with the exit code after the usual clean-up (files
// flushed, static objects destroyed).
[[noreturn]] void ExitProcess(int exitCode);

// The calling thread's last system error code, and its text into a buffer
// (cut to size, terminated).
int32_t GetLastErrorCode();
void SetLastErrorCode(int32_t code);
void GetErrorText(int32_t code, char* text, size_t size);

// A whole file mapped read-only for the rest of the process; null when it
// cannot be opened (size is then 0). An empty file gives a non-null pointer
// and size 0.
const char* MapFileReadOnly(const char* path, size_t* size);
// Releases a mapping made by MapFileReadOnly.
void UnmapFile(const char* data, size_t size);

// A monotonic counter and its frequency (ticks per second).
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

// Memory of the machine, in bytes.
struct MEMORY_STATUS {
  uint32_t memoryLoad;  // percent in use
  uint64_t totalPhysical;
  uint64_t availablePhysical;
  uint64_t totalPageFile;
  uint64_t availablePageFile;
};
bool GetMemoryStatus(MEMORY_STATUS* status);
// Reads the memory status from the text of a meminfo file (exposed for tests).
bool ParseMemoryInfo(const char* text, size_t size, MEMORY_STATUS* status);

}  // namespace VYN::PLATFORM
