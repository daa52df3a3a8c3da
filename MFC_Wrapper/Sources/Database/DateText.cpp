/*
 * Turns a date cell into text, either in the fixed day/month/year form or after a format string.
 * Both ways print the numeric fields as they stand and check none of them against a calendar.
 */
#include "MFC_Wrapper/Sources/Database/DateText.h"

#include <cstdio>

namespace VYN::WMFC {

namespace {
std::string DateTextTwoDigits(int value) {
  // Padding goes by the length of the text, not by the value: 5 becomes "05", while 12 and 65535
  // pass unchanged.
  char text[16];
  std::snprintf(text, sizeof(text), "%d", value);
  std::string s(text);
  return s.size() == 1 ? "0" + s : s;
}
}  // namespace

std::string FormatDateText(const PLATFORM::ODBC_TIMESTAMP& date) {
  char text[64];
  std::snprintf(text, sizeof(text), "%s/%s/%d", DateTextTwoDigits(date.day).c_str(),
                DateTextTwoDigits(date.month).c_str(), static_cast<int>(date.year));
  return text;
}

std::string FormatTimestamp(const PLATFORM::ODBC_TIMESTAMP& date, const char* format) {
  std::string out;
  if (!format) return out;
  char field[16];
  for (const char* p = format; *p; ++p) {
    // A '%' at the very end has no code after it and is copied as it is. Without this test the
    // step below would put p on the terminator and the loop would run past the string.
    if (*p != '%' || !p[1]) {
      out += *p;
      continue;
    }
    ++p;
    switch (*p) {
      case 'd': std::snprintf(field, sizeof(field), "%02u", static_cast<unsigned>(date.day)); break;
      case 'm': std::snprintf(field, sizeof(field), "%02u", static_cast<unsigned>(date.month)); break;
      case 'Y': std::snprintf(field, sizeof(field), "%d", static_cast<int>(date.year)); break;
      // Adding 100 keeps the remainder positive for years below zero: 2004 gives "04", and -5
      // gives -5 + 100 = "95".
      case 'y': std::snprintf(field, sizeof(field), "%02d", ((static_cast<int>(date.year) % 100) + 100) % 100); break;
      case 'H': std::snprintf(field, sizeof(field), "%02u", static_cast<unsigned>(date.hour)); break;
      case 'M': std::snprintf(field, sizeof(field), "%02u", static_cast<unsigned>(date.minute)); break;
      case 'S': std::snprintf(field, sizeof(field), "%02u", static_cast<unsigned>(date.second)); break;
      case '%': std::snprintf(field, sizeof(field), "%%"); break;
      default: std::snprintf(field, sizeof(field), "%%%c", *p); break;
    }
    out += field;
  }
  return out;
}

}  // namespace VYN::WMFC
