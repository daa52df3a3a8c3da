#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/single_threaded.h>
#include <thread>
#include <vector>
#include <unistd.h>

#include "Platform/Sources/Desktop.h"
#include "Platform/Sources/Faults.h"
#include "Platform/Sources/Process.h"
#include "Platform/Sources/Symbols.h"

namespace VYN::PLATFORM {
namespace {

TEST(Process, ExecutablePathAndErrorText) {
  char path[4096];
  ASSERT_TRUE(GetExecutablePath(path, sizeof(path)));
  EXPECT_EQ(std::string(path).substr(std::string(path).rfind('/')), "/PlatformTests");
  char small[5];
  GetExecutablePath(small, sizeof(small));
  EXPECT_EQ(std::strlen(small), 4u);
  EXPECT_EQ(GetProcessId(), static_cast<uint32_t>(getpid()));
  SetLastErrorCode(ENOENT);
  EXPECT_EQ(GetLastErrorCode(), ENOENT);
  char text[128];
  GetErrorText(ENOENT, text, sizeof(text));
  EXPECT_STREQ(text, "No such file or directory");
  GetErrorText(ENOENT, text, 3);
  EXPECT_STREQ(text, "No");
}

TEST(Process, MapFileReadOnly) {
  char path[] = "/tmp/vyn_map_test_XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  size_t size = 99;
  const char* empty = MapFileReadOnly(path, &size);
  EXPECT_NE(empty, nullptr);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(write(file, "abc def", 7), 7);
  close(file);
  const char* data = MapFileReadOnly(path, &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, size), "abc def");
  UnmapFile(data, size);
  UnmapFile(empty, 0);
  unlink(path);
  EXPECT_EQ(MapFileReadOnly(path, &size), nullptr);
  EXPECT_EQ(MapFileReadOnly("/tmp", &size), nullptr);  // not a file
  EXPECT_EQ(MapFileReadOnly(nullptr, &size), nullptr);
}

TEST(Process, LibraryFunctionsAreTakenFromTheNamedLibrariesOrNotAtAll) {
  using COSINE = double (*)(double);
  struct CASE {
    const char* what;
    std::vector<const char*> libraries;
    std::vector<const char*> functions;
    const char* reason;  // a text of the reason given, null when loaded
  };
  const CASE cases[] = {
      {"present", {"libm.so.6"}, {"cos", "sqrt"}, nullptr},
      {"a missing library", {"libm.so.6", "libvyn-missing.so.7"}, {"cos"}, "libvyn-missing.so.7"},
      {"a missing function", {"libm.so.6"}, {"cos", "vyn_no_such_function"}, "vyn_no_such_function"},
      // The program's own functions are not the libraries'.
      {"a function of the program only", {"libm.so.6"}, {"SDL_GetVersion"}, "SDL_GetVersion"},
      {"no library", {}, {"cos"}, "cos"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<void*> addresses(c.functions.size(), reinterpret_cast<void*>(uintptr_t{1}));
    std::vector<LIBRARY_FUNCTION> table;
    for (size_t i = 0; i < c.functions.size(); ++i) table.push_back({c.functions[i], &addresses[i]});
    std::string error = "untouched";
    const bool loaded =
        LoadLibraryFunctions(c.libraries.data(), c.libraries.size(), table.data(), table.size(), &error);
    EXPECT_EQ(loaded, c.reason == nullptr);
    if (loaded) {
      EXPECT_EQ(error, "untouched");
      EXPECT_EQ(reinterpret_cast<COSINE>(addresses[0])(0.0), 1.0);
      EXPECT_EQ(reinterpret_cast<COSINE>(addresses[1])(9.0), 3.0);
    } else {
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
      for (void* address : addresses) EXPECT_EQ(address, nullptr);
    }
  }
  // Without a place for the reason the answer is the same.
  void* address = nullptr;
  const char* missing[] = {"libvyn-missing.so.7"};
  const LIBRARY_FUNCTION function{"cos", &address};
  EXPECT_FALSE(LoadLibraryFunctions(missing, 1, &function, 1, nullptr));
}

TEST(Process, PerformanceCounterAdvances) {
  EXPECT_EQ(QueryPerformanceFrequency(), 1000000000);
  int64_t before = QueryPerformanceCounter();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(QueryPerformanceCounter() - before, 2000000);
}

TEST(Process, MemoryStatusFromMeminfo) {
  const char text[] =
      "MemTotal:       16000000 kB\n"
      "MemFree:         1000000 kB\n"
      "MemAvailable:    4000000 kB\n"
      "Buffers:          100000 kB\n"
      "SwapTotal:       2000000 kB\n"
      "SwapFree:        1500000 kB\n";
  MEMORY_STATUS status{};
  ASSERT_TRUE(ParseMemoryInfo(text, sizeof(text) - 1, &status));
  EXPECT_EQ(status.totalPhysical, 16000000ull * 1024);
  EXPECT_EQ(status.availablePhysical, 4000000ull * 1024);
  EXPECT_EQ(status.totalPageFile, 18000000ull * 1024);
  EXPECT_EQ(status.availablePageFile, 5500000ull * 1024);
  EXPECT_EQ(status.memoryLoad, 75u);
  // Older kernels have no MemAvailable: the free memory stands for it.
  const char old[] = "MemTotal: 1000 kB\nMemFree: 250 kB\n";
  ASSERT_TRUE(ParseMemoryInfo(old, sizeof(old) - 1, &status));
  EXPECT_EQ(status.availablePhysical, 250ull * 1024);
  // Damaged texts are refused or read without overflow.
  const char* bad[] = {"", "MemTotal:\n", "MemFree: 5 kB\n", "garbage without colon"};
  for (const char* text : bad) EXPECT_FALSE(ParseMemoryInfo(text, std::strlen(text), &status)) << text;
  const char huge[] = "MemTotal: 99999999999999999999999999 kB\nMemFree: 1 kB";
  EXPECT_TRUE(ParseMemoryInfo(huge, sizeof(huge) - 1, &status));
  MEMORY_STATUS live{};
  ASSERT_TRUE(GetMemoryStatus(&live));
  EXPECT_GT(live.totalPhysical, 0u);
  EXPECT_LE(live.availablePhysical, live.totalPhysical);
}

TEST(Desktop, LocaleNamesAndTheHeadlessCursor) {
  const std::pair<const char*, uint32_t> names[] = {
      {"fr_FR.UTF-8", 0x040C}, {"fr_CA", 0x0C0C}, {"de_DE", 0x0407}, {"de_CH.utf8", 0x0807},
      {"es_ES.UTF-8", 0x0C0A}, {"es_MX", 0x080A}, {"it_IT", 0x0410}, {"ja_JP.UTF-8", 0x0411},
      {"pt_BR", 0x0416},       {"pt_PT", 0x0816}, {"en_GB.UTF-8", 0x0809}, {"en_US", 0x0409},
      {"C", 0x0409},           {"POSIX", 0x0409}, {"fre", 0x0409},        {"", 0x0409},
  };
  for (const auto& [name, id] : names) EXPECT_EQ(LocaleIdFromName(name), id) << name;
  EXPECT_EQ(LocaleIdFromName(nullptr), 0x0409u);
  SetCursorPosition(-5, 7);
  int32_t x = 0, y = 0;
  GetCursorPosition(&x, &y);
  EXPECT_EQ(x, -5);
  EXPECT_EQ(y, 7);
  EXPECT_FALSE(DrawWindowText(nullptr, 0, 0, "Loading..."));
}

TEST(Faults, SignalsGiveExceptionCodes) {
  const uintptr_t sp = 0x7fff0000;
  struct CASE {
    int signal;
    int code;
    uintptr_t address;
    uint32_t expected;
  };
  const CASE cases[] = {
      {SIGSEGV, SEGV_MAPERR, 0, FAULT_ACCESS_VIOLATION},
      {SIGSEGV, SEGV_ACCERR, sp - 8, FAULT_STACK_OVERFLOW},
      {SIGSEGV, SEGV_MAPERR, sp + 100, FAULT_STACK_OVERFLOW},
      {SIGSEGV, SEGV_MAPERR, sp - 0x100000, FAULT_ACCESS_VIOLATION},
      {SIGBUS, BUS_ADRALN, 0, FAULT_DATATYPE_MISALIGNMENT},
      {SIGBUS, BUS_ADRERR, 0, FAULT_IN_PAGE_ERROR},
      {SIGFPE, FPE_INTDIV, 0, FAULT_INT_DIVIDE_BY_ZERO},
      {SIGFPE, FPE_INTOVF, 0, FAULT_INT_OVERFLOW},
      {SIGFPE, FPE_FLTDIV, 0, FAULT_FLT_DIVIDE_BY_ZERO},
      {SIGFPE, FPE_FLTOVF, 0, FAULT_FLT_OVERFLOW},
      {SIGFPE, FPE_FLTUND, 0, FAULT_FLT_UNDERFLOW},
      {SIGFPE, FPE_FLTRES, 0, FAULT_FLT_INEXACT_RESULT},
      {SIGFPE, FPE_FLTSUB, 0, FAULT_FLT_DENORMAL_OPERAND},
      {SIGFPE, FPE_FLTINV, 0, FAULT_FLT_INVALID_OPERATION},
      {SIGILL, ILL_ILLOPC, 0, FAULT_ILLEGAL_INSTRUCTION},
      {SIGILL, ILL_PRVOPC, 0, FAULT_PRIV_INSTRUCTION},
      {SIGTRAP, 0, 0, FAULT_BREAKPOINT},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(FaultCodeOf(c.signal, c.code, c.address, sp), c.expected) << c.signal << "/" << c.code;
  }
}

TEST(Symbols, FramePointerWalkStaysInsideTheStack) {
  // A fake stack: each frame holds the caller's frame and a return address.
  uintptr_t stack[16] = {};
  uintptr_t low = reinterpret_cast<uintptr_t>(&stack[0]);
  uintptr_t high = reinterpret_cast<uintptr_t>(&stack[16]);
  stack[0] = reinterpret_cast<uintptr_t>(&stack[4]);
  stack[1] = 0x1111;
  stack[4] = reinterpret_cast<uintptr_t>(&stack[8]);
  stack[5] = 0x2222;
  stack[8] = reinterpret_cast<uintptr_t>(&stack[2]);  // goes back down: the walk stops
  stack[9] = 0x3333;
  uintptr_t frames[8] = {};
  ASSERT_EQ(WalkFramePointers(low, low, high, frames, 8), 3);
  EXPECT_EQ(frames[0], 0x1111u);
  EXPECT_EQ(frames[1], 0x2222u);
  EXPECT_EQ(frames[2], 0x3333u);
  EXPECT_EQ(WalkFramePointers(low, low, high, frames, 2), 2);
  stack[8] = 0x10;  // outside the stack
  EXPECT_EQ(WalkFramePointers(low, low, high, frames, 8), 3);
  stack[5] = 0;  // a null return address ends the walk
  EXPECT_EQ(WalkFramePointers(low, low, high, frames, 8), 1);
  EXPECT_EQ(WalkFramePointers(low + 1, low, high, frames, 8), 0);   // misaligned
  EXPECT_EQ(WalkFramePointers(high - 8, low, high, frames, 8), 0);  // no room for two words
  EXPECT_EQ(WalkFramePointers(0, low, high, frames, 8), 0);
}

__attribute__((noinline)) int32_t CaptureHereForPlatformTest(uintptr_t* frames) {
  int32_t count = CaptureStack(frames, 4, 0);
  asm volatile("" : : "r"(count) : "memory");
  return count;
}

TEST(Symbols, CapturedFramesAreNamedFromTheExecutable) {
  uintptr_t low = 0, high = 0;
  ASSERT_TRUE(GetThreadStackBounds(&low, &high));
  int local = 0;
  EXPECT_GE(reinterpret_cast<uintptr_t>(&local), low);
  EXPECT_LT(reinterpret_cast<uintptr_t>(&local), high);

  ASSERT_TRUE(LoadNativeSymbols());
  uintptr_t frames[4] = {};
  ASSERT_GE(CaptureHereForPlatformTest(frames), 2);
  char text[512] = "";
  uintptr_t start = FindNativeSymbol(frames[0] - 1, text, sizeof(text), true);
  EXPECT_EQ(start, reinterpret_cast<uintptr_t>(&CaptureHereForPlatformTest));
  EXPECT_STREQ(text, "VYN::PLATFORM::(anonymous namespace)::CaptureHereForPlatformTest(unsigned long*)");
  FindNativeSymbol(frames[1] - 1, text, sizeof(text), false);
  EXPECT_NE(std::string(text).find("CapturedFramesAreNamedFromTheExecutable"), std::string::npos) << text;
  // Library code is named by the loader outside a signal handler only. The
  // function is one of a shared library's that no sanitizer runtime wraps
  // into the executable.
  uintptr_t libraryCode = reinterpret_cast<uintptr_t>(dlsym(RTLD_DEFAULT, "SDL_GetVersion"));
  ASSERT_NE(libraryCode, 0u);
  char untouched[16] = "same";
  EXPECT_EQ(FindNativeSymbol(libraryCode + 1, untouched, sizeof(untouched), true), 0u);
  EXPECT_STREQ(untouched, "same");
  EXPECT_NE(FindNativeSymbol(libraryCode + 1, text, sizeof(text), false), 0u);
  EXPECT_EQ(CaptureStack(frames, 0, 0), 0);
  EXPECT_EQ(CaptureStack(nullptr, 4, 0), 0);
}

// The table is read once per process: the test runs in a new one. A lookup
// made while the table is still being read in the background waits for it,
// as a fault report made at start-up does.
TEST(Symbols, ALookupWaitsForTheTableReadInTheBackground) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartLoadingNativeSymbols();
        const uintptr_t function = reinterpret_cast<uintptr_t>(&CaptureHereForPlatformTest);
        char text[512] = "";
        const bool named =
            FindNativeSymbol(function + 1, text, sizeof(text), true) == function &&
            std::strcmp(text, "VYN::PLATFORM::(anonymous namespace)::CaptureHereForPlatformTest(unsigned long*)") == 0;
        StartLoadingNativeSymbols();
        std::_Exit(named && LoadNativeSymbols() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// The program's reading thread is held until something lets it through: the
// program once its first frame is shown, a fault report (a signal-safe
// lookup), or a lookup that may read the table itself. Each case in a new
// process, since the table is read once per process.
TEST(Symbols, AHeldReadingIsLetThroughByTheProgramOrByALookup) {
  struct CASE {
    const char* name;
    void (*letThrough)();
  };
  const CASE cases[] = {
      {"the program", [] { StartLoadingNativeSymbols(); }},
      {"a signal-safe lookup", [] {}},
      {"a lookup that reads the table itself", [] { LoadNativeSymbols(); }},
  };
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          HoldNativeSymbols();
          c.letThrough();
          const uintptr_t function = reinterpret_cast<uintptr_t>(&CaptureHereForPlatformTest);
          auto named = [function] {
            char text[512] = "";
            return FindNativeSymbol(function + 1, text, sizeof(text), true) == function &&
                   std::strcmp(text,
                               "VYN::PLATFORM::(anonymous namespace)::CaptureHereForPlatformTest(unsigned long*)") == 0;
          };
          // A lookup waits a bounded time: on a loaded machine the reading
          // may outlast it, and the next lookup waits again. A reading never
          // let through leaves every lookup without names.
          bool found = false;
          for (int tries = 0; tries < 30 && !found; ++tries) found = named();
          std::_Exit(found ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
  GTEST_FLAG_SET(death_test_style, style);
}

// A process that did not ask for a reading thread (only the program's entry
// point does) reads the table at once, on the calling thread, and stays
// single-threaded: the C library's heap keeps its single-thread paths.
TEST(Symbols, WithoutTheProgramsAskingTheTableIsReadAtOnceOnTheCallingThread) {
  EXPECT_EQ(&ReadsSymbolsOnAThread, nullptr);
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool singleBefore = __libc_single_threaded;
        PrepareNativeSymbols();
        const uintptr_t function = reinterpret_cast<uintptr_t>(&CaptureHereForPlatformTest);
        char text[512] = "";
        // A signal-safe lookup reads no table: only one already read.
        const bool named = FindNativeSymbol(function + 1, text, sizeof(text), true) == function;
        std::_Exit(!singleBefore ? 2 : !__libc_single_threaded ? 3 : named ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace VYN::PLATFORM
