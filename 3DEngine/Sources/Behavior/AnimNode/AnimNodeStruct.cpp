/*
 * Runs a chain of animation nodes that share one pose. Evaluate takes each running node through
 * UpdateTime, SampleAt and ExtractRootMotion, in that order because each step reads what the one
 * before left in the members, and then writes or blends the result. The queue functions edit the
 * links that this walk follows, and the container pointer is handed along the same links. Fade
 * state and timer advance inside UpdateTime, while ApplyFade turns them into a weight for a
 * separate overlay. Poses only point at a node's channel block, so the block has to be freed
 * through FreeChannels.
 */
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"

#include <algorithm>
#include <new>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/Controllers/Container/AnimationContainer.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

namespace {

// Chains are walked with a bound, so that a damaged chain never hangs.
constexpr int32_t CHAIN_WALK_LIMIT = 1 << 16;
// Remaining frames at which a fade starts going out.
constexpr float FADE_OUT_LEAD = 10.0f;

QUATERNION_VECTOR IdentityTransform() {
  QUATERNION_VECTOR t;
  t.SetIdentity();
  return t;
}

// Compose(Invert(a), b).
QUATERNION_VECTOR RelativeTransform(const QUATERNION_VECTOR& a, const QUATERNION_VECTOR& b) {
  QUATERNION_VECTOR inverse = a;
  inverse.Invert();
  QUATERNION_VECTOR out;
  inverse.Compose(out, b);
  return out;
}

QUATERNION_VECTOR ComposeTransforms(const QUATERNION_VECTOR& a, const QUATERNION_VECTOR& b) {
  QUATERNION_VECTOR out;
  a.Compose(out, b);
  return out;
}

}  // namespace

// ---- pose ----

void STR_ANIM_BASE::Blend(const STR_ANIM_BASE& other, float t) {
  // With no base on either side the result is identity. A base that only this side has is dropped
  // by clearing the flag. Once other has a base the two are interpolated, even if this side's flag
  // is off, so this->base must hold a usable transform then.
  if (!hasBase && !other.hasBase)
    base.SetIdentity();
  else if (hasBase && !other.hasBase)
    hasBase = false;
  else
    base.Interpolate(t, base, other.base);
  if (!hasMotion && !other.hasMotion) {
    root.Interpolate(t, root, other.root);
    return;
  }
  // With motion on either side, the full placement (motion composed with root) is what gets
  // blended, and root is then solved so that the blended motion composed with it gives that
  // placement. With translations only and t = 0.5, motion 2 and root 0 against motion 0 and root
  // 10 give placement 6, motion 1 and root 5.
  const QUATERNION_VECTOR a = ComposeTransforms(motion, root);
  const QUATERNION_VECTOR b = ComposeTransforms(other.motion, other.root);
  QUATERNION_VECTOR absolute;
  absolute.Interpolate(t, a, b);
  motion.Interpolate(t, motion, other.motion);
  root = RelativeTransform(motion, absolute);
}

// ---- life ----

ANIM_NODE_STRUCT::ANIM_NODE_STRUCT() {
  m_previousRoot.SetIdentity();
  m_currentRoot.SetIdentity();
  m_baseRoot.SetIdentity();
  m_motion.SetIdentity();
  m_fadeTimer.SetDuration(DEFAULT_FADE_DURATION);
}

ANIM_NODE_STRUCT::ANIM_NODE_STRUCT(const ANIM_NODE_STRUCT& other) : ANIM_NODE_STRUCT() { *this = other; }

// Links, channels, fade, owner and the active and ended flags are not copied: an existing target
// keeps its own, and a copy-constructed node has the defaults.
ANIM_NODE_STRUCT& ANIM_NODE_STRUCT::operator=(const ANIM_NODE_STRUCT& other) {
  if (this == &other) return *this;
  m_weights = other.m_weights;
  m_time = other.m_time;
  m_scale = other.m_scale;
  m_status = other.m_status;
  m_released = other.m_released;
  return *this;
}

ANIM_NODE_STRUCT::~ANIM_NODE_STRUCT() { FreeChannels(); }

void ANIM_NODE_STRUCT::FreeChannels() {
  // Detaching comes before the reset because poses may still point into the block. The count is
  // doubled to cover both the sampled and the output half. m_channelCount is left as it was, so
  // callers set it themselves.
  if (m_channels != nullptr && m_link.container != nullptr)
    m_link.container->DetachChannels(m_channels.get(), 2 * m_channelCount);
  m_channels.reset();
  m_sampled = nullptr;
  m_output = nullptr;
}

