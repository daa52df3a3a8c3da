// Updating 100 characters a frame, each a skeleton of 24 bones (the sample
// figure's four and a chain of twenty) playing a looping 60-frame clip,
// against a plain loop that samples the same rotation keys (slerp between
// the two keys around the time) and composes the same bone matrices with
// glm (rest times pose, then the father's global).
//
// The engine's side is the real thing: CHARACTERs of the game layer given
// the sample character's catalog (TestKit), added to a WORLD (the skeleton
// built from the catalog on entry, the collision entity listed with the
// collision manager), each playing its own hips animation node bound to the
// clip; one frame is the 3D engine's update (BEHAVIOR_MANAGER::Update: the
// clips sampled, the bones composed, the skins' clusters blended), the
// collision manager's update and the game layer's pass (the entity
// behaviours, the worlds' zone triggering); a second engine row leaves the
// collision manager's pass out. The upper-body mix that a
// character can play over its clip is not in this run (its animation class
// belongs to character motion). Time per character-frame is reported for
// both; the summary gives the ratio.
#include <benchmark/benchmark.h>

#include "bench/BenchRatio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/TrackAnim/TrackData.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/ScriptEntity/BehaviourUpdateList.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "TestKit/Sources/SampleCharacterBuilder.h"

namespace {

using namespace VYN;
using SINT::CHARACTER;

constexpr int kCharacters = 100;
constexpr int kBones = 24;
constexpr int kCycle = TEST::SAMPLE_CHARACTER::CYCLE_FRAMES;
// The hips animation node's methods: bind a clip, loop for ever.
constexpr int32_t kBindClip = 57;
constexpr int32_t kLoopForever = 25;

glm::mat4 ToGlm(const MATRIX& m) {
  // The engine's row-vector matrix is the column-vector matrix transposed:
  // the same 16 floats read as glm's columns.
  glm::mat4 g;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) g[r][c] = m.m[r][c];
  return g;
}

struct ENGINE_CHARACTERS {
  TEST::LIVE_SAMPLE_CHARACTER figure;
  COM_INSTANCE world;
  std::vector<COM_INSTANCE> characters;
  std::vector<COM_INSTANCE> animations;
  ENGINE_CHARACTERS() {
    InitAllClassDescriptors();
    DATABASE_SERVICE::SetDatabankEnabled(false);
    SINT::InstallScriptEntityHooks();
    // The engine's managers exist before anything plays, as in the program.
    M3D::BEHAVIOR_MANAGER::Instance();
    M3D::COLLISION_MANAGER::Instance();
    if (!TEST::BuildLiveSampleCharacter(figure, kBones)) std::abort();
    world.CreateNewFromDescriptor(SINT::WORLD::GetClassDescriptor(), VYN_STRING(""));
    for (int i = 0; i < kCharacters; ++i) {
      COM_INSTANCE reference = CHARACTER::Create(figure.catalog);
      CHARACTER* character = CHARACTER::From(reference);
      // On a grid 100 apart: no two characters' collision volumes meet.
      character->SetGlobalPositionXYZ(100.0f * float(i % 10), 0.0f, 100.0f * float(i / 10));
      character->SetWorldId(world.GetHandle()->GetComId());
      character->OnAddedToWorld();
      if (!character->IsSkeletonBuilt()) std::abort();
      COM_INSTANCE animation(M3D::HIPS_ANIM::GetClassDescriptor()->CreateInstance());
      uint32_t clip = figure.animation.GetWord();
      animation.CallMethod(kBindClip, &clip, nullptr);
      uint32_t on = 1;
      animation.CallMethod(kLoopForever, &on, nullptr);
      character->GetNode()->StartBehavior(animation);
      characters.push_back(reference);
      animations.push_back(animation);
    }
  }
  void Frame(bool collisions = true) {
    M3D::BEHAVIOR_MANAGER::Instance()->Update(1.0f);
    if (collisions) M3D::COLLISION_MANAGER::Instance()->Update();
    SINT::UpdateEntityBehaviours();
    SINT::WORLD::UpdateWorlds();
  }
};

ENGINE_CHARACTERS& Engine() {
  static ENGINE_CHARACTERS characters;
  return characters;
}

