#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"

namespace VYN::KCORE {

namespace {

constexpr uint32_t kNewColourTrackValue = 0x00FFFFFFu;

}  // namespace

PARTICLE_SHAPE_SPRITE_DATA::PARTICLE_SHAPE_SPRITE_DATA() : PARTICLE_SHAPE_DATA(PARTICLE_SHAPE_SPRITE) {
  const POINT2D corners[4] = {POINT2D(0, 0), POINT2D(1, 0), POINT2D(0, 1), POINT2D(1, 1)};
  for (int32_t c = 0; c < 4; ++c) {
    m_corners[c].Resize(1);
    m_corners[c].SetKeyValue(0, corners[c]);
  }
  AddTracks(1);
}

const KEY_TRACK<COLOR>* PARTICLE_SHAPE_SPRITE_DATA::GetTrack(int32_t track) const {
  return track >= 0 && track < GetTrackCount() ? m_colours[size_t(track)].get() : nullptr;
}

void PARTICLE_SHAPE_SPRITE_DATA::AddTracks(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    auto track = std::make_unique<KEY_TRACK<COLOR>>();
    track->Resize(1);
    track->SetKeyValue(0, COLOR(kNewColourTrackValue));
    m_colours.push_back(std::move(track));
  }
}

void PARTICLE_SHAPE_SPRITE_DATA::RemoveTrack(int32_t track) {
  if (GetTrack(track) != nullptr) m_colours.erase(m_colours.begin() + track);
}

int32_t PARTICLE_SHAPE_SPRITE_DATA::GetKeyCount(int32_t track) const {
  const KEY_TRACK<COLOR>* t = GetTrack(track);
  return t != nullptr ? t->GetKeyCount() : 0;
}

void PARTICLE_SHAPE_SPRITE_DATA::SetKeyCount(int32_t track, int32_t n) {
  if (GetTrack(track) != nullptr && n > 0 && n != GetKeyCount(track)) m_colours[size_t(track)]->Resize(n);
}

void PARTICLE_SHAPE_SPRITE_DATA::SetKeyValue(int32_t track, int32_t key, COLOR colour) {
  if (GetTrack(track) != nullptr) m_colours[size_t(track)]->SetKeyValue(key, colour);
}

COLOR PARTICLE_SHAPE_SPRITE_DATA::GetKeyValue(int32_t track, int32_t key) const {
  const KEY_TRACK<COLOR>* t = GetTrack(track);
  return t != nullptr ? t->GetKeyValue(key) : COLOR(0u);
}

void PARTICLE_SHAPE_SPRITE_DATA::SetKeyTime(int32_t track, int32_t key, float t) {
  if (GetTrack(track) != nullptr) m_colours[size_t(track)]->SetKeyTime(key, t);
}

float PARTICLE_SHAPE_SPRITE_DATA::GetKeyTime(int32_t track, int32_t key) const {
  const KEY_TRACK<COLOR>* t = GetTrack(track);
  return t != nullptr ? t->GetKeyTime(key) : 0.0f;
}

void PARTICLE_SHAPE_SPRITE_DATA::EvaluateColour(int32_t track, float remainingLife, COLOR& out) const {
  const KEY_TRACK<COLOR>* t = GetTrack(track);
  if (t == nullptr || t->GetKeyCount() == 0) return;
  const float age = GetAge(remainingLife);
  if (age <= t->GetKeyTime(0)) {
    out = t->GetKeyValue(0);
    return;
  }
  t->Evaluate(age, KEY_TRACK_LINEAR, out);
}

void PARTICLE_SHAPE_SPRITE_DATA::SetCornerKeyCount(int32_t n) {
  if (n <= 0 || n == m_corners[0].GetKeyCount()) return;
  for (KEY_TRACK<POINT2D>& track : m_corners) track.Resize(n);
}

void PARTICLE_SHAPE_SPRITE_DATA::SetCornerKey(int32_t key, const float uv[8]) {
  for (int32_t c = 0; c < 4; ++c) m_corners[c].SetKeyValue(key, POINT2D(uv[2 * c], uv[2 * c + 1]));
}

void PARTICLE_SHAPE_SPRITE_DATA::EvaluateCorners(float remainingLife, POINT2D out[4]) const {
  const float age = GetAge(remainingLife);
  for (int32_t c = 0; c < 4; ++c) m_corners[c].Evaluate(age, KEY_TRACK_STEP, out[c]);
}

void PARTICLE_SHAPE_SPRITE_DATA::EvaluateCorners(float remainingLife, POINT2D& topLeft,
                                                 POINT2D& bottomRight) const {
  const float age = GetAge(remainingLife);
  m_corners[0].Evaluate(age, KEY_TRACK_STEP, topLeft);
  m_corners[3].Evaluate(age, KEY_TRACK_STEP, bottomRight);
}

bool PARTICLE_SHAPE_SPRITE_DATA::AreCornersAnimated() const {
  for (const KEY_TRACK<POINT2D>& track : m_corners)
    if (track.GetKeyCount() > 1) return true;
  return false;
}

}  // namespace VYN::KCORE
