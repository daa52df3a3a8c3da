// Particle integration of an emitter's flat arrays against the same motion
// over GLM vectors (one array of structures of position, velocity and
// acceleration): 100,000 particles, step 1/60, with acceleration. Both sides
// run in the same program; items per second are particles.
#include <benchmark/benchmark.h>

#include <vector>

#include <glm/glm.hpp>

#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"

namespace {

using VYN::VECTOR;
using VYN::KCORE::PARTICLE_SHAPE_SPRITE_DATA;
using VYN::KCORE::PARTICLE_SPRITE_ARRAY;

constexpr int32_t kParticles = 100000;
constexpr float kStep = 1.0f / 60.0f;

void BM_EngineParticleArrayIntegrate(benchmark::State& state) {
  PARTICLE_SHAPE_SPRITE_DATA shape;
  shape.SetLifeSpan(5);
  PARTICLE_SPRITE_ARRAY particles(kParticles, &shape);
  for (int32_t i = 0; i < kParticles; ++i) {
    particles.AddParticle();
    particles.SetVelocity(i, VECTOR(float(i % 7), 1, 0));
    particles.SetAcceleration(i, VECTOR(0, -9.8f, 0));
  }
  for (auto _ : state) {
    particles.Integrate(kStep, true);
    benchmark::DoNotOptimize(particles.GetPositionsX());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_EngineParticleArrayIntegrate);

struct GlmParticle {
  glm::vec3 position, velocity, acceleration;
};

void BM_GlmParticleIntegrate(benchmark::State& state) {
  std::vector<GlmParticle> particles(kParticles);
  for (int32_t i = 0; i < kParticles; ++i)
    particles[size_t(i)] = {glm::vec3(0), glm::vec3(float(i % 7), 1, 0), glm::vec3(0, -9.8f, 0)};
  for (auto _ : state) {
    for (GlmParticle& p : particles) {
      p.velocity += p.acceleration * kStep;
      p.position += p.velocity * kStep;
    }
    benchmark::DoNotOptimize(particles.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_GlmParticleIntegrate);

}  // namespace

BENCHMARK_MAIN();
