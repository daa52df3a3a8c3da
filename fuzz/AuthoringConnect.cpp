// Fuzzes the checks that stand between outside texts and the authoring
// connection, and the texts of date cells:
// - a data source name goes through the connect-string check: an accepted
//   name holds none of ';', '{', '}', '=' nor a control character, has at
//   most 32 characters, and comes back unchanged out of the framework's
//   connect string;
// - a login is upper-cased into a bounded text for the messages;
// - a timestamp cell's text is read or refused; a read one is in range and
//   writes back to a text that reads to the same value;
// - any 16-byte timestamp cell gives bounded day/month/year and formatted
//   texts.
// Input: one selector byte, then the text or the cell (and a format).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzQuiet.h"
#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "MFC_Wrapper/Sources/Database/Database.h"
#include "MFC_Wrapper/Sources/Database/DateText.h"
#include "Platform/Sources/Odbc.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

void AuthoringCheck(bool condition) {
  if (!condition) __builtin_trap();
}

void FuzzDataSourceName(const std::string& name) {
  std::string reason;
  if (!VYN::PLATFORM::CheckDataSourceName(name, &reason)) {
    AuthoringCheck(!reason.empty());
    return;
  }
  AuthoringCheck(!name.empty() && name.size() <= 32);
  for (const char c : name) {
    AuthoringCheck(c != ';' && c != '{' && c != '}' && c != '=');
    AuthoringCheck(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
  }
  std::string parsed;
  AuthoringCheck(VYN::WMFC::DATABASE::ParseConnectString("ODBC;DSN=" + name, &parsed));
  AuthoringCheck(parsed == name);
}

void FuzzLogin(const std::string& login) {
  const std::string upper = VYN::KCOM::SQL_DATABASE::NormaliseLogin(login.c_str());
  AuthoringCheck(upper.size() <= 64 && upper.size() <= login.size());
  for (const char c : upper) AuthoringCheck(!(c >= 'a' && c <= 'z'));
}

void FuzzTimestampText(const std::string& text) {
  VYN::PLATFORM::ODBC_TIMESTAMP t;
  if (!VYN::PLATFORM::ParseTimestampText(text, &t)) {
    AuthoringCheck(t.year == 0 && t.month == 0 && t.day == 0);
    return;
  }
  AuthoringCheck(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
  AuthoringCheck(t.hour <= 23 && t.minute <= 59 && t.second <= 61 && t.fraction < 1000000000u);
  const std::string date = VYN::WMFC::FormatDateText(t);
  AuthoringCheck(date.size() >= 7 && date.size() <= 10);
  if (t.year >= 1000) {
    const std::string again = VYN::WMFC::FormatTimestamp(t, "%Y-%m-%d %H:%M:%S");
    VYN::PLATFORM::ODBC_TIMESTAMP back;
    AuthoringCheck(VYN::PLATFORM::ParseTimestampText(again, &back));
    AuthoringCheck(back.year == t.year && back.month == t.month && back.day == t.day && back.hour == t.hour &&
                   back.minute == t.minute && back.second == t.second);
  }
}

void FuzzTimestampCell(const uint8_t* data, size_t size) {
  VYN::PLATFORM::ODBC_TIMESTAMP t;
  std::memcpy(&t, data, std::min(size, sizeof(t)));
  const std::string format = size > sizeof(t) ? std::string(reinterpret_cast<const char*>(data) + sizeof(t),
                                                            size - sizeof(t))
                                              : std::string("%d/%m/%Y");
  const std::string date = VYN::WMFC::FormatDateText(t);
  AuthoringCheck(date.size() <= 20);
  const std::string text = VYN::WMFC::FormatTimestamp(t, format.c_str());
  AuthoringCheck(text.size() <= 12 * (std::strlen(format.c_str()) + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size < 1) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: FuzzDataSourceName(rest); break;
    case 1: FuzzLogin(rest); break;
    case 2: FuzzTimestampText(rest); break;
    default: FuzzTimestampCell(data + 1, size - 1); break;
  }
  return 0;
}
