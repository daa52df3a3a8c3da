#pragma once
// A transient list of object references waiting to be resolved: the
// children a container's chunk names, a databank index's object list, a
// batch handed to the object services. Each entry names an object by class
// id and object id, carries two stored words and a flag, and receives what
// is learned about it: its handle, its catalogue entry and name, or its
// old-object entry. The owner resolves the entries and deletes the list.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

class COM_HANDLE;
struct IDX_ID;
namespace KCOM {
class INDEX;
}

struct OBJECT_CONTAINER_ENTRY {
  int32_t typeId = 0;
  int32_t objectId = 0;
  VYN_STRING name;
  int32_t wordA = -1;
  int32_t wordB = -1;
  IDX_ID* indexRecord = nullptr;
  COM_HANDLE* handle = nullptr;
  // The entry of the old object database, or null.
  KCOM::INDEX* data = nullptr;
  uint8_t flag = 1;
};

class OBJECT_CONTAINER {
 public:
  static constexpr int32_t CAPACITY_STEP = 100;

  OBJECT_CONTAINER() = default;
  OBJECT_CONTAINER(const OBJECT_CONTAINER&) = delete;
  OBJECT_CONTAINER& operator=(const OBJECT_CONTAINER&) = delete;
  ~OBJECT_CONTAINER();

  // {ids, empty name, -1, -1, no record, no handle, no data, flag 1}.
  void AddId(int32_t typeId, int32_t objectId);
  void Add(int32_t typeId, int32_t objectId, int32_t wordA, int32_t wordB, uint8_t flag, COM_HANDLE* handle,
           KCOM::INDEX* data);
  // Takes ownership of the entry.
  void AddEntry(OBJECT_CONTAINER_ENTRY* entry);
  // Sets record and name of the first entry with those ids.
  void SetLocationByKey(int32_t typeId, int32_t objectId, IDX_ID* record, const VYN_STRING& name);
  // On entry i when it has those ids, else on the first entry with them.
  void SetLocation(int32_t i, int32_t typeId, int32_t objectId, IDX_ID* record, const VYN_STRING& name);
  void SetHandle(int32_t i, COM_HANDLE* handle);
  void SetData(int32_t i, KCOM::INDEX* data);

  int32_t GetCount() const { return static_cast<int32_t>(m_entries.size()); }
  // Entry i, null outside the list.
  OBJECT_CONTAINER_ENTRY* GetEntry(int32_t i) const;
  // Accessors of entry i; outside the list they answer 0, null, -1 or "".
  int32_t GetTypeId(int32_t i) const;
  int32_t GetObjectId(int32_t i) const;
  const VYN_STRING& GetName(int32_t i) const;
  int32_t GetWordA(int32_t i) const;
  int32_t GetWordB(int32_t i) const;
  IDX_ID* GetIndexRecord(int32_t i) const;
  COM_HANDLE* GetHandle(int32_t i) const;
  KCOM::INDEX* GetData(int32_t i) const;
  uint8_t GetFlag(int32_t i) const;

  // Deletes every entry.
  void Clear();

 private:
  OBJECT_CONTAINER_ENTRY* FindByKey(int32_t typeId, int32_t objectId) const;

  std::vector<OBJECT_CONTAINER_ENTRY*> m_entries;
};

}  // namespace VYN
