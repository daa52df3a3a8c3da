/*
 * Gives players one way to sample clips that are stored differently: whole clips, streamed clips,
 * and two kinds of blend-shape animation. The two factory functions pick a wrapper by the
 * animation's class id and hand it the animation. A bone wrapper then builds one track wrapper per
 * track, and each of these keeps its own key cursor, so several players can read the same clip.
 * Track wrappers point into data owned by the animation, which is why releasing follows a fixed
 * order: tracks or stream handle first, the animation reference last.
 */
#include "3DEngine/Sources/Behavior/AnimWrapper/AnimWrapper.h"

#include <algorithm>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/BlendShapeAnim/BlendShapePc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnim.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackData.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackSampling.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"

namespace VYN::M3D {

namespace {

// Told by the class descriptor (the players ask every frame).
template <typename T>
T* ResolveAnimation(const COM_INSTANCE& reference) {
  return KCOM::ReferencedOfClass<T>(reference);
}

}  // namespace

// ---- TRACK_DATA_WRAPPER ----

TRACK_DATA_WRAPPER::TRACK_DATA_WRAPPER(const TRACK_DATA_WRAPPER& other)
    : m_track(other.m_track), m_clipReference(other.m_clipReference), m_index(other.m_index), m_clip(other.m_clip) {}

TRACK_DATA_WRAPPER& TRACK_DATA_WRAPPER::operator=(const TRACK_DATA_WRAPPER& other) {
  if (&other == this) return *this;
  // Has to run while m_track still names the old track, which may hold the address of this
  // wrapper's cursor. The cursor itself is not copied from the other wrapper.
  Detach();
  m_track = other.m_track;
  m_clip = other.m_clip;
  m_clipReference = other.m_clipReference;
  m_index = other.m_index;
  return *this;
}

TRACK_DATA_WRAPPER::~TRACK_DATA_WRAPPER() { Detach(); }

// The track remembers one cursor by address. It is cleared just when it is this wrapper's, because
// another player may have put its own there since.
void TRACK_DATA_WRAPPER::Detach() {
  TRACK_DATA* track = LiveTrack();
  if (track != nullptr && track->cursor == &m_cursor) track->cursor = nullptr;
}

// Lets go of the old track before taking the new one. Passing a null clip and a null track leaves
// the wrapper unbound.
void TRACK_DATA_WRAPPER::Bind(ANIM_PC* clip, int32_t index, TRACK_DATA* track) {
  Detach();
  m_clip = clip;
  // Bound again every frame by the players: the reference is only taken
  // anew when the clip's handle changes.
  COM_HANDLE* handle = clip != nullptr ? clip->GetHandle() : nullptr;
  if (m_clipReference.GetHandle() != handle)
    m_clipReference = handle != nullptr ? COM_INSTANCE(handle) : COM_INSTANCE();
  m_index = index;
  m_track = track;
  // The cursor and the event position describe places in the old track and mean nothing in the new
  // one, so both start over.
  m_lastReported = 0;
  m_cursor.Clear();
  if (TRACK_DATA* live = Attach()) live->ResetCursor(&m_cursor);
}

void TRACK_DATA_WRAPPER::GetBaseRotation(QUATERNION& out) {
  out.SetIdentity();
  // The base pose needs no key search, so the cursor is not attached here as it is in the timed
  // getters.
  if (const TRACK_DATA* track = LiveTrack()) out = track->GetBaseRotation();
}

// Without a track, out keeps the value it came in with, unlike in GetPosition, so the caller must
// have set it.
void TRACK_DATA_WRAPPER::GetRotation(float t, QUATERNION& out) {
  if (TRACK_DATA* track = Attach()) track->GetRotationAt(t, out, &m_cursor);
}

void TRACK_DATA_WRAPPER::GetBasePosition(VECTOR& out) {
  out.Set(0.0f, 0.0f, 0.0f);
  if (const TRACK_DATA* track = LiveTrack()) out = track->GetBaseTranslation();
}

void TRACK_DATA_WRAPPER::GetPosition(float t, VECTOR& out) {
  out.Set(0.0f, 0.0f, 0.0f);
  TRACK_DATA* track = Attach();
  // A track without translation keys yields zero here, not its base translation; that one comes
  // from GetBasePosition.
  if (track != nullptr && track->GetTranslationKeyCount() > 0) track->GetTranslationAt(t, out, &m_cursor);
}

int32_t TRACK_DATA_WRAPPER::GetInfo3() {
  // m_clip is a plain pointer, so the clip is checked to be still there before it is read.
  return m_clip != nullptr && !IsClipGone() ? static_cast<int32_t>(m_clip->GetNbFrames()) : 0;
}

// The list is emptied first, so old events never remain in it when there is no track.
// m_lastReported is handed to the track on each call and carries over between calls until Bind
// sets it to 0.
int32_t TRACK_DATA_WRAPPER::CollectEvents(float t, std::vector<int32_t>& list) {
  list.clear();
  TRACK_DATA* track = Attach();
  if (track == nullptr) return 0;
  return track->CollectEvents(t, list, m_cursor, m_lastReported);
}

// ---- ANIM_PC_WRAPPER ----

ANIM_PC_WRAPPER::~ANIM_PC_WRAPPER() {
  // Destroying a track wrapper may write to the clip's track, so the wrappers go while the
  // reference to the clip is still held.
  m_tracks.clear();
  m_animation = COM_INSTANCE();
}

ANIM_PC* ANIM_PC_WRAPPER::Clip() const { return ResolveAnimation<ANIM_PC>(m_animation); }

void ANIM_PC_WRAPPER::ReleaseAnimation() { SetAnimation(COM_INSTANCE()); }

void ANIM_PC_WRAPPER::SetAnimation(const COM_INSTANCE& animation) {
  // The old clip stays until its track wrappers have let go of its tracks.
  const COM_INSTANCE previous = m_animation;
  m_animation = animation;
  if (animation.IsNull()) {
    // The wrappers stay in the list, unbound, and the frame and track counts keep their last
    // values.
    for (size_t i = 0; i < m_tracks.size(); ++i) m_tracks[i].Bind(nullptr, static_cast<int32_t>(i), nullptr);
    return;
  }
  ANIM_PC* clip = Clip();
  // An animation of another class resolves to null. Both counts are then 0, so the loop below does
  // not run and never touches the null clip.
  m_frameCount = clip != nullptr ? static_cast<int32_t>(clip->GetNbFrames()) : 0;
  // Wrappers for the tracks the clip holds.
  m_trackCount = clip != nullptr ? static_cast<int32_t>(std::min(clip->GetNbTracks(), clip->GetTrackArraySize())) : 0;
  // The old wrappers point into the old clip's tracks: they go whatever the
  // new clip holds.
  // Made in place, never moved afterwards: each track holds its player's
  // cursor by address.
  m_tracks.clear();
  m_tracks = std::vector<TRACK_DATA_WRAPPER>(static_cast<size_t>(m_trackCount));
  // Binding waits until the vector has its final storage, since it hands out the address of the
  // cursor inside each element.
  for (int32_t i = 0; i < m_trackCount; ++i) m_tracks[static_cast<size_t>(i)].Bind(clip, i, clip->GetTrack(i));
}

// Track 0 is left out and the others shift down by one: 5 tracks fill out[0] to out[3]. The caller
// must provide room for one entry less than there are tracks.
void ANIM_PC_WRAPPER::EvaluateTracks(float t, TRACK_TRANSFORM* out) {
  if (out == nullptr) return;
  for (size_t i = 1; i < m_tracks.size(); ++i) m_tracks[i].GetTransform(t, out[i - 1]);
}

// Fetches the track addresses again for the wrappers that exist. The list is not resized, and
// since Bind is used, every cursor restarts.
void ANIM_PC_WRAPPER::RefreshTracks() {
  ANIM_PC* clip = Clip();
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    const auto index = static_cast<int32_t>(i);
    m_tracks[i].Bind(clip, index, clip != nullptr ? clip->GetTrack(index) : nullptr);
  }
}

