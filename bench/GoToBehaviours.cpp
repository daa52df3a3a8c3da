// 50 characters walking to addresses for 1,000 frames: the go-to
// behaviours' heading to the target as the behaviours compute it (a turn
// about y from the target's horizontal direction, no object made) and as
// the behaviour was first described (a scratch CHARACTER made, placed,
// turned towards the address and let go at every update), against the same
// heading computed with glm quaternions from the same poses; and the go-to
// behaviours' whole update (the walk requests to each character's human
// motion kit included) through the behaviour-update list.
//
// The characters are CHARACTERs of the game layer given the sample
// character's catalog (TestKit), on a grid, each turned its own way and
// sent to its own address; their kits read a "MOT_KIT" fixture (TestKit)
// and stand, so every update asks for a walk. Each row runs 1,000 frames
// of the 50 characters; time per character-update is reported, and the
// summary gives the ratio to glm of the form the behaviours call. Before
// any timing the three headings are compared over the 50 poses: the
// program stops when either engine form is more than a thousandth of a
// degree from glm's.
#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Dialog/DialogCharacterLink.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"
#include "GameLayer/Sources/ScriptEntity/BehaviourHeading.h"
#include "GameLayer/Sources/ScriptEntity/BehaviourLinks.h"
#include "GameLayer/Sources/ScriptEntity/BehaviourUpdateList.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "TestKit/Sources/MotionKitFixture.h"
#include "TestKit/Sources/SampleCharacterBuilder.h"

