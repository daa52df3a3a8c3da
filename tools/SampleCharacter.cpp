/*
 * Interleaves the figure's separate position, normal and first uv streams into single vertices,
 * all of one packed colour.
 */
#include "tools/SampleCharacter.h"

#include <cmath>
#include <cstdint>

#include "TestKit/Sources/GeometryStreamWriter.h"

namespace VYN::SAMPLE {

using TEST::GEOMETRY_STREAM_DATA;

SCENE_MESH CharacterMesh() {
  const GEOMETRY_STREAM_DATA g = TEST::SampleCharacterGeometry();
  // Expects 0 to 1, so the result fits its byte: 0.5 gives 127.5, rounded to 128.
  const auto channel = [](float c) { return static_cast<uint32_t>(std::lround(c * 255.0f)); };
  const uint32_t colour = channel(CHARACTER_COLOUR[3]) << 24 | channel(CHARACTER_COLOUR[0]) << 16 |
                          channel(CHARACTER_COLOUR[1]) << 8 | channel(CHARACTER_COLOUR[2]);
  SCENE_MESH mesh;
  // Stream order is kept: the indices refer to it, and a vertex's bone is found as v /
  // CHARACTER_VERTICES_PER_BONE.
  for (size_t v = 0; v < g.positions.size(); ++v)
    mesh.vertices.push_back({{g.positions[v].x, g.positions[v].y, g.positions[v].z},
                             {g.normals[v].x, g.normals[v].y, g.normals[v].z},
                             colour,
                             {g.uvs[0][v].x, g.uvs[0][v].y}});
  mesh.indices = g.indices;
  return mesh;
}

}  // namespace VYN::SAMPLE