// The caller owns the returned wrapper and must delete it. It has its own cursor and is not part
// of m_tracks.
ITRACK_WRAPPER* ANIM_PC_WRAPPER::CreateTrack(int32_t i) {
  ANIM_PC* clip = Clip();
  if (clip == nullptr) return nullptr;
  auto* wrapper = new TRACK_DATA_WRAPPER();
  wrapper->Bind(clip, i, clip->GetTrack(i));
  return wrapper;
}

// ---- STREAM_TRACK_WRAPPER ----

void STREAM_TRACK_WRAPPER::Bind(STREAM_ANIM_WRAPPER* owner, int32_t index, const STREAM_TRACK_HEADER* header) {
  // Owner and header are borrowed pointers: the header belongs to the animation and has to be
  // replaced or cleared when that goes.
  m_owner = owner;
  m_index = index;
  m_header = header;
  m_cursor.Clear();
}

// The base pose comes from the header, so it can be read without asking the owner for a track
// record.
void STREAM_TRACK_WRAPPER::GetBaseRotation(QUATERNION& out) {
  out.SetIdentity();
  if (m_header != nullptr) out = m_header->rotation;
}

void STREAM_TRACK_WRAPPER::GetBasePosition(VECTOR& out) {
  out.Set(0.0f, 0.0f, 0.0f);
  if (m_header != nullptr) out = m_header->translation;
}

