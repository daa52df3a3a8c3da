#pragma once
// The fixed part of a world's save record, little-endian, before the mapped
// sounds that follow it in the same stream:
//   int32 D, D databank ids (COM_ID: int32 class id, int32 object id);
//   int32 A, A area records (COM_ID, one byte: 1 when the area was active);
//   the player's COM_ID (0, 0 without a player); when both its words are
//   non-zero, the player's linked object id and skin id (COM_ID each).
//
// Reading checks every count against the bytes left: a negative count, a
// count the rest cannot hold, or a record that ends early stops the read
// there (warned, naming the part); the parts read before are kept and those
// after are marked absent, so that a loader leaves them as they were. Main
// thread only; no state of its own.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComId.h"

namespace VYN {
namespace KCORE {
class IO_STREAM;
}
namespace SINT {

struct WORLD_AREA_RECORD {
  COM_ID id;
  uint8_t activated = 0;
};

struct WORLD_RECORD {
  static constexpr int32_t DATABANK_BYTES = 8;
  static constexpr int32_t AREA_BYTES = 9;

  std::vector<COM_ID> databanks;
  std::vector<WORLD_AREA_RECORD> areas;
  COM_ID player;
  COM_ID linkedObject;
  COM_ID skin;
  // Which parts the read found whole.
  bool hasDatabanks = false;
  bool hasAreas = false;
  bool hasPlayer = false;

  bool HasPlayerId() const { return player.GetClassId() != 0 && player.GetObjectId() != 0; }

  // Writes the fixed part (the linked object and skin only with a player).
  void Write(KCORE::IO_STREAM& stream) const;
  // True when the whole fixed part was read; the stream is then placed on
  // the mapped sounds.
  bool Read(KCORE::IO_STREAM& stream);
};

}  // namespace SINT
}  // namespace VYN
