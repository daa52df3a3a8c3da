#pragma once
// The statement texts of the authoring database, one list per backend.
//
// Every value from outside is a '?' parameter, bound by the caller in the
// order of the markers; no text is ever formatted into a statement. Where the
// dialects differ the lists differ: "TOP n" is "LIMIT n" in both, the server's
// current local time is each backend's own expression. The later texts are
// written once with these marks, replaced per backend: {NOW} the current
// local time, {C} the byte-wise collation of an ORDER BY text column,
// {LIKE} a LIKE that ignores ASCII case and has no escape character, {UPSERT}
// and {ON_TAG_MEMBER} an insert that replaces the row of the same key.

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
  // ---- listings: the requested-entities statement is put together from
  // these pieces, one condition per request ----
  GETS_VERSIONS_PC,          // no parameter; ends in WHERE
  GETS_VERSIONS_PS2,
  GETS_VERSIONS_XBOX,
  GETS_VERSION_CONDITION_PC,    // type id, entity id, platform version
  GETS_VERSION_CONDITION_PS2,
  GETS_VERSION_CONDITION_XBOX,
  GETS_VERSIONS_GROUP_PC,    // no parameter
  GETS_VERSIONS_GROUP_PS2,
  GETS_VERSIONS_GROUP_XBOX,
  GETS_ENTITIES_ALL,         // no parameter; ends in WHERE
  GETS_ENTITIES_CURRENT,     // no parameter; ends in WHERE
  GETS_CONDITION_BY_ID,      // type id, entity id
  GETS_CONDITION_BY_NAME,    // type id, name
  GETS_ENTITIES_ALL_ORDER,   // no parameter
  GETS_FOLDER_PC,            // folder id
  GETS_FOLDER_PS2,
  GETS_FOLDER_XBOX,
  PARSE_BY_TYPE,             // type id
  CUSTOM_BY_TYPE_PUBLISHED,  // type id
  CUSTOM_BY_TYPE,            // type id
  CUSTOM_LIKE_PUBLISHED,     // type id, pattern
  CUSTOM_LIKE,               // type id, pattern
  CUSTOM_BY_ID_PUBLISHED,    // type id, entity id
  CUSTOM_BY_ID,              // type id, entity id
  CUSTOM_BY_FILE,            // file name (seven columns)
  CUSTOM_BY_NAME,            // type id, name (seven columns)
  CUSTOM_DELETED_BY_NAME,    // type id, name (seven columns)
  FILES_DELETED_SCENES,      // no parameter
  FILES_LIVE_SCENES,         // no parameter
  COUNT_TYPE_PUBLISHED,      // type id
  COUNT_TYPE,                // type id
  COUNT_LIKE_PUBLISHED,      // type id, pattern
  COUNT_LIKE,                // type id, pattern
  COUNT_FILE,                // file name
  // ---- tags ----
  TAG_ALL,                   // no parameter
  TAG_BY_NAME,               // tag name
  TAG_INSERT,                // tag name, user id
  TAG_MEMBERS_BY_TAG_NAME,   // tag name
  TAG_MEMBER,                // tag id, type id, entity id
  TAG_MEMBER_ADD,            // tag id, type id, entity id, version, version number, file index, position
  TAG_VERSION_REMOVE,        // type id, entity id, version
  TAG_VERSION_TAGGED,        // type id, entity id, version, version number
  // ---- users and the entity life cycle ----
  USER_INSERT,               // trigram, the five rights
  KZDS_USER_INSERT,          // trigram
  KZDS_RIGHT_INSERT,         // trigram
  USER_UPDATE_RIGHTS,        // the five rights, trigram
  ENTITY_DELETED_BY_NAME,    // deleted flag, deletor id, type id, name
  DATA_DELETED_BY_NAME,      // deleted flag, deletor id, type id, name
  ENTITY_DELETED_BY_FILE,    // deleted flag, deletor id, file name
  DATA_DELETED_BY_FILE,      // deleted flag, deletor id, file name
  DATA_SET_SOURCE_FILE,      // file id, type id, entity id
  COUNT
};

// The text for the backend; null for an unknown backend.
const char* GetSqlText(SQL_TEXT statement, PLATFORM::ODBC_BACKEND backend);

}  // namespace VYN::KCOM
