/*
 * Reads strings, counts and embedded objects from a chunk stream, comparing each length with the
 * bytes left before using it. A bad string or count returns false and the caller gives up its
 * chunk, while an unusable embedded object of known size can be stepped over and reading goes on.
 * Chunk readers of embedded objects may call back into ReadAutomatEmbedded, so a shared depth
 * counter bounds the recursion.
 */
#include "GameLayer/Sources/Automat/AutomatData.h"

#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

// How deep embedded objects of the family are being read now.
int32_t s_automatEmbedDepth = 0;

// Counts one nesting level for the length of a scope, so the counter also falls back when the
// scope is left by an exception. Copying is barred because a copy would decrement without having
// incremented.
class AUTOMAT_EMBED_LEVEL {
 public:
  AUTOMAT_EMBED_LEVEL() { ++s_automatEmbedDepth; }
  ~AUTOMAT_EMBED_LEVEL() { --s_automatEmbedDepth; }
  AUTOMAT_EMBED_LEVEL(const AUTOMAT_EMBED_LEVEL&) = delete;
  AUTOMAT_EMBED_LEVEL& operator=(const AUTOMAT_EMBED_LEVEL&) = delete;
};

}  // namespace

int32_t AutomatBytesLeft(KCORE::IO_STREAM& stream) {
  // A position beyond the end counts as 0 bytes left, so callers never compare against a negative
  // number.
  const int32_t left = stream.GetSize() - stream.GetPos();
  return left > 0 ? left : 0;
}

bool HasAutomatBytes(KCORE::IO_STREAM& stream, int32_t n, const AUTOMAT_CHUNK_PLACE& place) {
  if (AutomatBytesLeft(stream) >= n) return true;
  LogWarning("%s %d : \"%s\" version %d chunk cut short (%d bytes needed, %d left); the chunk is refused",
             place.className, place.objectId, place.tag, place.version, n, AutomatBytesLeft(stream));
  return false;
}

bool ReadAutomatString(KCORE::IO_STREAM& stream, VYN_STRING& text, const AUTOMAT_CHUNK_PLACE& place) {
  if (!HasAutomatBytes(stream, 4, place)) return false;
  int32_t length = 0;
  stream.GetInt(length);
  // The limit of 255 also keeps the read inside the fixed buffer below: 300 is refused even with
  // 1000 bytes left, and 10 is refused with 6 left. The stream already stands after the count
  // then, so the caller cannot simply retry.
  if (length < 0 || length > MAX_AUTOMAT_STRING || length > AutomatBytesLeft(stream)) {
    LogWarning("%s %d : \"%s\" version %d string of %d bytes (at most %d, %d left); the chunk is refused",
               place.className, place.objectId, place.tag, place.version, length, MAX_AUTOMAT_STRING,
               AutomatBytesLeft(stream));
    return false;
  }
  char bytes[MAX_AUTOMAT_STRING];
  if (length > 0) stream.GetBytes(bytes, length);
  text.Assign(bytes, length);
  return true;
}

bool ReadAutomatCount(KCORE::IO_STREAM& stream, int32_t minItemBytes, int32_t& count,
                      const AUTOMAT_CHUNK_PLACE& place) {
  if (!HasAutomatBytes(stream, 4, place)) return false;
  int32_t value = 0;
  stream.GetInt(value);
  // Keeps the division below from dividing by zero.
  const int32_t item = minItemBytes > 0 ? minItemBytes : 1;
  // Dividing avoids the overflow of a product: 536870912 items of 8 bytes would wrap to 0 in 32
  // bits and seem to fit.
  if (value < 0 || value > AutomatBytesLeft(stream) / item) {
    LogWarning("%s %d : \"%s\" version %d count %d does not fit the %d bytes left; the chunk is refused",
               place.className, place.objectId, place.tag, place.version, value, AutomatBytesLeft(stream));
    return false;
  }
  count = value;
  return true;
}

EMBEDDED_READ ReadAutomatEmbedded(KCORE::IO_STREAM& stream, int32_t familyClassId, COM_INSTANCE& made,
                                  const AUTOMAT_CHUNK_PLACE& place) {
  // Cleared first, so that every outcome but MADE leaves the caller a null reference.
  made.Clear();
  if (AutomatBytesLeft(stream) < AUTOMAT_EMBEDDED_HEADER) {
    LogWarning("%s %d : \"%s\" version %d embedded object cut short; the rest of the chunk is not read",
               place.className, place.objectId, place.tag, place.version);
    return EMBEDDED_READ::STOPPED;
  }
  int32_t classId = 0;
  int32_t size = 0;
  stream.GetInt(classId);
  stream.GetInt(size);
  // Checked before the class, because each pass-over below seeks by this size and must stay within
  // the chunk.
  if (size < 0 || size > AutomatBytesLeft(stream)) {
    LogWarning("%s %d : \"%s\" version %d embedded object of class %d claims %d bytes where %d are left; the rest "
               "of the chunk is not read",
               place.className, place.objectId, place.tag, place.version, classId, size, AutomatBytesLeft(stream));
    return EMBEDDED_READ::STOPPED;
  }
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
  if (descriptor == nullptr || !descriptor->IsKindOf(familyClassId) || descriptor->IsAbstract()) {
    LogWarning("%s %d : \"%s\" version %d embedded object of class %d is no object of class %d; its %d bytes are "
               "passed over",
               place.className, place.objectId, place.tag, place.version, classId, familyClassId, size);
    stream.SeekForward(size);
    return EMBEDDED_READ::PASSED_OVER;
  }
  // The outermost object is read at depth 0, so 16 levels can nest and the seventeenth is passed
  // over before an object is made for it.
  if (s_automatEmbedDepth >= MAX_AUTOMAT_EMBED_DEPTH) {
    LogWarning("%s %d : \"%s\" version %d embedded object of class %d lies %d objects deep; its %d bytes are "
               "passed over",
               place.className, place.objectId, place.tag, place.version, classId, s_automatEmbedDepth, size);
    stream.SeekForward(size);
    return EMBEDDED_READ::PASSED_OVER;
  }
  COM_HANDLE* handle = descriptor->CreateInstance();
  if (handle == nullptr) {
    LogWarning("%s %d : \"%s\" version %d embedded object of class %d could not be made; its %d bytes are passed "
               "over",
               place.className, place.objectId, place.tag, place.version, classId, size);
    stream.SeekForward(size);
    return EMBEDDED_READ::PASSED_OVER;
  }
  made.SetHandle(handle);
  // The object's bytes are copied out first. Its readers work on their own buffer and cannot move
  // this stream, which already stands at the next item.
  std::vector<uint8_t> data(static_cast<size_t>(size));
  if (size > 0) stream.GetBytes(data.data(), size);
  {
    AUTOMAT_EMBED_LEVEL level;
    // The level covers just this call, where nested reads happen. Its outcome is not examined: the
    // object counts as MADE even if its readers refuse a chunk.
    handle->ReadChunksReportMissing(data.empty() ? nullptr : data.data(), size);
  }
  return EMBEDDED_READ::MADE;
}

}  // namespace VYN::SINT
