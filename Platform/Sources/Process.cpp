#include "Platform/Sources/Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <vector>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace VYN::PLATFORM {

namespace {
void CopyText(char* text, size_t size, const char* source) {
  if (text == nullptr || size == 0) return;
  size_t length = std::strlen(source);
  if (length >= size) length = size - 1;
  std::memcpy(text, source, length);
  text[length] = '\0';
}

const char kEmptyFile[1] = {'\0'};
}  // namespace

bool LoadLibraryFunctions(const char* const* libraries, size_t libraryCount, const LIBRARY_FUNCTION* functions,
                          size_t functionCount, std::string* error) {
  auto fail = [&](const std::string& why) {
    for (size_t i = 0; i < functionCount; ++i) *functions[i].address = nullptr;
    if (error != nullptr) *error = why;
    return false;
  };
  std::vector<void*> handles;
  handles.reserve(libraryCount);
  for (size_t i = 0; i < libraryCount; ++i) {
    // Lazy binding, as at the program's start: only the functions called
    // are bound, when first called.
    void* handle = dlopen(libraries[i], RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      return fail(std::string("cannot load ") + libraries[i] + ": " + (why != nullptr ? why : "unknown reason"));
    }
    handles.push_back(handle);
  }
  for (size_t i = 0; i < functionCount; ++i) {
    void* address = nullptr;
    for (void* handle : handles) {
      if ((address = dlsym(handle, functions[i].name)) != nullptr) break;
    }
    if (address == nullptr) return fail(std::string("no function ") + functions[i].name + " in the libraries");
    *functions[i].address = address;
  }
  return true;
}

namespace {

struct PAGES_AHEAD {
  void* start;
  size_t bytes;
};

void* MapPagesAheadThread(void* argument) {
  auto* range = static_cast<PAGES_AHEAD*>(argument);
  MapPagesAhead(range->start, range->bytes);
  std::free(range);
  return nullptr;
}

// MapPagesAhead on a thread of its own, left to run; on the calling thread
// when none can be started.
void MapPagesAheadOnAThread(void* start, size_t bytes) {
  auto* range = static_cast<PAGES_AHEAD*>(std::malloc(sizeof(PAGES_AHEAD)));
  if (range == nullptr) return;
  *range = {start, bytes};
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, size_t{64} << 10);
    started = pthread_create(&thread, &attributes, &MapPagesAheadThread, range) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started) MapPagesAheadThread(range);
}

// The bounds of the mapping that holds the address, from /proc/self/maps;
// false when none does.
bool FindMapping(uintptr_t address, uintptr_t* low, uintptr_t* high) {
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return false;
  char line[512];
  bool found = false;
  while (!found && std::fgets(line, sizeof(line), maps) != nullptr) {
    unsigned long first = 0, last = 0;
    if (std::sscanf(line, "%lx-%lx", &first, &last) == 2 && first <= address && address < last) {
      *low = first;
      *high = last;
      found = true;
    }
    // A line longer than the buffer: the rest of it is skipped.
    while (std::strchr(line, '\n') == nullptr && std::fgets(line, sizeof(line), maps) != nullptr) {
    }
  }
  std::fclose(maps);
  return found;
}

}  // namespace

void FailWritesPastFileSizeLimit() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

void PrepareMainHeap() {
  constexpr size_t kReserve = size_t{64} << 20;
  // What the start of a game allocates of it before its first frame, at the
  // least (the sample's: some 22 MB).
  constexpr size_t kMappedAhead = size_t{16} << 20;
  constexpr size_t kLargePage = size_t{2} << 20;
  constexpr size_t kFirstBlock = size_t{1} << 20;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  // Freed memory at the heap's end goes back to the system once it is more
  // than the reservation: less, and the first frees would hand back the
  // reservation the start grows into.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kReserve + 2 * kLargePage));
  // The next growth of the heap takes the reservation beside the block.
  mallopt(M_TOP_PAD, static_cast<int>(kReserve));
  void* block = std::malloc(kFirstBlock);
  uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t at = reinterpret_cast<uintptr_t>(block);
  const auto grown = [&] { return at < end && end - at <= kFirstBlock + kReserve + kLargePage; };
  // The break cannot always grow by the reservation: the break starts at a
  // random place, and another mapping may lie within reach above it (the
  // engine heap's low reservation at 1 GB does, in about one start of
  // eight). The C library then maps the reservation elsewhere and carves
  // the block from its start: that mapping is the heap's room instead.
  uintptr_t mappingStart = 0, mappingEnd = 0;
  if (block != nullptr && !grown() && FindMapping(at, &mappingStart, &mappingEnd) && at - mappingStart < 64)
    end = mappingEnd;
  // Only the heap's own room, which holds the block: a heap made otherwise
  // (a sanitizer's) is left as it is.
  if (block != nullptr && grown()) {
    const uintptr_t start = (at + kLargePage - 1) & ~(kLargePage - 1);
    if (start < end) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    // The kernel maps in small pages, one fault each as the heap grows into
    // them, the block's room up to the first large-page boundary and the
    // large page where the heap wrote the header of its free rest (just past
    // the block, before the advice). The heap's next blocks come from there:
    // those pages are mapped at once instead.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = at & ~(page - 1);
    const uintptr_t last = std::min(end, (at + kFirstBlock + kLargePage) & ~(kLargePage - 1));
    if (first < last) MapPagesAhead(reinterpret_cast<void*>(first), last - first);
    // The large pages the start grows into next are mapped by a thread of
    // their own meanwhile: zeroing them (a few milliseconds each on a
    // virtual machine) is then off the main thread's way where another core
    // is free, and no more work where none is.
    const uintptr_t aheadEnd = std::min(end, last + kMappedAhead);
    if (last < aheadEnd) MapPagesAheadOnAThread(reinterpret_cast<void*>(last), aheadEnd - last);
  }
  std::free(block);
  mallopt(M_TOP_PAD, 128 << 10);
}

