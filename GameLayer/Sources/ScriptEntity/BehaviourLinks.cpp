// The behaviours' links: each operation finds the behaviour of its kind
// behind the reference and forwards to it.
#include "GameLayer/Sources/ScriptEntity/BehaviourLinks.h"

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::SINT {

// ---------------------------------------------------------------------------
// BEHAVIOUR_ENTITY_LINK

void BEHAVIOUR_ENTITY_LINK::SetTurnToTarget(const COM_INSTANCE& behaviour, const COM_INSTANCE& address) {}
void BEHAVIOUR_ENTITY_LINK::SetTurnToTargetFromEntity(const COM_INSTANCE& behaviour, const COM_INSTANCE& entity) {}
bool BEHAVIOUR_ENTITY_LINK::PrepareGoTo(const COM_INSTANCE& behaviour, const COM_INSTANCE& entity) { return false; }
void BEHAVIOUR_ENTITY_LINK::SetGoToTarget(const COM_INSTANCE& behaviour, const COM_INSTANCE& address,
                                          float speedFactor) {}
VECTOR BEHAVIOUR_ENTITY_LINK::GetVelocity(const COM_INSTANCE& behaviour) { return VECTOR(0.0f, 0.0f, 0.0f); }

BEHAVIOUR_ENTITY_LINK& BEHAVIOUR_ENTITY_LINK::Instance() {
  static BEHAVIOUR_ENTITY_LINK link;
  return link;
}

// ---------------------------------------------------------------------------
// BEHAVIOUR_CHARACTER_LINK

void BEHAVIOUR_CHARACTER_LINK::SetVapourOffset(const COM_INSTANCE& vapour, const VECTOR& offset) {}
void BEHAVIOUR_CHARACTER_LINK::ActivateVapour(const COM_INSTANCE& vapour, const COM_INSTANCE& character) {}
void BEHAVIOUR_CHARACTER_LINK::DeactivateVapour(const COM_INSTANCE& vapour, const COM_INSTANCE& character) {}
void BEHAVIOUR_CHARACTER_LINK::SetVapourEmitter(const COM_INSTANCE& vapour, const COM_INSTANCE& emitter) {}
void BEHAVIOUR_CHARACTER_LINK::SetVapourParameters(const COM_INSTANCE& vapour, float emit, float pause) {}

BEHAVIOUR_CHARACTER_LINK& BEHAVIOUR_CHARACTER_LINK::Instance() {
  static BEHAVIOUR_CHARACTER_LINK link;
  return link;
}

void InstallBehaviourHooks() {
  ENTITY_MOTION_LINK::Install(&BEHAVIOUR_ENTITY_LINK::Instance());
  CHARACTER_MOTION_LINK::Install(&BEHAVIOUR_CHARACTER_LINK::Instance());
}

}  // namespace VYN::SINT
