/*
 * Formats messages, warnings and failure reports into fixed stack buffers and passes them to a
 * table of sinks, with the debugger output standing in while the table is empty. Messages and
 * warnings go straight to BroadcastOutput; a failure report gathers the call stack first, and the
 * run-time switches of OS then choose between sinks, exit and message box. The sink table,
 * terminal level and failure recorder are plain globals without a lock, while the source that
 * warnings name is kept per thread. The message-box half translates engine flags and answers to
 * and from the platform's, or picks an answer itself when boxes are off.
 */
#include "KernelCore/Sources/Tools/Log.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "KernelCore/Sources/Tools/CallStack.h"
#include "KernelCore/Sources/Tools/LogPrefix.h"
#include "KernelCore/Sources/Tools/TerminalText.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "Platform/Sources/Debugger.h"
#include "Platform/Sources/MessageBox.h"
#include "Platform/Sources/Process.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN {

namespace {

// The first g_outputCount entries are in use, without gaps, and the rest are null. The table
// borrows its pointers, so a sink must be unregistered before it is destroyed.
KRN::I_OUTPUT* g_outputs[MAX_OUTPUTS];
int32_t g_outputCount = 0;
int32_t g_terminalLevel = 0;
void (*g_failureRecorder)(const char* text) = nullptr;

constexpr const char kCallStackHeader[] = "\nCall-stack :\n";
constexpr const char kAbortRetryIgnoreLines[] =
    "\n\nClick ABORT if you want to quit this application.\nClick RETRY if you want to debug.\n"
    "Click IGNORE if you want to continue.";
constexpr const char kRetryCancelLines[] =
    "\n\nClick CANCEL if you want to quit this application.\nClick RETRY if you want to debug.";

// The static debugger sink, registered while the static objects live.
struct DPF_REGISTRATION {
  DPF sink;
  DPF_REGISTRATION() { RegisterOutput(&sink); }
  ~DPF_REGISTRATION() { UnregisterOutput(&sink); }
};
// The table and its count need no constructor of their own, so registering from a static
// constructor works at any point of start-up.
DPF_REGISTRATION g_dpf;

// The source this thread's warnings name, and whether its description is
// being made (a warning raised meanwhile names nothing).
thread_local const LOG_SOURCE* t_logSource = nullptr;
thread_local bool t_describingSource = false;

// Appends text to a buffer of LOG_BUFFER_SIZE bytes, cutting it to fit.
void Append(char* buffer, size_t* length, const char* text) {
  // Needs *length to be at most LOG_BUFFER_SIZE - 1, or the unsigned subtraction wraps. With
  // *length 4090 the room is 5: a 12-character text loses its last 7, and the terminator lands in
  // byte 4095.
  size_t room = LOG_BUFFER_SIZE - 1 - *length;
  size_t count = std::strlen(text);
  if (count > room) count = room;
  std::memcpy(buffer + *length, text, count);
  *length += count;
  buffer[*length] = '\0';
}

// The failure report. Kept out of line so that the frames it lists start in
// ReportFailure or ReportFailureRetryCancel.
__attribute__((noinline)) void FailureReport(bool retryCancel, const char* format, va_list arguments) {
  char text[LOG_BUFFER_SIZE];
  text[0] = '\0';
  if (format != nullptr) vsnprintf(text, sizeof(text), format, arguments);
  // Measured rather than taken from vsnprintf, which returns the uncut length; for a long text
  // that would break what Append requires of its length.
  size_t length = std::strlen(text);
  Append(text, &length, kCallStackHeader);

  // One more frame than listed: the first is this function's own.
  uintptr_t frames[OS::MAX_REPORTED_FRAMES + 1];
  int32_t count = OS::CaptureCallStack(frames, OS::MAX_REPORTED_FRAMES + 1);
  for (int32_t i = 1; i < count; ++i) {
    if (frames[i] == 0) break;
    // On a 64-bit target this is 22 bytes: newline and tab, 16 hex digits, the three characters of
    // " : " and the terminator.
    char line[2 + 2 * sizeof(uintptr_t) + 4];
    snprintf(line, sizeof(line), "\n\t%08" PRIXPTR " : ", frames[i]);
    Append(text, &length, line);
    // A return address: the call lies just before it.
    char symbol[2048];
    symbol[0] = '\0';
    OS::GetSymbolName(frames[i] - 1, symbol, sizeof(symbol));
    Append(text, &length, symbol);
  }
  // Written directly, past the terminal level, so a terminal that shows only warnings still gets
  // the report. The button lines are added afterwards and don't appear in this output.
  PLATFORM::DebuggerOutputLine(text);
  Append(text, &length, retryCancel ? kRetryCancelLines : kAbortRetryIgnoreLines);

  if (OS::IsLogOutputActive()) {
    BroadcastOutput(text, 0);
    return;
  }
  if (g_failureRecorder != nullptr) g_failureRecorder(text);
  if (OS::IsNoMessageBox()) {
    OS::RunFatalErrorCallbacks(-1, nullptr);
    PLATFORM::ExitProcess(OS::FATAL_EXIT_CODE);
  }
  // The default button differs: Retry, the first, for Retry/Cancel, but Ignore, the third, for
  // Abort/Retry/Ignore.
  uint32_t flags = retryCancel ? (PLATFORM::MB_RETRYCANCEL | PLATFORM::MB_DEFBUTTON1)
                               : (PLATFORM::MB_ABORTRETRYIGNORE | PLATFORM::MB_DEFBUTTON3);
  int32_t answer = PLATFORM::ShowMessageBox(nullptr, text, FAILURE_CAPTION, flags);
  if (answer == PLATFORM::IDRETRY) {
    PLATFORM::DebugBreak();
    return;
  }
  // Ignore, like any answer not tested here, falls through, and the code that reported the failure
  // goes on.
  if (answer == (retryCancel ? PLATFORM::IDCANCEL : PLATFORM::IDABORT)) {
    PLATFORM::ExitProcess(OS::FATAL_EXIT_CODE);
  }
}

// The answer of a box that nobody sees: the one that lets the program go on
// without repeating its step (OK, Ignore, Cancel of Retry/Cancel), and for
// a question the box's default button (Yes unless the second or third is
// the default).
int32_t GoingOnAnswer(uint32_t engineFlags) {
  if ((engineFlags & EMBF_ABORTRETRYIGNORE) != 0) return EMB_IGNORE;
  if ((engineFlags & EMBF_RETRYCANCEL) != 0) return EMB_CANCEL;
  if ((engineFlags & (EMBF_YESNO | EMBF_YESNOCANCEL)) != 0) {
    if ((engineFlags & EMBF_DEFBUTTON2) != 0) return EMB_NO;
    // Only a Yes/No/Cancel box has a third button. EMBF_YESNOCANCEL with EMBF_DEFBUTTON3 gives
    // EMB_CANCEL, while EMBF_YESNO with the same default falls through to EMB_YES.
    if ((engineFlags & EMBF_DEFBUTTON3) != 0 && (engineFlags & EMBF_YESNOCANCEL) != 0) return EMB_CANCEL;
    return EMB_YES;
  }
  return EMB_OK;
}

}  // namespace

