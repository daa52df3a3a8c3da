// Fuzzes what the interactive sequences read: entity animations
// ("JP_ENT_AN" versions 1 to 5). The first byte picks the form: its value
// modulo 4 gives a stored chunk stream read through the class's registered
// readers, a chunk body of the version the second byte picks, an embedded
// object (class id, then its chunks) read as the field of an entity
// animation reads it, or the stored image decoded through the registered
// layout. Whatever the bytes, nothing is read outside them, a refused
// embedded object leaves nothing alive, and the object can still be asked,
// copied and released.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::ENTITY_ANIM;

void ExercisePair(ENTITY_ANIM& pair) {
  pair.IsValid();
  pair.IsCurrentAnimFinished();
  pair.GetAnimation();
  pair.GetEndAnimation();
  ENTITY_ANIM copy(ENTITY_ANIM::GetClassDescriptor(), nullptr);
  copy.CopyFrom(pair);
  copy.ReleaseReferences();
}

void ReadPairForms(uint8_t form, uint8_t version, std::vector<uint8_t>& bytes) {
  const int32_t length = static_cast<int32_t>(bytes.size());
  switch (form) {
    case 0: {
      COM_INSTANCE reference;
      if (!reference.CreateNewFromDescriptor(ENTITY_ANIM::GetClassDescriptor(), VYN_STRING(""))) __builtin_trap();
      reference.GetHandle()->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(), length);
      if (ENTITY_ANIM* pair = ENTITY_ANIM::From(reference)) ExercisePair(*pair);
      break;
    }
    case 1: {
      COM_INSTANCE reference;
      if (!reference.CreateNewFromDescriptor(ENTITY_ANIM::GetClassDescriptor(), VYN_STRING(""))) __builtin_trap();
      ENTITY_ANIM* pair = ENTITY_ANIM::From(reference);
      KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), length);
      pair->ReadChunk(stream, 1 + version % 5);
      if (stream.GetPos() > length) __builtin_trap();
      ExercisePair(*pair);
      pair->ReleaseReferences();
      break;
    }
    case 2: {
      const int32_t before = ENTITY_ANIM::GetClassDescriptor()->GetHandleCount();
      KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), length);
      COM_INSTANCE object;
      const bool read = object.ReadEmbedded(stream, ENTITY_ANIM::CLASS_ID);
      if (!read && !object.IsNull()) __builtin_trap();
      if (!object.IsNull() && ENTITY_ANIM::From(object) == nullptr) __builtin_trap();
      if (ENTITY_ANIM* pair = ENTITY_ANIM::From(object)) ExercisePair(*pair);
      object.Clear();
      if (ENTITY_ANIM::GetClassDescriptor()->GetHandleCount() > before) __builtin_trap();
      break;
    }
    default: {
      ENTITY_ANIM pair(ENTITY_ANIM::GetClassDescriptor(), nullptr);
      VYN::FUZZ::DecodeStoredImage(pair, ENTITY_ANIM::CLASS_ID, bytes);
      pair.InstanciateReferences(0);
      ExercisePair(pair);
      pair.ReleaseReferences();
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)ready;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 2 || size > (1u << 12)) return 0;
  std::vector<uint8_t> bytes(data + 2, data + size);
  ReadPairForms(data[0] % 4, data[1], bytes);
  DATABASE::DeleteDynamicDatabase();
  return 0;
}
