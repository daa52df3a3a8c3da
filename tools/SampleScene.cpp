#include "tools/SampleScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/PortalChunkWriter.h"
#include "tools/SampleObjects.h"
#include "tools/SampleWalls.h"

namespace VYN::SAMPLE {

namespace {

using TEST::BYTES;

// Version of the mesh chunks and of the geometry stream form used.
constexpr int32_t kMeshInfoVersion = 4;
constexpr int32_t kMeshDataVersion = 9;
// Engine texture format 3: 32-bit ARGB.
constexpr int32_t kTextureFormat = 3;
// Geometry: an indexed list, vertex format 4 (position, normal, colour,
// specular colour, one UV set).
constexpr int32_t kIndexedList = 2;
constexpr int32_t kVertexFormat = 4;
// The portals' chunk version (no triangle tree), and how many views may
// pass through one portal in a frame.
constexpr int32_t kPortalVersion = 10;
constexpr int32_t kPortalRecords = 4;

// Whether a point lies in the doorway's opening of the far wall: the room's
// tiles there are left out.
bool InDoorway(const float p[3]) {
  return std::fabs(p[2] - ROOM_HALF_DEPTH) < 1e-4f && p[0] > DOOR_LEFT_X && p[0] < DOOR_RIGHT_X && p[1] < DOOR_HEIGHT;
}

// One face of the room: a rectangle from `origin` along `u` (uCount tiles)
// and `v` (vCount tiles), with u x v along the normal, which points into
// the room. Each triangle (a, b, c) has (b - a) x (c - a) against the
// normal: the winding the engine keeps (it culls the other one). Tiles in
// the doorway are left out.
void AddFace(SCENE_MESH& mesh, const float origin[3], const float u[3], const float v[3], int32_t uCount,
             int32_t vCount, const float normal[3]) {
  for (int32_t j = 0; j < vCount; ++j) {
    for (int32_t i = 0; i < uCount; ++i) {
      float centre[3];
      for (int32_t k = 0; k < 3; ++k)
        centre[k] = origin[k] + (u[k] * (static_cast<float>(i) + 0.5f) + v[k] * (static_cast<float>(j) + 0.5f)) * ROOM_TILE;
      if (InDoorway(centre)) continue;
      const auto first = static_cast<uint16_t>(mesh.vertices.size());
      for (int32_t corner = 0; corner < 4; ++corner) {
        const float a = static_cast<float>(i + (corner & 1)) * ROOM_TILE;
        const float b = static_cast<float>(j + (corner >> 1)) * ROOM_TILE;
        SCENE_VERTEX vertex{};
        for (int32_t k = 0; k < 3; ++k) {
          vertex.position[k] = origin[k] + u[k] * a + v[k] * b;
          vertex.normal[k] = normal[k];
        }
        vertex.colour = 0xFFFFFFFFu;
        vertex.uv[0] = a / ROOM_TEXTURE_SPAN;
        vertex.uv[1] = b / ROOM_TEXTURE_SPAN;
        mesh.vertices.push_back(vertex);
      }
      // Corners 0 (a, b), 1 (a + 1, b), 2 (a, b + 1), 3 (a + 1, b + 1):
      // (2 - 0) x (1 - 0) = v x u, against the normal.
      for (uint16_t index : {0, 2, 1, 1, 2, 3}) mesh.indices.push_back(static_cast<uint16_t>(first + index));
    }
  }
}

// Whether u x v (left-handed cross product, the same formula) points along n.
void CheckedFace(SCENE_MESH& mesh, const float origin[3], const float u[3], const float v[3], int32_t uCount,
                 int32_t vCount, const float normal[3]) {
  const float cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const float along = cross[0] * normal[0] + cross[1] * normal[1] + cross[2] * normal[2];
  if (along >= 0.0f) {
    AddFace(mesh, origin, u, v, uCount, vCount, normal);
  } else {
    // Swap the axes so that u x v follows the normal.
    AddFace(mesh, origin, v, u, vCount, uCount, normal);
  }
}

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Packed ARGB, opaque.
uint32_t Packed(const float rgb[3]) {
  uint32_t packed = 0xFF000000u;
  for (int32_t i = 0; i < 3; ++i) {
    const float clamped = std::min(1.0f, std::max(0.0f, rgb[i]));
    packed |= static_cast<uint32_t>(std::lround(clamped * 255.0f)) << (16 - 8 * i);
  }
  return packed;
}

// The "MESHINFO" body: flags, geometry count, an empty connectivity, the
// bounding sphere and box of the mesh's vertices, no cylinders.
std::vector<uint8_t> MeshInfoBody(uint32_t flags, const SCENE_MESH& mesh) {
  float low[3] = {0.0f, 0.0f, 0.0f}, high[3] = {0.0f, 0.0f, 0.0f};
  for (size_t i = 0; i < mesh.vertices.size(); ++i)
    for (int32_t k = 0; k < 3; ++k) {
      const float p = mesh.vertices[i].position[k];
      low[k] = i == 0 ? p : std::min(low[k], p);
      high[k] = i == 0 ? p : std::max(high[k], p);
    }
  float centre[3], extents[3];
  for (int32_t k = 0; k < 3; ++k) {
    centre[k] = (low[k] + high[k]) * 0.5f;
    extents[k] = (high[k] - low[k]) * 0.5f;
  }
  BYTES b;
  b.Int(static_cast<int32_t>(flags)).Int(1);
  b.Int(0).Int(3).Byte(0);
  b.Float(centre[0]).Float(centre[1]).Float(centre[2]).Float(Length(extents));
  b.Float(centre[0]).Float(centre[1]).Float(centre[2]);
  for (int32_t i = 0; i < 9; ++i) b.Float(i % 4 == 0 ? 1.0f : 0.0f);
  b.Float(extents[0]).Float(extents[1]).Float(extents[2]);
  b.Int(0);
  return b;
}

// The "MESHDATA" body: the geometry and its material.
std::vector<uint8_t> MeshDataBody(const SCENE_MESH& room, int32_t materialId) {
  TEST::GEOMETRY_STREAM_DATA g;
  g.primitiveKind = kIndexedList;
  g.vertexFormat = kVertexFormat;
  g.polygonCount = static_cast<int32_t>(room.indices.size() / 3);
  g.uvSetCount = 1;
  for (const SCENE_VERTEX& v : room.vertices) {
    g.positions.emplace_back(v.position[0], v.position[1], v.position[2]);
    g.normals.emplace_back(v.normal[0], v.normal[1], v.normal[2]);
    g.colours.push_back(v.colour);
    g.speculars.push_back(0u);
    g.uvs[0].emplace_back(v.uv[0], v.uv[1]);
  }
  g.indices = room.indices;
  BYTES b;
  b.Raw(TEST::GeometryStreamBytes(g, kMeshDataVersion)).Int(M3D::MATERIAL::CLASS_ID).Int(materialId);
  return b;
}

template <typename READ>
bool ReadBody(const std::vector<uint8_t>& body, READ read) {
  std::vector<uint8_t> bytes = body;
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetModeRead();
  return read(stream);
}

}  // namespace

namespace {

// The room's faces: the floor, the rest, or both.
SCENE_MESH RoomFaces(bool floor, bool shell) {
  SCENE_MESH room;
  const float w = ROOM_HALF_WIDTH, h = ROOM_HEIGHT, d = ROOM_HALF_DEPTH;
  const auto tiles = [](float length) { return static_cast<int32_t>(std::lround(length / ROOM_TILE)); };
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  const float minusX[3] = {-1, 0, 0}, minusY[3] = {0, -1, 0}, minusZ[3] = {0, 0, -1};
  // Floor and ceiling.
  const float floorOrigin[3] = {-w, 0, -d}, ceilingOrigin[3] = {-w, h, -d};
  if (floor) CheckedFace(room, floorOrigin, x, z, tiles(2 * w), tiles(2 * d), y);
  if (!shell) return room;
  CheckedFace(room, ceilingOrigin, x, z, tiles(2 * w), tiles(2 * d), minusY);
  // Left and right walls.
  const float leftOrigin[3] = {-w, 0, -d}, rightOrigin[3] = {w, 0, -d};
  CheckedFace(room, leftOrigin, z, y, tiles(2 * d), tiles(h), x);
  CheckedFace(room, rightOrigin, z, y, tiles(2 * d), tiles(h), minusX);
  // Near and far walls.
  const float nearOrigin[3] = {-w, 0, -d}, farOrigin[3] = {-w, 0, d};
  CheckedFace(room, nearOrigin, x, y, tiles(2 * w), tiles(h), z);
  CheckedFace(room, farOrigin, x, y, tiles(2 * w), tiles(h), minusZ);
  return room;
}

}  // namespace

SCENE_MESH RoomMesh() { return RoomFaces(true, true); }
SCENE_MESH RoomFloorMesh() { return RoomFaces(true, false); }
SCENE_MESH RoomShellMesh() { return RoomFaces(false, true); }

SCENE_MESH AlcoveMesh() {
  SCENE_MESH alcove;
  const auto tiles = [](float length) { return static_cast<int32_t>(std::lround(length / ROOM_TILE)); };
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  const float minusX[3] = {-1, 0, 0}, minusY[3] = {0, -1, 0}, minusZ[3] = {0, 0, -1};
  const float width = DOOR_RIGHT_X - DOOR_LEFT_X, near = ROOM_HALF_DEPTH, far = ROOM_HALF_DEPTH + ALCOVE_DEPTH;
  const float floorOrigin[3] = {DOOR_LEFT_X, 0, near}, ceilingOrigin[3] = {DOOR_LEFT_X, DOOR_HEIGHT, near};
  CheckedFace(alcove, floorOrigin, x, z, tiles(width), tiles(ALCOVE_DEPTH), y);
  CheckedFace(alcove, ceilingOrigin, x, z, tiles(width), tiles(ALCOVE_DEPTH), minusY);
  const float leftOrigin[3] = {DOOR_LEFT_X, 0, near}, rightOrigin[3] = {DOOR_RIGHT_X, 0, near};
  CheckedFace(alcove, leftOrigin, z, y, tiles(ALCOVE_DEPTH), tiles(DOOR_HEIGHT), x);
  CheckedFace(alcove, rightOrigin, z, y, tiles(ALCOVE_DEPTH), tiles(DOOR_HEIGHT), minusX);
  const float backOrigin[3] = {DOOR_LEFT_X, 0, far};
  CheckedFace(alcove, backOrigin, x, y, tiles(width), tiles(DOOR_HEIGHT), minusZ);
  return alcove;
}

std::vector<uint8_t> RoomTexturePixels() {
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(TEXTURE_SIZE) * TEXTURE_SIZE * 4);
  for (int32_t y = 0; y < TEXTURE_SIZE; ++y) {
    for (int32_t x = 0; x < TEXTURE_SIZE; ++x) {
      // Stones of 16 x 16 pixels, every other row shifted by half a stone.
      const int32_t shifted = (y / 16) % 2 != 0 ? x + 8 : x;
      const bool joint = (shifted % 16) == 0 || (y % 16) == 0;
      const int32_t grain = ((x * 7 + y * 13) % 11) * 3;
      const auto r = static_cast<uint8_t>(joint ? 60 : 170 + grain);
      const auto g = static_cast<uint8_t>(joint ? 50 : 130 + grain);
      const auto b = static_cast<uint8_t>(joint ? 45 : 95 + grain / 2);
      pixels.insert(pixels.end(), {b, g, r, 255});
    }
  }
  return pixels;
}

