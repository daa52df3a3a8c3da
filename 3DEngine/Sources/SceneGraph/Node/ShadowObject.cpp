/*
 * Reads and writes shadow records in binary streams, singly or as a counted list. The list
 * functions handle only the entry count and leave each record to Read or Write. Every announced
 * count is weighed against the bytes left before anything is allocated for it.
 */
#include "3DEngine/Sources/SceneGraph/Node/ShadowObject.h"

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

namespace {

// The smallest stream form of one record: reference and index count.
constexpr int64_t SHADOW_OBJECT_MIN_BYTES = 12;

}  // namespace

bool SHADOW_OBJECT::Read(KCORE::IO_STREAM& stream) {
  indices.clear();
  // A stream this short also clears the old reference, so a reused record keeps nothing stale.
  if (StreamBytesLeft(stream) < SHADOW_OBJECT_MIN_BYTES) {
    LogWarning("SHADOW_OBJECT: record cut short");
    object.Clear();
    return false;
  }
  ReadComInstance(stream, object);
  int32_t count = 0;
  stream.GetInt(count);
  // Widened to 64 bits before multiplying: a count of 1073741824 needs 4294967296 bytes, which
  // does not fit in 32 bits.
  if (count < 0 || int64_t(count) * 4 > StreamBytesLeft(stream)) {
    LogWarning("SHADOW_OBJECT: %d indices announced, the data holds fewer", count);
    stream.SeekTo(stream.GetSize());
    return false;
  }
  indices.resize(size_t(count));
  for (int32_t& index : indices) stream.GetInt(index);
  return true;
}

void SHADOW_OBJECT::Write(KCORE::IO_STREAM& stream) const {
  WriteStoredReference(stream, object);
  stream.PutInt(int32_t(indices.size()));
  for (int32_t index : indices) stream.PutInt(index);
}

bool SHADOW_OBJECT::ReadList(KCORE::IO_STREAM& stream, std::vector<SHADOW_OBJECT>& list) {
  int32_t count = -1;
  if (StreamBytesLeft(stream) >= 4) stream.GetInt(count);
  // An entry takes at least 12 bytes, so 100 entries need 1200; the initial -1 sends a missing
  // count here too.
  if (count < 0 || int64_t(count) * SHADOW_OBJECT_MIN_BYTES > StreamBytesLeft(stream)) {
    LogWarning("SHADOW_OBJECT: list of %d entries announced, the data holds fewer", count);
    stream.SeekTo(stream.GetSize());
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    SHADOW_OBJECT entry;
    if (!entry.Read(stream)) return false;
    list.push_back(std::move(entry));
  }
  return true;
}

void SHADOW_OBJECT::WriteList(KCORE::IO_STREAM& stream, const std::vector<SHADOW_OBJECT>& list) {
  stream.PutInt(int32_t(list.size()));
  for (const SHADOW_OBJECT& entry : list) entry.Write(stream);
}

}  // namespace VYN::M3D
