#pragma once
// PARTICLE_SHAPE_DATA: the physical constants of a particle kind and its
// size over the particle's life (x and y: the half width and half height of
// a sprite quad). Evaluations take the particle's remaining life and work on
// its normalised age 1 - remaining / life span, clamped to [0, 1].
//
// Stored image (IMAGE_SIZE bytes; GetImageLayout): the virtual-table word,
// the kind at 4, the life-span flag at 8, life span, mass and moment of
// inertia at 12, 16 and 20, the size track at 24 ({count, relocated values
// in 16-byte slots, relocated times}). Counts are bounded by the data that
// holds the arrays.

#include <cstdint>

#include "KernelCore/Sources/Display/KeyTrack.h"
#include "KernelCore/Sources/Tools/VirtualObject.h"

namespace VYN::KCORE {

class IMAGE_LAYOUT;

// Kinds of particle shape data.
enum : int32_t { PARTICLE_SHAPE_PLAIN = 0, PARTICLE_SHAPE_SPRITE = 1 };

class PARTICLE_SHAPE_DATA : public VIRTUAL_OBJECT {
 public:
  static constexpr uint32_t IMAGE_SIZE = 36;
  // The most keys a script may give one of the shape's tracks.
  static constexpr int32_t MAX_SCRIPT_KEYS = 4096;

  PARTICLE_SHAPE_DATA();
  ~PARTICLE_SHAPE_DATA() override = default;

  int32_t GetShapeKind() const { return m_shapeKind; }
  bool HasLifeSpan() const { return m_hasLifeSpan; }
  void SetHasLifeSpan(bool has) { m_hasLifeSpan = has; }
  float GetLifeSpan() const { return m_lifeSpan; }
  void SetLifeSpan(float span) { m_lifeSpan = span; }
  float GetMass() const { return m_mass; }
  void SetMass(float mass) { m_mass = mass; }
  float GetMomentOfInertia() const { return m_momentOfInertia; }
  void SetMomentOfInertia(float moment) { m_momentOfInertia = moment; }

  // The normalised age for a remaining life; a life span of 0 gives age 0.
  float GetAge(float remainingLife) const;

  KEY_TRACK<VECTOR>& GetSizeTrack() { return m_size; }
  const KEY_TRACK<VECTOR>& GetSizeTrack() const { return m_size; }
  // Resizes the size track when n is positive and differs from its count.
  void SetSizeKeyCount(int32_t n);
  void EvaluateSize(float remainingLife, VECTOR& out) const;
  bool UsesPointSprites() const { return false; }
  bool IsSizeAnimated() const { return m_size.GetKeyCount() > 1; }

  static const IMAGE_LAYOUT& GetImageLayout();

 protected:
  explicit PARTICLE_SHAPE_DATA(int32_t kind);

 private:
  friend struct PARTICLE_SHAPE_IMAGE;

  int32_t m_shapeKind;
  bool m_hasLifeSpan = true;
  float m_lifeSpan = 0.0f;
  float m_mass = 1.0f;
  float m_momentOfInertia = 1.0f;
  KEY_TRACK<VECTOR> m_size;
};

}  // namespace VYN::KCORE
