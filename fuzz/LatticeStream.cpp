// Reads the spring lattice of a soft mesh from arbitrary bytes, as the
// mesh's "MESHSOFT" reader hands it over: the first byte is the number of
// points of the mesh's point array (0 to 63), the rest is the lattice's own
// stream. Whatever the bytes, the reader stays inside them, a refused
// lattice is left empty, an accepted one names only particles it has and
// no more particles than points; a solver built over it then steps (forces,
// springs, a collider and a plane), resets and switches space without
// faulting, whatever values the data gave.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/ParticleExchanger.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/Physic/Lattice.h"
#include "KernelServ/Sources/Physic/Particle.h"
#include "KernelServ/Sources/Physic/PhysicalParticleSolver.h"
#include "KernelServ/Sources/Physic/Spring.h"
#include "TestKit/Sources/ObjectData.h"

namespace {

using namespace VYN;

std::unique_ptr<KCORE::PARTICLE_EXCHANGER> FuzzPoints(int32_t count) {
  TEST::BYTES b;
  b.Int(1).Int(count).Int(0);
  for (int32_t i = 0; i < count; ++i) b.Float(float(i % 8) * 10.0f).Float(-float(i / 8) * 10.0f).Float(0.0f);
  std::vector<uint8_t> bytes = b;
  KCORE::MEM_STREAM in(bytes.data(), int32_t(bytes.size()));
  auto points = std::make_unique<KCORE::PARTICLE_EXCHANGER>();
  if (!points->Read(in)) __builtin_trap();
  return points;
}

bool NamedParticle(const KSERV::LATTICE& lattice, const KSERV::PHYSIC_PARTICLE* p) {
  for (const KSERV::PHYSIC_PARTICLE* q : lattice.GetParticles())
    if (q == p) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size < 1 || size > (1u << 16)) return 0;
  const int32_t pointCount = data[0] & 0x3F;
  auto points = FuzzPoints(pointCount);
  std::vector<uint8_t> body(data + 1, data + size);
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), int32_t(body.size()));
  KSERV::LATTICE lattice;
  const bool read = lattice.Read(in, *points);
  if (in.GetPos() > int32_t(body.size())) __builtin_trap();
  if (!read) {
    if (lattice.GetParticleCount() != 0 || lattice.GetSpringTotal() != 0 || lattice.GetFaceCount() != 0)
      __builtin_trap();
    return 0;
  }
  if (lattice.GetParticleCount() > pointCount) __builtin_trap();
  if (lattice.GetSpringCount(0) + lattice.GetSpringCount(1) > lattice.GetSpringTotal()) __builtin_trap();
  for (const KSERV::SPRING* spring : lattice.GetSprings())
    if (!NamedParticle(lattice, spring->GetFirst()) || !NamedParticle(lattice, spring->GetSecond())) __builtin_trap();
  for (const KSERV::LATTICE_FACE* face : lattice.GetFaces())
    for (int32_t index : face->index)
      if (index < 0 || index >= lattice.GetParticleCount()) __builtin_trap();

  MATRIX reference = MATRIX::IDENTITY;
  KCORE::AABB box;
  KCORE::SPHERE ball(VECTOR(10.0f, -10.0f, 0.0f), 5.0f);
  KSERV::PHYSICAL_PARTICLE_SOLVER solver;
  solver.SetLattice(&lattice);
  solver.SetReferenceMatrix(&reference);
  solver.SetPointArray(points.get());
  solver.SetBoundingBox(&box);
  if (!solver.Build(2, false, true)) __builtin_trap();
  solver.ResetToBindPose();
  solver.SetNotSeen(false);
  solver.SetFrozen(false);
  solver.AddGravity();
  solver.AddWind();
  solver.AddCollider(&ball, nullptr, false, 0.0f, 0.5f, false);
  solver.AddPlaneConstraint(PLANE(0.0f, 1.0f, 0.0f, 100.0f));
  solver.SetSlideAxis(VECTOR(1.0f, 0.0f, 0.0f));
  MATRIX driver = MATRIX::IDENTITY;
  solver.SetDriver(&driver, true);
  for (int i = 0; i < 3; ++i) solver.Step(0.0125f, i == 2);
  solver.SetDriver(nullptr, false);
  reference.SetTranslation(VECTOR(40.0f, 0.0f, 0.0f));
  solver.Step(0.0125f, true);
  solver.SetWorldSpace(false);
  solver.Step(0.01f, true);
  solver.ResetToBindPose();
  return 0;
}
