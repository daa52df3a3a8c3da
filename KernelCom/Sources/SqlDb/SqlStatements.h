#pragma once
// The statement texts of the authoring database, one list per backend.
//
// Every value from outside is a '?' parameter, bound by the caller in the
// order of the markers; no text is ever formatted into a statement. Where the
// dialects differ the lists differ: "TOP n" is "LIMIT n" in both, the server's
// current local time is each backend's own expression. The later texts are
// written once with these marks, replaced per backend: {NOW} the current
// local time, {C} the byte-wise collation of an ORDER BY text column.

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
  // ---- entities, versions, check-out (one text for both backends, see
  // GetSqlText) ----
  ENTITY_INSERT,             // type id, entity id, creator id, name
  ENTITY_BY_ID,              // type id, entity id
  ENTITY_BY_NAME,            // type id, name
  ENTITY_INCREMENT_DATA,     // type id, entity id
  DATA_BY_VERSION,           // type id, entity id, version
  DATA_INSERT,               // data id, type id, entity id, name, state, path, PC, PS2, XBOX paths, file,
                             // tag, modificator, version, PC, PS2, XBOX versions, comment
  HISTORY_ASCENDING,         // type id, entity id
  HISTORY_DESCENDING,        // type id, entity id
  HISTORY_LATEST,            // type id, entity id
  CHECK_OPEN,                // user id, type id, entity id
  CHECK_RELEASE,             // type id, entity id
  CHECK_OUT,                 // user id, type id, entity id
  CHECK_STATE_TWO,           // type id, entity id
  CHECK_CLEAR,               // type id, entity id
  GET_PUBLISHED_BY_ID,       // type id, entity id
  GET_PUBLISHED_BY_NAME,     // type id, name
  GET_LATEST_BY_ID,          // type id, entity id
  GET_LATEST_BY_NAME,        // type id, name
  GET_PC_VERSION,            // type id, entity id, version
  GET_PS2_VERSION,           // type id, entity id, version
  GET_XBOX_VERSION,          // type id, entity id, version
  GET_TOUCH,                 // type id, entity id, version
  COUNT
};

// The text for the backend; null for an unknown backend.
const char* GetSqlText(SQL_TEXT statement, PLATFORM::ODBC_BACKEND backend);

}  // namespace VYN::KCOM
