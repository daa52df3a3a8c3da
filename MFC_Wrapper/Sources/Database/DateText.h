#pragma once
// Texts of a date cell. FormatDateText is the listings' day/month/year text:
// day and month each "%d", prefixed with "0" when that gives one character,
// then "%s/%s/%d" (5 March 2004 gives "05/03/2004"). FormatTimestamp is the
// framework time value's Format with the codes %d %m %Y %y %H %M %S and %%
// (other characters are copied). Any cell value gives a bounded text.

#include <string>

#include "Platform/Sources/Odbc.h"

namespace VYN::WMFC {

std::string FormatDateText(const PLATFORM::ODBC_TIMESTAMP& date);
std::string FormatTimestamp(const PLATFORM::ODBC_TIMESTAMP& date, const char* format);

}  // namespace VYN::WMFC
