#pragma once
// PACKED_SHAPE: a geometry's positions and normals copied 12 bytes an
// element (x, y, z without the 16-byte slot's padding), all the positions
// first, then all the normals, for the skinning transforms: a frame's
// transform of a still shape then reads three quarters of the bytes the
// slots hold. The copy is keyed by the geometry's shape count (see
// GEOMETRY_ABC::MarkShapeChanged), the two arrays and the vertex count, and
// made only for a shape read more often than the shape before it was: a
// shape that changes before every transform (blend shapes, soft bodies) is
// never packed, a still one from its second read on. Owned by its geometry;
// main thread only.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::KCORE {

class PACKED_SHAPE {
 public:
  // The copy of count positions and count normals at this shape count, made
  // now when the policy above asks for it; null while it does not, and for
  // missing arrays or no vertex.
  const float* Find(uint32_t shapeCount, const VECTOR* positions, const VECTOR* normals, int32_t count);

 private:
  // Reads of a shape counted for the policy at most (so that a shape that
  // was read for a long time does not hold off its successor's copy for as
  // long).
  static constexpr uint32_t kReadLimit = 1024;

  uint32_t m_shapeCount = 0;
  const VECTOR* m_positions = nullptr;
  const VECTOR* m_normals = nullptr;
  int32_t m_count = 0;
  uint32_t m_reads = 0;
  uint32_t m_previousReads = 0;
  std::vector<float> m_floats;
};

inline const float* PACKED_SHAPE::Find(uint32_t shapeCount, const VECTOR* positions, const VECTOR* normals,
                                       int32_t count) {
  if (positions == nullptr || normals == nullptr || count < 1) return nullptr;
  if (shapeCount != m_shapeCount || positions != m_positions || normals != m_normals || count != m_count) {
    m_previousReads = std::min(m_reads, kReadLimit);
    m_reads = 0;
    m_shapeCount = shapeCount;
    m_positions = positions;
    m_normals = normals;
    m_count = count;
    m_floats.clear();
  }
  if (m_reads <= kReadLimit) ++m_reads;
  if (m_floats.empty()) {
    if (m_reads < 2 || m_reads <= m_previousReads) return nullptr;
    const size_t n = size_t(count);
    m_floats.resize(6 * n);
    float* out = m_floats.data();
    for (const VECTOR* array : {positions, normals}) {
      for (size_t i = 0; i < n; ++i, out += 3) {
        out[0] = array[i].x;
        out[1] = array[i].y;
        out[2] = array[i].z;
      }
    }
  }
  return m_floats.data();
}

}  // namespace VYN::KCORE