void ANIM_NODE_STRUCT::Reset() {
  // This must run before the link is cleared, since FreeChannels needs the container pointer and
  // the old channel count to detach the block. The time line, weights, scale and owner are not
  // touched by Reset.
  FreeChannels();
  m_status.Reset();
  m_link.Clear();
  m_released = false;
  m_ended = false;
  m_active = false;
  m_blendingIn = false;
  m_transitionPending = false;
  savePoseOnEnd = false;
  fadeEnabled = false;
  runTimeFlag = false;
  m_fadeFirst = m_fadeCount = m_fadeLast = -1;
  m_channelCount = 0;
  m_fadeTimer.Reset();
  m_fadeTimer.SetDuration(DEFAULT_FADE_DURATION);
  m_fadeState = FADE_OFF;
}

void ANIM_NODE_STRUCT::AllocateChannels(int32_t n) {
  FreeChannels();
  // A count below 0 never reaches the loops over channels.
  m_channelCount = std::max(n, 0);
  if (n < 1) return;
  // For n = 3 the block has 6 transforms: 0 to 2 are the samples, 3 to 5 the output. A failed
  // allocation does not throw; it leaves the count at 0 and both pointers null, so the node plays
  // without channels.
  m_channels.reset(new (std::nothrow) QUATERNION_VECTOR[static_cast<size_t>(2 * n)]);
  if (m_channels == nullptr) {
    m_channelCount = 0;
    return;
  }
  for (int32_t i = 0; i < 2 * n; ++i) m_channels[static_cast<size_t>(i)].SetIdentity();
  m_sampled = m_channels.get();
  m_output = m_channels.get() + n;
}

bool ANIM_NODE_STRUCT::Restart(int32_t) {
  m_time.SetCurrent(m_time.GetStart());
  // Makes the next Evaluate flag a discontinuity when root motion is not extracted, because the
  // pose jumps to the start.
  m_firstFrame = true;
  if (m_status.Has(ANIM_STATUS::CROSS_FADE)) m_blendingIn = true;
  return true;
}

void ANIM_NODE_STRUCT::CaptureStartPoses(int32_t) {
  if (m_status.Has(ANIM_STATUS::EXTRACT_ROOT_MOTION)) CaptureReferencePose();
  if (m_status.Has(ANIM_STATUS::ABSOLUTE_ROOT)) FetchBasePose();
}

void ANIM_NODE_STRUCT::CaptureReferencePose() {
  const float start = m_time.GetStart();
  // The reference is what the first frame's motion is measured from. If playback starts at frame
  // 20 with the root at x = 5 and the first sample gives x = 6, the motion is 1; against identity
  // it would be 6.
  if (start > 0.0f && !m_status.Has(ANIM_STATUS::ABSOLUTE_ROOT)) {
    GetRootRotationAt(start, &m_previousRoot.q);
    GetRootTranslationAt(start, &m_previousRoot.t);
  } else {
    m_previousRoot.SetIdentity();
  }
}

void ANIM_NODE_STRUCT::GetRootRotationAt(float, QUATERNION* out) { out->SetIdentity(); }
void ANIM_NODE_STRUCT::GetRootTranslationAt(float, VECTOR* out) { out->Set(0.0f, 0.0f, 0.0f); }

// The base class fills only m_currentRoot. Kinds with channels have to write m_sampled in their
// override, because WritePose and BlendIntoPose read from there.
void ANIM_NODE_STRUCT::SampleRootAndChannels(float time) {
  GetRootRotationAt(time, &m_currentRoot.q);
  GetRootTranslationAt(time, &m_currentRoot.t);
}

void ANIM_NODE_STRUCT::GetCycleMotion(QUATERNION* rotation, VECTOR* translation) {
  QUATERNION atStart, atEnd;
  GetRootRotationAt(m_time.GetStart(), &atStart);
  GetRootRotationAt(m_time.GetEnd(), &atEnd);
  // The rotation is relative to the start, but the translation below is a plain component
  // difference: it is not turned into the start's frame, and m_scale is not applied.
  atStart.Invert();
  rotation->SetMul(atStart, atEnd);
  VECTOR from, to;
  GetRootTranslationAt(m_time.GetStart(), &from);
  GetRootTranslationAt(m_time.GetEnd(), &to);
  translation->Set(to.x - from.x, to.y - from.y, to.z - from.z);
}

COM_INSTANCE ANIM_NODE_STRUCT::OwnerReference() const {
  return m_owner != nullptr ? COM_INSTANCE(m_owner) : COM_INSTANCE();
}

ANIM_NODE_STRUCT* ANIM_NODE_STRUCT::NextNode() const { return ANIM_NODE::GetAnimNodeStruct(&m_link.next); }
ANIM_NODE_STRUCT* ANIM_NODE_STRUCT::PreviousNode() const {
  return m_link.previous.IsNull() ? nullptr : m_link.previous->GetNode();
}

// ---- per frame ----

