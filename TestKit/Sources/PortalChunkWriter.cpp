/*
 * Turns a portal description into the bytes of a chunk body, field by field in stream order, with
 * the version deciding which fields appear. MakeSquarePortal gives a ready description that a test
 * can alter before WritePortalBody or PortalBodyBytes writes it. The description is never changed
 * by writing, so one can serve several versions.
 */
#include "TestKit/Sources/PortalChunkWriter.h"

#include "TestKit/Sources/AabbTreeWriter.h"

#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/AabbTree.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN::TEST {

PORTAL_CHUNK_DATA MakeSquarePortal(float halfSize) {
  PORTAL_CHUNK_DATA data;
  const float h = halfSize;
  data.outline = {VECTOR(-h, -h, 0.0f), VECTOR(h, -h, 0.0f), VECTOR(h, h, 0.0f), VECTOR(-h, h, 0.0f)};
  GEOMETRY_STREAM_DATA quad = MakeQuadGeometry(4, -h, -h, h, h, 0xFF808080u);
  // The outline and the tree lie at z = 0, so the quad is put in the same plane.
  for (VECTOR& p : quad.positions) p.z = 0.0f;
  data.surfaces.push_back(quad);
  data.materialIds.push_back(-1);
  // The box reaches 0.1 to either side of the plane whatever the half size, so it is never flat:
  // halfSize 2 gives 4 x 4 x 0.2.
  data.boxMin = VECTOR(-h, -h, -0.1f);
  data.boxMax = VECTOR(h, h, 0.1f);
  // Two triangles facing +Z (counter-clockwise seen from +Z).
  data.treeVertices = {VECTOR(-h, -h, 0.0f), VECTOR(h, -h, 0.0f), VECTOR(h, h, 0.0f), VECTOR(-h, h, 0.0f)};
  data.treeIndices = {0, 1, 2, 0, 2, 3};
  return data;
}

void WritePortalTree(KCORE::IO_STREAM& out, const std::vector<VECTOR>& vertices, const std::vector<uint32_t>& indices,
                     bool compressed) {
  TREE_DATA tree;
  tree.vertices = vertices;
  tree.cells.emplace_back();
  tree.cells[0].indices = indices;
  // The boxes are fitted to the cell's indices, so those must be filled in before this.
  FitBoxes(tree);
  WriteTree(out, tree, compressed ? TREE_FORM::CURRENT_COMPRESSED : TREE_FORM::CURRENT_PLAIN);
}

void WritePortalBody(KCORE::IO_STREAM& out, const PORTAL_CHUNK_DATA& data, int32_t version, bool twin) {
  const int32_t surfaces = static_cast<int32_t>(data.surfaces.size());
  const int32_t geometryVersion = version <= 8 ? 8 : 9;
  out.PutInt(static_cast<int32_t>(data.flags));
  // An override changes the written number only: the loop below still writes the real surfaces, so
  // a test can make a count that disagrees with the data.
  out.PutInt(data.overrideCounts ? data.surfaceCountOverride : surfaces);
  out.PutFloat(data.farDepth);
  if (version >= 8) out.PutInt(data.priority);
  out.PutInt(data.recordCapacity);
  for (int32_t i = 0; i < surfaces; ++i) {
    // A copy, since the material may be put in its header while data is const.
    GEOMETRY_STREAM_DATA surface = data.surfaces[static_cast<size_t>(i)];
    const int32_t material = i < static_cast<int32_t>(data.materialIds.size()) ? data.materialIds[size_t(i)] : -1;
    if (version <= 9) surface.headerValue = static_cast<uint32_t>(material);
    WriteGeometryStream(out, surface, geometryVersion);
    // From version 10 the material is a class and object id pair after the geometry instead of the
    // header value; none is -1, -1.
    if (version >= 10) out.PutInt(material >= 0 ? 2003 : -1).PutInt(material);
  }
  out.PutInt(data.overrideCounts ? data.outlineCountOverride : static_cast<int32_t>(data.outline.size()));
  for (const VECTOR& p : data.outline) out.PutFloat(p.x).PutFloat(p.y).PutFloat(p.z);
  if ((data.flags & 0x1) != 0) {
    // Pairs by axis, minimum then maximum, not one corner after the other.
    out.PutFloat(data.boxMin.x).PutFloat(data.boxMax.x).PutFloat(data.boxMin.y).PutFloat(data.boxMax.y);
    out.PutFloat(data.boxMin.z).PutFloat(data.boxMax.z);
  } else {
    const VECTOR centre = (data.boxMin + data.boxMax) * 0.5f;
    const VECTOR half = (data.boxMax - data.boxMin) * 0.5f;
    // Centre, three unit axes, half extents: corners (-1, -1, -0.1) and (1, 1, 0.1) give centre 0
    // and halves 1, 1, 0.1.
    const float values[15] = {centre.x, centre.y, centre.z, 1, 0, 0, 0, 1, 0, 0, 0, 1, half.x, half.y, half.z};
    for (float f : values) out.PutFloat(f);
  }
  if (version >= 11) WritePortalTree(out, data.treeVertices, data.treeIndices, data.treeCompressed);
  if (version >= 12) {
    out.PutInt(data.sourceClassId).PutInt(data.sourceObjectId);
    // One index for each real surface; those the description leaves out are written as 0.
    for (int32_t i = 0; i < surfaces; ++i)
      out.PutInt(i < static_cast<int32_t>(data.sourceIndices.size()) ? data.sourceIndices[size_t(i)] : 0);
  }
  if (twin) out.PutInt(data.twinClassId).PutInt(data.twinObjectId);
}

std::vector<uint8_t> PortalBodyBytes(const PORTAL_CHUNK_DATA& data, int32_t version, bool twin) {
  KCORE::MEM_STREAM out(1024);
  out.SetWriteMode(true);
  WritePortalBody(out, data, version, twin);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

void InstallPortalTree(bool on) { M3D::AABB_TREE_ABC::SetFactory(on ? &M3D::AABB_TREE::Make : nullptr); }

}  // namespace VYN::TEST
