/*
 * Builds small meshes and wraps them as shadow casters with their edge connectivity. The box and
 * sphere makers work out only positions, normals and corner triples; MakeShadowCaster turns these
 * into geometries and shaders, and BuildCasterConnectivity pairs up the triangles' edges.
 * Triangles are joined by corner index and not by position, so a mesh is closed only where
 * neighbours name the same corners.
 */
#include "TestKit/Sources/ShadowCasterFixture.h"

#include <cmath>
#include <map>
#include <utility>

#include "KernelCore/Sources/Display/ShaderAbc.h"

namespace VYN::TEST {

void BuildCasterConnectivity(KCORE::CONNECT_INFO& out, const std::vector<CASTER_TRIANGLE>& triangles,
                             uint8_t inset) {
  out.SetVersion(4);
  out.Init(int32_t(triangles.size()), 3);
  // Geometry goes in the high 16 bits and vertex in the low, so geometry 1, vertex 2 gives
  // 0x10002.
  auto key = [](const CASTER_CORNER& c) { return (uint32_t(c.geometry) << 16) | c.vertex; };
  // Maps a directed edge to the triangle that runs along it. If two triangles run the same way
  // along an edge, the later one replaces the earlier.
  std::map<std::pair<uint32_t, uint32_t>, int32_t> owner;
  for (size_t f = 0; f < triangles.size(); ++f)
    for (int k = 0; k < 3; ++k) owner[{key(triangles[f][k]), key(triangles[f][(k + 1) % 3])}] = int32_t(f);
  for (size_t f = 0; f < triangles.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      const CASTER_CORNER& a = triangles[f][k];
      const CASTER_CORNER& b = triangles[f][(k + 1) % 3];
      // Neighbours with matching winding run along their shared edge in opposite directions, hence
      // the reversed key. Of triangles (0,4,6) and (0,6,2), the first runs 6 to 0 and the second 0
      // to 6, so each finds the other.
      auto across = owner.find({key(b), key(a)});
      // Face numbers start at 1 to leave 0 for an open edge. They are 16 bits wide, so a mesh may
      // have at most 65535 triangles.
      const uint16_t other = across != owner.end() ? uint16_t(across->second + 1) : uint16_t(0);
      out.SetEdge(int32_t(3 * f + k), a.geometry, b.geometry, a.vertex, b.vertex, uint16_t(f + 1), other, inset,
                  inset);
    }
  }
}

std::unique_ptr<SHADOW_CASTER> MakeShadowCaster(const std::vector<std::vector<VECTOR>>& positions,
                                                const std::vector<CASTER_TRIANGLE>& triangles,
                                                const std::vector<bool>& casts,
                                                const std::vector<std::vector<VECTOR>>& normals) {
  auto caster = std::make_unique<SHADOW_CASTER>();
  for (size_t g = 0; g < positions.size(); ++g) {
    auto geometry = std::make_unique<KCORE::GEOMETRY_DX>();
    geometry->SetKinds(KCORE::GEOMETRY_ABC::KIND_LIST, 2);
    geometry->Allocate(int32_t(positions[g].size()), 0, 1);
    for (size_t v = 0; v < positions[g].size(); ++v) {
      geometry->SetPosition(uint32_t(v), positions[g][v]);
      // The fallback is chosen per vertex, so a normal list that is too short is filled up from
      // the positions.
      VECTOR n = g < normals.size() && v < normals[g].size() ? normals[g][v] : positions[g][v];
      n.Normalize(1.0f);
      geometry->SetNormal(uint32_t(v), n);
    }
    auto shader = std::make_unique<KCORE::OLD_SHADER>();
    const bool shadowing = g < casts.size() ? bool(casts[g]) : true;
    shader->SetFlags(shadowing ? KCORE::SHADER_ABC::FLAG_SHADOWING : 0u);
    // The geometry gets a bare pointer, so the caster must keep the shader; moving the unique_ptr
    // below leaves the address unchanged.
    geometry->SetMaterial(nullptr, shader.get());
    caster->geometries.push_back(geometry.get());
    caster->owned.push_back(std::move(geometry));
    caster->shaders.push_back(std::move(shader));
  }
  caster->triangles = triangles;
  BuildCasterConnectivity(caster->connectivity, triangles);
  return caster;
}

std::unique_ptr<SHADOW_CASTER> MakeBoxCaster(const VECTOR& low, const VECTOR& high) {
  std::vector<VECTOR> corners;
  // Bits 0, 1 and 2 of the index choose high x, y and z: corner 5 is high x, low y, high z.
  // Swapping low and high on one axis would turn the winding inward.
  for (int i = 0; i < 8; ++i)
    corners.emplace_back(i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z);
  const VECTOR centre = (low + high) * 0.5f;
  std::vector<VECTOR> normals;
  for (const VECTOR& c : corners) normals.push_back(c - centre);
  // Quads (counter-clockwise from outside): -x, +x, -y, +y, -z, +z.
  const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  std::vector<CASTER_TRIANGLE> triangles;
  auto corner = [](int v) { return CASTER_CORNER{0, uint16_t(v)}; };
  for (const auto& q : quads) {
    triangles.push_back({corner(q[0]), corner(q[1]), corner(q[2])});
    triangles.push_back({corner(q[0]), corner(q[2]), corner(q[3])});
  }
  return MakeShadowCaster({corners}, triangles, {}, {normals});
}

std::unique_ptr<SHADOW_CASTER> MakeSphereCaster(int32_t rings, int32_t segments, float radius,
                                                const VECTOR& centre) {
  std::vector<VECTOR> positions, normals;
  auto add = [&](const VECTOR& unit) {
    normals.push_back(unit);
    positions.push_back(centre + unit * radius);
  };
  add(VECTOR(0.0f, 1.0f, 0.0f));
  for (int32_t r = 1; r < rings; ++r) {
    const float theta = 3.14159265f * float(r) / float(rings);
    for (int32_t s = 0; s < segments; ++s) {
      const float phi = 6.28318531f * float(s) / float(segments);
      add(VECTOR(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)));
    }
  }
  add(VECTOR(0.0f, -1.0f, 0.0f));
  const uint16_t south = uint16_t(positions.size() - 1);
  // Ring 1 starts at vertex 1, after the north pole. The modulo closes the ring: with 8 segments,
  // at(2, 8) is 1 + 8 + 0 = 9, the same vertex as at(2, 0).
  auto at = [segments](int32_t ring, int32_t s) {
    return CASTER_CORNER{0, uint16_t(1 + (ring - 1) * segments + (s % segments))};
  };
  std::vector<CASTER_TRIANGLE> triangles;
  // Needs at least 2 rings and 3 segments. With 2 rings the band loop does not run and the two
  // caps meet at ring 1.
  for (int32_t s = 0; s < segments; ++s) {
    // Going from s to s + 1 is clockwise seen from above the pole, so s + 1 comes first to make
    // the cap face outward.
    triangles.push_back({CASTER_CORNER{0, 0}, at(1, s + 1), at(1, s)});
    for (int32_t r = 1; r + 1 < rings; ++r) {
      triangles.push_back({at(r, s), at(r, s + 1), at(r + 1, s + 1)});
      triangles.push_back({at(r, s), at(r + 1, s + 1), at(r + 1, s)});
    }
    triangles.push_back({at(rings - 1, s), at(rings - 1, s + 1), CASTER_CORNER{0, south}});
  }
  return MakeShadowCaster({positions}, triangles, {}, {normals});
}

}  // namespace VYN::TEST
