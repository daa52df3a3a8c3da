/*
 * Lets code that knows only the two link interfaces drive animation watches, animation mixes,
 * motion kits and addresses through plain object references. InstallMotionHooks registers one
 * shared object for each interface. The forwarding calls turn the reference into its concrete
 * class with From and pass the request on; a reference of the wrong class gives null there, and
 * the call then does nothing or returns a neutral answer. The links keep no state of their own, so
 * what a call changes lives in the object it was given.
 */
#include "GameLayer/Sources/Motion/MotionLinks.h"

#include "3DEngine/Sources/Behavior/TargetAnim/TargetAnim.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Motion/AnimMix.h"
#include "GameLayer/Sources/Motion/AnimWatch.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace VYN::SINT {

// ---------------------------------------------------------------- characters

MOTION_CHARACTER_LINK& MOTION_CHARACTER_LINK::Instance() {
  // Built on first use and kept until the program ends, so the pointer that InstallMotionHooks
  // hands out stays valid while the program runs.
  static MOTION_CHARACTER_LINK link;
  return link;
}

COM_INSTANCE MOTION_CHARACTER_LINK::CreateWatch() {
  return COM_INSTANCE(ANIM_WATCH::GetClassDescriptor()->CreateInstance());
}

void MOTION_CHARACTER_LINK::StartWatch(const COM_INSTANCE& watch, const COM_INSTANCE& node) {
  if (ANIM_WATCH* w = ANIM_WATCH::From(watch)) w->Start(node);
}

void MOTION_CHARACTER_LINK::SetWatchState(const COM_INSTANCE& watch, bool state, bool parameter) {
  if (ANIM_WATCH* w = ANIM_WATCH::From(watch)) w->SetState(state ? 1 : 0, parameter ? 1 : 0);
}

void MOTION_CHARACTER_LINK::SetWatchTarget(const COM_INSTANCE& watch, const COM_INSTANCE& target, int32_t parameter) {
  if (ANIM_WATCH* w = ANIM_WATCH::From(watch)) w->SetTarget(target, parameter);
}

void MOTION_CHARACTER_LINK::SetWatchTargetPosition(const COM_INSTANCE& watch, const POINT3D& point) {
  if (ANIM_WATCH* w = ANIM_WATCH::From(watch)) w->SetTargetPosition(point);
}

void MOTION_CHARACTER_LINK::SetWatchAngles(const COM_INSTANCE& watch, int32_t channel, const VECTOR& angles) {
  if (ANIM_WATCH* w = ANIM_WATCH::From(watch)) w->SetAngles(channel, angles);
}

void MOTION_CHARACTER_LINK::SetWatchRotation(const COM_INSTANCE& watch, int32_t channel, const VECTOR& rotation) {
  if (ANIM_WATCH* w = ANIM_WATCH::From(watch)) w->SetRotation(channel, rotation);
}

void MOTION_CHARACTER_LINK::ClearWatchTarget(const COM_INSTANCE& watch) {
  if (ANIM_WATCH* w = ANIM_WATCH::From(watch)) w->ClearTarget();
}

// Also true when the reference is no watch or the watch has no player node, so a caller waiting
// for the end does not wait forever on something that cannot play.
bool MOTION_CHARACTER_LINK::IsWatchStopped(const COM_INSTANCE& watch) {
  const ANIM_WATCH* w = ANIM_WATCH::From(watch);
  const M3D::TARGET_ANIM_STRUCT* player = w != nullptr ? w->GetPlayerNode() : nullptr;
  return player == nullptr || player->IsEnded();
}

void MOTION_CHARACTER_LINK::StopWatch(const COM_INSTANCE& watch) {
  if (ANIM_WATCH* w = ANIM_WATCH::From(watch)) w->Stop();
}

bool MOTION_CHARACTER_LINK::IsMixAnimation(const COM_INSTANCE& animation) {
  return ANIM_MIX::From(animation) != nullptr;
}

// Like ApplyMixToPlayer, this has no effect on an animation that is not a mix, so callers need not
// ask IsMixAnimation first.
void MOTION_CHARACTER_LINK::SetMixBoneLimits(const COM_INSTANCE& animation, int32_t first, int32_t last) {
  if (ANIM_MIX* mix = ANIM_MIX::From(animation)) mix->SetBoneLimits(first, last);
}

