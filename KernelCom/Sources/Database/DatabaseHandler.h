#pragma once
// A list of index lists of the older object database (KCOM::OLD_DATABASE),
// one per databank name, owned, in order of addition. The database manager
// keeps three: two auxiliary ones and the databank handler, whose current
// list (position 0, its first) is the current databank's.

#include <cstdint>
#include <vector>

namespace VYN {

class VYN_STRING;
namespace KCOM {
class INDEX;
class OLD_DATABASE;
}  // namespace KCOM

class DATABASE_HANDLER {
 public:
  DATABASE_HANDLER() = default;
  DATABASE_HANDLER(const DATABASE_HANDLER&) = delete;
  DATABASE_HANDLER& operator=(const DATABASE_HANDLER&) = delete;
  // Deletes every index list.
  ~DATABASE_HANDLER();

  // Appends a new index list (named when the name is not empty); answers its
  // position.
  int32_t AddDatabase(const VYN_STRING& name);
  // Null outside the list.
  KCOM::OLD_DATABASE* GetDatabase(int32_t i) const;
  KCOM::OLD_DATABASE* GetCurrentDatabase() const { return GetDatabase(m_current); }
  int32_t GetCurrentPosition() const { return m_current; }
  int32_t GetDatabaseCount() const { return static_cast<int32_t>(m_databases.size()); }

  // The newest index list first; within a list the type list of the type,
  // then the entry of the id (or of the name).
  KCOM::INDEX* FindIndex(int32_t typeId, int32_t objectId) const;
  KCOM::INDEX* FindIndexByName(int32_t typeId, const char* name) const;
  // The oldest list first; stops at the first list that removes it.
  bool RemoveIndex(int32_t typeId, int32_t objectId);
  bool HasDatabase(const VYN_STRING& name) const;
  // Entries of every list.
  int32_t CountIndexes() const;

  // Newest first: deletes the lists whose name differs from (equals) name.
  void RemoveDatabasesNotNamed(const VYN_STRING& name);
  void RemoveDatabasesNamed(const VYN_STRING& name);
  void DeleteAll();

 private:
  void RemoveWhere(const VYN_STRING& name, bool named);

  int32_t m_current = 0;
  std::vector<KCOM::OLD_DATABASE*> m_databases;
};

}  // namespace VYN
