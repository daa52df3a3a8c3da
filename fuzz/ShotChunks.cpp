// Fuzzes what shots read: "SHOT_CHK" versions 1 to 9 on a shot that holds
// one key (the first byte picks the version), "CSS_CHK" on a spline shot,
// and the stored images of both classes decoded through their registered
// layouts. Whatever the bytes, nothing is read outside them; a chunk is
// applied whole or not at all (refused: the key stays alone; accepted:
// versions 1 to 5 append, 6 to 9 replace); the speed profile afterwards
// has at least two points whose neighbouring speeds do not sum to 0; and
// the shot can still be sampled, started on a camera and updated, its
// distance never beyond its path length.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Shot/CsShot.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::CSSHOT;
using SINT::SHOT;

void ReadVersion(SHOT& shot, int32_t version, std::vector<uint8_t>& bytes) {
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  auto* instance = static_cast<KCOM::COMMUNICATOR*>(&shot);
  switch (version) {
    case 1: SHOT::ReadChunk<1>(&stream, instance); break;
    case 2: SHOT::ReadChunk<2>(&stream, instance); break;
    case 3: SHOT::ReadChunk<3>(&stream, instance); break;
    case 4: SHOT::ReadChunk<4>(&stream, instance); break;
    case 5: SHOT::ReadChunk<5>(&stream, instance); break;
    case 6: SHOT::ReadChunk<6>(&stream, instance); break;
    case 7: SHOT::ReadChunk<7>(&stream, instance); break;
    case 8: SHOT::ReadChunk<8>(&stream, instance); break;
    default: SHOT::ReadChunk<9>(&stream, instance); break;
  }
}

bool UsableProfile(const SHOT& shot) {
  if (shot.GetSpeedPointCount() < 2) return false;
  for (int32_t i = 1; i < shot.GetSpeedPointCount(); ++i)
    if (shot.GetSpeedPoint(i - 1)->speed + shot.GetSpeedPoint(i)->speed == 0.0f) return false;
  return true;
}

// Samples, starts and updates the shot; the distance stays within the path.
void Exercise(SHOT& shot, const COM_INSTANCE& camera) {
  for (float t : {-1.0f, 0.0f, 0.3f, 0.5f, 1.0f, 2.0f}) {
    shot.EvaluatePosition(t);
    shot.EvaluateOrientation(t);
    shot.EvaluateFov(t);
    shot.EvaluateNear(t);
    shot.EvaluateFar(t);
  }
  shot.AverageSpeed();
  shot.SampledPathLength();
  shot.SetTargetFollowing(false);
  for (float start : {0.0f, 25.0f, 1e30f}) {
    if (!shot.Start(camera, shot.IsHermite(), start)) continue;
    for (int32_t i = 0; i < 4 && !shot.IsFinished(); ++i) {
      shot.Update(33.3f);
      const float distance = shot.GetDistance();
      if (std::isfinite(distance) && std::isfinite(shot.GetRecordedPathLength()) &&
          distance > shot.GetRecordedPathLength())
        __builtin_trap();
    }
    shot.Stop();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 13)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  const uint8_t form = data[0] % 12;
  COM_INSTANCE camera = SINT::SCRIPT_CAMERA::Create();
  if (SINT::SCRIPT_CAMERA::From(camera) == nullptr) __builtin_trap();

  if (form <= 8) {
    const int32_t version = form + 1;
    SHOT shot;
    SINT::SHOT_KEY key;
    key.position = VECTOR(1.0f, 2.0f, 3.0f);
    shot.AddKey(key);
    SINT::SHOT_CHUNK chunk;
    const char* reason = nullptr;
    const bool accepted = SHOT::DecodeChunk(version, bytes.data(), static_cast<uint32_t>(bytes.size()), chunk, reason);
    if (accepted != (reason == nullptr)) __builtin_trap();
    ReadVersion(shot, version, bytes);
    const int32_t expected = !accepted ? 1 : version <= 5 ? 1 + static_cast<int32_t>(chunk.keys.size())
                                                          : static_cast<int32_t>(chunk.keys.size());
    if (shot.GetKeyCount() != expected) __builtin_trap();
    if (!UsableProfile(shot) && (!accepted || version >= 6)) __builtin_trap();
    Exercise(shot, camera);
    return 0;
  }
  if (form == 9) {
    CSSHOT shot;
    shot.AddKey(SINT::SHOT_KEY());
    SINT::SHOT_KEY far;
    far.position = VECTOR(100.0f, 0.0f, 0.0f);
    shot.AddKey(far);
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    CSSHOT::ReadChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(&shot));
    if (!bytes.empty() && shot.IsPlayAsShot() != (bytes[0] == 1)) __builtin_trap();
    // The rest of the bytes name a ray and a plane.
    float v[9] = {};
    if (bytes.size() > 1) std::memcpy(v, bytes.data() + 1, std::min(sizeof(v), bytes.size() - 1));
    const int32_t rays = shot.ComputeRayCrossings(VECTOR(v[0], v[1], v[2]), VECTOR(v[3], v[4], v[5]));
    const int32_t planes =
        shot.ComputePlaneCrossings(VECTOR(v[0], v[1], v[2]), VECTOR(v[3], v[4], v[5]), VECTOR(v[6], v[7], v[8]));
    if (rays < 0 || rays > 10 || planes < 0 || planes > 10) __builtin_trap();
    shot.GetRayCrossing(rays);
    shot.GetPlaneCrossing(-1);
    while (shot.GetPlaneCrossingCount() > 0) shot.RemovePlaneCrossing(0);
    Exercise(shot, camera);
    return 0;
  }
  {
    // Stored images; packed ids of the image are never bound here, and
    // nothing they hold is released.
    SHOT shot;
    CSSHOT csShot;
    SHOT& object = form == 10 ? shot : csShot;
    SetComInstanceReleaseDisabled(true);
    VYN::FUZZ::DecodeStoredImage(object, form == 10 ? SHOT::CLASS_ID : CSSHOT::CLASS_ID, bytes);
    object.SetTarget(COM_INSTANCE());
    SetComInstanceReleaseDisabled(false);
    object.SetTargetFollowing(false);
    Exercise(object, camera);
  }
  return 0;
}
