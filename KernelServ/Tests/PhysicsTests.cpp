// The soft-body physics: the lattice's stream form and what it refuses, the
// springs' forces and limits, the solver's lists, steps, slide axis,
// friction, forces, colliders, planes, driver and teleport.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/ParticleExchanger.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelServ/Sources/Physic/Gravity.h"
#include "KernelServ/Sources/Physic/Lattice.h"
#include "KernelServ/Sources/Physic/Particle.h"
#include "KernelServ/Sources/Physic/PhysicalParticleSolver.h"
#include "KernelServ/Sources/Physic/Spring.h"
#include "KernelServ/Sources/Physic/Wind.h"
#include "TestKit/Sources/MeshChunkWriter.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace {

using KSERV::LATTICE;
using KSERV::PHYSIC_PARTICLE;
using KSERV::PHYSICAL_PARTICLE_SOLVER;
using KSERV::SPRING;

// A point array of n points, read from its stream form.
std::unique_ptr<KCORE::PARTICLE_EXCHANGER> Points(const std::vector<VECTOR>& positions) {
  // The stream form is three integers, 1, the number of points and 0, followed by x, y and z of
  // each point.
  BYTES b;
  b.Int(1).Int(int32_t(positions.size())).Int(0);
  for (const VECTOR& p : positions) b.Float(p.x).Float(p.y).Float(p.z);
  std::vector<uint8_t> bytes = b;
  KCORE::MEM_STREAM in(bytes.data(), int32_t(bytes.size()));
  auto points = std::make_unique<KCORE::PARTICLE_EXCHANGER>();
  EXPECT_TRUE(points->Read(in));
  return points;
}

// The bytes are taken by value because the stream needs a mutable pointer and callers keep their
// copy for further reads. An empty vector becomes a null pointer with size 0, which the cut at 0
// uses.
bool ReadLattice(LATTICE& lattice, std::vector<uint8_t> bytes, KCORE::PARTICLE_EXCHANGER& points) {
  KCORE::MEM_STREAM in(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()));
  return lattice.Read(in, points);
}

// A cloth read from its grid data, its solver built in world space.
struct CLOTH {
  // The lattice is read before the solver sees it, and Build comes after the lattice, reference,
  // points and box are set. The two flags are cleared at the end because an unseen or frozen
  // solver does not simulate in Step.
  explicit CLOTH(const MESH_SOFT_CHUNK& soft, int32_t groups = 2) : points(Points(soft.positions)) {
    EXPECT_TRUE(ReadLattice(lattice, LatticeStream(soft), *points));
    solver.SetLattice(&lattice);
    solver.SetReferenceMatrix(&reference);
    solver.SetPointArray(points.get());
    solver.SetBoundingBox(&box);
    EXPECT_TRUE(solver.Build(groups, false, true));
    solver.ResetToBindPose();
    solver.SetNotSeen(false);
    solver.SetFrozen(false);
  }
  // Returns a reference into the array that the lattice's particles point at, so assigning to it
  // moves the particle itself.
  VECTOR& Point(int32_t i) { return points->GetPositions()[i]; }
  // Declared first and so destroyed last: the lattice's particles hold addresses inside this
  // position array, and the solver holds the addresses of the members between.
  std::unique_ptr<KCORE::PARTICLE_EXCHANGER> points;
  LATTICE lattice;
  MATRIX reference = MATRIX::IDENTITY;
  KCORE::AABB box;
  PHYSICAL_PARTICLE_SOLVER solver;
};

// ---- lattice ----

