#pragma once
// GEOMETRY_PS2: a geometry kept in the console's packet form. This is the part
// that the soft-body particle exchanger relies on: finding the vertex that
// begins at a byte offset of the console vertex data, which lies in one block
// or in several blocks of equal vertex capacity.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Display/GeometryAbc.h"

namespace VYN::KCORE {

class GEOMETRY_PS2 : public GEOMETRY_ABC {
 public:
  // One block of vertex data: its first byte offset and its length in bytes.
  struct BLOCK {
    uint32_t start;
    uint32_t size;
  };

  GEOMETRY_PS2() = default;
  ~GEOMETRY_PS2() override;

  // The vertex data as one block of vertices of vertexSize bytes.
  void SetSingleBlock(uint32_t vertexSize);
  // The vertex data in blocks, each holding up to blockCapacity vertices.
  void SetBlocks(uint32_t vertexSize, uint32_t blockCapacity, const BLOCK* blocks, int32_t blockCount);

  // The index of the vertex that begins at the byte offset: the offset over
  // the vertex size for one block; otherwise the offset within the block
  // holding it over the vertex size, plus the block number times the block
  // capacity. -1 when no block holds the offset (or the vertex size is 0).
  int32_t GetVertexIndexAtOffset(uint32_t offset) const;

 private:
  uint32_t m_vertexSize = 0;
  uint32_t m_blockCapacity = 0;
  bool m_singleBlock = true;
  std::vector<BLOCK> m_blocks;
};

}  // namespace VYN::KCORE
