#pragma once
// M3D::ANIM_NODE_STRUCT: the run-time object that plays one animation on one
// scene-graph node, and the pose records it writes (STR_ANIM_BASE, STR_ANIM).
//
// The animation container calls Evaluate on the head of its chain once per
// frame with the frame's delta (animation frames) and the pose to fill. The
// node moves its time line, samples its animation through the operations
// its kinds override (the base class gives an identity root and no
// channels), separates the root's motion when asked, writes or cross-fades
// its result into the pose and hands over to its queued next node at its end
// or a lead time before it. A second mechanism, the fade, lays the output of
// a node playing in the container's secondary slot over a range of channels
// of the main pose.
//
// Channel storage is one block of 2 x channelCount transforms allocated when
// a kind binds its data; a pose remembers how many channels it points at,
// and every loop over channels stays within both arrays. Evaluation itself
// allocates nothing. A node that frees its channels first detaches them
// from its container's poses.
//
// Queueing a node that is already in the chain (the node itself included)
// is refused with a warning. Main thread only; no locks.

#include <cstdint>
#include <memory>

#include "3DEngine/Sources/Behavior/AnimNode/AnimLink.h"
#include "3DEngine/Sources/Behavior/AnimTimer/AnimTimer.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/QuaternionVector.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace M3D {

class ANIM_NODE;
class ANIMATION_CONTAINER;
class HIPS_ANIM_STRUCT;
class TARGET_ANIM_STRUCT;

struct STR_ANIM_BASE {
  STR_ANIM_BASE() {
    base.SetIdentity();
    root.SetIdentity();
    motion.SetIdentity();
  }
  void SetIdentity() {
    base.SetIdentity();
    root.SetIdentity();
    motion.SetIdentity();
  }
  // Copies transforms, word and both flags (not the container's two bytes).
  void CopyBaseFrom(const STR_ANIM_BASE& other) {
    base = other.base;
    root = other.root;
    motion = other.motion;
    word = other.word;
    hasBase = other.hasBase;
    hasMotion = other.hasMotion;
  }
  // Mixes other into this: t = 0 keeps this, t = 1 gives other.
  void Blend(const STR_ANIM_BASE& other, float t);
  void NormalizeRotations() {
    base.q.Normalize();
    root.q.Normalize();
    motion.q.Normalize();
  }

  QUATERNION_VECTOR base;
  QUATERNION_VECTOR root;
  QUATERNION_VECTOR motion;
  uint32_t word = 0;
  bool hasBase = false;
  bool hasMotion = false;
  bool hadBase = false;
  bool hadMotion = false;
};

struct STR_ANIM : STR_ANIM_BASE {
  static constexpr uint8_t DISCONTINUITY = 0x1;

  STR_ANIM() = default;
  STR_ANIM(const STR_ANIM& other) : STR_ANIM_BASE() { CopyFrom(other); }
  STR_ANIM& operator=(const STR_ANIM& other) {
    CopyFrom(other);
    return *this;
  }
  void CopyFrom(const STR_ANIM& other) {
    CopyBaseFrom(other);
    dt = other.dt;
    channels = other.channels;
    channelCount = other.channelCount;
    flags = other.flags;
  }
  // The channels and the count they come with.
  void SetChannels(QUATERNION_VECTOR* array, int32_t count) {
    channels = array;
    channelCount = array != nullptr ? count : 0;
  }

  float dt = 0.0f;
  QUATERNION_VECTOR* channels = nullptr;
  // The records channels points at.
  int32_t channelCount = 0;
  uint8_t flags = 0;
};

class ANIM_NODE_STRUCT {
 public:
  static constexpr float DEFAULT_FADE_DURATION = 10.0f;
  // Fade states.
  static constexpr int32_t FADE_OFF = 0;
  static constexpr int32_t FADE_IN = 1;
  static constexpr int32_t FADE_FULL = 2;
  static constexpr int32_t FADE_OUT = 3;

