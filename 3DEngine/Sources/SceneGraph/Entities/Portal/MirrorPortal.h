#pragma once
// M3D::MIRROR_PORTAL (class 2014, entity kind 5, chunk "MIRROR_P" versions
// 7 to 12): the portal that shows its own zone reflected in its plane.
// Seen by the view traversal it yields a mirror record whose virtual eye is
// the eye reflected through the plane z = 0 of the portal node's space
// (ComputeView). Its screen region is marked by a stencil mask and a
// far-depth mask (a depth copy of each surface, made when the chunk is
// read, pushed out to its far depth) before the reflection is drawn; its
// surfaces (the glass) are drawn over the reflection by the record's
// surface passes, or, while the viewport's portal views are off or for a
// dynamic-reflection mirror in a zone with flagged mirrors, as ordinary
// content of their zone (blended ones deferred to the transparent lists).
// Rays stop on its surfaces. Main thread only.

#include <cstdint>

#include "3DEngine/Sources/SceneGraph/Entities/Portal/PortalAbc.h"

namespace VYN::M3D {

class MIRROR_PORTAL : public PORTAL_ABC {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_MIRROR_PORTAL;

  MIRROR_PORTAL(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~MIRROR_PORTAL() override;

  // The context is the DISPLAY_PARAMETERS whose current node is the
  // mirror's node.
  void Display(void* context) override;
  void DrawPrimitivePass1(NODE& node, int32_t primitive, int32_t value) override;
  bool RayCast(RAY_CAST_PARAMETERS& query, bool* descend) override;
  void DrawFarDepth(const MATRIX& world, const MATRIX& viewer, int32_t mirrorLevel) override;
  void DrawStencilMask(const MATRIX& world, const MATRIX& viewer, int32_t mirrorLevel) override;
  bool ComputeView(const MATRIX& eye, const MATRIX& portal, SORTED_PORTAL_ZONE* record) override;

  // The portal body, then the depth copies.
  bool ReadChunkBody(KCORE::IO_STREAM& stream, int32_t version);
  template <int32_t VERSION>
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // Draws surface i at once: its shader current, culling off, lighting as
  // given, the node's global matrix as world matrix (the default one
  // without a node), alpha testing as given.
  void DrawSurfaceNow(int32_t i, NODE* node, bool lighting, bool alphaTest);
  // The squared distance from the current camera node to the volume's
  // centre (moved by the node with flag 0x2).
  float CameraDepth(NODE* node);
};

}  // namespace VYN::M3D
