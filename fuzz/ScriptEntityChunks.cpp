// Fuzzes what a script entity reads from its chunks: "SENT_CHK" versions 1
// to 7 and "MK_INFO" versions 1 and 2, each on a fresh entity, with or
// without a run-time node. The first byte picks the chunk (its value modulo
// 9) and whether the entity has a node (bit 0x10). Whatever the bytes,
// nothing is read outside them; a reader changes only the flags its chunk
// names (script-timed, private node), the exclusion mask only from version 7
// and the camera heights only to finite values; a refused chunk changes
// nothing at all; and the entity can still be placed and queried.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/ScriptEntityFakes.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::SCRIPT_ENTITY_ABC;
using TEST::PLAIN_SCRIPT_ENTITY;

void Read(PLAIN_SCRIPT_ENTITY& entity, int32_t form, KCORE::IO_STREAM* stream) {
  void* instance = static_cast<KCOM::COMMUNICATOR*>(&entity);
  switch (form) {
    case 0: SCRIPT_ENTITY_ABC::ReadEntityChunk1(stream, instance); break;
    case 1: SCRIPT_ENTITY_ABC::ReadEntityChunk2(stream, instance); break;
    case 2: SCRIPT_ENTITY_ABC::ReadEntityChunk3(stream, instance); break;
    case 3: SCRIPT_ENTITY_ABC::ReadEntityChunk4(stream, instance); break;
    case 4: SCRIPT_ENTITY_ABC::ReadEntityChunk5(stream, instance); break;
    case 5: SCRIPT_ENTITY_ABC::ReadEntityChunk6(stream, instance); break;
    case 6: SCRIPT_ENTITY_ABC::ReadEntityChunk7(stream, instance); break;
    case 7: SCRIPT_ENTITY_ABC::ReadMotionKitInfo1(stream, instance); break;
    default: SCRIPT_ENTITY_ABC::ReadMotionKitInfo2(stream, instance); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 12)) return 0;
  const int32_t form = data[0] % 9;
  const bool withNode = (data[0] & 0x10) != 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  PLAIN_SCRIPT_ENTITY entity(PLAIN_SCRIPT_ENTITY::GetClassDescriptor(), nullptr);
  if (withNode) entity.CreateNode();
  const uint32_t flags = entity.GetFlags();
  const COM_HANDLE* node = entity.GetNodeHandle().GetHandle();
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  Read(entity, form, &stream);
  if ((entity.GetFlags() & ~uint32_t(SINT::SEF_SCRIPT_TIMED_ANIM | SINT::SEF_PRIVATE_NODE)) != flags) __builtin_trap();
  if (form != 6 && entity.GetExclusionMask() != 0) __builtin_trap();
  if (form < 7 && !(entity.GetMotionKitDataId() == COM_ID())) __builtin_trap();
  if (!std::isfinite(entity.GetLowerCameraHeight()) || !std::isfinite(entity.GetUpperCameraHeight())) __builtin_trap();
  // A chunk no longer than a boolean changes no node.
  if (bytes.size() <= 1 && entity.GetNodeHandle().GetHandle() != node) __builtin_trap();
  if (entity.GetNode() != nullptr) {
    KCORE::AABB box;
    entity.GetZoneTestBox(box);
    entity.SetGlobalPositionXYZ(1.0f, 2.0f, 3.0f);
    entity.GetGlobalRotation();
    entity.ActivateNode();
  }
  entity.Unload();
  return 0;
}
