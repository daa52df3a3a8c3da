#include "Runtime/Sources/Application/RuntimeLog.h"

#include <cerrno>
#include <cstring>

#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/LogPrefix.h"
#include "KernelCore/Sources/Tools/TerminalText.h"

namespace VYN::RUN {

namespace {
// Alive to the process's end: what shutdown and the static destructors log
// still reaches the file.
RUNTIME_LOG* s_log = nullptr;

// The log's name with "-<number>" before its extension (".log").
std::string NumberedName(const std::string& path, int32_t number) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  const size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
  return path.substr(0, at) + "-" + std::to_string(number) + path.substr(at);
}
}  // namespace

RUNTIME_LOG* RUNTIME_LOG::Start() {
  if (s_log != nullptr) return s_log;
  s_log = new RUNTIME_LOG();
  RegisterOutput(s_log);
  SetFailureRecorder(&RUNTIME_LOG::RecordFailure);
  return s_log;
}

RUNTIME_LOG* RUNTIME_LOG::GetInstance() { return s_log; }

void RUNTIME_LOG::RecordFailure(const char* text) {
  if (s_log != nullptr) s_log->Output(text, 2);
}

bool RUNTIME_LOG::Open(const std::string& path) {
  if (m_file >= 0) return true;
  // The log another program of the game holds (it started on the same
  // profile folder) is left to it: this one writes one of its own beside it.
  std::string name = path;
  int error = 0;
  for (int32_t number = 1; number <= LAST_NUMBER; ++number) {
    if (number > 1) name = NumberedName(path, number);
    m_file = KCORE::HostOpenHeldFile(name.c_str());
    error = errno;
    if (m_file >= 0 || error != EWOULDBLOCK) break;
    if (number == 1) m_heldByOther = path;
  }
  if (m_file < 0) {
    // The lines held so far are dropped with the file: what the terminal
    // shows of them (the warnings) was shown already.
    m_held.clear();
    m_dropping = true;
    // Within the terminal's columns, each path whole on a line.
    if (error == EWOULDBLOCK) {
      LogWarningLines(TERMINAL_TEXT("Runtime: no log file is written: ")
                          .Name(path)
                          .Words(" and its other names up to ")
                          .Name(NumberedName(path, LAST_NUMBER))
                          .Words(" are written by other programs of the game; messages go to the terminal only"));
    } else if (KCORE::HostEntryKind(name.c_str()) == KCORE::HOST_ENTRY_OTHER) {
      // The file layer's warning named it and what it is.
      LogWarning("Runtime: no log file is written; messages go to the terminal only");
    } else {
      LogWarningLines(TERMINAL_TEXT("Runtime: cannot create the log file ")
                          .Name(name)
                          .Words(": " + KCORE::HostWhyNotMade(name.c_str(), error) +
                                 "; messages go to the terminal only"));
    }
    return false;
  }
  m_path = name;
  std::vector<std::string> held;
  held.swap(m_held);
  for (const std::string& line : held) Write(line.c_str());
  return true;
}

void RUNTIME_LOG::Output(const char* text, int32_t) {
  if (text == nullptr) text = "";
  if (m_file >= 0) {
    if (!m_cut) Write(text);
  } else if (!m_dropping && m_held.size() < HELD_LINES) {
    m_held.emplace_back(text);
  }
}

void RUNTIME_LOG::Write(const char* text) {
  if (m_file < 0 || m_cut) return;
  std::string line(text);
  line += '\n';
  if (KCORE::HostAppendHeldFile(m_file, m_path.c_str(), line.data(), line.size())) return;
  // The file ends with the lines before this one. It stays held, so that no
  // other program empties it, and nothing more is written into it: not the
  // warning either, which every sink gets.
  const int error = errno;
  m_cut = true;
  m_dropping = true;
  LogWarningLines(TERMINAL_TEXT("Runtime: the log file ")
                      .Name(m_path)
                      .Words(std::string(" could not be written further (") + std::strerror(error) +
                             "); it ends before this warning, and messages go to the terminal only"));
}

}  // namespace VYN::RUN

VYN_COMPILATION_INFO("Runtime");