// The same clip's rotation and translation keys, the bones' rests and
// fathers, and each character's place.
struct GLM_CHARACTERS {
  std::vector<int> parents;
  std::vector<glm::mat4> rests;
  std::vector<std::vector<float>> times;
  std::vector<std::vector<glm::quat>> keys;
  std::vector<glm::vec3> translations;
  std::vector<glm::mat4> roots;
  std::vector<glm::mat4> globals;
  explicit GLM_CHARACTERS(ENGINE_CHARACTERS& engine)
      : parents(kBones), rests(kBones), times(kBones), keys(kBones), translations(kBones),
        globals(static_cast<size_t>(kCharacters) * kBones) {
    const M3D::SKL_NODE* model = CHARACTER::From(engine.characters[0])->GetSkeletonNode();
    auto* clip = dynamic_cast<M3D::ANIM_PC*>(engine.figure.animation.GetCommunicator(0));
    for (int b = 0; b < kBones; ++b) {
      const M3D::SKL_CHILD& bone = model->GetBones(0)[b];
      parents[size_t(b)] = bone.parent;
      rests[size_t(b)] = ToGlm(bone.rest);
      const TRACK_DATA* track = clip->GetTrack(b + 1);
      for (int32_t k = 0; k < track->GetRotationKeyCount(); ++k) {
        const QUATERNION q = track->GetRotationKey(k);
        times[size_t(b)].push_back(track->GetRotationTime(k));
        keys[size_t(b)].push_back(glm::quat(q.w, q.x, q.y, q.z));
      }
      const VECTOR& t = track->GetTranslationKey(0);
      translations[size_t(b)] = glm::vec3(t.x, t.y, t.z);
    }
    for (const COM_INSTANCE& reference : engine.characters)
      roots.push_back(ToGlm(CHARACTER::From(reference)->GetNode()->GetGlobalMatrix()));
  }
  glm::mat4 Pose(int b, float t) const {
    const std::vector<float>& time = times[size_t(b)];
    const std::vector<glm::quat>& key = keys[size_t(b)];
    size_t k = 0;
    while (k + 2 < time.size() && time[k + 1] <= t) ++k;
    const float span = time[k + 1] - time[k];
    const float f = span > 0.0f ? (t - time[k]) / span : 0.0f;
    glm::mat4 pose = glm::mat4_cast(glm::slerp(key[k], key[k + 1], f));
    pose[3] = glm::vec4(translations[size_t(b)], 1.0f);
    return pose;
  }
  void Frame(float frame) {
    const float t = frame - float(kCycle) * std::floor(frame / float(kCycle));
    for (int c = 0; c < kCharacters; ++c) {
      glm::mat4* global = &globals[size_t(c) * kBones];
      for (int b = 0; b < kBones; ++b) {
        const int p = parents[size_t(b)];
        global[b] = (p >= 0 ? global[p] : roots[size_t(c)]) * rests[size_t(b)] * Pose(b, t);
      }
    }
  }
};

void BM_Engine_CharacterUpdate(benchmark::State& state) {
  ENGINE_CHARACTERS& characters = Engine();
  float sum = 0.0f;
  for (auto _ : state) {
    characters.Frame();
    sum += CHARACTER::From(characters.characters[0])->GetSkeletonNode()->GetBonePosition(kBones - 1).y;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kCharacters);
  state.counters["ns_per_character"] =
      benchmark::Counter(double(state.iterations()) * kCharacters,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same frame without the collision manager's pass (its entity pairs),
// to tell the clips and bones from the collisions.
void BM_Engine_CharacterUpdateWithoutCollisionPass(benchmark::State& state) {
  ENGINE_CHARACTERS& characters = Engine();
  float sum = 0.0f;
  for (auto _ : state) {
    characters.Frame(false);
    sum += CHARACTER::From(characters.characters[0])->GetSkeletonNode()->GetBonePosition(kBones - 1).y;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kCharacters);
  state.counters["ns_per_character"] =
      benchmark::Counter(double(state.iterations()) * kCharacters,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Glm_CharacterUpdate(benchmark::State& state) {
  static GLM_CHARACTERS characters(Engine());
  float frame = 0.0f;
  float sum = 0.0f;
  for (auto _ : state) {
    frame += 1.0f;
    characters.Frame(frame);
    sum += characters.globals[kBones - 1][3][1];
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kCharacters);
  state.counters["ns_per_character"] =
      benchmark::Counter(double(state.iterations()) * kCharacters,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Engine_CharacterUpdate);
BENCHMARK(BM_Engine_CharacterUpdateWithoutCollisionPass);
BENCHMARK(BM_Glm_CharacterUpdate);

}  // namespace

int main(int argc, char** argv) {
  // The two sides compute the same bones: after 22 frames from the start
  // (between two keys), the largest gap between their bone positions.
  {
    ENGINE_CHARACTERS& engine = Engine();
    GLM_CHARACTERS check(engine);
    constexpr int kFrames = 22;
    for (int f = 0; f < kFrames; ++f) engine.Frame();
    check.Frame(float(kFrames));
    float gap = 0.0f;
    const M3D::SKL_NODE* node = CHARACTER::From(engine.characters[5])->GetSkeletonNode();
    for (int b = 0; b < kBones; ++b) {
      const VECTOR p = node->GetBonePosition(b);
      const glm::vec4& q = check.globals[size_t(5) * kBones + size_t(b)][3];
      gap = std::max(gap, std::fabs(p.x - q.x) + std::fabs(p.y - q.y) + std::fabs(p.z - q.z));
    }
    std::printf("largest bone position gap, engine against glm, after %d frames: %g\n", kFrames, double(gap));
  }
  return VYN::BENCH::RunWithRatio(argc, argv, "BM_Engine_CharacterUpdate", "BM_Glm_CharacterUpdate",
                                  "engine / glm (per character-frame)");
}
