#pragma once
// SINT::SEB_GO_TO_ADDRESS (class id 4184, behaviour kind 3): walks a
// character to its target address through the entity's walk and stop
// requests, and switches itself off once the character stands there.
//
// PrepareEntity readies the entity before each go-to request: it makes the
// entity's motion kit when it has none (false unless that is a human
// motion kit), clears the go-to walking flag and, when the entity is not
// standing, resets it to stand and sets the go-to stopping flag.
//
// Each update: with the stopping flag set it only clears it. Otherwise it
// takes the heading to the target (BehaviourHeading.h) and the horizontal
// distance (the height difference does not count). Farther than REACH with
// the walking flag clear, the entity walks along the heading; else the
// walking flag is set (the arrival: from then on only stop requests, even
// when the entity is pushed away again) and the entity is asked to stop,
// the behaviour ending once the entity stands and its current animation has
// not come to its end. Then the current animation's speed becomes its base
// speed times the speed factor.
//
// An update without a target address or without a human motion kit ends
// the behaviour with a warning naming the entity. Letting go of the
// references empties the target. Run-time only. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityBehaviorAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

class SEB_GO_TO_ADDRESS : public SCRIPT_ENTITY_BEHAVIOR_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4184;
  // At this horizontal distance or closer the target is reached.
  static constexpr float REACH = 50.0f;

  SEB_GO_TO_ADDRESS(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SEB_GO_TO_ADDRESS() override;

  void ReleaseReferences() override { m_target = COM_INSTANCE(); }
  void Update(SCRIPT_ENTITY_ABC* entity) override;
  int32_t GetKind() override { return KIND_GO_TO_ADDRESS; }

  void SetTarget(const COM_INSTANCE& address, float speedFactor) {
    m_target = address;
    m_speedFactor = speedFactor;
  }
  static bool PrepareEntity(SCRIPT_ENTITY_ABC* entity);
  const COM_INSTANCE& GetTarget() const { return m_target; }
  float GetSpeedFactor() const { return m_speedFactor; }

  static SEB_GO_TO_ADDRESS* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  COM_INSTANCE m_target;
  float m_speedFactor = 1.0f;
};

}  // namespace VYN::SINT
