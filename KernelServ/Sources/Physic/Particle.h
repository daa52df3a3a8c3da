#pragma once
// KSERV::PHYSIC_PARTICLE: one particle of a soft body's lattice. It stands
// on a vertex of the mesh's point array: it holds pointers to the vertex's
// position and normal, so moving the particle moves the drawn vertex. It
// keeps its Verlet history, its rest position (bind pose, reference space),
// the force sum of the step (used as an acceleration), its kind (0 to 5, see
// PhysicalParticleSolver.h), whether it is pinned, the own box of a driven
// particle while its driver is active (owned) and the faces that use it
// (not owned). LATTICE_FACE is one triangle of the lattice: three particle
// indices and the normal the solver computes. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
struct MATRIX;
namespace KCORE {
class AABB;
}
namespace KSERV {

struct LATTICE_FACE {
  int32_t index[3] = {-1, -1, -1};
  VECTOR normal{0.0f, 0.0f, 0.0f};
};

class PHYSIC_PARTICLE {
 public:
  // The previous position starts as *position (zero without one).
  PHYSIC_PARTICLE(VECTOR* position, VECTOR* normal);
  // Copies the pointers, the force sum, the three values and the face list
  // (the faces are shared); the own box is not copied.
  PHYSIC_PARTICLE(const PHYSIC_PARTICLE& other);
  PHYSIC_PARTICLE& operator=(const PHYSIC_PARTICLE& other);
  ~PHYSIC_PARTICLE();

  // position = rest transformed as a point; previous position = position.
  void PlaceFromRest(const MATRIX& m);
  void Translate(const VECTOR& d);
  void TransformBy(const MATRIX& m);
  void SetRestFromPosition(const MATRIX& m);
  // The own box around the position with the six half-extents (-x, +x, -y,
  // +y, -z, +z): SetDrivenBox creates it when missing, UpdateDrivenBox only
  // re-centres an existing one.
  void SetDrivenBox(const float extents[6]);
  void UpdateDrivenBox(const float extents[6]);
  void DeleteDrivenBox();
  // The normalised sum of the face normals (zero without faces) written
  // through the normal pointer. In line: the solver runs it over every
  // particle of every step.
  void ComputeVertexNormal() {
    VECTOR sum(0.0f, 0.0f, 0.0f);
    for (const LATTICE_FACE* face : faces) sum += face->normal;
    if (sum.GetLength() >= 1e-6f) sum.Normalize(1.0f);
    if (normal != nullptr) *normal = sum;
  }
  // Turns the last displacement a third of the way towards the vertex
  // normal and shortens it by how much it ran against the normal.
  void DeflectTowardsNormal();

  // What the spring passes read of both ends comes first, in one cache
  // line.
  VECTOR* position;
  VECTOR* normal;
  VECTOR forceSum{0.0f, 0.0f, 0.0f};
  float kind = 1.0f;
  bool pinned = false;
  VECTOR previousPosition{0.0f, 0.0f, 0.0f};
  VECTOR restPosition{0.0f, 0.0f, 0.0f};
  float value0 = 1.0f;
  float value1 = 1.0f;
  KCORE::AABB* ownBox = nullptr;
  std::vector<LATTICE_FACE*> faces;
};

// The kind as the solver's lists use it: truncated; a value outside 0 to 5
// counts as 1 (free).
inline int32_t ParticleKind(float kind) {
  if (!(kind > -1.0f && kind < 6.0f)) return 1;
  return static_cast<int32_t>(kind);
}

}  // namespace KSERV
}  // namespace VYN
