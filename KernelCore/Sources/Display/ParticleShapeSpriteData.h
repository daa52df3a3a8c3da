#pragma once
// PARTICLE_SHAPE_SPRITE_DATA: the look of sprite particles over their life:
// four texture-corner tracks (a flip-book, evaluated by steps; corners 0 to
// 3 are the quad's top-left, top-right, bottom-left and bottom-right) and
// colour tracks (the sprite tables use the first), and optionally a right
// and an up axis per particle. The key (the shader of the material the
// sprites are drawn with, compared by identity; none by default) sorts the
// sprites into batches; an integer option is kept for scripts.
//
// Stored image (IMAGE_SIZE bytes; GetImageLayout): the plain data's fields,
// then the key at 36, the four corner tracks at 40, 52, 64 and 76, the
// colour-track vector at 88 (relocated slots, each to a track's 12 bytes),
// the option at 100, the oriented flag at 104, the axes at 112 and 128.

#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCore/Sources/Display/ParticleShapeData.h"

namespace VYN::KCORE {

class SHADER_ABC;

class PARTICLE_SHAPE_SPRITE_DATA : public PARTICLE_SHAPE_DATA {
 public:
  static constexpr uint32_t IMAGE_SIZE = 144;

  PARTICLE_SHAPE_SPRITE_DATA();
  ~PARTICLE_SHAPE_SPRITE_DATA() override = default;

  SHADER_ABC* GetKey() const { return m_key; }
  void SetKey(SHADER_ABC* key) { m_key = key; }
  int32_t GetOption() const { return m_option; }
  void SetOption(int32_t option) { m_option = option; }
  // Sets the time of frame key i on the four corner tracks.
  void SetCornerKeyTime(int32_t key, float t);
  int32_t GetCornerKeyCount() const { return m_corners[0].GetKeyCount(); }

  static const IMAGE_LAYOUT& GetImageLayout();

  // Colour tracks. Track and key numbers are checked: an unknown track
  // reads as 0 and is not written.
  // The most colour tracks a script may add up to.
  static constexpr int32_t MAX_SCRIPT_TRACKS = 256;
  int32_t GetTrackCount() const { return int32_t(m_colours.size()); }
  void AddTracks(int32_t n);
  void RemoveTrack(int32_t track);
  int32_t GetKeyCount(int32_t track) const;
  void SetKeyCount(int32_t track, int32_t n);
  void SetKeyValue(int32_t track, int32_t key, COLOR colour);
  COLOR GetKeyValue(int32_t track, int32_t key) const;
  void SetKeyTime(int32_t track, int32_t key, float t);
  float GetKeyTime(int32_t track, int32_t key) const;
  // Before the first key's time, the first key's colour; linear after.
  void EvaluateColour(int32_t track, float remainingLife, COLOR& out) const;

  // Corner tracks.
  KEY_TRACK<POINT2D>& GetCornerTrack(int32_t corner) { return m_corners[corner & 3]; }
  void SetCornerKeyCount(int32_t n);
  // The (u, v) pairs of corners 0 to 3 at the given key.
  void SetCornerKey(int32_t key, const float uv[8]);
  void EvaluateCorners(float remainingLife, POINT2D out[4]) const;
  void EvaluateCorners(float remainingLife, POINT2D& topLeft, POINT2D& bottomRight) const;

  bool AreCornersAnimated() const;
  bool IsColourAnimated() const { return GetKeyCount(0) > 1; }
  bool IsAnimated() const { return IsColourAnimated() || IsSizeAnimated() || AreCornersAnimated(); }

  bool IsOriented() const { return m_oriented; }
  void SetOriented(bool oriented) { m_oriented = oriented; }
  const VECTOR& GetDefaultRight() const { return m_right; }
  const VECTOR& GetDefaultUp() const { return m_up; }
  void SetDefaultAxes(const VECTOR& right, const VECTOR& up) {
    m_right = right;
    m_up = up;
  }

 private:
  const KEY_TRACK<COLOR>* GetTrack(int32_t track) const;
  friend struct PARTICLE_SHAPE_IMAGE;

  SHADER_ABC* m_key = nullptr;
  KEY_TRACK<POINT2D> m_corners[4];
  std::vector<std::unique_ptr<KEY_TRACK<COLOR>>> m_colours;
  int32_t m_option = 0;
  bool m_oriented = false;
  VECTOR m_right{1.0f, 0.0f, 0.0f};
  VECTOR m_up{0.0f, 0.0f, 1.0f};
};

}  // namespace VYN::KCORE
