#pragma once
// Runs another program from a test, as a user's shell would: in a folder,
// with the test's environment (less the test framework's own GTEST_
// settings, which would steer a test program started this way) and the
// settings given, its standard output and error read together through one
// pipe, line by line as it writes them. Waits for its end; the test decides
// what the lines mean (a callback may act on a line while the program still
// runs: it is called as soon as the line is read).

#include <functional>
#include <string>
#include <vector>

namespace VYN::TEST {

struct COMMAND_RESULT {
  // The exit status, or 128 plus the signal that ended it; -1 when it did
  // not start.
  int status = -1;
  // Everything it wrote, in order.
  std::string output;
  // Whether the output holds the text, as it is or with its messages each
  // on one line again (JoinedTerminalLines).
  bool Says(const std::string& text) const;
};

// arguments[0] is the program's path (no search of PATH). A setting
// "NAME=VALUE" replaces or adds the variable; a bare "NAME" removes it.
// onStarted receives the process id once it runs (to end it, for a program
// that runs until it is stopped).
COMMAND_RESULT RunCommand(const std::vector<std::string>& arguments, const std::string& folder,
                          const std::vector<std::string>& settings = {},
                          const std::function<void(const std::string& line)>& onLine = nullptr,
                          const std::function<void(int processId)>& onStarted = nullptr);

}  // namespace VYN::TEST
