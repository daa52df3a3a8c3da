#pragma once
// SINT::SEB_TURN_TO (class id 4183, behaviour kind 2): turns a character on
// the spot towards its target address through the entity's orient request
// and its human motion kit, and switches itself off when the turn left is
// within what the kit's orient animations cover, or when the orient has
// played out.
//
// Each update takes the heading to the target (BehaviourHeading.h). Not
// orienting yet: a heading of 0 or inside the kit's orient limits ends the
// behaviour; otherwise the entity is asked to orient, and an accepted
// request sets the entity's turn-to orienting flag. Orienting: the kit's
// blend state and turn are refreshed, and the behaviour ends once the
// entity stands again and its current animation has not come to its end.
//
// An orient refused while the entity stands ends the behaviour with a
// warning naming the entity; refused while it moves, the next update asks
// again. An update without a target address or without a human motion kit
// ends the behaviour with a warning naming the entity. Letting go of the
// references empties the target. Run-time only. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityBehaviorAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

class SEB_TURN_TO : public SCRIPT_ENTITY_BEHAVIOR_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4183;

  SEB_TURN_TO(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SEB_TURN_TO() override;

  void ReleaseReferences() override { m_target = COM_INSTANCE(); }
  void Update(SCRIPT_ENTITY_ABC* entity) override;
  int32_t GetKind() override { return KIND_TURN_TO; }

  void SetTarget(const COM_INSTANCE& address) { m_target = address; }
  // Nothing for a reference that names no script entity. Without a target
  // a new run-time address becomes it; then the target address (whichever
  // it is) takes the entity's global position, its rotation unchanged.
  void SetTargetFromEntity(const COM_INSTANCE& entity);
  const COM_INSTANCE& GetTarget() const { return m_target; }

  static SEB_TURN_TO* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  COM_INSTANCE m_target;
};

}  // namespace VYN::SINT
