#pragma once
// What the script entities use of character motion: the motion kits
// (SINT::MOTION_KIT, class id 4059, and the locomotion state machine
// SINT::HUMAN_MOTION_KIT, 4110), the kits' animation data
// (SINT::MOTION_KIT_DATA, 4120) and the named places (SINT::ADDRESS, 4072).
// Operations keep the names of the classes that implement them and take the
// object by reference.
//
// Character motion installs its link at start-up. Until then the default
// tells the classes apart by the handle's class (the class or one derived
// from it when the class is registered, else the class id alone), creates no
// kit, answers false, -1 or 0 and does nothing else; an address has no
// placement. Install(null) restores the default. Not owned. Main thread
// only.

#include <cstdint>

namespace VYN {
class COM_INSTANCE;
class VYN_STRING;
struct QUATERNION;
struct VECTOR;
namespace SINT {

class ENTITY_MOTION_LINK {
 public:
  static constexpr int32_t MOTION_KIT_CLASS_ID = 4059;
  static constexpr int32_t HUMAN_MOTION_KIT_CLASS_ID = 4110;
  static constexpr int32_t MOTION_KIT_DATA_CLASS_ID = 4120;
  static constexpr int32_t ADDRESS_CLASS_ID = 4072;

  virtual ~ENTITY_MOTION_LINK() = default;

  // ---- classes (a null reference is none of them) ----
  virtual bool IsMotionKit(const COM_INSTANCE& object);
  virtual bool IsHumanMotionKit(const COM_INSTANCE& object);
  virtual bool IsMotionKitData(const COM_INSTANCE& object);
  virtual bool IsAddress(const COM_INSTANCE& object);

  // ---- MOTION_KIT ----
  // A new dynamic HUMAN_MOTION_KIT; an empty reference when none can be
  // made.
  virtual COM_INSTANCE CreateHumanMotionKit();
  // The kit's owning entity; the kit records the entity's global position.
  virtual void SetEntity(const COM_INSTANCE& kit, const COM_INSTANCE& entity) {}
  virtual bool RequestMotion(const COM_INSTANCE& kit, const VYN_STRING& name, float value, bool first,
                             bool second) {
    return false;
  }
  virtual void ResetToStand(const COM_INSTANCE& kit) {}
  virtual void RestoreEntityTransform(const COM_INSTANCE& kit) {}
  // Forced unload of the kit's MOTION_KIT_DATA.
  virtual void UnloadData(const COM_INSTANCE& kit) {}
  // Whether the kit's MOTION_KIT_DATA is loaded.
  virtual bool IsDataLoaded(const COM_INSTANCE& kit) { return false; }
  // Recomputes the kit's blend state from its entity's animation and
  // answers its current animation index (-1: none).
  virtual int32_t UpdateBlendInfos(const COM_INSTANCE& kit) { return -1; }
  // MOTION_KIT_DATA::GetAttitudeCode of the kit's data (1 to 22; 0 when
  // the kit has no data).
  virtual int32_t GetAttitudeCode(const COM_INSTANCE& kit, int32_t index) { return 0; }

  // ---- HUMAN_MOTION_KIT ----
  virtual void OnDataChanged(const COM_INSTANCE& kit, const COM_INSTANCE& data) {}
  virtual bool GetAttitudesAllowed(const COM_INSTANCE& kit) { return false; }
  virtual void SetAttitudesAllowed(const COM_INSTANCE& kit, bool allowed) {}
  virtual void StopMoving(const COM_INSTANCE& kit, float value) {}
  virtual void Walk(const COM_INSTANCE& kit, float direction) {}
  virtual bool Run(const COM_INSTANCE& kit, float direction) { return false; }
  virtual bool Orient(const COM_INSTANCE& kit, float angle) { return false; }
  virtual bool OrientOnStairs(const COM_INSTANCE& kit, float angle) { return false; }
  virtual bool Step(const COM_INSTANCE& kit, float value) { return false; }
  virtual bool WalkUpstairs(const COM_INSTANCE& kit, float value) { return false; }
  virtual bool WalkDownstairs(const COM_INSTANCE& kit, float value) { return false; }

  // ---- ADDRESS ----
  // The address's POSITION and ROTATION, the address loaded first; false
  // (nothing written) when it cannot be read.
  virtual bool GetPlacement(const COM_INSTANCE& address, VECTOR& position, QUATERNION& rotation) { return false; }

  static ENTITY_MOTION_LINK& Get();
  static void Install(ENTITY_MOTION_LINK* link);
};

}  // namespace SINT
}  // namespace VYN