std::vector<SCENE_LIGHT> SceneLights() {
  SCENE_LIGHT lamp{};
  lamp.kind = LIGHT_KIND::POINT;
  lamp.objectId = LAMP_LIGHT_ID;
  lamp.position[0] = 0.5f * METRE;
  lamp.position[1] = ROOM_HEIGHT - 0.4f * METRE;
  lamp.position[2] = 1.0f * METRE;
  lamp.colour[0] = 1.0f;
  lamp.colour[1] = 0.8f;
  lamp.colour[2] = 0.55f;
  lamp.intensity = 1.0f * METRE;
  // The engine's linear fall-off reaches nothing at 20 times the light's
  // brightest channel times its intensity.
  lamp.range = 20.0f * lamp.intensity;
  // Its shadow map covers the whole floor below it (the farthest corner
  // lies some 73 degrees off the vertical). The shadow takes away more of
  // the stone's red than of its blue: it stays a darker stone.
  lamp.shadowIntensity = 0.3f;
  lamp.shadowColour[0] = 0.3f;
  lamp.shadowColour[1] = 0.45f;
  lamp.shadowColour[2] = 0.6f;
  lamp.shadowFieldOfView = 2.6f;
  lamp.shadowNear = 0.1f * METRE;
  lamp.shadowFar = 4.0f * METRE;

  SCENE_LIGHT window{};
  window.kind = LIGHT_KIND::DIRECTIONAL;
  window.objectId = WINDOW_LIGHT_ID;
  const float direction[3] = {0.5f, -0.6f, 0.62f};
  const float length = Length(direction);
  for (int32_t i = 0; i < 3; ++i) window.direction[i] = direction[i] / length;
  window.colour[0] = 0.35f;
  window.colour[1] = 0.45f;
  window.colour[2] = 0.7f;
  window.intensity = 1.0f;
  window.range = 0.0f;
  return {lamp, window};
}

