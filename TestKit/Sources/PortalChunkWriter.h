#pragma once
// The portal chunk body ("TWIN_P" and "MIRROR_P", versions 7 to 12) written
// from a plain description, for tests and fuzz seeds.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Vector.h"
#include "TestKit/Sources/GeometryStreamWriter.h"

namespace VYN::KCORE {
class IO_STREAM;
}

namespace VYN::TEST {

struct PORTAL_CHUNK_DATA {
  uint32_t flags = 0x1;
  float farDepth = 500.0f;
  int32_t priority = 0;
  int32_t recordCapacity = 2;
  // When set, written in place of the counts.
  bool overrideCounts = false;
  int32_t surfaceCountOverride = 0;
  int32_t outlineCountOverride = 0;
  std::vector<GEOMETRY_STREAM_DATA> surfaces;
  // Per surface: the material's object id (class 2003), -1 for none.
  std::vector<int32_t> materialIds;
  std::vector<VECTOR> outline;
  // The AABB's minimum and maximum (flag 0x1), else an OBB with these
  // corners and the world axes.
  VECTOR boxMin{-1.0f, -1.0f, -0.1f};
  VECTOR boxMax{1.0f, 1.0f, 0.1f};
  // Versions 11 and 12: the tree's vertices and one cell's triangle corners.
  std::vector<VECTOR> treeVertices;
  std::vector<uint32_t> treeIndices;
  bool treeCompressed = false;
  // Version 12.
  int32_t sourceClassId = -1;
  int32_t sourceObjectId = -1;
  std::vector<int32_t> sourceIndices;
  // The twin node's reference (twin chunks only): class and object id.
  int32_t twinClassId = -1;
  int32_t twinObjectId = -1;
};

// A unit square opening in the z = 0 plane: outline, one quad surface
// facing +Z.
PORTAL_CHUNK_DATA MakeSquarePortal(float halfSize);

// The body of a version; the twin reference is written when twin is set.
void WritePortalBody(KCORE::IO_STREAM& out, const PORTAL_CHUNK_DATA& data, int32_t version, bool twin);
std::vector<uint8_t> PortalBodyBytes(const PORTAL_CHUNK_DATA& data, int32_t version, bool twin);

// The triangle tree's stream form: the vertices, then (with any vertex) the
// compressed flag and one cell holding every index, its box fitted to them.
void WritePortalTree(KCORE::IO_STREAM& out, const std::vector<VECTOR>& vertices, const std::vector<uint32_t>& indices,
                     bool compressed);

// Installs the triangle tree's factory (off: none, as in a program whose
// trees are not installed).
void InstallPortalTree(bool on);

}  // namespace VYN::TEST
