#pragma once
// The class descriptor of a communicator class.
//
// On top of the class descriptor it keeps the table of the class's live
// handles (16 buckets by object id & 15, chained through the handles' bucket
// links, which give the iteration order), creates run-time (dynamic) objects
// and answers lookups of communicator classes by id and by name. An index by
// object id beside the buckets makes FindHandle, AddHandle and RemoveHandle
// constant time whatever the number of handles.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComIterator.h"
#include "KernelCore/Sources/Tools/IdTable.h"

namespace VYN {

class COM_HANDLE;
class DATABASE;

namespace KCOM {

class COMMUNICATOR_DESCRIPTOR : public CLASS_DESCRIPTOR {
 public:
  static constexpr int32_t BUCKET_COUNT = COM_ITERATOR::BUCKET_COUNT;

  // Without a parent, the parent is KCOM::COMMUNICATOR's descriptor (except
  // for that descriptor itself).
  COMMUNICATOR_DESCRIPTOR(const VYN_STRING& name, int32_t classId, const char* classGuid, int32_t instanceSize,
                          INIT_FUNCTION initFunction, const VYN_STRING& description,
                          CLASS_DESCRIPTOR* parent = nullptr, int32_t poolSetting = POOL_FROM_HEAP,
                          uint32_t accessRights = 1);
  // The handles are not touched.
  ~COMMUNICATOR_DESCRIPTOR() override;

  bool IsCommunicatorClass() const override { return true; }
  COMMUNICATOR_DESCRIPTOR* AsCommunicator() final { return this; }
  bool IsContainerClass() const override { return false; }
  bool IsPartitionClass() const override { return false; }
  // Calls method n on every loaded object of the table, from the last handle
  // to the first, each through a temporary reference. With throughReference
  // false the class's own callback is called (nothing when it is empty);
  // with true the call goes through COM_INSTANCE::CallMethod.
  bool CallOnLoadedObjects(int32_t n, bool throughReference) override;
  // Communicator classes call their table's callbacks as they are: a call
  // through a communicator descriptor needs no virtual dispatch.
  int32_t CallMethod(int32_t n, void* self, void* result, void* arguments) final {
    return CallTableMethod(n, self, result, arguments);
  }

  // ---- handle table ----
  // At the head of bucket (object id & 15); count + 1.
  COM_HANDLE* AddHandle(COM_HANDLE* handle);
  // Unlinks it (links cleared, count - 1); false when it is not in its bucket.
  bool RemoveHandle(COM_HANDLE* handle);
  COM_HANDLE* FindHandle(int32_t objectId) const;
  // Makes room in the id index for count more handles (a loader about to
  // add that many one by one).
  void ReserveHandles(int32_t count) {
    if (count > 0) m_index.Reserve(static_cast<uint32_t>(m_index.GetCount()) + static_cast<uint32_t>(count));
  }
  // Handles keep no names: the empty text finds the first handle in
  // iteration order, any other text nothing.
  COM_HANDLE* FindHandleByName(const VYN_STRING& name) const;
  int32_t GetHandleCount() const { return m_handleCount; }
  void GetHandleIterator(COM_ITERATOR& iterator) const;
  void GetLastHandleIterator(COM_ITERATOR& iterator) const;
  COM_HANDLE* GetBucketHead(int32_t bucket) const;
  // Handles with flag 0x0002, with 0x0001, with 0x0004, with 0x0001 and 0x0004.
  void CountHandles(int32_t& dynamic, int32_t& databank, int32_t& loaded, int32_t& loadedDatabank) const;
  // GetMemorySize summed over the dynamic objects and over the loaded
  // databank objects (each fetched with GetCommunicator(0)).
  void SumMemorySize(int32_t& dynamicBytes, int32_t& loadedDatabankBytes);

  // A new dynamic object of the class in the database (the dynamic database
  // when null): the next run-time object id, instantiated, marked loaded.
  // The handle is returned with reference count 0. Null when the handle or
  // the instance cannot be made.
  COM_HANDLE* CreateInstance(DATABASE* database = nullptr);

  // Selects the databank read path of COM_HANDLE::PushReadTask.
  bool IsDatabankRead() const { return m_databankRead != 0; }
  void SetDatabankRead(bool on) { m_databankRead = on ? 1 : 0; }

 private:
  // The first handle of the bucket chain with the handle's object id, other
  // than the handle itself; null when none.
  COM_HANDLE* FindOtherWithId(const COM_HANDLE* handle) const;
  // Out of its bucket chain (links cleared), count - 1.
  void UnlinkHandle(COM_HANDLE* handle);

  COM_HANDLE* m_buckets[BUCKET_COUNT] = {};
  int32_t m_handleCount = 0;
  // Object id -> the handle FindHandle answers (the one nearest its bucket's
  // head when several share the id). Handles live in the engine heap: the
  // narrow table holds them.
  using HANDLE_INDEX = KCORE::ID_TABLE<COM_HANDLE, true>;
  // Mutable: a lookup marks where a missing id would be entered.
  mutable HANDLE_INDEX m_index;
  // Handles added while another of the same id was in the table; until the
  // table empties, removals look along the chain for the one to index next.
  int32_t m_sharedIds = 0;
  uint8_t m_databankRead = 0;
};

// The descriptor as a communicator descriptor (null for other kinds, script
// classes included).
COMMUNICATOR_DESCRIPTOR* AsCommunicatorDescriptor(CLASS_DESCRIPTOR* descriptor);
// The last answer of the thread's class lookups, good while the class
// lookup generation is the one it holds minus one (lookups come in runs of
// one class: a databank's objects, their references).
struct COMMUNICATOR_LOOKUP_MEMO {
  uint32_t generation;
  int32_t classId;
  COMMUNICATOR_DESCRIPTOR* descriptor;
};
inline thread_local COMMUNICATOR_LOOKUP_MEMO t_lastCommunicatorLookup = {0, 0, nullptr};
// The search behind FindCommunicatorDescriptor; it renews the memo.
COMMUNICATOR_DESCRIPTOR* SearchCommunicatorDescriptor(int32_t classId);
// The descriptor of the class when it is a communicator class, else null:
// the class-id table first, then the global list.
inline COMMUNICATOR_DESCRIPTOR* FindCommunicatorDescriptor(int32_t classId) {
  const COMMUNICATOR_LOOKUP_MEMO& last = t_lastCommunicatorLookup;
  if (last.generation == GetClassLookupGeneration() + 1 && last.classId == classId) return last.descriptor;
  return SearchCommunicatorDescriptor(classId);
}
COMMUNICATOR_DESCRIPTOR* FindCommunicatorDescriptorByName(const VYN_STRING& name);
// Class id of the communicator class of that name, 0 when none.
int32_t GetClassIdByName(const VYN_STRING& name);
int32_t GetCommunicatorClassCount();
COMMUNICATOR_DESCRIPTOR* GetCommunicatorClassAt(int32_t i);
// The name of the communicator class, or the shared empty string.
const VYN_STRING& GetClassNameOfId(int32_t classId);
// "DYNAMIC_OBJECT_%ld" of the id, replacing the string's text.
VYN_STRING& MakeDynamicObjectName(VYN_STRING& text, int32_t objectId);

}  // namespace KCOM
}  // namespace VYN
