#pragma once
// M3D::TARGET_ANIM_STRUCT: the look-at kind of run-time anim node. Up to five
// channels, bound to special bones of a skeleton, turn toward a target node,
// bone or point through their target tracks, stepped from the last channel
// to the first every frame; the result is written over the bones of the
// container's main pose, at full weight or faded in and out over a 30-frame
// blend timer. Only rotations are written: the bones keep their
// translations.
//
// Channel indices outside 0 to 4 are ignored. Main thread only.

#include <cstdint>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/TargetAnim/TargetTrack.h"

namespace VYN {
struct MATRIX;
namespace M3D {

class TARGET_ANIM_STRUCT : public ANIM_NODE_STRUCT {
 public:
  static constexpr int32_t MAX_TRACKS = 5;
  static constexpr float BLEND_DURATION = 30.0f;

  TARGET_ANIM_STRUCT();
  TARGET_ANIM_STRUCT* AsTarget() override { return this; }

  void SampleAt(float time) override;

  // The bones of the skeleton node that channels' slots name.
  void BindChannels(const COM_INSTANCE& skeletonNode);
  void SetChannelSlot(int32_t i, int32_t slot);
  void SetChannelAngularSpeed(int32_t i, const VECTOR& v);
  void SetChannelLimits(int32_t i, const VECTOR& v);
  void SetChannelRotation(int32_t i, const VECTOR& v);
  void SetChannelParentShare(int32_t i, float share);
  void SetChannelRestFirst(int32_t i, bool on);
  void SetTrackCount(int32_t count);
  int32_t GetTrackCount() const { return m_trackCount; }

  void SetTargetPosition(const VECTOR& v) { m_targetPosition = v; }
  const VECTOR& GetTargetPosition() const { return m_targetPosition; }
  void SetTarget(const COM_INSTANCE& node, int32_t bone);
  void ClearTarget();

  void SetState(bool on, bool smooth);
  int32_t GetLookAtState() const { return m_lookAtState; }
  bool IsBlending() const { return m_blending; }
  void SetLastDt(float dt) { m_lastDt = dt; }
  // Writes (or blends) the channels' rotations over bones[0 .. count - 1].
  void ApplyToPose(QUATERNION_VECTOR* bones, int32_t count);
  void CopyStateFrom(const TARGET_ANIM_STRUCT* other);

  // ---- called back by the tracks ----
  void AddPassedRotation(int32_t i, const QUATERNION& q);
  TARGET_TRACK* GetTrack(int32_t i);
  // The world matrix of a bone of the animated node, its offset matrix;
  // identity without a node or bone.
  virtual const MATRIX& GetBoneMatrix(int32_t bone);
  virtual const MATRIX& GetBoneOffsetMatrix(int32_t bone);
  BASE_TIMER_ATTR& GetBlendTimer() { return m_blendTimer; }

 private:
  void StartFade(bool in);
  void ResetTracks();

  TARGET_TRACK m_tracks[MAX_TRACKS];
  BASE_TIMER_ATTR m_blendTimer;
  VECTOR m_targetPosition{0.0f, 0.0f, 0.0f};
  COM_INSTANCE m_target;
  int32_t m_trackCount = 0;
  float m_lastDt = 0.0f;
  int32_t m_targetBone = -1;
  bool m_blending = false;
  int8_t m_lookAtState = 0;
  bool m_fadingIn = false;
};

}  // namespace M3D
}  // namespace VYN