TEST(Lattice, ReadsParticlesGroupsSpringsAndFacesAndPinsKindsZeroAndThree) {
  MESH_SOFT_CHUNK soft;
  soft.positions = {VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(2, 0, 0), VECTOR(3, 0, 0), VECTOR(4, 0, 0)};
  // The value 3.5 shows that the kind is not cut to an integer before the pinning test: 3 is
  // pinned, 3.5 is not.
  soft.kinds = {0.0f, 3.0f, 3.5f, 1.0f, 5.0f};
  // Five springs close a ring, 0-1, 1-2, 2-3, 3-4 and 4-0. The group counts 3 and 2 must not add
  // up to more than these five.
  for (int i = 0; i < 5; ++i) soft.springs.push_back({1.0f, 1.1f, 0.9f, 2.0f, 7.0f, i % 5, (i + 1) % 5});
  soft.groupCounts[0] = 3;
  soft.groupCounts[1] = 2;
  soft.faces = {{0, 1, 2}};
  auto points = Points(soft.positions);
  LATTICE lattice;
  ASSERT_TRUE(ReadLattice(lattice, LatticeStream(soft), *points));
  ASSERT_EQ(lattice.GetParticleCount(), 5);
  const bool pinned[] = {true, true, false, false, false};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(lattice.GetParticle(i)->pinned, pinned[i]) << i;
    EXPECT_EQ(lattice.GetParticle(i)->position, &points->GetPositions()[i]);
    EXPECT_EQ(points->GetParticleValues()[i], soft.kinds[size_t(i)]) << "the point array takes the kind";
  }
  // Group 1's springs follow group 0's: (1, 0) is the fourth spring.
  EXPECT_EQ(lattice.GetSpring(1, 0), lattice.GetSprings()[3]);
  // The index is checked against its own group. Group 1 has springs 0 and 1 only, and (0, 3) is
  // refused although the whole list does have a spring at position 3.
  EXPECT_EQ(lattice.GetSpring(1, 2), nullptr);
  EXPECT_EQ(lattice.GetSpring(0, 3), nullptr);
  EXPECT_EQ(lattice.GetSpring(0, 0)->GetSecond(), lattice.GetParticle(1));
  EXPECT_FLOAT_EQ(lattice.GetSpring(0, 0)->GetStretchLength(), 1.1f);
  EXPECT_EQ(lattice.GetFaceCount(), 1);
  EXPECT_EQ(lattice.GetParticle(5), nullptr);
}

TEST(Lattice, DataThatNamesWhatItLacksIsRefused) {
  // A 3 by 3 grid has nine points, so 8 is the last valid index and the 9 used below is the first
  // one out of range.
  MESH_SOFT_CHUNK good = ClothGrid(3, 3, 1.0f);
  struct CASE {
    const char* what;
    void (*damage)(MESH_SOFT_CHUNK&);
  } cases[] = {
      {"spring index", [](MESH_SOFT_CHUNK& s) { s.springs[2].second_ = 9; }},
      {"negative spring index", [](MESH_SOFT_CHUNK& s) { s.springs[0].first = -1; }},
      {"face index", [](MESH_SOFT_CHUNK& s) { s.faces[1][2] = 9; }},
      {"group counts beyond the springs", [](MESH_SOFT_CHUNK& s) { s.groupCounts[1] += 1; }},
      {"negative group count", [](MESH_SOFT_CHUNK& s) { s.groupCounts[0] = -1; }},
      {"more particles than points", [](MESH_SOFT_CHUNK& s) { s.kinds.push_back(1.0f); }},
  };
  for (const CASE& c : cases) {
    MESH_SOFT_CHUNK soft = good;
    c.damage(soft);
    // The points come from the undamaged grid, so the case with one kind too many really has ten
    // particles for nine points.
    auto points = Points(good.positions);
    LATTICE lattice;
    EXPECT_FALSE(ReadLattice(lattice, LatticeStream(soft), *points)) << c.what;
    // A refused read leaves the lattice empty, with no particles or springs from the part that was
    // read before the error.
    EXPECT_EQ(lattice.GetParticleCount(), 0) << c.what;
    EXPECT_EQ(lattice.GetSpringTotal(), 0) << c.what;
  }
  // Counts larger than the bytes left, and cut data, are refused.
  auto points = Points(good.positions);
  std::vector<uint8_t> bytes = LatticeStream(good);
  // The cuts cover no data at all, a partly present first integer, an early break and a single
  // missing last byte.
  for (size_t cut : {size_t(0), size_t(3), size_t(20), bytes.size() - 1}) {
    LATTICE lattice;
    EXPECT_FALSE(ReadLattice(lattice, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)), *points))
        << cut;
  }
  std::vector<uint8_t> huge = bytes;
  // Together the four bytes make the first integer 0x7FFFFFFF in little-endian order, the largest
  // positive 32-bit count.
  huge[0] = 0xFF;
  huge[1] = 0xFF;
  huge[2] = 0xFF;
  huge[3] = 0x7F;
  LATTICE lattice;
  EXPECT_FALSE(ReadLattice(lattice, huge, *points));
  // The lattice that has just refused the huge count accepts good data afterwards, so a failed
  // read does not spoil the object.
  EXPECT_TRUE(ReadLattice(lattice, bytes, *points));
}

