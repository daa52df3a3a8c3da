// Fuzzes what a script zone reads: "SCZN_CHK" versions 1 to 7, whose
// trigger block and camera blocks hold nested objects read by their own
// classes, and the zone's stored image decoded through its registered
// layout. The first byte picks the form: its value modulo 8 (0 to 6 the
// chunk versions 1 to 7, 7 the image). Whatever the bytes, nothing is read
// outside them, every camera listed took at least its size word of the
// input, a refused chunk leaves GUID, lists and settings as they were, and
// the zone can still be tested, edited, written and released.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::SCRIPT_ZONE;

void ReadVersion(SCRIPT_ZONE& zone, int32_t version, KCORE::IO_STREAM* stream) {
  void* instance = static_cast<KCOM::COMMUNICATOR*>(&zone);
  switch (version) {
    case 1: SCRIPT_ZONE::ReadChunk1(stream, instance); break;
    case 2: SCRIPT_ZONE::ReadChunk2(stream, instance); break;
    case 3: SCRIPT_ZONE::ReadChunk3(stream, instance); break;
    case 4: SCRIPT_ZONE::ReadChunk4(stream, instance); break;
    case 5: SCRIPT_ZONE::ReadChunk5(stream, instance); break;
    case 6: SCRIPT_ZONE::ReadChunk6(stream, instance); break;
    default: SCRIPT_ZONE::ReadChunk7(stream, instance); break;
  }
}

void Exercise(SCRIPT_ZONE& zone) {
  int32_t members = 0;
  for (int32_t list = 0; list < SCRIPT_ZONE::LIST_COUNT; ++list) {
    const int32_t count = zone.GetMemberCount(list);
    if (count < 0) __builtin_trap();
    members += count;
    COM_INSTANCE member;
    for (int32_t i = 0; i < count; ++i) zone.GetMember(list, i, member);
  }
  (void)members;
  const int32_t volumes = zone.GetVolumeCount();
  for (int32_t i = 0; i < volumes; ++i) {
    zone.IsVolumeClosed(i);
    zone.GetVolumeHeight(i);
    VECTOR corner;
    zone.GetGlobalCorner(i, 3, 4, 0, corner);
  }
  zone.ContainsNode(VECTOR(0.0f, 0.0f, 0.0f));
  KCORE::MEM_STREAM out(64);
  out.SetWriteMode(true);
  zone.WriteTriggerBlock(out);
  for (int32_t list = 0; list < SCRIPT_ZONE::LIST_COUNT; ++list) zone.WriteMemberList(list, out);
  zone.CenterNodeOnVolumes();
  zone.SetActive(!zone.IsActive());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 12)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  const int32_t form = data[0] % 8;
  if (form == 7) {
    // As the loader does: the image decoded, then its packed ids turned into
    // references (ids that name nothing become null).
    {
      SCRIPT_ZONE zone(SCRIPT_ZONE::GetClassDescriptor(), nullptr, true);
      VYN::FUZZ::DecodeStoredImage(zone, SCRIPT_ZONE::CLASS_ID, bytes);
      zone.InstanciateReferences(0);
      if (zone.GetZoneWorld() != nullptr) __builtin_trap();
      Exercise(zone);
    }
    DATABASE::DeleteDynamicDatabase();
    return 0;
  }
  {
    COM_INSTANCE reference;
    if (!reference.CreateNewFromDescriptor(SCRIPT_ZONE::GetClassDescriptor(), VYN_STRING(""))) __builtin_trap();
    SCRIPT_ZONE& zone = *SCRIPT_ZONE::From(reference);
    const GUID before = zone.GetGuid();
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    ReadVersion(zone, form + 1, &stream);
    int32_t members = 0;
    for (int32_t list = 0; list < SCRIPT_ZONE::LIST_COUNT; ++list) members += zone.GetMemberCount(list);
    // Every camera read took its size word.
    if (static_cast<size_t>(members) * 4 > bytes.size()) __builtin_trap();
    if (!zone.GetListsPresent() && members != 0) __builtin_trap();
    // The GUID's 16 bytes follow the trigger and the 64 matrix bytes.
    if (bytes.size() < 84 && !(zone.GetGuid() == before)) __builtin_trap();
    Exercise(zone);
  }
  DATABASE::DeleteDynamicDatabase();
  return 0;
}
