// Fuzzes what a script object reads from outside: its "OBJ" chunk (versions
// 1 and 2) and its saved state (a save is a user file), each on a fresh
// object with a run-time node. The first byte picks the form (bit 0: the
// chunk of version 1 or 2 on the rest; bit 1: the saved state on the rest).
// Whatever the bytes, nothing is read outside them; a chunk changes only the
// linked object id and the portal-object flag (version 2) and a refused one
// changes nothing; a saved state leaves the node's global matrix finite and,
// when refused, as it was; the object writes its state back and reads that
// again to the same matrix.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "FuzzClasses.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::SCRIPT_OBJECT;

bool FiniteMatrix(const MATRIX& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m.m[r][c])) return false;
  return true;
}

bool SameMatrix(const MATRIX& a, const MATRIX& b) { return std::memcmp(&a, &b, sizeof(MATRIX)) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 12)) return 0;
  const bool second = (data[0] & 1) != 0;
  const bool state = (data[0] & 2) != 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  COM_INSTANCE reference;
  if (!reference.CreateNewFromDescriptor(SCRIPT_OBJECT::GetClassDescriptor(), VYN_STRING(""))) __builtin_trap();
  SCRIPT_OBJECT* object = SCRIPT_OBJECT::From(reference);
  if (object == nullptr) __builtin_trap();
  object->CreateNode();
  M3D::NODE* node = object->GetNode();
  if (node == nullptr) __builtin_trap();
  MATRIX place = MATRIX::IDENTITY;
  place.SetTranslation(VECTOR(1.0f, 2.0f, 3.0f));
  node->SetGlobalMatrix(place);
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  if (state) {
    object->ReadState(stream);
    const MATRIX after = node->GetGlobalMatrix();
    if (!FiniteMatrix(after)) __builtin_trap();
    // Refused (too short, no node saved): unchanged.
    if ((bytes.size() < 65 || bytes[0] != 1) && !SameMatrix(after, place)) __builtin_trap();
    KCORE::MEM_STREAM out(80);
    out.SetWriteMode(true);
    object->WriteState(out);
    if (out.GetSize() != 65) __builtin_trap();
    node->SetGlobalMatrix(place);
    KCORE::MEM_STREAM back(out.GetBuffer(), out.GetSize());
    object->ReadState(back);
    if (!SameMatrix(node->GetGlobalMatrix(), after)) __builtin_trap();
  } else {
    void* instance = static_cast<KCOM::COMMUNICATOR*>(object);
    if (second) {
      SCRIPT_OBJECT::ReadObjectChunk2(&stream, instance);
    } else {
      SCRIPT_OBJECT::ReadObjectChunk1(&stream, instance);
    }
    const size_t needed = second ? 5 : 4;
    if (bytes.size() < needed && (object->GetLinkedObjectId() != -1 || object->IsPortalObject())) __builtin_trap();
    if (!second && object->IsPortalObject()) __builtin_trap();
    if (bytes.size() >= needed) {
      int32_t id = 0;
      std::memcpy(&id, bytes.data(), 4);
      if (object->GetLinkedObjectId() != id) __builtin_trap();
      if (second && object->IsPortalObject() != (bytes[4] == 1)) __builtin_trap();
    }
    // The object still activates (no catalogue is bound from a made-up id
    // that no database holds).
    object->SetLinkedObjectId(-1);
    object->ActivateNode();
  }
  object->DeactivateNode();
  return 0;
}
