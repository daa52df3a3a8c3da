// One simulated step of a 32 x 32 cloth (1,024 particles, 5,826 springs in
// two groups, 1,922 faces, the top row anchored, a gravity and a wind, three
// colliders: a sphere, a box and a cylinder) by the engine's soft-body
// solver over its lattice, against a plain loop over flat arrays doing the
// same passes in the same order: forces reset, colliders and force fields
// updated, spring forces, Verlet with the anchors placed, spring limits,
// then (the frame's last step) the box, the collider push-outs and the
// normals. Both sides push out through the same volume operations. The two
// are checked to agree after ten steps before the runs. Items per second
// are particle steps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchRatio.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Math/Cylinder.h"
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

namespace {

using namespace VYN;

constexpr int32_t kSide = 32;
constexpr float kSpacing = 10.0f;
constexpr float kDt = 0.0125f;

// The scene both sides simulate.
struct CLOTH_SCENE {
  // The strengths are raised in the shared scene, before either side reads it, so the engine's
  // lattice stream and the flat arrays both get 50.
  CLOTH_SCENE() : soft(TEST::ClothGrid(kSide, kSide, kSpacing, 0.0f)) {
    // Springs that pull (strength 1 from the grid) and keep 10 % limits.
    for (TEST::LATTICE_SPRING_RECORD& s : soft.springs) s.strength = 50.0f;
  }
  TEST::MESH_SOFT_CHUNK soft;
  KCORE::SPHERE sphere{VECTOR(150.0f, -150.0f, 5.0f), 40.0f};
  KCORE::AABB box{200.0f, -300.0f, -20.0f, 260.0f, -250.0f, 30.0f};
  KCORE::CYLINDER cylinder{VECTOR(60.0f, -320.0f, 0.0f), VECTOR(0.0f, 1.0f, 0.0f), 25.0f, 100.0f};
  // Both sides ask for the volumes in the order 0, 1, 2. The order counts, because a particle
  // pushed out of one volume is tested against the next from its new place.
  const KCORE::BOUNDING_VOLUME* Volume(int i) const {
    return i == 0 ? static_cast<const KCORE::BOUNDING_VOLUME*>(&sphere)
                  : i == 1 ? static_cast<const KCORE::BOUNDING_VOLUME*>(&box) : &cylinder;
  }
};

// ---- the engine: lattice, solver
struct ENGINE_CLOTH {
  // The points are read first because the lattice is read against them. The solver is then given
  // the addresses of this struct's own members, and its steps show up in points, so an
  // ENGINE_CLOTH has to stay where it was built.
  explicit ENGINE_CLOTH(const CLOTH_SCENE& scene) {
    TEST::BYTES b;
    b.Int(1).Int(int32_t(scene.soft.positions.size())).Int(0);
    for (const VECTOR& p : scene.soft.positions) b.Float(p.x).Float(p.y).Float(p.z);
    std::vector<uint8_t> bytes = b;
    KCORE::MEM_STREAM in(bytes.data(), int32_t(bytes.size()));
    points.Read(in);
    std::vector<uint8_t> form = TEST::LatticeStream(scene.soft);
    KCORE::MEM_STREAM lin(form.data(), int32_t(form.size()));
    if (!lattice.Read(lin, points)) std::abort();
    solver.SetLattice(&lattice);
    solver.SetReferenceMatrix(&reference);
    solver.SetPointArray(&points);
    solver.SetBoundingBox(&bounds);
    solver.Build(2, false, true);
    solver.ResetToBindPose();
    // Limits are percentages of the rest length, set for both spring groups; they match the
    // factors 1.1 and 0.9 of the flat side.
    for (int g = 0; g < 2; ++g) {
      lattice.SetGroupStretchLimit(g, 110.0f);
      lattice.SetGroupCompressLimit(g, 90.0f);
      lattice.ApplyGroupStretchLimit(g);
      lattice.ApplyGroupCompressLimit(g);
    }
    solver.SetNotSeen(false);
    solver.SetFrozen(false);
    solver.AddGravity();
    solver.AddWind();
    for (int i = 0; i < 3; ++i) solver.AddCollider(scene.Volume(i), nullptr, false, 0.0f, 0.0f, false);
  }
  KCORE::PARTICLE_EXCHANGER points;
  KSERV::LATTICE lattice;
  MATRIX reference = MATRIX::IDENTITY;
  KCORE::AABB bounds;
  // Declared last, so it is destroyed before the lattice, points, matrix and box it was pointed
  // at.
  KSERV::PHYSICAL_PARTICLE_SOLVER solver;
};

// ---- the peer: flat arrays
struct FLAT_CLOTH {
  explicit FLAT_CLOTH(const CLOTH_SCENE& scene) {
    const size_t n = scene.soft.positions.size();
    pos = scene.soft.positions;
    // Verlet keeps no velocity: the previous position equal to the current one means a start at
    // rest.
    prev = pos;
    rest = pos;
    force.assign(n, VECTOR(0, 0, 0));
    normal.assign(n, VECTOR(0, 0, 0));
    // A kind of exactly 0 marks an anchor. The two index lists drive the per-particle loops, while
    // pinned answers the same question by particle number for the spring limits.
    for (size_t i = 0; i < n; ++i) (scene.soft.kinds[i] == 0.0f ? anchored : free).push_back(int32_t(i));
    pinned.assign(n, 0);
    for (int32_t i : anchored) pinned[size_t(i)] = 1;
    for (const TEST::LATTICE_SPRING_RECORD& s : scene.soft.springs) {
      a.push_back(s.first);
      b.push_back(s.second_);
      const float length = (pos[size_t(s.first)] - pos[size_t(s.second_)]).GetLength();
      restLength.push_back(length);
      stretch.push_back(length * 1.1f);
      compress.push_back(length * 0.9f);
      strength.push_back(s.strength);
    }
    for (const auto& f : scene.soft.faces) faces.push_back(f);
    faceNormal.assign(faces.size(), VECTOR(0, 0, 0));
    // Faces of each particle, compressed rows.
    std::vector<std::vector<int32_t>> lists(n);
    for (size_t f = 0; f < faces.size(); ++f)
      for (int32_t k : faces[f]) lists[size_t(k)].push_back(int32_t(f));
    // One entry more than there are particles: the faces of particle i lie from faceStart[i] up
    // to, not including, faceStart[i + 1]. Particles with 1 and 3 faces give 0, 1, 4; one without
    // faces gets an empty range.
    faceStart.push_back(0);
    for (const auto& list : lists) {
      faceIndex.insert(faceIndex.end(), list.begin(), list.end());
      faceStart.push_back(int32_t(faceIndex.size()));
    }
    for (int i = 0; i < 3; ++i) {
      sources[i] = scene.Volume(i);
      // Owned copies, made from the source so that each has its concrete type; sources only points
      // into the scene, which must outlive this object.
      current[i].reset(KCORE::BV_FACTORY::GetInstance().CreateCopy(*sources[i]));
      previous[i].reset(KCORE::BV_FACTORY::GetInstance().CreateCopy(*sources[i]));
    }
    // The first step's wind reads the normals before that step recomputes them; left at zero, they
    // would give no wind.
    ComputeNormals();
  }

