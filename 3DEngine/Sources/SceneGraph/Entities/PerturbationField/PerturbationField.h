#pragma once
// M3D::PERTURBATION_FIELD (class 2110, entity kind 32): the force field that
// shakes particles. Wherever a particle is, it receives a force of length
// magnitude x 0.5 in a horizontal direction drawn anew from the engine's
// rand at every query (two draws: the first gives z, the second x). Read
// from "PERTURBA" version 1 (the force-field stream form) and from its
// stored image (the force-field base's layout).

#include <cstdint>

#include "3DEngine/Sources/SceneGraph/Entities/ForceFields/ForceFieldAbc.h"

namespace VYN::M3D {

class PERTURBATION_FIELD : public FORCE_FIELD_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2110;

  PERTURBATION_FIELD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PERTURBATION_FIELD() override;

  void ForceOnParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i, VECTOR& out) override;
  void ForceAtPoint(const VECTOR& p, VECTOR& out) override;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

}  // namespace VYN::M3D
