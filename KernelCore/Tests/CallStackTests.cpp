/*
 * Checks the call-stack, symbol and fault-reporting functions from the bottom up: parsing a linker
 * map text, turning decorated names into readable ones, walking the live stack, and finally
 * provoking real faults in child processes. The early tests compare plain text results from tables
 * of cases, while the later ones rely on the test binary's own symbols, so the probe functions
 * must keep their names and their own stack frames. Translation on or off, the start address and
 * the list of fatal callbacks are process-wide state, so a test that changes them in the parent
 * puts them back before it ends. Faults run inside EXPECT_EXIT, where the parent judges the child
 * by its exit status and its stderr text.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "KernelCore/Sources/Tools/CallStack.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "Platform/Sources/Debugger.h"
#include "Platform/Sources/Faults.h"

namespace VYN {
namespace {

// ---------------------------------------------------------------- map file

// A linker map file as the linker writes it, with a few lines that must not
// give entries.
const char kMapText[] =
    " Game\r\n"
    "\r\n"
    " Timestamp is 4a5b6c7d (Mon Jul 13 10:00:00 2009)\r\n"
    "\r\n"
    " Preferred load address is 00400000\r\n"
    "\r\n"
    " Start         Length     Name                   Class\r\n"
    " 0001:00000000 00012345H .text                   CODE\r\n"
    "\r\n"
    "  Address         Publics by Value              Rva+Base       Lib:Object\r\n"
    "\r\n"
    " 0001:00000000       ?Init@@YAXXZ               00401000 f   Main.obj\r\n"
    " 0001:00000010       ?Update@GAME@@QAEXH@Z      00401010 f   Game.obj\r\n"
    " 0001:00000040       _main                      00401040 f   Main.obj\r\n"
    " 0001:00000080       ?Shadow@@YAXXZ             00401080 f   A.obj\r\n"
    " 0001:00000080       ?Alias@@YAXXZ              00401080 f   B.obj\r\n"
    " 0001:00000100       SevenDigits                0040110 f    C.obj\r\n"
    " 0001:00000100       NineDigits                 004011000 f  C.obj\r\n"
    " 0001:00000100       NotHex                     0040110G f   C.obj\r\n"
    "\tTail\t0040AAAA";

// Turns a lookup into a comparable string. The word is a pointer and length into the map text
// rather than a terminated string, so it must be copied with its length, and the text must outlive
// the table's use here.
std::string LookupWord(const OS::MAP_SYMBOL_TABLE& table, uint32_t address, uint32_t* found) {
  const char* word = nullptr;
  int32_t length = 0;
  *found = table.Lookup(address, &word, &length);
  return word != nullptr ? std::string(word, static_cast<size_t>(length)) : std::string("<none>");
}

TEST(MapSymbolTable, PairsEightDigitAddressesWithTheWordBefore) {
  // The size passed to Build leaves out the terminating zero, so "Tail" and its address end
  // exactly at the limit and the last word has to be closed by the end of the text.
  OS::MAP_SYMBOL_TABLE table;
  // Two "is" lines, Init, Update, _main, Shadow, Alias and Tail.
  EXPECT_EQ(table.Build(kMapText, sizeof(kMapText) - 1), 8);
  struct CASE {
    uint32_t address;
    uint32_t found;
    const char* word;
  };
  // A lookup answers the entry with the greatest address not above the one asked for. For
  // 0x0040100F the candidates are 0x00400000 and 0x00401000, so Init is found; 0x00401010 is
  // already too high.
  const CASE cases[] = {
      {0x00401000, 0x00401000, "?Init@@YAXXZ"},       // exact address
      {0x0040100F, 0x00401000, "?Init@@YAXXZ"},       // inside
      {0x00401012, 0x00401010, "?Update@GAME@@QAEXH@Z"},
      {0x00401080, 0x00401080, "?Alias@@YAXXZ"},      // the one stored last wins
      {0x00401150, 0x00401080, "?Alias@@YAXXZ"},      // 7, 9 digits and non-hex are no entries
      {0x0040AAAA, 0x0040AAAA, "Tail"},               // a word at the very end of the text
      {0x00400500, 0x00400000, "is"},                 // the image base line
      {0xFFFFFFFF, 0x4A5B6C7D, "is"},                 // the time stamp is an entry as well
  };
  for (const CASE& c : cases) {
    uint32_t found = 0;
    EXPECT_EQ(LookupWord(table, c.address, &found), c.word) << std::hex << c.address;
    EXPECT_EQ(found, c.found) << std::hex << c.address;
  }
  // Starts at 1 so that the zero expected below must come from the lookup. The address lies one
  // below the lowest entry, the image base 0x00400000.
  uint32_t found = 1;
  EXPECT_EQ(LookupWord(table, 0x003FFFFF, &found), "<none>");
  EXPECT_EQ(found, 0u);
}

TEST(MapSymbolTable, EmptyAndBlankTextsGiveNoEntries) {
  OS::MAP_SYMBOL_TABLE table;
  EXPECT_EQ(table.Build(nullptr, 10), 0);
  EXPECT_EQ(table.Build("", 0), 0);
  EXPECT_EQ(table.Build(" \t\r\n ", 5), 0);
  // An address word with nothing before it pairs with an empty word.
  EXPECT_EQ(table.Build("0000ABCD", 8), 1);
  uint32_t found = 0;
  EXPECT_EQ(LookupWord(table, 0xABCD, &found), "");
  EXPECT_EQ(found, 0xABCDu);
}

// ---------------------------------------------------------------- undecoration

std::string Undecorate(const char* decorated, int32_t size = 512) {
  // Filled with '#' so that leftover zeros cannot pass for a terminator written by the function.
  // The size given must be from 1 to 512: a larger one would overrun this array, and zero would
  // leave it without an end.
  char text[512];
  std::memset(text, '#', sizeof(text));
  OS::UndecorateSymbol(text, decorated, size);
  return text;
}

TEST(UndecorateSymbol, ReadableFormsOfDecoratedNames) {
  struct CASE {
    const char* decorated;
    const char* readable;
  };
  // Digits in a decorated name refer back to something already seen. In "?Same@@YAXPBD0@Z" the 0
  // repeats the first parameter, const char *; in "?Use@@YAXPAUPOINT@@PAV1@@Z" the 1 is the second
  // remembered name, after Use itself, hence POINT. Codes the parser has no text for come out as
  // "unknow" and do not stop the rest of the name.
  const CASE cases[] = {
      {"_main", "_main"},
      {"is", "unknow()"},
      {"?Init@@YAXXZ", "\"C\" void Init(void)"},
      {"?Add@@YAHHH@Z", "\"C\" int Add(int, int)"},
      {"?Mix@@YAJDIJ_N@Z", "\"C\" long Mix(char, unsigned int, long, bool)"},
      {"?Print@@YAXPBDZZ", "\"C\" void Print(const char *, ...)"},
      {"?Ref@@YAXAAHPAPAD@Z", "\"C\" void Ref(int &, char * *)"},
      {"?Same@@YAXPBD0@Z", "\"C\" void Same(const char *, const char *)"},
      {"?Set@@YAXPAVFOO@@H@Z", "\"C\" void Set(FOO *, int)"},
      {"?Use@@YAXPAUPOINT@@PAV1@@Z", "\"C\" void Use(POINT *, POINT *)"},
      {"?Flag@@YA_NW4MODE@@@Z", "\"C\" bool Flag(MODE)"},
      {"?Odd@@YAXK@Z", "\"C\" void Odd(unknow)"},
      {"?Bad@@YAXPCD@Z", "\"C\" void Bad(unknow char *)"},
      {"?Tpl@$NS@@YAJXZ", "\"C\" long $NS::Tpl(void)"},
      // Members show their qualified name only.
      {"?Update@GAME@@QAEXH@Z", "GAME::Update()"},
      {"?GetX@POINT@MATH@@QBEHXZ", "MATH::POINT::GetX() const"},
      {"?Draw@SHAPE@@UAEXXZ", "virtual SHAPE::Draw()"},
      {"?Hidden@SHAPE@@MBEXXZ", "virtual SHAPE::Hidden() const"},
      {"?Create@FACTORY@@SAPAV1@XZ", "static FACTORY::Create()"},
      {"?count@GAME@@2HA", "GAME::count()"},
      // Special names.
      {"??0GAME@@QAE@XZ", "GAME::GAME()"},
      {"??1GAME@KRN@@UAE@XZ", "virtual KRN::GAME::~GAME()"},
      {"??2GAME@@SAPAXI@Z", "static GAME::operator new()"},
      {"??3GAME@@SAXPAX@Z", "static GAME::operator delete()"},
      {"??_GGAME@@UAEPAXI@Z", "virtual GAME::'scalar deleting destructor'()"},
      {"??_EGAME@@UAEPAXI@Z", "virtual GAME::'scalar deleting destructor'()"},
      {"??_7GAME@@6B@", "GAME::unknow()"},
      {"??4GAME@@QAEAAV0@ABV0@@Z", "GAME::unknow()"},
  };
  for (const CASE& c : cases) EXPECT_EQ(Undecorate(c.decorated), c.readable) << c.decorated;
}

TEST(UndecorateSymbol, OutputIsCutToTheGivenSize) {
  // The size counts the terminator: 8 leaves seven characters, which are the quoted C, a space and
  // "voi".
  EXPECT_EQ(Undecorate("?Init@@YAXXZ", 8), "\"C\" voi");
  EXPECT_EQ(Undecorate("_main", 3), "_m");
  EXPECT_EQ(Undecorate("?Init@@YAXXZ", 1), "");
  // Size zero must write nothing, not even a terminator. It has its own buffer because Undecorate
  // needs a terminated result.
  char untouched[4] = "abc";
  OS::UndecorateSymbol(untouched, "_main", 0);
  EXPECT_STREQ(untouched, "abc");
}

TEST(UndecorateSymbol, MalformedNamesEndCleanly) {
  // Truncated, nested without end, and odd placements of the separators:
  // each gives some text and never reads beyond the word.
  const char* words[] = {
      "@@", "?@@", "??@@", "??_@@", "??0@@", "?f@@", "?f@@Y", "?f@@YA", "?f@@YAP", "?f@@YAPB",
      "?f@@YAXPAVFOO", "?f@@YAXV", "?f@@YAX_", "?f@@QA", "?a@b@c@d@e@f@g@h@i@j@k@l@m@n@o@p@q@@YAXXZ",
      "?f@@YAXPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAPAD@Z",
      "?f@@YAX0123456789@Z", "?f@@YAXV9@@Z",
  };
  for (const char* word : words) {
    std::string text = Undecorate(word);
    EXPECT_LT(text.size(), 512u) << word;
  }
  // The run of H stands in the parameter list, where each one is an int. Written out in full it
  // would be 5000 times "int" plus 4999 separators, about 25000 characters, so the cut at 512
  // happens in the middle of the list.
  std::string longName(5000, 'H');
  std::string word = "?f@@YAX" + longName + "@Z";
  EXPECT_LT(Undecorate(word.c_str()).size(), 512u);
}

// The cursor is passed by reference and moves past what was read, which lets a caller walk a
// parameter list type by type. "VFOO@@H" uses 6 characters and leaves the H for the next call;
// "ZZ" uses one and leaves the Z that ends the list.
TEST(ParseDecoratedType, DecodesOneTypeAndReportsTheListEnd) {
  struct CASE {
    const char* code;
    bool isType;
    const char* text;
    size_t consumed;
  };
  const CASE cases[] = {
      {"PBD", true, "const char *", 3}, {"AAH", true, "int &", 3}, {"QAX", true, "void *", 3},
      {"_N", true, "bool", 2},          {"VFOO@@H", true, "FOO", 6}, {"ZZ", true, "...", 1},
      {"Z", false, "", 1},              {"@", false, "", 1},        {"0", true, "float", 1},
      {"3", true, "unknow", 1},         {"K", true, "unknow", 1},
  };
  for (const CASE& c : cases) {
    // Fresh for each case, so that no case can refer back to names remembered by an earlier one.
    OS::DECORATED_NAMES names;
    const char* cursor = c.code;
    char text[64];
    bool isType = OS::ParseDecoratedType(cursor, c.code + std::strlen(c.code), text, sizeof(text), names,
                                         "float");
    EXPECT_EQ(isType, c.isType) << c.code;
    EXPECT_STREQ(text, c.text) << c.code;
    EXPECT_EQ(static_cast<size_t>(cursor - c.code), c.consumed) << c.code;
  }
  // With the cursor already at the end there is no type to read, and the answer is false, as at
  // the end of a list.
  OS::DECORATED_NAMES names;
  const char* empty = "";
  char text[8] = "x";
  EXPECT_FALSE(OS::ParseDecoratedType(empty, empty, text, sizeof(text), names, nullptr));
}

// ---------------------------------------------------------------- symbols

TEST(SymbolFile, PathReplacesTheExtension) {
  struct CASE {
    const char* executable;
    const char* map;
  };
  // Only the last dot of the file name starts an extension. The dot in "game.d" belongs to a
  // directory, so ".map" is appended to Runtime there instead of cutting the path at the
  // directory.
  const CASE cases[] = {
      {"/opt/game/Game.exe", "/opt/game/Game.map"},
      {"/opt/game/Game.v2.exe", "/opt/game/Game.v2.map"},
      {"/opt/game.d/Runtime", "/opt/game.d/Runtime.map"},
      {"C:\\Game\\Game.exe", "C:\\Game\\Game.map"},
      {"", ".map"},
  };
  for (const CASE& c : cases) {
    char text[64];
    OS::GetSymbolFilePath(c.executable, text, sizeof(text));
    EXPECT_STREQ(text, c.map) << c.executable;
  }
  char small[8];
  OS::GetSymbolFilePath("/opt/game/Game.exe", small, sizeof(small));
  EXPECT_STREQ(small, "") << "a path that does not fit gives nothing rather than a wrong file";
}

// Must stay a real function with its own frame, since the test looks for its name at frame zero.
// The empty asm uses the result after the call, so the call cannot become a tail call that would
// drop this frame before the stack is walked.
__attribute__((noinline)) uintptr_t FirstFrameProbeForCallStackTest() {
  uintptr_t entry = OS::GetCallStackEntry(0);
  asm volatile("" : : "r"(entry) : "memory");
  return entry;
}

// Built like the probe above: the asm after the call keeps this frame on the stack while the
// capture runs.
__attribute__((noinline)) int32_t CaptureProbeForCallStackTest(uintptr_t* frames, int32_t capacity) {
  int32_t count = OS::CaptureCallStack(frames, capacity);
  asm volatile("" : : "r"(count) : "memory");
  return count;
}

// The text starts empty because an unknown address leaves the buffer as it was; such an address
// therefore gives "" here.
std::string NameOf(uintptr_t address) {
  char text[2048] = "";
  OS::GetSymbolName(address, text, sizeof(text));
  return text;
}

TEST(CallStack, FrameZeroIsInTheCallerAndFramesAreNamed) {
  uintptr_t entry = FirstFrameProbeForCallStackTest();
  ASSERT_NE(entry, 0u);
  // A frame holds a return address, which points behind the call instruction. When the call is the
  // last instruction of a function, that address already belongs to the next one, so one is
  // subtracted before asking for the name.
  EXPECT_NE(NameOf(entry - 1).find("FirstFrameProbeForCallStackTest"), std::string::npos) << NameOf(entry - 1);

  uintptr_t frames[8] = {};
  int32_t count = CaptureProbeForCallStackTest(frames, 8);
  ASSERT_GE(count, 2);
  EXPECT_NE(NameOf(frames[0] - 1).find("CaptureProbeForCallStackTest"), std::string::npos);
  // GoogleTest builds the class of a test from its name, so the symbol of the running test body
  // contains it. Renaming this test means changing this string too.
  EXPECT_NE(NameOf(frames[1] - 1).find("FrameZeroIsInTheCallerAndFramesAreNamed"), std::string::npos);
  EXPECT_EQ(OS::GetCallStackEntry(-1), 0u);
  EXPECT_EQ(OS::GetCallStackEntry(100000), 0u);
}

// The start address replaces frame zero only; deeper frames still come from the real stack. It
// stays set until it is reset with 0, which must happen here so that other tests see their true
// frame zero.
TEST(CallStack, StartAddressBecomesFrameZero) {
  OS::SetCallStackStartAddress(0x1234);
  EXPECT_EQ(OS::GetCallStackEntry(0), 0x1234u);
  EXPECT_NE(OS::GetCallStackEntry(1), 0u);
  OS::SetCallStackStartAddress(0);
  EXPECT_NE(OS::GetCallStackEntry(0), 0x1234u);
}

TEST(CallStack, SymbolNameAnswersTheFunctionStart) {
  uintptr_t function = reinterpret_cast<uintptr_t>(&FirstFrameProbeForCallStackTest);
  char text[2048] = "";
  // An address inside the function is answered with the function's start, so function + 1 gives
  // function.
  EXPECT_EQ(OS::GetSymbolName(function + 1, text, sizeof(text)), function);
  EXPECT_NE(std::string(text).find("FirstFrameProbeForCallStackTest"), std::string::npos) << text;
  // Unknown addresses leave the text untouched.
  char untouched[8] = "same";
  EXPECT_EQ(OS::GetSymbolName(16, untouched, sizeof(untouched)), 0u);
  EXPECT_STREQ(untouched, "same");
}

// ---------------------------------------------------------------- callbacks

std::string g_callbackTrace;
// Leaves a trace of the code and of whether a context came along: code 5 with a context gives
// "A5+", code -1 without one gives "A-1-".
void TraceA(int32_t code, void* context) {
  g_callbackTrace += "A" + std::to_string(code) + (context != nullptr ? "+" : "-");
}
void TraceB(int32_t code, void* context) {
  g_callbackTrace += "B" + std::to_string(code);
  // A callback that ends in another fatal report does not restart the list.
  OS::RunFatalErrorCallbacks(99, nullptr);
}

// The null callback registered between the two must be skipped. TraceB starts a nested run with
// code 99, so a restarted list would show up as "A99-" in the trace. The second run with -1 shows
// that the block on nested runs is lifted once the outer run is over.
TEST(FatalErrorCallbacks, RunInRegistrationOrderOnce) {
  OS::ClearFatalErrorCallbacks();
  g_callbackTrace.clear();
  OS::AddFatalErrorCallback(&TraceA);
  OS::AddFatalErrorCallback(nullptr);
  OS::AddFatalErrorCallback(&TraceB);
  int context = 0;
  OS::RunFatalErrorCallbacks(5, &context);
  EXPECT_EQ(g_callbackTrace, "A5+B5");
  g_callbackTrace.clear();
  OS::RunFatalErrorCallbacks(-1, nullptr);
  EXPECT_EQ(g_callbackTrace, "A-1-B-1");
  OS::ClearFatalErrorCallbacks();
}

// ---------------------------------------------------------------- faults

TEST(ExceptionTexts, EachCodeHasItsText) {
  EXPECT_STREQ(OS::GetExceptionText(0xC0000005u),
               "EXCEPTION_ACCESS_VIOLATION : The thread tried to read from or write to a virtual address "
               "for which it does not have the appropriate access.\n");
  EXPECT_STREQ(OS::GetExceptionText(0x80000003u), "BREAKPOINT : A breakpoint was encountered.\n");
  EXPECT_STREQ(OS::GetExceptionText(0x12345678u), "EXCEPTION : Unknown exception.\n");
  // These codes must have a text of their own. The fallback begins with "EXCEPTION :", with a
  // space in place of the underscore, so the prefix check below rejects it.
  const uint32_t codes[] = {0x80000002u, 0x80000004u, 0xC0000006u, 0xC000001Du, 0xC0000025u,
                            0xC0000026u, 0xC000008Cu, 0xC000008Du, 0xC000008Eu, 0xC000008Fu,
                            0xC0000090u, 0xC0000091u, 0xC0000092u, 0xC0000093u, 0xC0000094u,
                            0xC0000095u, 0xC0000096u, 0xC00000FDu};
  for (uint32_t code : codes) {
    std::string text = OS::GetExceptionText(code);
    EXPECT_EQ(text.rfind("EXCEPTION_", 0), 0u) << std::hex << code;
    EXPECT_EQ(text.back(), '\n') << std::hex << code;
  }
}

// The setter returns the previous state, which is why true is expected when switching off and
// false when switching back on. The test relies on translation being on at its start and leaves it
// on.
TEST(ExceptionTranslation, OffMeansNoReportAndNoCallback) {
  OS::ClearFatalErrorCallbacks();
  g_callbackTrace.clear();
  OS::AddFatalErrorCallback(&TraceA);
  EXPECT_TRUE(OS::SetExceptionTranslation(false));
  EXPECT_FALSE(OS::IsExceptionTranslation());
  ::testing::internal::CaptureStderr();
  OS::TranslateStructuredException(0xC0000005u, nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_callbackTrace, "");
  EXPECT_FALSE(OS::SetExceptionTranslation(true));
  OS::ClearFatalErrorCallbacks();
}

TEST(ExceptionTranslation, FaultReportListsTheFaultingInstructionFirst) {
  uintptr_t function = reinterpret_cast<uintptr_t>(&FirstFrameProbeForCallStackTest);
  OS::InstallExceptionTranslator();
  const uintptr_t frames[] = {function + 4, 0x0000000000001000ull, 0};
  char text[4096];
  int32_t length = OS::FormatFaultReport(text, sizeof(text), 0xC0000094u, frames, 3);
  std::string report(text, static_cast<size_t>(length));
  EXPECT_EQ(report.rfind("EXCEPTION_INT_DIVIDE_BY_ZERO : ", 0), 0u);
  size_t header = report.find("\nCall-stack :\n\n\t");
  ASSERT_NE(header, std::string::npos);
  char first[64];
  std::snprintf(first, sizeof(first), "\n\t%08llX : ", static_cast<unsigned long long>(function + 4));
  // The header match begins with a newline followed by the 12 characters of "Call-stack :", so
  // offset 14 is the second of the two newlines behind it. Finding the line there proves that no
  // other frame comes before the faulting address, which is printed as given without subtracting
  // one.
  EXPECT_EQ(report.find(first), header + 14) << report;
  EXPECT_NE(report.find("FirstFrameProbeForCallStackTest"), std::string::npos) << report;
  EXPECT_NE(report.find("\n\t00001000 : "), std::string::npos) << report;
  // Cut to the buffer.
  char small[16];
  // The result is the length actually written, 16 less the terminator, and not the length the full
  // report would have had, as snprintf would return.
  EXPECT_EQ(OS::FormatFaultReport(small, sizeof(small), 0xC0000094u, frames, 3), 15);
}

// Faults in a child process. Each child prints what its callbacks saw.
void FaultCallback(int32_t code, void* context) {
  // The context is read as fault information, and "fault" is printed only when its code agrees
  // with the one passed separately. A null context gives "none".
  const PLATFORM::FAULT_INFO* fault = static_cast<const PLATFORM::FAULT_INFO*>(context);
  char line[128];
  int length = std::snprintf(line, sizeof(line), "callback code=%08X context=%s\n",
                             static_cast<uint32_t>(code), fault != nullptr && fault->code == static_cast<uint32_t>(code) ? "fault" : "none");
  // Descriptor 2 is the stderr that EXPECT_EXIT matches. The line has at most 37 characters, so
  // the length from snprintf stays within the buffer.
  PLATFORM::WriteAll(2, line, static_cast<size_t>(length));
}

// Kept out of line so that its name appears as the faulting frame; the volatile target keeps the
// store from being dropped.
__attribute__((noinline)) void CrashByWildWriteForFaultTest(volatile int* target) {
  *target = 1;
  asm volatile("");
}

// The division is written out so that no checking instrumentation sees it.
__attribute__((noinline)) int DivideForFaultTest(int numerator, int divisor) {
  int quotient;
  // cltd extends the sign of eax into edx, since idivl divides the pair edx:eax. Listing edx as
  // clobbered also keeps the divisor out of that register. A zero divisor raises the processor's
  // divide error.
  asm volatile("cltd\n\tidivl %2" : "=a"(quotient) : "a"(numerator), "r"(divisor) : "edx", "cc");
  return quotient;
}

// An address in the first, never mapped page (not null, which checking
// instrumentation would catch before the access).
volatile uintptr_t g_unmappedAddress = 16;
// The address is read from a volatile variable at run time, so the compiler cannot see that the
// pointer is invalid and change the access.
volatile int* Unmapped() { return reinterpret_cast<volatile int*>(g_unmappedAddress); }

// The volatile array makes each level take at least 512 bytes, and adding pad[0] after the call
// prevents the recursion from being turned into a loop. The check for -1 only gives the function a
// formal end; counting up from 0, the stack runs out long before.
__attribute__((noinline)) int RecurseForFaultTest(int depth) {
  volatile char pad[512];
  volatile int level = depth;
  pad[0] = static_cast<char>(level);
  if (level == -1) return pad[0];
  return RecurseForFaultTest(level + 1) + pad[0];
}

class FaultTest : public ::testing::Test {
 protected:
  // In this style the child runs the test binary anew instead of continuing from a fork. It is set
  // before each test, so the one that chooses "fast" does not affect those after it.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // Called inside the EXPECT_EXIT statement, so the handlers and the callback are set up in the
  // child alone and the parent keeps its own state. The list is cleared first so that
  // FaultCallback is the only one to print.
  static void PrepareChild() {
    OS::SetExceptionTranslation(true);
    OS::InstallExceptionTranslator();
    OS::ClearFatalErrorCallbacks();
    OS::AddFatalErrorCallback(&FaultCallback);
  }
};

TEST_F(FaultTest, AccessViolationIsReportedAndEndsTheProcess) {
  // The pattern fixes the order of the output: report text, the faulting function on the first
  // frame line, the test body in a later frame, and the callback's line as the very last. The
  // _Exit(0) is reached only if the write does not end the process.
  EXPECT_EXIT(
      {
        PrepareChild();
        OS::SetLogOutputActive(true);
        CrashByWildWriteForFaultTest(Unmapped());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(OS::FATAL_EXIT_CODE),
      "^EXCEPTION_ACCESS_VIOLATION : .*\nCall-stack :\n\n\t[0-9A-F]{8,16} : [^\n]*CrashByWildWriteForFaultTest"
      ".*AccessViolationIsReportedAndEndsTheProcess.*callback code=C0000005 context=fault\n$");
}

TEST_F(FaultTest, ReportAlsoGoesToTheFaultLog) {
  // The child must share the parent's descriptor: fork without re-running.
  GTEST_FLAG_SET(death_test_style, "fast");
  // A writable array, because mkstemp replaces the X characters with the name it chose.
  char path[] = "/tmp/vyn_fault_log_XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  EXPECT_EXIT(
      {
        PrepareChild();
        PLATFORM::SetFaultLogDescriptor(file);
        CrashByWildWriteForFaultTest(Unmapped());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(OS::FATAL_EXIT_CODE), "EXCEPTION_ACCESS_VIOLATION");
  char buffer[8192] = "";
  // The forked child shares the file offset with the parent, and its writes have moved it to the
  // end. Reading from the explicit offset 0 gets the report without seeking back.
  ssize_t got = pread(file, buffer, sizeof(buffer) - 1, 0);
  close(file);
  unlink(path);
  // Must come before the terminator is stored: a failed read gives -1, which would index in front
  // of the buffer. The file is already closed and removed, so stopping here leaves nothing behind.
  ASSERT_GT(got, 0);
  buffer[got] = '\0';
  EXPECT_EQ(std::string(buffer).rfind("EXCEPTION_ACCESS_VIOLATION : ", 0), 0u) << buffer;
  EXPECT_NE(std::string(buffer).find("CrashByWildWriteForFaultTest"), std::string::npos) << buffer;
}

TEST_F(FaultTest, IntegerDivisionByZeroIsReported) {
  EXPECT_EXIT(
      {
        PrepareChild();
        std::printf("%d", DivideForFaultTest(1, 0));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(OS::FATAL_EXIT_CODE),
      "^EXCEPTION_INT_DIVIDE_BY_ZERO : .*DivideForFaultTest.*callback code=C0000094");
}

// The handler cannot run on the exhausted stack, so a report is possible only from a separate one.
// Linux signals an overflow as SIGSEGV, like a wild write, so the expected code also checks that
// the two are told apart.
TEST_F(FaultTest, StackOverflowIsReportedFromTheAlternateStack) {
  EXPECT_EXIT(
      {
        PrepareChild();
        std::printf("%d", RecurseForFaultTest(0));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(OS::FATAL_EXIT_CODE),
      "^EXCEPTION_STACK_OVERFLOW : .*RecurseForFaultTest.*callback code=C00000FD");
}

// Translation is switched off after the handlers are installed, so they have to let the fault take
// its default course. The child must die from SIGSEGV itself rather than exit with a code, and the
// empty pattern rules out both a report and a callback line.
TEST_F(FaultTest, WithTranslationOffTheFaultEndsTheProcessUnreported) {
  EXPECT_EXIT(
      {
        PrepareChild();
        OS::SetExceptionTranslation(false);
        CrashByWildWriteForFaultTest(Unmapped());
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "^$");
}

}  // namespace
}  // namespace VYN