void MOTION_CHARACTER_LINK::ApplyMixToPlayer(const COM_INSTANCE& animation, const COM_INSTANCE& node) {
  if (ANIM_MIX* mix = ANIM_MIX::From(animation)) mix->ApplyToPlayer(node);
}

// ---------------------------------------------------------------- entities

MOTION_ENTITY_LINK& MOTION_ENTITY_LINK::Instance() {
  static MOTION_ENTITY_LINK link;
  return link;
}

bool MOTION_ENTITY_LINK::IsMotionKit(const COM_INSTANCE& object) { return MOTION_KIT::From(object) != nullptr; }

bool MOTION_ENTITY_LINK::IsHumanMotionKit(const COM_INSTANCE& object) {
  return HUMAN_MOTION_KIT::From(object) != nullptr;
}

COM_INSTANCE MOTION_ENTITY_LINK::CreateHumanMotionKit() {
  return COM_INSTANCE(HUMAN_MOTION_KIT::GetClassDescriptor()->CreateInstance());
}

// The kit is given the entity's id, not its handle. A null entity, or one without a handle, passes
// a default COM_ID, so the call still reaches the kit and replaces the entity it had.
void MOTION_ENTITY_LINK::SetEntity(const COM_INSTANCE& kit, const COM_INSTANCE& entity) {
  MOTION_KIT* k = MOTION_KIT::From(kit);
  const COM_HANDLE* handle = entity.IsNull() ? nullptr : entity.GetHandle();
  if (k != nullptr) k->SetEntity(handle != nullptr ? handle->GetComId() : COM_ID());
}

// SetData is virtual, so a human kit reached through the base pointer also works out its run, turn
// and stairs capabilities again from the new data.
void MOTION_ENTITY_LINK::OnDataChanged(const COM_INSTANCE& kit, const COM_INSTANCE& data) {
  if (MOTION_KIT* k = MOTION_KIT::From(kit)) k->SetData(data);
}

void MOTION_ENTITY_LINK::UnloadData(const COM_INSTANCE& kit) {
  if (MOTION_KIT* k = MOTION_KIT::From(kit)) k->UnloadData();
}

bool MOTION_ENTITY_LINK::IsDataLoaded(const COM_INSTANCE& kit) {
  const MOTION_KIT* k = MOTION_KIT::From(kit);
  return k != nullptr && k->IsDataLoaded();
}

void MOTION_ENTITY_LINK::ResetToStand(const COM_INSTANCE& kit) {
  if (MOTION_KIT* k = MOTION_KIT::From(kit)) k->ResetToStand();
}

// The result says only whether the kit is a human one, as in Walk; it does not tell whether a stop
// animation was started. Other motion kits are left alone and give false.
bool MOTION_ENTITY_LINK::StopMoving(const COM_INSTANCE& kit, float value) {
  HUMAN_MOTION_KIT* k = HUMAN_MOTION_KIT::From(kit);
  if (k != nullptr) k->StopMoving(value);
  return k != nullptr;
}

bool MOTION_ENTITY_LINK::Walk(const COM_INSTANCE& kit, float direction) {
  HUMAN_MOTION_KIT* k = HUMAN_MOTION_KIT::From(kit);
  if (k != nullptr) k->Walk(direction);
  return k != nullptr;
}

// Here the kit's own answer is passed on, so false can mean a kit of another class or a human kit
// that started no new run, for instance because it is running already.
bool MOTION_ENTITY_LINK::Run(const COM_INSTANCE& kit, float direction) {
  HUMAN_MOTION_KIT* k = HUMAN_MOTION_KIT::From(kit);
  return k != nullptr && k->Run(direction);
}

bool MOTION_ENTITY_LINK::Orient(const COM_INSTANCE& kit, float angle) {
  HUMAN_MOTION_KIT* k = HUMAN_MOTION_KIT::From(kit);
  return k != nullptr && k->Orient(angle);
}

bool MOTION_ENTITY_LINK::OrientOnStairs(const COM_INSTANCE& kit, float angle) {
  HUMAN_MOTION_KIT* k = HUMAN_MOTION_KIT::From(kit);
  return k != nullptr && k->OrientOnStairs(angle);
}