void DPF::Output(const char* text, int32_t level) {
  if (level >= g_terminalLevel) PLATFORM::DebuggerOutputLine(text);
}

KRN::I_OUTPUT* GetDebuggerSink() { return &g_dpf.sink; }

void SetTerminalLevel(int32_t level) { g_terminalLevel = level; }

int32_t GetTerminalLevel() { return g_terminalLevel; }

void SetFailureRecorder(void (*recorder)(const char* text)) { g_failureRecorder = recorder; }

void LogMessage(const char* format, ...) {
  // A null format drops the message altogether, whereas LogWarning still sends its prefix.
  if (format == nullptr) return;
  char text[LOG_BUFFER_SIZE];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  BroadcastOutput(text, 0);
}

// The scopes of a thread form a stack through m_previous, so they must end in reverse order, on
// the thread that opened them. The source is borrowed and must outlive its scope.
LOG_SOURCE_SCOPE::LOG_SOURCE_SCOPE(const LOG_SOURCE* source) : m_previous(t_logSource) {
  if (source != nullptr) t_logSource = source;
}

LOG_SOURCE_SCOPE::~LOG_SOURCE_SCOPE() { t_logSource = m_previous; }

const LOG_SOURCE* GetLogSource() { return t_logSource; }

void LogWarning(const char* format, ...) {
  char text[LOG_BUFFER_SIZE];
  // Copies the terminator too, so the text is already a complete string when the format is null.
  std::memcpy(text, WARNING_PREFIX, sizeof(WARNING_PREFIX));
  constexpr size_t kPrefixLength = sizeof(WARNING_PREFIX) - 1;
  if (format != nullptr) {
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text + kPrefixLength, sizeof(text) - kPrefixLength, format, arguments);
    va_end(arguments);
  }
  size_t length = std::strlen(text);
  // A warning no longer than its prefix names no source. The flag stops a warning raised inside
  // DescribeLogSource from asking for the description again, which could recurse without end.
  if (t_logSource != nullptr && !t_describingSource && length > kPrefixLength) {
    char source[LOG_BUFFER_SIZE / 4];
    source[0] = '\0';
    t_describingSource = true;
    t_logSource->DescribeLogSource(source, sizeof(source));
    t_describingSource = false;
    if (source[0] != '\0') {
      Append(text, &length, ", ");
      Append(text, &length, source);
    }
  }
  BroadcastOutput(text, 1);
}

void LogBareWarning() { LogWarning("%s", ""); }

void LogWarningLines(const TERMINAL_TEXT& text) {
  // The text is passed as an argument, so a percent sign in it is not read as a conversion.
  LogWarning("%s", text.Lines(std::strlen(WARNING_PREFIX)).c_str());
}

void ReportFailure(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  FailureReport(false, format, arguments);
  va_end(arguments);
}

