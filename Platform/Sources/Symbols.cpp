#include "Platform/Sources/Symbols.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "Platform/Sources/Process.h"

namespace VYN::PLATFORM {

namespace {

struct NATIVE_SYMBOL {
  uintptr_t address;
  uint64_t size;
  const char* name;   // as linked, inside the mapped executable
  uint64_t readable;  // offset + 1 of the demangled name in g_readableNames, 0 for none
};

// The loaded table. Filled once, then published with g_loaded; never freed.
NATIVE_SYMBOL* g_symbols = nullptr;
size_t g_symbolCount = 0;
// Demangled names, made when the table loads so that a fault report can use
// them without allocating.
char* g_readableNames = nullptr;
constexpr size_t kMaxReadableName = 1023;
std::atomic<bool> g_loaded{false};
// The table is read once, by whichever comes first: the loading thread of
// StartLoadingNativeSymbols or a caller of LoadNativeSymbols, which then
// waits for it. g_loadDone is set when the reading ended, loaded or not.
pthread_once_t g_loadOnce = PTHREAD_ONCE_INIT;
std::atomic<bool> g_loadStarted{false};
std::atomic<bool> g_loadDone{false};
std::atomic<pid_t> g_loadingThread{0};
// The program's reading thread may be made held (HoldNativeSymbols): it
// waits at the gate until the program lets it read (StartLoadingNativeSymbols)
// or a fault report needs the table. Posting a semaphore is signal-safe.
sem_t g_readingGate;
std::atomic<bool> g_readingHeld{false};
std::atomic<bool> g_gateOpened{false};
// How long a fault report waits for a table being read (in 1 ms steps).
constexpr int kFaultWaitSteps = 2000;

void CopySymbolText(char* text, size_t size, const char* source) {
  if (text == nullptr || size == 0) return;
  size_t length = 0;
  while (length + 1 < size && source[length] != '\0') {
    text[length] = source[length];
    ++length;
  }
  text[length] = '\0';
}

int MainProgramBias(dl_phdr_info* info, size_t, void* data) {
  // The first object listed is the main program.
  *static_cast<uintptr_t*>(data) = static_cast<uintptr_t>(info->dlpi_addr);
  return 1;
}

bool InRange(uint64_t offset, uint64_t size, uint64_t total) {
  return offset <= total && size <= total - offset;
}

// Demangles every symbol name into one arena (grown by remapping; symbols keep
// offsets into it).
void DemangleAll() {
  size_t capacity = 1 << 20;
  void* arena = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (arena == MAP_FAILED) return;
  MapPagesAhead(arena, capacity);
  size_t used = 0;
  char* buffer = nullptr;
  size_t bufferSize = 0;
  for (size_t i = 0; i < g_symbolCount; ++i) {
    NATIVE_SYMBOL& symbol = g_symbols[i];
    // Only names in the C++ scheme need it.
    if (symbol.name[0] != '_' || symbol.name[1] != 'Z') continue;
    int status = 0;
    char* readable = abi::__cxa_demangle(symbol.name, buffer, &bufferSize, &status);
    if (status != 0 || readable == nullptr) continue;
    buffer = readable;
    size_t length = std::min(std::strlen(readable), kMaxReadableName);
    if (used + length + 1 > capacity) {
      size_t grown = std::max(capacity * 2, used + length + 1);
      void* moved = mremap(arena, capacity, grown, MREMAP_MAYMOVE);
      if (moved == MAP_FAILED) break;
      MapPagesAhead(static_cast<char*>(moved) + capacity, grown - capacity);
      arena = moved;
      capacity = grown;
    }
    std::memcpy(static_cast<char*>(arena) + used, readable, length);
    static_cast<char*>(arena)[used + length] = '\0';
    symbol.readable = used + 1;
    used += length + 1;
  }
  std::free(buffer);
  g_readableNames = static_cast<char*>(arena);
}

// Reads the function symbols of an ELF image. Every offset is checked against
// the image before use.
bool ReadElfSymbols(const unsigned char* image, uint64_t imageSize, uintptr_t bias) {
  if (imageSize < sizeof(Elf64_Ehdr)) return false;
  Elf64_Ehdr header;
  std::memcpy(&header, image, sizeof(header));
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
      !InRange(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), imageSize)) {
    return false;
  }
  auto section = [&](size_t index) {
    Elf64_Shdr result;
    std::memcpy(&result, image + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof(result));
    return result;
  };
  // The full symbol table when present, else the dynamic one.
  size_t tableIndex = header.e_shnum;
  for (uint32_t wanted : {uint32_t{SHT_SYMTAB}, uint32_t{SHT_DYNSYM}}) {
    for (size_t i = 0; i < header.e_shnum && tableIndex == header.e_shnum; ++i) {
      if (section(i).sh_type == wanted) tableIndex = i;
    }
  }
  if (tableIndex == header.e_shnum) return false;
  Elf64_Shdr table = section(tableIndex);
  if (table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= header.e_shnum ||
      !InRange(table.sh_offset, table.sh_size, imageSize)) {
    return false;
  }
  Elf64_Shdr strings = section(table.sh_link);
  if (strings.sh_type != SHT_STRTAB || !InRange(strings.sh_offset, strings.sh_size, imageSize) ||
      strings.sh_size == 0 || image[strings.sh_offset + strings.sh_size - 1] != '\0') {
    return false;
  }
  const char* names = reinterpret_cast<const char*>(image + strings.sh_offset);
  size_t entries = table.sh_size / sizeof(Elf64_Sym);

