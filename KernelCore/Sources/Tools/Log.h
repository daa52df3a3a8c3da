#pragma once
// Logging and failure reports: the three global operations every subsystem
// reports through, the table of log sinks, and the engine's message box.

#include <cstdint>

namespace VYN {

namespace KRN {
// A log sink: receives one text without its line end and a level
// (0 message, 1 warning).
class I_OUTPUT {
 public:
  virtual void Output(const char* text, int32_t level) = 0;

 protected:
  ~I_OUTPUT() = default;
};
}  // namespace KRN

constexpr int32_t MAX_OUTPUTS = 20;
constexpr int32_t LOG_BUFFER_SIZE = 4096;

void LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportFailureRetryCancel(const char* format, ...) __attribute__((format(printf, 1, 2)));

void BroadcastOutput(const char* text, int32_t level);
bool RegisterOutput(KRN::I_OUTPUT* sink);
void UnregisterOutput(KRN::I_OUTPUT* sink);
void DebugOutput(const char* text);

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

int32_t EngineMessageBox(void* owner, const char* text, const char* caption, uint32_t engineFlags);
uint32_t MessageBoxFlagsToWin32(uint32_t engineFlags);
int32_t MessageBoxResultToEngine(int32_t systemResult);

// Target of every pure virtual operation of the engine's interfaces.
int32_t PureVirtualCall();

}  // namespace VYN
