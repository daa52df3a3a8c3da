#include "KernelServ/Sources/Physic/Wind.h"

#include <cmath>

#include "KernelCore/Sources/Tools/Random.h"
#include "KernelServ/Sources/Physic/Particle.h"

namespace VYN::KSERV {

void WIND::Update() {
  space->TransformVector(direction, simulationDirection);
  strength = minimum + range * (float(VYN::rand()) / float(VYN_RAND_MAX));
}

void WIND::Apply(PHYSIC_PARTICLE& particle, float) const {
  const VECTOR& n = particle.normal != nullptr ? *particle.normal : VECTOR::ZERO;
  const float s = strength * std::fabs(simulationDirection.Dot(n));
  particle.forceSum.AddScaled(simulationDirection, s);
}

}  // namespace VYN::KSERV