std::vector<SCENE_LIGHT> AlcoveLights() {
  SCENE_LIGHT lamp{};
  lamp.kind = LIGHT_KIND::POINT;
  lamp.objectId = ALCOVE_LIGHT_ID;
  lamp.position[0] = (DOOR_LEFT_X + DOOR_RIGHT_X) * 0.5f;
  lamp.position[1] = DOOR_HEIGHT * 0.6f;
  lamp.position[2] = ROOM_HALF_DEPTH + ALCOVE_DEPTH * 0.5f;
  lamp.colour[0] = 0.6f;
  lamp.colour[1] = 1.0f;
  lamp.colour[2] = 0.65f;
  lamp.intensity = 0.68f * METRE;
  // The engine's linear fall-off reaches nothing at 20 times the light's
  // brightest channel times its intensity.
  lamp.range = 20.0f * lamp.intensity;
  return {lamp};
}

SCENE_LIGHT AlcoveLantern() {
  SCENE_LIGHT lantern{};
  lantern.kind = LIGHT_KIND::POINT;
  lantern.objectId = ALCOVE_LANTERN_ID;
  lantern.position[0] = (DOOR_LEFT_X + DOOR_RIGHT_X) * 0.5f;
  lantern.position[1] = DOOR_HEIGHT - 0.25f * METRE;
  lantern.position[2] = ROOM_HALF_DEPTH + ALCOVE_DEPTH * 0.6f;
  lantern.colour[0] = 1.0f;
  lantern.colour[1] = 0.85f;
  lantern.colour[2] = 0.6f;
  lantern.intensity = 0.5f;
  lantern.attenuation = 0;
  lantern.range = 1000000.0f;
  lantern.switchedOn = false;
  return lantern;
}