// ---- springs ----

TEST(Spring, PullsOnlyAboveAHundredthAndKeepsItsLimits) {
  // The ends are 20.005 apart and the rest length is 20, so the tension is 0.005, below the
  // threshold of 0.01.
  VECTOR a(0, 0, 0), b(20.005f, 0, 0);
  PHYSIC_PARTICLE first(&a, nullptr), second(&b, nullptr);
  SPRING spring;
  spring.SetParticles(&first, &second);
  spring.SetRestLength(20.0f);
  spring.SetStrength(1.0f);
  spring.ApplyForce();
  EXPECT_FLOAT_EQ(first.forceSum.x, 0.0f) << "a tension of 0.005 is ignored";
  b.x = 22.0f;
  spring.ApplyForce();
  // The force is strength times extension, 1 * (22 - 20) = 2, and pulls the two ends towards each
  // other with opposite signs.
  EXPECT_FLOAT_EQ(first.forceSum.x, 2.0f);
  EXPECT_FLOAT_EQ(second.forceSum.x, -2.0f);
  b.x = 18.0f;
  // Forces add up in forceSum, so it is cleared here; otherwise the 2 from the stretched case
  // would still be present.
  first.forceSum = VECTOR(0, 0, 0);
  spring.ApplyForce();
  EXPECT_FLOAT_EQ(first.forceSum.x, 0.0f) << "a compressed spring never pushes";

  // 110 % of 20 gives 22; a compress limit of 0 is disabled.
  spring.SetStretchLimit(110.0f);
  EXPECT_FLOAT_EQ(spring.GetStretchLength(), 22.0f);
  EXPECT_FLOAT_EQ(spring.GetStretchLimit(), 110.0f);
  spring.SetCompressLimit(0.0f);
  EXPECT_FALSE(spring.IsCompressLimitEnabled());
  b.x = 10.0f;
  spring.Satisfy(false);
  EXPECT_FLOAT_EQ(b.x, 10.0f) << "never lengthened without a compress limit";
  spring.SetCompressLimit(90.0f);
  // The limit is 90 % of 20, which is 18. The spring is 10 long and lacks 8, so each end moves by
  // 4, to -4 and 14.
  spring.Satisfy(false);
  EXPECT_FLOAT_EQ(b.x - a.x, 18.0f) << "both ends share the correction";
  EXPECT_FLOAT_EQ(a.x, -4.0f);
  // A pinned end makes the other take all of it.
  first.pinned = true;
  b.x = 30.0f;
  // The length is 30 - (-4) = 34 against a stretch limit of 22. With the first end pinned, the
  // second moves the full 12, from 30 to 18.
  spring.Satisfy(false);
  EXPECT_FLOAT_EQ(a.x, -4.0f);
  EXPECT_FLOAT_EQ(b.x, 18.0f);
  spring.Reset();
  // Reset takes the present distance, 18 - (-4) = 22, as the new rest length. The limit stays a
  // percentage, so the stretch length follows: 110 % of 22 is 24.2.
  EXPECT_FLOAT_EQ(spring.GetRestLength(), 22.0f);
  EXPECT_FLOAT_EQ(spring.GetStretchLength(), 24.2f);
}

// ---- solver ----

