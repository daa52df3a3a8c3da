// The behaviours' links: each operation finds the behaviour of its kind
// behind the reference and forwards to it.
#include "GameLayer/Sources/ScriptEntity/BehaviourLinks.h"

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptEntity/SebComputeSpeed.h"
#include "GameLayer/Sources/ScriptEntity/SebGoToAddress.h"
#include "GameLayer/Sources/ScriptEntity/SebTurnTo.h"
#include "GameLayer/Sources/ScriptEntity/SebVapour.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::SINT {

// ---------------------------------------------------------------------------
// BEHAVIOUR_ENTITY_LINK

void BEHAVIOUR_ENTITY_LINK::SetTurnToTarget(const COM_INSTANCE& behaviour, const COM_INSTANCE& address) {
  // From answers null when the reference is empty or names another kind of behaviour, and the call
  // is then dropped without a word; the forwards below rely on the same test.
  if (SEB_TURN_TO* turnTo = SEB_TURN_TO::From(behaviour)) turnTo->SetTarget(address);
}

void BEHAVIOUR_ENTITY_LINK::SetTurnToTargetFromEntity(const COM_INSTANCE& behaviour, const COM_INSTANCE& entity) {
  if (SEB_TURN_TO* turnTo = SEB_TURN_TO::From(behaviour)) turnTo->SetTargetFromEntity(entity);
}

bool BEHAVIOUR_ENTITY_LINK::PrepareGoTo(const COM_INSTANCE& behaviour, const COM_INSTANCE& entity) {
  // The behaviour only gates the call: PrepareEntity is static and works on the entity alone. It
  // receives null when the entity reference is empty or names another class.
  if (SEB_GO_TO_ADDRESS::From(behaviour) == nullptr) return false;
  return SEB_GO_TO_ADDRESS::PrepareEntity(SCRIPT_ENTITY_ABC::From(entity));
}

void BEHAVIOUR_ENTITY_LINK::SetGoToTarget(const COM_INSTANCE& behaviour, const COM_INSTANCE& address,
                                          float speedFactor) {
  if (SEB_GO_TO_ADDRESS* goTo = SEB_GO_TO_ADDRESS::From(behaviour)) goTo->SetTarget(address, speedFactor);
}

VECTOR BEHAVIOUR_ENTITY_LINK::GetVelocity(const COM_INSTANCE& behaviour) {
  const SEB_COMPUTE_SPEED* speed = SEB_COMPUTE_SPEED::From(behaviour);
  // A zero vector answers both for an entity at rest and for a reference that is no speed
  // behaviour, so a caller cannot tell the two apart.
  return speed != nullptr ? speed->GetVelocity() : VECTOR(0.0f, 0.0f, 0.0f);
}

BEHAVIOUR_ENTITY_LINK& BEHAVIOUR_ENTITY_LINK::Instance() {
  // Built at the first call and kept until the program ends, so the plain pointer handed to
  // Install stays valid.
  static BEHAVIOUR_ENTITY_LINK link;
  return link;
}

// ---------------------------------------------------------------------------
// BEHAVIOUR_CHARACTER_LINK

void BEHAVIOUR_CHARACTER_LINK::SetVapourOffset(const COM_INSTANCE& vapour, const VECTOR& offset) {
  if (SEB_VAPOUR* behaviour = SEB_VAPOUR::From(vapour)) behaviour->SetOffset(offset.x, offset.y, offset.z);
}

void BEHAVIOUR_CHARACTER_LINK::ActivateVapour(const COM_INSTANCE& vapour, const COM_INSTANCE& character) {
  // The vapour is tested here but the character is not: Activate gets null when the reference
  // names no script entity, and so does Deactivate.
  if (SEB_VAPOUR* behaviour = SEB_VAPOUR::From(vapour)) behaviour->Activate(SCRIPT_ENTITY_ABC::From(character));
}

void BEHAVIOUR_CHARACTER_LINK::DeactivateVapour(const COM_INSTANCE& vapour, const COM_INSTANCE& character) {
  if (SEB_VAPOUR* behaviour = SEB_VAPOUR::From(vapour)) behaviour->Deactivate(SCRIPT_ENTITY_ABC::From(character));
}

void BEHAVIOUR_CHARACTER_LINK::SetVapourEmitter(const COM_INSTANCE& vapour, const COM_INSTANCE& emitter) {
  if (SEB_VAPOUR* behaviour = SEB_VAPOUR::From(vapour)) behaviour->SetEmitter(emitter);
}

void BEHAVIOUR_CHARACTER_LINK::SetVapourParameters(const COM_INSTANCE& vapour, float emit, float pause) {
  if (SEB_VAPOUR* behaviour = SEB_VAPOUR::From(vapour)) behaviour->SetParameters(emit, pause);
}

BEHAVIOUR_CHARACTER_LINK& BEHAVIOUR_CHARACTER_LINK::Instance() {
  static BEHAVIOUR_CHARACTER_LINK link;
  return link;
}

void InstallBehaviourHooks() {
  // Install replaces the link in place and does not chain to it. The address and motion-kit
  // operations live on because BEHAVIOUR_ENTITY_LINK inherits them; installing the plain motion
  // link after this one would turn the behaviour operations back into the defaults that do
  // nothing.
  ENTITY_MOTION_LINK::Install(&BEHAVIOUR_ENTITY_LINK::Instance());
  CHARACTER_MOTION_LINK::Install(&BEHAVIOUR_CHARACTER_LINK::Instance());
}

}  // namespace VYN::SINT