std::vector<SCENE_PORTAL> ScenePortals() {
  const float centre[3] = {(DOOR_LEFT_X + DOOR_RIGHT_X) * 0.5f, DOOR_HEIGHT * 0.5f, ROOM_HALF_DEPTH};
  return {SCENE_PORTAL{ROOM_PORTAL_ID, {centre[0], centre[1], centre[2]}, true},
          SCENE_PORTAL{ALCOVE_PORTAL_ID, {centre[0], centre[1], centre[2]}, false}};
}

std::vector<SCENE_NODE> ScenePlacement() {
  std::vector<SCENE_NODE> nodes;
  const auto add = [&nodes](int32_t objectId, int32_t entityClass, int32_t entityId, int32_t fatherId,
                            const float* position, bool halfTurn, bool alcove, bool looksDown = false) {
    SCENE_NODE node{objectId, entityClass, entityId, fatherId, {0.0f, 0.0f, 0.0f}, halfTurn, alcove, looksDown};
    if (position != nullptr)
      for (int32_t k = 0; k < 3; ++k) node.position[k] = position[k];
    nodes.push_back(node);
  };
  const auto addLights = [&add](const std::vector<SCENE_LIGHT>& lights, const std::vector<int32_t>& nodeIds,
                                int32_t fatherId, bool alcove) {
    for (size_t i = 0; i < lights.size(); ++i) {
      const SCENE_LIGHT& light = lights[i];
      const bool point = light.kind == LIGHT_KIND::POINT;
      add(nodeIds[i], point ? M3D::POINT_LIGHT::CLASS_ID : M3D::DIRECTIONAL_LIGHT::CLASS_ID, light.objectId,
          fatherId, point ? light.position : nullptr, false, alcove, point && light.shadowIntensity > 0.0f);
    }
  };
  const std::vector<SCENE_PORTAL> portals = ScenePortals();
  add(ROOM_ZONE_NODE_ID, M3D::ZONE::CLASS_ID, ROOM_ZONE_ID, -1, nullptr, false, false);
  add(ROOM_MESH_NODE_ID, M3D::MESH::CLASS_ID, ROOM_MESH_ID, ROOM_ZONE_NODE_ID, nullptr, false, false);
  add(ROOM_FLOOR_NODE_ID, M3D::MESH::CLASS_ID, ROOM_FLOOR_ID, ROOM_ZONE_NODE_ID, nullptr, false, false);
  addLights(SceneLights(), {LAMP_NODE_ID, WINDOW_NODE_ID}, ROOM_ZONE_NODE_ID, false);
  add(ROOM_PORTAL_NODE_ID, M3D::TWIN_PORTAL::CLASS_ID, portals[0].objectId, ROOM_ZONE_NODE_ID, portals[0].position,
      portals[0].halfTurn, false);
  add(ROOM_WALLS_NODE_ID, M3D::COLLISION_MESH::CLASS_ID, ROOM_WALLS_ID, ROOM_ZONE_NODE_ID, nullptr, false, false);
  add(ALCOVE_ZONE_NODE_ID, M3D::ZONE::CLASS_ID, ALCOVE_ZONE_ID, -1, nullptr, false, true);
  add(ALCOVE_MESH_NODE_ID, M3D::MESH::CLASS_ID, ALCOVE_MESH_ID, ALCOVE_ZONE_NODE_ID, nullptr, false, true);
  addLights(AlcoveLights(), {ALCOVE_LIGHT_NODE_ID}, ALCOVE_ZONE_NODE_ID, true);
  addLights({AlcoveLantern()}, {ALCOVE_LANTERN_NODE_ID}, ALCOVE_ZONE_NODE_ID, true);
  add(ALCOVE_PORTAL_NODE_ID, M3D::TWIN_PORTAL::CLASS_ID, portals[1].objectId, ALCOVE_ZONE_NODE_ID,
      portals[1].position, portals[1].halfTurn, true);
  add(ALCOVE_WALLS_NODE_ID, M3D::COLLISION_MESH::CLASS_ID, ALCOVE_WALLS_ID, ALCOVE_ZONE_NODE_ID, nullptr, false, true);
  return nodes;
}

