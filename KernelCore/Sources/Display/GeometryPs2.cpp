#include "KernelCore/Sources/Display/GeometryPs2.h"

namespace VYN::KCORE {

GEOMETRY_PS2::~GEOMETRY_PS2() = default;

void GEOMETRY_PS2::SetSingleBlock(uint32_t vertexSize) {
  m_vertexSize = vertexSize;
  m_blockCapacity = 0;
  m_singleBlock = true;
  m_blocks.clear();
}

void GEOMETRY_PS2::SetBlocks(uint32_t vertexSize, uint32_t blockCapacity, const BLOCK* blocks, int32_t blockCount) {
  m_vertexSize = vertexSize;
  m_blockCapacity = blockCapacity;
  m_singleBlock = false;
  m_blocks.clear();
  if (blocks != nullptr && blockCount > 0) m_blocks.assign(blocks, blocks + blockCount);
}

int32_t GEOMETRY_PS2::GetVertexIndexAtOffset(uint32_t offset) const {
  if (m_vertexSize == 0) return -1;
  if (m_singleBlock) {
    const uint32_t index = offset / m_vertexSize;
    return index > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(index);
  }
  for (size_t b = 0; b < m_blocks.size(); ++b) {
    const BLOCK& block = m_blocks[b];
    if (offset >= block.start && offset - block.start < block.size) {
      const uint64_t index = (offset - block.start) / m_vertexSize + static_cast<uint64_t>(b) * m_blockCapacity;
      return index > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(index);
    }
  }
  return -1;
}

}  // namespace VYN::KCORE
