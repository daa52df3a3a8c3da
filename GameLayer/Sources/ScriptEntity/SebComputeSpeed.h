#pragma once
// SINT::SEB_COMPUTE_SPEED (class id 4182, behaviour kind 1): measures how far
// its entity's node moved since the previous update. The velocity is the
// displacement of one update (one frame), not divided by the frame time.
//
// Switching it on takes the node's position as the previous one, so the
// first velocity measures a frame of movement rather than the way from
// wherever the position was left; while it is off the previous position
// keeps its last value. An entity without a node moves nowhere: the update
// leaves the velocity as it is. Run-time only. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityBehaviorAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::SINT {

class SEB_COMPUTE_SPEED : public SCRIPT_ENTITY_BEHAVIOR_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4182;

  SEB_COMPUTE_SPEED(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SEB_COMPUTE_SPEED() override;

  void Update(SCRIPT_ENTITY_ABC* entity) override;
  int32_t GetKind() override { return KIND_COMPUTE_SPEED; }

  const VECTOR& GetVelocity() const { return m_velocity; }
  float GetSpeed() const { return m_velocity.GetLength(); }
  const POINT3D& GetPreviousPosition() const { return m_previousPosition; }

  static SEB_COMPUTE_SPEED* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 protected:
  void OnEnabled(SCRIPT_ENTITY_ABC* entity) override;

 private:
  POINT3D m_previousPosition{0.0f, 0.0f, 0.0f};
  VECTOR m_velocity{0.0f, 0.0f, 0.0f};
};

}  // namespace VYN::SINT
