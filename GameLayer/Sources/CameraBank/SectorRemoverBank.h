#pragma once
// Remover banks: lists of boxes in which the camera may pass through the
// level's collision geometry. A camera bank names one; the plane camera
// system clears the collision meshes' removed cells
// (COLLISION_MANAGER::UnmarkMeshCells), brings the boxes up to date and
// marks the cells that each box covers (COLLISION_MANAGER::MarkMeshCells).
//
// SINT::REMOVER_BANK_ABC (class id 4164, abstract): name, info, the ordered
// element list (SectorRemoverBankElm.h) and a debug primitive set made by
// the constructor. Chunk "RBA_CHK" version 1: int32 count, then count
// element records {int32 length, the element's own chunk stream}; the list
// is emptied first; a count or a record that does not fit in the chunk is
// refused (warned) and reading stops there. No script methods.
//
// SINT::SECTOR_REMOVER_BANK (class id 4166): elements of class
// SECTOR_REMOVER_BANK_ELM and the derived array of their boxes, one copy
// per element in list order, rebuilt by UpdateBoxes only after the list
// changed. GetBoxes answers the array and its own size (-1 and null before
// the first UpdateBoxes, and after ClearElements until the next).
//
// Element indexes are checked (out of range: null or nothing). An image's
// debug primitive set is not kept (a bank read from an image has none), nor
// its box array, which the next UpdateBoxes builds again.
//
// Stored images (32-bit layout): REMOVER_BANK_ABC: the communicator's 20
// bytes, Name 20, Info 32, Elements {begin, end, capacity} 44 (packed ids),
// DebugPrimitives 56 (not kept: written 0); 60 bytes. SECTOR_REMOVER_BANK:
// Boxes 60 (not kept: written 0), BoxesDirty 64 (read as set, so that the
// array is built again); 68 bytes. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace SINT {

class REMOVER_BANK_ELM_ABC;
class SECTOR_REMOVER_BANK_ELM;

class REMOVER_BANK_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4164;
  static constexpr uint32_t NAME_OFFSET = 20;
  static constexpr uint32_t INFO_OFFSET = 32;
  static constexpr uint32_t ELEMENTS_OFFSET = 44;
  static constexpr uint32_t DEBUG_PRIMITIVES_OFFSET = 56;
  static constexpr uint32_t IMAGE_SIZE = 60;

  // The base, then a new dynamic primitive set for the debug drawing.
  REMOVER_BANK_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~REMOVER_BANK_ABC() override;

  // Every element entry from its packed id; DebugPrimitives null.
  void InstanciateReferences(int32_t value) override;
  // Every element entry and DebugPrimitives null.
  void ReleaseReferences() override;

  // ---- virtual operations, in slot order ----
  virtual void CreateElement(COM_INSTANCE& element) = 0;
  // Appended; a null reference is refused (warned).
  virtual void AddElement(const COM_INSTANCE& element);
  virtual void RemoveElementAt(int32_t index);
  // The first entry naming the same object goes.
  virtual void RemoveElement(const COM_INSTANCE& element);
  virtual void ClearElements();
  // Null out of range.
  virtual COM_INSTANCE* GetElementRef(int32_t index);
  virtual REMOVER_BANK_ELM_ABC* GetElement(int32_t index);
  virtual int32_t GetElementCount() { return static_cast<int32_t>(m_elements.size()); }
  virtual bool Contains(const COM_INSTANCE& element);
  virtual int32_t IndexOf(const COM_INSTANCE& element);

  // The primitive set's node joins the viewport's camera handles, the set is
  // emptied and every element draws itself. Nothing without a viewport or a
  // set.
  void ShowDebug(const COM_INSTANCE& viewport);
  // The primitive set's node leaves the viewport's camera handles.
  void HideDebug(const COM_INSTANCE& viewport);
  // Name and Info, then a copy of each of the other's elements appended
  // (through the element's own copy).
  void CopyFromBank(REMOVER_BANK_ABC* other);

  const VYN_STRING& GetName() const { return m_name; }
  const VYN_STRING& GetInfo() const { return m_info; }
  void SetName(const VYN_STRING& name) { m_name = name; }
  void SetInfo(const VYN_STRING& info) { m_info = info; }
  const COM_INSTANCE& GetDebugPrimitives() const { return m_debugPrimitives; }

  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static REMOVER_BANK_ABC* From(const COM_INSTANCE& reference);

 private:
  VYN_STRING m_name;
  VYN_STRING m_info;
  std::vector<COM_INSTANCE> m_elements;
  COM_INSTANCE m_debugPrimitives;
};

class SECTOR_REMOVER_BANK : public REMOVER_BANK_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4166;
  static constexpr uint32_t BOXES_OFFSET = 60;
  static constexpr uint32_t BOXES_DIRTY_OFFSET = 64;
  static constexpr uint32_t IMAGE_SIZE = 68;

  SECTOR_REMOVER_BANK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SECTOR_REMOVER_BANK() override;

  // Releases the boxes, then the base's.
  void ReleaseReferences() override;

  // A new dynamic SECTOR_REMOVER_BANK_ELM.
  void CreateElement(COM_INSTANCE& element) override;
  void AddElement(const COM_INSTANCE& element) override;
  void RemoveElementAt(int32_t index) override;
  void RemoveElement(const COM_INSTANCE& element) override;
  void ClearElements() override;

  // When the list changed since the last rebuild: a new array with a copy
  // of each element's box (an empty box for an entry that is no loaded
  // sector element).
  void UpdateBoxes();
  // The array and its size; null and -1 while there is none.
  void GetBoxes(const KCORE::AABB*& boxes, int32_t& count) const;
  // The index of the first element whose box has the same centre, minimum
  // and maximum (each coordinate within 0.001) and exactly the same
  // largest size as the given element's; -1 when none (or the given
  // reference is no loaded sector element).
  int32_t IndexOfSameBox(const COM_INSTANCE& element);
  // The base copy, then UpdateBoxes.
  void CopyFrom(SECTOR_REMOVER_BANK* other);
  bool AreBoxesDirty() const { return m_boxesDirty; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static SECTOR_REMOVER_BANK* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  void ReleaseBoxes();

  // The array exists only after UpdateBoxes (hasBoxes), possibly empty.
  std::vector<KCORE::AABB> m_boxes;
  bool m_hasBoxes = false;
  bool m_boxesDirty = false;
};

}  // namespace SINT
}  // namespace VYN