  void Step(float dt, bool last) {
    const size_t n = pos.size();
    for (size_t i = 0; i < n; ++i) force[i] = VECTOR(0, 0, 0);
    for (int i = 0; i < 3; ++i) {
      // The old place is saved before the new one is taken; the other way round the two would be
      // equal and the volume's motion lost.
      previous[i]->Assign(*current[i]);
      current[i]->Assign(*sources[i]);
    }
    // One draw a step, giving a strength from 250 to 750.
    windStrength = 250.0f + 500.0f * (float(VYN::rand()) / float(VYN_RAND_MAX));
    const size_t springs = a.size();
    for (size_t s = 0; s < springs; ++s) {
      VECTOR d = pos[size_t(b[s])] - pos[size_t(a[s])];
      const float length = d.Normalize(1.0f);
      float f = (length - restLength[s]) * strength[s];
      // Springs only pull: a compressed one gives a negative force, which becomes 0 and leaves
      // compression to the limits below. With strength 50, a spring of rest length 10 stretched to
      // 10.5 pulls each end with 25.
      if (f < 0.01f) f = 0.0f;
      force[size_t(a[s])].AddScaled(d, f);
      force[size_t(b[s])].AddScaled(d, -f);
    }
    // Anchors drop whatever force they gathered; resetting both positions also leaves them no
    // velocity.
    for (int32_t i : anchored) {
      pos[size_t(i)] = rest[size_t(i)];
      prev[size_t(i)] = rest[size_t(i)];
    }
    const VECTOR gravity(0.0f, -981.0f, 0.0f), wind(0.0f, 0.0f, 1.0f);
    const float dt2 = dt * dt;
    for (int32_t i : free) {
      VECTOR& x = pos[size_t(i)];
      VECTOR& f = force[size_t(i)];
      f += gravity;
      // The wind acts by how squarely it meets the surface, from either side: in full on a normal
      // along z, not at all on one across it. The normals are those of the step before.
      f.AddScaled(wind, windStrength * std::fabs(wind.Dot(normal[size_t(i)])));
      // The last move, damped, plus force times dt squared (no mass divides it). From rest under
      // gravity alone, y moves by -0.153 in the first step and -0.304 in the second.
      const VECTOR next = x + (x - prev[size_t(i)]) * damping + f * dt2;
      prev[size_t(i)] = x;
      x = next;
    }
    // Corrections are made in place, so each spring sees those before it and the spring order
    // affects the result. As prev is left alone, a correction also feeds the next step's velocity.
    for (size_t s = 0; s < springs; ++s) {
      VECTOR& p = pos[size_t(a[s])];
      VECTOR& q = pos[size_t(b[s])];
      VECTOR d = p - q;
      const float length = d.Normalize(1.0f);
      float c = 0.0f;
      if (length > stretch[s])
        c = length - stretch[s];
      else if (length < compress[s])
        c = length - compress[s];
      else
        continue;
      const bool pa = pinned[size_t(a[s])] != 0, pb = pinned[size_t(b[s])] != 0;
      // Two free ends share the correction; beside an anchor the free end takes it all. At rest
      // length 10 and length 12, c is 1 and each free end moves 0.5, back to 11; at length 8, c is
      // -1 and they part to 9.
      if (!pa && !pb) c *= 0.5f;
      if (!pa) p.AddScaled(d, -c);
      if (!pb) q.AddScaled(d, c);
    }
    if (last) {
      // The box is taken once, before any push-out, and lets a volume that misses the whole cloth
      // be skipped.
      bounds.SetEmpty();
      bounds.AddPoints(int32_t(n), pos.data());
      for (int i = 0; i < 3; ++i) {
        const KCORE::BOUNDING_VOLUME& v = *current[i];
        const VECTOR motion = v.GetCenter() - previous[i]->GetCenter();
        if (!v.IntersectsAABB(bounds)) continue;
        v.PrepareFaces();
        for (int32_t k : free) {
          VECTOR out;
          // The particle's move is given relative to the volume's own, and out is used only when
          // PushOut returns true.
          if (v.PushOut(pos[size_t(k)], out, (pos[size_t(k)] - prev[size_t(k)]) - motion, 0.0f, 0.0f)) pos[size_t(k)] = out;
        }
      }
    }
    ComputeNormals();
  }

