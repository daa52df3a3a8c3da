/*
 * Captures call stacks, names their addresses and turns a fault into a written report before
 * ending the process. InstallExceptionTranslator prepares the unwinder and the symbols ahead of
 * time; a fault then goes from FaultHandler to TranslateStructuredException, which collects the
 * frames, has FormatFaultReport build the text in a static buffer, writes it out and runs the
 * fatal-error callbacks. Names come first from the symbol file, indexed by MAP_SYMBOL_TABLE and
 * made readable by UndecorateSymbol, and otherwise from the platform's native symbols. The state
 * is process-wide.
 */
#include "KernelCore/Sources/Tools/CallStack.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "KernelCore/Sources/Tools/Os.h"
#include "Platform/Sources/Debugger.h"
#include "Platform/Sources/Faults.h"
#include "Platform/Sources/Process.h"
#include "Platform/Sources/Symbols.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN::OS {

namespace {

// ---- bounded text building, usable inside a signal handler ----
struct TEXT_WRITER {
  // The buffer belongs to the caller. It stays terminated after each append, and text that does
  // not fit is cut without notice; with a capacity of 0 it is not touched at all.
  char* text;
  size_t size;  // capacity including the terminator
  size_t length = 0;

  TEXT_WRITER(char* buffer, size_t capacity) : text(buffer), size(capacity) {
    if (size > 0) text[0] = '\0';
  }
  void Append(const char* source, size_t count) {
    if (size == 0) return;
    // One byte is kept for the terminator: with size 8 and length 5 there is room for 2 more
    // characters, so "abcd" adds "ab".
    size_t room = size - 1 - length;
    if (count > room) count = room;
    std::memcpy(text + length, source, count);
    length += count;
    text[length] = '\0';
  }
  void Append(const char* source) { Append(source, std::strlen(source)); }
  void AppendHex(uintptr_t value, int minimumDigits) {
    char digits[2 * sizeof(uintptr_t)];
    int count = 0;
    // Digits come out lowest first and are reversed below. The loop runs at least once, so 0 still
    // gives a digit; 0x1A2B with a minimum of 8 gives "00001A2B".
    do {
      digits[count++] = "0123456789ABCDEF"[value & 0xF];
      value >>= 4;
    } while (value != 0);
    while (count < minimumDigits && count < static_cast<int>(sizeof(digits))) digits[count++] = '0';
    char ordered[sizeof(digits)];
    for (int i = 0; i < count; ++i) ordered[i] = digits[count - 1 - i];
    Append(ordered, static_cast<size_t>(count));
  }
};

// ---- call-stack start ----
uintptr_t g_startAddress = 0;
// Has an effect only while g_startAddress is set too: CollectFrames then follows frame pointers
// from here instead of capturing its own caller's stack.
uintptr_t g_startFrame = 0;

// ---- symbol file ----
const char* g_symbolFileText = nullptr;
size_t g_symbolFileSize = 0;
// Its entries are offsets into the mapped text, not copies, so the mapping has to outlive the
// table's contents.
MAP_SYMBOL_TABLE g_symbolFile;
bool g_symbolFileLoaded = false;

// Maps and indexes the symbol file on first need. A failure is not remembered, so the next call
// tries again. The loaded flag is set last, once the table is built, because LookupSymbolFile
// relies on that flag alone.
bool EnsureSymbolFile() {
  if (g_symbolFileLoaded) return true;
  char executable[4096];
  GetModuleFileName(executable, sizeof(executable));
  if (executable[0] == '\0') return false;
  char path[4096];
  GetSymbolFilePath(executable, path, sizeof(path));
  size_t size = 0;
  const char* text = PLATFORM::MapFileReadOnly(path, &size);
  if (text == nullptr) return false;
  g_symbolFileText = text;
  g_symbolFileSize = size;
  g_symbolFile.Build(text, size);
  g_symbolFileLoaded = true;
  return true;
}

// Names an address from the symbol file. Uses only what is loaded.
bool LookupSymbolFile(uintptr_t address, char* text, int32_t size, uintptr_t* found) {
  // The table holds 32-bit addresses; a higher one would be cut by the cast below and match an
  // unrelated entry.
  if (!g_symbolFileLoaded || address > UINT32_MAX) return false;
  const char* word = nullptr;
  int32_t length = 0;
  uint32_t entry = 0;
  if (g_symbolFile.GetCount() == 0) return false;
  entry = g_symbolFile.Lookup(static_cast<uint32_t>(address), &word, &length);
  // No entry lies at or below the address.
  if (word == nullptr) return false;
  char decorated[2048];
  if (length > static_cast<int32_t>(sizeof(decorated)) - 1) length = sizeof(decorated) - 1;
  // The word sits inside the file's text with no terminator of its own, while UndecorateSymbol
  // needs a terminated string; hence the copy, cut at 2047 characters.
  std::memcpy(decorated, word, static_cast<size_t>(length));
  decorated[length] = '\0';
  UndecorateSymbol(text, decorated, size);
  *found = entry;
  return true;
}

// Names an address inside a fault report: nothing is loaded or allocated.
void FaultSymbolName(uintptr_t address, char* text, int32_t size) {
  // Unlike GetSymbolName this does not call EnsureSymbolFile, so names from the symbol file appear
  // in a report only if it was loaded beforehand, as InstallExceptionTranslator does.
  uintptr_t found = 0;
  text[0] = '\0';
  if (LookupSymbolFile(address, text, size, &found)) return;
  PLATFORM::FindNativeSymbol(address, text, static_cast<size_t>(size), true);
}

// ---- fatal-error callbacks ----
FATAL_ERROR_CALLBACK* g_callbacks = nullptr;
int32_t g_callbackCount = 0;
int32_t g_callbackCapacity = 0;
std::atomic<bool> g_runningCallbacks{false};

// ---- translation ----
bool g_translation = true;
bool g_translatorInstalled = false;
// Stack bounds of the thread that ran InstallExceptionTranslator; 0 in g_stackHigh means they are
// not known, and FaultFrames then does not follow frame pointers.
uintptr_t g_stackLow = 0;
uintptr_t g_stackHigh = 0;
// Set by the first translated fault and not cleared again, since that path ends in terminating the
// process.
std::atomic<bool> g_inFault{false};
// Static, so that a report needs neither the heap nor 16 KB of a stack that may be nearly used up.
char g_faultReport[16384];

// Frames of the current thread, innermost first: frame 0 is the return
// address into the caller of the public operation that called this.
__attribute__((noinline)) int32_t CollectFrames(uintptr_t* frames, int32_t capacity, int32_t skip) {
  if (frames == nullptr || capacity <= 0) return 0;
  int32_t count = 0;
  // A start address replaces the real innermost frame. With a start frame as well, the callers
  // come from that frame's chain, and if the stack bounds cannot be had the start address is the
  // whole answer. Without a start frame the normal capture follows it.
  if (g_startAddress != 0) {
    frames[count++] = g_startAddress;
    if (g_startFrame != 0) {
      uintptr_t low = 0, high = 0;
      if (PLATFORM::GetThreadStackBounds(&low, &high)) {
        count += PLATFORM::WalkFramePointers(g_startFrame, low, high, frames + count, capacity - count);
      }
      return count;
    }
  }
  // Frame 0 of the capture is in this function, frame 1 in the public
  // operation that called it.
  count += PLATFORM::CaptureStack(frames + count, capacity - count, 2 + skip);
  // Uses the count after the capture, so the call above cannot become a tail jump. The skip of 2
  // counts on this function and its caller both having a frame on the stack.
  asm volatile("" : : "r"(count) : "memory");
  return count;
}

// The frames of a fault: the faulting instruction, then its callers.
int32_t FaultFrames(const PLATFORM::FAULT_INFO& fault, uintptr_t* frames, int32_t capacity) {
  // Captured from inside the handler, so the handler's own frames come first. They are dropped by
  // looking for the faulting instruction: a capture of h1, h2, F, c1, c2 gives F, c1, c2.
  uintptr_t raw[128];
  int32_t got = PLATFORM::CaptureStack(raw, 128, 0);
  int32_t count = 0;
  // Stored without a check, so the capacity must be at least 1. It also means a report has the
  // faulting instruction even when no caller can be found.
  frames[count++] = fault.instruction;
  for (int32_t i = 0; i < got; ++i) {
    if (raw[i] != fault.instruction) continue;
    for (int32_t j = i + 1; j < got && count < capacity; ++j) frames[count++] = raw[j];
    return count;
  }
  // The unwinder could not cross the fault: follow the frame pointers.
  if (g_stackHigh != 0) {
    // The recorded bounds keep the walk within the stack; the frame pointer comes from the
    // faulting code and may hold anything.
    count += PLATFORM::WalkFramePointers(fault.framePointer, g_stackLow, g_stackHigh, frames + count,
                                         capacity - count);
  }
  return count;
}

void FaultHandler(const PLATFORM::FAULT_INFO& fault) {
  if (!g_translation) {
    PLATFORM::PassFaultOn(fault);
    return;
  }
  TranslateStructuredException(fault.code, &fault);
}

struct EXCEPTION_TEXT {
  uint32_t code;
  const char* text;
};
// Codes and names are those of Windows structured exceptions. GetExceptionText searches from the
// top and takes the first match, so the order carries no meaning. Each text ends in a newline,
// which FormatFaultReport counts on for its layout.
constexpr EXCEPTION_TEXT kExceptionTexts[] = {
    {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT : The thread tried to read or write data that is misaligned on hardware that does not provide alignment. For example, 16-bit values must be aligned on 2-byte boundaries; 32-bit values on 4-byte boundaries, and so on.\n"},
    {0x80000003u, "BREAKPOINT : A breakpoint was encountered.\n"},
    {0x80000004u, "EXCEPTION_SINGLE_STEP : A trace trap or other single-instruction mechanism signaled that one instruction has been executed.\n"},
    {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION : The thread tried to read from or write to a virtual address for which it does not have the appropriate access.\n"},
    {0xC0000006u, "EXCEPTION_IN_PAGE_ERROR : The thread tried to access a page that was not present, and the system was unable to load the page. For example, this exception might occur if a network connection is lost while running a program over the network.\n"},
    {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION : The thread tried to execute an invalid instruction.\n"},
    {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION : The thread tried to continue execution after a noncontinuable exception occurred.\n"},
    {0xC0000026u, "EXCEPTION_INVALID_DISPOSITION : An exception handler returned an invalid disposition to the exception dispatcher. Programmers using a high-level language such as C should never encounter this exception.\n"},
    {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED : The thread tried to access an array element that is out of bounds and the underlying hardware supports bounds checking.\n"},
    {0xC000008Du, "EXCEPTION_FLT_DENORMAL_OPERAND : One of the operands in a floating-point operation is denormal. A denormal value is one that is too small to represent as a standard floating-point value.\n"},
    {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO : The thread tried to divide a floating-point value by a floating-point divisor of zero.\n"},
    {0xC000008Fu, "EXCEPTION_FLT_INEXACT_RESULT : The result of a floating-point operation cannot be represented exactly as a decimal fraction.\n"},
    {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION : This exception represents any floating-point exception not included in this list.\n"},
    {0xC0000091u, "EXCEPTION_FLT_OVERFLOW : The exponent of a floating-point operation is greater than the magnitude allowed by the corresponding type.\n"},
    {0xC0000092u, "EXCEPTION_FLT_STACK_CHECK : The stack overflowed or underflowed as the result of a floating-point operation.\n"},
    {0xC0000093u, "EXCEPTION_FLT_UNDERFLOW : The exponent of a floating-point operation is less than the magnitude allowed by the corresponding type.\n"},
    {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO : The thread tried to divide an integer value by an integer divisor of zero.\n"},
    {0xC0000095u, "EXCEPTION_INT_OVERFLOW : The result of an integer operation caused a carry out of the most significant bit of the result.\n"},
    {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION : The thread tried to execute an instruction whose operation is not allowed in the current machine mode.\n"},
    {0xC00000FDu, "EXCEPTION_STACK_OVERFLOW : The thread used up its stack.\n"},
};

}  // namespace

// ============================================================ call stack
// The public operations stay real frames (never inlined into a caller of the
// same translation unit): the frames they hand out start past their own.

__attribute__((noinline)) uintptr_t GetCallStackEntry(int32_t n) {
  constexpr int32_t kMaxFrames = 256;
  if (n < 0 || n >= kMaxFrames) return 0;
  uintptr_t frames[kMaxFrames];
  // Collects just as many frames as needed to reach index n: for n = 3 up to 4 frames, and if the
  // stack yields only 2 the answer is 0.
  int32_t count = CollectFrames(frames, n + 1, 0);
  asm volatile("" : : "r"(count) : "memory");
  return n < count ? frames[n] : 0;
}

__attribute__((noinline)) int32_t CaptureCallStack(uintptr_t* frames, int32_t capacity) {
  // Skip 0, because CollectFrames already leaves out its own frame and this one. A helper put
  // between the two would show up as frame 0 unless the skip grew by one.
  int32_t count = CollectFrames(frames, capacity, 0);
  asm volatile("" : : "r"(count) : "memory");
  return count;
}

// Applies to captures on any thread until set back to 0.
void SetCallStackStartAddress(uintptr_t address) { g_startAddress = address; }
void SetCallStackStartFrame(uintptr_t framePointer) { g_startFrame = framePointer; }

// ============================================================ symbols

void GetSymbolFilePath(const char* executablePath, char* text, int32_t size) {
  if (text == nullptr || size <= 0) return;
  TEXT_WRITER out(text, static_cast<size_t>(size));
  if (executablePath == nullptr) return;
  size_t length = std::strlen(executablePath);
  size_t nameStart = 0;
  for (size_t i = 0; i < length; ++i) {
    if (executablePath[i] == '/' || executablePath[i] == '\\') nameStart = i + 1;
  }
  // Cut at the last dot of the file name (not a leading one).
  size_t cut = length;
  // Stops short of the name's first character, so "/bin/.app" becomes "/bin/.app.map", while
  // "/bin/app.v2.exe" becomes "/bin/app.v2.map". A dot in a directory name lies before nameStart
  // and is not seen.
  for (size_t i = length; i > nameStart + 1; --i) {
    if (executablePath[i - 1] == '.') {
      cut = i - 1;
      break;
    }
  }
  // A path that would not fit with its new extension gives "".
  if (cut + 4 >= static_cast<size_t>(size)) return;
  // Both appends fit whole from here on: a cut of 8 needs a size of at least 13, for 8 characters,
  // ".map" and the terminator.
  out.Append(executablePath, cut);
  out.Append(".map");
}

// Answers the address where the symbol found in the map file begins, so a caller can work out the
// offset into it. When the map file has no name, the platform's lookup supplies both the text and
// the result.
uintptr_t GetSymbolName(uintptr_t address, char* text, int32_t size) {
  if (text == nullptr || size <= 0) return 0;
  EnsureSymbolFile();
  uintptr_t found = 0;
  if (LookupSymbolFile(address, text, size, &found)) return found;
  return PLATFORM::FindNativeSymbol(address, text, static_cast<size_t>(size), false);
}

void UnloadSymbolFile() {
  // The flag and the table go before the mapping, as the table points into the mapped text. A
  // later GetSymbolName loads the file again.
  g_symbolFileLoaded = false;
  g_symbolFile.Clear();
  PLATFORM::UnmapFile(g_symbolFileText, g_symbolFileSize);
  g_symbolFileText = nullptr;
  g_symbolFileSize = 0;
}

// ============================================================ map file

int32_t MAP_SYMBOL_TABLE::Build(const char* text, size_t size) {
  // Reads the text as blank-separated words, without regard to lines or columns: each word of
  // exactly 8 hex digits is taken as an address, and the word before it as its name. In
  // "0001:00000010 ?Run@APP@@QAEXXZ 00401010 f" the first word has 13 characters and is passed
  // over, and 00401010 is named "?Run@APP@@QAEXXZ".
  Clear();
  if (text == nullptr) return 0;
  // Entry offsets are 32-bit: a larger text is read up to 4 GB.
  if (size > UINT32_MAX) size = UINT32_MAX;
  // Kept by pointer: the caller must keep the text alive until Clear or the next Build.
  m_text = text;
  auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  size_t position = 0;
  size_t previousStart = 0, previousLength = 0;
  bool havePrevious = false;
  while (position < size) {
    while (position < size && isBlank(text[position])) ++position;
    if (position >= size) break;
    size_t start = position;
    while (position < size && !isBlank(text[position])) ++position;
    size_t length = position - start;
    if (length == 8) {
      uint32_t value = 0;
      bool hex = true;
      for (size_t i = 0; i < 8 && hex; ++i) {
        int digit = hexValue(text[start + i]);
        hex = digit >= 0;
        // A character that is no hex digit gives -1; the mask keeps the shift arithmetic defined,
        // and the value is then dropped because hex is false.
        value = (value << 4) | static_cast<uint32_t>(digit & 0xF);
      }
      if (hex) {
        // An address that is the very first word has no name and keeps an empty one.
        ENTRY entry{value, 0, 0};
        if (havePrevious) {
          entry.wordOffset = static_cast<uint32_t>(previousStart);
          entry.wordLength = static_cast<uint32_t>(previousLength);
        }
        m_entries.push_back(entry);
      }
    }
    // Address words are remembered too, so of two addresses in a row the second is named by the
    // first.
    previousStart = start;
    previousLength = length;
    havePrevious = true;
  }
  // Lookup searches by halves and needs the order. Being stable, the sort keeps file order among
  // equal addresses, of which Lookup then picks the last.
  std::stable_sort(m_entries.begin(), m_entries.end(),
                   [](const ENTRY& a, const ENTRY& b) { return a.address < b.address; });
  return GetCount();
}

void MAP_SYMBOL_TABLE::Clear() {
  m_entries.clear();
  m_text = nullptr;
}

uint32_t MAP_SYMBOL_TABLE::Lookup(uint32_t address, const char** word, int32_t* length) const {
  if (word != nullptr) *word = nullptr;
  if (length != nullptr) *length = 0;
  // Finds the first entry above the address; the one before it is the answer. With entries at
  // 0x401000 and 0x401050, 0x40104F gives the first and 0x401050 the second, while 0x400FFF gives
  // 0 and a null word. Entries have no size, so an address far past the last one is still given
  // that name.
  auto after = std::upper_bound(m_entries.begin(), m_entries.end(), address,
                                [](uint32_t value, const ENTRY& e) { return value < e.address; });
  if (after == m_entries.begin()) return 0;
  const ENTRY& entry = *(after - 1);
  if (word != nullptr) *word = m_text + entry.wordOffset;
  if (length != nullptr) *length = static_cast<int32_t>(entry.wordLength);
  return entry.address;
}

// ============================================================ undecoration

void DECORATED_NAMES::Add(const char* name, int32_t nameLength) {
  // Names past the capacity are dropped, and digits that refer to them read as unknown. The
  // pointers lead into the decorated text, which must outlive this list.
  if (count >= CAPACITY) return;
  text[count] = name;
  length[count] = nameLength;
  ++count;
}

namespace {

// Bounds the recursion through pointers and references, so that a damaged name made of long runs
// of them cannot use up the stack during a fault report.
constexpr int32_t kMaxTypeDepth = 16;
// ParseTypeName gives this text's length as a literal 6; the two must change together.
constexpr const char* kUnknown = "unknow";

// Reads a qualified name of a type ("Name@Scope@@", parts may be back-reference
// digits) and writes it outermost scope first.
void ParseTypeName(const char*& cursor, const char* end, TEXT_WRITER& out, DECORATED_NAMES& names) {
  struct PART {
    const char* text;
    int32_t length;
  };
  PART parts[16];
  int32_t count = 0;
  // "Item@Game@@" gives "Game::Item". A digit stands for an earlier name and has no '@' of its
  // own, so with "Game" as name 0, "Item@0@" reads the same. New parts are remembered as they are
  // read, since later digits count them.
  while (cursor < end && *cursor != '@') {
    PART part{nullptr, 0};
    if (*cursor >= '0' && *cursor <= '9') {
      int32_t index = *cursor - '0';
      ++cursor;
      if (index < names.count) part = {names.text[index], names.length[index]};
      else part = {kUnknown, 6};
    } else {
      const char* start = cursor;
      while (cursor < end && *cursor != '@') ++cursor;
      part = {start, static_cast<int32_t>(cursor - start)};
      names.Add(part.text, part.length);
      if (cursor < end) ++cursor;  // the part's '@'
    }
    // Parts past the sixteenth are still consumed, which leaves the cursor at the right place for
    // the next type, but are not written.
    if (count < 16) parts[count++] = part;
  }
  if (cursor < end) ++cursor;  // the name's closing '@'
  for (int32_t i = count - 1; i >= 0; --i) {
    out.Append(parts[i].text, static_cast<size_t>(parts[i].length));
    if (i > 0) out.Append("::");
  }
}

// Remembered argument types, for the digit back-references of a list.
struct TYPE_MEMORY {
  // Ten, as a back-reference is a single digit.
  static constexpr int32_t CAPACITY = 10;
  char text[CAPACITY][256];
  int32_t count = 0;
};

bool ParseType(const char*& cursor, const char* end, TEXT_WRITER& out, DECORATED_NAMES& names,
               const char* previous, TYPE_MEMORY* memory, int32_t depth) {
  // False means that no type was read and the list ends here: at the end of the text, at '@', or
  // at a single 'Z'. An unrecognised code still answers true and writes the unknown text, so the
  // caller goes on with the next character.
  if (cursor >= end) return false;
  char code = *cursor++;
  switch (code) {
    case '@':
      return false;
    case 'Z':
      if (cursor < end && *cursor == 'Z') {
        out.Append("...");
        return true;
      }
      return false;
    case 'D': out.Append("char"); return true;
    case 'H': out.Append("int"); return true;
    case 'I': out.Append("unsigned int"); return true;
    case 'J': out.Append("long"); return true;
    case 'X': out.Append("void"); return true;
    case '_':
      if (cursor < end && *cursor == 'N') {
        ++cursor;
        out.Append("bool");
      } else {
        if (cursor < end) ++cursor;
        out.Append(kUnknown);
      }
      return true;
    case 'U':
    case 'V':
      ParseTypeName(cursor, end, out, names);
      return true;
    case 'W':
      // The enumeration's underlying-type digit, then its name.
      if (cursor < end && *cursor >= '0' && *cursor <= '7') ++cursor;
      ParseTypeName(cursor, end, out, names);
      return true;
    case 'P':
    case 'Q':
    case 'A': {
      // Moving the cursor to the end stops the whole list, since reading on from the middle of a
      // type would give nonsense.
      if (depth >= kMaxTypeDepth) {
        out.Append(kUnknown);
        cursor = end;
        return true;
      }
      // The qualifier belongs to what is pointed at and is written before it: "PBD" gives "const
      // char *" and "AAH" gives "int &".
      char qualifier = cursor < end ? *cursor++ : '\0';
      if (qualifier == 'B') out.Append("const ");
      else if (qualifier != 'A') out.Append("unknow ");
      if (!ParseType(cursor, end, out, names, previous, nullptr, depth + 1)) out.Append(kUnknown);
      out.Append(code == 'A' ? " &" : " *");
      return true;
    }
    default:
      // A digit names a remembered type first. If there is none, 0 repeats the previous type: in
      // "H0" nothing was remembered, as "int" is a one-letter code, and both types read "int".
      if (code >= '0' && code <= '9') {
        int32_t index = code - '0';
        if (memory != nullptr && index < memory->count) {
          out.Append(memory->text[index]);
        } else if (code == '0' && previous != nullptr) {
          out.Append(previous);
        } else {
          out.Append(kUnknown);
        }
        return true;
      }
      out.Append(kUnknown);
      return true;
  }
}

}  // namespace

bool ParseDecoratedType(const char*& cursor, const char* end, char* text, int32_t size,
                        DECORATED_NAMES& names, const char* previous) {
  // With no buffer to write to, the type is still parsed into this one byte, so the cursor and the
  // names advance as usual.
  char scratch[1];
  TEXT_WRITER out(text != nullptr && size > 0 ? text : scratch,
                  text != nullptr && size > 0 ? static_cast<size_t>(size) : 1);
  if (cursor == nullptr || end == nullptr || cursor >= end) return false;
  return ParseType(cursor, end, out, names, previous, nullptr, 0);
}

void UndecorateSymbol(char* text, const char* decorated, int32_t size) {
  if (text == nullptr || size <= 0) return;
  TEXT_WRITER out(text, static_cast<size_t>(size));
  if (decorated == nullptr) return;
  // Build names an address by the word before it, so a sentence such as "address is 00400000" in
  // the file yields the name "is".
  if (std::strcmp(decorated, "is") == 0) {
    out.Append("unknow()");
    return;
  }
  const char* separator = std::strstr(decorated, "@@");
  // No decoration: a plain name is copied as it stands, without parentheses.
  if (separator == nullptr) {
    out.Append(decorated);
    return;
  }
  const char* end = decorated + std::strlen(decorated);

  // The name and its scopes, innermost first.
  struct PART {
    const char* text;
    int32_t length;
  };
  constexpr int32_t kMaxParts = 32;
  PART parts[kMaxParts];
  int32_t partCount = 0;
  {
    const char* start = decorated;
    // Runs up to and including the first '@' of "@@", which closes the last part:
    // "?Run@APP@GAME@@QAEXXZ" gives "?Run", "APP" and "GAME".
    for (const char* c = decorated; c <= separator; ++c) {
      if (c == separator || *c == '@') {
        if (partCount < kMaxParts) parts[partCount++] = {start, static_cast<int32_t>(c - start)};
        start = c + 1;
      }
    }
  }
  DECORATED_NAMES names;
  PART name = parts[0];
  PART className{nullptr, 0};  // the innermost scope written inside a special name
  const char* specialName = nullptr;
  bool constructor = false, destructor = false;
  auto startsWith = [&](const char* prefix) {
    size_t length = std::strlen(prefix);
    return static_cast<size_t>(name.length) >= length && std::memcmp(name.text, prefix, length) == 0;
  };
  auto stripped = [&](int32_t count) { return PART{name.text + count, name.length - count}; };
  if (startsWith("??0")) {
    constructor = true;
    className = stripped(3);
  } else if (startsWith("??1")) {
    destructor = true;
    className = stripped(3);
  } else if (startsWith("??2")) {
    specialName = "operator new";
    className = stripped(3);
  } else if (startsWith("??3")) {
    specialName = "operator delete";
    className = stripped(3);
  } else if (startsWith("??_E") || startsWith("??_G")) {
    specialName = "'scalar deleting destructor'";
    className = stripped(4);
  } else if (startsWith("??_")) {
    specialName = kUnknown;
    className = name.length >= 4 ? stripped(4) : PART{name.text + name.length, 0};
  } else if (startsWith("??")) {
    specialName = kUnknown;
    className = name.length >= 3 ? stripped(3) : PART{name.text + name.length, 0};
  } else if (name.length > 0 && name.text[0] == '?') {
    name = stripped(1);
  }
  bool special = constructor || destructor || specialName != nullptr;

  // Scopes, innermost first: the class written in a special name, then the
  // parts after the name.
  PART scopes[kMaxParts + 1];
  int32_t scopeCount = 0;
  if (special) {
    if (className.length > 0) scopes[scopeCount++] = className;
  } else {
    // The order of adding fixes what digits mean: for "?Run@APP@GAME@@" 0 is Run, 1 is APP and 2
    // is GAME. A special name has no plain name to add, so its class comes first.
    names.Add(name.text, name.length);
  }
  for (int32_t i = 1; i < partCount; ++i) scopes[scopeCount++] = parts[i];
  for (int32_t i = 0; i < scopeCount; ++i) names.Add(scopes[i].text, scopes[i].length);

  // Kind of symbol.
  const char* cursor = separator + 2;
  const char* kindText = nullptr;
  const char* qualifier = nullptr;
  bool decodable = true;
  char kind = cursor < end ? *cursor : '\0';
  switch (kind) {
    case 'A': case 'I': case 'Q':
    case 'M': case 'U':
      if (kind == 'M' || kind == 'U') kindText = "virtual";
      if (cursor + 1 < end && cursor[1] == 'B') qualifier = "const";
      cursor = std::min(cursor + 3, end);  // kind, qualifier, calling convention
      break;
    case 'S':
      kindText = "static";
      cursor = std::min(cursor + 2, end);  // kind, calling convention
      break;
    case 'Y':
      kindText = "\"C\"";
      cursor = std::min(cursor + 2, end);
      break;
    default:
      // The name and its scopes are still written, with empty parentheses.
      decodable = false;
      break;
  }
  // Types are decoded for names without scopes, or whose scopes all begin
  // with '$'.
  for (int32_t i = 0; i < scopeCount && decodable; ++i) {
    // An ordinary class scope turns decoding off, so "?Run@APP@@QAEXXZ" gives "APP::Run()" with no
    // types.
    if (scopes[i].length == 0 || scopes[i].text[0] != '$') decodable = false;
  }

  char returnType[256] = "";
  char parameters[1024] = "";
  if (decodable) {
    TYPE_MEMORY memory;
    TEXT_WRITER returnOut(returnType, sizeof(returnType));
    // Constructors and destructors have '@' where the return type would be; ParseType answers
    // false there, having consumed it, and the parameters follow. As a whole, "?Run@@YAHPAD@Z"
    // reads "int" here, then "char *", and ends as "C" in quotes followed by int Run(char *).
    if (!ParseType(cursor, end, returnOut, names, nullptr, nullptr, 0)) returnType[0] = '\0';
    TEXT_WRITER list(parameters, sizeof(parameters));
    char previous[256];
    // Seeds the previous type with the return type, so a 0 as the first parameter repeats it.
    std::memcpy(previous, returnType, sizeof(previous));
    for (int32_t count = 0; count < 64 && cursor < end; ++count) {
      char type[256];
      TEXT_WRITER typeOut(type, sizeof(type));
      const char* typeStart = cursor;
      if (!ParseType(cursor, end, typeOut, names, previous[0] ? previous : nullptr, &memory, 0)) break;
      if (count > 0) list.Append(", ");
      list.Append(type);
      // Types written with more than one code are remembered for digits.
      if (cursor - typeStart > 1 && !(*typeStart >= '0' && *typeStart <= '9') &&
          memory.count < TYPE_MEMORY::CAPACITY) {
        // In "PAHPAD1" the digit gives "char *", the second type remembered. One-letter types take
        // no place, so in "HPAH0" the 0 means "int *".
        std::memcpy(memory.text[memory.count++], type, sizeof(type));
      }
      std::memcpy(previous, type, sizeof(previous));
    }
  }

  if (kindText != nullptr) {
    out.Append(kindText);
    out.Append(" ");
  }
  if (returnType[0] != '\0') {
    out.Append(returnType);
    out.Append(" ");
  }
  // Scopes were gathered innermost first and are written the other way round: GAME, then APP.
  for (int32_t i = scopeCount - 1; i >= 0; --i) {
    out.Append(scopes[i].text, static_cast<size_t>(scopes[i].length));
    out.Append("::");
  }
  if (constructor || destructor) {
    if (destructor) out.Append("~");
    if (className.length > 0) out.Append(className.text, static_cast<size_t>(className.length));
  } else if (specialName != nullptr) {
    out.Append(specialName);
  } else {
    out.Append(name.text, static_cast<size_t>(name.length));
  }
  out.Append("(");
  out.Append(parameters);
  out.Append(")");
  if (qualifier != nullptr) {
    out.Append(" ");
    out.Append(qualifier);
  }
}

// ============================================================ callbacks

void AddFatalErrorCallback(FATAL_ERROR_CALLBACK callback) {
  if (callback == nullptr) return;
  if (g_callbackCount == g_callbackCapacity) {
    // Capacity goes 8, 16, 32 and so on. If memory runs out the old list stays valid and the new
    // callback is left out. Adding the same callback twice makes it run twice.
    int32_t capacity = g_callbackCapacity == 0 ? 8 : g_callbackCapacity * 2;
    void* grown = std::realloc(g_callbacks, sizeof(FATAL_ERROR_CALLBACK) * static_cast<size_t>(capacity));
    if (grown == nullptr) return;
    g_callbacks = static_cast<FATAL_ERROR_CALLBACK*>(grown);
    g_callbackCapacity = capacity;
  }
  g_callbacks[g_callbackCount++] = callback;
}

void RunFatalErrorCallbacks(int32_t code, void* context) {
  // A callback that ends in another fatal report does not start the list
  // again.
  if (g_runningCallbacks.exchange(true)) return;
  int32_t count = g_callbackCount;
  // Runs in the order of registration. The count taken beforehand leaves out callbacks added by a
  // callback, and the live count ends the loop as soon as one of them clears the list.
  for (int32_t i = 0; i < count && i < g_callbackCount; ++i) g_callbacks[i](code, context);
  g_runningCallbacks.store(false);
}

// The array is kept and reused by later additions.
void ClearFatalErrorCallbacks() { g_callbackCount = 0; }

// ============================================================ translation

bool SetExceptionTranslation(bool on) {
  // The former setting is returned so that a caller can switch translation for a while and then
  // restore it.
  bool previous = g_translation;
  g_translation = on;
  return previous;
}

bool IsExceptionTranslation() { return g_translation; }

const char* GetExceptionText(uint32_t code) {
  for (const EXCEPTION_TEXT& entry : kExceptionTexts) {
    if (entry.code == code) return entry.text;
  }
  return "EXCEPTION : Unknown exception.\n";
}

int32_t FormatFaultReport(char* text, int32_t size, uint32_t code, const uintptr_t* frames,
                          int32_t count) {
  if (text == nullptr || size <= 0) return 0;
  TEXT_WRITER out(text, static_cast<size_t>(size));
  out.Append(GetExceptionText(code));
  out.Append("\nCall-stack :\n");
  for (int32_t i = 0; i < count && i < MAX_REPORTED_FRAMES; ++i) {
    // A zero address ends the list even when count promises more.
    if (frames[i] == 0) break;
    out.Append("\n\t");
    out.AppendHex(frames[i], 8);
    out.Append(" : ");
    // Frame 0 is the faulting instruction; the others are return addresses,
    // named by the call just before them.
    char symbol[2048];
    // A call can be the last instruction of its function. With functions at 0x401000 and 0x401050
    // and a return address of 0x401050, looking up 0x40104F names the caller rather than the
    // function after it.
    FaultSymbolName(i == 0 ? frames[i] : frames[i] - 1, symbol, sizeof(symbol));
    out.Append(symbol);
  }
  // The length leaves out the terminator and counts what was really written, so a cut report gives
  // the cut length.
  return static_cast<int32_t>(out.length);
}

void TranslateStructuredException(uint32_t code, const PLATFORM::FAULT_INFO* fault) {
  // With translation off the call simply returns; otherwise it goes on to end the process.
  if (!g_translation) return;
  if (g_inFault.exchange(true)) {
    // A fault while reporting a fault (or inside a fatal-error callback).
    static const char kNested[] = "\nA second fault occurred while reporting a fault.\n";
    // A fixed text written directly, since formatting or naming symbols may be what failed the
    // first time.
    PLATFORM::WriteAll(2, kNested, sizeof(kNested) - 1);
    PLATFORM::TerminateProcessNow(FATAL_EXIT_CODE);
  }
  uintptr_t frames[MAX_REPORTED_FRAMES];
  int32_t count = 0;
  if (fault != nullptr) {
    // While the report is made, captures through CollectFrames start at the fault instead of
    // inside this code.
    g_startAddress = fault->instruction;
    g_startFrame = fault->framePointer;
    count = FaultFrames(*fault, frames, MAX_REPORTED_FRAMES);
  } else {
    count = CollectFrames(frames, MAX_REPORTED_FRAMES, 0);
  }
  // One byte is held back for the newline added next: of 16384 bytes the text takes at most 16382,
  // and the newline then replaces its terminator. That is why the writes below go by length.
  int32_t length = FormatFaultReport(g_faultReport, sizeof(g_faultReport) - 1, code, frames, count);
  g_faultReport[length++] = '\n';
  PLATFORM::WriteAll(2, g_faultReport, static_cast<size_t>(length));
  int logDescriptor = PLATFORM::GetFaultLogDescriptor();
  if (logDescriptor >= 0) PLATFORM::WriteAll(logDescriptor, g_faultReport, static_cast<size_t>(length));
  // Reset before the callbacks, so that a stack captured by one of them is its own and not the
  // fault's.
  g_startAddress = 0;
  g_startFrame = 0;
  // Comes after the report is written, so a callback that fails cannot lose it. The context is
  // null when the call was not made for a fault.
  RunFatalErrorCallbacks(static_cast<int32_t>(code), const_cast<PLATFORM::FAULT_INFO*>(fault));
  PLATFORM::TerminateProcessNow(FATAL_EXIT_CODE);
}

void InstallExceptionTranslator() {
  if (g_translatorInstalled) return;
  g_translatorInstalled = true;
  // Everything a fault report needs is prepared now: the unwinder, the
  // symbols (read here, or on a thread of their own in the program, which a
  // report waits for) and the bounds of this thread's stack.
  PLATFORM::PrepareStackCapture();
  PLATFORM::PrepareNativeSymbols();
  EnsureSymbolFile();
  PLATFORM::GetThreadStackBounds(&g_stackLow, &g_stackHigh);
  // Installed last: from this call on a fault may enter FaultHandler, which uses what was prepared
  // above.
  PLATFORM::InstallFaultHandler(&FaultHandler);
}

}  // namespace VYN::OS

VYN_COMPILATION_INFO("KernelCore");
