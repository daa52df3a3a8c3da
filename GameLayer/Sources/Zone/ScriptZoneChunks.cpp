// SCRIPT_ZONE's chunk "SCZN_CHK", versions 1 to 7, and the writers of its
// two embedded blocks.
//
// Fields, in order: the trigger (versions 1 to 3 its object id; from 4 a
// block {int32 size, the trigger's chunks}), the node's global matrix (16
// floats, element 15 first), the GUID (uint32, uint16, uint16, 8 bytes),
// the active byte (versions 3 and 4), the lists-present byte (from 2) and,
// when it is 1, the list part: the four settings, then the camera lists in
// the order 1, 0, 2, 3, each an int32 count of blocks {int32 size, a script
// camera's chunks}; version 6 ends the list part, version 7 the chunk, with
// the initially-active byte (true when above 0).
//
// The whole chunk is decoded first: one cut short, a block size or camera
// count that is negative or larger than the bytes left, or a matrix that is
// not finite refuses it (a warning naming the zone, the version and the
// reason) and changes nothing.
#include <cmath>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/ByteCursor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

// The decoded content of one chunk.
struct SCRIPT_ZONE_CHUNK {
  int32_t version = 0;
  bool hasTriggerId = false;
  int32_t triggerId = 0;
  bool hasTriggerBlock = false;
  std::vector<uint8_t> triggerBlock;
  MATRIX matrix = MATRIX::IDENTITY;
  GUID guid;
  bool hasActive = false;
  bool active = false;
  bool listsPresent = false;
  int32_t settings[SCRIPT_ZONE::LIST_COUNT] = {0, 0, 0, 0};
  std::vector<std::vector<uint8_t>> cameras[SCRIPT_ZONE::LIST_COUNT];
  bool hasInitiallyActive = false;
  int8_t initiallyActive = 0;

  static void Read(KCORE::IO_STREAM* stream, void* instance, int32_t version);
  // Null when the bytes hold a whole chunk, else why they do not.
  const char* Decode(const std::vector<uint8_t>& bytes);
  void Apply(SCRIPT_ZONE& zone) const;
};

namespace {

bool IsFiniteZoneMatrix(const MATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  return true;
}

// A new dynamic object of the class read from the chunks of a block; an
// empty reference when the class makes none.
COM_INSTANCE ZoneObjectFromBlock(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor, const std::vector<uint8_t>& block) {
  COM_HANDLE* handle = descriptor != nullptr ? descriptor->CreateInstance() : nullptr;
  if (handle == nullptr) return COM_INSTANCE();
  const COM_INSTANCE object(handle);
  handle->ReadChunksReportMissing(block.empty() ? nullptr : block.data(), static_cast<int32_t>(block.size()));
  return object;
}

// The chunks of an object as {int32 size, bytes}.
void WriteZoneBlock(const COM_INSTANCE& object, KCORE::IO_STREAM& stream) {
  KCORE::MEM_STREAM block(256);
  block.SetWriteMode(true);
  KCOM::COMMUNICATOR* communicator = !object.IsNull() && COM_HANDLE::IsHandleAddress(object.GetHandle())
                                         ? object.GetCommunicator(0)
                                         : nullptr;
  if (auto* trigger = dynamic_cast<M3D::TRIGGER*>(communicator)) {
    // The trigger's stored form, "TRIGGER " version 2: its class registers
    // no chunk writer.
    KCORE::MEM_STREAM body(256);
    body.SetWriteMode(true);
    trigger->WriteBody(body);
    block.PutBytes("TRIGGER ", 8);
    block.PutInt(2);
    block.PutInt(body.GetSize());
    if (body.GetSize() > 0) block.PutBytes(body.GetBuffer(), body.GetSize());
  } else if (communicator != nullptr) {
    object.GetHandle()->WriteChunks(block);
  }
  const int32_t size = block.GetSize();
  stream.PutInt(size);
  if (size > 0) stream.PutBytes(block.GetBuffer(), size);
}

}  // namespace

const char* SCRIPT_ZONE_CHUNK::Decode(const std::vector<uint8_t>& bytes) {
  KCORE::BYTE_CURSOR in(bytes);
  const char* why = "it is cut short";
  if (version <= 3) {
    hasTriggerId = true;
    triggerId = in.Int();
  } else {
    hasTriggerBlock = true;
    if (!in.Block(triggerBlock, why)) return why;
  }
  matrix = in.Matrix();
  guid.data1 = static_cast<uint32_t>(in.Int());
  guid.data2 = in.Short();
  guid.data3 = in.Short();
  for (uint8_t& b : guid.data4) b = in.Byte();
  if (version == 3 || version == 4) {
    hasActive = true;
    active = in.Bool();
  }
  if (version >= 2) {
    listsPresent = in.Bool();
    if (listsPresent) {
      for (int32_t& setting : settings) setting = in.Int();
      for (int32_t list : {1, 0, 2, 3}) {
        const int32_t count = in.Int();
        if (!in.Ok()) return why;
        // Every camera takes its size word at least.
        if (count < 0) return "a camera count is negative";
        if (static_cast<size_t>(count) > in.Left() / 4) return "a camera count is larger than the bytes left";
        cameras[list].resize(static_cast<size_t>(count));
        for (std::vector<uint8_t>& camera : cameras[list])
          if (!in.Block(camera, why)) return why;
      }
      if (version == 6) {
        hasInitiallyActive = true;
        initiallyActive = static_cast<int8_t>(in.Byte());
      }
    }
  }
  if (version == 7) {
    hasInitiallyActive = true;
    initiallyActive = static_cast<int8_t>(in.Byte());
  }
  if (!in.Ok()) return why;
  if (!IsFiniteZoneMatrix(matrix)) return "the node matrix is not finite";
  return nullptr;
}