  // Face normals are made unit length before summing, so a large face weighs no more than a small
  // one. Lengths under 1e-6 are not normalized, which avoids dividing by almost nothing; a
  // particle without faces keeps a zero normal.
  void ComputeNormals() {
    const size_t n = pos.size();
    for (size_t f = 0; f < faces.size(); ++f) {
      const VECTOR& p0 = pos[size_t(faces[f][0])];
      const VECTOR& p1 = pos[size_t(faces[f][1])];
      const VECTOR& p2 = pos[size_t(faces[f][2])];
      faceNormal[f].Cross(p1 - p0, p2 - p1);
      if (faceNormal[f].GetLength() >= 1e-6f) faceNormal[f].Normalize(1.0f);
    }
    for (size_t i = 0; i < n; ++i) {
      VECTOR sum(0, 0, 0);
      for (int32_t k = faceStart[i]; k < faceStart[i + 1]; ++k) sum += faceNormal[size_t(faceIndex[size_t(k)])];
      if (sum.GetLength() >= 1e-6f) sum.Normalize(1.0f);
      normal[i] = sum;
    }
  }

  std::vector<VECTOR> pos, prev, rest, force, normal, faceNormal;
  std::vector<int32_t> anchored, free, a, b, faceStart, faceIndex;
  std::vector<uint8_t> pinned;
  std::vector<float> restLength, stretch, compress, strength;
  std::vector<std::array<int32_t, 3>> faces;
  const KCORE::BOUNDING_VOLUME* sources[3] = {};
  std::unique_ptr<KCORE::BOUNDING_VOLUME> current[3], previous[3];
  KCORE::AABB bounds;
  float damping = 0.9855f;
  float windStrength = 0.0f;
};

const CLOTH_SCENE& Scene() {
  static CLOTH_SCENE scene;
  return scene;
}

void BM_EngineClothStep(benchmark::State& state) {
  ENGINE_CLOTH cloth(Scene());
  for (auto _ : state) {
    // The cloth carries on from one iteration to the next, and passing true makes every timed step
    // include the box and collider work.
    cloth.solver.Step(kDt, true);
    benchmark::DoNotOptimize(cloth.points.GetPositions());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  state.counters["springs"] = double(cloth.solver.GetSpringCount());
}
BENCHMARK(BM_EngineClothStep);

void BM_FlatArraysClothStep(benchmark::State& state) {
  FLAT_CLOTH cloth(Scene());
  for (auto _ : state) {
    cloth.Step(kDt, true);
    benchmark::DoNotOptimize(cloth.pos.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
  state.counters["springs"] = double(cloth.a.size());
}
BENCHMARK(BM_FlatArraysClothStep);

// Both sides from the same start and the same random draws agree.
void CheckAgreement() {
  ENGINE_CLOTH engine(Scene());
  FLAT_CLOTH flat(Scene());
  float worst = 0.0f;
  for (int step = 0; step < 10; ++step) {
    // The same seed is set before each side's step, or the second side would draw a different wind
    // strength.
    VYN::srand(uint32_t(step + 1));
    engine.solver.Step(kDt, true);
    VYN::srand(uint32_t(step + 1));
    flat.Step(kDt, true);
  }
  for (int32_t i = 0; i < kSide * kSide; ++i)
    worst = std::max(worst, (engine.points.GetPositions()[i] - flat.pos[size_t(i)]).GetLength());
  std::printf("engine and flat arrays after 10 steps: largest difference %.4g\n", worst);
  // A tolerance, not equality of bits: 0.05 is a 200th of the grid spacing. A larger gap ends the
  // program before any timing.
  if (!(worst < 0.05f)) {
    std::printf("the two sides disagree\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CheckAgreement();
  return VYN::BENCH::RunWithRatio(argc, argv, "BM_EngineClothStep", "BM_FlatArraysClothStep",
                                  "engine / flat arrays");
}
