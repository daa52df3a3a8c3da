#pragma once
// The saved state that characters and script objects share: one byte, 0
// for an object without a node, else 1 followed by the node's global matrix
// (brought up to date first) as MATRIX::Write writes it (16 floats, element
// 15 first): 1 or 65 bytes.
//
// Save and Load keep it in a save section (created when missing) under a
// key, through the object's own WriteState and ReadState. Read refuses a
// state cut short or holding a non-finite matrix (saves are user files):
// a warning naming the object, and the node keeps its matrix. Main thread
// only.

#include <cstdint>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
struct MATRIX;
namespace KCOM {
class COMMUNICATOR;
}
namespace KCORE {
class IO_STREAM;
}
namespace M3D {
class NODE;
}

namespace SINT {

struct NODE_SAVED_STATE {
  static constexpr int32_t MATRIX_BYTES = 64;
  static constexpr int32_t FULL_SIZE = 1 + MATRIX_BYTES;

  // object.WriteState into the shared scratch stream, added to the section
  // under the key.
  static void Save(KCOM::COMMUNICATOR& object, const VYN_STRING& section, int32_t key);
  // The key's data of the section given to object.ReadState.
  static void Load(KCOM::COMMUNICATOR& object, const VYN_STRING& section, int32_t key);
  // 0, or 1 and the node's global matrix.
  static void Write(KCORE::IO_STREAM& stream, M3D::NODE* node);
  // Reads a state; when it is whole, finite and names a matrix, the matrix
  // becomes the node's global matrix (the global matrix write), a node that
  // follows zones is re-attached to the zone at that place
  // (NODE::ReparentByPosition) and true is answered. A state of the single byte 0 is whole and changes nothing.
  // who names the object in the warning.
  static bool Read(KCORE::IO_STREAM& stream, M3D::NODE* node, const char* who);
  // The same on bytes already taken from the stream (1 or 65 of them).
  static bool Decode(const uint8_t* bytes, int32_t size, MATRIX& matrix, bool& hasMatrix);
};

}  // namespace SINT
}  // namespace VYN
