// Fuzzes compressed blocks stored in files: the bytes are written to a file
// opened through the file layer, and a zlib stream is inflated from a range
// of it piece by piece, as the loaders do. The first eight bytes give the
// range's offset and length and the room of the destination; the rest is
// the file. Whatever the bytes, nothing is written past the destination, and
// a block that inflates gives exactly what zlib gives for the same range.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzTableSupport.h"
#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Stream/CompressedBlock.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// zlib's own answer for the range: the inflated bytes, or false.
bool Reference(const uint8_t* data, size_t size, size_t capacity, std::vector<uint8_t>& out) {
  out.assign(capacity + 1, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  const size_t produced = z.total_out;
  inflateEnd(&z);
  if (result != Z_STREAM_END || produced > capacity) return false;
  out.resize(produced);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Prepare();
  if (size < 8 || size > (1u << 18)) return 0;
  static const std::string path = [] {
    std::atexit([] { ::unlink((VYN::FUZZ::ScratchBase() + "-block.bin").c_str()); });
    return VYN::FUZZ::ScratchBase() + "-block.bin";
  }();
  const int32_t offset = Word(data) % 64;
  const int32_t length = static_cast<int32_t>(Word(data + 2)) - 16;  // a few negative lengths too
  const int32_t capacity = static_cast<int32_t>(Word(data + 4)) % (1 << 15);
  const uint8_t* content = data + 8;
  const size_t contentSize = size - 8;
  if (!VYN::FUZZ::WriteScratch(path, content, contentSize)) return 0;

  int32_t error = 0;
  VYN::KCORE::FILE_ABC* file =
      VYN::FILES_MANAGER_ABC::Open(path.c_str(), VYN::KCORE::FILE_MODE_READ, &error, false);
  if (file == nullptr) return 0;
  // Guard bytes after the room the caller gives.
  std::vector<uint8_t> out(static_cast<size_t>(capacity) + 64, 0xA5);
  const int32_t inflated = VYN::KCORE::ReadCompressedBlock(*file, offset, length, out.data(), capacity);
  for (size_t i = static_cast<size_t>(capacity); i < out.size(); ++i)
    if (out[i] != 0xA5) __builtin_trap();
  if (inflated > capacity) __builtin_trap();
  if (inflated >= 0) {
    std::vector<uint8_t> expected;
    const size_t end = std::min(contentSize, static_cast<size_t>(offset) + static_cast<size_t>(length));
    if (static_cast<size_t>(offset) > contentSize || !Reference(content + offset, end - offset, capacity, expected))
      __builtin_trap();
    if (expected.size() != static_cast<size_t>(inflated) ||
        (inflated > 0 && std::memcmp(expected.data(), out.data(), expected.size()) != 0))
      __builtin_trap();
  }
  // The same range in whole pieces, as the file layer offers it.
  const int32_t pieces = length > 0 ? (length + VYN::KCORE::COMPRESSED_PIECE_SIZE - 1) / VYN::KCORE::COMPRESSED_PIECE_SIZE : 0;
  file->ReadCompressed(out.data(), offset, pieces, capacity, 0);
  for (size_t i = static_cast<size_t>(capacity); i < out.size(); ++i)
    if (out[i] != 0xA5) __builtin_trap();
  VYN::FILES_MANAGER_ABC::Close(file);
  return 0;
}