bool MOTION_ENTITY_LINK::Step(const COM_INSTANCE& kit, float value) {
  HUMAN_MOTION_KIT* k = HUMAN_MOTION_KIT::From(kit);
  return k != nullptr && k->Step(value);
}

bool MOTION_ENTITY_LINK::WalkUpstairs(const COM_INSTANCE& kit, float value) {
  HUMAN_MOTION_KIT* k = HUMAN_MOTION_KIT::From(kit);
  return k != nullptr && k->WalkUpstairs(value);
}

bool MOTION_ENTITY_LINK::WalkDownstairs(const COM_INSTANCE& kit, float value) {
  HUMAN_MOTION_KIT* k = HUMAN_MOTION_KIT::From(kit);
  return k != nullptr && k->WalkDownstairs(value);
}

// Goes through the base class and an attitude name, so it works for any motion kit, unlike the
// requests above that need a human one.
bool MOTION_ENTITY_LINK::RequestMotion(const COM_INSTANCE& kit, const VYN_STRING& name, float value, bool a,
                                       bool b) {
  MOTION_KIT* k = MOTION_KIT::From(kit);
  return k != nullptr && k->RequestAttitude(name, value, a, b);
}

void MOTION_ENTITY_LINK::RestoreEntityTransform(const COM_INSTANCE& kit) {
  if (MOTION_KIT* k = MOTION_KIT::From(kit)) k->RestoreEntityTransform();
}

// A kit that is not human answers true, and SetAttitudesAllowed does nothing for it, so the answer
// stays true even after a call that passed false.
bool MOTION_ENTITY_LINK::GetAttitudesAllowed(const COM_INSTANCE& kit) {
  const HUMAN_MOTION_KIT* k = HUMAN_MOTION_KIT::From(kit);
  return k == nullptr || k->GetIdleVariationsEnabled();
}

void MOTION_ENTITY_LINK::SetAttitudesAllowed(const COM_INSTANCE& kit, bool allowed) {
  if (HUMAN_MOTION_KIT* k = HUMAN_MOTION_KIT::From(kit)) k->SetIdleVariationsEnabled(allowed);
}

void MOTION_ENTITY_LINK::UpdateBlendInfos(const COM_INSTANCE& kit) {
  if (MOTION_KIT* k = MOTION_KIT::From(kit)) k->UpdateBlendInfos();
}

int32_t MOTION_ENTITY_LINK::GetCurrentAnimIndex(const COM_INSTANCE& kit) {
  const MOTION_KIT* k = MOTION_KIT::From(kit);
  return k != nullptr ? k->GetCurrentIndex() : -1;
}

// Answers 0 when there is no kit or no data, and the data itself gives 0 for an index outside its
// records. The -1 from GetCurrentAnimIndex can therefore be passed in directly.
int32_t MOTION_ENTITY_LINK::GetAttitudeCode(const COM_INSTANCE& kit, int32_t index) {
  const MOTION_KIT* k = MOTION_KIT::From(kit);
  const MOTION_KIT_DATA* data = k != nullptr ? k->GetDataObject() : nullptr;
  return data != nullptr ? data->GetAttitudeCode(index) : 0;
}

bool MOTION_ENTITY_LINK::IsMotionKitData(const COM_INSTANCE& object) {
  return MOTION_KIT_DATA::From(object) != nullptr;
}

bool MOTION_ENTITY_LINK::IsAddress(const COM_INSTANCE& object) { return ADDRESS::From(object) != nullptr; }

// On false, position and rotation keep the values the caller had in them, so check the result
// before using either.
bool MOTION_ENTITY_LINK::GetAddressPlacement(const COM_INSTANCE& address, POINT3D& position, QUATERNION& rotation) {
  const ADDRESS* a = ADDRESS::From(address);
  if (a == nullptr) return false;
  position = a->GetPosition();
  rotation = a->GetRotation();
  return true;
}

// Only pointers to the two shared objects are registered, so a repeated call installs the same
// ones again and creates nothing new.
void InstallMotionHooks() {
  CHARACTER_MOTION_LINK::Install(&MOTION_CHARACTER_LINK::Instance());
  ENTITY_MOTION_LINK::Install(&MOTION_ENTITY_LINK::Instance());
}

}  // namespace VYN::SINT
