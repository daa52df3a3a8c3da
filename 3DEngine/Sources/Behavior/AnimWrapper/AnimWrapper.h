#pragma once
// The wrappers through which every player reads an animation, whether it is
// loaded whole or streamed.
//
// IANIM_WRAPPER gives a skeletal player the frame count, the track count and
// one ITRACK_WRAPPER per track; a track wrapper answers rest pose, rotation,
// position and whole transform at a frame time. ANIM_PC_WRAPPER plays an
// ANIM_PC (class 2033), STREAM_ANIM_WRAPPER a STREAM_ANIMATION (class 2098);
// CreateAnimWrapper picks by class id. BLEND_SHAPE_ANIM_WRAPPER_ABC fills
// blend-shape weights: BLEND_SHAPE_ANIM_WRAPPER over a BLEND_SHAPE_PC (2031),
// STREAMABLE_BLEND_SHAPE_ANIM_WRAPPER over a STREAMABLE_BLEND_SHAPE_ANIM
// (2099); CreateBlendShapeAnimWrapper picks.
//
// Each track wrapper owns its search cursor (and, for loaded tracks, the
// code of the marker it reported last), so several players can play one
// animation at different times. A loaded track wrapper stores its cursor in
// the track before it samples and takes it out again when it goes. Track
// wrappers point into their animation's data and live only in their
// animation wrapper's array (rebuilt by SetAnimation; an animation of no
// tracks leaves no track wrapper). With a streamed animation, track 0 must
// be evaluated first at a new time: only it moves the stream. Main thread
// only.

#include <cstdint>
#include <memory>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamTrackSampling.h"
#include "3DEngine/Sources/Behavior/HandleStreamAnim/HandleStreamAnim.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackCursor.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackData.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackSampling.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {

namespace M3D {

class ANIM_PC;
class BLEND_SHAPE_PC;
class STREAM_ANIMATION;
class STREAMABLE_BLEND_SHAPE_ANIM;
class STREAM_HANDLE_BLEND_SHAPE_ANIM;

struct TRACK_TRANSFORM {
  QUATERNION rotation;
  VECTOR position{0.0f, 0.0f, 0.0f};
};

class ITRACK_WRAPPER {
 public:
  virtual ~ITRACK_WRAPPER() = default;
  virtual void GetBaseRotation(QUATERNION& out) = 0;
  virtual void GetRotation(float t, QUATERNION& out) = 0;
  virtual void GetBasePosition(VECTOR& out) = 0;
  virtual void GetPosition(float t, VECTOR& out) = 0;
  virtual int32_t GetInfo1() = 0;
  virtual int32_t GetInfo2() = 0;
  virtual int32_t GetInfo3() = 0;
  virtual int32_t GetTrackIndex() = 0;
  // The marker codes that time t passes; their number (-1: no markers).
  virtual int32_t CollectEvents(float t, std::vector<int32_t>& list) = 0;
  virtual ANIM_PC* GetAnimData() = 0;
  virtual void GetTransform(float t, TRACK_TRANSFORM& out) = 0;
};

class IANIM_WRAPPER {
 public:
  virtual ~IANIM_WRAPPER() = default;
  virtual int32_t GetNbFrames() = 0;
  virtual int32_t GetNbTracks() = 0;
  virtual ITRACK_WRAPPER* GetTrack(int32_t i) = 0;
  virtual void SetAnimation(const COM_INSTANCE& animation) = 0;
  virtual COM_INSTANCE* GetAnimationInstance() = 0;
  virtual void Notify(int32_t) {}
  virtual bool IsReady() { return true; }
  // The wrapper's own track wrapper i, null outside the array.
  virtual ITRACK_WRAPPER* GetTrackWrapper(int32_t i) = 0;
  // Tracks 1 on at time t into out[0 .. track count - 2].
  virtual void EvaluateTracks(float t, TRACK_TRANSFORM* out) = 0;
  virtual void ReleaseAnimation() = 0;
  virtual void RefreshTracks() = 0;
  virtual ITRACK_WRAPPER* CreateTrack(int32_t i) = 0;
};

// ---- loaded ----

class TRACK_DATA_WRAPPER final : public ITRACK_WRAPPER {
 public:
  TRACK_DATA_WRAPPER() = default;
  // Track, clip and index; the copy's cursor starts cleared.
  TRACK_DATA_WRAPPER(const TRACK_DATA_WRAPPER& other);
  TRACK_DATA_WRAPPER& operator=(const TRACK_DATA_WRAPPER& other);
  // Takes its cursor out of the track.
  ~TRACK_DATA_WRAPPER() override;

