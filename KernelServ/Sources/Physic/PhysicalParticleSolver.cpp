/*
 * Moves a mesh's points by simulating its lattice with damped Verlet integration. Build has to run
 * once a lattice is set: it sorts the particles and caches the position pointers the later passes
 * read. Step then refreshes colliders and force fields, gathers accelerations, integrates, and
 * corrects the result with the spring limits and, on a frame's last step, the collisions. Velocity
 * is not stored: it is the gap between a particle's position and its previous position, so a pass
 * that moves only the position also changes the speed.
 */
#include "KernelServ/Sources/Physic/PhysicalParticleSolver.h"

#include <algorithm>
#include <cmath>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/ParticleExchanger.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Physic/Gravity.h"
#include "KernelServ/Sources/Physic/Lattice.h"
#include "KernelServ/Sources/Physic/Particle.h"
#include "KernelServ/Sources/Physic/Spring.h"
#include "KernelServ/Sources/Physic/Wind.h"

namespace VYN::KSERV {

namespace {

// Shared by every solver.
int32_t s_nextPlaneId = 0;

// The friction is clamped to this range only for computing the damping; GetFriction still returns
// the value as given.
constexpr int32_t FRICTION_FLOOR = 50;
constexpr int32_t FRICTION_CEILING = 100000;

}  // namespace

PHYSICAL_PARTICLE_SOLVER::PHYSICAL_PARTICLE_SOLVER() = default;

PHYSICAL_PARTICLE_SOLVER::~PHYSICAL_PARTICLE_SOLVER() {
  ClearTables();
  ClearPlaneConstraints();
  DeleteAllColliders();
}

// Without a reference the identity stands in, so callers need no null test and the body behaves as
// if placed at the origin.
const MATRIX& PHYSICAL_PARTICLE_SOLVER::Reference() const {
  return m_reference != nullptr ? *m_reference : MATRIX::IDENTITY;
}

// ---------------------------------------------------------------- build

void PHYSICAL_PARTICLE_SOLVER::ClearTables() {
  // Only pointers are dropped here; no spring, particle or face is deleted.
  m_springs.clear();
  m_particles.clear();
  m_free.clear();
  m_anchored.clear();
  m_axis.clear();
  m_driven.clear();
  m_faces.clear();
  m_faceCorners.clear();
  m_springEnds.clear();
  m_springsSlide = false;
  m_pureCounts[0] = m_pureCounts[1] = m_pureCounts[2] = 0;
}

// The tables are a snapshot: a particle whose kind or position pointer changes later stays in its
// old list, with its old pointer, until Build runs again.
bool PHYSICAL_PARTICLE_SOLVER::Build(int32_t springGroupCount, bool boneDriven, bool worldSpace) {
  if (m_lattice == nullptr) return false;
  ClearTables();
  m_particles = m_lattice->GetParticles();
  // Pure kinds first, in lattice order, then the driven kinds 3, 4, 5.
  for (PHYSIC_PARTICLE* p : m_particles) {
    const int32_t kind = ParticleKind(p->kind);
    if (kind == 0) m_anchored.push_back(p);
    if (kind == 2) m_axis.push_back(p);
    if (kind == 1 || kind > 5) m_free.push_back(p);
  }
  // The sizes are taken before the driven kinds are appended. With two particles of kind 0 and
  // three of kind 3, m_anchored ends up with five entries and a pure count of 2, and Integrate
  // stops at 2 while a driver is set.
  m_pureCounts[0] = int32_t(m_anchored.size());
  m_pureCounts[1] = int32_t(m_free.size());
  m_pureCounts[2] = int32_t(m_axis.size());
  for (PHYSIC_PARTICLE* p : m_particles) {
    const int32_t kind = ParticleKind(p->kind);
    if (kind < 3) continue;
    (kind == 3 ? m_anchored : kind == 4 ? m_free : m_axis).push_back(p);
    m_driven.push_back(p);
  }
  // A count above GROUP_COUNT is cut to it, and a negative one takes no springs.
  const int32_t groups = std::clamp(springGroupCount, 0, LATTICE::GROUP_COUNT);
  for (int32_t g = 0; g < groups; ++g)
    for (int32_t i = 0; i < m_lattice->GetSpringCount(g); ++i) {
      SPRING* spring = m_lattice->GetSpring(g, i);
      // A spring added without its particles takes no part.
      if (spring == nullptr || spring->GetFirst() == nullptr || spring->GetSecond() == nullptr) continue;
      spring->SetOwner(this);
      m_springs.push_back(spring);
      m_springEnds.push_back({spring, spring->GetFirst(), spring->GetSecond(), spring->GetFirst()->position,
                              spring->GetSecond()->position});
      m_springsSlide = m_springsSlide || spring->HasSlidingEnd();
    }
  const int32_t particleCount = int32_t(m_particles.size());
  for (LATTICE_FACE* face : m_lattice->GetFaces()) {
    // One bad index leaves out the whole face, because the corner pointers below are fetched
    // without a further check.
    bool inRange = true;
    for (int32_t index : face->index) inRange = inRange && index >= 0 && index < particleCount;
    if (!inRange) continue;
    m_faces.push_back(face);
    m_faceCorners.push_back({m_particles[size_t(face->index[0])]->position,
                             m_particles[size_t(face->index[1])]->position,
                             m_particles[size_t(face->index[2])]->position});
    for (int32_t index : face->index) m_particles[size_t(index)]->faces.push_back(face);
  }
  // PlaceFromRest later applies the reference matrix to these values, so the points have to stand
  // in reference space when Build runs.
  for (PHYSIC_PARTICLE* p : m_particles) p->restPosition = *p->position;
  ComputeNormals();
  m_boneDriven = boneDriven;
  m_worldSpace = worldSpace;
  return true;
}

void PHYSICAL_PARTICLE_SOLVER::CaptureRestPositions() {
  for (PHYSIC_PARTICLE* p : m_particles) p->restPosition = *p->position;
}

// ---------------------------------------------------------------- settings

void PHYSICAL_PARTICLE_SOLVER::SetFriction(int32_t n) {
  m_friction = n;
  // Below the floor the damping would exceed 1 and the cloth would gain
  // speed every step: it stops at 1.
  const int32_t bounded = std::clamp(n, FRICTION_FLOOR, FRICTION_CEILING);
  // This factor scales the velocity at each step. The default 1500 gives (100000 - 1500 + 50) /
  // 100000 = 0.9855, 50 gives exactly 1, and 100000 or more gives 0.0005, which stops nearly all
  // motion.
  m_damping = float(double(FRICTION_CEILING - bounded + FRICTION_FLOOR) / double(FRICTION_CEILING));
}

void PHYSICAL_PARTICLE_SOLVER::SetDrivenBox(const float extents[6]) {
  for (int i = 0; i < 6; ++i) m_drivenBox[i] = extents[i];
}

void PHYSICAL_PARTICLE_SOLVER::SetWorldSpace(bool on) {
  // Without this test a repeated call would transform the points a second time.
  if (on == m_worldSpace) return;
  m_worldSpace = on;
  if (on) {
    m_simulationSpace = MATRIX::IDENTITY;
    for (PHYSIC_PARTICLE* p : m_particles) p->TransformBy(Reference());
  } else {
    // The inverse has to be ready first, since the same matrix then takes the points from world
    // space into reference space.
    m_simulationSpace.SetInverseAffine(Reference());
    for (PHYSIC_PARTICLE* p : m_particles) p->TransformBy(m_simulationSpace);
  }
}

// ---------------------------------------------------------------- step

bool PHYSICAL_PARTICLE_SOLVER::Step(float dt, bool last) {
  VECTOR current;
  Reference().GetTranslation(current);
  const VECTOR delta = current - m_lastReferencePosition;
  // Squared lengths are compared, which saves a root. A move of 20 along x and 15 along y gives
  // 400 + 225 = 625 and still simulates, because the test is strict.
  if (delta.GetSquareLength() > TELEPORT_SQUARED) {
    Teleport(delta);
  } else if (m_frozen) {
    // Frozen is tested before unseen, so a frozen cloth goes on following its reference while it
    // is out of view.
    if (!m_boneDriven && m_worldSpace) {
      for (PHYSIC_PARTICLE* p : m_particles) p->PlaceFromRest(Reference());
      UpdateBoundingBox();
    }
  } else if (!m_notSeen) {
    // The reference may have moved since the last step, so the matrix is renewed before the
    // colliders and forces that work with it.
    if (!m_worldSpace) m_simulationSpace.SetInverseAffine(Reference());
    // AccumulateForces only adds to the sums, so without this reset old accelerations would pile
    // up from step to step.
    for (PHYSIC_PARTICLE* p : m_particles) p->forceSum = VECTOR(0.0f, 0.0f, 0.0f);
    UpdateColliders();
    UpdateForceFields();
    // A group 0 strength of zero or less skips the spring forces of all groups; the limit pass
    // after the integration still runs.
    if (m_lattice != nullptr && m_lattice->GetGroupStrength(0) > 0.0f)
      for (const SPRING_ENDS& e : m_springEnds) e.spring->ApplyForce(*e.first, *e.second, e.a->forceSum, e.b->forceSum);
    Integrate(dt);
    // A single sliding spring sends the whole table through Satisfy; otherwise the ends cached by
    // Build are enough. Either pass must follow Integrate, as it corrects the positions produced
    // there.
    if (m_springsSlide) {
      const bool driverPresent = m_driver != nullptr;
      for (SPRING* spring : m_springs) spring->Satisfy(driverPresent);
    } else {
      for (const SPRING_ENDS& e : m_springEnds) e.spring->SatisfyLimits(*e.first, *e.second, e.a->pinned, e.b->pinned);
    }
    // The collider copies advance on each simulated step but are used only here, so the motion
    // they show is that of the last step, matching the particles' own displacement.
    if (last) HandleCollisions();
    if (m_normalsUsers > 0) ComputeNormals();
  }
  // Stored whichever branch ran, so a cloth that was frozen or unseen does not take its whole
  // travel since then for a teleport when it resumes.
  m_lastReferencePosition = current;
  return true;
}

void PHYSICAL_PARTICLE_SOLVER::Teleport(const VECTOR& delta) {
  // Points kept in reference space travel with the reference, so the jump needs no correction.
  if (!m_worldSpace) return;
  if (!m_boneDriven)
    for (PHYSIC_PARTICLE* p : m_anchored) p->PlaceFromRest(Reference());
  // Free particles take only the translation of the jump, while the anchored ones are placed with
  // the full matrix.
  for (PHYSIC_PARTICLE* p : m_free) p->Translate(delta);
}

void PHYSICAL_PARTICLE_SOLVER::PlaceAnchors() {
  if (m_boneDriven || !m_worldSpace) return;
  // The whole anchored list is placed, kind 3 included, even while a driver is set; Integrate
  // stops at the pure ones in that case.
  for (PHYSIC_PARTICLE* p : m_anchored) p->PlaceFromRest(Reference());
}

void PHYSICAL_PARTICLE_SOLVER::UpdateColliders() {
  for (COLLISION_VOLUME_INFOS* record : m_colliders) {
    if (record->current == nullptr || record->previous == nullptr) continue;
    // The old state must be saved before it is overwritten: HandleCollisions subtracts the two
    // centres to get the collider's motion.
    record->previous->Assign(*record->current);
    // Starting again from the source keeps the transforms below from adding up over the steps. The
    // source is read here each time, so its collider has to be removed before the volume is
    // deleted.
    record->current->Assign(*record->source);
    if (record->useTransform && record->transform != nullptr) record->current->Transform(*record->transform);
    // This comes after the record's own transform, because the inverse reference expects world
    // coordinates.
    if (m_boneDriven && !m_worldSpace) record->current->Transform(m_simulationSpace);
  }
}

void PHYSICAL_PARTICLE_SOLVER::UpdateForceFields() {
  for (int32_t i = 0; i < m_gravityCount; ++i) m_gravities[i]->Update();
  for (int32_t i = 0; i < m_windCount; ++i) m_winds[i]->Update();
}

inline void PHYSICAL_PARTICLE_SOLVER::AccumulateForces(PHYSIC_PARTICLE& particle) const {
  for (int32_t i = 0; i < m_gravityCount; ++i) particle.forceSum += m_gravities[i]->simulationVector;
  for (int32_t i = 0; i < m_windCount; ++i) m_winds[i]->Apply(particle, 0.0f);
}

void PHYSICAL_PARTICLE_SOLVER::VerletStep(PHYSIC_PARTICLE& particle, float dt, float damping) {
  VECTOR& x = *particle.position;
  // With x = 10, previous 9, damping 0.9855, acceleration -10 and dt 0.1 the result is 10 + 0.9855
  // - 0.1 = 10.8855.
  const VECTOR next = x + (x - particle.previousPosition) * damping + particle.forceSum * (dt * dt);
  // x refers to the vertex itself, so the old value has to be saved before the assignment below
  // replaces it.
  particle.previousPosition = x;
  x = next;
}

void PHYSICAL_PARTICLE_SOLVER::Integrate(float dt) {
  size_t anchored = m_anchored.size(), free = m_free.size(), axis = m_axis.size();
  if (m_driver != nullptr) {
    VECTOR driverPosition;
    m_driver->GetTranslation(driverPosition);
    // Only the driver's translation since the last integration is passed on; its rotation does not
    // turn the driven particles.
    const VECTOR d = driverPosition - m_lastDriverPosition;
    for (PHYSIC_PARTICLE* p : m_driven) {
      p->Translate(d);
      p->UpdateDrivenBox(m_drivenBox);
    }
    m_lastDriverPosition = driverPosition;
    // The driven tail of each list has just been moved, so the loops below stop at the pure
    // entries and do not place or integrate it again.
    anchored = size_t(m_pureCounts[0]);
    free = size_t(m_pureCounts[1]);
    axis = size_t(m_pureCounts[2]);
  }
  if (!m_boneDriven && m_worldSpace)
    for (size_t i = 0; i < anchored; ++i) m_anchored[i]->PlaceFromRest(Reference());
  for (size_t i = 0; i < free; ++i) {
    AccumulateForces(*m_free[i]);
    VerletStep(*m_free[i], dt, m_damping);
  }
  for (size_t i = 0; i < axis; ++i) {
    PHYSIC_PARTICLE& p = *m_axis[i];
    AccumulateForces(p);
    VerletStep(p, dt, m_damping);
    // The displacement is projected on the axis. For axis (0, 1, 0) and a displacement of (3, 2,
    // 0), t is 2 and the particle ends at previous + (0, 2, 0). The axis should have unit length,
    // and a zero axis holds the particle still.
    float t = m_slideAxis.Dot(*p.position - p.previousPosition);
    // A slide shorter than 0.1 is dropped. Position then equals previous position, so the particle
    // also loses its speed.
    if (std::fabs(t) < 0.1f) t = 0.0f;
    *p.position = p.previousPosition + m_slideAxis * t;
  }
}

void PHYSICAL_PARTICLE_SOLVER::UpdateBoundingBox() {
  if (m_box == nullptr || m_points == nullptr) return;
  m_box->SetEmpty();
  // The whole point array is enclosed, not just the points that carry particles.
  m_box->AddPoints(m_points->GetParticleCount(), m_points->GetPositions());
}

void PHYSICAL_PARTICLE_SOLVER::HandleCollisions() {
  if (!m_boneDriven) {
    UpdateBoundingBox();
    if (!m_worldSpace && m_box != nullptr && !m_box->IsEmpty()) {
      // The box in reference space, taken to world space corner by corner.
      VECTOR corners[8];
      m_box->GetCorners(corners);
      // The corners are copied out before the box is emptied. All eight are needed, since after a
      // rotation any of them can be the outermost.
      m_box->SetEmpty();
      for (VECTOR& corner : corners) {
        Reference().TransformPointInPlace(corner);
        m_box->AddPoint(corner);
      }
    }
  }
  for (COLLISION_VOLUME_INFOS* record : m_colliders) {
    const KCORE::BOUNDING_VOLUME* volume = record->current;
    if (volume == nullptr || record->previous == nullptr) continue;
    const VECTOR motion = volume->GetCenter() - record->previous->GetCenter();
    // Colliders that miss the cloth's box are skipped. The driven particles' own boxes are
    // registered as always tested and pass regardless, and a bone-driven cloth does not use this
    // shortcut.
    if (!m_boneDriven && !record->alwaysTested && (m_box == nullptr || !volume->IntersectsAABB(*m_box))) continue;
    volume->PrepareFaces();
    for (PHYSIC_PARTICLE* p : m_particles) {
      if (p->pinned) continue;
      // The test sees movement as the collider does: a particle that moved 3 while the collider
      // moved 1 the same way has a relative movement of 2.
      const VECTOR relative = (*p->position - p->previousPosition) - motion;
      VECTOR out;
      // Only the position is corrected, so the push also enters the particle's velocity for the
      // next step.
      if (volume->PushOut(*p->position, out, relative, record->valueA, record->valueB)) *p->position = out;
    }
  }
  if (m_planes.empty() || m_box == nullptr) return;
  for (const PLANE_CONSTRAINT& constraint : m_planes) {
    bool inFront = false;
    // A plane is skipped only if the box lies wholly in front of it; a box that crosses it or lies
    // behind has its particles tested one by one.
    if (!m_box->IntersectsPlane(constraint.plane, inFront) && inFront) continue;
    for (PHYSIC_PARTICLE* p : m_particles) {
      if (p->pinned) continue;
      VECTOR out;
      if (constraint.plane.PushPointInFront(*p->position, out, 0.0f)) *p->position = out;
    }
  }
}

void PHYSICAL_PARTICLE_SOLVER::ComputeNormals() {
  const size_t faces = m_faces.size();
  for (size_t f = 0; f < faces; ++f) {
    LATTICE_FACE* face = m_faces[f];
    const VECTOR& p0 = *m_faceCorners[f][0];
    const VECTOR& p1 = *m_faceCorners[f][1];
    const VECTOR& p2 = *m_faceCorners[f][2];
    // The corner order decides which side the normal points to; swapping two corners flips it.
    face->normal.Cross(p1 - p0, p2 - p1);
    // A face with almost no area keeps its tiny vector, which avoids a division by nearly zero and
    // adds next to nothing to the vertex sums.
    if (face->normal.GetLength() >= 1e-6f) face->normal.Normalize(1.0f);
  }
  // The face normals must be finished first, as the vertex normals are summed from them.
  for (PHYSIC_PARTICLE* p : m_particles) p->ComputeVertexNormal();
}

void PHYSICAL_PARTICLE_SOLVER::ResetToBindPose() {
  for (PHYSIC_PARTICLE* p : m_particles) {
    if (m_worldSpace)
      p->PlaceFromRest(Reference());
    else
      *p->position = p->restPosition;
  }
  for (SPRING* spring : m_springs) spring->Reset();
  // This must follow the placement: it copies the new positions into the previous ones, and
  // otherwise the jump to the bind pose would count as speed.
  ClearVelocities();
  UpdateBoundingBox();
}

void PHYSICAL_PARTICLE_SOLVER::ClearVelocities() {
  for (PHYSIC_PARTICLE* p : m_particles) {
    p->forceSum = VECTOR(0.0f, 0.0f, 0.0f);
    p->previousPosition = *p->position;
  }
}

// ---------------------------------------------------------------- driver

void PHYSICAL_PARTICLE_SOLVER::SetDriver(const MATRIX* driver, bool active) {
  m_driver = driver;
  if (driver != nullptr) {
    // Measuring from the driver's present place keeps the particles' offsets to it, with no jump
    // on the first step.
    driver->GetTranslation(m_lastDriverPosition);
    for (PHYSIC_PARTICLE* p : m_driven) {
      if (active) {
        // The box has to exist before it is registered, because AddCollider ignores a null source.
        p->SetDrivenBox(m_drivenBox);
        AddCollider(p->ownBox, nullptr, false, 0.0f, 0.0f, true);
      } else {
        // The record goes before the box, since it holds a pointer to the box that the next step
        // would read.
        RemoveCollider(p->ownBox);
        p->DeleteDrivenBox();
      }
      p->pinned = true;
    }
    return;
  }
  for (PHYSIC_PARTICLE* p : m_driven) {
    RemoveCollider(p->ownBox);
    p->DeleteDrivenBox();
    // Kind 3 acts as an anchor without a driver and stays pinned; kinds 4 and 5 go back to being
    // integrated.
    if (ParticleKind(p->kind) != 3) p->pinned = false;
  }
}

// ---------------------------------------------------------------- colliders

COLLISION_VOLUME_INFOS* PHYSICAL_PARTICLE_SOLVER::AddCollider(const KCORE::BOUNDING_VOLUME* source,
                                                              const MATRIX* transform, bool useTransform, float a,
                                                              float b, bool alwaysTest) {
  if (source == nullptr) return nullptr;
  for (COLLISION_VOLUME_INFOS* record : m_colliders)
    if (record->source == source) return record;
  if (!KCORE::BOUNDING_VOLUME::IsValidKind(source->GetKind())) {
    LogWarning("PHYSICAL_PARTICLE_SOLVER : a collider volume of kind %d is refused", source->GetKind());
    return nullptr;
  }
  auto* record = new COLLISION_VOLUME_INFOS();
  if (!record->Init(source)) {
    // Init can fail with one working copy made; deleting the record frees that copy too.
    delete record;
    return nullptr;
  }
  // The first step compares against a copy of the source, not an empty
  // volume.
  record->current->Assign(*source);
  record->transform = transform;
  record->useTransform = useTransform;
  record->valueA = a;
  record->valueB = b;
  record->alwaysTested = alwaysTest;
  m_colliders.push_back(record);
  return record;
}

void PHYSICAL_PARTICLE_SOLVER::RemoveCollider(const KCORE::BOUNDING_VOLUME* source) {
  if (source == nullptr) return;
  for (auto it = m_colliders.begin(); it != m_colliders.end(); ++it)
    if ((*it)->source == source) {
      delete *it;
      m_colliders.erase(it);
      // AddCollider keeps one record per source, so the search can end here; the erase has also
      // invalidated the iterator.
      return;
    }
}

void PHYSICAL_PARTICLE_SOLVER::DeleteAllColliders() {
  for (COLLISION_VOLUME_INFOS* record : m_colliders) delete record;
  m_colliders.clear();
}

// ---------------------------------------------------------------- planes

int32_t PHYSICAL_PARTICLE_SOLVER::AddPlaneConstraint(const PLANE& plane) {
  // An id is not handed back when its plane is removed, so an old id does not match a plane added
  // afterwards.
  const int32_t id = s_nextPlaneId++;
  m_planes.push_back({plane, id});
  return id;
}

void PHYSICAL_PARTICLE_SOLVER::RemovePlaneConstraint(int32_t id) {
  for (auto it = m_planes.begin(); it != m_planes.end(); ++it)
    if (it->id == id) {
      m_planes.erase(it);
      return;
    }
}

void PHYSICAL_PARTICLE_SOLVER::ClearPlaneConstraints() { m_planes.clear(); }

bool PHYSICAL_PARTICLE_SOLVER::HasPlaneConstraint(int32_t id) const {
  for (const PLANE_CONSTRAINT& constraint : m_planes)
    if (constraint.id == id) return true;
  return false;
}

// ---------------------------------------------------------------- debug

void PHYSICAL_PARTICLE_SOLVER::DrawColliders() const {
  if (!m_showColliders || !RENDER_MANAGER::IsCreated()) return;
  RENDER_CONTEXT* context = RENDER_MANAGER::Instance()->GetRenderContext();
  if (context == nullptr) return;
  COLOR_FLOAT yellow;
  yellow.r = 1.0f;
  yellow.g = 1.0f;
  yellow.b = 0.0f;
  yellow.a = 1.0f;
  for (const COLLISION_VOLUME_INFOS* record : m_colliders) {
    // The working copy is drawn, so the marks show the volume as the collision test last used it,
    // not where the source stands now.
    const KCORE::BOUNDING_VOLUME* volume = record->current;
    if (volume == nullptr) continue;
    // The volumes draw as their centre marked by a short segment each way.
    const VECTOR& c = volume->GetCenter();
    // The lower bound of 1 keeps a tiny volume's mark visible.
    const float r = std::max(volume->GetRadius(), 1.0f);
    for (const VECTOR& axis : {VECTOR(r, 0, 0), VECTOR(0, r, 0), VECTOR(0, 0, r)}) {
      const VECTOR segment[2] = {c - axis, c + axis};
      context->DrawLine(segment, yellow);
    }
  }
}

void PHYSICAL_PARTICLE_SOLVER::DrawNormals(const COLOR_FLOAT& colour) const {
  if (!RENDER_MANAGER::IsCreated()) return;
  RENDER_CONTEXT* context = RENDER_MANAGER::Instance()->GetRenderContext();
  if (context == nullptr) return;
  for (const PHYSIC_PARTICLE* p : m_particles) {
    if (p->normal == nullptr) continue;
    // Normals of unit length are stretched to 10 units to be visible.
    const VECTOR segment[2] = {*p->position, *p->position + *p->normal * 10.0f};
    context->DrawLine(segment, colour);
  }
}

}  // namespace VYN::KSERV
