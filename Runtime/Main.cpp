// The program's entry point: the application object does the rest.
#include <cstdint>

#include <unistd.h>

#include "Platform/Sources/Process.h"
#include "Platform/Sources/Symbols.h"
#include "Runtime/Sources/Application/RuntimeMain.h"

// The bounds of the program's zero-filled static data, from the linker.
extern "C" char __bss_start[];
extern "C" char _end[];

namespace {

// Runs before every other static constructor of the program: the static data
// they fill (class descriptors, image layouts, pools: some 2 MB) is mapped in
// one call instead of one page fault a page.
__attribute__((constructor(101))) void MapStaticDataAhead() {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Whole pages only: the first one may hold initialised data too.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(__bss_start) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(_end) + page - 1) & ~(page - 1);
  if (start < end) VYN::PLATFORM::MapPagesAhead(reinterpret_cast<void*>(start), end - start);
}

}  // namespace

// The program's start-up does not wait for its symbol table: the fault
// translator, installed with the engine heap before main runs, makes a
// thread that reads it once the first frame is shown (or a fault needs it).
bool VYN::PLATFORM::ReadsSymbolsOnAThread() { return true; }

int main(int argc, char** argv) {
  return VYN::RUN::RuntimeMain(argc, argv);
}