void STREAM_TRACK_WRAPPER::GetRotation(float t, QUATERNION& out) {
  out.SetIdentity();
  // The record is requested for time t on each call and not stored, because which one applies can
  // depend on the time. Without a record the result stays identity.
  const STREAM_TRACK* record = m_owner != nullptr ? m_owner->GetTrackRecord(m_index, t) : nullptr;
  if (record != nullptr) record->GetRotation(out, m_cursor, t, &m_arcs);
}

void STREAM_TRACK_WRAPPER::GetPosition(float t, VECTOR& out) {
  out.Set(0.0f, 0.0f, 0.0f);
  const STREAM_TRACK* record = m_owner != nullptr ? m_owner->GetTrackRecord(m_index, t) : nullptr;
  if (record != nullptr) record->GetPosition(out, m_cursor, t);
}

int32_t STREAM_TRACK_WRAPPER::RotationKeyCount() {
  // Counts the keys of the record that serves time 0.
  const STREAM_TRACK* record = m_owner != nullptr ? m_owner->GetTrackRecord(m_index, 0.0f) : nullptr;
  return record != nullptr ? record->GetRotationCount() : 0;
}

// ---- STREAM_ANIM_WRAPPER ----

STREAM_ANIM_WRAPPER::~STREAM_ANIM_WRAPPER() {
  // The stream handle lets go of the animation before the wrapper drops its own reference.
  m_handle.SetAnimation(COM_INSTANCE());
  m_animation = COM_INSTANCE();
}

void STREAM_ANIM_WRAPPER::SetAnimation(const COM_INSTANCE& animation) {
  m_animation = animation;
  if (animation.IsNull()) return;
  auto* stream = ResolveAnimation<STREAM_ANIMATION>(animation);
  m_frameCount = stream != nullptr ? stream->GetNbFrames() : 0;
  // The smaller count keeps the header lookups in range: 40 tracks with 38 headers gives 38. The
  // floor of 0 matters because a negative count cast to size_t would ask for an enormous vector.
  m_trackCount = stream != nullptr ? std::max(std::min(stream->GetNbTracks(), stream->GetTrackHeaderCount()), 0) : 0;
  m_tracks.clear();
  m_tracks.resize(static_cast<size_t>(m_trackCount));
  // Each track stores the address of this wrapper to ask it for records, so the wrapper must not
  // be moved or copied to another place while its tracks are in use.
  for (int32_t i = 0; i < m_trackCount; ++i)
    m_tracks[static_cast<size_t>(i)].Bind(this, i, stream->GetTrackHeader(i));
  m_handle.SetAnimation(animation);
}

// Uses the same layout as the whole-clip wrapper: out[0] receives track 1.
void STREAM_ANIM_WRAPPER::EvaluateTracks(float t, TRACK_TRANSFORM* out) {
  if (out == nullptr) return;
  for (size_t i = 1; i < m_tracks.size(); ++i) m_tracks[i].GetTransform(t, out[i - 1]);
}

// Renews the header pointers from the animation as it is now; if it no longer resolves, the tracks
// get null and their base poses become identity and zero.
void STREAM_ANIM_WRAPPER::RefreshTracks() {
  auto* stream = ResolveAnimation<STREAM_ANIMATION>(m_animation);
  for (size_t i = 0; i < m_tracks.size(); ++i)
    m_tracks[i].SetHeader(stream != nullptr ? stream->GetTrackHeader(static_cast<int32_t>(i)) : nullptr);
}

void STREAM_ANIM_WRAPPER::ReleaseAnimation() {
  // The rest poses and the handle's block belong to the animation.
  for (STREAM_TRACK_WRAPPER& track : m_tracks) track.SetHeader(nullptr);
  m_handle.SetAnimation(COM_INSTANCE());
  m_animation = COM_INSTANCE();
}

void STREAM_ANIM_WRAPPER::ResetCursors() {
  for (STREAM_TRACK_WRAPPER& track : m_tracks) track.GetCursor().Clear();
}

// ---- blend shapes ----

BLEND_SHAPE_PC* BLEND_SHAPE_ANIM_WRAPPER::Table() const { return ResolveAnimation<BLEND_SHAPE_PC>(m_animation); }

// The table is looked up on each call instead of being cached, so a reference that stops resolving
// gives 0 and not a stale pointer.
int32_t BLEND_SHAPE_ANIM_WRAPPER::GetNbFrames() {
  const BLEND_SHAPE_PC* table = Table();
  return table != nullptr ? table->GetNbFrames() : 0;
}

