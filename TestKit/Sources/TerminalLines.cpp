/*
 * Undoes the terminal's message wrapping for tests and picks out the lines that are too wide.
 */
#include "TestKit/Sources/TerminalLines.h"

#include <sstream>

#include "KernelCore/Sources/Tools/TerminalText.h"

namespace VYN::TEST {

std::string JoinedTerminalLines(const std::string& output) {
  std::string joined;
  joined.reserve(output.size());
  for (size_t at = 0; at < output.size(); ++at) {
    // A match appends one blank and passes three characters, two here and one by the loop, so "a\n
    // b" becomes "a b".
    if (output.compare(at, 3, "\n  ") == 0) {
      joined += ' ';
      at += 2;
    } else {
      joined += output[at];
    }
  }
  return joined;
}

std::vector<std::string> WideTerminalLines(const std::string& output) {
  std::vector<std::string> wide;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > TERMINAL_COLUMNS) wide.push_back(line);
  return wide;
}

}  // namespace VYN::TEST
