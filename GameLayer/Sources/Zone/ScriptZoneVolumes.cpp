// SCRIPT_ZONE's volume editing: the trigger's volume list, prisms and boxes,
// corners, editing in world coordinates, centring the node on the volumes,
// merging and copying zones.
//
// Volumes are kept in the frame of the zone's node. World-space editing
// carries a prism into that frame by the inverse of the node's global
// matrix and then centres the node on the volumes, which leaves every
// volume where it was in the world.
#include <cmath>

#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// The prism of the base A B C D (D's y plays no part: the sides are
// vertical) raised by height; false for a flat or degenerate prism, or one
// whose corners cannot be computed.
bool ZonePrism(const VECTOR& a, const VECTOR& b, const VECTOR& c, const VECTOR& d, float height, HEXAHEDRON& out) {
  HEXAHEDRON prism;
  if (!prism.SetFromPoints(a, b, c, d, height)) return false;
  if (!prism.ComputeCorners()) return false;
  out = prism;
  return true;
}

MATRIX ZoneInverse(const MATRIX& m) {
  MATRIX inverse;
  inverse.SetInverseAffine(m);
  return inverse;
}

}  // namespace

int32_t SCRIPT_ZONE::GetVolumeCount() {
  M3D::TRIGGER* trigger = GetTrigger();
  return trigger != nullptr ? trigger->GetVolumeCount() : 0;
}

void SCRIPT_ZONE::RemoveVolume(int32_t index) {
  if (M3D::TRIGGER* trigger = GetTrigger()) trigger->RemoveVolume(index);
}

void SCRIPT_ZONE::ClearVolumes() {
  if (M3D::TRIGGER* trigger = GetTrigger()) trigger->ClearVolumes();
}

void SCRIPT_ZONE::SetVolumeValue(int32_t index, uint32_t value) {
  M3D::TRIGGER* trigger = GetTrigger();
  if (trigger == nullptr) return;
  if (index == -1)
    trigger->SetAllVolumeValues(COLOR(value));
  else
    trigger->SetVolumeValue(index, COLOR(value));
}

bool SCRIPT_ZONE::IsVolumeClosed(int32_t index) {
  M3D::TRIGGER* trigger = GetTrigger();
  const HEXAHEDRON* shape = trigger != nullptr ? trigger->GetVolumeShape(index) : nullptr;
  return shape != nullptr && shape->ComputeCorners();
}

float SCRIPT_ZONE::GetVolumeHeight(int32_t index) {
  M3D::TRIGGER* trigger = GetTrigger();
  const HEXAHEDRON* shape = trigger != nullptr ? trigger->GetVolumeShape(index) : nullptr;
  VECTOR top;
  VECTOR bottom;
  if (shape == nullptr || !shape->GetCorner(top, 4, 0, 2) || !shape->GetCorner(bottom, 4, 0, 3)) return -1.0f;
  return top.y - bottom.y;
}

bool SCRIPT_ZONE::GetVolumeBaseCorners(int32_t index, VECTOR& a, VECTOR& b, VECTOR& c, VECTOR& d) {
  M3D::TRIGGER* trigger = GetTrigger();
  M3D::NODE* node = GetNode();
  const HEXAHEDRON* shape = trigger != nullptr ? trigger->GetVolumeShape(index) : nullptr;
  if (shape == nullptr || node == nullptr) return false;
  VECTOR corners[4];
  if (!shape->GetCorner(corners[0], 3, 4, 0) || !shape->GetCorner(corners[1], 3, 5, 0) ||
      !shape->GetCorner(corners[2], 3, 5, 1) || !shape->GetCorner(corners[3], 3, 4, 1))
    return false;
  const MATRIX& global = node->GetGlobalMatrix();
  global.TransformPoint(corners[0], a);
  global.TransformPoint(corners[1], b);
  global.TransformPoint(corners[2], c);
  global.TransformPoint(corners[3], d);
  return true;
}

bool SCRIPT_ZONE::GetGlobalCorner(int32_t volume, int32_t faceA, int32_t faceB, int32_t faceC, VECTOR& out) {
  out = VECTOR(0.0f, 0.0f, 0.0f);
  M3D::TRIGGER* trigger = GetTrigger();
  M3D::NODE* node = GetNode();
  const HEXAHEDRON* shape = trigger != nullptr ? trigger->GetVolumeShape(volume) : nullptr;
  const COM_HANDLE* handle = GetHandle();
  const int32_t id = handle != nullptr ? handle->GetObjectId() : 0;
  if (shape == nullptr || node == nullptr) {
    LogWarning("SCRIPT_ZONE::GetGlobalCorner : zone %d has no volume %d", id, volume);
    return false;
  }
  VECTOR corner;
  if (!shape->GetCorner(corner, faceA, faceB, faceC)) {
    LogWarning("SCRIPT_ZONE::GetGlobalCorner : faces %d, %d and %d of volume %d of zone %d do not meet in a point",
               faceA, faceB, faceC, volume, id);
    return false;
  }
  node->GetGlobalMatrix().TransformPoint(corner, out);
  return true;
}

