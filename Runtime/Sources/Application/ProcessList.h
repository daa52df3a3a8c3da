#pragma once
// The running processes, as the single-instance test of the start-up sees
// them: read from a /proc folder (the system's, or a folder laid out like it
// for tests).
//
// A process carries several image names: the file name of its executable
// (the link "exe"), the file name of its first argument (the text after the
// last '/' or '\', so that a program started through a compatibility layer
// shows its own name) and its short command name ("comm", cut by the system
// to 15 characters). A process matches a name when one of them equals it,
// ignoring ASCII case. Each process also carries the full path of its
// executable and its user (the real user id of its "status"), so that a
// check can keep to one user's copies of one program.

#include <cstdint>
#include <string>
#include <vector>

namespace VYN {

class PROCESS_LIST {
 public:
  static constexpr uint32_t TERMINATE_WAIT_MS = 5000;

  static constexpr uint32_t UNKNOWN_USER = 0xFFFFFFFFu;

  struct PROCESS {
    int32_t id;
    std::vector<std::string> names;
    // The executable's full path ("" when it cannot be read, as for another
    // user's process without the rights); a replaced file's path without
    // the system's " (deleted)".
    std::string executable;
    uint32_t user = UNKNOWN_USER;
  };

  explicit PROCESS_LIST(const char* procRoot = "/proc");

  // With counted, true when at least two processes carry the name (the
  // running program counts as one); without, true when one does.
  bool IsRunning(const char* name, bool counted);
  // The first process carrying the name: true with its id.
  bool OpenByName(const char* name, int32_t* processId);
  // Asks the first process carrying the name to end (SIGTERM), waits up to
  // TERMINATE_WAIT_MS for it, then kills it; true when it ended or was
  // killed.
  bool Terminate(const char* name);

  // The processes, read afresh.
  std::vector<PROCESS> List() const;
  // True when the process carries the name.
  static bool HasName(const PROCESS& process, const char* name);
  // The first process other than ownId that belongs to the user and runs the
  // executable (the same path, or the same file reached through another
  // path); null when there is none.
  static const PROCESS* FindCopy(const std::vector<PROCESS>& processes, const char* executable, uint32_t user,
                                 int32_t ownId);

 private:
  std::string m_root;
};

}  // namespace VYN