float BLEND_SHAPE_ANIM_WRAPPER::GetFrameRate() {
  const BLEND_SHAPE_PC* table = Table();
  return table != nullptr ? table->GetFrameRate() : 0.0f;
}

bool BLEND_SHAPE_ANIM_WRAPPER::Evaluate(float t, float* weights, uint32_t count, bool interpolate) {
  const BLEND_SHAPE_PC* table = Table();
  // False without a table, in which case the weights are not written.
  return table != nullptr && table->GetWeightsAt(t, weights, count, interpolate);
}

STREAMABLE_BLEND_SHAPE_ANIM_WRAPPER::STREAMABLE_BLEND_SHAPE_ANIM_WRAPPER()
    : m_handle(std::make_unique<STREAM_HANDLE_BLEND_SHAPE_ANIM>()) {}

STREAMABLE_BLEND_SHAPE_ANIM_WRAPPER::~STREAMABLE_BLEND_SHAPE_ANIM_WRAPPER() {
  // The handle works on the animation, so it is destroyed before the reference is given up.
  m_handle.reset();
  m_animation = COM_INSTANCE();
}

STREAMABLE_BLEND_SHAPE_ANIM* STREAMABLE_BLEND_SHAPE_ANIM_WRAPPER::Animation() const {
  return ResolveAnimation<STREAMABLE_BLEND_SHAPE_ANIM>(m_animation);
}

// The wrapper's reference answers questions about length and rate, while the handle produces the
// weights; both must name the same animation.
void STREAMABLE_BLEND_SHAPE_ANIM_WRAPPER::SetAnimation(const COM_INSTANCE& animation) {
  m_animation = animation;
  m_handle->SetAnimation(animation);
}

int32_t STREAMABLE_BLEND_SHAPE_ANIM_WRAPPER::GetNbFrames() {
  const STREAMABLE_BLEND_SHAPE_ANIM* animation = Animation();
  return animation != nullptr ? animation->GetNbFrames() : 0;
}

float STREAMABLE_BLEND_SHAPE_ANIM_WRAPPER::GetFrameRate() {
  const STREAMABLE_BLEND_SHAPE_ANIM* animation = Animation();
  return animation != nullptr ? animation->GetFrameRate() : 0.0f;
}

bool STREAMABLE_BLEND_SHAPE_ANIM_WRAPPER::Evaluate(float t, float* weights, uint32_t count, bool interpolate) {
  // Goes straight to the handle, which exists from construction on, so no null test is needed.
  return m_handle->Evaluate(t, weights, count, interpolate);
}

// ---- choice by class ----

std::unique_ptr<IANIM_WRAPPER> CreateAnimWrapper(const COM_INSTANCE& animation) {
  // Stays null for an empty reference and for a class not listed below, so callers must test the
  // result. The match is on the exact class id.
  std::unique_ptr<IANIM_WRAPPER> wrapper;
  COM_HANDLE* handle = animation.GetHandle();
  if (handle == nullptr) return wrapper;
  switch (handle->GetClassId()) {
    case ANIM_PC::CLASS_ID:
      wrapper = std::make_unique<ANIM_PC_WRAPPER>();
      break;
    case STREAM_ANIMATION::CLASS_ID:
      wrapper = std::make_unique<STREAM_ANIM_WRAPPER>();
      break;
    default:
      return wrapper;
  }
  // Done once for all kinds through the common interface; a new kind needs just its own case
  // above.
  wrapper->SetAnimation(animation);
  return wrapper;
}

// Follows the same rules as CreateAnimWrapper, but for the blend-shape classes: null means that
// the animation is not one of them.
std::unique_ptr<BLEND_SHAPE_ANIM_WRAPPER_ABC> CreateBlendShapeAnimWrapper(const COM_INSTANCE& animation) {
  std::unique_ptr<BLEND_SHAPE_ANIM_WRAPPER_ABC> wrapper;
  COM_HANDLE* handle = animation.GetHandle();
  if (handle == nullptr) return wrapper;
  switch (handle->GetClassId()) {
    case BLEND_SHAPE_PC::CLASS_ID:
      wrapper = std::make_unique<BLEND_SHAPE_ANIM_WRAPPER>();
      break;
    case STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID:
      wrapper = std::make_unique<STREAMABLE_BLEND_SHAPE_ANIM_WRAPPER>();
      break;
    default:
      return wrapper;
  }
  wrapper->SetAnimation(animation);
  return wrapper;
}

}  // namespace VYN::M3D
