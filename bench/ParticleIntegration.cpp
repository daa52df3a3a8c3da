// Particle integration of an emitter's flat arrays against the same motion
// over GLM vectors (one array of structures of position, velocity and
// acceleration): 100,000 particles, step 1/60, with acceleration. Then the
// same with the sprite table's camera-facing quads written into a vertex
// buffer in memory after each step, against one GLM loop that moves each
// particle and writes the same four vertices (checked equal before the
// runs). Both sides run in the same program; items per second are particles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <glm/glm.hpp>

#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"
#include "KernelCore/Sources/Display/SpriteTableDx.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace {

using VYN::VECTOR;
using VYN::KCORE::PARTICLE_SHAPE_SPRITE_DATA;
using VYN::KCORE::PARTICLE_SPRITE_ARRAY;

constexpr int32_t kParticles = 100000;
constexpr float kStep = 1.0f / 60.0f;

// Setup stays outside the timed loop, and the particles are not reset between iterations, so each
// step continues from the last one's positions and velocities.
void BM_EngineParticleArrayIntegrate(benchmark::State& state) {
  PARTICLE_SHAPE_SPRITE_DATA shape;
  shape.SetLifeSpan(5);
  PARTICLE_SPRITE_ARRAY particles(kParticles, &shape);
  // The loop index doubles as the particle's slot: the setters rely on the i-th AddParticle having
  // filled slot i.
  for (int32_t i = 0; i < kParticles; ++i) {
    particles.AddParticle();
    particles.SetVelocity(i, VECTOR(float(i % 7), 1, 0));
    particles.SetAcceleration(i, VECTOR(0, -9.8f, 0));
  }
  for (auto _ : state) {
    particles.Integrate(kStep, true);
    benchmark::DoNotOptimize(particles.GetPositionsX());
    // Nothing reads the results, so the array's address is exposed and memory is declared touched;
    // otherwise the optimiser could drop the stores being measured.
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
      // The velocity is advanced first and the position then uses the new value: from rest height
      // with vy = 1, the first step gives vy = 1 - 9.8/60 = 0.837 and y = 0.837/60 = 0.0139.
      p.velocity += p.acceleration * kStep;
      p.position += p.velocity * kStep;
    }
    benchmark::DoNotOptimize(particles.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_GlmParticleIntegrate);

// ---- integration and quads ----

using VYN::MATRIX;
using VYN::KCORE::SPRITE_TABLE_DX;
using VYN::KCORE::SPRITE_VERTEX;

// The view the quads face: turned about y and moved.
MATRIX QuadView() {
  MATRIX view = MATRIX::IDENTITY;
  view.SetRotationY(0.3f);
  view.SetTranslation(VECTOR(1.0f, 2.0f, -30.0f));
  return view;
}

// The table is handed the addresses of this object's own shape and view, so a scene is built in
// place and not copied. The particle array is reached afterwards through the table.
struct QUAD_SCENE {
  PARTICLE_SHAPE_SPRITE_DATA shape;
  SPRITE_TABLE_DX table;
  MATRIX view = QuadView();
  std::vector<SPRITE_VERTEX> vertices = std::vector<SPRITE_VERTEX>(size_t(kParticles) * 4);

  QUAD_SCENE() {
    shape.SetLifeSpan(5);
    // These act as half extents: the GLM side matches them with corners at 0.5 and 0.25 from the
    // centre, a quad 1.0 wide and 0.5 high.
    shape.GetSizeTrack().SetKeyValue(0, VECTOR(0.5f, 0.25f, 1.0f));
    auto* particles = new PARTICLE_SPRITE_ARRAY(kParticles, &shape);
    for (int32_t i = 0; i < kParticles; ++i) {
      particles->AddParticle();
      // Integer division makes rows of y: particle 12,345 starts at x = 45, y = 12 with x velocity
      // 4. GLM_QUAD_SCENE must repeat these formulas exactly.
      particles->SetPosition(i, VECTOR(float(i % 100), float(i / 1000), 0));
      particles->SetVelocity(i, VECTOR(float(i % 7), 1, 0));
      particles->SetAcceleration(i, VECTOR(0, -9.8f, 0));
      particles->SetAngle(i, 0.4f);
      particles->SetRemainingLife(i, 5.0f);
    }
    table.SetShape(&shape);
    table.SetParticleArray(particles);
    table.SetTransformation(&view);
  }
  void Step() {
    table.GetParticleArray()->Integrate(kStep, true);
    // The stride is in bytes but the count is in particles; each one fills four vertices, which is
    // why the buffer holds 4 * kParticles.
    table.FillArray(reinterpret_cast<uint8_t*>(vertices.data()), int32_t(sizeof(SPRITE_VERTEX)), kParticles);
  }
};

struct GLM_QUAD_SCENE {
  std::vector<GlmParticle> particles = std::vector<GlmParticle>(kParticles);
  std::vector<SPRITE_VERTEX> vertices = std::vector<SPRITE_VERTEX>(size_t(kParticles) * 4);
  glm::mat4 view;
  glm::vec3 r, u;
  // Compared bit for bit with the engine's vertices, so it has to equal what the table writes for
  // a shape whose colour was left alone.
  uint32_t colour = 0x00FFFFFFu;

  GLM_QUAD_SCENE() {
    const MATRIX m = QuadView();
    // GLM indexes by column first, so copying index for index turns the engine's rows into
    // columns. The translation's -30 in m.m[3][2] lands in view[3][2], where the product adds it
    // to z.
    for (int c = 0; c < 4; ++c)
      for (int row = 0; row < 4; ++row) view[c][row] = m.m[c][row];  // view * v: the engine's v x M
    for (int32_t i = 0; i < kParticles; ++i)
      particles[size_t(i)] = {glm::vec3(float(i % 100), float(i / 1000), 0), glm::vec3(float(i % 7), 1, 0),
                              glm::vec3(0, -9.8f, 0)};
    // Half edges turned by the angle 0.4 given to the engine's particles: r is about (0.461,
    // 0.195) and u about (-0.097, 0.230). One pair serves the whole scene because size and angle
    // are shared.
    r = glm::vec3(0.5f * std::cos(0.4f), 0.5f * std::sin(0.4f), 0);
    u = glm::vec3(-0.25f * std::sin(0.4f), 0.25f * std::cos(0.4f), 0);
  }
  void Step() {
    SPRITE_VERTEX* out = vertices.data();
    for (GlmParticle& p : particles) {
      // Moving the position before the velocity would shift y by 9.8/3600 = 0.0027 in the first
      // step, more than the 1e-3 that CheckQuadsAgree allows.
      p.velocity += p.acceleration * kStep;
      p.position += p.velocity * kStep;
      // Only the centre goes through the view; the corners are offset afterwards in view space, so
      // the four share one z and the quad faces the viewer.
      const glm::vec3 c = glm::vec3(view * glm::vec4(p.position, 1.0f));
      const glm::vec3 corners[4] = {c - r + u, c + r + u, c + r - u, c - r - u};
      const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int k = 0; k < 4; ++k) *out++ = {corners[k].x, corners[k].y, corners[k].z, colour, uv[k][0], uv[k][1]};
    }
  }
};