  // Binds to track index of clip (the track's cursor becomes this wrapper's
  // and is reset). The wrapper holds a reference to the clip's handle: once
  // the clip is no longer its handle's object (its databank was unloaded
  // first, at shutdown for instance), the track is taken as gone and never
  // touched again.
  void Bind(ANIM_PC* clip, int32_t index, TRACK_DATA* track);

  void GetBaseRotation(QUATERNION& out) override;
  // Without a track, out is left as given.
  void GetRotation(float t, QUATERNION& out) override;
  void GetBasePosition(VECTOR& out) override;
  void GetPosition(float t, VECTOR& out) override;
  int32_t GetInfo1() override { return 0; }
  int32_t GetInfo2() override { return 0; }
  int32_t GetInfo3() override;
  int32_t GetTrackIndex() override { return m_index; }
  // 0 and an empty list without a track.
  int32_t CollectEvents(float t, std::vector<int32_t>& list) override;
  // Null once the clip is gone.
  ANIM_PC* GetAnimData() override { return IsClipGone() ? nullptr : m_clip; }
  // Without a track, out is left as given. In line: players sample every
  // track every frame.
  void GetTransform(float t, TRACK_TRANSFORM& out) override {
    TRACK_DATA* track = Attach();
    if (track == nullptr) return;
    track->SampleTransform(t, out.rotation, out.position, &m_cursor, &m_hints);
  }

  const TRACK_CURSOR& GetCursor() const { return m_cursor; }

 private:
  void Detach();
  TRACK_DATA* Attach() {
    TRACK_DATA* track = LiveTrack();
    // Written only when another player took the track over: a player that
    // samples it every frame leaves the track's line clean.
    if (track != nullptr && track->cursor != &m_cursor) track->cursor = &m_cursor;
    return track;
  }
  // The clip has a handle whose object is no longer there (a databank
  // unloaded under the wrapper took the clip and its tracks).
  bool IsClipGone() const {
    const COM_HANDLE* handle = m_clipReference.GetHandle();
    return handle != nullptr && handle->GetInstance() == nullptr;
  }
  // The track while its clip lives; null otherwise.
  TRACK_DATA* LiveTrack() const { return IsClipGone() ? nullptr : m_track; }

  // What sampling reads first.
  TRACK_DATA* m_track = nullptr;
  // The clip's handle (null for a clip that has none).
  COM_INSTANCE m_clipReference;
  int32_t m_index = -1;
  TRACK_CURSOR m_cursor;
  // Kept when the cursor restarts (binding again every frame).
  TRACK_SEARCH_HINTS m_hints;
  ANIM_PC* m_clip = nullptr;
  int32_t m_lastReported = 0;
};

class ANIM_PC_WRAPPER : public IANIM_WRAPPER {
 public:
  ANIM_PC_WRAPPER() = default;
  // The clip's tracks point at the track wrappers' cursors.
  ANIM_PC_WRAPPER(const ANIM_PC_WRAPPER&) = delete;
  ANIM_PC_WRAPPER& operator=(const ANIM_PC_WRAPPER&) = delete;
  ~ANIM_PC_WRAPPER() override;

