// Fuzzes a world's save record: first the fixed part alone (the databank
// ids, the area records, the player), then the whole load on a live world.
// Whatever the bytes, nothing is read outside them, no count is believed
// beyond the bytes left, the parts read are kept in order (a later part is
// never present without the earlier ones), a record read whole writes back
// to the same bytes, and a load of ids that name nothing leaves the world
// without areas or player.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzClasses.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/World/WorldRecord.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;

void CheckRecord(std::vector<uint8_t>& bytes) {
  const size_t size = bytes.size();
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(),
                           static_cast<int32_t>(size));
  SINT::WORLD_RECORD record;
  const bool whole = record.Read(stream);
  if (stream.GetPos() > static_cast<int32_t>(size)) __builtin_trap();
  if ((record.hasAreas && !record.hasDatabanks) || (record.hasPlayer && !record.hasAreas)) __builtin_trap();
  if (whole != record.hasPlayer) __builtin_trap();
  if (record.databanks.size() * SINT::WORLD_RECORD::DATABANK_BYTES > size ||
      record.areas.size() * SINT::WORLD_RECORD::AREA_BYTES > size)
    __builtin_trap();
  if (!whole) return;
  KCORE::MEM_STREAM out(64);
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

void LoadIntoWorld(std::vector<uint8_t>& bytes) {
  COM_INSTANCE reference;
  if (!reference.CreateNewFromDescriptor(SINT::WORLD::GetClassDescriptor(), VYN_STRING(""))) return;
  SINT::WORLD* world = SINT::WORLD::From(reference);
  if (world == nullptr) __builtin_trap();
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(),
                           static_cast<int32_t>(bytes.size()));
  world->LoadRecord(stream);
  // No database holds an area or a player here.
  if (!world->GetAreas().empty() || !world->GetPlayer().IsNull()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size > (1u << 16)) return 0;
  // Private copies, so a reader that wrote into its view would be caught.
  std::vector<uint8_t> bytes(data, data + size);
  CheckRecord(bytes);
  bytes.assign(data, data + size);
  LoadIntoWorld(bytes);
  return 0;
}
