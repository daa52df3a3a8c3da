#pragma once
// The script-entity behaviours' side of the links through which script
// entities and characters reach them:
// - BEHAVIOUR_ENTITY_LINK extends character motion's MOTION_ENTITY_LINK
//   (Motion/MotionLinks.h: addresses, kit data, motion kits) with
//   ENTITY_MOTION_LINK's behaviour kinds (SEB_TURN_TO's and
//   SEB_GO_TO_ADDRESS's targets, the go-to preparation, SEB_COMPUTE_SPEED's
//   velocity);
// - BEHAVIOUR_CHARACTER_LINK extends the dialogue lines' DIALOG_CHARACTER_LINK
//   (Dialog/DialogCharacterLink.h: watch, mix, dialogues) with
//   CHARACTER_MOTION_LINK's vapour part (SEB_VAPOUR). The clothes presets
//   derive their link from this one and install the most-derived link.
//
// A reference that names no behaviour of the expected kind is ignored (a
// null velocity for GetVelocity, false for PrepareGoTo). InstallBehaviourHooks
// installs both at start-up, after InstallDialogHooks. Main thread only.

#include "GameLayer/Sources/Dialog/DialogCharacterLink.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"

namespace VYN::SINT {

class BEHAVIOUR_ENTITY_LINK : public MOTION_ENTITY_LINK {
 public:
  void SetTurnToTarget(const COM_INSTANCE& behaviour, const COM_INSTANCE& address) override;
  void SetTurnToTargetFromEntity(const COM_INSTANCE& behaviour, const COM_INSTANCE& entity) override;
  bool PrepareGoTo(const COM_INSTANCE& behaviour, const COM_INSTANCE& entity) override;
  void SetGoToTarget(const COM_INSTANCE& behaviour, const COM_INSTANCE& address, float speedFactor) override;
  VECTOR GetVelocity(const COM_INSTANCE& behaviour) override;

  static BEHAVIOUR_ENTITY_LINK& Instance();
};

class BEHAVIOUR_CHARACTER_LINK : public DIALOG_CHARACTER_LINK {
 public:
  void SetVapourOffset(const COM_INSTANCE& vapour, const VECTOR& offset) override;
  void ActivateVapour(const COM_INSTANCE& vapour, const COM_INSTANCE& character) override;
  void DeactivateVapour(const COM_INSTANCE& vapour, const COM_INSTANCE& character) override;
  void SetVapourEmitter(const COM_INSTANCE& vapour, const COM_INSTANCE& emitter) override;
  // Emit duration, then pause duration, in milliseconds.
  void SetVapourParameters(const COM_INSTANCE& vapour, float emit, float pause) override;

  static BEHAVIOUR_CHARACTER_LINK& Instance();
};

// Installs both links (the running program's start-up).
void InstallBehaviourHooks();

}  // namespace VYN::SINT