TEST(ParticleSolver, BuildSortsKindsPureFirstAndTakesTheGroupsAsked) {
  MESH_SOFT_CHUNK soft = ClothGrid(2, 4, 1.0f);
  soft.kinds = {3.0f, 0.0f, 4.0f, 1.0f, 5.0f, 2.0f, 9.0f, 1.0f};
  CLOTH cloth(soft, 1);
  const PHYSICAL_PARTICLE_SOLVER& s = cloth.solver;
  auto indexOf = [&](const PHYSIC_PARTICLE* p) {
    for (int32_t i = 0; i < cloth.lattice.GetParticleCount(); ++i)
      if (cloth.lattice.GetParticle(i) == p) return i;
    return -1;
  };
  auto indices = [&](const std::vector<PHYSIC_PARTICLE*>& list) {
    std::vector<int32_t> out;
    for (const PHYSIC_PARTICLE* p : list) out.push_back(indexOf(p));
    return out;
  };
  // Each list puts its pure kinds before the kinds a driver can take over. Particle 1 (kind 0)
  // therefore precedes particle 0 (kind 3), and free particle 2 (kind 4) follows the others
  // although its index is lower. Kind 9 counts as free.
  EXPECT_EQ(indices(s.GetAnchored()), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(indices(s.GetFree()), (std::vector<int32_t>{3, 6, 7, 2}));
  EXPECT_EQ(indices(s.GetAxis()), (std::vector<int32_t>{5, 4}));
  // The driven list cuts across the other three: it holds the particles of kinds 3, 4 and 5 in
  // particle order.
  EXPECT_EQ(indices(s.GetDriven()), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(s.GetPureCount(0), 1);
  EXPECT_EQ(s.GetPureCount(1), 3);
  EXPECT_EQ(s.GetPureCount(2), 1);
  // The cloth was built with one group, so only the springs of group 0 are taken.
  EXPECT_EQ(s.GetSpringCount(), cloth.lattice.GetSpringCount(0));
  PHYSICAL_PARTICLE_SOLVER empty;
  EXPECT_FALSE(empty.Build(1, false, true));
}

TEST(ParticleSolver, FrictionGivesTheDamping) {
  PHYSICAL_PARTICLE_SOLVER solver;
  EXPECT_FLOAT_EQ(solver.GetDamping(), 0.9855f);
  // The cases fit damping = 1 - (friction - 50) / 100000: 1500 gives 1 - 0.0145 = 0.9855 and
  // 100000 gives 0.0005, where it stays for larger values. The integer extremes check that the
  // limits hold where a plain subtraction of 50 could overflow.
  const struct {
    int32_t friction;
    float damping;
  } cases[] = {{1500, 0.9855f}, {50, 1.0f}, {100000, 0.0005f}, {250000, 0.0005f}, {49, 1.0f}, {0, 1.0f},
               {-5000, 1.0f}, {INT32_MIN, 1.0f}, {INT32_MAX, 0.0005f}};
  for (const auto& c : cases) {
    solver.SetFriction(c.friction);
    // Kept as set; below 50 the damping stops at 1.
    EXPECT_EQ(solver.GetFriction(), c.friction);
    EXPECT_FLOAT_EQ(solver.GetDamping(), c.damping) << c.friction;
  }
}

TEST(ParticleSolver, AxisParticlesMoveOnlyAlongTheSlideAxisBeyondATenth) {
  for (float along : {0.05f, 0.2f}) {
    MESH_SOFT_CHUNK soft;
    soft.positions = {VECTOR(0, 0, 0)};
    soft.kinds = {2.0f};
    CLOTH cloth(soft);
    cloth.solver.SetSlideAxis(VECTOR(1, 0, 0));
    // A velocity of (along, 3, 0) per step, no force.
    PHYSIC_PARTICLE* p = cloth.lattice.GetParticle(0);
    p->previousPosition = VECTOR(-along, -3, 0);
    // Friction 50 means a damping of 1, so the velocity, position minus previous position, is
    // carried over whole and the expected move is exactly its part along the axis.
    cloth.solver.SetFriction(50);
    cloth.solver.Step(0.0125f, false);
    const VECTOR& x = cloth.Point(0);
    EXPECT_FLOAT_EQ(x.x, along < 0.1f ? 0.0f : along) << along;
    EXPECT_FLOAT_EQ(x.y, 0.0f) << "nothing sideways";
  }
}

TEST(ParticleSolver, GravityAndWindsAccelerateFreeParticles) {
  MESH_SOFT_CHUNK soft;
  soft.positions = {VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0)};
  soft.kinds = {1.0f, 1.0f, 1.0f};
  soft.faces = {{0, 1, 2}};
  CLOTH cloth(soft);
  cloth.solver.SetFriction(50);
  KSERV::GRAVITY* first = cloth.solver.AddGravity();
  KSERV::GRAVITY* second = cloth.solver.AddGravity();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first->id, second->id);
  // The strength is looked up by id, so only the second gravity changes. Gravity points down the y
  // axis and starts at 981.
  cloth.solver.SetGravityStrength(second->id, 100.0f);
  EXPECT_FLOAT_EQ(first->vector.y, -981.0f);
  EXPECT_FLOAT_EQ(second->vector.y, -100.0f);
  cloth.solver.RemoveForce(first->id);
  // Only the gravity of 100 is left and the particles start at rest, so one step moves them by 100
  // * 0.1 * 0.1 = 1.
  cloth.solver.Step(0.1f, false);
  EXPECT_NEAR(cloth.Point(0).y, -1.0f, 1e-5f) << "v = g dt^2";

  // Winds: strength within 250..750; facing the surface (normal z) pushes
  // fully, parallel to it not at all.
  srand(7);
  KSERV::WIND* facing = cloth.solver.AddWind();
  ASSERT_NE(facing, nullptr);
  // A wind needs surface normals to work out its push, so adding one registers a user of them with
  // the solver.
  EXPECT_EQ(cloth.solver.GetNormalsUsers(), 1);
  // The strength changes at random between updates, so many updates are sampled to test its
  // limits.
  for (int i = 0; i < 200; ++i) {
    facing->Update();
    EXPECT_GE(facing->strength, 250.0f);
    EXPECT_LE(facing->strength, 750.0f);
  }
  // The normals must exist before Apply. The triangle lies in the xy plane, so they point along z;
  // the absolute value below leaves their sign open.
  cloth.solver.ComputeNormals();
  PHYSIC_PARTICLE* p = cloth.lattice.GetParticle(0);
  p->forceSum = VECTOR(0, 0, 0);
  facing->Apply(*p, 0.0f);
  EXPECT_FLOAT_EQ(std::fabs(p->forceSum.z), facing->strength);
  facing->simulationDirection = VECTOR(1, 0, 0);
  p->forceSum = VECTOR(0, 0, 0);
  facing->Apply(*p, 0.0f);
  EXPECT_FLOAT_EQ(p->forceSum.x, 0.0f);
}

