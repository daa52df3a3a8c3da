#pragma once
// SHADOW_OBJECT: one scene object taking part in a light's shadow (a node,
// or a skin mesh registered at run time) and the part indices of it that do
// (the geometries of a mesh group or of a mesh). Lights keep three lists of
// them. The reference is counted; the indices are owned.
//
// Stream form: class id, object id (negative for none), int index count,
// then that many ints. A count that does not fit in the bytes left is
// refused (logged): the record keeps no index and the stream is left at its
// end. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCORE {
class IO_STREAM;
}
namespace M3D {

struct SHADOW_OBJECT {
  COM_INSTANCE object;
  std::vector<int32_t> indices;

  // False when the stream is cut short (logged); the record is then left
  // with the reference read and no index.
  bool Read(KCORE::IO_STREAM& stream);
  void Write(KCORE::IO_STREAM& stream) const;
  // A just-read packed id becomes a handle reference.
  void InstanciateReferences() { object.InstanciateFromPackedID(); }
  // The reference becomes null; the indices stay.
  void ReleaseReferences() { object.Clear(); }

  // A list in its stream form: int entry count, then the entries, appended
  // to list. False when the count or an entry does not fit (what was read
  // whole is kept).
  static bool ReadList(KCORE::IO_STREAM& stream, std::vector<SHADOW_OBJECT>& list);
  static void WriteList(KCORE::IO_STREAM& stream, const std::vector<SHADOW_OBJECT>& list);
};

}  // namespace M3D
}  // namespace VYN