  auto isFunction = [&](const Elf64_Sym& symbol) {
    return ELF64_ST_TYPE(symbol.st_info) == STT_FUNC && symbol.st_shndx != SHN_UNDEF &&
           symbol.st_value != 0 && symbol.st_name < strings.sh_size && names[symbol.st_name] != '\0';
  };
  auto symbolAt = [&](size_t index) {
    Elf64_Sym symbol;
    std::memcpy(&symbol, image + table.sh_offset + index * sizeof(Elf64_Sym), sizeof(symbol));
    return symbol;
  };
  size_t count = 0;
  for (size_t i = 0; i < entries; ++i) {
    if (isFunction(symbolAt(i))) ++count;
  }
  if (count == 0) return false;
  void* memory = mmap(nullptr, count * sizeof(NATIVE_SYMBOL), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  // Every entry is written: the pages are mapped in one call.
  MapPagesAhead(memory, count * sizeof(NATIVE_SYMBOL));
  NATIVE_SYMBOL* symbols = static_cast<NATIVE_SYMBOL*>(memory);
  size_t used = 0;
  for (size_t i = 0; i < entries && used < count; ++i) {
    Elf64_Sym symbol = symbolAt(i);
    if (!isFunction(symbol)) continue;
    symbols[used++] = {static_cast<uintptr_t>(symbol.st_value) + bias, symbol.st_size,
                       names + symbol.st_name, 0};
  }
  std::sort(symbols, symbols + used,
            [](const NATIVE_SYMBOL& a, const NATIVE_SYMBOL& b) { return a.address < b.address; });
  g_symbols = symbols;
  g_symbolCount = used;
  DemangleAll();
  return true;
}

const NATIVE_SYMBOL* FindInTable(uintptr_t address) {
  if (!g_loaded.load(std::memory_order_acquire) || g_symbolCount == 0) return nullptr;
  // Last symbol whose start is not above the address.
  const NATIVE_SYMBOL* begin = g_symbols;
  const NATIVE_SYMBOL* end = g_symbols + g_symbolCount;
  const NATIVE_SYMBOL* after = std::upper_bound(
      begin, end, address, [](uintptr_t value, const NATIVE_SYMBOL& s) { return value < s.address; });
  if (after == begin) return nullptr;
  const NATIVE_SYMBOL* found = after - 1;
  // Among symbols with a size, prefer one that holds the address.
  for (const NATIVE_SYMBOL* s = after; s != begin && (s - 1)->address == found->address; --s) {
    const NATIVE_SYMBOL* candidate = s - 1;
    if (candidate->size != 0 && address - candidate->address < candidate->size) return candidate;
  }
  // A symbol without a size (start-up code and the like) names its first
  // instruction only: what follows may be code that has no symbol at all.
  return found->size == 0 && found->address == address ? found : nullptr;
}

}  // namespace

