#pragma once
// M3D::CAMERA (class 2007, entity kind 1): the entity of a node a viewport
// looks through. It holds the projection (focal angle in radians for a full
// 4:3 screen, aspect ratio, near and far distances), keeps the corners of
// its near-plane rectangle up to date and hands the projection to the render
// context when the viewport displaying it asks, once per change unless
// forced. It may hold a node, published to the display manager whenever the
// projection is applied. Loaded from "CAMERA__" version 1 or from a databank
// image. Script methods 16 (set the node) and 17 (clear it); four float
// properties. Never visible, draws nothing, not hit by rays.

#include <cstdint>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace M3D {

class SORTED_PORTAL_ZONE;

class CAMERA : public ENTITY_ABC, public CAMERA_ENTITY {
 public:
  static constexpr int32_t CLASS_ID = 2007;
  static constexpr uint32_t IMAGE_SIZE = 120;
  static constexpr int32_t PROPERTY_COUNT = 4;
  enum PROPERTY { FOCAL_ANGLE, ASPECT_RATIO, NEAR_DISTANCE, FAR_DISTANCE };
  // The property names, in registration order.
  static const char* const PROPERTY_NAMES[PROPERTY_COUNT];

  CAMERA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~CAMERA() override;
  CAMERA_ENTITY* GetCameraEntity() override { return this; }
  COM_INSTANCE* HeldNode() override { return &m_node; }
  CAMERA(const CAMERA&) = delete;
  CAMERA& operator=(const CAMERA&) = delete;

  // A node reference read from an image becomes a reference.
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override { m_node.Clear(); }
  void Display(void*) override {}
  bool IsVisible(void*) override { return false; }
  // One cylinder shared by every camera (base at the origin, axis y, radius
  // 35, height 200), set again on every call.
  KCORE::BOUNDING_VOLUME* GetBoundingVolume() override;

  float GetFocalAngle() const override { return m_focalAngle; }
  float GetAspectRatio() const override { return m_aspectRatio; }
  float GetNearDistance() const override { return m_near; }
  float GetFarDistance() const { return m_far; }
  // Equal values change nothing; others move the corners and mark the
  // projection dirty (the far distance moves no corner).
  void SetFocalAngle(float angle);
  void SetAspectRatio(float ratio);
  void SetNearClippingDistance(float distance);
  void SetFarClippingDistance(float distance);
  bool IsProjectionDirty() const { return m_dirty; }
  // Near-plane corners: (w, h), (-w, h), (-w, -h), (w, -h) at z = -near.
  const VECTOR& GetCorner(int32_t i) const { return m_corners[i & 3]; }

  // Applies the projection when dirty or forced (the field of view fitted
  // to the display manager's current viewport), then publishes the node to
  // the display manager and returns it (null without one).
  NODE* ApplyProjection(bool force);
  // The vertical field of view a focal angle gives in a viewport of that
  // size in percent.
  static float FieldOfViewInViewport(float focalAngle, float width, float height);

  // The record through which the camera's view is seen each frame, made on
  // first use and destroyed with the camera.
  SORTED_PORTAL_ZONE* GetSortedPortalZone();

  const COM_INSTANCE& GetNode() const { return m_node; }
  // Only a node (class 2002) is taken; anything else is refused with a
  // warning and the old node kept. A null reference clears it.
  bool SetNode(const COM_INSTANCE& node);
  void ClearNode() { m_node.Clear(); }
  void CallMethod(int32_t number, const void* arguments, void* result);
  float GetProperty(int32_t property) const;
  void SetProperty(int32_t property, float value);

  // "CAMERA__" version 1: four floats; false (logged, nothing changed) when
  // the stream does not hold them. Writes the same on a writing stream.
  bool ReadBody(KCORE::IO_STREAM& stream);
  void WriteBody(KCORE::IO_STREAM& stream) const;
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  void ComputeCorners();

  float m_focalAngle = 1.0471976f;
  float m_aspectRatio = 1.3333334f;
  float m_near = 1.0f;
  float m_far = 15000.0f;
  VECTOR m_corners[4];
  COM_INSTANCE m_node;
  bool m_dirty = true;
  SORTED_PORTAL_ZONE* m_sortedZone = nullptr;
};

}  // namespace M3D
}  // namespace VYN
