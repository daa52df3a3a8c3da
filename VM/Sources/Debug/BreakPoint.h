#pragma once
// The break-point table of the script debugger: places in the byte code, by
// address and by source file and line, with hit and skip counts, in order of
// creation (an index changes when an earlier record goes).
//
// A record with hit count 0 stops at every arrival; n > 0 stops n more times
// and goes at the last of them (1: a one-shot break point). The skip count
// lets that many arrivals pass first. Break points given by file and line
// resolve through the debug records of the loaded blocks, which keep none in
// this program: they keep address 0 and never match an instruction.
// Indexes outside the table are refused (false, -1, empty). Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::VM {

struct BREAK_POINT_DATA {
  const uint8_t* address = nullptr;  // null while unresolved
  int32_t line = 0;
  int32_t hitCount = 0;
  int32_t skipCount = 0;
  int32_t initialSkipCount = 0;
  VYN_STRING sourceName;
  // Made with an explicit address: it keeps it when the others resolve.
  bool explicitAddress = false;
};

class BREAK_POINT_MANAGER {
 public:
  // With an address, appends a record there (no duplicate test). Without
  // one, resolves name and *line (the line may move to the next line that
  // has code, and is written back); a break point already at that place
  // (by address when one resolved, else by name and line) is removed
  // instead: adding toggles. Answers the new index, -1 when toggled off.
  static int32_t Add(const char* name, int32_t* line, int32_t hitCount, int32_t skipCount, const void* address);
  static bool Remove(int32_t index);
  // Whether an arrival stops: a pending skip passes (false); a one-shot
  // break point stops and goes; a counted one stops and counts down; hit
  // count 0 stops.
  static bool Hit(int32_t index);
  // The last-created record at that address; -1 when none.
  static int32_t FindByAddress(const void* address);
  // The first record with that line and name (exact); -1 when none.
  static int32_t FindByFileAndLine(const char* name, int32_t line);
  // Every record's address again from its name and line (those made with
  // an explicit address keep it).
  static void ResolveAll();
  static void Clear();
  static int32_t GetCount();
  static const BREAK_POINT_DATA* GetData(int32_t index);
  static const char* GetFileName(int32_t index);
  static int32_t GetLine(int32_t index);
  static bool IsOneShot(int32_t index);
};

}  // namespace VYN::VM
