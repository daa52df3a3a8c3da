#pragma once
// The four plain force fields. Each differs from the base only in the force
// it gives at a position p (the field's own direction, not the placed one;
// the placed centre; normalising keeps a vector shorter than 1e-6 as it is):
//   M3D::UNIFORM_FIELD (class 2022, kind 24, "UNIF_F" v1): magnitude x
//     direction, wherever p is;
//   M3D::RADIAL_FIELD (class 2024, kind 25, "RADIAL_F" v1): p - centre at
//     length magnitude (away from the centre for a positive magnitude);
//   M3D::VORTEX_FIELD (class 2023, kind 26, "VORTEX_F" v1): direction x
//     (p - centre) at length magnitude, a swirl about the direction;
//   M3D::LIFE_FIELD (class 2011, kind 27, "LIFE_F" v1): no force; the
//     emitters read it (field kind 3) as ending the lives it contains.
// All read the force-field stream form and store the force-field base's
// image. Main thread only.

#include <cstdint>

#include "3DEngine/Sources/SceneGraph/Entities/ForceFields/ForceFieldAbc.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"

namespace VYN::M3D {

class UNIFORM_FIELD : public FORCE_FIELD_ABC {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_UNIFORM_FIELD;
  UNIFORM_FIELD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  void ForceOnParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i, VECTOR& out) override;
  void ForceAtPoint(const VECTOR& p, VECTOR& out) override;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The force, the same at every point.
  static VECTOR Force(const VECTOR& direction, float magnitude) {
    return VECTOR(direction.x * magnitude, direction.y * magnitude, direction.z * magnitude);
  }
};

class RADIAL_FIELD : public FORCE_FIELD_ABC {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_RADIAL_FIELD;
  RADIAL_FIELD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  void ForceOnParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i, VECTOR& out) override;
  void ForceAtPoint(const VECTOR& p, VECTOR& out) override;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The force at p about the placed centre.
  static VECTOR Force(const VECTOR& p, const VECTOR& center, float magnitude) {
    VECTOR out(p.x - center.x, p.y - center.y, p.z - center.z);
    out.Normalize(magnitude);
    return out;
  }
};

class VORTEX_FIELD : public FORCE_FIELD_ABC {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_VORTEX_FIELD;
  VORTEX_FIELD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  void ForceOnParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i, VECTOR& out) override;
  void ForceAtPoint(const VECTOR& p, VECTOR& out) override;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

class LIFE_FIELD : public FORCE_FIELD_ABC {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_LIFE_FIELD;
  LIFE_FIELD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  void ForceOnParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i, VECTOR& out) override;
  void ForceAtPoint(const VECTOR& p, VECTOR& out) override;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

// One field as a pass over many live particles reads it (the emitters'
// force evaluation): its containment test and its force, worked out once
// for the pass, while the field does not change. The sphere test and the
// uniform and radial forces run in line; a box, another class or a shape
// whose volume is not of its kind go through the field's own calls. The
// answers are those of ContainsParticle and ForceOnParticle for a live
// particle.
class FORCE_FIELD_PASS {
 public:
  FORCE_FIELD_PASS() = default;
  explicit FORCE_FIELD_PASS(FORCE_FIELD_ABC& field);

  // The sphere rule of FORCE_FIELD_ABC::ContainsPoint: an empty sphere (a
  // shape set but not placed yet) has a negative radius whose square would
  // take in every point.
  static bool SphereContains(const VECTOR& p, const VECTOR& center, float radius) {
    if (!(radius >= 0.0f)) return false;
    return SquareDistance(p, center) <= radius * radius;
  }

  FORCE_FIELD_ABC* GetField() const { return m_field; }
  int32_t GetFieldKind() const { return m_fieldKind; }
  // Particle i, below the live count.
  bool Contains(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i) const {
    switch (m_contains) {
      case CONTAINS_NONE: return false;
      case CONTAINS_SPHERE: return SphereContains(arrays.GetPosition(i), m_shapeCenter, m_radius);
      default: return m_field->ContainsParticle(arrays, i);
    }
  }
  void Force(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i, VECTOR& out) const {
    switch (m_force) {
      case FORCE_UNIFORM: out = m_uniform; return;
      case FORCE_RADIAL: out = RADIAL_FIELD::Force(arrays.GetPosition(i), m_placedCenter, m_magnitude); return;
      default: m_field->ForceOnParticle(arrays, i, out);
    }
  }

 private:
  enum CONTAINS : uint8_t { CONTAINS_NONE, CONTAINS_SPHERE, CONTAINS_FIELD };
  enum FORCE : uint8_t { FORCE_UNIFORM, FORCE_RADIAL, FORCE_FIELD };

  FORCE_FIELD_ABC* m_field = nullptr;
  int32_t m_fieldKind = -1;
  CONTAINS m_contains = CONTAINS_NONE;
  FORCE m_force = FORCE_FIELD;
  VECTOR m_shapeCenter{0.0f, 0.0f, 0.0f};
  float m_radius = -1.0f;
  VECTOR m_uniform{0.0f, 0.0f, 0.0f};
  VECTOR m_placedCenter{0.0f, 0.0f, 0.0f};
  float m_magnitude = 0.0f;
};

}  // namespace VYN::M3D
