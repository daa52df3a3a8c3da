#pragma once
// What a warning's text begins with, before the text logged (LogWarning),
// for a message that lays itself out after it (TERMINAL_TEXT).

namespace VYN {

constexpr const char WARNING_PREFIX[] = "[WARNING] : ";

}  // namespace VYN