namespace {

using namespace VYN;
using SINT::ADDRESS;
using SINT::CHARACTER;

constexpr int kCharacters = 50;
constexpr int kFrames = 1000;
constexpr float kRadiansPerDegree = 3.14159265f / 180.0f;
// The largest gap, in degrees, between an engine heading and glm's.
constexpr float kLargestGap = 1e-3f;

struct ENGINE_GOTOS {
  TEST::LIVE_SAMPLE_CHARACTER figure;
  std::vector<COM_INSTANCE> held;
  std::vector<CHARACTER*> characters;
  std::vector<COM_INSTANCE> addresses;
  ENGINE_GOTOS() {
    SINT::MODULE_SCRIPT_TYPES::Get();
    InitAllClassDescriptors();
    DATABASE_SERVICE::SetDatabankEnabled(false);
    SINT::InstallScriptEntityHooks();
    SINT::InstallMotionHooks();
    SINT::InstallDialogHooks();
    SINT::InstallBehaviourHooks();
    if (!TEST::BuildLiveSampleCharacter(figure)) std::abort();
    const COM_INSTANCE data = TEST::KitFixtureData(TEST::WalkingKit(), held);
    if (data.IsNull()) std::abort();
    for (int i = 0; i < kCharacters; ++i) {
      const COM_INSTANCE reference = CHARACTER::Create(figure.catalog);
      held.push_back(reference);
      CHARACTER* character = CHARACTER::From(reference);
      character->ActivateNode();
      const POINT3D place(100.0f * float(i % 10), 0.0f, 100.0f * float(i / 10));
      character->SetGlobalPosition(place);
      character->SetGlobalRotation(QUATERNION(VECTOR::UNIT_Y, float(i) * 37.0f * kRadiansPerDegree));
      character->SetMotionKitData(data);
      character->CreateMotionKit();
      character->ResetToStand();
      // Far enough never to arrive: every update asks for a walk.
      const float a = float(i) * 53.0f * kRadiansPerDegree;
      addresses.emplace_back(ADDRESS::GetClassDescriptor()->CreateInstance());
      ADDRESS::From(addresses.back())
          ->SetPosition(POINT3D(place.x + 5000.0f * std::sin(a), 0.0f, place.z + 5000.0f * std::cos(a)));
      character->GoToAddress(addresses.back(), 1.0f);
      if (!character->IsGoingTo()) std::abort();
      characters.push_back(character);
    }
  }
};

ENGINE_GOTOS& Engine() {
  static ENGINE_GOTOS gotos;
  return gotos;
}

// The same poses and targets, and the heading with glm: the rotation that
// faces the target's horizontal direction times the inverse of the
// character's, its angle signed by its axis's y, brought into [-180, 180].
struct GLM_GOTOS {
  std::vector<glm::vec3> positions;
  std::vector<glm::quat> rotations;
  std::vector<glm::vec3> targets;
  explicit GLM_GOTOS(ENGINE_GOTOS& engine) {
    for (int i = 0; i < kCharacters; ++i) {
      const POINT3D p = engine.characters[size_t(i)]->GetGlobalPosition();
      const QUATERNION q = engine.characters[size_t(i)]->GetGlobalRotation();
      const POINT3D& t = ADDRESS::From(engine.addresses[size_t(i)])->GetPosition();
      positions.emplace_back(p.x, p.y, p.z);
      rotations.emplace_back(q.w, q.x, q.y, q.z);
      targets.emplace_back(t.x, t.y, t.z);
    }
  }
  float Heading(int i) const {
    const glm::vec3 d = targets[size_t(i)] - positions[size_t(i)];
    const glm::quat facing = glm::angleAxis(std::atan2(d.x, d.z), glm::vec3(0.0f, 1.0f, 0.0f));
    glm::quat turn = facing * glm::inverse(rotations[size_t(i)]);
    if (turn.w < 0.0f) turn = -turn;
    const float angle = glm::degrees(glm::angle(turn));
    const float y = glm::axis(turn).y;
    float heading = y < 0.0f ? -angle : y > 0.0f ? angle : 0.0f;
    if (heading < -180.0f)
      heading += 360.0f;
    else if (heading > 180.0f)
      heading -= 360.0f;
    return heading;
  }
};

void Report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kCharacters);
  state.counters["ns_per_update"] = benchmark::Counter(double(state.iterations()) * kCharacters,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Engine_ScratchCharacterHeading(benchmark::State& state) {
  ENGINE_GOTOS& engine = Engine();
  float sum = 0.0f;
  for (auto _ : state)
    for (int i = 0; i < kCharacters; ++i)
      sum += SINT::ScratchCharacterHeading(*engine.characters[size_t(i)], engine.addresses[size_t(i)]);
  benchmark::DoNotOptimize(sum);
  Report(state);
}

void BM_Engine_DirectHeading(benchmark::State& state) {
  ENGINE_GOTOS& engine = Engine();
  float sum = 0.0f;
  for (auto _ : state)
    for (int i = 0; i < kCharacters; ++i)
      sum += SINT::BehaviourHeading(*engine.characters[size_t(i)],
                                    ADDRESS::From(engine.addresses[size_t(i)])->GetPosition());
  benchmark::DoNotOptimize(sum);
  Report(state);
}

void BM_Glm_Heading(benchmark::State& state) {
  static GLM_GOTOS gotos(Engine());
  float sum = 0.0f;
  for (auto _ : state) {
    for (int i = 0; i < kCharacters; ++i) sum += gotos.Heading(i);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(sum);
  Report(state);
}

// The go-to behaviours' whole update: heading, distance, the walk request
// to the kit and the animation speed.
void BM_Engine_GoToBehaviourUpdate(benchmark::State& state) {
  ENGINE_GOTOS& engine = Engine();
  for (auto _ : state) SINT::UpdateEntityBehaviours();
  benchmark::DoNotOptimize(engine.characters[0]->IsGoingTo());
  Report(state);
}

BENCHMARK(BM_Engine_DirectHeading)->Iterations(kFrames);
BENCHMARK(BM_Engine_ScratchCharacterHeading)->Iterations(kFrames);
BENCHMARK(BM_Glm_Heading)->Iterations(kFrames);
BENCHMARK(BM_Engine_GoToBehaviourUpdate)->Iterations(kFrames);

}  // namespace

int main(int argc, char** argv) {
  // The three headings agree: the largest gap over the 50 poses.
  {
    ENGINE_GOTOS& engine = Engine();
    GLM_GOTOS check(engine);
    float gapScratch = 0.0f;
    float gapDirect = 0.0f;
    for (int i = 0; i < kCharacters; ++i) {
      const float glmHeading = check.Heading(i);
      const float scratch = SINT::ScratchCharacterHeading(*engine.characters[size_t(i)], engine.addresses[size_t(i)]);
      const float direct = SINT::BehaviourHeading(*engine.characters[size_t(i)],
                                                  ADDRESS::From(engine.addresses[size_t(i)])->GetPosition());
      gapScratch = std::max(gapScratch, std::fabs(scratch - glmHeading));
      gapDirect = std::max(gapDirect, std::fabs(direct - glmHeading));
    }
    std::printf("largest heading gap against glm over %d poses: direct %g, scratch character %g degrees\n",
                kCharacters, double(gapDirect), double(gapScratch));
    if (!(gapDirect <= kLargestGap) || !(gapScratch <= kLargestGap)) {
      std::fprintf(stderr, "the engine's headings and glm's differ by more than %g degrees\n", double(kLargestGap));
      return 1;
    }
  }
  return VYN::BENCH::RunWithRatio(argc, argv, "BM_Engine_DirectHeading", "BM_Glm_Heading",
                                  "behaviours' heading / glm (per update)");
}
