/*
 * Holds one table of function pointers, created on first use, and the lookups that call through
 * it. A pointer that is not set gives null, so lookups may run before the table is filled.
 */
#include "KernelCom/Sources/OldCom/OldDatabaseLinks.h"

namespace VYN::KCOM {

OLD_DATABASE_LINKS& GetOldDatabaseLinks() {
  static OLD_DATABASE_LINKS links;
  return links;
}

const char* LookUpEntityName(int32_t typeId, int32_t objectId) {
  const OLD_DATABASE_LINKS& links = GetOldDatabaseLinks();
  return links.entityName ? links.entityName(typeId, objectId) : nullptr;
}

const char* LookUpScriptUse(int32_t typeId, int32_t objectId) {
  const OLD_DATABASE_LINKS& links = GetOldDatabaseLinks();
  return links.recordScriptUse ? links.recordScriptUse(typeId, objectId) : nullptr;
}

const char* LookUpIndexName(const INDEX* entry) {
  const OLD_DATABASE_LINKS& links = GetOldDatabaseLinks();
  return entry && links.indexName ? links.indexName(entry) : nullptr;
}

}  // namespace VYN::KCOM
