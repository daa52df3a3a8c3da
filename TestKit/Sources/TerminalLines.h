#pragma once
// What a program or a script printed, read as the terminal shows it: its
// messages are laid out in lines of at most TERMINAL_COLUMNS columns, each
// line after a message's first indented by two blanks (TERMINAL_TEXT, and
// terminal_lines in tools/command-line.sh).

#include <string>
#include <vector>

namespace VYN::TEST {

// The output with each message on one line again: every line end followed
// by two blanks becomes one blank (a name cut at a line's end gains one).
std::string JoinedTerminalLines(const std::string& output);
// The lines of the output wider than TERMINAL_COLUMNS.
std::vector<std::string> WideTerminalLines(const std::string& output);

}  // namespace VYN::TEST
