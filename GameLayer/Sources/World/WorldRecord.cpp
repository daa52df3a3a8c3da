/*
 * Writes and reads the fixed part of a world's save record in the same order both ways: databanks,
 * areas, then the player. The read checks each count and each player id against the bytes left
 * before taking it, and raises a part's flag only once that part is whole. A caller can therefore
 * apply what came before a failure and leave the rest alone.
 */
#include "GameLayer/Sources/World/WorldRecord.h"

#include <cstddef>

#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Signed, so that a position past the end compares below any size needed instead of wrapping to a
// huge one.
int64_t RecordBytesLeft(KCORE::IO_STREAM& stream) {
  return static_cast<int64_t>(stream.GetSize()) - static_cast<int64_t>(stream.GetPos());
}

bool ReadRecordInt(KCORE::IO_STREAM& stream, int32_t& value) {
  if (RecordBytesLeft(stream) < 4) return false;
  stream.GetInt(value);
  return true;
}

bool ReadRecordId(KCORE::IO_STREAM& stream, COM_ID& id) {
  if (RecordBytesLeft(stream) < 8) return false;
  int32_t classId = 0, objectId = 0;
  stream.GetInt(classId);
  stream.GetInt(objectId);
  id = COM_ID(classId, objectId);
  return true;
}

void WriteRecordId(KCORE::IO_STREAM& stream, const COM_ID& id) {
  stream.PutInt(id.GetClassId());
  stream.PutInt(id.GetObjectId());
}

// The count of a list of items of the given size, when the rest holds them.
bool ReadRecordCount(KCORE::IO_STREAM& stream, int32_t itemBytes, const char* part, int32_t& count) {
  if (!ReadRecordInt(stream, count)) {
    LogWarning("WORLD save record : ends before the %s count", part);
    return false;
  }
  // The product is made in 64 bits: 536870912 databanks of 8 bytes need 4294967296, which 32 bits
  // cannot hold.
  if (count < 0 || static_cast<int64_t>(count) * itemBytes > RecordBytesLeft(stream)) {
    LogWarning("WORLD save record : %d %s do not fit in the %lld bytes left", count, part,
               static_cast<long long>(RecordBytesLeft(stream)));
    return false;
  }
  return true;
}

}  // namespace

void WORLD_RECORD::Write(KCORE::IO_STREAM& stream) const {
  stream.PutInt(static_cast<int32_t>(databanks.size()));
  for (const COM_ID& id : databanks) WriteRecordId(stream, id);
  stream.PutInt(static_cast<int32_t>(areas.size()));
  for (const WORLD_AREA_RECORD& area : areas) {
    WriteRecordId(stream, area.id);
    stream.PutUChar(area.activated);
  }
  WriteRecordId(stream, player);
  if (!HasPlayerId()) return;
  WriteRecordId(stream, linkedObject);
  WriteRecordId(stream, skin);
}

bool WORLD_RECORD::Read(KCORE::IO_STREAM& stream) {
  // The flags fall first. After an early return the player, linked object and skin may still hold
  // earlier values, so only the flags tell what was read.
  hasDatabanks = hasAreas = hasPlayer = false;
  databanks.clear();
  areas.clear();
  int32_t count = 0;
  if (!ReadRecordCount(stream, DATABANK_BYTES, "databanks", count)) return false;
  databanks.resize(static_cast<size_t>(count));
  // The result needs no test: the count check has already found 8 bytes for each id.
  for (COM_ID& id : databanks) ReadRecordId(stream, id);
  hasDatabanks = true;

  if (!ReadRecordCount(stream, AREA_BYTES, "areas", count)) return false;
  areas.resize(static_cast<size_t>(count));
  for (WORLD_AREA_RECORD& area : areas) {
    ReadRecordId(stream, area.id);
    stream.GetUChar(area.activated);
  }
  hasAreas = true;

  if (!ReadRecordId(stream, player)) {
    LogWarning("WORLD save record : ends before the player");
    return false;
  }
  linkedObject = skin = COM_ID();
  // Same test as in Write, so both sides agree on whether these two ids follow.
  if (HasPlayerId() && (!ReadRecordId(stream, linkedObject) || !ReadRecordId(stream, skin))) {
    LogWarning("WORLD save record : ends inside the player's record");
    return false;
  }
  hasPlayer = true;
  return true;
}

}  // namespace VYN::SINT
