// Fuzzes the light chunk readers: "SPTLIGHT", "PTLIGHT" and "DIRLIGHT",
// versions 3 to 6, each on a live light without a database; the first byte
// picks the kind and the version, the rest is the chunk's data. Whatever the
// bytes, a reader stays inside them, never holds more shadow objects or
// indices than the data could describe, keeps the spot light's angles
// ordered inside [0, pi], and what it kept writes back and reads again to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;

std::unique_ptr<LIGHT_ABC> NewFuzzLight(int32_t kind) {
  switch (kind) {
    case 0: return std::make_unique<SPOT_LIGHT>(SPOT_LIGHT::GetClassDescriptor(), nullptr);
    case 1: return std::make_unique<POINT_LIGHT>(POINT_LIGHT::GetClassDescriptor(), nullptr);
    default: return std::make_unique<DIRECTIONAL_LIGHT>(DIRECTIONAL_LIGHT::GetClassDescriptor(), nullptr);
  }
}

std::vector<uint8_t> WrittenLight(const LIGHT_ABC& light, int32_t version) {
  KCORE::MEM_STREAM out(0);
  light.WriteChunk(out, version);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

size_t ShadowEntries(LIGHT_ABC& light) {
  size_t entries = 0;
  for (auto* list : {&light.GetShadowCasters(), &light.GetShadowReceivers(), &light.GetThirdShadowList()})
    for (const SHADOW_OBJECT& entry : *list) entries += 3 + entry.indices.size();
  return entries;
}

void FuzzLight(std::vector<uint8_t>& body, int32_t kind, int32_t version) {
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  std::unique_ptr<LIGHT_ABC> light = NewFuzzLight(kind);
  const bool whole = light->ReadChunk(in, version);
  if (ShadowEntries(*light) * 4 > body.size()) __builtin_trap();
  const KCORE::LIGHT_SOURCE& record = light->GetRecord();
  if (!(record.GetInnerAngle() >= 0.0f && record.GetInnerAngle() <= record.GetOuterAngle() &&
        record.GetOuterAngle() <= KCORE::LIGHT_SOURCE::MAX_ANGLE))
    __builtin_trap();
  if (!whole) return;
  std::vector<uint8_t> first = WrittenLight(*light, version);
  KCORE::MEM_STREAM again(first.data(), static_cast<int32_t>(first.size()));
  std::unique_ptr<LIGHT_ABC> copy = NewFuzzLight(kind);
  if (!copy->ReadChunk(again, version)) __builtin_trap();
  if (WrittenLight(*copy, version) != first) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> body(data + 1, data + size);
  FuzzLight(body, (data[0] % 12) / 4, 3 + data[0] % 4);
  return 0;
}
