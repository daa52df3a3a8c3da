#pragma once
// What the old command-based object layer asks of the old object database,
// which sits further up in the object database: the entity name of an old
// object id, the script-use record of one, and the name held by an object's
// index entry. The database fills the links in when it starts; until then
// (and in this program, whose old database knows no names) every lookup
// answers no name (null).

#include <cstdint>

namespace VYN::KCOM {

class INDEX;

struct OLD_DATABASE_LINKS {
  const char* (*entityName)(int32_t typeId, int32_t objectId) = nullptr;
  const char* (*recordScriptUse)(int32_t typeId, int32_t objectId) = nullptr;
  const char* (*indexName)(const INDEX* entry) = nullptr;
};

// The process-wide links (main thread).
OLD_DATABASE_LINKS& GetOldDatabaseLinks();

// The lookups through the links; null when a link is missing.
const char* LookUpEntityName(int32_t typeId, int32_t objectId);
const char* LookUpScriptUse(int32_t typeId, int32_t objectId);
const char* LookUpIndexName(const INDEX* entry);

}  // namespace VYN::KCOM
