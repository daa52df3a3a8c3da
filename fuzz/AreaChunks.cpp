// Fuzzes what an area and its container base read: "SUB_ENTY" (sub-entities
// made from nested object data), "AREA_CHK" versions 1 to 4, the area's save
// record and its state, and the stored image decoded through the area's
// registered layout (slots resolved to blocks of the input). The first byte
// picks the form. Whatever the bytes, nothing is read outside them, a chunk
// cut short keeps only what was whole, a short save record changes nothing,
// and the area can be enumerated, saved and released.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/ScriptEntityContainer.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::AREA;
using SINT::AREA_SAVE_RECORD;

void Enumerate(AREA& area) {
  const int32_t count = area.GetEntityCount();
  if (count < 0) __builtin_trap();
  for (int32_t i = 0; i < count; ++i) area.GetEntityAt(i);
  KCORE::MEM_STREAM out(64);
  out.SetWriteMode(true);
  area.MakeSaveRecord().Write(out);
  if (out.GetSize() != AREA_SAVE_RECORD::SIZE) __builtin_trap();
  area.WriteState(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The game layer's class ids resolve (sub-entities of its classes).
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 12)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  const uint8_t form = data[0] % 5;
  if (form == 4) {
    // Packed ids of an image are never bound here: nothing they hold is
    // released.
    SetComInstanceReleaseDisabled(true);
    {
      AREA area(AREA::GetClassDescriptor(), nullptr);
      VYN::FUZZ::DecodeStoredImage(area, AREA::CLASS_ID, bytes);
      area.SetWorldPointer(nullptr);
    }
    SetComInstanceReleaseDisabled(false);
    return 0;
  }
  {
    COM_INSTANCE reference;
    if (!reference.CreateNewFromDescriptor(AREA::GetClassDescriptor(), VYN_STRING(""))) __builtin_trap();
    AREA& area = *AREA::From(reference);
    switch (form) {
      case 0: {
        SINT::SCRIPT_ENTITY_CONTAINER::ReadSubEntitiesChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(&area));
        if (bytes.size() < 12 && area.GetSubEntityCount() != 0) __builtin_trap();
        break;
      }
      case 1: {
        const int32_t version = 1 + (data[0] / 5) % 4;
        area.ReadAreaChunk(stream, version);
        // Every listed scene takes 8 bytes of the chunk.
        if (static_cast<size_t>(area.GetSceneCount()) * 8 > bytes.size()) __builtin_trap();
        if (version < 3 && area.IsCameraBankSet()) __builtin_trap();
        break;
      }
      case 2: {
        AREA_SAVE_RECORD record;
        const bool whole = record.Read(stream);
        if (whole != (bytes.size() >= static_cast<size_t>(AREA_SAVE_RECORD::SIZE))) __builtin_trap();
        if (whole) area.ApplySaveRecord(record);
        break;
      }
      default: {
        area.SetCatalogObjectId(-7);
        area.ReadState(stream);
        if (bytes.size() < 5 && area.GetCatalogObjectId() != -7) __builtin_trap();
        break;
      }
    }
    Enumerate(area);
  }
  DATABASE::DeleteDynamicDatabase();
  return 0;
}
