#pragma once
// M3D::TWIN_PORTAL (class 2015, entity kind 4, chunk "TWIN_P" versions 7 to
// 12): the portal that leads into another zone. It is paired with a twin,
// another portal node placed in the destination zone; the view through it
// is the view from a virtual eye that stepped through the opening and came
// out of the twin turned half a turn about Y (ComputeView). Rays that cross
// its surfaces towards its local -Z go on in the twin's zone, and nodes
// that move through it change zone (IsCrossedBy).
//
// While a ray goes on in the twin's zone the portal's ray guard is set, so
// that the continued cast does not come back through this portal; it is
// cleared when the continued cast returns, so every separate query is
// answered. A twin portal without its twin node is never crossed (by the
// view, by rays or by moving nodes). Script methods 16 (set the twin node),
// 17 (clear it), 18 (bool: disable, flags 0x10 and 0x2; enabled again, the
// portal's volume is in its node's space again if it was before the
// disabling). Main thread only.

#include <cstdint>

#include "3DEngine/Sources/SceneGraph/Entities/Portal/PortalAbc.h"

namespace VYN::M3D {

class TWIN_PORTAL : public PORTAL_ABC, public TWIN_PORTAL_CROSSING {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_TWIN_PORTAL;
  static constexpr int32_t FIRST_METHOD = 16;

  TWIN_PORTAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~TWIN_PORTAL() override;
  TWIN_PORTAL_CROSSING* GetTwinPortalCrossing() override { return this; }
  COM_INSTANCE* HeldNode() override { return &m_twin; }

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  void Display(void*) override {}
  bool RayCast(RAY_CAST_PARAMETERS& query, bool* descend) override;
  COM_INSTANCE GetTwinNodeReference() const override { return m_twin; }
  bool ComputeView(const MATRIX& eye, const MATRIX& portal, SORTED_PORTAL_ZONE* record) override;

  // ---- the crossing interface ----
  bool IsCrossedBy(RAY_CAST_PARAMETERS& query) override;
  NODE* GetTwinNode() override;

  // A null reference clears it; anything but a node is refused (logged).
  bool SetTwinNode(const COM_INSTANCE& node);
  void ClearTwinNode() { m_twin.Clear(); }
  // Disabling sets flags 0x10 and 0x2. Enabling clears 0x10 and puts 0x2
  // back as it was before the disabling (cleared when that is not known: the
  // portal was not disabled here), so that a portal whose bounding volume is
  // in its node's space is not tested where the world's origin is.
  void SetDisabled(bool on);
  bool IsRayGuardSet() const { return m_rayGuard != 0; }
  // Method n (16 to 18) with its argument block, read through the argument
  // reader (a null block reads as zeros); false for another.
  bool CallMethod(int32_t n, const void* arguments);

  // The portal body, then the twin node as a stored reference.
  bool ReadChunkBody(KCORE::IO_STREAM& stream, int32_t version);
  template <int32_t VERSION>
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  COM_INSTANCE m_twin;
  int32_t m_rayGuard = 0;
  // Flag 0x2 before SetDisabled(true): 1 set, 0 clear, -1 not known.
  int8_t m_localVolumeBeforeDisabling = -1;
};

}  // namespace VYN::M3D
