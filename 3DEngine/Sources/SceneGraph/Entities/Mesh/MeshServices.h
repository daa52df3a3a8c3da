#pragma once
// Small services every chunk reader of the 3D engine shares: the reading of
// a stored object reference, the in-place construction of a null one and
// the making of a geometry of the platform's kind.

#include <cstdint>

namespace VYN {
class COM_INSTANCE;
namespace KCORE {
class GEOMETRY_ABC;
class IO_STREAM;
}

// A stored object reference: int32 class id, then int32 object id. When
// either is negative the reference becomes null; otherwise it refers to the
// object's handle (found or created, the object is not loaded; an id no
// database knows gives null, reported). Whatever the reference held before is
// released. Exactly eight bytes are consumed; the stream's own reads decide
// what a short read yields. Returns the stream so that reads chain.
KCORE::IO_STREAM& ReadComInstance(KCORE::IO_STREAM& stream, COM_INSTANCE& reference);

// Makes the reference null when it names an object whose class is not
// classId or derived from it (logged, naming what); true when it is left
// set.
bool KeepReferenceOfClass(COM_INSTANCE& reference, int32_t classId, const char* what);

// The bytes a stream holds after its position (0 or more).
int64_t StreamBytesLeft(KCORE::IO_STREAM& stream);

// Whether a non-null reference names an object of the class or of a class
// derived from it (told by its handle, without loading the object).
bool IsReferenceOfClass(const COM_INSTANCE& reference, int32_t classId);

// Constructs a null reference in the slot (element constructor of arrays of
// references).
void ConstructNullComInstance(void* slot);

// A new, empty geometry of the platform's kind, owned by the caller (the 2D
// interface's quads and the mirror portals); null when it cannot be made.
KCORE::GEOMETRY_ABC* CreatePlatformGeometry();

}  // namespace VYN
