// SCRIPT_ENTITY_ABC's chunk readers: "SENT_CHK" versions 1 to 7 and
// "MK_INFO" versions 1 and 2. Each reader decodes the whole chunk first and
// applies it only when all of it is sound.
#include <cmath>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/ByteCursor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

// The decoded content of one chunk.
struct SCRIPT_ENTITY_CHUNK {
  // Stays true for versions 1 to 3, whose chunks carry no presence byte. When it is false, Refusal
  // finds nothing wrong and Apply returns at once, so the entity keeps its state.
  bool present = true;
  bool hasEntity = false;
  COM_ID engineEntity;
  bool hasMatrices = false;
  MATRIX local = MATRIX::IDENTITY;
  MATRIX global = MATRIX::IDENTITY;
  bool hasNodeId = false;
  COM_ID nodeId;
  bool privateNode = false;
  bool scriptTimed = false;
  bool hasMask = false;
  uint8_t mask = 0;

  static void Read(KCORE::IO_STREAM* stream, void* instance, int32_t version);
  // Why the decoded chunk cannot be applied to the entity; null when it can.
  const char* Refusal(SCRIPT_ENTITY_ABC& entity, int32_t version) const;
  void Apply(SCRIPT_ENTITY_ABC& entity, int32_t version) const;
};

namespace {

bool IsFiniteChunkMatrix(const MATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  return true;
}

// A class of the 3D engine's entities (ENTITY_ABC, class 2006, or one of its
// descendants) that can make objects.
bool IsEngineEntityClass(int32_t classId) {
  KCOM::CLASS_DESCRIPTOR* descriptor = KCOM::GetClassIdTableEntry(classId);
  if (KCOM::AsCommunicatorDescriptor(descriptor) == nullptr) return false;
  // The walk begins at the class itself, so ENTITY_ABC passes as well as its descendants. The
  // limit of 64 steps ends it even if the parent links form a loop.
  for (int32_t depth = 0; descriptor != nullptr && depth < 64; ++depth, descriptor = descriptor->GetParent())
    if (descriptor->GetClassId() == M3D::CLASS_ID_ENTITY_ABC) return true;
  return false;
}

const char* ChunkEntityName(SCRIPT_ENTITY_ABC& entity) {
  const COM_HANDLE* handle = entity.GetHandle();
  if (handle == nullptr) return "";
  return COM_SERVICE::GetObjectName(handle->GetClassId(), handle->GetObjectId()).GetBuffer();
}

void WarnEntityChunk(SCRIPT_ENTITY_ABC& entity, const char* tag, int32_t version, const char* why) {
  const COM_HANDLE* handle = entity.GetHandle();
  LogWarning("%s version %d of entity %d_%d refused: %s", tag, version, handle != nullptr ? handle->GetClassId() : 0,
             handle != nullptr ? handle->GetObjectId() : 0, why);
}

// The cast undoes the conversion to void* without any adjustment, so callers must pass a pointer
// that started as a COMMUNICATOR*. A null instance gives null, and both readers test for that.
SCRIPT_ENTITY_ABC* ChunkEntityOf(void* instance) {
  return instance == nullptr ? nullptr
                             : KCOM::OfClass<SCRIPT_ENTITY_ABC>(static_cast<KCOM::COMMUNICATOR*>(instance));
}

}  // namespace