__attribute__((noinline)) int32_t CaptureStack(uintptr_t* frames, int32_t capacity, int32_t skip) {
  constexpr int kMaxFrames = 256;
  if (frames == nullptr || capacity <= 0) return 0;
  if (skip < 0) skip = 0;
  void* raw[kMaxFrames];
  int got = backtrace(raw, kMaxFrames);
  // The unwinder's own frames (and those of a sanitizer wrapping it) come
  // first: the caller's frame starts at the return address of this call.
  uintptr_t caller = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  int first = 1;
  for (int i = 0; i < got; ++i) {
    if (reinterpret_cast<uintptr_t>(raw[i]) == caller) {
      first = i;
      break;
    }
  }
  int32_t written = 0;
  for (int i = first + skip; i < got && written < capacity; ++i) {
    frames[written++] = reinterpret_cast<uintptr_t>(raw[i]);
  }
  asm volatile("" : : "r"(written) : "memory");
  return written;
}

bool GetThreadStackBounds(uintptr_t* low, uintptr_t* high) {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
  void* base = nullptr;
  size_t size = 0;
  bool ok = pthread_attr_getstack(&attributes, &base, &size) == 0 && base != nullptr;
  pthread_attr_destroy(&attributes);
  if (!ok) return false;
  *low = reinterpret_cast<uintptr_t>(base);
  *high = *low + size;
  return true;
}

int32_t WalkFramePointers(uintptr_t framePointer, uintptr_t low, uintptr_t high, uintptr_t* frames,
                          int32_t capacity) {
  int32_t count = 0;
  uintptr_t frame = framePointer;
  while (count < capacity) {
    if (frame % sizeof(uintptr_t) != 0 || frame < low || high < 2 * sizeof(uintptr_t) ||
        frame > high - 2 * sizeof(uintptr_t)) {
      break;
    }
    const uintptr_t* slots = reinterpret_cast<const uintptr_t*>(frame);
    uintptr_t returnAddress = slots[1];
    if (returnAddress == 0) break;
    frames[count++] = returnAddress;
    uintptr_t next = slots[0];
    if (next <= frame) break;
    frame = next;
  }
  return count;
}

void PrepareStackCapture() {
  void* raw[2];
  backtrace(raw, 2);
}

namespace {

// Reads the table; run once, by the first caller or by the loading thread.
void LoadTableOnce() {
  g_loadingThread.store(gettid(), std::memory_order_relaxed);
  int file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (file >= 0) {
    struct stat status {};
    if (fstat(file, &status) == 0 && status.st_size > 0) {
      uint64_t size = static_cast<uint64_t>(status.st_size);
      void* image = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file, 0);
      if (image != MAP_FAILED) {
        uintptr_t bias = 0;
        dl_iterate_phdr(&MainProgramBias, &bias);
        // The names stay inside the mapping: it is kept when the table loaded.
        if (ReadElfSymbols(static_cast<const unsigned char*>(image), size, bias)) {
          g_loaded.store(true, std::memory_order_release);
        } else {
          munmap(image, size);
        }
      }
    }
    close(file);
  }
  g_loadDone.store(true, std::memory_order_release);
}

void* LoadTableInBackground(void*) {
  pthread_once(&g_loadOnce, &LoadTableOnce);
  return nullptr;
}