ZONE_BOX RoomZoneBox() {
  return ZONE_BOX{{-ROOM_HALF_WIDTH, -ZONE_MARGIN, -ROOM_HALF_DEPTH},
                  {ROOM_HALF_WIDTH, ROOM_HEIGHT + ZONE_MARGIN, ROOM_HALF_DEPTH}};
}

ZONE_BOX AlcoveZoneBox() {
  return ZONE_BOX{{DOOR_LEFT_X, -ZONE_MARGIN, ROOM_HALF_DEPTH},
                  {DOOR_RIGHT_X, DOOR_HEIGHT + ZONE_MARGIN, ROOM_HALF_DEPTH + ALCOVE_DEPTH}};
}

CAMERA_POSE CameraPose(int32_t steps) {
  float x = CAMERA_START_X;
  float target = TARGET_START_X;
  for (int32_t i = 0; i < steps; ++i) {
    const bool out = (i % (2 * CAMERA_LEG_STEPS)) < CAMERA_LEG_STEPS;
    if (out) {
      x += CAMERA_STEP_X;
      target += TARGET_STEP_X;
    } else {
      x -= CAMERA_STEP_X;
      target -= TARGET_STEP_X;
    }
  }
  return CAMERA_POSE{{x, CAMERA_HEIGHT, CAMERA_Z}, {target, TARGET_HEIGHT, TARGET_Z}};
}

