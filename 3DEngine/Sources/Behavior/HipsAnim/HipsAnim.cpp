/*
 * Plays a loaded or streamed animation through a wrapper that hides which of the two it is.
 * Binding checks the class of the reference, installs the matching wrapper and then rebuilds the
 * node's time line, channels and root track from it. The sampling methods refresh the wrapper's
 * tracks before reading them. The root goes straight into the current root transform, while the
 * other tracks pass through a scratch array into the sampled channels. Releasing lets go of the
 * animation before a pooled owner is handed back.
 */
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimWrapper/AnimWrapper.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

namespace {
HIPS_ANIM_STRUCT::RETURN_HOOK s_returnHook = nullptr;

int32_t ClassIdOfReference(const COM_INSTANCE& anim) {
  return anim.GetHandle() != nullptr ? anim.GetHandle()->GetClassId() : 0;
}
}  // namespace

void HIPS_ANIM_STRUCT::SetReturnHook(RETURN_HOOK hook) { s_returnHook = hook; }

HIPS_ANIM_STRUCT::HIPS_ANIM_STRUCT() = default;

HIPS_ANIM_STRUCT::~HIPS_ANIM_STRUCT() {
  m_rootTrack = nullptr;
  m_wrapper.reset();
}

// One flag serves every message, so the first problem reported silences any later one on this
// node, even of another kind.
void HIPS_ANIM_STRUCT::ReportOnce(const char* what) {
  if (m_reported) return;
  m_reported = true;
  LogWarning("HIPS_ANIM : %s", what);
}

bool HIPS_ANIM_STRUCT::BindAnimation(const COM_INSTANCE& anim) {
  switch (ClassIdOfReference(anim)) {
    case ANIM_PC::CLASS_ID:
      return BindAnimPC(anim);
    case STREAM_ANIMATION::CLASS_ID:
      return BindStreamAnimation(anim);
    default:
      return false;
  }
}

bool HIPS_ANIM_STRUCT::BindAnimPC(const COM_INSTANCE& anim) {
  if (anim.IsNull() || ClassIdOfReference(anim) != ANIM_PC::CLASS_ID) return false;
  // Set only after the class check, so a refused reference leaves the flag matching the wrapper
  // still installed; GetStreamHandle relies on that match for its static_cast.
  m_streamed = false;
  return Bind(anim, std::make_unique<ANIM_PC_WRAPPER>());
}

bool HIPS_ANIM_STRUCT::BindStreamAnimation(const COM_INSTANCE& anim) {
  if (anim.IsNull() || ClassIdOfReference(anim) != STREAM_ANIMATION::CLASS_ID) return false;
  m_streamed = true;
  return Bind(anim, std::make_unique<STREAM_ANIM_WRAPPER>());
}

bool HIPS_ANIM_STRUCT::Bind(const COM_INSTANCE& anim, std::unique_ptr<IANIM_WRAPPER> wrapper) {
  m_animation = anim;
  // This raw pointer came from the old wrapper, so it is dropped before that wrapper is destroyed
  // by the assignment below.
  m_rootTrack = nullptr;
  m_wrapper = std::move(wrapper);
  // The wrapper needs its animation first, because InitFromAnimation asks it for the track and
  // frame counts.
  m_wrapper->SetAnimation(anim);
  InitFromAnimation();
  return true;
}

HANDLE_STREAM_ANIM* HIPS_ANIM_STRUCT::GetStreamHandle() const {
  if (!m_streamed || m_wrapper == nullptr) return nullptr;
  return static_cast<STREAM_ANIM_WRAPPER*>(m_wrapper.get())->GetStreamHandle();
}

void HIPS_ANIM_STRUCT::InitFromAnimation() {
  const COM_INSTANCE hold = OwnerReference();
  // A local copy lets the binding be put back whatever Reset does to the member.
  const COM_INSTANCE animation = m_animation;
  Reset();
  m_animation = animation;
  int32_t n = m_wrapper->GetNbTracks();
  m_released = false;
  m_ended = false;
  if (n < 0) {
    ReportOnce("negative track count; the animation plays no track");
    n = 0;
  }
  m_time.ResetTimeLine();
  m_time.SetFreeRunning(false);
  m_time.SetEnd(static_cast<float>(m_wrapper->GetNbFrames()));
  if (m_time.GetSpeed() < 0.0f) {
    m_time.SetCurrent(m_time.GetStart());
    m_time.SetPrevious(m_time.GetStart());
  }
  // Track 0 is the root and takes no channel, so 31 tracks ask for 30 channels.
  AllocateChannels(n - 1);
  m_scratch.reset(m_channelCount > 0 ? new TRACK_TRANSFORM[static_cast<size_t>(m_channelCount)] : nullptr);
  m_rootTrack = m_wrapper->GetTrackWrapper(0);
}

void HIPS_ANIM_STRUCT::GetRootRotationAt(float time, QUATERNION* out) {
  out->SetIdentity();
  if (m_rootTrack == nullptr) {
    ReportOnce("no root track; the root stays at rest");
    return;
  }
  m_wrapper->RefreshTracks();
  m_rootTrack->GetRotation(time, *out);
}

void HIPS_ANIM_STRUCT::GetRootTranslationAt(float time, VECTOR* out) {
  out->Set(0.0f, 0.0f, 0.0f);
  if (m_rootTrack == nullptr) return;
  m_wrapper->RefreshTracks();
  m_rootTrack->GetPosition(time, *out);
}

void HIPS_ANIM_STRUCT::SampleRootAndChannels(float time) {
  if (m_wrapper == nullptr) {
    m_currentRoot.SetIdentity();
    return;
  }
  m_wrapper->RefreshTracks();
  if (m_rootTrack != nullptr) {
    TRACK_TRANSFORM root;
    // The root is seeded with its current values, so any part the track does not write keeps the
    // previous sample.
    root.rotation = m_currentRoot.q;
    root.position = m_currentRoot.t;
    m_rootTrack->GetTransform(time, root);
    m_currentRoot.q = root.rotation;
    m_currentRoot.t = root.position;
  }
  if (m_sampled == nullptr || m_scratch == nullptr) return;
  m_wrapper->EvaluateTracks(time, m_scratch.get());
  for (int32_t i = 0; i < m_channelCount; ++i) {
    m_sampled[i].q = m_scratch[static_cast<size_t>(i)].rotation;
    m_sampled[i].t = m_scratch[static_cast<size_t>(i)].position;
  }
}

void HIPS_ANIM_STRUCT::FetchBasePose() {
  if (m_rootTrack == nullptr) return;
  m_rootTrack->GetBaseRotation(m_baseRoot.q);
  m_rootTrack->GetBasePosition(m_baseRoot.t);
}

void HIPS_ANIM_STRUCT::Stop() {
  StopAndEnd(true);
  Release();
}

void HIPS_ANIM_STRUCT::OnRelease() {
  if (m_wrapper != nullptr) m_wrapper->ReleaseAnimation();
  m_animation.Clear();
  // Handing back the owner comes last, when the node has already let go of its animation.
  if (m_status.Has(ANIM_STATUS::POOLED) && s_returnHook != nullptr && m_owner != nullptr) s_returnHook(m_owner);
}

}  // namespace VYN::M3D
