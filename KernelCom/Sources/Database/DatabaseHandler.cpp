/*
 * Keeps an owning list of index lists in which position stands for age. Finds walk from the
 * newest, so an entry there hides one of the same type and id in an older list. Removing an entry
 * walks from the oldest and stops at the first success. Both ways of dropping lists also settle
 * m_current, which GetCurrentDatabase uses as a position.
 */
#include "KernelCom/Sources/Database/DatabaseHandler.h"

#include "KernelCom/Sources/OldCom/IndexEntry.h"
#include "KernelCom/Sources/OldCom/OldDatabase.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

DATABASE_HANDLER::~DATABASE_HANDLER() { DeleteAll(); }

int32_t DATABASE_HANDLER::AddDatabase(const VYN_STRING& name) {
  auto* database = new KCOM::OLD_DATABASE();
  if (!name.IsEmpty()) database->SetName(name);
  m_databases.push_back(database);
  return GetDatabaseCount() - 1;
}

KCOM::OLD_DATABASE* DATABASE_HANDLER::GetDatabase(int32_t i) const {
  return i >= 0 && i < GetDatabaseCount() ? m_databases[static_cast<size_t>(i)] : nullptr;
}

KCOM::INDEX* DATABASE_HANDLER::FindIndex(int32_t typeId, int32_t objectId) const {
  for (auto at = m_databases.rbegin(); at != m_databases.rend(); ++at)
    if (KCOM::INDEX* entry = (*at)->FindIndex(typeId, objectId)) return entry;
  return nullptr;
}

KCOM::INDEX* DATABASE_HANDLER::FindIndexByName(int32_t typeId, const char* name) const {
  for (auto at = m_databases.rbegin(); at != m_databases.rend(); ++at)
    if (KCOM::INDEX* entry = (*at)->FindIndexByName(typeId, name)) return entry;
  return nullptr;
}

bool DATABASE_HANDLER::RemoveIndex(int32_t typeId, int32_t objectId) {
  // If lists 0 and 1 both hold the entry, one call removes it from list 0 and FindIndex still
  // answers the one in list 1.
  for (KCOM::OLD_DATABASE* database : m_databases)
    if (database->RemoveIndex(typeId, objectId)) return true;
  return false;
}

bool DATABASE_HANDLER::HasDatabase(const VYN_STRING& name) const {
  for (const KCOM::OLD_DATABASE* database : m_databases)
    if (database->GetName() == name) return true;
  return false;
}

int32_t DATABASE_HANDLER::CountIndexes() const {
  int32_t total = 0;
  for (const KCOM::OLD_DATABASE* database : m_databases) total += database->CountIndexes();
  return total;
}

void DATABASE_HANDLER::RemoveWhere(const VYN_STRING& name, bool named) {
  // Going downwards means an erase moves only positions already visited, so no list is skipped.
  for (int32_t i = GetDatabaseCount() - 1; i >= 0; --i) {
    KCOM::OLD_DATABASE* database = m_databases[static_cast<size_t>(i)];
    if ((database->GetName() == name) != named) continue;
    m_databases.erase(m_databases.begin() + i);
    delete database;
  }
  // When the last list goes, 0 >= 0 holds and the position stays 0; GetCurrentDatabase then
  // answers null through the range check in GetDatabase.
  if (m_current >= GetDatabaseCount()) m_current = 0;
}

void DATABASE_HANDLER::RemoveDatabasesNotNamed(const VYN_STRING& name) { RemoveWhere(name, false); }

void DATABASE_HANDLER::RemoveDatabasesNamed(const VYN_STRING& name) { RemoveWhere(name, true); }

void DATABASE_HANDLER::DeleteAll() {
  while (!m_databases.empty()) {
    KCOM::OLD_DATABASE* database = m_databases.back();
    m_databases.pop_back();
    delete database;
  }
  m_current = 0;
}

}  // namespace VYN
