/*
 * Turns a node's place into bytes for the save game and back. Save has the object write itself
 * into the shared stream and hands that to a section; Load rewinds the section's data and has the
 * object read it. Write and Read are the pair that handles the node itself, and Decode checks the
 * bytes before Read touches the node. Without a manager or a section, Save and Load return without
 * calling the object.
 */
#include "GameLayer/Sources/Character/NodeSavedState.h"

#include <cmath>
#include <cstring>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"

namespace VYN::SINT {

void NODE_SAVED_STATE::Save(KCOM::COMMUNICATOR& object, const VYN_STRING& section, int32_t key) {
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  SAVE_SECTION* target = manager != nullptr ? manager->GetSection(section, true) : nullptr;
  if (target == nullptr) return;
  KCORE::MEM_STREAM& stream = KCORE::MEM_STREAM::GetSharedStream();
  object.WriteState(stream);
  target->SetData(key, stream);
}

void NODE_SAVED_STATE::Load(KCOM::COMMUNICATOR& object, const VYN_STRING& section, int32_t key) {
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  SAVE_SECTION* source = manager != nullptr ? manager->GetSection(section, true) : nullptr;
  if (source == nullptr) return;
  KCORE::MEM_STREAM& stream = source->GetData(key);
  stream.SetModeRead();
  stream.Rewind();
  object.ReadState(stream);
}

void NODE_SAVED_STATE::Write(KCORE::IO_STREAM& stream, M3D::NODE* node) {
  if (node == nullptr) {
    stream.PutUChar(0);
    return;
  }
  stream.PutUChar(1);
  node->GetGlobalMatrix().Write(stream);
}

bool NODE_SAVED_STATE::Decode(const uint8_t* bytes, int32_t size, MATRIX& matrix, bool& hasMatrix) {
  hasMatrix = false;
  if (bytes == nullptr || size < 1) return false;
  // A first byte other than 1 counts as a whole state without a matrix: the answer is true and
  // hasMatrix stays false.
  if (bytes[0] != 1) return true;
  if (size < FULL_SIZE) return false;
  float* e = matrix.Data();
  for (int32_t k = 0; k < 16; ++k) {
    float value;
    std::memcpy(&value, bytes + 1 + 4 * k, sizeof(value));
    if (!std::isfinite(value)) return false;
    // The floats are stored back to front: k = 0, bytes 1 to 4, fills element 15, and k = 15,
    // bytes 61 to 64, fills element 0.
    e[15 - k] = value;
  }
  hasMatrix = true;
  return true;
}

bool NODE_SAVED_STATE::Read(KCORE::IO_STREAM& stream, M3D::NODE* node, const char* who) {
  uint8_t bytes[FULL_SIZE] = {};
  int32_t size = stream.ReadAvailable(bytes, 1);
  // The matrix is taken only when the first byte announces it, so a one-byte state does not
  // swallow the data that follows it in the stream.
  if (size == 1 && bytes[0] == 1) size += stream.ReadAvailable(bytes + 1, MATRIX_BYTES);
  MATRIX matrix;
  bool hasMatrix = false;
  if (!Decode(bytes, size, matrix, hasMatrix)) {
    LogWarning("%s : the saved state (%d bytes) is cut short or holds a matrix that is not finite; the node keeps "
               "its place",
               who != nullptr ? who : "?", size);
    return false;
  }
  if (hasMatrix && node != nullptr) {
    SCRIPT_ENTITY_ABC::WriteGlobalMatrix(*node, matrix);
    // A node that follows zones joins the zone of the place it was saved
    // in (a skeleton by its first bone, which the write has moved with
    // it): left in the zone it stood in before, it would be lit and drawn
    // as part of that zone.
    node->ReparentByPosition(VECTOR(matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]));
  }
  return true;
}

}  // namespace VYN::SINT