TEST(ParticleSolver, AtMostFiveOfEachForceAndTheFirstOfThreeWindsRemoved) {
  PHYSICAL_PARTICLE_SOLVER solver;
  std::vector<int32_t> winds;
  for (int i = 0; i < 3; ++i) winds.push_back(solver.AddWind()->id);
  // Removal closes the gap: the later winds move down one place, so index 0 now holds the second
  // one and index 2 is empty.
  solver.RemoveForce(winds[0]);
  ASSERT_EQ(solver.GetWindCount(), 2);
  EXPECT_EQ(solver.GetWind(0)->id, winds[1]);
  EXPECT_EQ(solver.GetWind(1)->id, winds[2]);
  EXPECT_EQ(solver.GetWind(2), nullptr);
  EXPECT_EQ(solver.GetNormalsUsers(), 3) << "removing a wind keeps its normals user";
  // Two winds are left, so three more reach the limit of five. Gravities have a limit of their own
  // and are not affected by the winds.
  for (int i = 0; i < 3; ++i) EXPECT_NE(solver.AddWind(), nullptr);
  EXPECT_EQ(solver.AddWind(), nullptr) << "a sixth wind is refused";
  for (int i = 0; i < 5; ++i) EXPECT_NE(solver.AddGravity(), nullptr);
  EXPECT_EQ(solver.AddGravity(), nullptr);
  // An id that belongs to no force is ignored.
  solver.RemoveForce(123456);
  EXPECT_EQ(solver.GetGravityCount(), 5);
  solver.RemoveAllWinds();
  EXPECT_EQ(solver.GetWindCount(), 0);
  EXPECT_EQ(solver.GetGravityCount(), 5);
}