// Both sides write the same quads: checked once before the timed runs.
void CheckQuadsAgree() {
  // Both quad benchmarks call this, so the check happens whichever is selected, and the library
  // may enter a benchmark function several times; the flag keeps the two large scenes from being
  // rebuilt each time.
  static bool checked = false;
  if (checked) return;
  checked = true;
  QUAD_SCENE engine;
  GLM_QUAD_SCENE glm;
  engine.Step();
  glm.Step();
  // 997 leaves remainder 1 when divided by 4, so the 402 samples cycle through the corners: vertex
  // 0 is corner 0 of particle 0, vertex 997 corner 1 of particle 249.
  for (size_t i = 0; i < engine.vertices.size(); i += 997) {
    const SPRITE_VERTEX& a = engine.vertices[i];
    const SPRITE_VERTEX& b = glm.vertices[i];
    if (std::fabs(a.x - b.x) > 1e-3f || std::fabs(a.y - b.y) > 1e-3f || std::fabs(a.z - b.z) > 1e-3f ||
        a.colour != b.colour || a.u != b.u || a.v != b.v) {
      std::fprintf(stderr, "quads differ at vertex %zu: (%g %g %g %08X %g %g) against (%g %g %g %08X %g %g)\n", i,
                   a.x, a.y, a.z, a.colour, a.u, a.v, b.x, b.y, b.z, b.colour, b.u, b.v);
      std::abort();
    }
  }
}

void BM_EngineIntegrateAndFillQuads(benchmark::State& state) {
  CheckQuadsAgree();
  QUAD_SCENE scene;
  for (auto _ : state) {
    scene.Step();
    benchmark::DoNotOptimize(scene.vertices.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_EngineIntegrateAndFillQuads);

void BM_GlmIntegrateAndFillQuads(benchmark::State& state) {
  CheckQuadsAgree();
  GLM_QUAD_SCENE scene;
  for (auto _ : state) {
    scene.Step();
    benchmark::DoNotOptimize(scene.vertices.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_GlmIntegrateAndFillQuads);

}  // namespace

BENCHMARK_MAIN();