void SCRIPT_ENTITY_CHUNK::Read(KCORE::IO_STREAM* stream, void* instance, int32_t version) {
  SCRIPT_ENTITY_ABC* entity = ChunkEntityOf(instance);
  if (entity == nullptr || stream == nullptr) return;
  const std::vector<uint8_t> bytes = KCORE::ReadRemainingBytes(stream);
  KCORE::BYTE_CURSOR in(bytes);
  // An empty chunk of these two versions gets its own message; otherwise the first read would fail
  // and it would be reported as cut short.
  if ((version == 3 || version == 4) && bytes.empty()) {
    LogWarning("%s Must be reexported", ChunkEntityName(*entity));
    return;
  }
  SCRIPT_ENTITY_CHUNK chunk;
  if (version == 4) chunk.present = in.Byte() != 0;
  if (version >= 5) chunk.present = in.Bool();
  if (chunk.present) {
    if (version >= 2 && version <= 5) {
      chunk.hasEntity = in.Bool();
      if (chunk.hasEntity) {
        // Two statements fix the reading order. C++ does not say which call argument is evaluated
        // first, so reading both inside COM_ID(...) could swap class and object.
        const int32_t classId = in.Int();
        const int32_t objectId = in.Int();
        chunk.engineEntity = COM_ID(classId, objectId);
      }
    }
    if (version >= 6) chunk.privateNode = in.Bool();
    // Version 1 has no flag here: its matrices always follow. Reading a flag would take data from
    // the first matrix and shift all later fields.
    chunk.hasMatrices = version == 1 ? true : in.Bool();
    if (chunk.hasMatrices) {
      chunk.local = in.Matrix();
      chunk.global = in.Matrix();
    } else if (version >= 3) {
      // Version 2 has no node id, so without matrices it goes straight to the timed flag. From
      // version 3 a present chunk holds either matrices or a node id, not both.
      chunk.hasNodeId = true;
      if (version <= 4) {
        // The first number is read only to step over it; versions 3 and 4 always get
        // NODE_CLASS_ID. Dropping the read would turn the skipped number into the object id.
        in.Int();
        chunk.nodeId = COM_ID(SCRIPT_ENTITY_ABC::NODE_CLASS_ID, in.Int());
      } else {
        const int32_t classId = in.Int();
        const int32_t objectId = in.Int();
        chunk.nodeId = COM_ID(classId, objectId);
      }
    }
    // A present version 7 chunk without matrices is therefore read as presence, private node,
    // matrix flag, node class, node object, this flag and then the mask.
    chunk.scriptTimed = in.Bool();
    if (version == 7) {
      chunk.hasMask = true;
      chunk.mask = in.Byte();
    }
  }
  // One test after all the reads depends on the cursor remembering a failed read. It comes before
  // Refusal, which must not judge values that were never really read.
  const char* refusal = !in.Ok() ? "the chunk is cut short" : chunk.Refusal(*entity, version);
  if (refusal != nullptr) {
    WarnEntityChunk(*entity, "SENT_CHK", version, refusal);
    return;
  }
  chunk.Apply(*entity, version);
}

const char* SCRIPT_ENTITY_CHUNK::Refusal(SCRIPT_ENTITY_ABC& entity, int32_t version) const {
  if (!present) return nullptr;
  if (hasMatrices && (!IsFiniteChunkMatrix(local) || !IsFiniteChunkMatrix(global))) return "a matrix is not finite";
  if (hasEntity && !IsEngineEntityClass(engineEntity.GetClassId())) return "the entity's class is no engine entity";
  // The matrices go to the node the chunk makes, else to the bound node.
  if (hasMatrices && !hasEntity && entity.GetNode() == nullptr) return "no node takes the matrices";
  return nullptr;
}

void SCRIPT_ENTITY_CHUNK::Apply(SCRIPT_ENTITY_ABC& entity, int32_t version) const {
  if (!present) return;
  if (version == 1)
    if (M3D::NODE* node = entity.GetNode()) node->SetFlag(SCRIPT_ENTITY_ABC::NODE_FOLLOWS_ZONES, true);
  if (hasEntity) {
    // A run-time node carrying the engine entity is the template of the
    // entity's private clone.
    COM_HANDLE* nodeHandle = M3D::NODE::GetClassDescriptor()->CreateInstance();
    COM_HANDLE* engineHandle = COM_SERVICE::GetHandle(engineEntity.GetClassId(), engineEntity.GetObjectId());
    if (nodeHandle != nullptr) {
      const COM_INSTANCE templateNode(nodeHandle);
      if (M3D::NODE* node = M3D::NODE::From(templateNode)) {
        // When no handle is found for the engine entity, the template is still cloned, only
        // without an entity on it.
        if (engineHandle != nullptr) node->SetEntityReference(COM_INSTANCE(engineHandle));
        // The clone has to be in place before the matrices are written, because GetNode is asked
        // again for them further down.
        entity.CloneNodeFrom(templateNode);
      }
    }
  }
  // The chunk can only set this flag: a false value leaves it as it was. The script-timed flag
  // below is written both ways.
  if (privateNode) entity.SetFlag(SEF_PRIVATE_NODE, true);
  if (hasMatrices) {
    if (M3D::NODE* node = entity.GetNode()) {
      node->SetLocalMatrix(local);
      node->SetGlobalMatrix(global);
    }
  } else if (hasNodeId) {
    COM_INSTANCE node;
    node.SetFromComID(nodeId);
    entity.SetNodeReference(node);
    // The id may not resolve to a node. Its object number is then kept on the entity, without the
    // class number.
    if (node.IsNull()) entity.SetNodeObjectId(nodeId.GetObjectId());
  }
  entity.SetFlag(SEF_SCRIPT_TIMED_ANIM, scriptTimed);
  if (hasMask) entity.SetExclusionMask(mask);
}

