/*
 * Writes logged text to a file, receiving it only between a successful open and destruction.
 */
#include "KernelServ/Sources/KernelModule/LogOutput.h"

#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN::KSERV {

LOG_OUTPUT::LOG_OUTPUT(const char* path) {
  const bool opened = path != nullptr && m_stream.OpenText(path, KCORE::FILE_STREAM::MODE_WRITE);
  if (!opened) {
    ReportFailure("LOG_OUTPUT : cannot create the log file %s", path != nullptr ? path : "");
    return;
  }
  m_open = true;
  // Registration comes last, so no text arrives before the file is open.
  m_registered = RegisterOutput(this);
}

LOG_OUTPUT::~LOG_OUTPUT() {
  // Unregistering first keeps text from reaching a closed stream.
  if (m_registered) UnregisterOutput(this);
  m_registered = false;
  if (m_open) m_stream.Close();
  m_open = false;
}

void LOG_OUTPUT::Output(const char* text, int32_t) {
  if (!m_open) return;
  // Null text still produces an empty line.
  m_stream.PutString(text != nullptr ? text : "");
  m_stream.PutString("\n");
  m_stream.Flush();
}

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
