#pragma once
// The element records that the camera, repulsor and remover banks read from
// their chunks: count records, each {int32 length, that many bytes of the
// element's own chunk stream}. For each record a new element is made, the
// bytes are read into it through its class's chunk readers
// (COM_HANDLE::ReadChunksReportMissing: a chunk without reader is reported)
// and the element is added. A count that the chunk's bytes cannot hold (4
// bytes a record at least) or that is negative, and a record longer than
// the bytes left, are refused with a warning naming the owner and the tag;
// reading stops there.
//
// The element lists themselves (BANK_ELEMENTS): every bank keeps its
// elements as an ordered vector of references, compared by object (two
// entries naming one handle are the same element; a null entry matches
// nothing).
//
// Also the debug drawing the banks share: the engine viewport behind a
// script viewport, and the twelve edges of a box. Main thread only.

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN {
struct COLOR;
struct VECTOR;
namespace KCORE {
class IO_STREAM;
}
namespace M3D {
class VIEWPORT;
}
namespace SINT {

class SCRIPT_PRIMITIVE_SET;

struct BANK_RECORD_SOURCE {
  // Class name and object id of the bank, the chunk's tag and version, for
  // warnings.
  const char* owner;
  int32_t ownerId;
  const char* tag;
  int32_t version;
};

// The operations on a bank's element list that the camera, repulsor and
// remover banks (and the camera banks' derived lists) share. owner and
// ownerId name the bank in warnings.
struct BANK_ELEMENTS {
  using LIST = std::vector<COM_INSTANCE>;
  // Every entry that still holds a packed id is made a reference.
  static void Resolve(LIST& list);
  // Every entry made null (the list keeps its size).
  static void Release(LIST& list);
  // Appended; a null reference is refused with a warning (false).
  static bool Add(LIST& list, const COM_INSTANCE& element, const char* owner, int32_t ownerId);
  // Index of the first entry naming the element's object; -1 when none.
  static int32_t IndexOf(const LIST& list, const COM_INSTANCE& element);
  // The first entry naming the object goes; false when none did.
  static bool RemoveFirst(LIST& list, const COM_INSTANCE& element);
  // Every entry naming the object goes; the number removed.
  static int32_t RemoveEvery(LIST& list, const COM_INSTANCE& element);
  // The entry at index goes; out of range is refused with a warning.
  static bool RemoveAt(LIST& list, int32_t index, const char* owner, int32_t ownerId);
  // The entry at index; null out of range.
  static COM_INSTANCE* At(LIST& list, int32_t index);
  static const COM_INSTANCE* At(const LIST& list, int32_t index);
  // A chunk of {int32 count, count element records}: the count (a chunk too
  // short for it is refused with a warning), then ReadBankElementRecords.
  static bool ReadCounted(KCORE::IO_STREAM& stream, const BANK_RECORD_SOURCE& source,
                          const std::function<COM_INSTANCE()>& create,
                          const std::function<void(const COM_INSTANCE&)>& add);
  // A copy of each of from's loaded elements appended to to: a new element
  // of to's class (to.CreateElement), given the source's values by its
  // CopyFrom, then to.AddElement. from's count at the start is used.
  template <typename ELEMENT, typename BANK>
  static void AppendCopies(BANK& to, BANK& from) {
    const int32_t count = from.GetElementCount();
    for (int32_t i = 0; i < count; ++i) {
      ELEMENT* source = from.GetElement(i);
      if (source == nullptr) continue;
      COM_INSTANCE copy;
      to.CreateElement(copy);
      ELEMENT* element = ELEMENT::From(copy);
      if (element == nullptr) continue;
      element->CopyFrom(source);
      to.AddElement(copy);
    }
  }
};

// True when every record was read.
bool ReadBankElementRecords(KCORE::IO_STREAM& stream, int32_t count, const BANK_RECORD_SOURCE& source,
                            const std::function<COM_INSTANCE()>& create,
                            const std::function<void(const COM_INSTANCE&)>& add);

// The bytes left in the stream (0 when none or past the end).
int32_t BankChunkBytesLeft(KCORE::IO_STREAM& stream);

// A chunk bool: one byte, true only when it is 1.
bool ReadBankChunkBool(KCORE::IO_STREAM& stream);

// The engine viewport of a script viewport (its method 50), or the engine
// viewport itself when the reference names one; empty otherwise. A script
// class may answer with a viewport nothing else holds: the caller keeps the
// reference while it uses the viewport (BankViewportOf).
COM_INSTANCE BankEngineViewport(const COM_INSTANCE& viewport);
// The engine viewport such a reference names, or null.
M3D::VIEWPORT* BankViewportOf(const COM_INSTANCE& engineViewport);

// The twelve edges of a box whose corner i differs from corner i ^ b in one
// side for b = 1, 2, 4 (the corner order of AABB and OBB::GetCorners), as
// lines of the colour, flags 0.
void DrawBankBoxEdges(SCRIPT_PRIMITIVE_SET& set, const VECTOR* corners, COLOR colour);

// A reference member that an image does not keep (a bank's debug primitive
// set): decoding releases what the member holds, encoding writes 0.
template <typename T, COM_INSTANCE T::*Member>
KCORE::IMAGE_FIELD UnkeptReferenceField(uint32_t imageOffset) {
  return KCORE::IMAGE_FIELD{imageOffset, 4, KCORE::IMAGE_FIELD_KIND::VALUE,
                            [](void* live, const uint8_t*, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
                              (static_cast<T*>(live)->*Member).Clear();
                            },
                            [](const void*, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
                              std::memset(destination, 0, 4);
                            }};
}

}  // namespace SINT
}  // namespace VYN
