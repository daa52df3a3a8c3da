/*
 * Moves and copies single points of a soft body. A particle borrows its position and normal
 * through pointers and stores its previous position itself; the difference between the two is its
 * last displacement, which decides whether a method must move both or only one. The optional box
 * is the one object a particle owns.
 */
#include "KernelServ/Sources/Physic/Particle.h"

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Quaternion.h"

namespace VYN::KSERV {

PHYSIC_PARTICLE::PHYSIC_PARTICLE(VECTOR* p, VECTOR* n) : position(p), normal(n) {
  if (position != nullptr) previousPosition = *position;
}

// ownBox is not copied: both destructors would delete the same box. Position and normal are shared
// with the source, not duplicated.
PHYSIC_PARTICLE::PHYSIC_PARTICLE(const PHYSIC_PARTICLE& other)
    : position(other.position),
      normal(other.normal),
      forceSum(other.forceSum),
      kind(other.kind),
      value0(other.value0),
      value1(other.value1),
      faces(other.faces) {}

PHYSIC_PARTICLE& PHYSIC_PARTICLE::operator=(const PHYSIC_PARTICLE& other) {
  if (this == &other) return *this;
  position = other.position;
  normal = other.normal;
  forceSum = other.forceSum;
  value0 = other.value0;
  value1 = other.value1;
  kind = other.kind;
  faces = other.faces;
  return *this;
}

PHYSIC_PARTICLE::~PHYSIC_PARTICLE() { DeleteDrivenBox(); }

void PHYSIC_PARTICLE::PlaceFromRest(const MATRIX& m) {
  // Setting the previous position as well leaves no displacement behind from the jump.
  m.TransformPoint(restPosition, *position);
  previousPosition = *position;
}

// Moving both points by d keeps their difference, so the shift does not read as motion.
void PHYSIC_PARTICLE::Translate(const VECTOR& d) {
  *position += d;
  previousPosition += d;
}

void PHYSIC_PARTICLE::TransformBy(const MATRIX& m) {
  m.TransformPointInPlace(*position);
  m.TransformPointInPlace(previousPosition);
}

void PHYSIC_PARTICLE::SetRestFromPosition(const MATRIX& m) { m.TransformPoint(*position, restPosition); }

void PHYSIC_PARTICLE::SetDrivenBox(const float e[6]) {
  if (ownBox == nullptr) ownBox = new KCORE::AABB();
  UpdateDrivenBox(e);
}

void PHYSIC_PARTICLE::UpdateDrivenBox(const float e[6]) {
  if (ownBox == nullptr) return;
  // The extents come in pairs, below then above, for x, y and z: p.x = 10 with e[0] = 1 and e[1] =
  // 2 spans 9 to 12.
  const VECTOR& p = *position;
  *ownBox = KCORE::AABB(p.x - e[0], p.y - e[2], p.z - e[4], p.x + e[1], p.y + e[3], p.z + e[5]);
}

void PHYSIC_PARTICLE::DeleteDrivenBox() {
  delete ownBox;
  // The null lets the destructor run after an earlier release, and lets SetDrivenBox allocate
  // again.
  ownBox = nullptr;
}

void PHYSIC_PARTICLE::DeflectTowardsNormal() {
  if (normal == nullptr) return;
  VECTOR n = *normal;
  VECTOR d = *position - previousPosition;
  const float length = d.Normalize(1.0f);
  const float f = d.Dot(n);
  if (f < 0.0f) n.AddScaled(d, 2.0f * f);
  QUATERNION arc;
  arc.SetRotationArc(d, n);
  QUATERNION third;
  // Turns the direction about a third of the way along the arc towards n.
  third.SlerpFromIdentity(0.33f, arc);
  VECTOR turned;
  third.RotateVector(turned, d);
  turned.Normalize(1.0f);
  // With a unit normal, a displacement of length 3 straight along it shrinks to 3 / 1.5 = 2, while
  // one at right angles keeps its length.
  const float shortened = length / (std::fabs(f) * 0.5f + 1.0f);
  *position = previousPosition + turned * shortened;
}

}  // namespace VYN::KSERV
