/*
 * Turns a chain of bone tracks towards a target point and lays the result over a skeleton pose,
 * with an optional timed fade. The setters configure channels, then BindChannels resolves them to
 * bone indices and parent tracks. Each frame SampleAt advances the fade timer, refreshes the
 * target position and updates the tracks, and ApplyToPose then writes or blends the output
 * rotations into the pose. SetState switches the effect on or off, but a smooth switch-off is
 * completed by ApplyToPose once the timer has finished.
 */
#include "3DEngine/Sources/Behavior/TargetAnim/TargetAnim.h"

#include <algorithm>

#include "3DEngine/Sources/Behavior/Controllers/Container/AnimationContainer.h"
#include "3DEngine/Sources/Behavior/LodHier.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN::M3D {

namespace {

bool IsChannel(int32_t i) { return i >= 0 && i < TARGET_ANIM_STRUCT::MAX_TRACKS; }

NODE* AnimatedNodeOf(const ANIM_NODE_STRUCT& node) {
  return node.GetContainer() != nullptr ? node.GetContainer()->GetNode() : nullptr;
}

}  // namespace

TARGET_ANIM_STRUCT::TARGET_ANIM_STRUCT() { m_blendTimer.SetDuration(BLEND_DURATION); }

// ---- set-up ----

void TARGET_ANIM_STRUCT::SetTrackCount(int32_t count) { m_trackCount = std::clamp(count, 0, MAX_TRACKS); }

// Needs the slots and the track count set first, since it allocates and resolves just m_trackCount
// channels. A parent is searched among lower indices only, so a father bone's track must come
// before its child's: with bones 4 then 5, where 4 is the father of 5, track 1 gets parent 0.
void TARGET_ANIM_STRUCT::BindChannels(const COM_INSTANCE& skeletonNode) {
  AllocateChannels(m_trackCount);
  m_blendTimer.SetDuration(BLEND_DURATION);
  NODE* node = NODE::From(skeletonNode);
  auto* skeleton = dynamic_cast<SKL_NODE*>(node);
  const SKL_CHILD* bones = skeleton != nullptr ? skeleton->GetBones(0) : nullptr;
  const int32_t boneCount = skeleton != nullptr ? skeleton->GetBoneCount(0) : 0;
  for (int32_t i = 0; i < m_trackCount && node != nullptr; ++i) {
    const int32_t bone = node->GetSkeletonSlotBoneIndex(m_tracks[i].boneId);
    if (bone < 0) continue;  // the channel keeps its bone
    m_tracks[i].boneIndex = bone;
    if (bones == nullptr || bone >= boneCount) continue;
    const int32_t father = bones[bone].parent;
    for (int32_t j = 0; j < i; ++j) {
      if (father >= 0 && m_tracks[j].boneIndex == father) {
        m_tracks[i].parent = j;
        break;
      }
    }
  }
}

// Setting a slot past the current count extends the count: channel 2 with one track gives three.
// It never shrinks it.
void TARGET_ANIM_STRUCT::SetChannelSlot(int32_t i, int32_t slot) {
  if (!IsChannel(i)) return;
  m_tracks[i].SetBoneId(slot);
  m_trackCount = std::max(m_trackCount, i + 1);
}

void TARGET_ANIM_STRUCT::SetChannelAngularSpeed(int32_t i, const VECTOR& v) {
  if (IsChannel(i)) m_tracks[i].SetMaxSpeed(v);
}
void TARGET_ANIM_STRUCT::SetChannelLimits(int32_t i, const VECTOR& v) {
  if (IsChannel(i)) m_tracks[i].SetLimits(v);
}
void TARGET_ANIM_STRUCT::SetChannelRotation(int32_t i, const VECTOR& v) {
  if (IsChannel(i)) m_tracks[i].SetRotationSetting(v);
}
void TARGET_ANIM_STRUCT::SetChannelParentShare(int32_t i, float share) {
  if (IsChannel(i)) m_tracks[i].SetPassingWeight(share);
}
void TARGET_ANIM_STRUCT::SetChannelRestFirst(int32_t i, bool on) {
  if (IsChannel(i)) m_tracks[i].SetFollowChildren(on);
}

void TARGET_ANIM_STRUCT::SetTarget(const COM_INSTANCE& node, int32_t bone) {
  m_target = node;
  m_targetBone = bone;
}

void TARGET_ANIM_STRUCT::ClearTarget() {
  m_target.Clear();
  m_targetBone = -1;
}

TARGET_TRACK* TARGET_ANIM_STRUCT::GetTrack(int32_t i) { return IsChannel(i) ? &m_tracks[i] : nullptr; }

void TARGET_ANIM_STRUCT::AddPassedRotation(int32_t i, const QUATERNION& q) {
  if (IsChannel(i)) m_tracks[i].AddPassedRotation(q);
}

const MATRIX& TARGET_ANIM_STRUCT::GetBoneMatrix(int32_t bone) {
  NODE* node = AnimatedNodeOf(*this);
  if (node == nullptr) return MATRIX::IDENTITY;
  const MATRIX* m = node->GetGlobalMatrixPtr(bone);
  return m != nullptr ? *m : MATRIX::IDENTITY;
}