namespace {

// A standard material: the diffuse and ambient colours (red, green, blue,
// alpha), the texture, lit by its zone's lights.
bool AddMaterial(TEST::DATABANK_WRITER& databank, int32_t objectId, const float diffuse[4], const float ambient[4],
                 const COM_INSTANCE& texture, std::string* why) {
  ZEROED<M3D::MATERIAL> zeroed(M3D::MATERIAL::GetClassDescriptor(), nullptr);
  M3D::MATERIAL& live = *zeroed;
  live.SetDiffuseColor(COLOR_FLOAT(diffuse[3], diffuse[0], diffuse[1], diffuse[2]));
  live.GetOldShader().GetMaterialColors().ambient = COLOR_FLOAT(ambient[3], ambient[0], ambient[1], ambient[2]);
  live.SetMaterialFlag(M3D::MATERIAL_ABC::FLAG_DYNAMIC_LIT, true);
  live.SetReference(M3D::MATERIAL::REF_TEXTURE, texture);
  const bool added = AddLive(databank, M3D::MATERIAL::CLASS_ID, objectId, &live, why);
  live.ReleaseReferences();
  return added;
}

// flags: the mesh's flags (M3D::MESH::FLAG_*).
bool AddMesh(TEST::DATABANK_WRITER& databank, int32_t objectId, const SCENE_MESH& mesh, int32_t materialId,
             uint32_t flags, std::string* why) {
  ZEROED<M3D::MESH> zeroed(M3D::MESH::GetClassDescriptor(), nullptr);
  M3D::MESH& live = *zeroed;
  if (!ReadBody(MeshInfoBody(flags, mesh), [&](KCORE::IO_STREAM& s) { return live.ReadInfo(s, kMeshInfoVersion); }) ||
      !ReadBody(MeshDataBody(mesh, materialId),
                [&](KCORE::IO_STREAM& s) { return live.ReadData(s, kMeshDataVersion); }))
    return Fail(why, "mesh " + std::to_string(objectId) + " was not read back");
  const bool added = AddLive(databank, M3D::MESH::CLASS_ID, objectId, &live, why);
  live.ReleaseReferences();
  return added;
}

bool AddLights(TEST::DATABANK_WRITER& databank, const std::vector<SCENE_LIGHT>& lights, std::string* why) {
  for (const SCENE_LIGHT& light : lights) {
    const COLOR colour(Packed(light.colour));
    if (light.kind == LIGHT_KIND::POINT) {
      ZEROED<M3D::POINT_LIGHT> zeroed(M3D::POINT_LIGHT::GetClassDescriptor(), nullptr);
      M3D::POINT_LIGHT& live = *zeroed;
      live.SetColour(colour);
      live.SetIntensity(light.intensity);
      live.SetAttenuation(light.attenuation);
      if (light.shadowIntensity > 0.0f) {
        // A dynamic shadow: the shadow map of its frustum (in its node's
        // space, looking along the node's -z), starting from its picture,
        // the characters drawn into it in the inverse of the shadow's
        // colour, which the floor loses under them.
        live.SetDynamicShadow(true);
        live.SetShadowTexture(COM_INSTANCE(KSERV::TEXTURE_NEW::CLASS_ID, SHADOW_TEXTURE_ID));
        live.GetFrustum().Set(light.shadowFieldOfView, light.shadowNear, light.shadowFar, 1.0f);
        live.SetShadowColour(COLOR(Packed(light.shadowColour)));
        live.SetShadowIntensity(light.shadowIntensity);
        live.SetFlags(live.GetFlags() | M3D::LIGHT_ABC::FLAG_SHADOW_BUILDING);
      }
      // The render record as the light's node will make it, so that the
      // first frame is lit before the lights are first displayed.
      MATRIX world = MATRIX::IDENTITY;
      world.SetTranslation(VECTOR(light.position[0], light.position[1], light.position[2]));
      live.UpdateRecord(world);
      live.SwitchOn(light.switchedOn);
      const bool added = AddLive(databank, M3D::POINT_LIGHT::CLASS_ID, light.objectId, &live, why);
      live.SetShadowTexture(COM_INSTANCE());
      if (!added) return false;
    } else {
      ZEROED<M3D::DIRECTIONAL_LIGHT> zeroed(M3D::DIRECTIONAL_LIGHT::GetClassDescriptor(), nullptr);
      M3D::DIRECTIONAL_LIGHT& live = *zeroed;
      live.SetColour(colour);
      live.SetIntensity(light.intensity);
      live.SetLocalDirection(VECTOR(light.direction[0], light.direction[1], light.direction[2]));
      live.UpdateRecord(MATRIX::IDENTITY);
      live.SwitchOn(light.switchedOn);
      if (!AddLive(databank, M3D::DIRECTIONAL_LIGHT::CLASS_ID, light.objectId, &live, why)) return false;
    }
  }
  return true;
}

// A square texture of size x size pixels (blue, green, red, alpha; top row
// first), mipmapped.
bool AddTexture(TEST::DATABANK_WRITER& databank, int32_t objectId, const std::vector<uint8_t>& pixels, int32_t size,
                std::string* why) {
  ZEROED<KSERV::TEXTURE_NEW> zeroed;
  KSERV::TEXTURE_NEW& live = *zeroed;
  std::vector<const uint8_t*> rows;
  for (int32_t y = 0; y < size; ++y) rows.push_back(pixels.data() + static_cast<size_t>(y) * size * 4);
  if (!live.SetFromRows(rows.data(), size, size, kTextureFormat, true))
    return Fail(why, "texture " + std::to_string(objectId) + " was not made");
  const bool added = AddLive(databank, KSERV::TEXTURE_NEW::CLASS_ID, objectId, &live, why);
  delete live.TakeMainTexture();
  return added;
}

// A twin portal filling the doorway, its twin left for the boot code to
// name (the nodes are made at run time): a square opening with one
// surface, an axis-aligned box in its node's space.
bool AddPortal(TEST::DATABANK_WRITER& databank, int32_t objectId, std::string* why) {
  ZEROED<M3D::TWIN_PORTAL> zeroed(M3D::TWIN_PORTAL::GetClassDescriptor(), nullptr);
  M3D::TWIN_PORTAL& live = *zeroed;
  TEST::PORTAL_CHUNK_DATA data = TEST::MakeSquarePortal(DOOR_PORTAL_HALF_SIZE);
  data.flags = M3D::PORTAL_ABC::FLAG_AABB | M3D::PORTAL_ABC::FLAG_LOCAL_VOLUME;
  data.recordCapacity = kPortalRecords;
  if (!ReadBody(TEST::PortalBodyBytes(data, kPortalVersion, true),
                [&](KCORE::IO_STREAM& s) { return live.ReadChunkBody(s, kPortalVersion); }))
    return Fail(why, "portal " + std::to_string(objectId) + " was not read back");
  return AddLive(databank, M3D::TWIN_PORTAL::CLASS_ID, objectId, &live, why);
}

// A zone with the engine's defaults and its box.
bool AddZone(TEST::DATABANK_WRITER& databank, int32_t objectId, const ZONE_BOX& box, std::string* why) {
  ZEROED<M3D::ZONE> zeroed(M3D::ZONE::GetClassDescriptor(), nullptr);
  zeroed->SetBox(KCORE::AABB(box.low[0], box.low[1], box.low[2], box.high[0], box.high[1], box.high[2]));
  return AddLive(databank, M3D::ZONE::CLASS_ID, objectId, &*zeroed, why);
}

// A node carrying its entity, placed in the world, under its zone node: it
// is written as a "NODE    " chunk and read back by the node's own reader,
// which binds the father named by the chunk.
bool AddNode(TEST::DATABANK_WRITER& databank, const SCENE_NODE& node, std::string* why) {
  MATRIX placement = MATRIX::IDENTITY;
  if (node.halfTurn) {
    placement.m[0][0] = -1.0f;
    placement.m[2][2] = -1.0f;
  }
  // A quarter turn about x takes its -z to -y.
  if (node.looksDown) placement.SetRotationX(-1.5707964f);
  placement.SetTranslation(VECTOR(node.position[0], node.position[1], node.position[2]));
  std::vector<uint8_t> chunk;
  {
    M3D::NODE written(M3D::NODE::GetClassDescriptor(), nullptr);
    written.SetLocalMatrix(placement);
    written.UpdateGlobalMatrix();
    written.SetEntityReference(COM_INSTANCE(node.entityClass, node.entityId));
    KCORE::MEM_STREAM out(0);
    written.WriteChunkV1(out);
    chunk.assign(out.GetBuffer(), out.GetBuffer() + out.GetSize());
    written.SetEntityReference(COM_INSTANCE());
  }
  // The chunk ends with the father's ids, then the entity's.
  if (chunk.size() < 16) return Fail(why, "node " + std::to_string(node.objectId) + " was not written");
  const int32_t father[2] = {node.fatherId < 0 ? -1 : M3D::NODE::CLASS_ID, node.fatherId};
  std::memcpy(chunk.data() + chunk.size() - 16, father, sizeof(father));
  ZEROED<M3D::NODE> zeroed(M3D::NODE::GetClassDescriptor(), nullptr);
  M3D::NODE& live = *zeroed;
  ReadBody(chunk, [&](KCORE::IO_STREAM& s) {
    M3D::NODE::ReadChunkV1(&s, &live);
    return true;
  });
  const bool added = AddLive(databank, M3D::NODE::CLASS_ID, node.objectId, &live, why);
  live.ReleaseReferences();
  return added;
}

// A catalogue owning the nodes, in the order given.
bool AddCatalog(TEST::DATABANK_WRITER& databank, int32_t objectId, const std::vector<int32_t>& nodeIds,
                std::string* why) {
  ZEROED<KCOM::CATALOG> zeroed;
  KCOM::CATALOG& live = *zeroed;
  for (int32_t nodeId : nodeIds) {
    const COM_INSTANCE node(M3D::NODE::CLASS_ID, nodeId);
    if (node.IsNull()) return Fail(why, "node " + std::to_string(nodeId) + " has no handle");
    live.AddChild(node.GetHandle(), true);
  }
  const bool added = AddLive(databank, KCOM::CLASS_ID_CATALOG, objectId, &live, why);
  live.ClearChildren();
  return added;
}

}  // namespace