void SCRIPT_ZONE::SetBox(const VECTOR& centre, const VECTOR& axis1, const VECTOR& axis2, const VECTOR& axis3,
                         float extent1, float extent2, float extent3) {
  M3D::TRIGGER* trigger = GetTrigger();
  if (trigger == nullptr) return;
  // A zone's volumes keep the faces of a prism: faces 2 and 3 (top and
  // bottom) are the planes of the box's third axis, and the zone banks take
  // the floor's rectangle from face 3. The most upright of the three axes
  // takes that place, the others turned round with it (the same box).
  const VECTOR axes[3] = {axis1, axis2, axis3};
  const float extents[3] = {extent1, extent2, extent3};
  int32_t up = 2;
  for (int32_t i = 0; i < 2; ++i)
    if (std::fabs(axes[i].y) > std::fabs(axes[up].y)) up = i;
  const int32_t first = (up + 1) % 3;
  const int32_t second = (up + 2) % 3;
  KCORE::OBB box;
  box.Set(centre, axes[first], axes[second], axes[up], extents[first], extents[second], extents[up]);
  trigger->SetSingleVolume(box);
}

bool SCRIPT_ZONE::AddPrismVolume(const VECTOR& a, const VECTOR& b, const VECTOR& c, const VECTOR& d, float height) {
  M3D::TRIGGER* trigger = GetTrigger();
  HEXAHEDRON prism;
  if (trigger == nullptr || !ZonePrism(a, b, c, d, height, prism)) return false;
  trigger->AddVolumeDefault(prism);
  return true;
}

bool SCRIPT_ZONE::AddVolumeFromPoints(const VECTOR& a, const VECTOR& b, const VECTOR& c, const VECTOR& d,
                                      float height) {
  M3D::TRIGGER* trigger = GetTrigger();
  M3D::NODE* node = GetNode();
  HEXAHEDRON prism;
  if (trigger == nullptr || node == nullptr || !ZonePrism(a, b, c, d, height, prism)) return false;
  prism.Transform(ZoneInverse(node->GetGlobalMatrix()));
  trigger->AddVolumeDefault(prism);
  CenterNodeOnVolumes();
  return true;
}

bool SCRIPT_ZONE::SetVolumeFromPoints(int32_t index, const VECTOR& a, const VECTOR& b, const VECTOR& c,
                                      const VECTOR& d, float height) {
  M3D::TRIGGER* trigger = GetTrigger();
  M3D::NODE* node = GetNode();
  HEXAHEDRON prism;
  if (trigger == nullptr || node == nullptr || trigger->GetVolumeShape(index) == nullptr ||
      !ZonePrism(a, b, c, d, height, prism))
    return false;
  prism.Transform(ZoneInverse(node->GetGlobalMatrix()));
  trigger->SetVolumeShape(index, prism);
  CenterNodeOnVolumes();
  return true;
}

bool SCRIPT_ZONE::CenterNodeOnVolumes() {
  M3D::TRIGGER* trigger = GetTrigger();
  M3D::NODE* node = GetNode();
  if (trigger == nullptr || node == nullptr) return false;
  trigger->TransformVolumes(node->GetGlobalMatrix());
  VECTOR centre;
  // Without a centre the volumes stay in world coordinates.
  if (!trigger->GetVolumesCenter(centre)) return false;
  MATRIX placed = MATRIX::IDENTITY;
  placed.SetTranslation(centre);
  WriteGlobalMatrix(*node, placed);
  trigger->TransformVolumes(ZoneInverse(placed));
  return true;
}

void SCRIPT_ZONE::MergeZone(SCRIPT_ZONE& other) {
  if (&other == this) return;
  M3D::TRIGGER* trigger = GetTrigger();
  M3D::TRIGGER* otherTrigger = other.GetTrigger();
  M3D::NODE* node = GetNode();
  M3D::NODE* otherNode = other.GetNode();
  if (trigger == nullptr || otherTrigger == nullptr || node == nullptr || otherNode == nullptr) return;
  // This zone's volumes into world coordinates, and its node onto the
  // world's frame so that they are in the node's frame too (a node left
  // turned would turn them once more when centring).
  trigger->TransformVolumes(node->GetGlobalMatrix());
  WriteGlobalMatrix(*node, MATRIX::IDENTITY);
  const MATRIX otherGlobal = otherNode->GetGlobalMatrix();
  otherTrigger->TransformVolumes(otherGlobal);
  for (int32_t i = 0; i < otherTrigger->GetVolumeCount(); ++i)
    if (const HEXAHEDRON* shape = otherTrigger->GetVolumeShape(i)) trigger->AddVolumeDefault(*shape);
  otherTrigger->TransformVolumes(ZoneInverse(otherGlobal));
  CenterNodeOnVolumes();
}

void SCRIPT_ZONE::CopyZone(SCRIPT_ZONE& other) {
  if (&other == this) return;
  m_guid.Assign(other.m_guid);
  m_listsPresent = other.m_listsPresent;
  for (int32_t list = 0; list < LIST_COUNT; ++list) {
    m_listSettings[list] = other.m_listSettings[list];
    CameraList(list) = other.CameraList(list);
  }
  M3D::NODE* node = GetNode();
  M3D::NODE* otherNode = other.GetNode();
  if (node != nullptr && otherNode != nullptr) WriteGlobalMatrix(*node, otherNode->GetGlobalMatrix());
  M3D::TRIGGER* trigger = GetTrigger();
  M3D::TRIGGER* otherTrigger = other.GetTrigger();
  if (trigger != nullptr && otherTrigger != nullptr) trigger->Assign(*otherTrigger);
}

}  // namespace VYN::SINT
