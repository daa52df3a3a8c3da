#pragma once
// PARTICLE: one particle of the per-zone particle system (position, mass,
// velocity, acceleration, angle, life, colour and the sprite-table list
// links). PARTICLE_SPRITE adds the axes and half extents its quad takes when
// it is drawn without a shape.
//
// A particle takes its look either from a shape's data (shape-driven
// particles) or from a texture-corner record of four POINT2D (particles of
// the particle system); the two are kept apart.

#include <cstdint>

#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::KCORE {

class PARTICLE_SHAPE_SPRITE_DATA;

class PARTICLE {
 public:
  PARTICLE() = default;

  // mass := m; inverse mass := 1 / m, or 0 for a zero mass.
  void SetMass(float m);
  float GetMass() const { return m_mass; }
  float GetInverseMass() const { return m_inverseMass; }

  void SetShape(const PARTICLE_SHAPE_SPRITE_DATA* shape) { m_shape = shape; }
  const PARTICLE_SHAPE_SPRITE_DATA* GetShape() const { return m_shape; }
  void SetCorners(const POINT2D* corners) { m_corners = corners; }
  const POINT2D* GetCorners() const { return m_corners; }

  // Life and mass from the shape (when set), then the spare value, single
  // step, next link and acceleration are reset.
  void InitFromShape();
  // remaining life := the shape's life span (nothing without a shape).
  void ResetLife();

  PARTICLE* GetPrevious() const { return m_previous; }
  PARTICLE* GetNext() const { return m_next; }
  void SetLinks(PARTICLE* previous, PARTICLE* next) {
    m_previous = previous;
    m_next = next;
  }

  VECTOR position{0.0f, 0.0f, 0.0f};
  VECTOR velocity{0.0f, 0.0f, 0.0f};
  VECTOR acceleration{0.0f, 0.0f, 0.0f};
  float angularSpeed = 0.0f;
  float angle = 0.0f;
  float remainingLife = 0.0f;
  float spare = 0.0f;
  float lifeRate = 1.0f;
  COLOR colour{0xFFFFFFFFu};
  bool singleStep = true;
  bool keep = false;
  bool emitted = true;

 private:
  float m_mass = 1.0f;
  float m_inverseMass = 1.0f;
  const PARTICLE_SHAPE_SPRITE_DATA* m_shape = nullptr;
  const POINT2D* m_corners = nullptr;
  PARTICLE* m_previous = nullptr;
  PARTICLE* m_next = nullptr;
};

class PARTICLE_SPRITE : public PARTICLE {
 public:
  PARTICLE_SPRITE() = default;

  float GetWidth() const { return m_width; }
  void SetWidth(float w) { m_width = w; }
  float GetHeight() const { return m_height; }
  void SetHeight(float h) { m_height = h; }

  uint8_t flag = 1;
  VECTOR right{1.0f, 0.0f, 0.0f};
  VECTOR up{0.0f, 0.0f, 1.0f};

 private:
  float m_width = 0.0f;
  float m_height = 0.0f;
};

}  // namespace VYN::KCORE
