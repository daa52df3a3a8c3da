// Fuzzes the reader of the journal a resave over its own slots leaves. The
// harness puts the journal's mark before the bytes (the first byte picks the
// form with the base index's checksum or the older one without), a valid
// index image (of the fuzzed entries, as the index harness lays them) after
// a fuzzed slot and count (and base), and the right CRC-32 at the end, so
// that the checks past the CRC are reached. Whatever the bytes, the reader
// must stay inside the journal, and a journal it accepts must name a save
// inside the data file whose bytes its index's entry checks, and the base
// it was made for.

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
  constexpr int32_t kIndexSize = (SAVE_MONO_FILE::CHECKSUM_SIZE + SAVE_MONO_FILE::INDEX_ENTRY_ROOM) *
                                 (SAVE_MONO_FILE::SLOT_COUNT + 1);
  // The first byte: the form; then slot, count (and base); then the index
  // image's start; the rest: the save's bytes.
  const bool withBase = size > 0 && (data[0] & 1) != 0;
  if (size > 0) {
    ++data;
    --size;
  }
  std::vector<uint8_t> journal = {'V', 'Y', 'N', 'R', 'S', 'A', 'V', withBase ? uint8_t{'2'} : uint8_t{'E'}};
  const size_t words = withBase ? 12 : 8;
  journal.resize(8 + words, 0);
  const size_t header = size < words ? size : words;
  std::memcpy(journal.data() + 8, data, header);
  data += header;
  size -= header;
  std::vector<uint8_t> image(kIndexSize, 0);
  const size_t indexBytes = size < 512 ? size : 512;
  std::memcpy(image.data(), data, indexBytes);
  data += indexBytes;
  size -= indexBytes;
  const uint32_t indexCrc = SAVE_MONO_FILE::Checksum(image.data(), kIndexSize - 4);
  for (int i = 0; i < 4; ++i) image[static_cast<size_t>(kIndexSize - 4 + i)] = static_cast<uint8_t>(indexCrc >> (8 * i));
  journal.insert(journal.end(), image.begin(), image.end());
  journal.insert(journal.end(), data, data + size);
  const uint32_t crc = SAVE_MONO_FILE::Checksum(journal.data(), static_cast<int32_t>(journal.size()));
  for (int i = 0; i < 4; ++i) journal.push_back(static_cast<uint8_t>(crc >> (8 * i)));

  SAVE_MONO_FILE::RESAVE_JOURNAL read;
  if (!SAVE_MONO_FILE::ParseResaveJournal(journal.data(), static_cast<int64_t>(journal.size()), read)) return 0;
  const uint8_t* begin = journal.data();
  const uint8_t* end = begin + journal.size();
  if (read.slot < 0 || read.size < 0 || read.slotSize <= 0) __builtin_trap();
  if (static_cast<int64_t>(read.slot) * read.slotSize + read.size > SAVE_MONO_FILE::DATA_FILE_SIZE) __builtin_trap();
  if (read.index < begin || read.index + kIndexSize > end || read.data < begin || read.data + read.size > end)
    __builtin_trap();
  if (read.hasBase != withBase) __builtin_trap();
  // The older form is read, never written: the base is checked in it alone.
  if (!withBase) return 0;
  uint32_t base = 0;
  for (int i = 0; i < 4; ++i) base |= static_cast<uint32_t>(journal[static_cast<size_t>(16 + i)]) << (8 * i);
  if (read.base != base) __builtin_trap();
  // Written again from what was read, it reads the same.
  VYN::KCORE::MEM_STREAM index(0);
  VYN::KCORE::MEM_STREAM save(0);
  index.PutRaw(read.index, kIndexSize);
  if (read.size > 0) save.PutRaw(read.data, read.size);
  VYN::KCORE::MEM_STREAM again(0);
  SAVE_MONO_FILE::BuildResaveJournal(read.slot, 0, index, save, again);
  SAVE_MONO_FILE::SealResaveJournal(read.base, again);
  if (again.GetSize() != static_cast<int32_t>(journal.size()) ||
      std::memcmp(again.GetBuffer(), journal.data(), journal.size()) != 0)
    __builtin_trap();
  return 0;
}
