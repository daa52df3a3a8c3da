#pragma once
// SINT::MOTION_KIT (class id 4059, a communicator): the machinery through
// which a script entity's locomotion requests become blended animations.
// It reads the blend state back from the entity's current animation (which
// of the kit data's animations plays, at which time and phase, its root yaw,
// the change of that yaw and the root's forward speed since the last read),
// selects the candidate animations of an attitude whose heading sector holds
// a wanted angle, collects the blend windows of the current animation that
// lead to a candidate and are open at the current phase (every one of them),
// and starts a blend through one of them, or plays a candidate outright,
// choosing at random with the engine's rand.
//
// The human motion kit (MotionKitHuman.h) adds the locomotion requests. A
// window of zero width, a target of 0 frames or a source speed of 0 gives
// phase 0 and an unscaled blend length, never a division by zero.
//
// Script methods 16 LoadAnimations (int), 17 SetData, 18 GetData, 19
// GetForwardSpeed, 20 SetSpeedScale. Run-time only (never stored). Main
// thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}

namespace SINT {

class ANIM;
class MOTION_BLENDER_INFO;
class MOTION_KIT_DATA;
class SCRIPT_ENTITY_ABC;

class MOTION_KIT : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4059;
  static constexpr float DEGREES_PER_RADIAN = 57.29578f;
  // The blend length of an outright play, in frames.
  static constexpr int32_t PLAY_BLEND_FRAMES = 15;

  enum METHOD : int32_t {
    METHOD_LOAD_ANIMATIONS = 16,
    METHOD_SET_DATA,
    METHOD_GET_DATA,
    METHOD_GET_FORWARD_SPEED,
    METHOD_SET_SPEED_SCALE,
  };

  // An open window: a hand-over and the index of one of its windows.
  struct OPEN_WINDOW {
    MOTION_BLENDER_INFO* info;
    int32_t window;
  };

  MOTION_KIT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~MOTION_KIT() override;

  void ReleaseReferences() override { m_data.Clear(); }

  // ---- virtual operations ----
  // Keeps the data, takes a copy of its attitude names and its speed scale.
  virtual void SetData(const COM_INSTANCE& data);
  // Both kits answer false.
  virtual bool RequestAttitude(const VYN_STRING& name, float value, bool a, bool b) { return false; }

  // ---- owner and data ----
  void SetEntity(const COM_ID& owner) { m_owner = owner; }
  const COM_ID& GetOwnerId() const { return m_owner; }
  // The owner entity (loaded on demand); null without one.
  SCRIPT_ENTITY_ABC* GetEntity() const;
  const COM_INSTANCE& GetData() const { return m_data; }
  MOTION_KIT_DATA* GetDataObject() const;
  bool IsDataLoaded() const;
  // Unloads the data object (nothing without data).
  void UnloadData();
  // Dereferences every animation's data (mode: the read-task argument).
  void LoadAnimations(int32_t mode);

  // ---- blend state ----
  void UpdateBlendInfos();
  bool IsAnimationFinished(bool update);
  // The attitude code of the current animation (0 without one) and its
  // index, after a blend-state update.
  int32_t GetCurrentAttitude(int32_t* index = nullptr);
  int32_t GetCurrentIndex() const { return m_currentIndex; }
  float GetCurrentTime() const { return m_currentTime; }
  float GetCurrentPhase() const { return m_currentPhase; }
  float GetCurrentRootYaw() const { return m_currentRootYaw; }
  float GetYawDelta() const { return m_yawDelta; }
  float GetForwardSpeed() const { return m_forwardSpeed; }
  float GetSpeedScale() const { return m_speedScale; }
  void SetSpeedScale(float scale) { m_speedScale = scale; }
  int32_t GetRequestedAttitude() const { return m_requestedAttitude; }
  float GetChosenHeadingChange() const { return m_chosenHeadingChange; }
  bool IsStairsCapable() const { return m_stairsCapable != 0; }
  // Clears the requested attitude, the chosen heading change and stairs
  // capable; the speed scale becomes 1.
  void ResetRequest();

  // ---- selection ----
  const std::vector<VYN_STRING>& GetAttitudeNames() const { return m_attitudeNames; }
  // The first index of the name, -1.
  int32_t FindAttitude(const char* name) const;
  // The animations of the attitude whose sector holds the angle (wrapped
  // once into [-180, 180]; a, a - 360 or a + 360); their count.
  int32_t SelectAnimations(int32_t attitude, float angle);
  const std::vector<int32_t>& GetCandidates() const { return m_candidates; }
  // The windows of the source's hand-overs to a candidate that are open at
  // the current phase; their count.
  int32_t CollectBlendWindows(int32_t source);
  const std::vector<OPEN_WINDOW>& GetOpenWindows() const { return m_windows; }
  // Blends into the target of open window k; the target's heading change
  // in degrees.
  float StartBlend(int32_t k);
  // Plays a random candidate outright; its heading change in degrees.
  float PlayRandomCandidate(bool setFlagC, bool clearFlagD);
  // The first STAND animation for heading 0, null.
  ANIM* GetStandAnimation();
  // A STAND animation at once (when the data has one); the owner's node
  // updated with a step of 0.
  void ResetToStand();
  // The owner back to the stored position and rotation.
  void RestoreEntityTransform();

  // The main clock's step in frames, clamped to [0, 3].
  static float GetFrameStep();
  void CallMethod(int32_t number, const void* arguments, void* result);

  static MOTION_KIT* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static void AddMethods(KCOM::CLASS_DESCRIPTOR* descriptor);

 protected:
  // The record's animation handle; null.
  ANIM* AnimAt(int32_t index) const;
  // The heading change of an animation from a frame to its end, degrees.
  float HeadingChangeFrom(int32_t index, float frame) const;
  // PlayAnimation on the owner.
  void PlayOnOwner(ANIM* anim, int32_t blendLength);
  // Blend-state update with the given frame step.
  void UpdateBlendInfosBy(float dt);

  std::vector<VYN_STRING> m_attitudeNames;
  std::vector<int32_t> m_candidates;
  std::vector<OPEN_WINDOW> m_windows;
  COM_ID m_owner;
  int32_t m_currentIndex = -1;
  float m_currentTime = -1.0f;
  float m_currentPhase = 0.0f;
  float m_currentRootYaw = 0.0f;
  uint8_t m_currentFinished = 0;
  float m_yawDelta = 0.0f;
  float m_forwardSpeed = 0.0f;
  int32_t m_requestedAttitude = 0;
  float m_chosenHeadingChange = 0.0f;
  COM_INSTANCE m_data;
  float m_speedScale = 1.0f;
  uint8_t m_stairsCapable = 0;
  // Saved by the human kit before an idle variation.
  POINT3D m_storedPosition{0.0f, 0.0f, 0.0f};
  QUATERNION m_storedRotation;
};

}  // namespace SINT
}  // namespace VYN
