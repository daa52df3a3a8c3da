#pragma once
// Logging and failure reports: the three global operations every subsystem
// reports through, the table of log sinks, and the engine's message box.
//
// LogMessage and LogWarning format printf-style (cut to LOG_BUFFER_SIZE - 1
// characters) and hand the text to every registered sink, or to the debugger
// output (standard error) when no sink is registered. ReportFailure adds the
// call stack and then, depending on the run-time switches of OS (Os.h):
// - log output active: the report goes to the sinks and the call returns;
// - no message box: the fatal-error callbacks run (code -1, null context) and
//   the process exits with code 3;
// - otherwise the message box asks Abort (exit with code 3), Retry (break
//   into an attached debugger, then return) or Ignore (return).
// Logging belongs to the main thread, and a sink's Output must not log.

#include <cstddef>
#include <cstdint>

namespace VYN {

namespace KRN {
// A log sink: receives one text without its line end and a level
// (0 message, 1 warning).
class I_OUTPUT {
 public:
  virtual void Output(const char* text, int32_t level) = 0;
  // The sink it is called on (kept for the callers that chain through it).
  I_OUTPUT* ReturnThisError() { return this; }

 protected:
  ~I_OUTPUT() = default;
};
}  // namespace KRN

constexpr int32_t MAX_OUTPUTS = 20;
constexpr int32_t LOG_BUFFER_SIZE = 4096;

// The sink that writes every message and a line end to the debugger output
// (the terminal), from the terminal level up. One static object registers
// itself at start-up and unregisters itself at exit.
class DPF final : public KRN::I_OUTPUT {
 public:
  void Output(const char* text, int32_t level) override;
};
// The static DPF sink.
KRN::I_OUTPUT* GetDebuggerSink();
// The lowest level the terminal shows: 0 (every message, the default) or 1
// (warnings only; failure reports are always shown). The other sinks receive
// every text whatever it is.
void SetTerminalLevel(int32_t level);
int32_t GetTerminalLevel();
// Receives the text of every failure report (call stack included) that is
// not handed to the sinks (log output inactive), before the box or the
// exit: a program's log file keeps them too. Null removes it.
void SetFailureRecorder(void (*recorder)(const char* text));

// What the warnings raised while stored data is read name: the object being
// read and the file it came from. A loader sets it once, where it decodes an
// object's image or reads an object's chunks (LOG_SOURCE_SCOPE), instead of
// every message naming it: each warning with a text raised on that thread
// meanwhile ends with ", " and the description of the innermost scope's
// source. The description is made only when a warning needs it, and must
// not log.
class LOG_SOURCE {
 public:
  // Writes the description ("in the image of ... (from FILE)") into out,
  // zero-terminated and cut to size - 1 characters.
  virtual void DescribeLogSource(char* out, size_t size) const = 0;

 protected:
  ~LOG_SOURCE() = default;
};
// Makes the source the one this thread's warnings name while the scope
// lives, then gives back the one before. A null source keeps the one before.
class LOG_SOURCE_SCOPE {
 public:
  explicit LOG_SOURCE_SCOPE(const LOG_SOURCE* source);
  ~LOG_SOURCE_SCOPE();
  LOG_SOURCE_SCOPE(const LOG_SOURCE_SCOPE&) = delete;
  LOG_SOURCE_SCOPE& operator=(const LOG_SOURCE_SCOPE&) = delete;

 private:
  const LOG_SOURCE* m_previous;
};
// The source this thread's warnings name now; null when none.
const LOG_SOURCE* GetLogSource();

void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The warning with no text of its own: the warning prefix alone.
void LogBareWarning();
void ReportFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportFailureRetryCancel(const char* format, ...) __attribute__((format(printf, 1, 2)));

void BroadcastOutput(const char* text, int32_t level);
// Appends the sink to the output table. A null sink, or a sink beyond
// MAX_OUTPUTS, is refused with a warning (false).
bool RegisterOutput(KRN::I_OUTPUT* sink);
// Removes the sink, keeping the order of the others; an unknown sink changes
// nothing.
void UnregisterOutput(KRN::I_OUTPUT* sink);
int32_t GetOutputCount();
KRN::I_OUTPUT* GetOutputAt(int32_t index);
// Writes the text to the debugger output.
void DebugOutput(const char* text);

// The caption of failure-report boxes.
constexpr const char* FAILURE_CAPTION = "Zorvale Vantu Tools";

// Engine message-box result codes.
enum ENGINE_MB_RESULT : int32_t {
  EMB_ABORT = 1,
  EMB_CANCEL = 2,
  EMB_IGNORE = 3,
  EMB_NO = 4,
  EMB_OK = 5,
  EMB_RETRY = 6,
  EMB_YES = 7,
  EMB_OTHER = -1,
};

// Engine message-box flags: bits of a 32-bit word, each standing for a system
// flag (MessageBoxFlagsToWin32).
enum ENGINE_MB_FLAG : uint32_t {
  EMBF_ABORTRETRYIGNORE = 1u << 0,
  EMBF_OK = 1u << 1,
  EMBF_OKCANCEL = 1u << 2,
  EMBF_RETRYCANCEL = 1u << 3,
  EMBF_YESNO = 1u << 4,
  EMBF_YESNOCANCEL = 1u << 5,
  EMBF_ICONEXCLAMATION = 1u << 6,
  EMBF_ICONWARNING = 1u << 7,
  EMBF_ICONINFORMATION = 1u << 8,
  EMBF_ICONASTERISK = 1u << 9,
  EMBF_ICONQUESTION = 1u << 10,
  EMBF_ICONSTOP = 1u << 11,
  EMBF_ICONERROR = 1u << 12,
  EMBF_ICONHAND = 1u << 13,
  EMBF_DEFBUTTON1 = 1u << 14,
  EMBF_DEFBUTTON2 = 1u << 15,
  EMBF_DEFBUTTON3 = 1u << 16,
  EMBF_DEFBUTTON4 = 1u << 17,
  EMBF_UNUSED18 = 1u << 18,
  EMBF_SETFOREGROUND = 1u << 19,
  EMBF_TOPMOST = 1u << 20,
};

// Shows a message box and answers the engine result code. In no-box mode no
// box is shown: the text is logged as a warning and the answer is the one
// that lets the program go on (EMB_OK for OK and OK/Cancel boxes, EMB_IGNORE
// for Abort/Retry/Ignore, EMB_CANCEL for Retry/Cancel, the default button of
// a Yes/No question: EMB_YES unless DEFBUTTON2 or 3 names No or Cancel). The
// fatal-error callbacks belong to failure reports alone.
int32_t EngineMessageBox(void* owner, const char* text, const char* caption, uint32_t engineFlags);
uint32_t MessageBoxFlagsToWin32(uint32_t engineFlags);
int32_t MessageBoxResultToEngine(int32_t systemResult);

// Target of every pure virtual operation of the engine's interfaces.
int32_t PureVirtualCall();

}  // namespace VYN
