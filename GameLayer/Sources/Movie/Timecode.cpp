/*
 * Turns a float count of milliseconds into hour, minute, second and millisecond text, and reads
 * such text back into a float. Both writers split the time through SplitParts, which bounds it
 * before dividing, so they agree on the numbers. The reader takes four separate fields and adds
 * them up, counting a field it cannot read as 0.
 */
#include "GameLayer/Sources/Movie/Timecode.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace VYN::SINT {

namespace {

struct TIMECODE_PARTS {
  int32_t hours;
  int32_t minutes;
  int32_t seconds;
  int32_t milliseconds;
};

// Whole milliseconds in the unsigned 32-bit range: NaN and negative times
// give 0, times past the range its largest value (a plain conversion of
// those is undefined).
uint32_t WholeMilliseconds(float timeMs) {
  // The negated test also catches NaN, for which every comparison is false.
  if (!(timeMs > 0.0f)) return 0;
  // This is 2 to the 32nd; UINT32_MAX itself has no exact float.
  if (timeMs >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(timeMs);
}

TIMECODE_PARTS SplitParts(float timeMs) {
  const uint32_t n = WholeMilliseconds(timeMs);
  // For example, 3723004 gives 1, 2, 3 and 4. Hours do not wrap at 24 and can reach 1193.
  return {static_cast<int32_t>(n / 3600000u), static_cast<int32_t>((n % 3600000u) / 60000u),
          static_cast<int32_t>((n % 60000u) / 1000u), static_cast<int32_t>(n % 1000u)};
}

float ReadTimecodeNumber(const VYN_STRING& text) {
  const char* first = text.GetBuffer();
  const char* last = first + text.GetSize();
  while (first < last && (*first == ' ' || *first == '\t' || *first == '\n' || *first == '\r')) ++first;
  // std::from_chars accepts a minus sign but no plus.
  if (first < last && *first == '+') ++first;
  float value = 0.0f;
  const std::from_chars_result result = std::from_chars(first, last, value, std::chars_format::general);
  // from_chars also reads "inf" and "nan", which the second test turns into 0.
  if (result.ec != std::errc() || !std::isfinite(value)) return 0.0f;
  return value;
}

}  // namespace

VYN_STRING FormatTimecode(float timeMs) {
  const TIMECODE_PARTS parts = SplitParts(timeMs);
  VYN_STRING text;
  text.Format(" %02d : %02d : %02d : %03d", parts.hours, parts.minutes, parts.seconds, parts.milliseconds);
  return text;
}

void SplitTimecode(float timeMs, VYN_STRING& hours, VYN_STRING& minutes, VYN_STRING& seconds,
                   VYN_STRING& milliseconds) {
  const TIMECODE_PARTS parts = SplitParts(timeMs);
  hours.Format("%02d", parts.hours);
  minutes.Format("%02d", parts.minutes);
  seconds.Format("%02d", parts.seconds);
  milliseconds.Format("%02d", parts.milliseconds);
}

float ParseTimecode(const VYN_STRING& hours, const VYN_STRING& minutes, const VYN_STRING& seconds,
                    const VYN_STRING& milliseconds) {
  float total = ReadTimecodeNumber(hours) * 3600000.0f;
  total += ReadTimecodeNumber(minutes) * 60000.0f;
  total += ReadTimecodeNumber(seconds) * 1000.0f;
  total += ReadTimecodeNumber(milliseconds);
  // Huge parts overflow the float (and opposite overflows give NaN).
  return std::isfinite(total) ? total : 0.0f;
}

}  // namespace VYN::SINT
