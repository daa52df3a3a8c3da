// Fuzzes the movie time codes: any four texts (the input split at line
// breaks) read to a finite time whose text is well formed and whose split
// numbers read back to its whole milliseconds; any four bytes taken as a
// float (NaN, infinities and negatives included) give a well-formed text.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzQuiet.h"
#include "GameLayer/Sources/Movie/Timecode.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Tools/VynString.h"

// The sanitizer runtime brings operators new and delete of its own; naming
// the engine's positioned form links the engine's, and with them the
// low-memory heap that the strings' 4-byte pointers need.
void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// " HH : MM : SS : mmm": at least two digits of hours (at most 1193, so at
// most four), two of minutes and seconds below 60, three of milliseconds.
void CheckWellFormed(const VYN::VYN_STRING& text) {
  const std::string s(text.GetBuffer(), static_cast<size_t>(text.GetSize()));
  Check(s.size() >= 19 && s[0] == ' ');
  size_t i = 1;
  size_t hours = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++hours;
  Check(hours >= 2 && hours <= 4 && s.size() == hours + 17);
  Check(s.compare(i, 3, " : ") == 0);
  i += 3;
  Check(IsDigit(s[i]) && IsDigit(s[i + 1]) && s[i] < '6');
  Check(s.compare(i + 2, 3, " : ") == 0);
  i += 5;
  Check(IsDigit(s[i]) && IsDigit(s[i + 1]) && s[i] < '6');
  Check(s.compare(i + 2, 3, " : ") == 0);
  i += 5;
  Check(IsDigit(s[i]) && IsDigit(s[i + 1]) && IsDigit(s[i + 2]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size > 4096) return 0;

  if (size >= 4) {
    float raw = 0.0f;
    std::memcpy(&raw, data, 4);
    CheckWellFormed(VYN::SINT::FormatTimecode(raw));
  }

  // Four texts separated by line breaks (a zero ends the text it is in).
  std::string parts[4];
  size_t part = 0;
  for (size_t i = 0; i < size && part < 4; ++i) {
    if (data[i] == '\n') {
      ++part;
      continue;
    }
    parts[part].push_back(static_cast<char>(data[i]));
  }
  const VYN::VYN_STRING h(parts[0].c_str()), m(parts[1].c_str()), s(parts[2].c_str()), ms(parts[3].c_str());
  const float time = VYN::SINT::ParseTimecode(h, m, s, ms);
  Check(std::isfinite(time));
  CheckWellFormed(VYN::SINT::FormatTimecode(time));

  // The split numbers read back to the whole milliseconds of the time (in
  // the unsigned range, and where a float holds them exactly).
  if (time >= 0.0f && time < 16777216.0f) {
    VYN::VYN_STRING sh, sm, ss, sms;
    VYN::SINT::SplitTimecode(time, sh, sm, ss, sms);
    Check(VYN::SINT::ParseTimecode(sh, sm, ss, sms) == std::floor(time));
  }
  return 0;
}
