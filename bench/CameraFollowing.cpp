// One frame of N target-following script cameras and N camera icons. The
// engine's side is the real thing: cameras and icons made through their
// classes (each with its run-time node and engine camera), the cameras
// following moving targets with factors 0.5 (the smoothed path: the target
// and offset frames, their product, the current and desired rotations split
// into pitch, heading and remainder, three slerps and the recombination,
// then the node's position and rotation written), the icons stepped by the
// camera icons' pass with a full-ish stick (the node's rotation split, the
// pitch room, the speeds, two offset rotations, two slerps, the product and
// the node's rotation written). The peer does the same products,
// decompositions and slerps with GLM on plain arrays in one loop. Before
// any timing both sides run a few frames from the same start and every
// camera's position and rotation and every icon's rotation are compared;
// the program stops when they differ. Cameras plus icons per second are
// reported for both; the summary gives the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "bench/BenchRatio.h"

namespace {

using VYN::COM_INSTANCE;
using VYN::POINT3D;
using VYN::QUATERNION;
using VYN::VECTOR;
using VYN::SINT::SCRIPT_CAMERA;
using VYN::SINT::SCRIPT_CAMERA_ICO;

constexpr int kCount = 500;
constexpr float kFrameMs = 33.333332f;

// Where target i stands at time t, and how it is turned.
void TargetPose(int i, float t, float& x, float& z, float& heading) {
  x = static_cast<float>(i % 25) * 10.0f + 3.0f * std::sin(t + 0.1f * static_cast<float>(i));
  z = static_cast<float>(i / 25) * 10.0f + 3.0f * std::cos(t);
  heading = 0.5f * t + 0.01f * static_cast<float>(i);
}

struct ENGINE_SIDE {
  std::vector<COM_INSTANCE> targets, cameras, icons;
  ENGINE_SIDE() {
    VYN::SINT::MODULE_SCRIPT_TYPES::Get();
    VYN::InitAllClassDescriptors();
    VYN::DATABASE_SERVICE::SetDatabankEnabled(false);
    for (int i = 0; i < kCount; ++i) {
      targets.push_back(VYN::TEST::PLAIN_SCRIPT_ENTITY::Create());
      VYN::SINT::SCRIPT_ENTITY_ABC::From(targets.back())->CreateNode();
      cameras.push_back(SCRIPT_CAMERA::Create());
      SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(cameras.back());
      camera->SetTarget(targets.back());
      camera->SetOffset(VECTOR(0.0f, 3.0f, -8.0f));
      camera->SetOffsetRotation(QUATERNION(0.9848077f, 0.17364818f, 0.0f, 0.0f));
      camera->SetPositionFollowFactors(0.5f, 0.5f, 0.5f);
      camera->SetRotationFollowFactors(0.5f, 0.5f, 0.5f);
      camera->UpdateAttachment();  // the first step snaps
      icons.push_back(SCRIPT_CAMERA_ICO::Create());
      SCRIPT_CAMERA_ICO* icon = SCRIPT_CAMERA_ICO::From(icons.back());
      icon->SetGlobalRotation(QUATERNION(0.9659258f, -0.25881904f, 0.0f, 0.0f));
      icon->Activate();
      icon->SetStick(700 - i % 300, 400 - i % 900);
    }
  }
};

ENGINE_SIDE& Engine() {
  static ENGINE_SIDE side;
  return side;
}

// The targets move as their own animations would move them.
void MoveEngineTargets(ENGINE_SIDE& side, float t) {
  for (int i = 0; i < kCount; ++i) {
    float x, z, heading;
    TargetPose(i, t, x, z, heading);
    auto* target = VYN::SINT::SCRIPT_ENTITY_ABC::From(side.targets[static_cast<size_t>(i)]);
    target->SetGlobalPosition(POINT3D(x, 0.0f, z));
    target->SetGlobalRotation(QUATERNION(std::cos(0.5f * heading), 0.0f, std::sin(0.5f * heading), 0.0f));
  }
}

void EngineStep(ENGINE_SIDE& side) {
  for (const COM_INSTANCE& camera : side.cameras) SCRIPT_CAMERA::From(camera)->UpdateAttachment();
  SCRIPT_CAMERA_ICO::UpdateCameraIcons(kFrameMs);
}

void BM_Engine_FollowAndLook(benchmark::State& state) {
  ENGINE_SIDE& side = Engine();
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    state.PauseTiming();
    MoveEngineTargets(side, t);
    state.ResumeTiming();
    EngineStep(side);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount * 2);
}

// ---- the peer: the same arithmetic with GLM ----

// Rows of a row-vector matrix as the engine keeps them: row 2 is the Z axis.
glm::vec3 ZAxis(const glm::quat& q) { return q * glm::vec3(0.0f, 0.0f, 1.0f); }

