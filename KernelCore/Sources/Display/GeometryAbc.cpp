#include "KernelCore/Sources/Display/GeometryAbc.h"

namespace VYN::KCORE {

GEOMETRY_ABC::~GEOMETRY_ABC() = default;

void GEOMETRY_ABC::SetVertexArrays(int32_t vertexCount, VECTOR* positions, VECTOR* normals,
                                   VECTOR* secondPositions, VECTOR* secondNormals, VECTOR* third) {
  m_vertexCount = vertexCount < 0 ? 0 : vertexCount;
  m_positions = positions;
  m_normals = normals;
  m_secondPositions = secondPositions;
  m_secondNormals = secondNormals;
  m_third = third;
}

}  // namespace VYN::KCORE
