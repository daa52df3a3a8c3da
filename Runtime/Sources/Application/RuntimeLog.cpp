#include "Runtime/Sources/Application/RuntimeLog.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN::RUN {

namespace {
// Alive to the process's end: what shutdown and the static destructors log
// still reaches the file.
RUNTIME_LOG* s_log = nullptr;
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
  if (m_file != nullptr) return true;
  // Opened as the file layer opens every file: never waiting, a regular file
  // only (a named pipe or a device under the name is refused, named).
  int fd = -1;
  int32_t size = 0;
  const bool opened = KCORE::OpenHostFile(path.c_str(), KCORE::FILE_MODE_WRITE, fd, size);
  const int error = errno;
  if (opened) {
    m_file = ::fdopen(fd, "w");
    if (m_file == nullptr) ::close(fd);
  }
  if (m_file == nullptr) {
    // The lines held so far are dropped with the file: what the terminal
    // shows of them (the warnings) was shown already.
    m_held.clear();
    m_dropping = true;
    if (KCORE::HostEntryKind(path.c_str()) == KCORE::HOST_ENTRY_OTHER) {
      // The file layer's warning named it and what it is.
      LogWarning("Runtime: no log file is written; messages go to the terminal only");
    } else {
      LogWarning("Runtime: cannot create the log file %s (%s); messages go to the terminal only", path.c_str(),
                 std::strerror(error));
    }
    return false;
  }
  m_path = path;
  for (const std::string& line : m_held) Write(line.c_str());
  m_held.clear();
  m_held.shrink_to_fit();
  std::fflush(m_file);
  return true;
}

void RUNTIME_LOG::Output(const char* text, int32_t) {
  if (text == nullptr) text = "";
  if (m_file != nullptr) {
    Write(text);
    std::fflush(m_file);
  } else if (!m_dropping && m_held.size() < HELD_LINES) {
    m_held.emplace_back(text);
  }
}

void RUNTIME_LOG::Write(const char* text) {
  std::fputs(text, m_file);
  std::fputc('\n', m_file);
}

}  // namespace VYN::RUN

VYN_COMPILATION_INFO("Runtime");