void ANIM_NODE_STRUCT::Evaluate(float* dt, STR_ANIM* pose) {
  // The chain is evaluated node after node with the same delta and pose: a
  // node that runs hands the pose on to its active next node.
  ANIM_NODE_STRUCT* node = this;
  for (int32_t steps = 0; node != nullptr && steps < CHAIN_WALK_LIMIT; ++steps) {
    ANIM_NODE_STRUCT& n = *node;
    // Ends the walk unless an active next node is set further down.
    node = nullptr;
    n.UpdateTime(dt);
    n.SampleAt(n.m_time.GetCurrent());
    n.ExtractRootMotion();
    const bool extract = n.m_status.Has(ANIM_STATUS::EXTRACT_ROOT_MOTION);
    // A wrap or a first frame makes the root jump. With extraction the flag is not raised, since
    // the root then travels as a motion delta.
    if ((n.m_time.HasLooped() || n.m_firstFrame) && !extract) pose->flags |= STR_ANIM::DISCONTINUITY;
    if (n.m_blendingIn)
      n.BlendIntoPose(pose);
    else
      n.WritePose(pose);
    // The base advances only after the pose was written, so the pose carries the base from before
    // this frame's motion next to that motion. Normalizing keeps rounding errors from building up
    // over many frames.
    if (extract && n.m_status.Has(ANIM_STATUS::ABSOLUTE_ROOT)) {
      n.m_baseRoot = ComposeTransforms(n.m_baseRoot, n.m_motion);
      n.m_baseRoot.q.Normalize();
    }
    // Clearing the pending flag does not block the hand-over, because the test before StartNext
    // also accepts an ended node.
    if (n.m_time.IsEndReached()) {
      n.m_ended = true;
      n.m_transitionPending = false;
    }
    n.m_firstFrame = false;
    ANIM_NODE_STRUCT* next = n.NextNode();
    if (next != nullptr) {
      // With savePoseOnEnd an early transition is discarded and the node plays to its end. The
      // pose is saved only for a next node that cross-fades, and not while the fade mechanism is
      // enabled.
      if (n.savePoseOnEnd) {
        n.m_transitionPending = false;
        if (n.IsEnded() && next->m_status.Has(ANIM_STATUS::CROSS_FADE)) {
          n.m_transitionPending = true;
          if (!n.fadeEnabled) n.SaveOwnPose();
        }
      }
      if (n.m_transitionPending || n.IsEnded()) n.StartNext(true);
      // A next node started just above is already active here, so it runs in the same frame and
      // blends over the pose this node has just written.
      if (next->m_active) {
        next->m_link.container = n.m_link.container;
        node = next;
      } else if (n.m_link.container != nullptr) {
        n.m_link.container->SetCurrentAnim(n.OwnerReference());
      }
    } else {
      // The last node that ran is the one reported to the container as current.
      if (n.m_link.container != nullptr) n.m_link.container->SetCurrentAnim(n.OwnerReference());
      if (n.savePoseOnEnd) {
        n.m_transitionPending = false;
        if (n.IsEnded()) {
          n.m_transitionPending = true;
          if (!n.fadeEnabled) n.SaveOwnPose();
        }
      }
    }
  }
}

void ANIM_NODE_STRUCT::SaveOwnPose() {
  if (m_link.container != nullptr) m_link.container->SavePose(this);
}

void ANIM_NODE_STRUCT::UpdateTime(float* dt) {
  // Update gets the address of m_blendingIn and may change it, so the old value is kept to
  // recognize the frame in which a blend-in finishes.
  const bool wasBlending = m_blendingIn;
  // The time line works on a copy, so *dt stays intact for the fade and for the nodes evaluated
  // after this one.
  float copy = *dt;
  m_time.Update(&copy, &m_blendingIn);
  if (fadeEnabled) UpdateFade(*dt);
  // The request is sticky: once raised it stays until Evaluate or Reset clears it.
  m_transitionPending = m_transitionPending || m_time.HasTransition();
  if (wasBlending && m_time.IsFinished()) {
    // After the blend-in nothing is needed from the previous node or from the saved pose, so the
    // one is ended and the other dropped.
    if (ANIM_NODE_STRUCT* previous = PreviousNode()) previous->SetEnded(true);
    if (m_link.container != nullptr) m_link.container->ClearSavedPose();
  }
}

void ANIM_NODE_STRUCT::ExtractRootMotion() {
  if (m_status.Has(ANIM_STATUS::EXTRACT_ROOT_MOTION)) {
    QUATERNION_VECTOR s = m_currentRoot;
    AccumulateLoopMotion(&s);
    // The motion is the step from last frame's root to this one: x = 3 followed by x = 5 gives 2.
    // The raw sample, not the loop-corrected s, becomes the next reference, since the next sample
    // is again taken within the cycle.
    m_motion = RelativeTransform(m_previousRoot, s);
    m_previousRoot = m_currentRoot;
    m_currentRoot.SetIdentity();
  } else {
    m_motion.SetIdentity();
    m_previousRoot.SetIdentity();
  }
}

