// Emitter updates in steady state: emitters of 1,000 to 50,000 live
// particles (life span 2 s, rate N / 2 per second, frames of 1/30 s, start
// speed 5 in a cone) with no field, a uniform field (field kind 0: one step
// per frame, the whole set integrated at once) and a radial field (field
// kind 1: the per-particle path). The engine's side is the real thing:
// emitter, shape and field made through their classes on nodes, each frame
// PARTICLE_EMITTER::Update (ageing, removals, forces every 0.15 s,
// integration, emission). The peer is a plain structure-of-arrays loop doing
// the same ageing, swap-last removals, force timers, integration and
// emission (the same draws of the engine's rand and the same cone), the
// fields acting inside their sphere as the engine's do. Items per second are
// particles updated; compare the rows of equal arguments. An emitter keeps
// at most 16,384 particles (what its sprite batch draws): the 50,000 rows
// run that many on both sides. Before the runs every pair of rows is
// checked to hold the same live particles at the same places (the program
// stops otherwise), and the "live" counters show the count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/ForceFields/ForceFields.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleEmitter.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleShape.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace {

using VYN::COM_INSTANCE;
using VYN::MATRIX;
using VYN::VECTOR;
using namespace VYN::M3D;

constexpr float kFrame = 1.0f / 30.0f;
constexpr float kLife = 2.0f;
constexpr float kSpeed = 5.0f;
constexpr float kForceInterval = 0.15f;
constexpr float kMagnitude = 3.0f;
constexpr float kFieldRadius = 1e6f;
enum FIELD_MODE : int64_t { NO_FIELD = 0, UNIFORM = 1, RADIAL = 2 };

float Unit() { return static_cast<float>(VYN::rand()) / 32767.0f; }

struct ENGINE_EMITTER {
  std::vector<COM_INSTANCE> held;
  NODE* node = nullptr;
  PARTICLE_EMITTER* emitter = nullptr;

  COM_INSTANCE Make(VYN::KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    held.emplace_back(descriptor->CreateInstance());
    return held.back();
  }
  ENGINE_EMITTER(int64_t particles, int64_t mode) {
    VYN::InitAllClassDescriptors();
    VYN::DATABASE_SERVICE::SetDatabankEnabled(false);
    VYN::srand(1);
    node = NODE::From(Make(NODE::GetClassDescriptor()));
    COM_INSTANCE shape = Make(PARTICLE_SHAPE_SPRITE::GetClassDescriptor());
    static_cast<PARTICLE_SHAPE_SPRITE*>(shape.GetCommunicator(0))->GetSpriteData()->SetLifeSpan(kLife);
    COM_INSTANCE entity = Make(PARTICLE_EMITTER::GetClassDescriptor());
    node->SetEntityReference(entity);
    emitter = static_cast<PARTICLE_EMITTER*>(entity.GetCommunicator(0));
    emitter->SetShape(shape);
    emitter->SetSpawnRate(static_cast<float>(particles) / kLife);
    emitter->SetSpeed(kSpeed);
    emitter->SetAngles(VECTOR(-0.3f, -0.3f, 0.0f), VECTOR(0.3f, 0.3f, 0.0f));
    emitter->CreateParticleArrays();
    if (mode != NO_FIELD) {
      NODE* fieldNode = NODE::From(Make(NODE::GetClassDescriptor()));
      COM_INSTANCE field = Make(mode == UNIFORM ? UNIFORM_FIELD::GetClassDescriptor()
                                                : RADIAL_FIELD::GetClassDescriptor());
      fieldNode->SetEntityReference(field);
      auto* f = static_cast<FORCE_FIELD_ABC*>(field.GetCommunicator(0));
      f->SetFieldKind(mode == UNIFORM ? 0 : 1);
      f->SetDirection(VECTOR(0.0f, -1.0f, 0.0f));
      f->SetMagnitude(kMagnitude);
      f->SetSphereShape(VYN::KCORE::SPHERE(VECTOR(0.0f, 0.0f, 0.0f), kFieldRadius));
      emitter->AddFieldNode(COM_INSTANCE(fieldNode->GetHandle()));
    }
    for (float t = 0.0f; t < kLife + 0.5f; t += kFrame) emitter->Update(kFrame, node);
  }
};

// The peer: the same particles in plain arrays.
struct PLAIN_EMITTER {
  int64_t mode;
  float rate;
  float remainder = 0.0f;
  std::vector<float> px, py, pz, vx, vy, vz, ax, ay, az, angle, life, timer;
  size_t count = 0;
  size_t capacity;

