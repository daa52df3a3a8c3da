#pragma once
// What a warning's text begins with, before the text logged (LogWarning),
// for a message that lays itself out after it (TERMINAL_TEXT).

namespace VYN {

constexpr const char WARNING_PREFIX[] = "[WARNING] : ";

class TERMINAL_TEXT;
// Logs the text as a warning (LogWarning), laid out after the warning's
// prefix.
void LogWarningLines(const TERMINAL_TEXT& text);

}  // namespace VYN