  ANIM_NODE_STRUCT();
  // Weights, time line, scale, status and the released flag; no links.
  ANIM_NODE_STRUCT(const ANIM_NODE_STRUCT& other);
  ANIM_NODE_STRUCT& operator=(const ANIM_NODE_STRUCT& other);
  virtual ~ANIM_NODE_STRUCT();

  // The node as the run-time node of a skeletal or a look-at kind; null for
  // a node of any other kind. The frame's paths ask this, not the type.
  virtual HIPS_ANIM_STRUCT* AsHips() { return nullptr; }
  virtual TARGET_ANIM_STRUCT* AsTarget() { return nullptr; }

  // ---- virtual operations ----
  virtual void Reset();
  virtual bool Restart(int32_t);
  virtual void CaptureStartPoses(int32_t);
  virtual bool IsEnded() const { return m_ended; }
  virtual void SetEnded(bool ended) { m_ended = ended; }
  virtual void SampleAt(float time) { SampleRootAndChannels(time); }
  virtual void GetRootRotationAt(float time, QUATERNION* out);
  virtual void GetRootTranslationAt(float time, VECTOR* out);
  virtual void SampleRootAndChannels(float time);
  virtual void FetchBasePose() {}
  virtual bool GetAuxValue(float* out) {
    *out = 0.0f;
    return false;
  }
  virtual void Stop();
  virtual void Freeze() { m_time.SetFrozen(true); }
  virtual void Unfreeze() { m_time.SetFrozen(false); }
  virtual void Finish();
  virtual bool CanChain(const COM_INSTANCE& a, const COM_INSTANCE& b, bool* aAccepts, bool* bAccepts);
  virtual bool AcceptsNext(const COM_INSTANCE&) { return true; }
  virtual bool AcceptsPrevious(const COM_INSTANCE&) { return true; }
  virtual void SetPooled(bool on) { m_status.Set(ANIM_STATUS::POOLED, on); }
  virtual void QueueNext(const COM_INSTANCE& node);
  virtual void SetWeights(float w) {
    SetFirstWeight(w);
    SetSecondWeight(w);
  }
  virtual void SetFirstWeight(float w) { m_weights.first.Set(w, w, w); }
  virtual void SetSecondWeight(float w) { m_weights.second.Set(w, w, w); }
  virtual void SetStartTime(float t) { m_time.SetStart(t); }
  virtual void SetSpeed(float s) { m_time.SetSpeed(s); }
  virtual void InsertNext(const COM_INSTANCE& node);
  virtual void SetLoopCount(int32_t n) { m_time.SetLoops(n); }
  virtual void SetLoopFlag(bool on) { m_status.Set(ANIM_STATUS::LOOP, on); }
  virtual void SetAbsoluteRoot(bool on) { m_status.Set(ANIM_STATUS::ABSOLUTE_ROOT, on); }
  virtual void SetExtractRootMotion(bool on) { m_status.Set(ANIM_STATUS::EXTRACT_ROOT_MOTION, on); }
  virtual void SetCrossFade(bool on) { m_status.Set(ANIM_STATUS::CROSS_FADE, on); }
  virtual void SetInterrupt(bool on) { m_status.Set(ANIM_STATUS::INTERRUPT, on); }
  virtual void CutQueueAt(const COM_INSTANCE& node);
  virtual void RemoveFromQueue(const COM_INSTANCE& node);
  virtual void RemoveChild(const COM_INSTANCE& node) { m_link.RemoveChild(node); }
  virtual void SetScale(float x, float y, float z) { m_scale.scale.Set(x, y, z); }
  virtual void GetAuxTranslation(VECTOR* out) { out->Set(0.0f, 0.0f, 0.0f); }
  virtual void GetAuxRotation(QUATERNION* out) { out->SetIdentity(); }
  virtual bool IsSameNode(const COM_INSTANCE&) { return false; }
  virtual void Describe(VYN_STRING* out) { *out = VYN_STRING("Unknown"); }
  virtual void UpdateTime(float* dt);
  virtual void OnRelease() {}

