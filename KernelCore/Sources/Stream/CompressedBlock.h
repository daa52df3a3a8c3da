#pragma once
// Compressed blocks read from files: a zlib stream (RFC 1950) stored in a
// file is read piece by piece through the file layer, two alternating input
// buffers keeping the next read in flight while the current piece inflates,
// and expanded into the caller's memory. zlib allocates from the engine heap.

#include <cstdint>

namespace VYN::KCORE {

class FILE_ABC;

// Bytes read from the file per piece.
constexpr int32_t COMPRESSED_PIECE_SIZE = 16384;

// Inflates the zlib stream held in the compressedSize bytes at offset of an
// open file into destination, which has room for capacity bytes. Returns the
// inflated length, or -1 (logged) when the bytes cannot be read, are not one
// complete zlib stream, or inflate to more than capacity bytes. Bytes after
// the end of the zlib stream are ignored.
int32_t ReadCompressedBlock(FILE_ABC& file, int32_t offset, int32_t compressedSize, void* destination,
                            int32_t capacity);

}  // namespace VYN::KCORE