void ANIM_NODE_STRUCT::AccumulateLoopMotion(QUATERNION_VECTOR* s) {
  if (!m_status.Has(ANIM_STATUS::EXTRACT_ROOT_MOTION) || !m_time.HasLooped()) return;
  const int32_t n = m_time.GetWrapCount();
  QUATERNION_VECTOR startPose, endPose;
  GetRootRotationAt(m_time.GetStart(), &startPose.q);
  GetRootTranslationAt(m_time.GetStart(), &startPose.t);
  m_scale.Apply(&startPose.t);
  GetRootRotationAt(m_time.GetEnd(), &endPose.q);
  GetRootTranslationAt(m_time.GetEnd(), &endPose.t);
  m_scale.Apply(&endPose.t);
  const QUATERNION_VECTOR forward = RelativeTransform(startPose, endPose);
  const QUATERNION_VECTOR backward = RelativeTransform(endPose, startPose);
  // Whole cycles are stacked up so that a wrap does not read as a jump backwards. With the root at
  // 0 at the start and 10 at the end, going from 8 over one wrap to 1 gives s = 10 + 1 = 11, and
  // the caller gets a motion of 3 instead of -7.
  QUATERNION_VECTOR acc = IdentityTransform();
  bool useForward = true;
  for (int32_t i = 0; i < n; ++i) {
    acc = ComposeTransforms(acc, useForward ? forward : backward);
    if (m_status.Has(ANIM_STATUS::ALTERNATE)) useForward = !useForward;
  }
  if (IsEnded())
    *s = acc;
  else
    *s = ComposeTransforms(acc, RelativeTransform(startPose, m_currentRoot));
}

void ANIM_NODE_STRUCT::FillOwnBase(STR_ANIM_BASE* own) const {
  own->hasMotion = m_status.Has(ANIM_STATUS::EXTRACT_ROOT_MOTION);
  own->hasBase = m_status.Has(ANIM_STATUS::ABSOLUTE_ROOT);
  if (own->hasBase)
    own->base = m_baseRoot;
  else
    own->base.SetIdentity();
  // The root's movement goes into exactly one of the two fields, with identity in the other, so
  // composing motion with root never counts it twice.
  if (own->hasMotion) {
    own->root.SetIdentity();
    own->motion = m_motion;
  } else {
    own->root = m_currentRoot;
    own->motion.SetIdentity();
  }
}

void ANIM_NODE_STRUCT::WritePose(STR_ANIM* pose) {
  for (int32_t i = 0; i < m_channelCount && m_output != nullptr; ++i) m_output[i] = m_sampled[i];
  // A node without a base of its own leaves the incoming base in place. A later node that has one
  // then blends from that transform, because Blend interpolates the bases even when the pose's
  // flag is off.
  const QUATERNION_VECTOR keptBase = pose->base;
  FillOwnBase(pose);
  if (!pose->hasBase) pose->base = keptBase;
  pose->NormalizeRotations();
  pose->SetChannels(m_output, m_channelCount);
}

void ANIM_NODE_STRUCT::BlendIntoPose(STR_ANIM* pose) {
  const float t = m_time.GetProgress();
  // Without incoming channels there is nothing to blend from, so the node's own result is written
  // at full weight.
  if (pose->channels == nullptr) {
    WritePose(pose);
    return;
  }
  // Channels the incoming pose has blend from it; the others take the
  // node's own samples.
  const int32_t shared = std::min(m_channelCount, pose->channelCount);
  for (int32_t i = 0; i < m_channelCount && m_output != nullptr; ++i) {
    if (i < shared) {
      // Results go to this node's output, so the array the pose brought in is only read. With 5
      // own channels and 3 incoming ones, 0 to 2 are blended while 3 and 4 are plain samples.
      m_output[i].Interpolate(t, pose->channels[i], m_sampled[i]);
      m_output[i].q.Normalize();
    } else {
      m_output[i] = m_sampled[i];
    }
  }
  STR_ANIM_BASE own;
  FillOwnBase(&own);
  pose->Blend(own, t);
  pose->NormalizeRotations();
  // The flags are merged after Blend, because Blend picks its branches by them and may clear
  // hasBase.
  pose->hasMotion = pose->hasMotion || m_status.Has(ANIM_STATUS::EXTRACT_ROOT_MOTION);
  pose->hasBase = pose->hasBase || m_status.Has(ANIM_STATUS::ABSOLUTE_ROOT);
  pose->SetChannels(m_output, m_channelCount);
}

