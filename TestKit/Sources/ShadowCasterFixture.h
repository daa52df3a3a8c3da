#pragma once
// Shadow casters for tests and measurements: device geometries of vertex
// format 2 (positions and normals) with a shader that casts shadows, and the
// half-edge connectivity of their triangles (three records per triangle in
// corner order, each with the face across it, 0 where there is none).
// Triangles wind counter-clockwise seen from the side their normal faces.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "KernelCore/Sources/Display/ConnectInfo.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::TEST {

// One corner: the geometry and the vertex in it.
struct CASTER_CORNER {
  uint16_t geometry;
  uint16_t vertex;
};
using CASTER_TRIANGLE = std::array<CASTER_CORNER, 3>;

struct SHADOW_CASTER {
  std::vector<std::unique_ptr<KCORE::GEOMETRY_DX>> owned;
  std::vector<std::unique_ptr<KCORE::OLD_SHADER>> shaders;
  std::vector<KCORE::GEOMETRY_DX*> geometries;
  KCORE::CONNECT_INFO connectivity;
  std::vector<CASTER_TRIANGLE> triangles;

  int32_t GetGeometryCount() const { return int32_t(geometries.size()); }
  KCORE::GEOMETRY_DX** GetGeometries() { return geometries.data(); }
};

// The connectivity of triangles (the inset bytes all set to inset).
void BuildCasterConnectivity(KCORE::CONNECT_INFO& out, const std::vector<CASTER_TRIANGLE>& triangles,
                             uint8_t inset = 0);
// A caster of one geometry per position list (each with its normals, or the
// normalised position when none are given), one shader each whose
// shadowing bit is casts[g] (true when the list is shorter).
std::unique_ptr<SHADOW_CASTER> MakeShadowCaster(const std::vector<std::vector<VECTOR>>& positions,
                                                const std::vector<CASTER_TRIANGLE>& triangles,
                                                const std::vector<bool>& casts = {},
                                                const std::vector<std::vector<VECTOR>>& normals = {});
// A closed box between two corners: 8 shared corners, 12 outward triangles,
// normals pointing away from the centre.
std::unique_ptr<SHADOW_CASTER> MakeBoxCaster(const VECTOR& low, const VECTOR& high);
// A closed sphere of rings x segments: 2 poles, segments x (rings - 1)
// vertices and 2 x segments x (rings - 1) triangles.
std::unique_ptr<SHADOW_CASTER> MakeSphereCaster(int32_t rings, int32_t segments, float radius,
                                                const VECTOR& centre);

}  // namespace VYN::TEST
