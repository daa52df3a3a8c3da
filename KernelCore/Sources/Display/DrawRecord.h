#pragma once
// DRAW_RECORD: one draw that geometry hands to the render context: the
// geometry whose vertex buffer is drawn, an optional geometry whose buffer
// supplies the indices, the primitive code and the element range. The
// context rewrites the count into a primitive count before it draws.

#include <cstdint>

namespace VYN {

namespace KCORE {
class GEOMETRY_ABC;
}

enum DRAW_PRIMITIVE : int32_t {
  DRAW_TRIANGLE_LIST = 3,
  DRAW_TRIANGLE_STRIP = 4,
  DRAW_INDEXED_TRIANGLE_LIST = 5,
  DRAW_INDEXED_TRIANGLE_STRIP = 6,
  DRAW_POINT_SPRITES = 7,
};

struct DRAW_RECORD {
  KCORE::GEOMETRY_ABC* geometry = nullptr;
  KCORE::GEOMETRY_ABC* indexGeometry = nullptr;  // may be null
  int32_t primitiveCode = 0;
  // First vertex (codes 3, 4, 7) or first index (codes 5, 6).
  uint32_t start = 0;
  // Elements on entry (0: all that remain after start); primitives once the
  // context has prepared the record.
  uint32_t count = 0;
  uint16_t minVertexIndex = 0;  // indexed draws
  uint16_t vertexCount = 0;     // indexed draws

  KCORE::GEOMETRY_ABC* GetGeometry() const { return geometry; }
  KCORE::GEOMETRY_ABC* GetIndexGeometry() const { return indexGeometry; }
  int32_t GetPrimitiveCode() const { return primitiveCode; }
  uint32_t GetStart() const { return start; }
  uint32_t GetCount() const { return count; }
  void SetCount(uint32_t value) { count = value; }
  uint16_t GetMinVertexIndex() const { return minVertexIndex; }
  uint16_t GetVertexCount() const { return vertexCount; }
};

}  // namespace VYN