// No version is read from the bytes: it is fixed by which of the seven readers is called, all of
// them sharing one signature.
void SCRIPT_ENTITY_ABC::ReadEntityChunk1(KCORE::IO_STREAM* stream, void* instance) {
  SCRIPT_ENTITY_CHUNK::Read(stream, instance, 1);
}
void SCRIPT_ENTITY_ABC::ReadEntityChunk2(KCORE::IO_STREAM* stream, void* instance) {
  SCRIPT_ENTITY_CHUNK::Read(stream, instance, 2);
}
void SCRIPT_ENTITY_ABC::ReadEntityChunk3(KCORE::IO_STREAM* stream, void* instance) {
  SCRIPT_ENTITY_CHUNK::Read(stream, instance, 3);
}
void SCRIPT_ENTITY_ABC::ReadEntityChunk4(KCORE::IO_STREAM* stream, void* instance) {
  SCRIPT_ENTITY_CHUNK::Read(stream, instance, 4);
}
void SCRIPT_ENTITY_ABC::ReadEntityChunk5(KCORE::IO_STREAM* stream, void* instance) {
  SCRIPT_ENTITY_CHUNK::Read(stream, instance, 5);
}
void SCRIPT_ENTITY_ABC::ReadEntityChunk6(KCORE::IO_STREAM* stream, void* instance) {
  SCRIPT_ENTITY_CHUNK::Read(stream, instance, 6);
}
void SCRIPT_ENTITY_ABC::ReadEntityChunk7(KCORE::IO_STREAM* stream, void* instance) {
  SCRIPT_ENTITY_CHUNK::Read(stream, instance, 7);
}

namespace {

void ReadMotionKitInfo(KCORE::IO_STREAM* stream, void* instance, int32_t version) {
  SCRIPT_ENTITY_ABC* entity = ChunkEntityOf(instance);
  if (entity == nullptr || stream == nullptr) return;
  const std::vector<uint8_t> bytes = KCORE::ReadRemainingBytes(stream);
  KCORE::BYTE_CURSOR in(bytes);
  const bool hasKit = in.Bool();
  COM_ID data;
  if (hasKit) {
    const int32_t classId = in.Int();
    const int32_t objectId = in.Int();
    data = COM_ID(classId, objectId);
  }
  float lower = 0.0f;
  float upper = 0.0f;
  if (version == 2) {
    lower = in.Float();
    upper = in.Float();
  }
  if (!in.Ok()) {
    WarnEntityChunk(*entity, "MK_INFO", version, "the chunk is cut short");
    return;
  }
  if (version == 2 && (!std::isfinite(lower) || !std::isfinite(upper))) {
    WarnEntityChunk(*entity, "MK_INFO", version, "a camera height is not finite");
    return;
  }
  // Both checks have passed by now, so a bad height also keeps the data id from changing. A chunk
  // without a kit does not clear an earlier id.
  if (hasKit) entity->SetMotionKitDataId(data);
  if (version == 2) entity->SetCameraHeights(lower, upper);
}

}  // namespace

void SCRIPT_ENTITY_ABC::ReadMotionKitInfo1(KCORE::IO_STREAM* stream, void* instance) {
  ReadMotionKitInfo(stream, instance, 1);
}
void SCRIPT_ENTITY_ABC::ReadMotionKitInfo2(KCORE::IO_STREAM* stream, void* instance) {
  ReadMotionKitInfo(stream, instance, 2);
}

}  // namespace VYN::SINT
