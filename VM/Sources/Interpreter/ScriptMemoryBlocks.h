#pragma once
// The interpreter's table of script memory (SCRIPT_MEMORY), shared by the
// lookups (Interpreter.cpp) and the sweep of retired handle records spread
// over the machine's passes (ScriptMemorySweep.cpp).

#include <cstdint>
#include <vector>

namespace VYN::VM::InterpreterState {

// A block of script memory, [first, end), below 4 GB.
struct RANGE {
  uintptr_t first;
  uintptr_t end;
  bool code;
  // A script reached the code block through an address (it may have
  // written there).
  bool touched = false;
  // The number of the spread sweep that scanned the block whole (0: none).
  uint32_t swept = 0;
};
// Sorted by first; the blocks do not overlap.
std::vector<RANGE>& Blocks();
// The first block whose start lies above address.
std::vector<RANGE>::iterator BlockAbove(uintptr_t address);

// Result storage of engine calls into scripts, open while each call lasts.
struct WINDOW {
  const uint8_t* base;
  int32_t size;
};
extern std::vector<WINDOW> s_windows;

}  // namespace VYN::VM::InterpreterState
