#pragma once
// What script entities use of character motion: motion kits (MOTION_KIT,
// HUMAN_MOTION_KIT, MOTION_KIT_DATA), addresses (ADDRESS) and the kinds of
// script-entity behaviour (SEB_COMPUTE_SPEED, SEB_TURN_TO,
// SEB_GO_TO_ADDRESS). Operations keep the names of the classes that
// implement them and take the object by reference; the entity passes itself
// as a reference too.
//
// Character motion's MOTION_ENTITY_LINK (Motion/MotionLinks.h) fills the
// address, kit-data and motion-kit parts; the script-entity behaviours'
// BEHAVIOUR_ENTITY_LINK (ScriptEntity/BehaviourLinks.h) derives from it,
// fills the behaviour kinds and is installed at start-up after it, as the
// link in place. Without an installed link the defaults
// answer neutral values and do nothing: a kit refuses every request, has no
// data and no current animation; a new kit or behaviour is a run-time
// object of the class registered under its class id (an empty reference
// when that class is not registered). Install(null) restores the default.
// Not owned. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

class ENTITY_MOTION_LINK {
 public:
  virtual ~ENTITY_MOTION_LINK() = default;

  // ---- classes (a null reference is none of them) ----
  // By default the handle tells: the class or one derived from it when the
  // class is registered, else the class id alone (MOTION_KIT 4059,
  // HUMAN_MOTION_KIT 4110, MOTION_KIT_DATA 4120, ADDRESS 4072).
  virtual bool IsMotionKit(const COM_INSTANCE& object);
  virtual bool IsHumanMotionKit(const COM_INSTANCE& object);
  virtual bool IsMotionKitData(const COM_INSTANCE& object);
  virtual bool IsAddress(const COM_INSTANCE& object);

  // ---- MOTION_KIT, HUMAN_MOTION_KIT ----
  // A new run-time HUMAN_MOTION_KIT (class 4110).
  virtual COM_INSTANCE CreateHumanMotionKit();
  // MOTION_KIT::SetEntity: the kit follows the entity and records its
  // global position.
  virtual void SetEntity(const COM_INSTANCE& kit, const COM_INSTANCE& entity) {}
  // HUMAN_MOTION_KIT::OnDataChanged.
  virtual void OnDataChanged(const COM_INSTANCE& kit, const COM_INSTANCE& data) {}
  virtual void UnloadData(const COM_INSTANCE& kit) {}
  // The kit's data object is loaded.
  virtual bool IsDataLoaded(const COM_INSTANCE& kit) { return false; }
  virtual void ResetToStand(const COM_INSTANCE& kit) {}
  virtual bool StopMoving(const COM_INSTANCE& kit, float value) { return false; }
  virtual bool Walk(const COM_INSTANCE& kit, float direction) { return false; }
  virtual bool Run(const COM_INSTANCE& kit, float direction) { return false; }
  virtual bool Orient(const COM_INSTANCE& kit, float angle) { return false; }
  virtual bool OrientOnStairs(const COM_INSTANCE& kit, float angle) { return false; }
  virtual bool Step(const COM_INSTANCE& kit, float value) { return false; }
  virtual bool WalkUpstairs(const COM_INSTANCE& kit, float value) { return false; }
  virtual bool WalkDownstairs(const COM_INSTANCE& kit, float value) { return false; }
  // MOTION_KIT::RequestMotion.
  virtual bool RequestMotion(const COM_INSTANCE& kit, const VYN_STRING& name, float value, bool a, bool b) {
    return false;
  }
  virtual void RestoreEntityTransform(const COM_INSTANCE& kit) {}
  // The human kit's attitudes-allowed byte (1 when new).
  virtual bool GetAttitudesAllowed(const COM_INSTANCE& kit) { return true; }
  virtual void SetAttitudesAllowed(const COM_INSTANCE& kit, bool allowed) {}
  // MOTION_KIT::UpdateBlendInfos, then the current animation index (-1:
  // none) and MOTION_KIT_DATA::GetAttitudeCode of an index.
  virtual void UpdateBlendInfos(const COM_INSTANCE& kit) {}
  virtual int32_t GetCurrentAnimIndex(const COM_INSTANCE& kit) { return -1; }
  virtual int32_t GetAttitudeCode(const COM_INSTANCE& kit, int32_t index) { return 0; }

  // ---- ADDRESS ----
  // Loads the address; false when it names nothing.
  virtual bool GetAddressPlacement(const COM_INSTANCE& address, POINT3D& position, QUATERNION& rotation) {
    return false;
  }

  // ---- behaviour kinds ----
  // A new run-time behaviour of the kind (1 to 4).
  virtual COM_INSTANCE CreateBehaviour(int32_t kind);
  // SEB_TURN_TO::SetTarget, SEB_TURN_TO::SetTargetFromEntity.
  virtual void SetTurnToTarget(const COM_INSTANCE& behaviour, const COM_INSTANCE& address) {}
  virtual void SetTurnToTargetFromEntity(const COM_INSTANCE& behaviour, const COM_INSTANCE& entity) {}
  // SEB_GO_TO_ADDRESS::PrepareEntity, SEB_GO_TO_ADDRESS::SetTarget.
  virtual bool PrepareGoTo(const COM_INSTANCE& behaviour, const COM_INSTANCE& entity) { return false; }
  virtual void SetGoToTarget(const COM_INSTANCE& behaviour, const COM_INSTANCE& address, float speedFactor) {}
  // SEB_COMPUTE_SPEED::GetVelocity.
  virtual VECTOR GetVelocity(const COM_INSTANCE& behaviour) { return VECTOR(0.0f, 0.0f, 0.0f); }

  static ENTITY_MOTION_LINK& Get();
  static void Install(ENTITY_MOTION_LINK* link);
};

}  // namespace VYN::SINT