TEST(ParticleSolver, ATeleportMovesTheClothRigidlyAndUnseenOrFrozenClothsDoNotSimulate) {
  CLOTH cloth(ClothGrid(4, 4, 2.0f));
  cloth.solver.AddGravity();
  std::vector<VECTOR> before(16);
  for (int i = 0; i < 16; ++i) before[size_t(i)] = cloth.Point(i);
  // The reference jumps 30 units: squared 900 > 625.
  cloth.reference.SetTranslation(VECTOR(30, 0, 0));
  cloth.solver.Step(0.0125f, true);
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(cloth.Point(i).x, before[size_t(i)].x + 30.0f) << i;
    EXPECT_FLOAT_EQ(cloth.Point(i).y, before[size_t(i)].y) << i;
  }
  // Unseen and not frozen: nothing moves, the reference is recorded.
  cloth.solver.SetNotSeen(true);
  cloth.reference.SetTranslation(VECTOR(31, 0, 0));
  cloth.solver.Step(0.0125f, true);
  EXPECT_FLOAT_EQ(cloth.Point(5).x, before[5].x + 30.0f);
  EXPECT_FLOAT_EQ(cloth.solver.GetLastReferencePosition().x, 31.0f);
  // Frozen: follows the reference rigidly from the rest pose.
  cloth.solver.SetFrozen(true);
  cloth.solver.Step(0.0125f, true);
  // The offset is 31 and not 30 + 31: a frozen cloth is placed from its rest pose, so earlier
  // moves do not add up.
  EXPECT_FLOAT_EQ(cloth.Point(5).x, before[5].x + 31.0f);
  EXPECT_FLOAT_EQ(cloth.box.GetMinimum().x, 31.0f);
  // Seen: it falls, the anchored top row stays.
  cloth.solver.SetFrozen(false);
  cloth.solver.SetNotSeen(false);
  for (int i = 0; i < 10; ++i) cloth.solver.Step(0.0125f, i == 9);
  // Point 15 is in the last row and hangs freely, while point 1 is in the anchored row.
  EXPECT_LT(cloth.Point(15).y, before[15].y);
  EXPECT_FLOAT_EQ(cloth.Point(1).y, before[1].y);
}

TEST(ParticleSolver, ReleasingTheDriverFreesKindsFourAndFiveNotThree) {
  MESH_SOFT_CHUNK soft;
  soft.positions = {VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(2, 0, 0)};
  soft.kinds = {3.0f, 4.0f, 5.0f};
  CLOTH cloth(soft);
  MATRIX driver = MATRIX::IDENTITY;
  cloth.solver.SetDriver(&driver, true);
  // While a driver is set, each driven particle is pinned and has a box of its own, and the three
  // boxes account for the three colliders counted below.
  for (PHYSIC_PARTICLE* p : cloth.solver.GetDriven()) {
    EXPECT_TRUE(p->pinned);
    ASSERT_NE(p->ownBox, nullptr);
  }
  EXPECT_EQ(cloth.solver.GetColliderCount(), 3);
  EXPECT_TRUE(cloth.solver.GetCollider(0)->alwaysTested);
  // The driver drags them.
  driver.SetTranslation(VECTOR(0, 5, 0));
  cloth.solver.Step(0.0125f, false);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(cloth.Point(i).y, 5.0f) << i;
  cloth.solver.SetDriver(nullptr, false);
  // Kind 3 is anchored with or without a driver, so releasing the driver does not unpin it.
  EXPECT_TRUE(cloth.lattice.GetParticle(0)->pinned);
  EXPECT_FALSE(cloth.lattice.GetParticle(1)->pinned);
  EXPECT_FALSE(cloth.lattice.GetParticle(2)->pinned);
  EXPECT_EQ(cloth.solver.GetColliderCount(), 0);
  for (PHYSIC_PARTICLE* p : cloth.solver.GetDriven()) EXPECT_EQ(p->ownBox, nullptr);
}

