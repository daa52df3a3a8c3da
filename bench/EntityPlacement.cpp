// Placing and turning N script entities a frame through their script methods
// by number, as the script machine calls them: per entity method 17 (global
// position from three floats), 19 (global rotation from a quaternion), 23
// (rotation by angles: the global matrix split into pitch, heading and the
// rest, the first two turned, recombined, then turned about Z) and 18 (the
// global position read back). The engine's side is the real thing: entities
// made through their class with run-time nodes, each call through the class
// descriptor's method table, unpacking its argument block. The peer does the
// same matrix work on a plain array of glm::mat4 in one loop: translation,
// rotation from the quaternion, the split into Euler angles about X and Y and
// the rest, the turned rotation rebuilt and the Z turn applied, and the
// translation read back. Before any timing both sides place and turn every
// entity for a few frames and their global positions and rotations are
// compared; the program stops when they differ. Entities per second are
// reported for both; the summary gives the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "bench/BenchRatio.h"

namespace {

using VYN::COM_INSTANCE;
using VYN::SINT::SCRIPT_ENTITY_ABC;

constexpr int kEntities = 1000;

struct FRAME_ARGUMENTS {
  float position[3];
  float rotation[4];  // x, y, z, w
  float angles[3];
};

FRAME_ARGUMENTS ArgumentsOf(int i, float t) {
  const float heading = 0.001f * static_cast<float>(i % 360) + t;
  FRAME_ARGUMENTS a{};
  a.position[0] = static_cast<float>(i % 40) + t;
  a.position[1] = 0.5f * static_cast<float>(i % 7);
  a.position[2] = -static_cast<float>(i / 40);
  a.rotation[0] = 0.0f;
  a.rotation[1] = std::sin(0.5f * heading);
  a.rotation[2] = 0.0f;
  a.rotation[3] = std::cos(0.5f * heading);
  a.angles[0] = 0.01f;
  a.angles[1] = 0.02f;
  a.angles[2] = 0.005f;
  return a;
}

struct ENGINE_ENTITIES {
  std::vector<COM_INSTANCE> entities;
  VYN::KCOM::CLASS_DESCRIPTOR* methods = nullptr;
  ENGINE_ENTITIES() {
    VYN::InitAllClassDescriptors();
    VYN::DATABASE_SERVICE::SetDatabankEnabled(false);
    methods = SCRIPT_ENTITY_ABC::GetClassDescriptor();
    for (int i = 0; i < kEntities; ++i) {
      entities.push_back(VYN::TEST::PLAIN_SCRIPT_ENTITY::Create());
      SCRIPT_ENTITY_ABC::From(entities.back())->CreateNode();
    }
  }
};

// One engine frame at time t: the sum of the positions read back.
float EngineFrame(ENGINE_ENTITIES& world, float t) {
  float sum = 0.0f;
  {
    for (int i = 0; i < kEntities; ++i) {
      const FRAME_ARGUMENTS a = ArgumentsOf(i, t);
      COM_INSTANCE& self = world.entities[static_cast<size_t>(i)];
      // The blocks as the machine packs them: three floats; a QUATERNION;
      // an ANGLE3D.
      uint8_t position[12], rotation[16], angles[12];
      std::memcpy(position, a.position, sizeof(position));
      std::memcpy(rotation, a.rotation, sizeof(rotation));
      std::memcpy(angles, a.angles, sizeof(angles));
      float placed[3];
      world.methods->CallMethod(SCRIPT_ENTITY_ABC::METHOD_SET_GLOBAL_POSITION_XYZ, &self, nullptr, position);
      world.methods->CallMethod(SCRIPT_ENTITY_ABC::METHOD_SET_GLOBAL_ROTATION, &self, nullptr, rotation);
      world.methods->CallMethod(SCRIPT_ENTITY_ABC::METHOD_ROTATE_BY_ANGLES, &self, nullptr, angles);
      world.methods->CallMethod(SCRIPT_ENTITY_ABC::METHOD_GET_GLOBAL_POSITION, &self, placed, nullptr);
      sum += placed[0];
    }
  }
  return sum;
}

ENGINE_ENTITIES& EngineWorld() {
  static ENGINE_ENTITIES world;
  return world;
}

void BM_Engine_PlaceAndTurnByNumber(benchmark::State& state) {
  ENGINE_ENTITIES& world = EngineWorld();
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.001f;
    benchmark::DoNotOptimize(EngineFrame(world, t));
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}

// One peer frame at time t: the sum of the positions read back.
float PeerFrame(std::vector<glm::mat4>& globals, float t) {
  float sum = 0.0f;
  {
    for (int i = 0; i < kEntities; ++i) {
      const FRAME_ARGUMENTS a = ArgumentsOf(i, t);
      glm::mat4& m = globals[static_cast<size_t>(i)];
      // Position, then the rotation part from the quaternion.
      m[3] = glm::vec4(a.position[0], a.position[1], a.position[2], 1.0f);
      const glm::quat q(a.rotation[3], a.rotation[0], a.rotation[1], a.rotation[2]);
      const glm::vec4 translation = m[3];
      m = glm::mat4_cast(q);
      m[3] = translation;
      // Split into pitch (X), heading (Y) and the rest (Z), turn the first
      // two, rebuild, normalise, then turn about Z.
      float heading = 0.0f, pitch = 0.0f, roll = 0.0f;
      glm::extractEulerAngleYXZ(m, heading, pitch, roll);
      const glm::quat turnedPitch = glm::angleAxis(pitch, glm::vec3(1, 0, 0)) * glm::angleAxis(a.angles[0], glm::vec3(1, 0, 0));
      const glm::quat turnedHeading =
          glm::angleAxis(heading, glm::vec3(0, 1, 0)) * glm::angleAxis(a.angles[1], glm::vec3(0, 1, 0));
      const glm::quat rest = glm::angleAxis(roll, glm::vec3(0, 0, 1));
      const glm::quat rotation = glm::normalize(rest * turnedHeading * turnedPitch);
      glm::mat4 turned = glm::mat4_cast(rotation);
      turned[3] = translation;
      m = turned * glm::rotate(glm::mat4(1.0f), a.angles[2], glm::vec3(0, 0, 1));
      m[3] = translation;
      sum += m[3][0];
    }
  }
  return sum;
}

void BM_Glm_PlaceAndTurn(benchmark::State& state) {
  static std::vector<glm::mat4> globals(kEntities, glm::mat4(1.0f));
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.001f;
    benchmark::DoNotOptimize(PeerFrame(globals, t));
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}

// Three frames on both sides from the same start, then every entity's
// global position and rotation compared: false (printed) when they differ
// by more than rounding.
bool SamePlacements() {
  ENGINE_ENTITIES& world = EngineWorld();
  std::vector<glm::mat4> globals(kEntities, glm::mat4(1.0f));
  for (float t : {0.5f, 1.25f, 2.0f}) {
    EngineFrame(world, t);
    PeerFrame(globals, t);
  }
  float position = 0.0f, rotation = 0.0f;
  for (int i = 0; i < kEntities; ++i) {
    SCRIPT_ENTITY_ABC* entity = SCRIPT_ENTITY_ABC::From(world.entities[static_cast<size_t>(i)]);
    const VYN::POINT3D p = entity->GetGlobalPosition();
    const VYN::QUATERNION q = entity->GetGlobalRotation();
    const glm::mat4& m = globals[static_cast<size_t>(i)];
    const glm::quat peer = glm::normalize(glm::quat_cast(glm::mat3(m)));
    position = std::max(position, glm::length(glm::vec3(p.x, p.y, p.z) - glm::vec3(m[3])));
    rotation = std::max(rotation, 1.0f - std::fabs(glm::dot(glm::quat(q.w, q.x, q.y, q.z), peer)));
  }
  std::printf("engine against peer: %d entities; largest differences: position %g, rotation 1 - |dot| %g\n",
              kEntities, position, rotation);
  // The turns are small (a hundredth of a radian): a wrong one shows above 1e-6.
  return position < 0.001f && rotation < 0.000001f;
}

BENCHMARK(BM_Engine_PlaceAndTurnByNumber);
BENCHMARK(BM_Glm_PlaceAndTurn);

}  // namespace

int main(int argc, char** argv) {
  if (!SamePlacements()) {
    std::fprintf(stderr, "the engine and the peer do not place the entities alike: nothing is timed\n");
    return 1;
  }
  return VYN::BENCH::RunWithRatio(argc, argv, "BM_Engine_PlaceAndTurnByNumber", "BM_Glm_PlaceAndTurn",
                                  "engine by number / plain glm loop");
}
