#pragma once
// KSERV::GRAVITY: a constant acceleration acting on a soft body (default
// (0, -981, 0), centimetres per second squared, in world space). Update
// turns it into the simulation space of its owner, whose matrix it points
// at. Ids come from the force-id counter that winds share.

#include <cstdint>

#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::KSERV {

class GRAVITY {
 public:
  static constexpr int32_t KIND = 0;

  GRAVITY(int32_t forceId, const MATRIX* simulationSpace) : id(forceId), space(simulationSpace) {}
  void Update() { space->TransformVector(vector, simulationVector); }

  int32_t id;
  int32_t kind = KIND;
  const MATRIX* space;
  VECTOR vector{0.0f, -981.0f, 0.0f};
  VECTOR simulationVector{0.0f, -981.0f, 0.0f};
};

}  // namespace VYN::KSERV
