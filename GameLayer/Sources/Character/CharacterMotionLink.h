#pragma once
// What characters use of character motion and the cut-scenes: the watch
// (look-at) animation (ANIM_WATCH), the mix animation's bone limits
// (ANIM_MIX), the vapour behaviour (SEB_VAPOUR, behaviour kind 4), the
// clothes presets (CLOTHES_PRESET) and the dialogue lines (SCRIPT_DIALOG,
// FLOW_DIALOG). Operations keep the names of the classes that implement
// them and take the object by reference.
//
// Filled part by part, each link derived from the one before and installed
// at start-up after it: character motion's MOTION_CHARACTER_LINK
// (Motion/MotionLinks.h) the watch and mix parts, the dialogue lines'
// DIALOG_CHARACTER_LINK (Dialog/DialogCharacterLink.h) the dialogue part,
// the script-entity behaviours' BEHAVIOUR_CHARACTER_LINK
// (ScriptEntity/BehaviourLinks.h) the vapour part, and the clothes presets'
// CLOTHES_CHARACTER_LINK (Character/ClothesCharacterLink.h) the clothes
// part; the last is the link in place. Without an installed link the
// defaults below make nothing, answer neutral values and do nothing (no
// watch can be made and a watch counts as stopped). Install(null) restores
// the default. Not owned. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::SINT {

class CHARACTER_MOTION_LINK {
 public:
  virtual ~CHARACTER_MOTION_LINK() = default;

  // ---- ANIM_WATCH ----
  // A new run-time ANIM_WATCH; empty when none can be made.
  virtual COM_INSTANCE CreateWatch() { return COM_INSTANCE(); }
  // Builds the look-at node and puts it into the node's animation container.
  virtual void StartWatch(const COM_INSTANCE& watch, const COM_INSTANCE& node) {}
  virtual void SetWatchState(const COM_INSTANCE& watch, bool state, bool parameter) {}
  virtual void SetWatchTarget(const COM_INSTANCE& watch, const COM_INSTANCE& target, int32_t parameter) {}
  virtual void SetWatchTargetPosition(const COM_INSTANCE& watch, const POINT3D& point) {}
  // Degrees per second.
  virtual void SetWatchAngles(const COM_INSTANCE& watch, int32_t channel, const VECTOR& angles) {}
  // Degrees.
  virtual void SetWatchRotation(const COM_INSTANCE& watch, int32_t channel, const VECTOR& rotation) {}
  // The run-time look-at node's target released and its index -1.
  virtual void ClearWatchTarget(const COM_INSTANCE& watch) {}
  // The run-time look-at node is stopped (true without one).
  virtual bool IsWatchStopped(const COM_INSTANCE& watch) { return true; }
  virtual void StopWatch(const COM_INSTANCE& watch) {}

  // ---- ANIM_MIX ----
  // The animation is a mix animation (ANIM_MIX, class 4146).
  virtual bool IsMixAnimation(const COM_INSTANCE& animation) { return false; }
  virtual void SetMixBoneLimits(const COM_INSTANCE& animation, int32_t first, int32_t last) {}
  // Copies the bone limits to the player and starts the mix on the node.
  virtual void ApplyMixToPlayer(const COM_INSTANCE& animation, const COM_INSTANCE& node) {}

  // ---- SEB_VAPOUR ----
  virtual void SetVapourOffset(const COM_INSTANCE& vapour, const VECTOR& offset) {}
  virtual void ActivateVapour(const COM_INSTANCE& vapour, const COM_INSTANCE& character) {}
  virtual void DeactivateVapour(const COM_INSTANCE& vapour, const COM_INSTANCE& character) {}
  virtual void SetVapourEmitter(const COM_INSTANCE& vapour, const COM_INSTANCE& emitter) {}
  virtual void SetVapourParameters(const COM_INSTANCE& vapour, float a, float b) {}

  // ---- CLOTHES_PRESET ----
  // The first preset naming the character takes its node as a collider.
  virtual void AttachCharacterColliders(const COM_INSTANCE& character) {}

  // ---- SCRIPT_DIALOG, FLOW_DIALOG ----
  virtual void PlayDialog(const COM_INSTANCE& dialog, const COM_INSTANCE& speaker, const int32_t (&arguments)[8]) {}
  virtual void StopDialog(const COM_INSTANCE& dialog) {}
  // The dialogue's flow dialogue (when set) speaks for nobody any more.
  virtual void ClearFlowDialogSpeaker(const COM_INSTANCE& dialog) {}

  static CHARACTER_MOTION_LINK& Get();
  static void Install(CHARACTER_MOTION_LINK* link);
};

}  // namespace VYN::SINT