  // ---- per frame ----
  void Evaluate(float* dt, STR_ANIM* pose);
  bool IsBlendingIn() const { return m_blendingIn; }
  void SetLoopForever(bool on) {
    m_status.Set(ANIM_STATUS::LOOP, on);
    m_time.SetLoopForever(on);
  }
  void SetChannelRange(const COM_INSTANCE* reference);
  // n >= 1: one block of 2n identity transforms (sampled, then output);
  // below 1 the count becomes 0 and nothing is allocated.
  void AllocateChannels(int32_t n);
  void GetCycleMotion(QUATERNION* rotation, VECTOR* translation);

  // ---- chain control ----
  void OnNextLinked(ANIM_NODE* next);
  void StartNext(bool activate);
  void StopQueue();
  void Release();
  void StopAndEnd(bool stopQueue);
  void FinishChain();
  void ReleaseBackwards();
  void EndAllPrevious();
  void FlagFirstEndedPrevious();
  void Activate();
  void ActivateNext();
  void SetActive(bool active);
  bool ContainsNode(const COM_INSTANCE& node);
  // Whether node is this node or lies anywhere along its queue.
  bool IsInChain(const ANIM_NODE_STRUCT* node) const;

  // ---- references kept in the link ----
  void SetPrevious(ANIM_NODE* node);
  void ClearPrevious() { m_link.previous.Clear(); }
  void SetPartner(ANIM_NODE* node);
  void ClearPartner() { m_link.partner.Clear(); }
  void SetPairTarget(ANIM_NODE* node);
  void ClearPairTarget();
  void ClearPairSource() { m_link.pairSource.Clear(); }
  ANIM_NODE_STRUCT* GetPairSourceNode() const;
  bool IsPartnerFlagged() const;
  void Detach();

  // ---- fade ----
  void SetFade(bool on, bool smooth);
  void SetFadeTarget(bool on);
  void UpdateFade(float dt);
  void ApplyFade(STR_ANIM* source, STR_ANIM* target);
  float GetFadeProgress() const { return m_fadeTimer.GetProgress(); }
  void SetFadeProgress(float f) { m_fadeTimer.SetElapsed(m_fadeTimer.GetDuration() * f); }
  void SetFadeState(int32_t state) { m_fadeState = state; }
  int32_t GetFadeState() const { return m_fadeState; }
  void CopyFadeTo(ANIM_NODE_STRUCT* other) const;

  // ---- fields the container, the kinds and the game layer reach ----
  TIME_ATTR_EX& GetTime() { return m_time; }
  const TIME_ATTR_EX& GetTime() const { return m_time; }
  ANIM_STATUS& GetStatus() { return m_status; }
  const ANIM_STATUS& GetStatus() const { return m_status; }
  WEIGHT_ATTR& GetWeights() { return m_weights; }
  SCALE_ATTR& GetScale() { return m_scale; }
  ANIM_LINK& GetLink() { return m_link; }
  const ANIM_LINK& GetLink() const { return m_link; }
  ANIMATION_CONTAINER* GetContainer() const { return m_link.container; }
  void SetContainer(ANIMATION_CONTAINER* container) { m_link.container = container; }
  BASE_TIMER_ATTR& GetFadeTimer() { return m_fadeTimer; }
  ANIM_NODE* GetOwner() const { return m_owner; }
  void SetOwner(ANIM_NODE* owner) { m_owner = owner; }
  int32_t GetChannelCount() const { return m_channelCount; }
  QUATERNION_VECTOR* GetSampledChannels() const { return m_sampled; }
  QUATERNION_VECTOR* GetOutputChannels() const { return m_output; }
  const QUATERNION_VECTOR& GetCurrentRoot() const { return m_currentRoot; }
  const QUATERNION_VECTOR& GetMotion() const { return m_motion; }
  const QUATERNION_VECTOR& GetBaseRoot() const { return m_baseRoot; }
  int32_t GetChildId() const { return m_childId; }
  void SetChildId(int32_t id) { m_childId = id; }
  bool IsActive() const { return m_active; }
  bool IsReleased() const { return m_released; }
  bool IsTransitionPending() const { return m_transitionPending; }
  void SetBlendingIn(bool on) { m_blendingIn = on; }
  bool IsFirstFrame() const { return m_firstFrame; }
  void SetFadeRange(int32_t first, int32_t last, int32_t count) {
    m_fadeFirst = first;
    m_fadeLast = last;
    m_fadeCount = count;
  }
  int32_t GetFadeFirstChannel() const { return m_fadeFirst; }
  int32_t GetFadeLastChannel() const { return m_fadeLast; }
  int32_t GetFadeChannelCount() const { return m_fadeCount; }

