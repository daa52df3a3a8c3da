// Fuzzes the data of triggers, glows, primitive sets and 3D interfaces: the
// "TRIGGER " chunk (versions 1 and 2), the "GLOW____" chunk (versions 0 and
// 1) and the stored images of the four classes, decoded through their
// registered layouts with slots resolved to blocks of the input. The first
// byte picks the reader; the rest is the data. Whatever the bytes, a reader
// stays inside them, never keeps more volumes or elements than the bytes
// could describe, and what it kept can be used, written and read again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Glow/Glow.h"
#include "3DEngine/Sources/SceneGraph/Entities/Interface3D/Interface3D.h"
#include "3DEngine/Sources/SceneGraph/Entities/PrimitiveSet/PrimitiveSet.h"
#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "FuzzImageSupport.h"
#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;
using VYN::FUZZ::DecodeStoredImage;
using VYN::FUZZ::ReadChunkBody;

// Exercises what a trigger kept.
void UseTrigger(TRIGGER& trigger) {
  NODE node;
  VECTOR centre;
  trigger.GetVolumesCenter(centre);
  trigger.ContainsPoint(VECTOR(1.0f, 2.0f, 3.0f), node);
  for (int32_t i = -1; i <= trigger.GetVolumeCount(); ++i) trigger.GetVolumeDisplayColor(i);
  trigger.UpdateObjectState(7, node, KCORE::AABB(-1, -1, -1, 1, 1, 1), 1.0f);
  trigger.UpdateObjectState(7, node, KCORE::AABB(-1, -1, -1, 1, 1, 1), 4.0f);
}

void FuzzTriggerChunk(std::vector<uint8_t>& body, int32_t version) {
  TRIGGER trigger(TRIGGER::GetClassDescriptor(), nullptr);
  if (!ReadChunkBody(body, [&](KCORE::IO_STREAM& s) { return trigger.ReadBody(s, version); })) {
    if (trigger.GetVolumeCount() != 0 || !trigger.IsActive()) __builtin_trap();
    return;
  }
  if (static_cast<size_t>(trigger.GetVolumeCount()) * 96 > body.size()) __builtin_trap();
  UseTrigger(trigger);
  KCORE::MEM_STREAM out(0);
  trigger.WriteBody(out);
  std::vector<uint8_t> written(out.GetBuffer(), out.GetBuffer() + out.GetSize());
  TRIGGER copy(TRIGGER::GetClassDescriptor(), nullptr);
  if (!ReadChunkBody(written, [&](KCORE::IO_STREAM& s) { return copy.ReadBody(s, 2); })) __builtin_trap();
  if (copy.GetVolumeCount() != trigger.GetVolumeCount()) __builtin_trap();
}

// Exercises what a glow kept: every element operation at the edges of the
// element range.
void UseGlow(GLOW& glow) {
  const int32_t count = glow.GetElementCount();
  if (static_cast<size_t>(count) > static_cast<size_t>(GLOW::MAX_ELEMENTS)) __builtin_trap();
  for (int32_t i : {-1, 0, count - 1, count}) {
    glow.SetElement(i, 1.0f, 2.0f, 3.0f, 4.0f);
    glow.SetElementColorARGB(i, 1, 2, 3, 4);
    glow.SetElementFlag(i, 1);
    if (i >= 0 && i < count) glow.ComputeElementColor(i, 0.5f);
  }
  COLOR colour;
  float x = 0.0f, y = 0.0f;
  glow.ComputeAppearance(0.5f, colour, x, y);
}

void FuzzGlowChunk(std::vector<uint8_t>& body, int32_t version) {
  GLOW glow(GLOW::GetClassDescriptor(), nullptr);
  if (!ReadChunkBody(body, [&](KCORE::IO_STREAM& s) { return glow.ReadBody(s, version); })) {
    if (glow.GetElementCount() != 0 || glow.GetFlags() != GLOW::DEFAULT_FLAGS) __builtin_trap();
    return;
  }
  if (static_cast<size_t>(glow.GetElementCount()) * 65 > body.size()) __builtin_trap();
  if ((glow.GetFlags() & GLOW::MODE_FLAGS) == 0 || !glow.IsReady()) __builtin_trap();
  UseGlow(glow);
  KCORE::MEM_STREAM out(0);
  glow.WriteBody(out);
  std::vector<uint8_t> written(out.GetBuffer(), out.GetBuffer() + out.GetSize());
  GLOW copy(GLOW::GetClassDescriptor(), nullptr);
  if (!ReadChunkBody(written, [&](KCORE::IO_STREAM& s) { return copy.ReadBody(s, 1); })) __builtin_trap();
  if (copy.GetElementCount() != glow.GetElementCount()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  // Packed ids are never bound here: nothing they hold is released.
  SetComInstanceReleaseDisabled(true);
  switch (data[0] % 8) {
    case 0: FuzzTriggerChunk(bytes, 1); break;
    case 1: FuzzTriggerChunk(bytes, 2); break;
    case 2: {
      TRIGGER trigger(TRIGGER::GetClassDescriptor(), nullptr);
      DecodeStoredImage(trigger, TRIGGER::CLASS_ID, bytes);
      if (static_cast<size_t>(trigger.GetVolumeCount()) * 100 > bytes.size()) __builtin_trap();
      UseTrigger(trigger);
      break;
    }
    case 3: {
      PRIMITIVE_SET set(PRIMITIVE_SET::GetClassDescriptor(), nullptr);
      DecodeStoredImage(set, PRIMITIVE_SET::CLASS_ID, bytes);
      // Each list lies in the data (lists may share bytes).
      if (set.GetLines().size() * 32 > bytes.size() || set.GetTriangles().size() * 48 > bytes.size()) __builtin_trap();
      RAY_CAST_PARAMETERS query(RAY(VECTOR(0, 10, 0), VECTOR(0, -1, 0)));
      query.primitiveFlag = 1;
      bool descend = false;
      set.RayCast(query, &descend);
      set.AddLine(VECTOR(0, 0, 0), VECTOR(1, 1, 1), COLOR(0u), true);
      break;
    }
    case 5: FuzzGlowChunk(bytes, 0); break;
    case 6: FuzzGlowChunk(bytes, 1); break;
    case 7: {
      GLOW glow(GLOW::GetClassDescriptor(), nullptr);
      DecodeStoredImage(glow, GLOW::CLASS_ID, bytes);
      if (static_cast<size_t>(glow.GetElementCount()) * 4 > bytes.size()) __builtin_trap();
      UseGlow(glow);
      break;
    }
    default: {
      INTERFACE_3D entity(INTERFACE_3D::GetClassDescriptor(), nullptr);
      DecodeStoredImage(entity, INTERFACE_3D::CLASS_ID, bytes);
      if (static_cast<size_t>(entity.GetElementCount()) * 4 > bytes.size()) __builtin_trap();
      entity.SetWidth(entity.GetHeight());
      break;
    }
  }
  SetComInstanceReleaseDisabled(false);
  return 0;
}
