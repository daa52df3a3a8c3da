// Fuzzes what a character reads: "CHAR" versions 1 and 2, its saved state
// (the node's matrix, shared with script objects), and its stored image
// decoded through its registered layout (slots resolved to blocks of the
// input). The first byte picks the form. Whatever the bytes, nothing is read
// outside them; an image's references come back as objects or as empty
// references; a refused chunk or state changes nothing; a chunk keeps only
// a catalog of class 3 and a skin of class 2012; a state read moves the node
// only to a finite matrix; and the character can still be saved and
// activated (without a catalog it builds nothing).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Character/NodeSavedState.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::CHARACTER;

bool Finite(const MATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  return true;
}

void CheckReference(const COM_INSTANCE& reference, int32_t classId) {
  if (reference.IsNull()) return;
  if (!COM_HANDLE::IsHandleAddress(reference.GetHandle())) __builtin_trap();
  if (reference.GetHandle()->GetClassId() != classId) __builtin_trap();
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
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  const uint8_t form = data[0] % 4;
  if (form == 3) {
    // As the loader does: the image decoded (its packed ids left as they
    // are), then the references instantiated (ids of no object become
    // empty references) before the character is used and released.
    CHARACTER character;
    SetComInstanceReleaseDisabled(true);
    VYN::FUZZ::DecodeStoredImage(character, CHARACTER::CLASS_ID, bytes);
    SetComInstanceReleaseDisabled(false);
    character.InstanciateReferences(0);
    if (character.GetSkeletonNode() == nullptr) __builtin_trap();
    KCORE::MEM_STREAM out(80);
    out.SetWriteMode(true);
    character.WriteState(out);
    return 0;
  }
  {
    const COM_INSTANCE reference = CHARACTER::Create(COM_INSTANCE());
    CHARACTER* character = CHARACTER::From(reference);
    if (character == nullptr) __builtin_trap();
    M3D::NODE* node = character->GetNode();
    if (node == nullptr) __builtin_trap();
    const MATRIX before = node->GetGlobalMatrix();
    const VECTOR vapour = character->GetVapourOffset();
    switch (form) {
      case 0:
      case 1: {
        if (form == 0)
          CHARACTER::ReadCharacterChunk1(&stream, static_cast<KCOM::COMMUNICATOR*>(character));
        else
          CHARACTER::ReadCharacterChunk2(&stream, static_cast<KCOM::COMMUNICATOR*>(character));
        CheckReference(character->GetLinkedObjectHandle(), CHARACTER::CATALOG_CLASS_ID);
        CheckReference(character->GetSkinHandle(), CHARACTER::SKIN_CLASS_ID);
        const VECTOR after = character->GetVapourOffset();
        if (form == 0 && (after.x != vapour.x || after.y != vapour.y || after.z != vapour.z)) __builtin_trap();
        if (!std::isfinite(after.x) || !std::isfinite(after.y) || !std::isfinite(after.z)) __builtin_trap();
        break;
      }
      default: {
        const bool read = SINT::NODE_SAVED_STATE::Read(stream, node, "fuzz");
        const MATRIX& after = node->GetGlobalMatrix();
        if (!Finite(after)) __builtin_trap();
        if (!read && std::memcmp(&after, &before, sizeof(MATRIX)) != 0) __builtin_trap();
        break;
      }
    }
    KCORE::MEM_STREAM out(80);
    out.SetWriteMode(true);
    character->WriteState(out);
    if (out.GetSize() != SINT::NODE_SAVED_STATE::FULL_SIZE) __builtin_trap();
    character->ActivateNode();
    if (character->IsSkeletonBuilt()) __builtin_trap();
  }
  return 0;
}