void Decompose(const glm::quat& q, glm::quat& pitch, glm::quat& heading, glm::quat& rest) {
  const glm::vec3 z = ZAxis(q);
  glm::vec3 f(z.x, 0.0f, z.z);
  const float length = glm::length(f);
  if (length > 1e-6f) f /= length;
  heading = glm::rotation(glm::vec3(0.0f, 0.0f, 1.0f), f);
  float a = std::acos(std::clamp(glm::dot(f, z), -1.0f, 1.0f));
  if (z.y > 0.0f) a = -a;
  pitch = glm::angleAxis(a, glm::vec3(1.0f, 0.0f, 0.0f));
  const glm::mat3 hp = glm::mat3_cast(heading * pitch);
  rest = glm::quat_cast(glm::transpose(hp) * glm::mat3_cast(q));
}

struct PEER_CAMERA {
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};
struct PEER_ICON {
  glm::quat rotation{0.9659258f, -0.25881904f, 0.0f, 0.0f};
  glm::quat yawOffset{1.0f, 0.0f, 0.0f, 0.0f}, pitchOffset{1.0f, 0.0f, 0.0f, 0.0f};
  float yaw = 0.0f, pitch = 0.0f, clock = 0.0f, last = 0.0f;
  int stickX = 0, stickY = 0;
};

struct PEER_SIDE {
  std::vector<PEER_CAMERA> cameras;
  std::vector<PEER_ICON> icons;
  std::vector<glm::mat4> targets;
  PEER_SIDE() : cameras(kCount), icons(kCount), targets(kCount, glm::mat4(1.0f)) {
    for (int i = 0; i < kCount; ++i) {
      icons[static_cast<size_t>(i)].stickX = 700 - i % 300;
      icons[static_cast<size_t>(i)].stickY = 400 - i % 900;
    }
  }
};

void MovePeerTargets(PEER_SIDE& side, float t) {
  for (int i = 0; i < kCount; ++i) {
    float x, z, heading;
    TargetPose(i, t, x, z, heading);
    glm::mat4 m = glm::mat4_cast(glm::angleAxis(heading, glm::vec3(0.0f, 1.0f, 0.0f)));
    m[3] = glm::vec4(x, 0.0f, z, 1.0f);
    side.targets[static_cast<size_t>(i)] = m;
  }
}

void PeerStep(PEER_SIDE& side) {
  std::vector<PEER_CAMERA>& cameras = side.cameras;
  std::vector<PEER_ICON>& icons = side.icons;
  const std::vector<glm::mat4>& targets = side.targets;
  const glm::quat offsetRotation(0.9848077f, 0.17364818f, 0.0f, 0.0f);
  const glm::vec3 offset(0.0f, 3.0f, -8.0f);
  {
    for (int i = 0; i < kCount; ++i) {
      PEER_CAMERA& c = cameras[static_cast<size_t>(i)];
      const glm::mat4& target = targets[static_cast<size_t>(i)];
      // Target frame x offset frame, then the desired position and rotation.
      glm::mat4 offsetFrame = glm::mat4_cast(offsetRotation);
      offsetFrame[3] = glm::vec4(offset, 1.0f);
      const glm::mat4 desired = target * offsetFrame;
      const glm::vec3 desiredPosition(desired[3]);
      const glm::quat desiredRotation = glm::normalize(glm::quat_cast(glm::mat3(desired)));
      c.position = 0.5f * c.position + 0.5f * desiredPosition;
      glm::quat cp, ch, cr, dp, dh, dr;
      Decompose(c.rotation, cp, ch, cr);
      Decompose(desiredRotation, dp, dh, dr);
      const glm::quat p = glm::normalize(glm::slerp(glm::normalize(cp), glm::normalize(dp), 0.5f));
      const glm::quat h = glm::normalize(glm::slerp(glm::normalize(ch), glm::normalize(dh), 0.5f));
      const glm::quat r = glm::normalize(glm::slerp(glm::normalize(cr), glm::normalize(dr), 0.5f));
      c.rotation = glm::normalize(r * h * p);
    }
    for (PEER_ICON& icon : icons) {
      icon.clock += kFrameMs;
      glm::quat p, h, r;
      Decompose(icon.rotation, p, h, r);
      const glm::quat limit(0.70710677f, icon.stickY >= 0 ? -0.70710677f : 0.70710677f, 0.0f, 0.0f);
      const glm::quat d = limit * glm::inverse(p);
      const float room = std::min(90.0f, std::fabs(glm::degrees(glm::pitch(d))));
      const float yawTarget = static_cast<float>(icon.stickX) * 0.09f;
      const float pitchTarget = static_cast<float>(icon.stickY) * room / 1000.0f;
      const float elapsed = icon.clock - icon.last;
      const float dYaw = yawTarget - icon.yaw, dPitch = pitchTarget - icon.pitch;
      const float tYaw = std::fabs(dYaw) / 0.1f, tPitch = std::fabs(dPitch) / 0.1f;
      float yawSpeed = 0.1f, pitchSpeed = 0.1f;
      if (tYaw > tPitch && tYaw >= 0.00001f && std::fabs(dPitch) > 0.0f)
        pitchSpeed = std::fabs(dPitch) / tYaw;
      else if (tPitch >= 0.00001f && std::fabs(dYaw) > 0.0f)
        yawSpeed = std::fabs(dYaw) / tPitch;
      const float newYaw = elapsed * yawSpeed < std::fabs(dYaw) ? icon.yaw + std::copysign(elapsed * yawSpeed, dYaw)
                                                                : yawTarget;
      const float newPitch = elapsed * pitchSpeed < std::fabs(dPitch)
                                 ? icon.pitch + std::copysign(elapsed * pitchSpeed, dPitch)
                                 : pitchTarget;
      const glm::quat y = glm::angleAxis(glm::radians(-newYaw), glm::vec3(0.0f, 1.0f, 0.0f));
      const glm::quat x = glm::angleAxis(glm::radians(-newPitch), glm::vec3(1.0f, 0.0f, 0.0f));
      icon.yawOffset = glm::slerp(y, icon.yawOffset, 0.9f);
      icon.pitchOffset = glm::slerp(x, icon.pitchOffset, 0.9f);
      icon.rotation = r * h * icon.yawOffset * p * icon.pitchOffset;
      icon.yaw = newYaw;
      icon.pitch = newPitch;
      icon.last = icon.clock;
    }
  }
}

