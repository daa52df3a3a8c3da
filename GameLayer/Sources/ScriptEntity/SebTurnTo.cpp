// SEB_TURN_TO: turning a character on the spot towards an address.
#include "GameLayer/Sources/ScriptEntity/SebTurnTo.h"

#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "GameLayer/Sources/ScriptEntity/BehaviourHeading.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor takes this function's address and the function in turn
// names the descriptor.
void InitTurnToClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_turnToDescriptor(VYN_STRING(""), SEB_TURN_TO::CLASS_ID, nullptr,
                                                 static_cast<int32_t>(sizeof(SEB_TURN_TO)), &InitTurnToClass,
                                                 VYN_STRING(""));

void InitTurnToClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SEB_TURN_TO, &s_turnToDescriptor>(descriptor);
}

}  // namespace

SEB_TURN_TO::SEB_TURN_TO(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_ENTITY_BEHAVIOR_ABC(descriptor, handle) {}

SEB_TURN_TO::~SEB_TURN_TO() = default;

void SEB_TURN_TO::SetTargetFromEntity(const COM_INSTANCE& entity) {
  SCRIPT_ENTITY_ABC* source = SCRIPT_ENTITY_ABC::From(entity);
  if (source == nullptr) return;
  // The address is created only once and reused by later calls. The position is copied at the time
  // of the call, so the target does not follow an entity that moves afterwards.
  if (m_target.IsNull()) m_target = COM_INSTANCE(ADDRESS::GetClassDescriptor()->CreateInstance());
  if (ADDRESS* address = ADDRESS::From(m_target)) address->SetPosition(source->GetGlobalPosition());
}

void SEB_TURN_TO::Update(SCRIPT_ENTITY_ABC* entity) {
  if (entity == nullptr) return;
  const ADDRESS* target = ADDRESS::From(m_target);
  HUMAN_MOTION_KIT* kit = HUMAN_MOTION_KIT::From(entity->GetMotionKit());
  // Both are needed below: the address gives the heading, the kit gives the limits and carries out
  // the turn.
  if (target == nullptr || kit == nullptr) {
    WarnOfEntity("SEB_TURN_TO::Update", entity,
                 target == nullptr ? "no address to turn to" : "no human motion kit to turn with");
    SetEnabled(false, entity);
    return;
  }
  const float heading = BehaviourHeading(*entity, target->GetPosition());

  if (entity->IsTurnToOrienting()) {
    kit->UpdateBlendInfos();
    kit->UpdateTurn(heading, false, false);
    // The limits further down are not consulted while orienting, so a heading that has become
    // small does not cut the running turn short.
    if (entity->IsStanding() && !kit->IsAnimationFinished(true)) SetEnabled(false, entity);
    return;
  }

  float negative = 0.0f;
  float positive = 0.0f;
  // If the limits are -30 and 45, headings of -20 and 40 end the behaviour, while -30 and 45
  // themselves still ask for a turn because the comparisons are strict. With both limits at 0 only
  // a heading of exactly 0 ends it here.
  kit->GetOrientLimits(negative, positive);
  // What is left is smaller than every orient animation covers.
  if (heading == 0.0f || (heading < 0.0f && heading > negative) || (heading > 0.0f && heading < positive)) {
    SetEnabled(false, entity);
    return;
  }
  // Read before Orient so that a refusal is judged by the state the entity was in when asked.
  const bool standing = entity->IsStanding();
  if (entity->Orient(heading)) {
    // From the next update on this flag selects the orienting branch above, so Orient is not
    // requested again.
    entity->SetTurnToOrienting(true);
  } else if (standing) {
    WarnOfEntity("SEB_TURN_TO::Update", entity, "the motion kit refused to orient the standing entity");
    SetEnabled(false, entity);
  }
}

SEB_TURN_TO* SEB_TURN_TO::From(const COM_INSTANCE& reference) {
  // The empty test comes first so that a null handle never reaches the address check.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<SEB_TURN_TO>(reference.GetCommunicator(0));
}

KCOM::COMMUNICATOR_DESCRIPTOR* SEB_TURN_TO::GetClassDescriptor() { return &s_turnToDescriptor; }

}  // namespace VYN::SINT
