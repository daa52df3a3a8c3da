// Fuzzes the light-track and lightset chunk readers: "LightTrack" version 1
// with the lightset lit (the targets kept) or unlit (applied while read),
// and "Lightset" version 1, on live objects without a database (every
// reference the data names resolves to null). The first byte picks the
// reader, the lit flag and the playing time; the rest is the chunk's data.
// Whatever the bytes, a reader stays inside them, keeps no more records than
// the data could describe (none when unlit), and a kept track, once started,
// reports done within the frames its duration and pass length allow.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Lightsets/LightTrack.h"
#include "3DEngine/Sources/SceneGraph/Lightsets/SeparateLightset.h"
#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;

bool FuzzLit(int32_t) { return true; }
bool FuzzUnlit(int32_t) { return false; }

constexpr float FUZZ_DURATIONS[] = {-25.0f, 0.0f, 16.0f, 250.0f, 1000.0f};
constexpr float FUZZ_FRAME_MS = 16.0f;

// The fewest bytes the kept records could have been read from.
size_t KeptBytes(const LIGHT_TRACK& track) {
  // The lightset id and the mesh count; the material count only when a
  // material record was read.
  size_t bytes = 8 + (track.GetMaterialTracks().empty() ? 0 : 4 + 20 * track.GetMaterialTracks().size());
  for (const MESH_LIGHT_TRACK& mesh : track.GetMeshTracks()) {
    bytes += 12;
    for (const GEOMETRY_LIGHT_TRACK& geometry : mesh.geometries)
      bytes += 8 + 4 * geometry.targets.size() + 13 * geometry.lights.size();
  }
  return bytes;
}

void FuzzTrack(std::vector<uint8_t>& body, bool lit, float duration) {
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  auto track = std::make_unique<LIGHT_TRACK>(LIGHT_TRACK::GetClassDescriptor(), nullptr);
  track->ReadBody(in, lit ? &FuzzLit : &FuzzUnlit);
  const bool empty = track->GetMeshTracks().empty() && track->GetMaterialTracks().empty();
  if (!lit && !empty) __builtin_trap();
  if (!empty && KeptBytes(*track) > body.size()) __builtin_trap();
  for (const MESH_LIGHT_TRACK& mesh : track->GetMeshTracks())
    for (const GEOMETRY_LIGHT_TRACK& geometry : mesh.geometries)
      if (geometry.lights.size() != geometry.records.size() || geometry.lights.size() != geometry.packed.size())
        __builtin_trap();
  if (!track->IsLoaded()) return;
  track->Start(duration, 0);
  // Passes until the end time, the pass that starts there, one spare.
  const int64_t passes = int64_t(duration > 0.0f ? duration / FUZZ_FRAME_MS : 0.0f) + 3;
  const int64_t limit = passes * track->GetPassLength();
  for (int64_t frame = 0;; ++frame) {
    if (frame > limit) __builtin_trap();
    bool done = false;
    track->Update(FUZZ_FRAME_MS, done);
    if (!(track->GetMeshFactor() == track->GetMeshFactor())) __builtin_trap();  // NaN
    if (done) break;
  }
}

void FuzzLightset(std::vector<uint8_t>& body) {
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  auto lightset = std::make_unique<SEPARATE_LIGHTSET>(SEPARATE_LIGHTSET::GetClassDescriptor(), nullptr);
  const bool read = lightset->ReadChunk(in, 1);
  if (read != (body.size() >= 4)) __builtin_trap();
  int32_t id = -1;
  if (read) std::memcpy(&id, body.data(), 4);
  if (lightset->GetLightTrackId() != id) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> body(data + 1, data + size);
  const uint8_t selector = data[0];
  if ((selector & 0x3) == 0x3) {
    FuzzLightset(body);
    return 0;
  }
  FuzzTrack(body, (selector & 0x1) != 0, FUZZ_DURATIONS[(selector >> 2) % 5]);
  return 0;
}
