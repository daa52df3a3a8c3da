// SEB_GO_TO_ADDRESS: walking a character to an address.
#include "GameLayer/Sources/ScriptEntity/SebGoToAddress.h"

#include <cmath>

#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "GameLayer/Sources/ScriptEntity/BehaviourHeading.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below stores this function's address while the function's
// template argument names the descriptor.
void InitGoToClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_goToDescriptor(VYN_STRING(""), SEB_GO_TO_ADDRESS::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(SEB_GO_TO_ADDRESS)), &InitGoToClass,
                                               VYN_STRING(""));

void InitGoToClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SEB_GO_TO_ADDRESS, &s_goToDescriptor>(descriptor);
}

}  // namespace

SEB_GO_TO_ADDRESS::SEB_GO_TO_ADDRESS(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_ENTITY_BEHAVIOR_ABC(descriptor, handle) {}

SEB_GO_TO_ADDRESS::~SEB_GO_TO_ADDRESS() = default;

bool SEB_GO_TO_ADDRESS::PrepareEntity(SCRIPT_ENTITY_ABC* entity) {
  // The motion kit is created before it is tested, so an entity that arrives without one can still
  // pass; false is returned before any flag or pose has changed.
  if (entity == nullptr) return false;
  if (entity->GetMotionKit().IsNull()) entity->CreateMotionKit();
  if (!entity->HasHumanMotionKit()) return false;
  entity->SetGoToWalking(false);
  if (!entity->IsStanding()) {
    entity->ResetToStand();
    // Update spends one call clearing this flag, so the first walk request comes an update after
    // the reset to stand.
    entity->SetGoToStopping(true);
  }
  return true;
}

void SEB_GO_TO_ADDRESS::Update(SCRIPT_ENTITY_ABC* entity) {
  if (entity == nullptr) return;
  if (entity->IsGoToStopping()) {
    entity->SetGoToStopping(false);
    return;
  }
  const ADDRESS* target = ADDRESS::From(m_target);
  HUMAN_MOTION_KIT* kit = HUMAN_MOTION_KIT::From(entity->GetMotionKit());
  // The target is empty after ReleaseReferences or before SetTarget, so both pointers are tested
  // before either is used.
  if (target == nullptr || kit == nullptr) {
    WarnOfEntity("SEB_GO_TO_ADDRESS::Update", entity,
                 target == nullptr ? "no address to go to" : "no human motion kit to walk with");
    SetEnabled(false, entity);
    return;
  }
  const POINT3D& goal = target->GetPosition();
  const float heading = BehaviourHeading(*entity, goal);
  const POINT3D position = entity->GetGlobalPosition();
  const float dx = position.x - goal.x;
  const float dz = position.z - goal.z;
  // With dx 30 and dz 40 the distance is 50, which equals REACH and already counts as arrived,
  // since only a greater distance walks.
  const float distance = std::sqrt(dx * dx + dz * dz);

  if (distance > REACH && !entity->IsGoToWalking()) {
    entity->Walk(heading);
  } else {
    // The flag lives on the entity, not on this behaviour. It outlasts the request, so
    // PrepareEntity has to clear it or the next request would stop without walking.
    entity->SetGoToWalking(true);
    entity->StopMoving(heading);
    if (entity->IsStanding() && !kit->IsAnimationFinished(true)) SetEnabled(false, entity);
  }
  // Comes after the walk or stop request so that the factor applies to the animation current after
  // that request.
  entity->SetAnimationSpeedFactor(m_speedFactor);
}

SEB_GO_TO_ADDRESS* SEB_GO_TO_ADDRESS::From(const COM_INSTANCE& reference) {
  // The handle address is checked before the communicator is fetched; an object of another class
  // gives null.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<SEB_GO_TO_ADDRESS>(reference.GetCommunicator(0));
}

KCOM::COMMUNICATOR_DESCRIPTOR* SEB_GO_TO_ADDRESS::GetClassDescriptor() { return &s_goToDescriptor; }

}  // namespace VYN::SINT
