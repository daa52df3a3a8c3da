// Reads arbitrary bytes as the stream form of a device geometry: the first
// byte chooses the version (0 to 10, so that the unknown ones are tried too),
// the rest is the stream, read on a render context whose buffers are memory.
// A geometry that loads is then uploaded, drawn (statistics only), walked,
// morphed, exchanged and filled through its software pipeline into a locked
// buffer. Whatever the bytes, nothing reads or writes outside the arrays and
// buffers: counts are checked against the bytes left, indices against the
// vertices, and a refused geometry has no arrays and no buffers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Display/BlendShapeDatas.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/MemoryRenderContext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VYN;
  using namespace VYN::KCORE;
  VYN::FUZZ::Silence();
  static const bool manager = [] {
    RENDER_MANAGER::Release();
    RENDER_MANAGER::Create(new TEST::MEMORY_CONTEXT());
    return true;
  }();
  (void)manager;
  if (size < 1 || size > (1u << 18)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  MEM_STREAM in(bytes.data(), int32_t(bytes.size()));
  in.SetModeRead();
  GEOMETRY_DX geometry;
  geometry.SetVersion(data[0] % 11);
  if (!geometry.Read(in)) {
    if (geometry.GetVertexBuffer() != nullptr || geometry.GetPositionArray() != nullptr) __builtin_trap();
    geometry.Draw();
    return 0;
  }
  const int32_t vertices = geometry.GetVertexCount();
  if (!geometry.IsStatic()) {
    geometry.RecreateBuffers();
    geometry.RefreshBuffers();
  }
  geometry.SetDrawElementCount(uint32_t(geometry.GetIndexCount()));
  geometry.Draw();
  int32_t triangles = 0;
  geometry.WalkTriangles([&triangles](const TRIANGLE&) { ++triangles; });

  // A morph with deltas in and out of the geometry, then a transform.
  geometry.PrepareMorphArrays();
  BLEND_SHAPE_DATAS::RECORD deltas[3] = {};
  deltas[0].offset = VECTOR(1, 0, 0), deltas[0].reference = 0;
  deltas[1].offset = VECTOR(0, 1, 0), deltas[1].reference = vertices;
  deltas[2].offset = VECTOR(0, 0, 1), deltas[2].reference = -1;
  geometry.AddBlendTarget(0.5f, 3, deltas, nullptr, 0, nullptr, true);
  const uint16_t listed[3] = {0, uint16_t(vertices), 0xFFFF};
  geometry.TransformVertices(MATRIX::IDENTITY, 3, listed);
  VECTOR p[2] = {}, n[2] = {};
  VECTOR* positions[2] = {&p[0], &p[1]};
  VECTOR* normals[2] = {&n[0], &n[1]};
  const int32_t exchanged[2] = {vertices - 1, vertices};
  geometry.ExchangeVertices(2, exchanged, nullptr, positions, normals, nullptr, false);

  // The software pipeline into a locked buffer of the widest layout.
  VERTEX_BUFFER target;
  target.vertexType = VERTEXTYPE_UNTRANSFORMED_LIT_WITH_NORMAL_BLEND;
  target.stride = 80;
  target.vertexCapacity = uint32_t(vertices > 0 ? vertices : 0);
  target.indexCapacity = uint32_t(geometry.GetIndexCount() + 3);
  std::vector<uint8_t> vertexBytes(size_t(target.vertexCapacity) * 80);
  std::vector<uint16_t> indexWords(target.indexCapacity);
  target.lockedVertices = vertexBytes.empty() ? nullptr : vertexBytes.data();
  target.lockedVertexBytes = uint32_t(vertexBytes.size());
  target.lockedIndices = indexWords.data();
  GEOMETRY_REF ref;
  ref._pGeometry = &geometry;
  ref.FillVertexBuffer(&target, data[0], vertices > 0 ? 0 : -1, (data[0] & 1) != 0, (data[0] & 2) != 0);
  return triangles < 0 ? 1 : 0;
}
