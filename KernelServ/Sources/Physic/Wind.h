#pragma once
// KSERV::WIND: a gusting push on a soft body along a world direction
// (default (0, 0, 1)). Update turns the direction into its owner's
// simulation space and draws the strength anew within [minimum, minimum +
// range] (default 250 to 750) from the engine's rand; Apply pushes a
// particle by strength x |direction . vertex normal|, so a wind that grazes
// the surface adds nothing. Ids come from the force-id counter that
// gravities share.

#include <cmath>
#include <cstdint>

#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelServ/Sources/Physic/Particle.h"

namespace VYN::KSERV {

class WIND {
 public:
  static constexpr int32_t KIND = 1;

  WIND(int32_t forceId, const MATRIX* simulationSpace) : id(forceId), space(simulationSpace) {}
  void Update();
  // In line: the solver applies every wind to every free particle each step.
  void Apply(PHYSIC_PARTICLE& particle, float) const {
    const VECTOR& n = particle.normal != nullptr ? *particle.normal : VECTOR::ZERO;
    const float s = strength * std::fabs(simulationDirection.Dot(n));
    particle.forceSum.AddScaled(simulationDirection, s);
  }

  int32_t id;
  int32_t kind = KIND;
  const MATRIX* space;
  VECTOR direction{0.0f, 0.0f, 1.0f};
  VECTOR simulationDirection{0.0f, 0.0f, 1.0f};
  float strength = 0.0f;
  float minimum = 250.0f;
  float range = 500.0f;
};

}  // namespace VYN::KSERV