bool AddSceneObjects(TEST::DATABANK_WRITER& room, TEST::DATABANK_WRITER& alcove, std::string* why) {
  // The references between the objects are stored as their ids: the
  // handles they are made from come from a database of their own.
  const std::vector<SCENE_NODE> placement = ScenePlacement();
  TEST::FAKE_DATABASE ids("SampleScene", false);
  ids.AddObject(KSERV::TEXTURE_NEW::CLASS_ID, ROOM_TEXTURE_ID, {});
  ids.AddObject(KSERV::TEXTURE_NEW::CLASS_ID, SHADOW_TEXTURE_ID, {});
  ids.AddObject(M3D::MATERIAL::CLASS_ID, ROOM_MATERIAL_ID, {});
  ids.AddObject(M3D::MATERIAL::CLASS_ID, ALCOVE_MATERIAL_ID, {});
  for (const SCENE_NODE& node : placement) {
    ids.AddObject(M3D::NODE::CLASS_ID, node.objectId, {});
    ids.AddObject(node.entityClass, node.entityId, {});
  }
  const COM_INSTANCE texture(KSERV::TEXTURE_NEW::CLASS_ID, ROOM_TEXTURE_ID);
  if (texture.IsNull()) return Fail(why, "the texture's handle was not made");

  // The textures: the room's and the lamp's shadow picture.
  if (!AddTexture(room, ROOM_TEXTURE_ID, RoomTexturePixels(), TEXTURE_SIZE, why) ||
      !AddTexture(room, SHADOW_TEXTURE_ID,
                  std::vector<uint8_t>(static_cast<size_t>(SHADOW_TEXTURE_SIZE) * SHADOW_TEXTURE_SIZE * 4, 0xFF),
                  SHADOW_TEXTURE_SIZE, why))
    return false;

  // The standard materials (the alcove's with a greener ambient colour) on
  // the one texture, the meshes, the lights, the portals and the zones.
  const std::vector<SCENE_PORTAL> portals = ScenePortals();
  if (!AddMaterial(room, ROOM_MATERIAL_ID, ROOM_DIFFUSE, ROOM_AMBIENT, texture, why) ||
      !AddMaterial(alcove, ALCOVE_MATERIAL_ID, ROOM_DIFFUSE, ALCOVE_AMBIENT, texture, why) ||
      !AddMesh(room, ROOM_MESH_ID, RoomShellMesh(), ROOM_MATERIAL_ID, 0, why) ||
      // The floor is lit in the frame's lighting pass (flag 0x80), which
      // gives it the lamp's shadow map.
      !AddMesh(room, ROOM_FLOOR_ID, RoomFloorMesh(), ROOM_MATERIAL_ID, M3D::MESH::FLAG_CASTS_SHADOWS, why) ||
      !AddMesh(alcove, ALCOVE_MESH_ID, AlcoveMesh(), ALCOVE_MATERIAL_ID, 0, why) ||
      !AddLights(room, SceneLights(), why) || !AddLights(alcove, AlcoveLights(), why) ||
      !AddLights(alcove, {AlcoveLantern()}, why) ||
      !AddPortal(room, portals[0].objectId, why) || !AddPortal(alcove, portals[1].objectId, why) ||
      !AddWallMesh(room, ROOM_WALLS_ID, RoomWalls(), why) || !AddWallMesh(alcove, ALCOVE_WALLS_ID, AlcoveWalls(), why) ||
      !AddZone(room, ROOM_ZONE_ID, RoomZoneBox(), why) || !AddZone(alcove, ALCOVE_ZONE_ID, AlcoveZoneBox(), why))
    return false;

  // The nodes, then the catalogue of each zone's nodes.
  std::vector<int32_t> roomNodes, alcoveNodes;
  for (const SCENE_NODE& node : placement) {
    if (!AddNode(node.alcove ? alcove : room, node, why)) return false;
    (node.alcove ? alcoveNodes : roomNodes).push_back(node.objectId);
  }
  return AddCatalog(room, ROOM_CATALOG_ID, roomNodes, why) && AddCatalog(alcove, ALCOVE_CATALOG_ID, alcoveNodes, why);
}

}  // namespace VYN::SAMPLE