void* LoadTableWhenLetThrough(void*) {
  while (sem_wait(&g_readingGate) != 0 && errno == EINTR) {
  }
  return LoadTableInBackground(nullptr);
}

// Lets a held reading thread read; nothing when none is held. Signal-safe.
void OpenReadingGate() {
  if (g_readingHeld.load(std::memory_order_acquire) && !g_gateOpened.exchange(true)) sem_post(&g_readingGate);
}

// A detached thread running body; false when none can be made.
bool StartDetachedThread(void* (*body)(void*)) {
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&thread, &attributes, body, nullptr) == 0;
    pthread_attr_destroy(&attributes);
  }
  return started;
}

}  // namespace

bool LoadNativeSymbols() {
  if (!g_loadDone.load(std::memory_order_acquire)) pthread_once(&g_loadOnce, &LoadTableOnce);
  return g_loaded.load(std::memory_order_acquire);
}

void StartLoadingNativeSymbols() {
  if (g_loadDone.load(std::memory_order_acquire)) return;
  OpenReadingGate();
  if (g_loadStarted.exchange(true)) return;
  if (!StartDetachedThread(&LoadTableInBackground)) LoadNativeSymbols();
}

void HoldNativeSymbols() {
  if (g_loadDone.load(std::memory_order_acquire) || g_loadStarted.exchange(true)) return;
  if (sem_init(&g_readingGate, 0, 0) == 0) {
    g_readingHeld.store(true, std::memory_order_release);
    if (StartDetachedThread(&LoadTableWhenLetThrough)) return;
    g_readingHeld.store(false, std::memory_order_release);
    sem_destroy(&g_readingGate);
  }
  LoadNativeSymbols();
}

void PrepareNativeSymbols() {
  if (ReadsSymbolsOnAThread != nullptr && ReadsSymbolsOnAThread())
    HoldNativeSymbols();
  else
    LoadNativeSymbols();
}

uintptr_t FindNativeSymbol(uintptr_t address, char* text, size_t size, bool signalSafe) {
  if (!signalSafe) {
    LoadNativeSymbols();
  } else if (g_loadStarted.load(std::memory_order_acquire) && !g_loadDone.load(std::memory_order_acquire) &&
             g_loadingThread.load(std::memory_order_relaxed) != gettid()) {
    // A fault while the table is read in the background, or before its
    // held reading was let through: its report waits for the names
    // (sleeping, which a signal handler may), a bounded time.
    OpenReadingGate();
    const timespec step{0, 1000000};
    for (int i = 0; i < kFaultWaitSteps && !g_loadDone.load(std::memory_order_acquire); ++i) nanosleep(&step, nullptr);
  }
  const char* name = nullptr;
  uintptr_t start = 0;
  if (const NATIVE_SYMBOL* symbol = FindInTable(address)) {
    start = symbol->address;
    if (symbol->readable != 0 && g_readableNames != nullptr) {
      CopySymbolText(text, size, g_readableNames + symbol->readable - 1);
      return start;
    }
    name = symbol->name;
  } else if (!signalSafe) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_sname != nullptr &&
        info.dli_saddr != nullptr) {
      name = info.dli_sname;
      start = reinterpret_cast<uintptr_t>(info.dli_saddr);
    } else if (info.dli_fname != nullptr && info.dli_fbase != nullptr) {
      // Code of a library without an exported name: name the library.
      const char* base = std::strrchr(info.dli_fname, '/');
      CopySymbolText(text, size, base != nullptr ? base + 1 : info.dli_fname);
      return reinterpret_cast<uintptr_t>(info.dli_fbase);
    }
  }
  if (name == nullptr) return 0;
  if (!signalSafe) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && readable != nullptr) {
      CopySymbolText(text, size, readable);
      std::free(readable);
      return start;
    }
    std::free(readable);
  }
  CopySymbolText(text, size, name);
  return start;
}

}  // namespace VYN::PLATFORM