  int32_t GetNbFrames() override { return m_frameCount; }
  int32_t GetNbTracks() override { return m_trackCount; }
  ITRACK_WRAPPER* GetTrack(int32_t i) override { return CreateTrack(i); }
  void SetAnimation(const COM_INSTANCE& animation) override;
  COM_INSTANCE* GetAnimationInstance() override { return &m_animation; }
  // The concrete wrapper (final): a caller that holds this class samples
  // without a virtual call.
  TRACK_DATA_WRAPPER* GetTrackWrapper(int32_t i) override {
    return i >= 0 && static_cast<size_t>(i) < m_tracks.size() ? &m_tracks[static_cast<size_t>(i)] : nullptr;
  }
  void EvaluateTracks(float t, TRACK_TRANSFORM* out) override;
  // Empties the reference; the track wrappers stay, bound to nothing (as
  // with SetAnimation of an empty reference).
  void ReleaseAnimation() override;
  void RefreshTracks() override;
  // A new wrapper the caller owns, null without an animation.
  ITRACK_WRAPPER* CreateTrack(int32_t i) override;

 private:
  ANIM_PC* Clip() const;

  // Held contiguously, one per track.
  std::vector<TRACK_DATA_WRAPPER> m_tracks;
  int32_t m_frameCount = 0;
  int32_t m_trackCount = 0;
  COM_INSTANCE m_animation;
};

// ---- streamed ----

class STREAM_ANIM_WRAPPER;

class STREAM_TRACK_WRAPPER final : public ITRACK_WRAPPER {
 public:
  void Bind(STREAM_ANIM_WRAPPER* owner, int32_t index, const STREAM_TRACK_HEADER* header);
  void SetHeader(const STREAM_TRACK_HEADER* header) { m_header = header; }

  // The rest pose; identity and zero without a header.
  void GetBaseRotation(QUATERNION& out) override;
  void GetRotation(float t, QUATERNION& out) override;
  void GetBasePosition(VECTOR& out) override;
  void GetPosition(float t, VECTOR& out) override;
  int32_t GetInfo1() override { return RotationKeyCount(); }
  int32_t GetInfo2() override { return RotationKeyCount(); }
  int32_t GetInfo3() override { return RotationKeyCount(); }
  int32_t GetTrackIndex() override { return m_index; }
  int32_t CollectEvents(float, std::vector<int32_t>& list) override {
    list.clear();
    return -1;
  }
  ANIM_PC* GetAnimData() override { return nullptr; }
  // Evaluated at the handle's time x 30 (a slaved handle's master clock).
  // In line (below): players sample every track every frame.
  void GetTransform(float t, TRACK_TRANSFORM& out) override;

  TRACK_CURSOR& GetCursor() { return m_cursor; }

 private:
  int32_t RotationKeyCount();

  int32_t m_index = -1;
  const STREAM_TRACK_HEADER* m_header = nullptr;
  TRACK_CURSOR m_cursor;
  STREAM_ANIM_WRAPPER* m_owner = nullptr;
  // The rotation pair sampled last and its arc.
  TRACK_ARC_CACHE m_arcs;
};

class STREAM_ANIM_WRAPPER : public IANIM_WRAPPER {
 public:
  STREAM_ANIM_WRAPPER() = default;
  ~STREAM_ANIM_WRAPPER() override;

  int32_t GetNbFrames() override { return m_frameCount; }
  int32_t GetNbTracks() override { return m_trackCount; }
  ITRACK_WRAPPER* GetTrack(int32_t i) override { return CreateTrack(i); }
  void SetAnimation(const COM_INSTANCE& animation) override;
  COM_INSTANCE* GetAnimationInstance() override { return &m_animation; }
  // The concrete wrapper (final): a caller that holds this class samples
  // without a virtual call.
  STREAM_TRACK_WRAPPER* GetTrackWrapper(int32_t i) override {
    return i >= 0 && static_cast<size_t>(i) < m_tracks.size() ? &m_tracks[static_cast<size_t>(i)] : nullptr;
  }
  void EvaluateTracks(float t, TRACK_TRANSFORM* out) override;
  // Empties the references (the handle's too); the track wrappers stay
  // without rest poses.
  void ReleaseAnimation() override;
  void RefreshTracks() override;
  // The wrapper's own track wrapper (it keeps ownership).
  ITRACK_WRAPPER* CreateTrack(int32_t i) override { return GetTrackWrapper(i); }