void BM_Glm_FollowAndLook(benchmark::State& state) {
  static PEER_SIDE side;
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.01f;
    state.PauseTiming();
    MovePeerTargets(side, t);
    state.ResumeTiming();
    PeerStep(side);
    benchmark::DoNotOptimize(side.cameras.data());
    benchmark::DoNotOptimize(side.icons.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount * 2);
}

// Both sides from the same start, frames 1 to 5 of the timed loop's target
// motion: false (printed) when a camera's position or rotation or an icon's
// rotation differs by more than rounding. The engine's cameras snapped to
// their targets at rest when they were made; the peer's start there too.
bool SameFrames() {
  ENGINE_SIDE& engine = Engine();
  PEER_SIDE peer;
  for (int i = 0; i < kCount; ++i) {
    SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(engine.cameras[static_cast<size_t>(i)]);
    const POINT3D p = camera->GetGlobalPosition();
    const QUATERNION q = camera->GetGlobalRotation();
    peer.cameras[static_cast<size_t>(i)].position = glm::vec3(p.x, p.y, p.z);
    peer.cameras[static_cast<size_t>(i)].rotation = glm::quat(q.w, q.x, q.y, q.z);
  }
  float t = 0.0f;
  for (int frame = 0; frame < 5; ++frame) {
    t += 0.01f;
    MoveEngineTargets(engine, t);
    EngineStep(engine);
    MovePeerTargets(peer, t);
    PeerStep(peer);
  }
  float position = 0.0f, rotation = 0.0f, icon = 0.0f;
  for (int i = 0; i < kCount; ++i) {
    const size_t k = static_cast<size_t>(i);
    SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(engine.cameras[k]);
    const POINT3D p = camera->GetGlobalPosition();
    const QUATERNION q = camera->GetGlobalRotation();
    position = std::max(position, glm::length(glm::vec3(p.x, p.y, p.z) - peer.cameras[k].position));
    rotation = std::max(rotation, 1.0f - std::fabs(glm::dot(glm::quat(q.w, q.x, q.y, q.z), peer.cameras[k].rotation)));
    const QUATERNION r = SCRIPT_CAMERA_ICO::From(engine.icons[k])->GetGlobalRotation();
    icon = std::max(icon, 1.0f - std::fabs(glm::dot(glm::quat(r.w, r.x, r.y, r.z), peer.icons[k].rotation)));
  }
  std::printf("engine against peer: %d cameras and %d icons after 5 frames; largest differences: camera position "
              "%g, camera rotation 1 - |dot| %g, icon rotation 1 - |dot| %g\n",
              kCount, kCount, position, rotation, icon);
  return position < 0.001f && rotation < 0.000001f && icon < 0.000001f;
}

BENCHMARK(BM_Engine_FollowAndLook);
BENCHMARK(BM_Glm_FollowAndLook);

}  // namespace

int main(int argc, char** argv) {
  if (!SameFrames()) {
    std::fprintf(stderr, "the engine and the peer do not move the cameras alike: nothing is timed\n");
    return 1;
  }
  return VYN::BENCH::RunWithRatio(argc, argv, "BM_Engine_FollowAndLook", "BM_Glm_FollowAndLook",
                                  "engine cameras and icons / plain glm loop");
}
