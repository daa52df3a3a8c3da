// Reads a geometry's common stream header and its vertex colours from
// arbitrary bytes, then fills a small geometry of plain arrays from the rest
// (positions, indices, colour-edit steps and weights) and runs every
// algorithm of the geometry interface over it: triangle walking of each
// primitive kind, vertical rays, hit tests in each face mode and the colour
// edits. Whatever the bytes, nothing reads outside the arrays: indices past
// the vertices and steps past the last vertex are refused.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Sources/ComBasis/RenderReferenceHooks.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace {

using namespace VYN;
using namespace VYN::KCORE;

class FUZZ_GEOMETRY : public GEOMETRY_ABC {
 public:
  void Fill(std::vector<VECTOR> positions, std::vector<uint16_t> indices) {
    m_positions = std::move(positions);
    m_indices = std::move(indices);
    m_colours.assign(m_positions.size(), COLOR(0xFF808080u));
    SetCounts(int32_t(m_positions.size()), int32_t(m_indices.size()), 0);
  }
  VECTOR* GetPositionPtr(int32_t v) override {
    return v >= 0 && size_t(v) < m_positions.size() ? &m_positions[size_t(v)] : nullptr;
  }
  VECTOR* GetSecondPositionPtr(int32_t v) override { return GetPositionPtr(v); }
  COLOR* GetColorPtr(int32_t v) override {
    return v >= 0 && size_t(v) < m_colours.size() ? &m_colours[size_t(v)] : nullptr;
  }
  bool GetListTriangle(int32_t first, TRIANGLE& out) override {
    return ExtractListTriangle(m_indices.data(), int32_t(m_indices.size()), first, out);
  }
  bool GetStripTriangle(int32_t i, TRIANGLE& out) override {
    return ExtractStripTriangle(m_indices.data(), int32_t(m_indices.size()), i, out);
  }

 private:
  std::vector<VECTOR> m_positions;
  std::vector<uint16_t> m_indices;
  std::vector<COLOR> m_colours;
};

// The next n bytes, or null when fewer remain.
const uint8_t* Take(const uint8_t*& at, const uint8_t* end, size_t n) {
  if (size_t(end - at) < n) return nullptr;
  const uint8_t* taken = at;
  at += n;
  return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  static const bool hooks = [] {
    InstallRenderReferenceHooks();
    return true;
  }();
  (void)hooks;
  if (size < 20 || size > (1u << 16)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  FUZZ_GEOMETRY geometry;
  MEM_STREAM header(bytes.data(), int32_t(bytes.size()));
  geometry.ReadHeader(header);
  const uint8_t* at = bytes.data() + header.GetPos();
  const uint8_t* end = bytes.data() + bytes.size();
  const uint8_t* counts = Take(at, end, 4);
  if (counts == nullptr) return 0;
  const uint32_t vertexCount = counts[0] % 64u, indexCount = counts[1] % 128u;
  std::vector<VECTOR> positions;
  for (uint32_t i = 0; i < vertexCount; ++i) {
    const uint8_t* p = Take(at, end, 3);
    if (p == nullptr) break;
    // Small integer coordinates make coincident corners and edge hits likely.
    positions.emplace_back(float(int8_t(p[0]) % 4), float(int8_t(p[1]) % 4), float(int8_t(p[2]) % 4));
  }
  std::vector<uint16_t> indices;
  for (uint32_t i = 0; i < indexCount; ++i) {
    const uint8_t* p = Take(at, end, 1);
    if (p == nullptr) break;
    indices.push_back(p[0] == 0xFF ? 0xFFFF : p[0] % 80u);  // some past the vertices
  }
  geometry.Fill(std::move(positions), std::move(indices));
  geometry.SetKinds(counts[2] % 6, counts[3] % 11);
  geometry.SetFlags(counts[3] & 0x6u);

  // Colours, edits and their steps from what is left.
  MEM_STREAM colours(const_cast<uint8_t*>(at), int32_t(end - at));
  geometry.ReadColors(colours);
  const size_t left = size_t(end - at);
  std::vector<COLOR> targets(size_t(geometry.GetVertexCount()), COLOR(0x12345678u));
  geometry.BlendColorsToward(targets.data(), left > 0 ? at[0] : 128);
  const int32_t entries = int32_t(left / 3);
  const size_t n = static_cast<size_t>(entries);
  std::vector<uint16_t> steps16(n);
  std::vector<uint8_t> steps8(n), weights(n);
  for (int32_t e = 0; e < entries; ++e) {
    steps8[size_t(e)] = at[3 * e];
    steps16[size_t(e)] = uint16_t(at[3 * e] | (at[3 * e + 1] << 8));
    weights[size_t(e)] = at[3 * e + 2];
  }
  geometry.ReplaceColorShare(COLOR(0x00FF0000u), COLOR(0x0000FF00u), entries, steps16.data(), weights.data());
  geometry.ReplaceColorShareByteSteps(COLOR(0x000000FFu), COLOR(0x00FFFFFFu), entries, steps8.data(),
                                      weights.data());

  // Every kind walked, probed and hit.
  OLD_SHADER twoSided;
  twoSided.SetFlags(SHADER_ABC::FLAG_TWO_SIDED);
  for (int32_t kind = 0; kind <= 5; ++kind) {
    geometry.SetKinds(kind, geometry.GetVertexFormat());
    VERTICAL_RAY probe(VECTOR(0.5f, 10.0f, 0.25f));
    bool above = false, below = false;
    geometry.TestVerticalRay(probe, &above, &below);
    for (int32_t mode = -1; mode <= 2; ++mode) {
      geometry.SetMaterial(nullptr, mode == 2 ? &twoSided : nullptr);
      RAY_CAST_PARAMETERS query(RAY(VECTOR(0.25f, 10.0f, 0.5f), VECTOR(0, -1, 0)));
      geometry.HitTest(query, query.ray, mode == 2 ? 1 : mode);
      geometry.DispatchByFormat(query, query.ray, mode);
    }
  }
  return 0;
}
