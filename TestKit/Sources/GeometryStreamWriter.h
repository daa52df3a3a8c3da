#pragma once
// Writes a device geometry in its stream form of a given version (1 to 9),
// for tests and fuzz seeds of the geometry reader and of the mesh readers
// that embed it. The console form is ConsoleGeometryWriter's.

#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::KCORE {
class GEOMETRY_DX;
class IO_STREAM;
}  // namespace VYN::KCORE

namespace VYN::TEST {

struct GEOMETRY_STREAM_DATA {
  int32_t primitiveKind = 1;
  int32_t vertexFormat = 4;
  int32_t polygonCount = 0;
  uint32_t headerValue = 0;
  int32_t uvSetCount = 1;
  bool isStatic = true;  // stored from version 7
  bool lod = false;
  // One entry per vertex; attributes the format does not store are not
  // written, missing entries are written as zeros.
  std::vector<VECTOR> positions;
  std::vector<VECTOR> normals;
  std::vector<VECTOR> basis;
  std::vector<uint32_t> colours;
  std::vector<uint32_t> speculars;
  std::vector<POINT2D> uvs[8];
  // Versions 1 to 3 store strips; versions 4 to 9 one index list (the
  // strips one after the other when the list is empty, and the list as a
  // single strip when there are no strips).
  std::vector<std::vector<uint16_t>> strips;
  std::vector<uint16_t> indices;
  // When not negative, written in place of the vertex count.
  int32_t vertexCountOverride = -1;
};

// Writes the console flag 0 (versions 5 and later), the header, the counts,
// the static flag (7 and later), the vertex records, the index data and the
// level-of-detail byte.
void WriteGeometryStream(KCORE::IO_STREAM& out, const GEOMETRY_STREAM_DATA& geometry, int32_t version);

// The bytes WriteGeometryStream writes.
std::vector<uint8_t> GeometryStreamBytes(const GEOMETRY_STREAM_DATA& geometry, int32_t version);

// A device geometry read back from the stream form of the version the
// writer gives it (null when the reader refuses it).
std::unique_ptr<KCORE::GEOMETRY_DX> ReadGeometryStream(const GEOMETRY_STREAM_DATA& geometry, int32_t version);

// A small geometry of a vertex format: a quad in the z = 0.5 plane over
// (x0, y0) to (x1, y1) as an indexed strip (0, 1, 2, 3), coloured, with one
// UV set.
GEOMETRY_STREAM_DATA MakeQuadGeometry(int32_t vertexFormat, float x0, float y0, float x1, float y1,
                                      uint32_t colour);

}  // namespace VYN::TEST
