// CHARACTER's collision entity: switching collision on, the floor height,
// the switches, the notifier and the sub-entity. Joining and leaving the
// collision manager with the node is in Character.cpp (OnNodeAttached,
// OnNodeDetached).
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Character/Character.h"

namespace VYN::SINT {

void CHARACTER::EnableCollision() {
  m_collision.SetNode(GetNodeHandle());
  // Following the node: the entity takes the node's place and matrix each
  // time it is synchronised, now first.
  m_collision.SetSavedStateValid(true);
  m_collision.CommitState();
  m_collision.SetActive(true);
  m_collision.SetPushRank(COLLISION_MODE_ENABLED);
  m_collision.SetGravityFlag(COLLISION_FLAG_ENABLED);
  m_collision.SetTestMask(COLLISION_PARAM_ENABLED);
  if (M3D::NODE* node = GetNode()) M3D::COLLISION_MANAGER::Instance()->PlaceNodeOnMeshes(node, true);
}

float CHARACTER::GetFloorHeight() {
  const POINT3D position = GetGlobalPosition();
  float height = position.y;
  if (M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer()) {
    float floor = height;
    if (manager->GetFloorHeight(m_collision, floor)) height = floor;
  }
  return height;
}

bool CHARACTER::IsRegisteredForCollision() {
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer();
  const COM_INSTANCE& node = GetNodeHandle();
  return manager != nullptr && !node.IsNull() && manager->IsNodeRegistered(node);
}

void CHARACTER::SetCollisionActive(uint8_t active) { m_collision.SetActive(active != 0); }
void CHARACTER::ScriptSetCollisionActive(bool active) { m_collision.SetActive(active); }
void CHARACTER::SetCollisionEntityActive(bool active) { m_collision.SetActive(active); }
void CHARACTER::SetMeshCollision(bool on) { m_collision.SetSweepTestable(on); }
bool CHARACTER::HasMeshCollision() { return m_collision.IsSweepTestable(); }
void CHARACTER::SetCollisionParam(int32_t value) { m_collision.SetTestMask(value); }
void CHARACTER::SetCollisionFlag(bool on) { m_collision.SetGravityFlag(on ? 1 : 0); }
bool CHARACTER::GetCollisionFlag() { return m_collision.GetGravityFlag() != 0; }
void CHARACTER::SetCollisionMode(int32_t mode) { m_collision.SetPushRank(mode); }
void CHARACTER::SetCollisionNotifier(M3D::COLLISION_NOTIFIER* notifier) { m_collision.SetNotifier(notifier); }
void CHARACTER::ClearCollisionNotifier() { m_collision.SetNotifier(nullptr); }

void CHARACTER::SetCollisionSubEntityNode(const COM_INSTANCE& node) {
  if (M3D::COLLISION_ENTITY* sub = m_collision.CreateSubEntity(node)) sub->SetGravityFlag(1);
}

}  // namespace VYN::SINT
