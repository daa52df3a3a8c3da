#pragma once
// GEOMETRY_ABC: the base of the render pipeline's geometries. This is the part
// that the mathematics code relies on: the vertex count, the vertex format,
// the flag word, the per-vertex arrays addressed from a vertex index, and the
// two vertex-position conversions used when vertex lists are remapped. The
// render pipeline fills the arrays (they are not owned here).

#include <cstdint>

#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VirtualObject.h"

namespace VYN {
struct VERTEX_BUFFER;
}

namespace VYN::KCORE {

class GEOMETRY_ABC : public VIRTUAL_OBJECT {
 public:
  // Flag bit: transform from the second position and normal arrays.
  static constexpr uint32_t FLAG_SECOND_ARRAYS = 2;

  GEOMETRY_ABC() = default;
  ~GEOMETRY_ABC() override;
  GEOMETRY_ABC(const GEOMETRY_ABC&) = delete;
  GEOMETRY_ABC& operator=(const GEOMETRY_ABC&) = delete;

  // Formats 2, 4, 8 and 9 keep positions and normals as 16-byte VECTORs.
  static bool HasVectorPositionsAndNormals(int32_t format) {
    return format == 2 || format == 4 || format == 8 || format == 9;
  }

  int32_t GetVertexCount() const { return m_vertexCount; }
  int32_t GetVertexFormat() const { return m_vertexFormat; }
  uint32_t GetFlags() const { return m_flags; }
  void SetVertexFormat(int32_t format) { m_vertexFormat = format; }
  void SetFlags(uint32_t flags) { m_flags = flags; }

  // The vertex arrays (vertexCount entries each, any of them null) and their
  // count.
  void SetVertexArrays(int32_t vertexCount, VECTOR* positions, VECTOR* normals, VECTOR* secondPositions,
                       VECTOR* secondNormals, VECTOR* third);

  // Each array from a vertex index; null when the geometry has no such array
  // or the index lies outside 0..vertex count.
  VECTOR* GetPositions(int32_t from) const { return At(m_positions, from); }
  VECTOR* GetNormals(int32_t from) const { return At(m_normals, from); }
  VECTOR* GetSecondPositions(int32_t from) const { return At(m_secondPositions, from); }
  VECTOR* GetSecondNormals(int32_t from) const { return At(m_secondNormals, from); }
  VECTOR* GetThirdArray(int32_t from) const { return At(m_third, from); }

  // The index of the vertex that a stored vertex position designates, for the
  // first and for the last vertex of a range. The base keeps positions as
  // they are.
  virtual int32_t ConvertFirstVertex(int32_t position) const { return position; }
  virtual int32_t ConvertLastVertex(int32_t position) const { return position; }

  // Pre-computed lighting: at each listed element (steps of 16 or 8 bits in
  // the geometry's own addressing) each of red, green and blue becomes
  // c - (w from >> 8) + (w to >> 8). Geometries without vertex colours do
  // nothing.
  virtual void BlendColours16(uint32_t from, uint32_t to, int32_t count, const uint16_t* steps,
                              const uint8_t* weights) {}
  virtual void BlendColours8(uint32_t from, uint32_t to, int32_t count, const uint8_t* steps, const uint8_t* weights) {}
  // Keeps the colours of vertices repeated at packet seams in step.
  virtual void SyncRepeatedColours() {}
  // 3 strip, 4 list (1 and 2 indexed).
  virtual int32_t GetPrimitiveKind() const { return 0; }
  // The device buffer the geometry draws from; null when it has none.
  virtual VERTEX_BUFFER* GetVertexBuffer() { return nullptr; }

 private:
  VECTOR* At(VECTOR* array, int32_t from) const {
    return array != nullptr && from >= 0 && from <= m_vertexCount ? array + from : nullptr;
  }

  int32_t m_vertexCount = 0;
  int32_t m_vertexFormat = 0;
  uint32_t m_flags = 0;
  VECTOR* m_positions = nullptr;
  VECTOR* m_normals = nullptr;
  VECTOR* m_secondPositions = nullptr;
  VECTOR* m_secondNormals = nullptr;
  VECTOR* m_third = nullptr;
};

}  // namespace VYN::KCORE
