#pragma once
// The running process: its executable, its exit, the calling thread's last
// error, read-only file mappings, shared libraries loaded when first needed,
// the performance counter and memory status.

#include <cstddef>
#include <cstdint>
#include <string>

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

// A function to take from a shared library: its exported name, and where its
// address is written.
struct LIBRARY_FUNCTION {
  const char* name;
  void** address;
};
// Loads the libraries (file names the dynamic loader looks up, in order; they
// stay loaded for the rest of the process) and writes the address of every
// function, looked up in those libraries only. Answers false, with the
// loader's reason in *error (when error is not null) and every address null,
// when a library cannot be loaded or a function is missing from them. Safe
// from any thread; the caller makes sure one table is filled once.
bool LoadLibraryFunctions(const char* const* libraries, size_t libraryCount, const LIBRARY_FUNCTION* functions,
                          size_t functionCount, std::string* error);

// Prepares the C heap of the main thread for a program that allocates much
// as it starts: the heap grows at once by one reservation that the kernel may
// back with large pages (one page fault where there were hundreds: on a
// virtual machine each is a trap), blocks up to 32 MB come from it instead of
// mappings of their own, and freed memory up to the reservation's size stays
// for reuse. The reservation's first 16 MB are mapped ahead (MapPagesAhead)
// by a thread of its own, left to run. Where the break cannot grow by the
// reservation (another mapping lies within reach above it), the mapping the
// C library takes in its place is prepared the same way.
// Touched memory grows by at most a few large pages. Does nothing where the
// heap is not the C library's own (under a sanitizer). From the main thread,
// once, before it allocates much.
void PrepareMainHeap();

// Writes that would pass the process's limit on a file's size (ulimit -f)
// fail with EFBIG, as writes on a full disk fail, instead of ending the
// process by the limit's signal (SIGXFSZ, ignored from here on). Once, at
// the program's start.
void FailWritesPastFileSizeLimit();

// Gives the calling thread's C heap `bytes` of room mapped ahead (see
// MapPagesAhead), for a thread about to allocate much: the graphics driver's
// start allocates a few megabytes in thousands of small blocks, and a
// thread's heap grows a page at a time. The room stays while the heap's trim
// threshold is above it (see PrepareMainHeap).
void PrepareThreadHeap(size_t bytes);

// Maps every page of [start, start + bytes) that is not mapped yet, ready to
// be written, in one call instead of one page fault per page (a trap on a
// virtual machine); what the pages hold is left as it is. Answers false,
// doing nothing, where the kernel cannot (before Linux 5.14) or the range is
// not all writable memory. For memory the program is about to use anyway.
bool MapPagesAhead(void* start, size_t bytes);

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
