// Fuzzes the reader of the save index file. The harness lays the bytes into
// an image of the index's fixed size and writes the right CRC-32 at its end,
// so that the entries are reached (a CRC is no guard against a crafted
// file). Whatever the bytes, the reader must stay inside the image, and an
// index it accepts must survive a write and a second read unchanged, with
// every save inside the data file with the index's slot size.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  using VYN::SAVE_MONO_FILE;
  constexpr int32_t kSize = (SAVE_MONO_FILE::CHECKSUM_SIZE + SAVE_MONO_FILE::INDEX_ENTRY_ROOM) *
                            (SAVE_MONO_FILE::SLOT_COUNT + 1);
  std::vector<uint8_t> image(kSize, 0);
  std::memcpy(image.data(), data, size < static_cast<size_t>(kSize) ? size : static_cast<size_t>(kSize));
  const uint32_t crc = SAVE_MONO_FILE::Checksum(image.data(), kSize - 4);
  for (int i = 0; i < 4; ++i) image[static_cast<size_t>(kSize - 4 + i)] = static_cast<uint8_t>(crc >> (8 * i));

  std::vector<VYN::SAVE_INDEX_ENTRY> entries;
  bool corrupt = false;
  int32_t slotSize = 0;
  if (!SAVE_MONO_FILE::ParseIndexImage(image.data(), kSize, entries, &corrupt, &slotSize)) return 0;
  if (slotSize <= 0) __builtin_trap();

  std::vector<std::pair<int32_t, int32_t>> used;
  for (const VYN::SAVE_INDEX_ENTRY& entry : entries) {
    const int64_t slots = (static_cast<int64_t>(entry.size) + slotSize - 1) / slotSize;
    if (entry.firstSlot < 0 || entry.firstSlot + slots > SAVE_MONO_FILE::SLOT_COUNT) __builtin_trap();
    if (static_cast<int64_t>(entry.firstSlot) * slotSize + entry.size > SAVE_MONO_FILE::DATA_FILE_SIZE) __builtin_trap();
    used.emplace_back(entry.firstSlot, static_cast<int32_t>(slots));
  }
  if (SAVE_MONO_FILE::FindFreeSlots(used, 3) < 0) __builtin_trap();

  VYN::KCORE::MEM_STREAM written(0);
  // An old index may not fit its file in the current form: then nothing is
  // written and it stays as it is.
  if (!SAVE_MONO_FILE::BuildIndexImage(entries, written, slotSize)) return 0;
  std::vector<VYN::SAVE_INDEX_ENTRY> again;
  int32_t slotSizeAgain = 0;
  if (!SAVE_MONO_FILE::ParseIndexImage(written.GetBuffer(), written.GetSize(), again, nullptr, &slotSizeAgain))
    __builtin_trap();
  if (again.size() != entries.size() || slotSizeAgain != slotSize) __builtin_trap();
  for (size_t i = 0; i < again.size(); ++i) {
    if (again[i].name != entries[i].name || again[i].firstSlot != entries[i].firstSlot ||
        again[i].size != entries[i].size || again[i].checksum != entries[i].checksum)
      __builtin_trap();
  }
  return 0;
}