TEST(ParticleSolver, CollidersAreKeptOnceEachAndPlanesPushParticlesOut) {
  MESH_SOFT_CHUNK soft;
  soft.positions = {VECTOR(0, 0, 0), VECTOR(0, -10, 0)};
  soft.kinds = {0.0f, 1.0f};
  CLOTH cloth(soft);
  KCORE::SPHERE ball(VECTOR(0, -11, 0), 3.0f);
  KSERV::COLLISION_VOLUME_INFOS* record = cloth.solver.AddCollider(&ball, nullptr, false, 0.0f, 0.0f, false);
  ASSERT_NE(record, nullptr);
  // A collider is identified by its volume. Adding the same ball with other settings returns the
  // existing record instead of a second one.
  EXPECT_EQ(cloth.solver.AddCollider(&ball, nullptr, true, 1.0f, 1.0f, true), record);
  EXPECT_EQ(cloth.solver.GetColliderCount(), 1);
  EXPECT_EQ(cloth.solver.AddCollider(nullptr, nullptr, false, 0, 0, false), nullptr);
  cloth.solver.Step(0.0125f, true);
  // The particle starts at y = -10, only 1 from the centre at -11, and has to end at least a
  // radius of 3 away.
  EXPECT_GE((cloth.Point(1) - ball.GetCenter()).GetLength(), 3.0f - 1e-3f) << "pushed out of the sphere";
  EXPECT_FLOAT_EQ(cloth.Point(0).y, 0.0f) << "a pinned particle stays";
  cloth.solver.RemoveCollider(&ball);
  EXPECT_EQ(cloth.solver.GetColliderCount(), 0);

  // Plane ids count across solvers; a particle behind the plane comes to it.
  PHYSICAL_PARTICLE_SOLVER other;
  const int32_t a = cloth.solver.AddPlaneConstraint(PLANE(0, 1, 0, 20));
  // The other solver is here only for its id, which has to follow the first solver's.
  const int32_t b = other.AddPlaneConstraint(PLANE(0, 1, 0, 0));
  EXPECT_EQ(b, a + 1);
  cloth.Point(1) = VECTOR(0, -25, 0);
  // Velocity is the difference between the two positions, so both are set; otherwise the jump to
  // -25 would count as speed in the next step.
  cloth.lattice.GetParticle(1)->previousPosition = cloth.Point(1);
  cloth.solver.SetFriction(100000);
  cloth.solver.Step(0.0125f, true);
  // The plane (0, 1, 0, 20) keeps y + 20 >= 0. The particle at y = -25 is 5 behind it and is
  // brought back to about -20.
  EXPECT_GE(cloth.Point(1).y, -20.0f - 1e-3f);
  cloth.solver.RemovePlaneConstraint(a);
  EXPECT_FALSE(cloth.solver.HasPlaneConstraint(a));
}

TEST(ParticleSolver, WorldSpaceSwitchesCarryThePositions) {
  MESH_SOFT_CHUNK soft;
  soft.positions = {VECTOR(1, 2, 3)};
  soft.kinds = {1.0f};
  CLOTH cloth(soft);
  cloth.reference.SetTranslation(VECTOR(10, 0, 0));
  cloth.solver.SetWorldSpace(false);
  // Leaving world space expresses the point relative to the reference: 1 - 10 = -9. Going back
  // adds the 10 again.
  EXPECT_FLOAT_EQ(cloth.Point(0).x, -9.0f);
  cloth.solver.SetWorldSpace(false);
  EXPECT_FLOAT_EQ(cloth.Point(0).x, -9.0f) << "no change: nothing";
  cloth.solver.SetWorldSpace(true);
  EXPECT_FLOAT_EQ(cloth.Point(0).x, 1.0f);
}

}  // namespace
}  // namespace VYN::TEST
