#pragma once
// M3D::HIPS_ANIM_STRUCT: the skeletal kind of run-time anim node. It plays a
// fully loaded ANIM_PC (class 2033) or a STREAM_ANIMATION (class 2098)
// through the animation and track wrappers: track 0 (the hips) feeds the
// root samples and root motion, tracks 1 on the channels. Binding resets
// the node (its queue and links go) and sizes the time line and the
// channels from the data; releasing unbinds and, for a pooled node, hands
// its owner back to the behaviour manager's pool.
//
// A negative track count or a missing root track is logged once per node
// and sampling goes on with identity values. Sampling allocates nothing.
// Main thread only.

#include <cstdint>
#include <memory>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"

namespace VYN {
namespace M3D {

class IANIM_WRAPPER;
class ITRACK_WRAPPER;
struct TRACK_TRANSFORM;
class HANDLE_STREAM_ANIM;

class HIPS_ANIM_STRUCT : public ANIM_NODE_STRUCT {
 public:
  HIPS_ANIM_STRUCT();
  ~HIPS_ANIM_STRUCT() override;
  HIPS_ANIM_STRUCT* AsHips() override { return this; }

  // By the referenced object's class: loaded or streamed; false (nothing
  // changed) for another class or an empty reference.
  bool BindAnimation(const COM_INSTANCE& anim);
  bool BindAnimPC(const COM_INSTANCE& anim);
  bool BindStreamAnimation(const COM_INSTANCE& anim);
  void SetAnimationInstance(const COM_INSTANCE& anim) { m_animation = anim; }
  const COM_INSTANCE& GetAnimation() const { return m_animation; }
  bool IsAnimation(const COM_INSTANCE& anim) const { return !anim.IsNull() && anim == m_animation; }
  // The playing handle of a bound streamed animation, null otherwise.
  HANDLE_STREAM_ANIM* GetStreamHandle() const;
  IANIM_WRAPPER* GetWrapper() const { return m_wrapper.get(); }

  void GetRootRotationAt(float time, QUATERNION* out) override;
  void GetRootTranslationAt(float time, VECTOR* out) override;
  void SampleRootAndChannels(float time) override;
  void FetchBasePose() override;
  void Stop() override;
  void Describe(VYN_STRING* out) override { *out = VYN_STRING(""); }
  void OnRelease() override;

  // Hands a released pooled node's owner back (the behaviour manager
  // installs it).
  using RETURN_HOOK = void (*)(ANIM_NODE* owner);
  static void SetReturnHook(RETURN_HOOK hook);

 private:
  bool Bind(const COM_INSTANCE& anim, std::unique_ptr<IANIM_WRAPPER> wrapper);
  void InitFromAnimation();
  void ReportOnce(const char* what);

  std::unique_ptr<IANIM_WRAPPER> m_wrapper;
  COM_INSTANCE m_animation;
  ITRACK_WRAPPER* m_rootTrack = nullptr;
  std::unique_ptr<TRACK_TRANSFORM[]> m_scratch;
  bool m_streamed = false;
  bool m_reported = false;
};

}  // namespace M3D
}  // namespace VYN
