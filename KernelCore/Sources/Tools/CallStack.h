#pragma once
// Call stacks, symbol names and fault translation.
//
// Failure reports name the code that failed by its call stack. Each code
// address is named from the linker's map file beside the executable when one
// exists (its decorated names are turned back into readable signatures), and
// otherwise from the executable's own symbol table. Hardware faults (invalid
// memory access, division by zero and the like) become fault reports whose
// call stack starts at the faulting instruction; the process then ends with
// exit code 3, since the faulting code cannot be resumed. Fatal-error
// callbacks let other subsystems add their own information to a crash.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VYN::PLATFORM {
struct FAULT_INFO;
}

namespace VYN::OS {

// Exit code of every fatal end (abort chosen, no-box mode, faults).
constexpr int32_t FATAL_EXIT_CODE = 3;
// Number of frames a failure report lists.
constexpr int32_t MAX_REPORTED_FRAMES = 32;

// ---- call stack ----
// Code address of frame n, 0 beyond the end of the walk. Frame 0 is the
// return address into the caller of GetCallStackEntry, unless a start address
// is set: frame 0 is then that address and the frames from 1 on are walked
// from the start frame.
uintptr_t GetCallStackEntry(int32_t n);
// The same walk at once: fills frames (frame 0 is the return address into
// the caller of CaptureCallStack) and answers the count.
int32_t CaptureCallStack(uintptr_t* frames, int32_t capacity);
void SetCallStackStartAddress(uintptr_t address);
void SetCallStackStartFrame(uintptr_t framePointer);

// ---- symbols ----
// Names the code at address into text (cut to size) and answers the address
// of the symbol found; 0, with text untouched, when none is found.
uintptr_t GetSymbolName(uintptr_t address, char* text, int32_t size);
// Forgets the loaded symbol file, so that the next lookup looks for it again.
void UnloadSymbolFile();
// The symbol file's path for an executable path: its extension (if any)
// replaced by ".map".
void GetSymbolFilePath(const char* executablePath, char* text, int32_t size);

// A linker map file read as words: each word of exactly eight hexadecimal
// digits gives an entry pairing its value with the word just before it.
class MAP_SYMBOL_TABLE {
 public:
  // Reads the text; the table refers into it, so the text must outlive the
  // table. Answers the number of entries.
  int32_t Build(const char* text, size_t size);
  void Clear();
  int32_t GetCount() const { return static_cast<int32_t>(m_entries.size()); }
  // The entry with the greatest address not above the one asked (the one
  // stored last among equal addresses): answers its address and gives its
  // word; 0 when every entry lies above.
  uint32_t Lookup(uint32_t address, const char** word, int32_t* length) const;

 private:
  struct ENTRY {
    uint32_t address;
    uint32_t wordOffset;
    uint32_t wordLength;
  };
  const char* m_text = nullptr;
  std::vector<ENTRY> m_entries;
};

// ---- name undecoration (the decorated names of the map file) ----
// Names met while undecorating, for back-references by digit.
struct DECORATED_NAMES {
  static constexpr int32_t CAPACITY = 10;
  const char* text[CAPACITY];
  int32_t length[CAPACITY];
  int32_t count = 0;
  void Add(const char* name, int32_t nameLength);
};
// Writes the readable form of a decorated word (cut to size).
void UndecorateSymbol(char* text, const char* decorated, int32_t size);
// Decodes one type code at cursor into text (cut to size) and moves cursor
// past it. Answers false, with "" in text, at the end of a type list (which is
// consumed). previous is the text of the type decoded before, for the '0'
// code. Never reads past end.
bool ParseDecoratedType(const char*& cursor, const char* end, char* text, int32_t size,
                        DECORATED_NAMES& names, const char* previous);

// ---- fatal-error callbacks ----
// code: -1 for a failure report that ends the process, else the fault's
// exception code; context: the PLATFORM::FAULT_INFO of a fault, else null.
using FATAL_ERROR_CALLBACK = void (*)(int32_t code, void* context);
void AddFatalErrorCallback(FATAL_ERROR_CALLBACK callback);
void RunFatalErrorCallbacks(int32_t code, void* context);
// Removes every callback (tests).
void ClearFatalErrorCallbacks();

// ---- fault translation ----
// Answers the previous setting.
bool SetExceptionTranslation(bool on);
bool IsExceptionTranslation();
// The report text of an exception code.
const char* GetExceptionText(uint32_t code);
// Reports a fault (with translation on) and ends the process with exit code
// 3; with translation off it returns at once. Safe inside a signal handler.
void TranslateStructuredException(uint32_t code, const PLATFORM::FAULT_INFO* fault);
// Loads the symbols and installs the fault handler (once).
void InstallExceptionTranslator();

// Builds a fault report into text (cut to size): the exception text, the
// call-stack header and the frames, frame 0 being the faulting instruction
// itself. Uses only what was loaded beforehand. Answers the length.
int32_t FormatFaultReport(char* text, int32_t size, uint32_t code, const uintptr_t* frames,
                          int32_t count);

}  // namespace VYN::OS