void ReportFailureRetryCancel(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  FailureReport(true, format, arguments);
  va_end(arguments);
}

void BroadcastOutput(const char* text, int32_t level) {
  if (text == nullptr) text = "";
  // Covers the time before the static sink registers and after it leaves; the level test matches
  // DPF::Output.
  if (g_outputCount == 0) {
    if (level >= g_terminalLevel) PLATFORM::DebuggerOutputLine(text);
    return;
  }
  // Calls the sinks in table order. The count is read again each round and removal shifts entries,
  // so an Output must not change the table.
  for (int32_t i = 0; i < g_outputCount; ++i) g_outputs[i]->Output(text, level);
}

bool RegisterOutput(KRN::I_OUTPUT* sink) {
  if (sink == nullptr) {
    LogWarning("RegisterOutput: null sink refused");
    return false;
  }
  if (g_outputCount >= MAX_OUTPUTS) {
    LogWarning("RegisterOutput: the output table is full (%d sinks), sink refused", MAX_OUTPUTS);
    return false;
  }
  // Duplicates are not looked for: a sink registered twice receives each text twice and needs two
  // UnregisterOutput calls.
  g_outputs[g_outputCount++] = sink;
  return true;
}

void UnregisterOutput(KRN::I_OUTPUT* sink) {
  for (int32_t i = 0; i < g_outputCount; ++i) {
    if (g_outputs[i] != sink) continue;
    // Closes the gap: removing B from A, B, C leaves A, C, and the freed third slot is set to null
    // below. Only the first match is removed.
    for (int32_t j = i + 1; j < g_outputCount; ++j) g_outputs[j - 1] = g_outputs[j];
    --g_outputCount;
    g_outputs[g_outputCount] = nullptr;
    return;
  }
}

int32_t GetOutputCount() { return g_outputCount; }

KRN::I_OUTPUT* GetOutputAt(int32_t index) {
  return index >= 0 && index < g_outputCount ? g_outputs[index] : nullptr;
}

void DebugOutput(const char* text) { PLATFORM::DebuggerOutput(text); }

uint32_t MessageBoxFlagsToWin32(uint32_t engineFlags) {
  using namespace PLATFORM;
  // Indexed by bit number, so the order must follow ENGINE_MB_FLAG exactly. Entry 18 is 0 because
  // EMBF_UNUSED18 has no system flag.
  static constexpr uint32_t kSystemFlags[21] = {
      MB_ABORTRETRYIGNORE, MB_OK, MB_OKCANCEL, MB_RETRYCANCEL, MB_YESNO, MB_YESNOCANCEL,
      MB_ICONEXCLAMATION, MB_ICONWARNING, MB_ICONINFORMATION, MB_ICONASTERISK, MB_ICONQUESTION,
      MB_ICONSTOP, MB_ICONERROR, MB_ICONHAND, MB_DEFBUTTON1, MB_DEFBUTTON2, MB_DEFBUTTON3,
      MB_DEFBUTTON4, 0, MB_SETFOREGROUND, MB_TOPMOST,
  };
  uint32_t flags = 0;
  // For example 0x8010 has bits 4 and 15 set and becomes MB_YESNO | MB_DEFBUTTON2. Bits from 21 up
  // are ignored.
  for (uint32_t bit = 0; bit < 21; ++bit) {
    if (engineFlags & (1u << bit)) flags |= kSystemFlags[bit];
  }
  return flags;
}

int32_t MessageBoxResultToEngine(int32_t systemResult) {
  switch (systemResult) {
    case PLATFORM::IDABORT: return EMB_ABORT;
    case PLATFORM::IDCANCEL: return EMB_CANCEL;
    case PLATFORM::IDIGNORE: return EMB_IGNORE;
    case PLATFORM::IDNO: return EMB_NO;
    case PLATFORM::IDOK: return EMB_OK;
    case PLATFORM::IDRETRY: return EMB_RETRY;
    case PLATFORM::IDYES: return EMB_YES;
    // Callers must be ready for EMB_OTHER, which stands for any system answer not listed above.
    default: return EMB_OTHER;
  }
}

int32_t EngineMessageBox(void* owner, const char* text, const char* caption, uint32_t engineFlags) {
  if (OS::IsNoMessageBox()) {
    // What a box says (an old save, a file that does not open, a script's
    // message) is caused by data or by the machine's state, never by a
    // fault of the program: a warning, and the game goes on. The text is
    // data, never a format.
    LogWarning("%s", text != nullptr ? text : "");
    return GoingOnAnswer(engineFlags);
  }
  int32_t answer = PLATFORM::ShowMessageBox(owner, text, caption, MessageBoxFlagsToWin32(engineFlags));
  return MessageBoxResultToEngine(answer);
}

int32_t PureVirtualCall() {
  ReportFailure("PURE_VIRTUAL_FUNCTION_CALL");
  // Reached when the report returns, as after Ignore or with log output active; the caller then
  // carries on with 0 as the result.
  return 0;
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelCore");
