#pragma once
// What the chunk readers of the automaton family share (the state automaton,
// its states and events, the dialogue automaton, its movie states and its
// events): strings, counts and embedded objects, each checked against the
// bytes left in the chunk before a byte is read.
//
// - A string is an int32 byte count and that many bytes, no terminator. A
//   count below 0, above 255 or beyond the bytes left is refused: warned,
//   false, the text untouched; the caller refuses its chunk.
// - A count is an int32 of items of at least a given number of bytes each;
//   a count below 0 or one whose items cannot fit the bytes left is refused
//   the same way.
// - An embedded object is an int32 class id, an int32 byte count and that
//   many bytes holding the object's own chunks. The class must be the
//   field's family (a class id) or derived from it, and not abstract; the
//   object is made by its communicator descriptor (a new run-time object)
//   and its chunks go to its own readers (COM_HANDLE::
//   ReadChunksReportMissing). A class outside the family, an abstract one,
//   one that makes no object, or an object nested deeper than
//   MAX_AUTOMAT_EMBED_DEPTH is passed over by its byte count, warned; a byte
//   count below 0 or beyond the bytes left stops the chunk there, warned.
//
// Warnings name the class and object being read, the tag and the version.
// Main thread only (the nesting depth is one counter).

#include <cstdint>

namespace VYN {
class COM_INSTANCE;
class VYN_STRING;
namespace KCORE {
class IO_STREAM;
}
namespace SINT {

// Where a chunk of the family is being read, for the warnings.
struct AUTOMAT_CHUNK_PLACE {
  const char* className;
  int32_t objectId;
  const char* tag;
  int32_t version;
};

constexpr int32_t MAX_AUTOMAT_STRING = 255;
constexpr int32_t MAX_AUTOMAT_EMBED_DEPTH = 16;
// The least bytes an embedded object takes (class id and byte count).
constexpr int32_t AUTOMAT_EMBEDDED_HEADER = 8;

enum class EMBEDDED_READ : int32_t {
  MADE,         // made holds the new object, its chunks read
  PASSED_OVER,  // warned; the stream is after its bytes, made is null
  STOPPED,      // warned; the rest of the chunk cannot be read, made is null
};

int32_t AutomatBytesLeft(KCORE::IO_STREAM& stream);
// Whether n more bytes are left; warns "cut short" when not.
bool HasAutomatBytes(KCORE::IO_STREAM& stream, int32_t n, const AUTOMAT_CHUNK_PLACE& place);
bool ReadAutomatString(KCORE::IO_STREAM& stream, VYN_STRING& text, const AUTOMAT_CHUNK_PLACE& place);
bool ReadAutomatCount(KCORE::IO_STREAM& stream, int32_t minItemBytes, int32_t& count,
                      const AUTOMAT_CHUNK_PLACE& place);
EMBEDDED_READ ReadAutomatEmbedded(KCORE::IO_STREAM& stream, int32_t familyClassId, COM_INSTANCE& made,
                                  const AUTOMAT_CHUNK_PLACE& place);

}  // namespace SINT
}  // namespace VYN