void PrepareThreadHeap(size_t bytes) {
  // Freed, the block joins the heap's free rest, which the heap keeps (the
  // trim threshold is above it).
  void* block = std::malloc(bytes);
  if (block == nullptr) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t last = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
  if (first < last) MapPagesAhead(reinterpret_cast<void*>(first), last - first);
  std::free(block);
}

bool MapPagesAhead(void* start, size_t bytes) {
#if !defined(MADV_POPULATE_WRITE)
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  return start != nullptr && bytes > 0 && madvise(start, bytes, MADV_POPULATE_WRITE) == 0;
}

bool GetExecutablePath(char* text, size_t size) {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) {
    CopyText(text, size, "");
    return false;
  }
  path[length] = '\0';
  CopyText(text, size, path);
  return true;
}

uint32_t GetProcessId() { return static_cast<uint32_t>(getpid()); }

void ExitProcess(int exitCode) { std::exit(exitCode); }

int32_t GetLastErrorCode() { return errno; }
void SetLastErrorCode(int32_t code) { errno = code; }

void GetErrorText(int32_t code, char* text, size_t size) {
  char buffer[256];
  buffer[0] = '\0';
  // GNU strerror_r answers a text that may or may not be the buffer.
  const char* message = strerror_r(code, buffer, sizeof(buffer));
  CopyText(text, size, message != nullptr ? message : "");
}

const char* MapFileReadOnly(const char* path, size_t* size) {
  if (size != nullptr) *size = 0;
  if (path == nullptr || path[0] == '\0') return nullptr;
  int file = open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0) return nullptr;
  struct stat status {};
  const char* result = nullptr;
  if (fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
    if (status.st_size == 0) {
      result = kEmptyFile;
    } else {
      void* memory = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, file, 0);
      if (memory != MAP_FAILED) {
        result = static_cast<const char*>(memory);
        if (size != nullptr) *size = static_cast<size_t>(status.st_size);
      }
    }
  }
  close(file);
  return result;
}

void UnmapFile(const char* data, size_t size) {
  if (data == nullptr || data == kEmptyFile || size == 0) return;
  munmap(const_cast<char*>(data), size);
}

int64_t QueryPerformanceCounter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

int64_t QueryPerformanceFrequency() { return 1000000000; }

bool ParseMemoryInfo(const char* text, size_t size, MEMORY_STATUS* status) {
  if (text == nullptr || status == nullptr) return false;
  uint64_t total = 0, available = 0, free = 0, swapTotal = 0, swapFree = 0;
  bool haveTotal = false, haveAvailable = false, haveFree = false;
  size_t position = 0;
  while (position < size) {
    size_t lineEnd = position;
    while (lineEnd < size && text[lineEnd] != '\n') ++lineEnd;
    // "Key:   value kB"
    size_t colon = position;
    while (colon < lineEnd && text[colon] != ':') ++colon;
    if (colon < lineEnd) {
      size_t keyLength = colon - position;
      size_t cursor = colon + 1;
      while (cursor < lineEnd && (text[cursor] == ' ' || text[cursor] == '\t')) ++cursor;
      uint64_t value = 0;
      bool digits = false;
      while (cursor < lineEnd && text[cursor] >= '0' && text[cursor] <= '9') {
        uint64_t digit = static_cast<uint64_t>(text[cursor] - '0');
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
        digits = true;
        ++cursor;
      }
      while (cursor < lineEnd && text[cursor] == ' ') ++cursor;
      bool kilobytes = lineEnd - cursor >= 2 && text[cursor] == 'k' && text[cursor + 1] == 'B';
      if (kilobytes) value = value > UINT64_MAX / 1024 ? UINT64_MAX : value * 1024;
      auto is = [&](const char* key) {
        return std::strlen(key) == keyLength && std::memcmp(text + position, key, keyLength) == 0;
      };
      if (digits) {
        if (is("MemTotal")) { total = value; haveTotal = true; }
        else if (is("MemAvailable")) { available = value; haveAvailable = true; }
        else if (is("MemFree")) { free = value; haveFree = true; }
        else if (is("SwapTotal")) swapTotal = value;
        else if (is("SwapFree")) swapFree = value;
      }
    }
    position = lineEnd + 1;
  }
  if (!haveTotal || (!haveAvailable && !haveFree)) return false;
  if (!haveAvailable) available = free;
  if (available > total) available = total;
  status->totalPhysical = total;
  status->availablePhysical = available;
  status->totalPageFile = total + swapTotal;
  status->availablePageFile = available + (swapFree < swapTotal ? swapFree : swapTotal);
  status->memoryLoad =
      total == 0 ? 0 : static_cast<uint32_t>((total - available) * 100 / total);
  return true;
}

bool GetMemoryStatus(MEMORY_STATUS* status) {
  int file = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char buffer[8192];
  size_t used = 0;
  for (;;) {
    ssize_t got = read(file, buffer + used, sizeof(buffer) - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<size_t>(got);
    if (used == sizeof(buffer)) break;
  }
  close(file);
  return ParseMemoryInfo(buffer, used, status);
}

}  // namespace VYN::PLATFORM
