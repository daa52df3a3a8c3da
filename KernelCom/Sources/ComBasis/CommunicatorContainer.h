#pragma once
// A communicator that holds an ordered list of child objects (class id 2):
// scenes, materials, sprite banks, the catalog and many game classes derive
// from it.
//
// Its children are stored as (class id, object id) entries in its own
// chunks. "COM_CONT" (versions 1 and 2) and "OCOMCONT" fill pending lists;
// "LOADCONT", which follows them, binds the pending lists: every child gets
// its handle (found, located in the databases, or created in the
// container's database) and becomes a counted reference. Nothing is loaded
// then: children are read when first used, or as sub-tasks of the
// container's own read (QueueChildrenReadTasks).
//
// Children whose class id has no communicator class are refused (reported)
// when the chunk is read. A child is in the list at most once.
//
// Stored image (32-bit): the communicator header (20 bytes), the children
// vector at 20 (elements of 8 bytes: the child's packed id, the owned word),
// the old-object vector at 32, the two pending-list pointers at 44 and 48;
// 52 bytes. Old objects and pending lists exist only while chunks are read:
// an image's words for them are not read, and written as 0.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {

class OBJECT_CONTAINER;
namespace KCORE {
class IMAGE_LAYOUT;
}

namespace KCOM {

class COMMUNICATOR_CONTAINER_DESCRIPTOR;
class INDEX;
class READ_TASK;

class COMMUNICATOR_CONTAINER : public COMMUNICATOR {
 public:
  struct CHILD_ENTRY {
    COM_INSTANCE child;
    // 1 when the container owns the child (UnloadChildren unloads it).
    uint32_t owned = 1;
  };

  static constexpr uint32_t CHILDREN_OFFSET = 20;
  static constexpr uint32_t OLD_OBJECTS_OFFSET = 32;
  static constexpr uint32_t PENDING_CHILDREN_OFFSET = 44;
  static constexpr uint32_t PENDING_OLD_OBJECTS_OFFSET = 48;
  static constexpr uint32_t IMAGE_SIZE = 52;

  COMMUNICATOR_CONTAINER(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~COMMUNICATOR_CONTAINER() override;

  // ---- virtual operations ----
  // Every child reference set to null (released); the entries stay.
  void ReleaseReferences() override;
  // After a raw load: every child's packed id becomes a reference (as
  // InstanciateReferences()).
  void InstanciateReferences(int32_t value) override;
  // COM_HANDLE::AppendReadTask(parent) on every child's handle, in order.
  virtual void QueueChildrenReadTasks(READ_TASK* parent);
  // When the container's read task has finished.
  virtual void OnContainerLoaded() {}
  virtual void OnContainerSpare() {}

  // ---- children ----
  // Appends {reference to the handle, owned} unless the handle is a child.
  void AddChild(COM_HANDLE* handle, bool owned);
  // Removes the entry of the handle (its reference released).
  void RemoveChild(COM_HANDLE* handle);
  int32_t FindChildIndex(const COM_HANDLE* handle) const;
  // Removes the entries in [first, last).
  void EraseChildren(int32_t first, int32_t last);
  void ClearChildren();
  int32_t GetChildCount() const { return static_cast<int32_t>(m_children.size()); }
  // Entry i (i within 0 .. count - 1).
  const COM_INSTANCE& GetChild(int32_t i) const { return m_children[static_cast<size_t>(i)].child; }
  COM_INSTANCE& GetChild(int32_t i) { return m_children[static_cast<size_t>(i)].child; }
  bool IsChildOwned(int32_t i) const { return m_children[static_cast<size_t>(i)].owned != 0; }

  int32_t GetOldObjectCount() const { return static_cast<int32_t>(m_oldObjects.size()); }
  INDEX* GetOldObject(int32_t i) const { return m_oldObjects[static_cast<size_t>(i)]; }
  // Appends unless present.
  void AddOldObject(INDEX* object);
  // Empties the list (the objects are not touched).
  void ClearOldObjects() { m_oldObjects.clear(); }

  // Every child's packed id becomes a reference; derived classes call it
  // from their InstanciateReferences.
  void InstanciateReferences();
  // COM_HANDLE::Unload on every owned child that is a databank object.
  void UnloadChildren();

  // The lists read by "COM_CONT" and "OCOMCONT", waiting for "LOADCONT"
  // (owned; setting one frees the one it replaces).
  OBJECT_CONTAINER* GetPendingChildren() const { return m_pendingChildren; }
  void SetPendingChildren(OBJECT_CONTAINER* list);
  OBJECT_CONTAINER* GetPendingOldObjects() const { return m_pendingOldObjects; }
  void SetPendingOldObjects(OBJECT_CONTAINER* list);

  // The container's image fields (derived classes add theirs after them).
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // The chunk readers every container class inherits.
  static void ReadContainerV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadContainerV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadOldContainer(KCORE::IO_STREAM* stream, void* instance);
  static void ReadLoadContainerV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadLoadContainerV2(KCORE::IO_STREAM* stream, void* instance);

 private:
  void ReadChildren(KCORE::IO_STREAM* stream, int32_t version);
  void BindPendingLists(int32_t version);

  std::vector<CHILD_ENTRY> m_children;
  std::vector<INDEX*> m_oldObjects;
  OBJECT_CONTAINER* m_pendingChildren = nullptr;
  OBJECT_CONTAINER* m_pendingOldObjects = nullptr;
};

// The descriptor of KCOM::COMMUNICATOR_CONTAINER.
COMMUNICATOR_CONTAINER_DESCRIPTOR* GetCommunicatorContainerDescriptor();

}  // namespace KCOM
}  // namespace VYN
