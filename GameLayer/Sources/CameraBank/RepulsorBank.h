#pragma once
// Repulsor banks: the obstacles (RepulsorBankElm.h) that a camera bank names
// so that the camera systems keep their camera clear of them.
//
// SINT::REPULSOR_BANK_ABC (class id 4132, abstract): the ordered element
// list, a debug primitive set made by the constructor, the searches that a
// repulsor (Repulsor.h) runs over the elements, and the debug drawing into
// a script viewport (the set's node joins the engine viewport's camera
// handles). Script methods 16 ShowDebug (viewport) and 17 HideDebug
// (viewport). Chunk "RB_CHK" version 1: int32 count, then count element
// records {int32 length, the element's own chunk stream}; the list is
// emptied first; a count or a record that does not fit in the chunk is
// refused (warned) and reading stops there.
//
// SINT::ZONE_BANK_REPULSOR (class id 4134): elements of class
// ZONE_BANK_REPULSOR_ELM, and one vertical oriented box per element
// (UpdateBoxes): the rectangle fitted at its height, reaching 200 above
// and below it, that the plane camera hands to its collision query. Every
// change of the list marks the boxes out of date; UpdateBoxes rebuilds
// them only then. Its ShowDebug draws the boxes in yellow.
//
// An image's debug primitive set is not kept: a bank read from an image
// has none and draws nothing.
//
// Stored images (32-bit layout): REPULSOR_BANK_ABC: the communicator's 20
// bytes, DebugPrimitives 20 (not kept: written 0), Elements {begin, end,
// capacity} 24 (packed ids); 36 bytes. ZONE_BANK_REPULSOR: Boxes 36
// (elements of 144 bytes: the oriented box's image), BoxesDirty 48; 52
// bytes. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Point3D.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class REPULSOR_BANK_ELM_ABC;
class SCRIPT_PRIMITIVE_SET;

class REPULSOR_BANK_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4132;
  // The squared distance a crossing must beat to count.
  static constexpr float FARTHEST_CROSSING = 2.5e9f;
  static constexpr uint32_t DEBUG_PRIMITIVES_OFFSET = 20;
  static constexpr uint32_t ELEMENTS_OFFSET = 24;
  static constexpr uint32_t IMAGE_SIZE = 36;

  enum METHOD : int32_t {
    METHOD_SHOW_DEBUG = 16,
    METHOD_HIDE_DEBUG,
  };

  // The base, then a new dynamic primitive set for the debug drawing.
  REPULSOR_BANK_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~REPULSOR_BANK_ABC() override;

  // Every element entry from its packed id; DebugPrimitives null.
  void InstanciateReferences(int32_t value) override;
  // Every element entry and DebugPrimitives null.
  void ReleaseReferences() override;

  // ---- virtual operations, in slot order ----
  virtual void AddElement(const COM_INSTANCE& element);
  // The first entry naming the same object goes.
  virtual void RemoveElement(const COM_INSTANCE& element);
  virtual void ClearElements();
  virtual void CreateElement(COM_INSTANCE& element) = 0;
  // The element whose crossing with the segment lies nearest to from (of
  // the elements the segment crosses, in list order): its crossings are
  // copied into points, its index appended to indices; false when none.
  virtual bool FindNearestCrossing(const VECTOR& from, const VECTOR& to, std::vector<POINT3D>& points,
                                   std::vector<int32_t>& indices);
  // The first element that contains the point: its index and true; -1 and
  // false when none.
  virtual bool FindElementContaining(const VECTOR& point, int32_t& index);
  virtual bool AnyElementNear(const VECTOR& from, const VECTOR& to);
  // The primitive set's node joins the viewport's camera handles and every
  // element draws itself into the emptied set. Nothing without a viewport
  // or a set.
  virtual void ShowDebug(const COM_INSTANCE& viewport);
  // Empties the viewport's camera handles.
  virtual void HideDebug(const COM_INSTANCE& viewport);

  int32_t GetElementCount() const { return static_cast<int32_t>(m_elements.size()); }
  // The element (loaded on demand); null out of range.
  REPULSOR_BANK_ELM_ABC* GetElement(int32_t index) const;
  const COM_INSTANCE& GetDebugPrimitives() const { return m_debugPrimitives; }

  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static REPULSOR_BANK_ABC* From(const COM_INSTANCE& reference);

 protected:
  // The set, when there is one and the viewport has an engine viewport: the
  // set's node joined to its camera handles, the set emptied.
  SCRIPT_PRIMITIVE_SET* BeginDebug(const COM_INSTANCE& viewport);

  COM_INSTANCE m_debugPrimitives;
  std::vector<COM_INSTANCE> m_elements;
};

class ZONE_BANK_REPULSOR : public REPULSOR_BANK_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4134;
  // The boxes reach this far above and below the rectangles.
  static constexpr float BOX_HALF_HEIGHT = 200.0f;
  static constexpr uint32_t BOXES_OFFSET = 36;
  static constexpr uint32_t BOXES_DIRTY_OFFSET = 48;
  static constexpr uint32_t IMAGE_SIZE = 52;

  ZONE_BANK_REPULSOR(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~ZONE_BANK_REPULSOR() override;

  // Empties the boxes, then the base's.
  void ReleaseReferences() override;

  void AddElement(const COM_INSTANCE& element) override;
  void RemoveElement(const COM_INSTANCE& element) override;
  void ClearElements() override;
  // A new dynamic ZONE_BANK_REPULSOR_ELM.
  void CreateElement(COM_INSTANCE& element) override;
  // The twelve edges of every box; nothing while there is no box.
  void ShowDebug(const COM_INSTANCE& viewport) override;

  // Rebuilds the boxes when the list changed since the last rebuild: one per
  // loaded element with its four corners, in list order.
  void UpdateBoxes();
  const std::vector<KCORE::OBB>& GetBoxes() const { return m_boxes; }
  int32_t GetBoxCount() const { return static_cast<int32_t>(m_boxes.size()); }
  bool AreBoxesDirty() const { return m_boxesDirty; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static ZONE_BANK_REPULSOR* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  std::vector<KCORE::OBB> m_boxes;
  bool m_boxesDirty = false;
};

}  // namespace SINT
}  // namespace VYN
