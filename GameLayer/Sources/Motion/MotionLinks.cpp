#include "GameLayer/Sources/Motion/MotionLinks.h"

#include "3DEngine/Sources/Behavior/TargetAnim/TargetAnim.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Motion/AnimMix.h"
#include "GameLayer/Sources/Motion/AnimWatch.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

namespace VYN::SINT {

// ---------------------------------------------------------------- characters

MOTION_CHARACTER_LINK& MOTION_CHARACTER_LINK::Instance() {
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

bool MOTION_ENTITY_LINK::IsMotionKitData(const COM_INSTANCE& object) {
  return MOTION_KIT_DATA::From(object) != nullptr;
}

bool MOTION_ENTITY_LINK::IsAddress(const COM_INSTANCE& object) { return ADDRESS::From(object) != nullptr; }

bool MOTION_ENTITY_LINK::GetAddressPlacement(const COM_INSTANCE& address, POINT3D& position, QUATERNION& rotation) {
  const ADDRESS* a = ADDRESS::From(address);
  if (a == nullptr) return false;
  position = a->GetPosition();
  rotation = a->GetRotation();
  return true;
}

void InstallMotionHooks() {
  CHARACTER_MOTION_LINK::Install(&MOTION_CHARACTER_LINK::Instance());
  ENTITY_MOTION_LINK::Install(&MOTION_ENTITY_LINK::Instance());
}

}  // namespace VYN::SINT