const MATRIX& TARGET_ANIM_STRUCT::GetBoneOffsetMatrix(int32_t bone) {
  auto* skeleton = dynamic_cast<SKL_NODE*>(AnimatedNodeOf(*this));
  const MATRIX* m = skeleton != nullptr && skeleton->IsBone(bone) ? skeleton->GetBoneOffsetMatrixPtr(bone) : nullptr;
  return m != nullptr ? *m : MATRIX::IDENTITY;
}

// ---- per frame ----

void TARGET_ANIM_STRUCT::SampleAt(float) {
  const float dt = m_time.GetLastInputDt();
  m_lastDt = dt;
  if (m_blending) {
    float step = m_lastDt;
    m_blendTimer.Update(&step);
  }
  for (int32_t i = 0; i < m_trackCount; ++i)
    if (m_tracks[i].aimsAtTarget == 0) m_tracks[i].ResetPassedRotation();
  // Without a target, or when the target bone has no matrix, m_targetPosition keeps its last value
  // and the tracks go on aiming there. A negative bone means the node's own position.
  if (NODE* target = NODE::From(m_target)) {
    if (m_targetBone < 0) {
      m_targetPosition = target->GetGlobalPosition();
    } else if (const MATRIX* m = target->GetGlobalMatrixPtr(m_targetBone)) {
      m_targetPosition.Set(m->m[3][0], m->m[3][1], m->m[3][2]);
    }
  }
  // Runs backwards because parents have lower indices than their children, so a rotation a child
  // passes up can reach its parent before that parent is updated in the same frame.
  for (int32_t i = m_trackCount - 1; i >= 0; --i) {
    m_tracks[i].Update(m_targetPosition, dt, *this);
    if (m_sampled != nullptr && i < m_channelCount) m_sampled[i].q = m_tracks[i].rotation;
  }
}

void TARGET_ANIM_STRUCT::ApplyToPose(QUATERNION_VECTOR* bones, int32_t count) {
  if (bones == nullptr || m_output == nullptr) return;
  // SetChannelSlot can raise m_trackCount after the channels were allocated, so the smaller count
  // bounds the reads of m_output.
  const int32_t channels = std::min(m_trackCount, m_channelCount);
  if (!m_blending) {
    for (int32_t i = 0; i < channels; ++i) {
      const int32_t b = m_tracks[i].boneIndex;
      if (b >= 0 && b < count) bones[b].q = m_output[i].q;
    }
    return;
  }
  const float progress = m_blendTimer.GetProgress();
  // Weight of the output against the incoming pose: at progress 0.25 it is 0.25 fading in and 0.75
  // fading out.
  const float t = m_fadingIn ? progress : 1.0f - progress;
  for (int32_t i = 0; i < channels; ++i) {
    const int32_t b = m_tracks[i].boneIndex;
    if (b < 0 || b >= count) continue;
    QUATERNION q;
    q.SlerpNoFlip(t, bones[b].q, m_output[i].q);
    bones[b].q = q;
  }
  if (m_blendTimer.IsFinished()) {
    m_blending = false;
    if (!m_fadingIn) {
      if (GetContainer() != nullptr) GetContainer()->SetLookAtActive(false);
      m_lookAtState = 0;
      ResetTracks();
    }
  }
}

void TARGET_ANIM_STRUCT::ResetTracks() {
  for (TARGET_TRACK& track : m_tracks) track.ResetMotion();
}

// Reversing a running fade mirrors the timer instead of restarting it, so that the weight does not
// jump: a fade-in at progress 0.3 has weight 0.3, which a fade-out has at progress 0.7.
void TARGET_ANIM_STRUCT::StartFade(bool in) {
  m_fadingIn = in;
  if (m_blending)
    m_blendTimer.Mirror();
  else
    m_blendTimer.Reset();
  m_blending = true;
}

// After a smooth switch-off m_lookAtState stays 1 until the fade ends, so switching on meanwhile
// takes the second branch and turns the fade round, even when smooth is false.
void TARGET_ANIM_STRUCT::SetState(bool on, bool smooth) {
  if (on) {
    if (m_lookAtState == 0) {
      if (GetContainer() != nullptr) GetContainer()->SetLookAtActive(true);
      m_lookAtState = 1;
      if (smooth) StartFade(true);
    } else if (m_blending && !m_fadingIn) {
      StartFade(true);
    }
    return;
  }
  if (m_lookAtState != 1) return;
  if (smooth) {
    StartFade(false);
    return;
  }
  if (GetContainer() != nullptr) GetContainer()->SetLookAtActive(false);
  m_lookAtState = 0;
  m_blending = false;
  ResetTracks();
}

void TARGET_ANIM_STRUCT::CopyStateFrom(const TARGET_ANIM_STRUCT* other) {
  if (other == nullptr) return;
  for (int32_t i = 0; i < MAX_TRACKS; ++i) m_tracks[i].CopyMotionState(other->m_tracks[i]);
  m_blendTimer = other->m_blendTimer;
}

}  // namespace VYN::M3D