  PLAIN_EMITTER(int64_t particles, int64_t fieldMode) : mode(fieldMode), rate(static_cast<float>(particles) / kLife) {
    capacity = std::min<size_t>(static_cast<size_t>(kLife * rate) + 1, PARTICLE_EMITTER::MAX_CAPACITY);
    for (std::vector<float>* a : {&px, &py, &pz, &vx, &vy, &vz, &ax, &ay, &az, &angle, &life, &timer})
      a->assign(capacity, 0.0f);
    VYN::srand(1);
    for (float t = 0.0f; t < kLife + 0.5f; t += kFrame) Update(kFrame);
  }
  void Remove(size_t j) {
    --count;
    for (std::vector<float>* a : {&px, &py, &pz, &vx, &vy, &vz, &ax, &ay, &az, &angle, &life, &timer})
      (*a)[j] = (*a)[count];
  }
  void Force(size_t j, float h) {
    if (timer[j] > 0.0f) {
      timer[j] -= h;
      return;
    }
    // The field's sphere, about the origin.
    if (px[j] * px[j] + py[j] * py[j] + pz[j] * pz[j] > kFieldRadius * kFieldRadius) {
      ax[j] = ay[j] = az[j] = 0.0f;
    } else if (mode == UNIFORM) {
      ax[j] = 0.0f, ay[j] = -kMagnitude, az[j] = 0.0f;
    } else {
      VECTOR d(px[j], py[j], pz[j]);
      d.Normalize(kMagnitude);
      ax[j] = d.x, ay[j] = d.y, az[j] = d.z;
    }
    timer[j] = kForceInterval;
  }
  void Update(float dt) {
    for (size_t j = 0; j < count;) {
      life[j] -= dt;
      if (life[j] < 0.0f) {
        Remove(j);
        continue;
      }
      if (mode == NO_FIELD) {
        timer[j] = timer[j] <= 0.0f ? kForceInterval : timer[j] - dt;
      } else {
        Force(j, dt);
      }
      if (mode == RADIAL) {
        vx[j] += ax[j] * dt, vy[j] += ay[j] * dt, vz[j] += az[j] * dt;
        px[j] += vx[j] * dt, py[j] += vy[j] * dt, pz[j] += vz[j] * dt;
      }
      ++j;
    }
    if (mode != RADIAL) {
      const size_t n = count;
      if (mode == UNIFORM)
        for (size_t j = 0; j < n; ++j) vx[j] += ax[j] * dt, vy[j] += ay[j] * dt, vz[j] += az[j] * dt;
      for (size_t j = 0; j < n; ++j) px[j] += vx[j] * dt, py[j] += vy[j] * dt, pz[j] += vz[j] * dt;
    }
    // Emission.
    const float m = rate * dt + remainder;
    const float k = std::floor(m);
    remainder = m - k;
    const float interval = dt / k;
    for (int64_t i = 0; i < static_cast<int64_t>(k); ++i) {
      if (count >= capacity) continue;
      const size_t j = count++;
      px[j] = py[j] = pz[j] = 0.0f;
      const float u1 = Unit(), u2 = Unit(), u3 = Unit();
      MATRIX r = MATRIX::IDENTITY;
      r.SetRotationXYZ(-0.3f + u1 * 0.6f, -0.3f + u2 * 0.6f, 0.0f * u3);
      VECTOR v;
      r.TransformVector(VECTOR(0.0f, 0.0f, 1.0f), v);
      v.Normalize(kSpeed);
      vx[j] = v.x, vy[j] = v.y, vz[j] = v.z;
      ax[j] = ay[j] = az[j] = 0.0f;
      timer[j] = 0.0f;
      life[j] = kLife;
      if (mode != NO_FIELD) Force(j, 0.0f);
      const float o = static_cast<float>(i) * interval;
      life[j] -= o;
      if (mode == RADIAL) Force(j, o);
      vx[j] += ax[j] * o, vy[j] += ay[j] * o, vz[j] += az[j] * o;
      px[j] += vx[j] * o, py[j] += vy[j] * o, pz[j] += vz[j] * o;
    }
  }
};

// Both sides of every row after their warm-up frames: the same live count
// and the same positions.
void CheckAgreement() {
  for (int64_t mode : {NO_FIELD, UNIFORM, RADIAL})
    for (int64_t n : {1000, 10000, 50000}) {
      ENGINE_EMITTER engine(n, mode);
      PLAIN_EMITTER plain(n, mode);
      const VYN::KCORE::PARTICLE_SPRITE_ARRAY& arrays = *engine.emitter->GetParticles();
      const size_t live = static_cast<size_t>(arrays.GetCount());
      float worst = 0.0f;
      for (size_t j = 0; j < std::min(live, plain.count); ++j) {
        const VECTOR p = arrays.GetPosition(static_cast<int32_t>(j));
        worst = std::max({worst, std::fabs(p.x - plain.px[j]), std::fabs(p.y - plain.py[j]),
                          std::fabs(p.z - plain.pz[j])});
      }
      std::printf("particles %lld, field %lld: engine %zu live, plain arrays %zu live; largest position "
                  "difference %.3g\n",
                  static_cast<long long>(n), static_cast<long long>(mode), live, plain.count,
                  static_cast<double>(worst));
      if (live != plain.count || !(worst <= 1e-4f)) {
        std::printf("the two sides disagree\n");
        std::exit(1);
      }
    }
}

void BM_EngineEmitter(benchmark::State& state) {
  ENGINE_EMITTER scene(state.range(0), state.range(1));
  int64_t updated = 0;
  for (auto _ : state) {
    scene.emitter->Update(kFrame, scene.node);
    updated += scene.emitter->GetParticles()->GetCount();
    benchmark::DoNotOptimize(scene.emitter->GetParticles()->GetPositionsX());
  }
  state.SetItemsProcessed(updated);
  state.counters["live"] = static_cast<double>(scene.emitter->GetParticles()->GetCount());
}

void BM_PlainArrays(benchmark::State& state) {
  PLAIN_EMITTER plain(state.range(0), state.range(1));
  int64_t updated = 0;
  for (auto _ : state) {
    plain.Update(kFrame);
    updated += static_cast<int64_t>(plain.count);
    benchmark::DoNotOptimize(plain.px.data());
  }
  state.SetItemsProcessed(updated);
  state.counters["live"] = static_cast<double>(plain.count);
}

void Arguments(benchmark::internal::Benchmark* b) {
  for (int64_t mode : {NO_FIELD, UNIFORM, RADIAL})
    for (int64_t n : {1000, 10000, 50000}) b->Args({n, mode});
  b->ArgNames({"particles", "field"});
}

BENCHMARK(BM_EngineEmitter)->Apply(Arguments);
BENCHMARK(BM_PlainArrays)->Apply(Arguments);

}  // namespace

int main(int argc, char** argv) {
  CheckAgreement();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
