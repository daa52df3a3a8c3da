/*
 * Renews the simulation-space direction and random strength that Apply reads; until the first
 * Update the strength is zero.
 */
#include "KernelServ/Sources/Physic/Wind.h"

#include <cmath>

#include "KernelCore/Sources/Tools/Random.h"
#include "KernelServ/Sources/Physic/Particle.h"

namespace VYN::KSERV {

void WIND::Update() {
  space->TransformVector(direction, simulationDirection);
  strength = minimum + range * (float(VYN::rand()) / float(VYN_RAND_MAX));
}

}  // namespace VYN::KSERV
