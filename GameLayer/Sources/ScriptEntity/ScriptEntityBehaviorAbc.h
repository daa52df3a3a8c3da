#pragma once
// SINT::SCRIPT_ENTITY_BEHAVIOR_ABC (class id 4181, a communicator): a small
// task that a script entity owns and runs once per frame while it is
// enabled. The kinds (1 compute speed, 2 turn to, 3 go to an address,
// 4 vapour) derive from it; the entity holds at most one of each.
//
// Enabling a behaviour puts its entity on the behaviour-update list;
// disabling it takes the entity off once none of its behaviours is enabled
// any more (BehaviourUpdateList.h). A kind that needs to start from the
// entity's state when it is switched on overrides OnEnabled. Behaviours are
// run-time objects only: the class has no chunk reader and no script method.
// It is abstract: its descriptor constructs nothing.
//
// The kinds live beside it: SEB_COMPUTE_SPEED (SebComputeSpeed.h),
// SEB_TURN_TO (SebTurnTo.h), SEB_GO_TO_ADDRESS (SebGoToAddress.h) and
// SEB_VAPOUR (SebVapour.h); the heading that turn-to and go-to steer by is
// in BehaviourHeading.h. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace SINT {

class SCRIPT_ENTITY_ABC;

class SCRIPT_ENTITY_BEHAVIOR_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4181;
  static constexpr int32_t KIND_COMPUTE_SPEED = 1;
  static constexpr int32_t KIND_TURN_TO = 2;
  static constexpr int32_t KIND_GO_TO_ADDRESS = 3;
  static constexpr int32_t KIND_VAPOUR = 4;
  // The class id of each kind's class: FIRST_KIND_CLASS_ID + kind - 1.
  static constexpr int32_t FIRST_KIND_CLASS_ID = 4182;

  SCRIPT_ENTITY_BEHAVIOR_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SCRIPT_ENTITY_BEHAVIOR_ABC() override;

  // ---- virtual operations, in slot order ----
  virtual void Update(SCRIPT_ENTITY_ABC* entity) = 0;
  virtual int32_t GetKind() = 0;

  // Stores the flag, then adds the entity to the behaviour-update list
  // (true) or removes it when none of its behaviours is enabled (false).
  // A disabled behaviour that is enabled calls OnEnabled first.
  void SetEnabled(bool enabled, SCRIPT_ENTITY_ABC* entity);
  bool IsEnabled() const { return m_enabled != 0; }
  // False for a null entity; else clears its turn-to orienting flag,
  // creates its motion kit when it has none and answers whether that kit is
  // a human motion kit.
  static bool EnsureHumanMotionKit(SCRIPT_ENTITY_ABC* entity);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

  // Logs "<operation> : entity <class>_<object> : <text>" (the entity may be
  // null).
  static void WarnOfEntity(const char* operation, const SCRIPT_ENTITY_ABC* entity, const char* text);

 protected:
  // The behaviour was disabled and is being enabled for the entity (which
  // may be null).
  virtual void OnEnabled(SCRIPT_ENTITY_ABC* entity) {}

 private:
  uint8_t m_enabled = 0;
};

}  // namespace SINT
}  // namespace VYN