void ANIM_NODE_STRUCT::SetChannelRange(const COM_INSTANCE* reference) {
  if (reference == nullptr || reference->IsNull()) return;
  // The reference serves only as a null test. An unset range becomes the whole node: 8 channels
  // give first 0, last 7, count 8. If only the count is missing it is derived, so first 2 and last
  // -1 on 8 channels become last 7 and count 6.
  if (m_fadeFirst == -1 && m_fadeLast == -1) {
    m_fadeFirst = 0;
    m_fadeLast = m_channelCount - 1;
    m_fadeCount = m_channelCount;
  } else if (m_fadeCount <= 0) {
    if (m_fadeLast == -1) m_fadeLast = m_channelCount - 1;
    m_fadeCount = m_fadeLast - m_fadeFirst + 1;
  }
}

// ---- queue and hand-over ----

bool ANIM_NODE_STRUCT::IsInChain(const ANIM_NODE_STRUCT* node) const {
  if (node == nullptr) return false;
  // The search first goes back to the head, so nodes in front of this one are found too. The
  // comparisons with this and head stop both walks in a ring.
  const ANIM_NODE_STRUCT* head = this;
  for (int32_t steps = 0; steps < CHAIN_WALK_LIMIT; ++steps) {
    const ANIM_NODE_STRUCT* previous = head->PreviousNode();
    if (previous == nullptr || previous == this) break;
    head = previous;
  }
  const ANIM_NODE_STRUCT* walk = head;
  for (int32_t steps = 0; walk != nullptr && steps < CHAIN_WALK_LIMIT; ++steps) {
    if (walk == node) return true;
    walk = walk->NextNode();
    if (walk == head) break;
  }
  return false;
}

void ANIM_NODE_STRUCT::QueueNext(const COM_INSTANCE& reference) {
  ANIM_NODE_STRUCT* n = ANIM_NODE::GetAnimNodeStruct(&reference);
  if (n == nullptr) return;
  // Both directions are tested, so a link that can be followed only from the other node's side is
  // noticed as well.
  if (IsInChain(n) || n->IsInChain(this)) {
    LogWarning("ANIM_NODE : a node already in the chain is not queued again");
    return;
  }
  ANIM_NODE_STRUCT* at = this;
  for (int32_t steps = 0; steps < CHAIN_WALK_LIMIT; ++steps) {
    ANIM_NODE_STRUCT* next = at->NextNode();
    // An interrupting node goes live at once. With cross-fade it is placed behind the last node of
    // the active run, which keeps playing as the blend source; without it, this node is ended and
    // its queue stopped. Other nodes fall through and are appended at the tail.
    if (n->m_status.Has(ANIM_STATUS::INTERRUPT)) {
      if (n->m_status.Has(ANIM_STATUS::CROSS_FADE)) {
        if (next != nullptr && next->m_active) {
          at = next;
          continue;
        }
        // The old queue has to be stopped before SetNext, because StopQueue reaches it through the
        // next link that is about to be replaced.
        if (next != nullptr) at->StopQueue();
        n->m_blendingIn = true;
        at->m_transitionPending = true;
        if (at->m_link.container != nullptr) n->m_link.container = at->m_link.container;
      } else {
        if (at->m_link.container != nullptr) n->m_link.container = at->m_link.container;
        at->StopQueue();
        at->SetEnded(true);
      }
      at->m_link.SetNext(reference, at->m_owner);
      n->Restart(0);
      n->CaptureStartPoses(0);
      // Only a node that was not yet active resets the container's last motion, which is why the
      // flag is set after this test.
      if (!n->m_active && n->m_link.container != nullptr) n->m_link.container->ResetLastMotion();
      n->m_active = true;
      return;
    }
    if (next == nullptr || at->m_link.next.IsNull()) {
      if (at->m_link.container != nullptr) n->m_link.container = at->m_link.container;
      at->m_link.SetNext(reference, at->m_owner);
      return;
    }
    at = next;
  }
}

void ANIM_NODE_STRUCT::InsertNext(const COM_INSTANCE& reference) {
  ANIM_NODE_STRUCT* n = ANIM_NODE::GetAnimNodeStruct(&reference);
  if (n == nullptr) return;
  if (IsInChain(n) || n->IsInChain(this)) {
    LogWarning("ANIM_NODE : a node already in the chain is not inserted again");
    return;
  }
  m_link.InsertNext(reference, m_owner);
}

void ANIM_NODE_STRUCT::OnNextLinked(ANIM_NODE* next) {
  ANIM_NODE_STRUCT* n = next != nullptr ? next->GetNode() : nullptr;
  if (n == nullptr) return;
  // A cross-fading next node has to start early by its own fade length: a duration of 12 sets a
  // lead of 12, while without cross-fade the lead is 0. An interrupting node raises the transition
  // right away.
  m_time.SetLeadTime(n->m_status.Has(ANIM_STATUS::CROSS_FADE) ? n->m_time.GetDuration() : 0.0f);
  if (n->m_status.Has(ANIM_STATUS::INTERRUPT)) m_time.RaiseTransition();
}

