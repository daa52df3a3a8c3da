#pragma once
// The statement texts of the authoring database, one list per backend.
//
// Every value from outside is a '?' parameter, bound by the caller in the
// order of the markers; no text is ever formatted into a statement. Where the
// dialects differ the lists differ: "TOP n" is "LIMIT n" in both, the server's
// current local time is each backend's own expression.

#include <cstdint>

#include "Platform/Sources/Odbc.h"

namespace VYN::KCOM {

enum class SQL_TEXT : int32_t {
  USER_ALL,            // no parameter
  PATH_DEFAULT,        // no parameter
  PATH_BY_ID,          // path id
  PATH_BY_NAME,        // path name
  PATH_NEXT_FIRST,     // path id (the lowest at or above)
  PATH_NEXT,           // path id (the two lowest at or above)
  FILE_BY_NAME,        // file name
  FILE_BY_ID,          // file id
  FILE_INSERT,         // file name
  LINK_INSERT,         // main file id, linked file id
  LINK_MAIN_NAME,      // linked file name
  VERSION_BY_SOFT,     // software name
  SERVER_DATE,         // no parameter
  TYPE_ALL,            // no parameter
  TYPE_INSERT,         // type id, type name, occurrence
  TYPE_INCREMENT,      // type id
  COUNT
};

// The text for the backend; null for an unknown backend.
const char* GetSqlText(SQL_TEXT statement, PLATFORM::ODBC_BACKEND backend);

}  // namespace VYN::KCOM
