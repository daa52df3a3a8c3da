// Fuzzes what a scene reads: "SCN_CHK" versions 1 to 3 (the GUID, the
// member count and its pairs) and the stored image decoded through the
// scene's registered layout. The first byte picks the form. Whatever the
// bytes, nothing is read outside them; a chunk either applies whole or
// changes nothing (a refused chunk leaves the GUID and the members as they
// were); every member takes 8 bytes of the chunk; version 1 always gives a
// set GUID; and the scene can still be released.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/Scene/Scene.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::SCENE;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 12)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  const uint8_t form = data[0] % 4;
  if (form == 3) {
    // Packed ids of an image are never bound here: nothing they hold is
    // released.
    SetComInstanceReleaseDisabled(true);
    {
      SCENE scene(SCENE::GetClassDescriptor(), nullptr);
      VYN::FUZZ::DecodeStoredImage(scene, SCENE::CLASS_ID, bytes);
      if (scene.GetScriptThreadId() != -1 || scene.IsActivated()) __builtin_trap();
    }
    SetComInstanceReleaseDisabled(false);
    return 0;
  }
  {
    COM_INSTANCE reference;
    if (!reference.CreateNewFromDescriptor(SCENE::GetClassDescriptor(), VYN_STRING(""))) __builtin_trap();
    SCENE& scene = *SCENE::From(reference);
    GUID before;
    before.Set(0x11111111, 0x22222222, 0x33333333, 0x44444444);
    scene.SetScriptGuid(before);
    const int32_t version = 1 + form;
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    scene.ReadSceneChunk(stream, version);
    const size_t members = scene.GetEntityReferences().size();
    if (members * 8 > bytes.size()) __builtin_trap();
    if (version == 1 && (!scene.GetScriptGuid().IsSet() || scene.GetScriptGuid() == before)) __builtin_trap();
    // Too short for a GUID: refused whole.
    if (version > 1 && bytes.size() < 16 && (scene.GetScriptGuid() != before || members != 0)) __builtin_trap();
    if (version == 2 && members != 0) __builtin_trap();
    scene.GetEntityCount();
    scene.ReleaseEntities();
  }
  DATABASE::DeleteDynamicDatabase();
  return 0;
}
