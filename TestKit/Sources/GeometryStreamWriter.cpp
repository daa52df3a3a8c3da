/*
 * Turns a geometry description into the byte layout of a chosen stream version and can read those
 * bytes back into a device geometry. ReadGeometryStream gets its input from GeometryStreamBytes,
 * which runs WriteGeometryStream over a memory stream, so all three share one layout. The version
 * and the vertex format together decide which fields appear. Nothing checks the description for
 * consistency, so contradictory counts reach the stream as given.
 */
#include "TestKit/Sources/GeometryStreamWriter.h"

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN::TEST {

namespace {

// An index past the end gives zeros, so a short attribute array still yields records of full
// width.
void PutVector(KCORE::IO_STREAM& out, const std::vector<VECTOR>& array, size_t i) {
  const VECTOR v = i < array.size() ? array[i] : VECTOR(0, 0, 0);
  out.PutFloat(v.x);
  out.PutFloat(v.y);
  out.PutFloat(v.z);
}

void PutColour(KCORE::IO_STREAM& out, const std::vector<uint32_t>& array, size_t i) {
  out.PutULong(i < array.size() ? array[i] : 0u);
}

}  // namespace

void WriteGeometryStream(KCORE::IO_STREAM& out, const GEOMETRY_STREAM_DATA& g, int32_t version) {
  if (version >= 5) out.PutInt(0);
  out.PutInt(g.primitiveKind);
  out.PutInt(g.vertexFormat);
  out.PutInt(g.polygonCount);
  out.PutULong(g.headerValue);
  out.PutInt(g.uvSetCount);
  const auto count = static_cast<int32_t>(g.positions.size());
  out.PutInt(g.vertexCountOverride >= 0 ? g.vertexCountOverride : count);
  if (version >= 7) out.PutUChar(g.isStatic ? 1 : 0);
  const int32_t format = g.vertexFormat;
  // Formats 5 to 7 get no vertex records in any version, and formats 1, 4 and 9 get them only in
  // versions 1 to 9. The vertex count above is written either way.
  const bool records = !(format >= 5 && format <= 7) &&
                       !((format == 1 || format == 4 || format == 9) && (version < 1 || version > 9));
  // Runs over the real positions, not the override: four positions with an override of 100 write
  // the count 100 and then four records. A format 4 record in version 3 with one UV set takes 12 +
  // 12 + 4 + 4 + 8 = 40 bytes.
  for (size_t i = 0; records && i < size_t(count); ++i) {
    PutVector(out, g.positions, i);
    if (format != 1) PutVector(out, g.normals, i);
    if (format == 8) PutVector(out, g.basis, i);
    if (format == 1 || format == 4 || format == 9) {
      PutColour(out, g.colours, i);
      if (version >= 3) PutColour(out, g.speculars, i);
    }
    // The bound of 8 protects the uvs array, while the header keeps uvSetCount unclamped.
    for (int32_t set = 0; set < g.uvSetCount && set < 8; ++set) {
      const POINT2D uv = i < g.uvs[set].size() ? g.uvs[set][i] : POINT2D(0, 0);
      out.PutFloat(uv.x);
      out.PutFloat(uv.y);
    }
  }
  if (version >= 1 && version <= 3) {
    std::vector<std::vector<uint16_t>> strips = g.strips;
    if (strips.empty() && !g.indices.empty()) strips.push_back(g.indices);
    out.PutInt(static_cast<int32_t>(strips.size()));
    for (const auto& strip : strips) {
      out.PutInt(static_cast<int32_t>(strip.size()));
      for (uint16_t index : strip) out.PutUShort(index);
    }
  } else if (version >= 4 && version <= 9) {
    // Strips {0, 1, 2} and {2, 1, 3} become the count 6 and 0, 1, 2, 2, 1, 3, with no joining
    // indices between them.
    std::vector<uint16_t> list = g.indices;
    if (list.empty())
      for (const auto& strip : g.strips) list.insert(list.end(), strip.begin(), strip.end());
    out.PutInt(static_cast<int32_t>(list.size()));
    for (uint16_t index : list) out.PutUShort(index);
  }
  out.PutUChar(g.lod ? 1 : 0);
}

GEOMETRY_STREAM_DATA MakeQuadGeometry(int32_t vertexFormat, float x0, float y0, float x1, float y1,
                                      uint32_t colour) {
  GEOMETRY_STREAM_DATA g;
  g.vertexFormat = vertexFormat;
  g.primitiveKind = 1;
  g.polygonCount = 2;
  g.uvSetCount = 1;
  // The corners run in zigzag order, so the strip 0, 1, 2, 3 forms the triangles 0-1-2 and 1-2-3,
  // matching polygonCount 2. The UVs below follow the same order.
  g.positions = {VECTOR(x0, y0, 0.5f), VECTOR(x1, y0, 0.5f), VECTOR(x0, y1, 0.5f), VECTOR(x1, y1, 0.5f)};
  g.normals.assign(4, VECTOR(0, 0, -1));
  g.basis.assign(4, VECTOR(1, 0, 0));
  g.colours.assign(4, colour);
  g.speculars.assign(4, 0u);
  g.uvs[0] = {POINT2D(0, 0), POINT2D(1, 0), POINT2D(0, 1), POINT2D(1, 1)};
  g.indices = {0, 1, 2, 3};
  return g;
}

std::vector<uint8_t> GeometryStreamBytes(const GEOMETRY_STREAM_DATA& geometry, int32_t version) {
  KCORE::MEM_STREAM out;
  WriteGeometryStream(out, geometry, version);
  std::vector<uint8_t> bytes(size_t(out.GetSize()));
  out.SeekTo(0);
  out.SetModeRead();
  out.GetBytes(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

std::unique_ptr<KCORE::GEOMETRY_DX> ReadGeometryStream(const GEOMETRY_STREAM_DATA& geometry, int32_t version) {
  std::vector<uint8_t> bytes = GeometryStreamBytes(geometry, version);
  KCORE::MEM_STREAM in(bytes.data(), int32_t(bytes.size()));
  in.SetModeRead();
  auto g = std::make_unique<KCORE::GEOMETRY_DX>();
  // The stream holds no version number, so the reader has to know the layout before Read.
  g->SetVersion(version);
  if (!g->Read(in)) return nullptr;
  return g;
}

}  // namespace VYN::TEST
