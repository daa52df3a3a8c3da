#pragma once
// Character motion's side of the links through which characters and script
// entities reach it: CHARACTER_MOTION_LINK's look-at (ANIM_WATCH) and mix
// (ANIM_MIX) parts, and ENTITY_MOTION_LINK's addresses (ADDRESS) and kit
// data (MOTION_KIT_DATA). InstallMotionHooks installs both at start-up.
//
// ENTITY_MOTION_LINK's kit part goes to the motion kits (MOTION_KIT,
// HUMAN_MOTION_KIT).
//
// The links derived from these fill the other parts and are installed
// after them, each over the one before: the dialogue lines extend
// MOTION_CHARACTER_LINK with CHARACTER_MOTION_LINK's dialogue part
// (DIALOG_CHARACTER_LINK, Dialog/DialogCharacterLink.h); the script-entity
// behaviours add the vapour part to it and ENTITY_MOTION_LINK's behaviour
// kinds to MOTION_ENTITY_LINK (ScriptEntity/BehaviourLinks.h); the clothes
// presets add the clothes part (Character/ClothesCharacterLink.h). Main
// thread only.

#include "GameLayer/Sources/Character/CharacterMotionLink.h"
#include "GameLayer/Sources/ScriptEntity/EntityMotionLink.h"

namespace VYN::SINT {

class MOTION_CHARACTER_LINK : public CHARACTER_MOTION_LINK {
 public:
  COM_INSTANCE CreateWatch() override;
  void StartWatch(const COM_INSTANCE& watch, const COM_INSTANCE& node) override;
  void SetWatchState(const COM_INSTANCE& watch, bool state, bool parameter) override;
  void SetWatchTarget(const COM_INSTANCE& watch, const COM_INSTANCE& target, int32_t parameter) override;
  void SetWatchTargetPosition(const COM_INSTANCE& watch, const POINT3D& point) override;
  void SetWatchAngles(const COM_INSTANCE& watch, int32_t channel, const VECTOR& angles) override;
  void SetWatchRotation(const COM_INSTANCE& watch, int32_t channel, const VECTOR& rotation) override;
  void ClearWatchTarget(const COM_INSTANCE& watch) override;
  bool IsWatchStopped(const COM_INSTANCE& watch) override;
  void StopWatch(const COM_INSTANCE& watch) override;

  bool IsMixAnimation(const COM_INSTANCE& animation) override;
  void SetMixBoneLimits(const COM_INSTANCE& animation, int32_t first, int32_t last) override;
  void ApplyMixToPlayer(const COM_INSTANCE& animation, const COM_INSTANCE& node) override;

  static MOTION_CHARACTER_LINK& Instance();
};

class MOTION_ENTITY_LINK : public ENTITY_MOTION_LINK {
 public:
  bool IsMotionKit(const COM_INSTANCE& object) override;
  bool IsHumanMotionKit(const COM_INSTANCE& object) override;
  COM_INSTANCE CreateHumanMotionKit() override;
  void SetEntity(const COM_INSTANCE& kit, const COM_INSTANCE& entity) override;
  void OnDataChanged(const COM_INSTANCE& kit, const COM_INSTANCE& data) override;
  void UnloadData(const COM_INSTANCE& kit) override;
  bool IsDataLoaded(const COM_INSTANCE& kit) override;
  void ResetToStand(const COM_INSTANCE& kit) override;
  bool StopMoving(const COM_INSTANCE& kit, float value) override;
  bool Walk(const COM_INSTANCE& kit, float direction) override;
  bool Run(const COM_INSTANCE& kit, float direction) override;
  bool Orient(const COM_INSTANCE& kit, float angle) override;
  bool OrientOnStairs(const COM_INSTANCE& kit, float angle) override;
  bool Step(const COM_INSTANCE& kit, float value) override;
  bool WalkUpstairs(const COM_INSTANCE& kit, float value) override;
  bool WalkDownstairs(const COM_INSTANCE& kit, float value) override;
  bool RequestMotion(const COM_INSTANCE& kit, const VYN_STRING& name, float value, bool a, bool b) override;
  void RestoreEntityTransform(const COM_INSTANCE& kit) override;
  bool GetAttitudesAllowed(const COM_INSTANCE& kit) override;
  void SetAttitudesAllowed(const COM_INSTANCE& kit, bool allowed) override;
  void UpdateBlendInfos(const COM_INSTANCE& kit) override;
  int32_t GetCurrentAnimIndex(const COM_INSTANCE& kit) override;
  int32_t GetAttitudeCode(const COM_INSTANCE& kit, int32_t index) override;
  bool IsMotionKitData(const COM_INSTANCE& object) override;
  bool IsAddress(const COM_INSTANCE& object) override;
  bool GetAddressPlacement(const COM_INSTANCE& address, POINT3D& position, QUATERNION& rotation) override;

  static MOTION_ENTITY_LINK& Instance();
};

// Installs both links (the running program's start-up).
void InstallMotionHooks();

}  // namespace VYN::SINT