void ANIM_NODE_STRUCT::StartNext(bool activate) {
  ANIM_NODE_STRUCT* n = NextNode();
  // An active next node is left alone, so Evaluate may call this on every frame without restarting
  // it.
  if (n == nullptr || n->m_active) return;
  // The container is passed on first, because the motion reset below goes through the next node's
  // own link.
  n->m_link.container = m_link.container;
  if (activate && n->m_link.container != nullptr) n->m_link.container->ResetLastMotion();
  n->m_active = activate;
  if (fadeEnabled) CopyFadeTo(n);
  n->Restart(0);
  n->CaptureStartPoses(0);
  if (n->m_status.Has(ANIM_STATUS::CROSS_FADE)) n->m_blendingIn = true;
}

void ANIM_NODE_STRUCT::CutQueueAt(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return;
  ANIM_NODE_STRUCT* at = this;
  for (int32_t steps = 0; at != nullptr && steps < CHAIN_WALK_LIMIT; ++steps) {
    if (at->m_link.next.IsNull()) return;
    if (at->m_link.next == reference) {
      // The back link is cleared while the next link can still be followed. The cut node is
      // neither ended nor released, and it keeps whatever is queued behind it.
      if (ANIM_NODE_STRUCT* n = at->NextNode()) n->ClearPrevious();
      at->m_link.next.Clear();
      return;
    }
    at = at->NextNode();
  }
}

void ANIM_NODE_STRUCT::RemoveFromQueue(const COM_INSTANCE& reference) { m_link.RemoveFromQueue(reference, m_owner); }

void ANIM_NODE_STRUCT::StopQueue() {
  // The queue behind this node goes from its end back to here.
  ANIM_NODE_STRUCT* n = NextNode();
  if (n == nullptr) {
    m_link.next.Clear();
    return;
  }
  // Recursion empties the far end first. The local reference is held until the next node is
  // released and this link is cleared.
  const COM_INSTANCE hold = m_link.next;
  n->StopQueue();
  n->Release();
  m_link.next.Clear();
}

void ANIM_NODE_STRUCT::Release() {
  if (m_released) return;
  const COM_INSTANCE hold = OwnerReference();
  // OnRelease runs while the links still exist, unlike in ReleaseBackwards, where they are already
  // gone. The flag checked at the top makes a second call do nothing.
  OnRelease();
  m_link.Clear();
  m_released = true;
}

void ANIM_NODE_STRUCT::Stop() {
  StopQueue();
  SetEnded(true);
  Release();
}

void ANIM_NODE_STRUCT::StopAndEnd(bool stopQueue) {
  if (stopQueue) StopQueue();
  SetEnded(true);
}

void ANIM_NODE_STRUCT::Finish() {
  SetEnded(true);
  // An inactive node is only marked as ended; it has no current pose worth saving.
  if (m_active && savePoseOnEnd) {
    m_transitionPending = true;
    if (!fadeEnabled) SaveOwnPose();
  }
}