void SCRIPT_ZONE_CHUNK::Apply(SCRIPT_ZONE& zone) const {
  if (hasTriggerId) {
    COM_HANDLE* handle = SCRIPT_ZONE::FindStoredHandle(COM_ID(SCRIPT_ZONE::TRIGGER_CLASS_ID, triggerId));
    if (handle != nullptr)
      zone.SetEntityHandle(COM_INSTANCE(handle));
    else
      LogWarning("SCZN_CHK version %d of zone %d : trigger %d cannot be found; the zone keeps its trigger", version,
                 zone.LogId(), triggerId);
  }
  if (hasTriggerBlock) {
    const COM_INSTANCE trigger = ZoneObjectFromBlock(M3D::TRIGGER::GetClassDescriptor(), triggerBlock);
    if (!trigger.IsNull()) zone.SetEntityHandle(trigger);
  }
  if (M3D::NODE* node = zone.GetNode())
    SCRIPT_ENTITY_ABC::WriteGlobalMatrix(*node, matrix);
  else
    zone.WarnNoNode("SCZN_CHK");
  zone.m_guid.Assign(guid);
  if (hasActive) zone.SetActive(active);
  if (version >= 2) zone.m_listsPresent = listsPresent;
  if (listsPresent) {
    for (int32_t list = 0; list < SCRIPT_ZONE::LIST_COUNT; ++list) zone.m_listSettings[list] = settings[list];
    KCOM::COMMUNICATOR_DESCRIPTOR* cameraClass = KCOM::FindCommunicatorDescriptor(SCRIPT_ZONE::CAMERA_CLASS_ID);
    for (int32_t list : {1, 0, 2, 3}) {
      zone.ClearMembers(list);
      if (!cameras[list].empty() && cameraClass == nullptr) {
        LogWarning("SCZN_CHK version %d of zone %d : no script camera class; the %d cameras of list %d are not made",
                   version, zone.LogId(), static_cast<int32_t>(cameras[list].size()), list);
        continue;
      }
      for (const std::vector<uint8_t>& block : cameras[list]) {
        const COM_INSTANCE camera = ZoneObjectFromBlock(cameraClass, block);
        if (!camera.IsNull()) zone.AddMember(list, camera);
      }
    }
  }
  if (hasInitiallyActive) zone.m_initiallyActive = initiallyActive > 0;
}

void SCRIPT_ZONE_CHUNK::Read(KCORE::IO_STREAM* stream, void* instance, int32_t version) {
  auto* zone = instance != nullptr ? dynamic_cast<SCRIPT_ZONE*>(static_cast<KCOM::COMMUNICATOR*>(instance)) : nullptr;
  if (zone == nullptr || stream == nullptr) return;
  const std::vector<uint8_t> bytes = KCORE::ReadRemainingBytes(stream);
  SCRIPT_ZONE_CHUNK chunk;
  chunk.version = version;
  if (const char* why = chunk.Decode(bytes)) {
    LogWarning("SCZN_CHK version %d of zone %d refused: %s", version, zone->LogId(), why);
    return;
  }
  chunk.Apply(*zone);
}

void SCRIPT_ZONE::ReadChunk1(KCORE::IO_STREAM* stream, void* instance) { SCRIPT_ZONE_CHUNK::Read(stream, instance, 1); }
void SCRIPT_ZONE::ReadChunk2(KCORE::IO_STREAM* stream, void* instance) { SCRIPT_ZONE_CHUNK::Read(stream, instance, 2); }
void SCRIPT_ZONE::ReadChunk3(KCORE::IO_STREAM* stream, void* instance) { SCRIPT_ZONE_CHUNK::Read(stream, instance, 3); }
void SCRIPT_ZONE::ReadChunk4(KCORE::IO_STREAM* stream, void* instance) { SCRIPT_ZONE_CHUNK::Read(stream, instance, 4); }
void SCRIPT_ZONE::ReadChunk5(KCORE::IO_STREAM* stream, void* instance) { SCRIPT_ZONE_CHUNK::Read(stream, instance, 5); }
void SCRIPT_ZONE::ReadChunk6(KCORE::IO_STREAM* stream, void* instance) { SCRIPT_ZONE_CHUNK::Read(stream, instance, 6); }
void SCRIPT_ZONE::ReadChunk7(KCORE::IO_STREAM* stream, void* instance) { SCRIPT_ZONE_CHUNK::Read(stream, instance, 7); }

void SCRIPT_ZONE::WriteTriggerBlock(KCORE::IO_STREAM& stream) { WriteZoneBlock(GetEntityHandle(), stream); }

void SCRIPT_ZONE::WriteMemberList(int32_t list, KCORE::IO_STREAM& stream) {
  if (!IsValidList(list, "WriteMemberList")) return;
  const std::vector<COM_INSTANCE> members = CameraList(list);
  stream.PutInt(static_cast<int32_t>(members.size()));
  for (const COM_INSTANCE& camera : members) WriteZoneBlock(camera, stream);
}

}  // namespace VYN::SINT
