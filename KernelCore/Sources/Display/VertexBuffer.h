#pragma once
// The ten vertex layouts the engine sends to the device and the
// VERTEX_BUFFER record through which geometry owns a device vertex buffer
// and its 16-bit index buffer.
//
// VERTEX_FORMAT (1 to 10) is the number geometry keeps; VERTEXTYPE (0 to 9)
// indexes the context's vertex declarations. The render context creates,
// locks and releases the buffers; a dynamic buffer is written as a ring:
// successive locks append until a batch no longer fits, then the buffer is
// discarded and writing starts again at 0.

#include <cstdint>
#include <vector>

namespace VYN::PLATFORM {
class GFX_BUFFER;
class GFX_DECLARATION;
struct GFX_VERTEX_ELEMENT;
}  // namespace VYN::PLATFORM

namespace VYN {

enum VERTEXTYPE : int32_t {
  VERTEXTYPE_TRANSFORMED = 0,
  VERTEXTYPE_UNTRANSFORMED = 1,
  VERTEXTYPE_UNTRANSFORMED_LIT = 2,
  VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL = 3,
  VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL_AND_TWO_UVS = 4,
  VERTEXTYPE_UNTRANSFORMED_BLEND = 5,
  VERTEXTYPE_UNTRANSFORMED_LIT_BLEND = 6,
  VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL_BLEND = 7,
  VERTEXTYPE_UNTRANSFORMED_PERPIXELLIT = 8,
  VERTEXTYPE_POINT_SPRITE = 9,
  VERTEXTYPE_COUNT = 10,
};

// VERTEX_FORMAT numbers (1 to 10).
using VERTEX_FORMAT = int32_t;

// Creation flags of RENDER_CONTEXT::CreateVertexBuffer.
constexpr uint32_t VB_FLAG_BLENDED = 0x1;  // set by geometries of blended formats; not stored
constexpr uint32_t VB_FLAG_PRETRANSFORMED = 0x2;
constexpr uint32_t VB_FLAG_DYNAMIC = 0x4;
constexpr uint32_t VB_FLAG_SOFTWARE = 0x8;
constexpr uint32_t VB_UV_SET_SHIFT = 8;  // bits 8 to 15: texture-coordinate set count

// The layout of a vertex format: its VERTEXTYPE and stride; false for a
// format outside 1 to 10.
bool GetVertexFormatLayout(VERTEX_FORMAT format, VERTEXTYPE* type, uint32_t* stride);
// The size of one vertex of a type (0 outside 0 to 9).
uint32_t GetVertexTypeStride(int32_t type);
// The name of a vertex type ("VERTEXTYPE_TRANSFORMED", ...; "" outside 0 to 9).
const char* GetVertexTypeName(int32_t type);
// The element list of a type's declaration, ended by the end marker.
const PLATFORM::GFX_VERTEX_ELEMENT* GetVertexTypeElements(int32_t type);

struct VERTEX_BUFFER {
  uint32_t vertexCapacity = 0;
  uint32_t indexCapacity = 0;
  int32_t uvSetCount = 0;
  int32_t stride = 0;
  int32_t vertexType = 0;
  uint8_t preTransformed = 0;
  uint8_t dynamic = 0;
  uint8_t softwareProcessing = 0;
  PLATFORM::GFX_BUFFER* vertexBuffer = nullptr;
  PLATFORM::GFX_BUFFER* indexBuffer = nullptr;
  PLATFORM::GFX_DECLARATION* declaration = nullptr;
  void* lockedVertices = nullptr;
  void* lockedIndices = nullptr;
  uint32_t indexCursor = 0;
  uint32_t vertexCursor = 0;
  void* ownerGeometry = nullptr;

  // Bytes of the current vertex lock, and the system-memory copy of the last
  // lock's data that outlives the device buffer it was locked from (the
  // refill after a device re-creation reads it).
  uint32_t lockedVertexBytes = 0;
  std::vector<uint8_t> keptVertices;
};

}  // namespace VYN
