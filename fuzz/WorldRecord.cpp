// Fuzzes the fixed part of a world's save record: the databank ids, the area
// records and the player. Whatever the bytes, nothing is read outside them,
// no count is believed beyond the bytes left, the parts read are kept in
// order (a later part is never present without the earlier ones), and a
// record read whole writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzQuiet.h"
#include "GameLayer/Sources/World/WorldRecord.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size > (1u << 16)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  VYN::KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  VYN::SINT::WORLD_RECORD record;
  const bool whole = record.Read(stream);
  if (stream.GetPos() > static_cast<int32_t>(size)) __builtin_trap();
  if ((record.hasAreas && !record.hasDatabanks) || (record.hasPlayer && !record.hasAreas)) __builtin_trap();
  if (whole != record.hasPlayer) __builtin_trap();
  if (record.databanks.size() * VYN::SINT::WORLD_RECORD::DATABANK_BYTES > size ||
      record.areas.size() * VYN::SINT::WORLD_RECORD::AREA_BYTES > size)
    __builtin_trap();
  if (whole) {
    VYN::KCORE::MEM_STREAM out(64);
    out.SetWriteMode(true);
    record.Write(out);
    const int32_t read = stream.GetPos();
    if (out.GetSize() != read) __builtin_trap();
    out.SetModeRead();
    out.Rewind();
    std::vector<uint8_t> written(static_cast<size_t>(read));
    if (read > 0) out.GetBytes(written.data(), read);
    if (read > 0 && std::memcmp(written.data(), bytes.data(), static_cast<size_t>(read)) != 0) __builtin_trap();
  }
  return 0;
}