  // Track i's record of the block of time t (track 0 moves the stream
  // first); null without a block.
  const STREAM_TRACK* GetTrackRecord(int32_t i, float t) {
    if (i == 0) m_handle.Update(t, this);
    return m_handle.GetTrack(i);
  }
  // Clears every track wrapper's cursor (on every change of block).
  void ResetCursors();
  HANDLE_STREAM_ANIM* GetStreamHandle() { return &m_handle; }

 private:
  std::vector<STREAM_TRACK_WRAPPER> m_tracks;
  int32_t m_trackCount = 0;
  COM_INSTANCE m_animation;
  int32_t m_frameCount = 0;
  HANDLE_STREAM_ANIM m_handle;
};

inline void STREAM_TRACK_WRAPPER::GetTransform(float t, TRACK_TRANSFORM& out) {
  out.rotation.SetIdentity();
  out.position.Set(0.0f, 0.0f, 0.0f);
  if (m_owner == nullptr) return;
  const STREAM_TRACK* record = m_owner->GetTrackRecord(m_index, t);
  // The handle's time drives the pose (a slaved handle follows its master).
  const float time = m_owner->GetStreamHandle()->GetTime() * STREAM_ANIMATION_FRAME_RATE;
  if (record != nullptr) record->SampleTransform(out.rotation, out.position, m_cursor, time, &m_arcs);
}

// ---- blend shapes ----

class BLEND_SHAPE_ANIM_WRAPPER_ABC {
 public:
  virtual ~BLEND_SHAPE_ANIM_WRAPPER_ABC() = default;
  virtual void SetAnimation(const COM_INSTANCE& animation) = 0;
  virtual COM_INSTANCE* GetAnimationInstance() = 0;
  // 0 without an animation.
  virtual int32_t GetNbFrames() = 0;
  // 0.0 without an animation.
  virtual float GetFrameRate() = 0;
  // False, the weights left as they were, without data for the time.
  virtual bool Evaluate(float t, float* weights, uint32_t count, bool interpolate) = 0;
  virtual STREAM_HANDLE_BLEND_SHAPE_ANIM* GetStreamHandle() = 0;
};

class BLEND_SHAPE_ANIM_WRAPPER : public BLEND_SHAPE_ANIM_WRAPPER_ABC {
 public:
  void SetAnimation(const COM_INSTANCE& animation) override { m_animation = animation; }
  COM_INSTANCE* GetAnimationInstance() override { return &m_animation; }
  int32_t GetNbFrames() override;
  float GetFrameRate() override;
  bool Evaluate(float t, float* weights, uint32_t count, bool interpolate) override;
  STREAM_HANDLE_BLEND_SHAPE_ANIM* GetStreamHandle() override { return nullptr; }

 private:
  BLEND_SHAPE_PC* Table() const;

  COM_INSTANCE m_animation;
};

class STREAMABLE_BLEND_SHAPE_ANIM_WRAPPER : public BLEND_SHAPE_ANIM_WRAPPER_ABC {
 public:
  STREAMABLE_BLEND_SHAPE_ANIM_WRAPPER();
  ~STREAMABLE_BLEND_SHAPE_ANIM_WRAPPER() override;

  void SetAnimation(const COM_INSTANCE& animation) override;
  COM_INSTANCE* GetAnimationInstance() override { return &m_animation; }
  int32_t GetNbFrames() override;
  float GetFrameRate() override;
  bool Evaluate(float t, float* weights, uint32_t count, bool interpolate) override;
  STREAM_HANDLE_BLEND_SHAPE_ANIM* GetStreamHandle() override { return m_handle.get(); }

 private:
  STREAMABLE_BLEND_SHAPE_ANIM* Animation() const;

  COM_INSTANCE m_animation;
  std::unique_ptr<STREAM_HANDLE_BLEND_SHAPE_ANIM> m_handle;
};

// A new wrapper for the animation's class (2033 or 2098; 2031 or 2099),
// bound to it; null for an empty reference or another class.
std::unique_ptr<IANIM_WRAPPER> CreateAnimWrapper(const COM_INSTANCE& animation);
std::unique_ptr<BLEND_SHAPE_ANIM_WRAPPER_ABC> CreateBlendShapeAnimWrapper(const COM_INSTANCE& animation);

}  // namespace M3D
}  // namespace VYN
