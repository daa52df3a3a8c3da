#pragma once
// A render context whose vertex and index buffers are plain memory, for the
// device geometry's tests and fuzz targets: locks hand out the memory (a
// discarding lock fills it with 0xEE first, as undefined contents), count
// what was asked and can be told to fail.

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"

namespace VYN::TEST {

class MEMORY_CONTEXT : public RENDER_CONTEXT {
 public:
  VERTEX_BUFFER* CreateVertexBuffer(int32_t format, uint32_t vertexCount, uint32_t indexCount,
                                    uint32_t flags) override {
    ++created;
    lastFlags = flags;
    VERTEXTYPE type = VERTEXTYPE_TRANSFORMED;
    uint32_t stride = 0;
    if (vertexCount != 0 && !GetVertexFormatLayout(format, &type, &stride)) return nullptr;
    auto* record = new VERTEX_BUFFER;
    record->vertexCapacity = vertexCount;
    record->indexCapacity = indexCount;
    record->stride = int32_t(stride);
    record->vertexType = type;
    record->uvSetCount = int32_t((flags >> VB_UV_SET_SHIFT) & 0xFF);
    record->dynamic = (flags & VB_FLAG_DYNAMIC) ? 1 : 0;
    vertices[record].assign(size_t(vertexCount) * stride, 0xCD);
    indices[record].assign(indexCount, 0xCDCD);
    m_vertexBuffers.push_back(record);
    return record;
  }
  int32_t LockVertexBuffer(VERTEX_BUFFER* buffer, uint32_t count, bool discard) override {
    if (buffer == nullptr) return 0;
    ++vertexLocks;
    discards += discard ? 1 : 0;
    auto it = vertices.find(buffer);
    if (failLocks || it == vertices.end() || count > buffer->vertexCapacity) return -1;
    if (discard) std::fill(it->second.begin(), it->second.end(), uint8_t(0xEE));
    buffer->lockedVertices = it->second.data();
    buffer->lockedVertexBytes = count * uint32_t(buffer->stride);
    return 0;
  }
  int32_t LockIndexBuffer(VERTEX_BUFFER* buffer, uint32_t count, bool) override {
    if (buffer == nullptr) return 0;
    auto it = indices.find(buffer);
    if (failLocks || it == indices.end() || count > buffer->indexCapacity) return -1;
    buffer->lockedIndices = it->second.data();
    return 0;
  }
  // New memory for a record, refilled from the data its lock still
  // designates (the kept copy of the last lock), and listed again.
  bool CreateDeviceVertexBuffer(VERTEX_BUFFER** buffer) override {
    if (buffer == nullptr || *buffer == nullptr) return false;
    VERTEX_BUFFER* record = *buffer;
    ++refills;
    std::vector<uint8_t> fresh(size_t(record->vertexCapacity) * uint32_t(record->stride), 0xCD);
    if (record->lockedVertices != nullptr) {
      const auto* from = static_cast<const uint8_t*>(record->lockedVertices);
      std::memcpy(fresh.data(), from, std::min<size_t>(fresh.size(), record->lockedVertexBytes));
    }
    vertices[record].swap(fresh);
    record->lockedVertices = nullptr;
    record->lockedVertexBytes = 0;
    record->keptVertices.clear();
    m_vertexBuffers.push_back(record);
    return true;
  }
  // Vertex i of a buffer as floats.
  const float* Vertex(const VERTEX_BUFFER* buffer, uint32_t i) {
    return reinterpret_cast<const float*>(vertices[buffer].data() + size_t(i) * buffer->stride);
  }
  uint32_t Word(const VERTEX_BUFFER* buffer, uint32_t i, uint32_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, vertices[buffer].data() + size_t(i) * buffer->stride + offset, 4);
    return word;
  }

  std::map<const VERTEX_BUFFER*, std::vector<uint8_t>> vertices;
  std::map<const VERTEX_BUFFER*, std::vector<uint16_t>> indices;
  int32_t created = 0;
  int32_t refills = 0;
  uint32_t lastFlags = 0;
  int32_t vertexLocks = 0;
  int32_t discards = 0;
  bool failLocks = false;
};

}  // namespace VYN::TEST