  bool savePoseOnEnd = false;
  bool fadeEnabled = false;
  // The run-time flag of the script animation that started the node, kept
  // as given; nothing in the animation subsystem reads it.
  bool runTimeFlag = false;
  // A value that scripts store on the node (anim node method 47, a script
  // entity's animation-node value); nothing in the animation subsystem reads
  // it. Not copied with the node.
  float scriptValue = 0.0f;

 protected:
  COM_INSTANCE OwnerReference() const;
  // The run-time node of the next queued node, null without one.
  ANIM_NODE_STRUCT* NextNode() const;
  ANIM_NODE_STRUCT* PreviousNode() const;
  void FreeChannels();
  void ExtractRootMotion();
  void CaptureReferencePose();
  void AccumulateLoopMotion(QUATERNION_VECTOR* s);
  void WritePose(STR_ANIM* pose);
  void BlendIntoPose(STR_ANIM* pose);
  void FillOwnBase(STR_ANIM_BASE* own) const;
  // Wrap count, and whether the current update wrapped.
  bool WrappedThisUpdate() const { return m_time.HasLooped(); }
  void SaveOwnPose();
  // Off: the timer restarts; fading in: turns into the matching fade-out;
  // full: fades out from the start.
  void BeginFadeOut();

  QUATERNION_VECTOR m_previousRoot;
  QUATERNION_VECTOR m_currentRoot;
  QUATERNION_VECTOR m_baseRoot;
  QUATERNION_VECTOR m_motion;
  WEIGHT_ATTR m_weights;
  TIME_ATTR_EX m_time;
  SCALE_ATTR m_scale;
  ANIM_STATUS m_status;
  ANIM_LINK m_link;
  std::unique_ptr<QUATERNION_VECTOR[]> m_channels;
  QUATERNION_VECTOR* m_sampled = nullptr;
  QUATERNION_VECTOR* m_output = nullptr;
  BASE_TIMER_ATTR m_fadeTimer;
  int32_t m_fadeFirst = -1;
  int32_t m_fadeCount = -1;
  int32_t m_fadeLast = -1;
  int32_t m_channelCount = 0;
  int32_t m_childId = -1;
  int32_t m_fadeState = FADE_OFF;
  ANIM_NODE* m_owner = nullptr;
  bool m_released = false;
  bool m_ended = false;
  bool m_active = false;
  bool m_blendingIn = false;
  bool m_transitionPending = false;
  bool m_firstFrame = true;
};

// The run-time node of a skeletal or look-at kind, null for null and for
// a node of any other kind.
inline HIPS_ANIM_STRUCT* AnimNodeAsHips(ANIM_NODE_STRUCT* node) { return node != nullptr ? node->AsHips() : nullptr; }
inline TARGET_ANIM_STRUCT* AnimNodeAsTarget(ANIM_NODE_STRUCT* node) {
  return node != nullptr ? node->AsTarget() : nullptr;
}

}  // namespace M3D
}  // namespace VYN
