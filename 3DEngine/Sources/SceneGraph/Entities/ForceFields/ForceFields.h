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

namespace VYN::M3D {

class UNIFORM_FIELD : public FORCE_FIELD_ABC {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_UNIFORM_FIELD;
  UNIFORM_FIELD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  void ForceOnParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i, VECTOR& out) override;
  void ForceAtPoint(const VECTOR& p, VECTOR& out) override;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

class RADIAL_FIELD : public FORCE_FIELD_ABC {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_RADIAL_FIELD;
  RADIAL_FIELD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  void ForceOnParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i, VECTOR& out) override;
  void ForceAtPoint(const VECTOR& p, VECTOR& out) override;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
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

}  // namespace VYN::M3D