void ANIM_NODE_STRUCT::FinishChain() {
  // The last queued node finishes first.
  std::vector<ANIM_NODE_STRUCT*> chain;
  // The nodes are collected before the first Finish, because links can only be followed forwards
  // while the finishing order is backwards. A ring stops at the node that points back here.
  for (ANIM_NODE_STRUCT* n = this; n != nullptr && chain.size() < size_t(CHAIN_WALK_LIMIT); n = n->NextNode()) {
    chain.push_back(n);
    if (n->NextNode() == this) break;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->Finish();
}

void ANIM_NODE_STRUCT::ReleaseBackwards() {
  if (m_released) return;
  // Predecessors go first, and each hands its own previous link to its successor. For A, B, C, D
  // called on C, A clears B's back link, B clears C's and C clears D's, so D ends up as a head.
  if (ANIM_NODE_STRUCT* previous = PreviousNode(); previous != nullptr && previous != this) previous->ReleaseBackwards();
  SetEnded(true);
  if (ANIM_NODE_STRUCT* next = NextNode()) next->m_link.previous = m_link.previous;
  const COM_INSTANCE hold = OwnerReference();
  m_link.Clear();
  // The flag is set before OnRelease, so a release call coming back from there returns at once.
  m_released = true;
  OnRelease();
}

void ANIM_NODE_STRUCT::EndAllPrevious() {
  ANIM_NODE_STRUCT* n = PreviousNode();
  for (int32_t steps = 0; n != nullptr && n != this && steps < CHAIN_WALK_LIMIT; ++steps) {
    n->SetEnded(true);
    n = n->PreviousNode();
  }
}

void ANIM_NODE_STRUCT::FlagFirstEndedPrevious() {
  ANIM_NODE_STRUCT* n = PreviousNode();
  for (int32_t steps = 0; n != nullptr && n != this && steps < CHAIN_WALK_LIMIT; ++steps) {
    // Only the nearest ended predecessor is asked for a transition; nodes further back are left as
    // they are.
    if (n->IsEnded()) {
      n->m_time.RaiseTransition();
      return;
    }
    n = n->PreviousNode();
  }
}

// Unlike StartNext, this does not restart the time line or reset the container's last motion, so
// the node goes on from its present time.
void ANIM_NODE_STRUCT::Activate() {
  m_active = true;
  m_transitionPending = true;
  CaptureStartPoses(0);
}

void ANIM_NODE_STRUCT::ActivateNext() {
  if (ANIM_NODE_STRUCT* n = NextNode()) n->Activate();
}

void ANIM_NODE_STRUCT::SetActive(bool active) {
  // The reset happens only on the change from inactive to active, so repeating the call does not
  // disturb a running node.
  if (active && !m_active && m_link.container != nullptr) m_link.container->ResetLastMotion();
  m_active = active;
}

bool ANIM_NODE_STRUCT::ContainsNode(const COM_INSTANCE& node) {
  return IsSameNode(node) || m_link.ContainsNode(node);
}

// Both nodes are asked even if the first refuses, so both results are filled in for the caller.
// The two output pointers must not be null.
bool ANIM_NODE_STRUCT::CanChain(const COM_INSTANCE& a, const COM_INSTANCE& b, bool* aAccepts, bool* bAccepts) {
  ANIM_NODE_STRUCT* na = ANIM_NODE::GetAnimNodeStruct(&a);
  ANIM_NODE_STRUCT* nb = ANIM_NODE::GetAnimNodeStruct(&b);
  *aAccepts = na != nullptr && na->AcceptsNext(b);
  *bAccepts = nb != nullptr && nb->AcceptsPrevious(a);
  return *aAccepts && *bAccepts;
}

// ---- references ----

void ANIM_NODE_STRUCT::SetPrevious(ANIM_NODE* node) { m_link.previous = node; }

void ANIM_NODE_STRUCT::SetPartner(ANIM_NODE* node) {
  m_link.partner = node != nullptr ? COM_INSTANCE(node) : COM_INSTANCE();
}

void ANIM_NODE_STRUCT::SetPairTarget(ANIM_NODE* node) {
  m_link.pairTarget = node != nullptr ? COM_INSTANCE(node) : COM_INSTANCE();
}

void ANIM_NODE_STRUCT::ClearPairTarget() {
  // The target's back reference is cleared first, since the target can only be reached through the
  // link dropped below.
  if (ANIM_NODE_STRUCT* target = ANIM_NODE::GetAnimNodeStruct(&m_link.pairTarget)) target->ClearPairSource();
  m_link.pairTarget.Clear();
}

ANIM_NODE_STRUCT* ANIM_NODE_STRUCT::GetPairSourceNode() const {
  return ANIM_NODE::GetAnimNodeStruct(&m_link.pairSource);
}

bool ANIM_NODE_STRUCT::IsPartnerFlagged() const {
  const ANIM_NODE_STRUCT* partner = ANIM_NODE::GetAnimNodeStruct(&m_link.partner);
  return partner != nullptr && partner->m_status.Has(ANIM_STATUS::PARTNER);
}

void ANIM_NODE_STRUCT::Detach() {
  // The links are read up front because the calls below clear them. The next link is not cleared
  // here, and the container is asked to drop its root only if the node had no previous, next or
  // partner.
  const bool hadPrevious = !m_link.previous.IsNull();
  const bool hadNext = !m_link.next.IsNull();
  const bool hadPartner = !m_link.partner.IsNull();
  if (!m_link.pairTarget.IsNull()) ClearPairTarget();
  if (hadPrevious) ClearPrevious();
  if (hadPartner) ClearPartner();
  if (!hadPrevious && !hadNext && !hadPartner && m_link.container != nullptr)
    m_link.container->RemoveRootIfOwner(m_owner);
}

// ---- fade ----

void ANIM_NODE_STRUCT::SetFade(bool on, bool smooth) {
  if (on) {
    if (m_link.container != nullptr) m_link.container->SetSecondaryActive(true);
    if (!smooth) {
      m_fadeState = FADE_FULL;
    } else {
      switch (m_fadeState) {
        case FADE_OFF:
          m_fadeTimer.Reset();
          m_fadeState = FADE_IN;
          break;
        case FADE_FULL:
          m_fadeTimer.Reset();
          break;
        // Turning back halfway must not make the weight jump. Progress 0.3 on the way out is a
        // weight of 0.7, so the fade-in has to continue from progress 0.7; this is what the
        // mirrored timer is for.
        case FADE_OUT:
          m_fadeState = FADE_IN;
          m_fadeTimer.Mirror();
          break;
        default:
          break;
      }
    }
  } else if (smooth) {
    BeginFadeOut();
  } else {
    m_fadeState = FADE_OFF;
  }
  // A hard switch-off frees the secondary slot here. A smooth one is in FADE_OUT by now, so the
  // slot stays active until UpdateFade has run the timer out.
  if (m_fadeState == FADE_OFF && m_link.container != nullptr) m_link.container->SetSecondaryActive(false);
}

void ANIM_NODE_STRUCT::BeginFadeOut() {
  switch (m_fadeState) {
    case FADE_OFF:
      m_fadeTimer.Reset();
      break;
    case FADE_IN:
      m_fadeState = FADE_OUT;
      m_fadeTimer.Mirror();
      break;
    case FADE_FULL:
      m_fadeTimer.Reset();
      m_fadeState = FADE_OUT;
      break;
    // A fade already going out is left alone. UpdateFade relies on this, as it calls here on every
    // frame near the end and would otherwise keep restarting the timer.
    default:
      break;
  }
}

// Follows the same transitions as SetFade with smooth on, but never touches the container's
// secondary slot, which the caller has to manage.
void ANIM_NODE_STRUCT::SetFadeTarget(bool on) {
  switch (m_fadeState) {
    case FADE_OFF:
      m_fadeTimer.Reset();
      if (on) m_fadeState = FADE_IN;
      break;
    case FADE_IN:
      if (!on) {
        m_fadeState = FADE_OUT;
        m_fadeTimer.Mirror();
      }
      break;
    case FADE_FULL:
      m_fadeTimer.Reset();
      if (!on) m_fadeState = FADE_OUT;
      break;
    case FADE_OUT:
      if (on) {
        m_fadeState = FADE_IN;
        m_fadeTimer.Mirror();
      }
      break;
    default:
      break;
  }
}

void ANIM_NODE_STRUCT::UpdateFade(float dt) {
  // Checked before the states, so a fade-in still running near the end turns round and takes its
  // first step out in the same call.
  if (m_time.GetRemaining() <= FADE_OUT_LEAD) BeginFadeOut();
  if (m_fadeState == FADE_IN) {
    float step = dt;
    if (m_fadeTimer.Update(&step)) m_fadeState = FADE_FULL;
  } else if (m_fadeState == FADE_OUT) {
    float step = dt;
    if (m_fadeTimer.Update(&step)) {
      if (m_link.container != nullptr) m_link.container->SetSecondaryActive(false);
      m_fadeState = FADE_OFF;
    }
  }
}

void ANIM_NODE_STRUCT::ApplyFade(STR_ANIM* source, STR_ANIM* target) {
  float t = 1.0f;
  bool blend = true;
  switch (m_fadeState) {
    case FADE_IN:
      t = m_fadeTimer.GetProgress();
      break;
    case FADE_FULL:
      blend = false;
      break;
    case FADE_OUT:
      // The weight is that of this node's output: going out at progress 0.25 it still counts 0.75.
      t = 1.0f - m_fadeTimer.GetProgress();
      break;
    default:
      return;
  }
  // Only a range that starts at channel 0 also takes over root, motion, base and flags. A range
  // further up leaves the target's placement alone.
  if (m_fadeFirst == 0) {
    if (blend) {
      target->Blend(*source, t);
      target->NormalizeRotations();
      target->hasMotion = target->hasMotion || m_status.Has(ANIM_STATUS::EXTRACT_ROOT_MOTION);
      target->hasBase = target->hasBase || m_status.Has(ANIM_STATUS::ABSOLUTE_ROOT);
      target->flags |= source->flags;
    } else {
      target->CopyBaseFrom(*source);
      target->flags = source->flags;
    }
  }
  if (target->channels == nullptr) {
    target->SetChannels(source->channels, source->channelCount);
    return;
  }
  // A range that was never set has first = -1 and overlays nothing.
  if (m_output == nullptr || m_fadeFirst < 0) return;
  // The range stays inside both the target's channels and this node's.
  const int32_t last = std::min({m_fadeLast, target->channelCount - 1, m_channelCount - 1});
  // The values come from this node's m_output, not from source, and are written in place into the
  // array the target points at. A range of 4 to 20 with 16 target channels and 12 own ones stops
  // at 11.
  for (int32_t i = m_fadeFirst; i <= last; ++i) {
    if (blend)
      target->channels[i].Interpolate(t, target->channels[i], m_output[i]);
    else
      target->channels[i] = m_output[i];
  }
}

void ANIM_NODE_STRUCT::CopyFadeTo(ANIM_NODE_STRUCT* other) const {
  if (other == nullptr) return;
  other->m_fadeState = m_fadeState;
  // Progress is handed over as a fraction, so it fits a different duration: 0.4 on a timer of 20
  // becomes 8 elapsed. The state goes with it, but the channel range does not.
  other->SetFadeProgress(GetFadeProgress());
}

}  // namespace VYN::M3D
