#include "tools/SampleScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/PortalChunkWriter.h"
#include "tools/SampleBoot.h"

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

bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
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

// A live object built in zero-filled memory: the images copy some members
// whole, padding included, and the sample must come out the same on every
// run.
template <typename T>
class ZEROED {
 public:
  template <typename... ARGUMENTS>
  explicit ZEROED(ARGUMENTS&&... arguments) {
    std::memset(m_storage, 0, sizeof(m_storage));
    m_object = new (m_storage) T(std::forward<ARGUMENTS>(arguments)...);
  }
  ~ZEROED() { m_object->~T(); }
  ZEROED(const ZEROED&) = delete;
  ZEROED& operator=(const ZEROED&) = delete;
  T* operator->() { return m_object; }
  T& operator*() { return *m_object; }

 private:
  alignas(64) unsigned char m_storage[sizeof(T)];
  T* m_object = nullptr;
};

bool AddLive(TEST::DATABANK_WRITER& databank, int32_t classId, int32_t objectId, const void* live, std::string* why) {
  if (databank.AddObject(classId, objectId, live) >= 0) return true;
  return Fail(why, "class " + std::to_string(classId) + " has no stored-image layout");
}

}  // namespace

SCENE_MESH RoomMesh() {
  SCENE_MESH room;
  const float w = ROOM_HALF_WIDTH, h = ROOM_HEIGHT, d = ROOM_HALF_DEPTH;
  const auto tiles = [](float length) { return static_cast<int32_t>(std::lround(length / ROOM_TILE)); };
  const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  const float minusX[3] = {-1, 0, 0}, minusY[3] = {0, -1, 0}, minusZ[3] = {0, 0, -1};
  // Floor and ceiling.
  const float floorOrigin[3] = {-w, 0, -d}, ceilingOrigin[3] = {-w, h, -d};
  CheckedFace(room, floorOrigin, x, z, tiles(2 * w), tiles(2 * d), y);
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
  lamp.position[0] = 0.5f;
  lamp.position[1] = ROOM_HEIGHT - 0.4f;
  lamp.position[2] = 1.0f;
  lamp.colour[0] = 1.0f;
  lamp.colour[1] = 0.8f;
  lamp.colour[2] = 0.55f;
  lamp.intensity = 1.0f;
  lamp.range = 20.0f;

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
  lamp.intensity = 0.68f;
  // The engine's linear fall-off reaches nothing at 20 times the light's
  // brightest channel.
  lamp.range = 20.0f * 0.68f;
  return {lamp};
}

std::vector<SCENE_PORTAL> ScenePortals() {
  const float centre[3] = {(DOOR_LEFT_X + DOOR_RIGHT_X) * 0.5f, DOOR_HEIGHT * 0.5f, ROOM_HALF_DEPTH};
  return {SCENE_PORTAL{ROOM_PORTAL_ID, {centre[0], centre[1], centre[2]}, true},
          SCENE_PORTAL{ALCOVE_PORTAL_ID, {centre[0], centre[1], centre[2]}, false}};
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

bool AddMesh(TEST::DATABANK_WRITER& databank, int32_t objectId, const SCENE_MESH& mesh, int32_t materialId,
             std::string* why) {
  ZEROED<M3D::MESH> zeroed(M3D::MESH::GetClassDescriptor(), nullptr);
  M3D::MESH& live = *zeroed;
  if (!ReadBody(MeshInfoBody(0, mesh), [&](KCORE::IO_STREAM& s) { return live.ReadInfo(s, kMeshInfoVersion); }) ||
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
      live.SetAttenuation(1);
      // The render record as the light's node will make it, so that the
      // first frame is lit before the lights are first displayed.
      MATRIX world = MATRIX::IDENTITY;
      world.SetTranslation(VECTOR(light.position[0], light.position[1], light.position[2]));
      live.UpdateRecord(world);
      if (!AddLive(databank, M3D::POINT_LIGHT::CLASS_ID, light.objectId, &live, why)) return false;
    } else {
      ZEROED<M3D::DIRECTIONAL_LIGHT> zeroed(M3D::DIRECTIONAL_LIGHT::GetClassDescriptor(), nullptr);
      M3D::DIRECTIONAL_LIGHT& live = *zeroed;
      live.SetColour(colour);
      live.SetIntensity(light.intensity);
      live.SetLocalDirection(VECTOR(light.direction[0], light.direction[1], light.direction[2]));
      live.UpdateRecord(MATRIX::IDENTITY);
      if (!AddLive(databank, M3D::DIRECTIONAL_LIGHT::CLASS_ID, light.objectId, &live, why)) return false;
    }
  }
  return true;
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

}  // namespace

bool AddSceneObjects(TEST::DATABANK_WRITER& databank, std::string* why) {
  // The references between the objects are stored as their ids: the
  // handles they are made from come from a database of their own.
  TEST::FAKE_DATABASE ids("SampleScene", false);
  ids.AddObject(KSERV::TEXTURE_NEW::CLASS_ID, ROOM_TEXTURE_ID, {});
  ids.AddObject(M3D::MATERIAL::CLASS_ID, ROOM_MATERIAL_ID, {});
  ids.AddObject(M3D::MATERIAL::CLASS_ID, ALCOVE_MATERIAL_ID, {});
  const COM_INSTANCE texture(KSERV::TEXTURE_NEW::CLASS_ID, ROOM_TEXTURE_ID);
  if (texture.IsNull()) return Fail(why, "the texture's handle was not made");

  // The texture.
  {
    ZEROED<KSERV::TEXTURE_NEW> zeroed;
    KSERV::TEXTURE_NEW& live = *zeroed;
    const std::vector<uint8_t> pixels = RoomTexturePixels();
    std::vector<const uint8_t*> rows;
    for (int32_t y = 0; y < TEXTURE_SIZE; ++y) rows.push_back(pixels.data() + static_cast<size_t>(y) * TEXTURE_SIZE * 4);
    if (!live.SetFromRows(rows.data(), TEXTURE_SIZE, TEXTURE_SIZE, kTextureFormat, true))
      return Fail(why, "the room's texture was not made");
    const bool added = AddLive(databank, KSERV::TEXTURE_NEW::CLASS_ID, ROOM_TEXTURE_ID, &live, why);
    delete live.TakeMainTexture();
    if (!added) return false;
  }

  // The standard materials (the alcove's with a greener ambient colour) on
  // the one texture, the meshes, the lights and the portals.
  if (!AddMaterial(databank, ROOM_MATERIAL_ID, ROOM_DIFFUSE, ROOM_AMBIENT, texture, why) ||
      !AddMaterial(databank, ALCOVE_MATERIAL_ID, ROOM_DIFFUSE, ALCOVE_AMBIENT, texture, why) ||
      !AddMesh(databank, ROOM_MESH_ID, RoomMesh(), ROOM_MATERIAL_ID, why) ||
      !AddMesh(databank, ALCOVE_MESH_ID, AlcoveMesh(), ALCOVE_MATERIAL_ID, why) ||
      !AddLights(databank, SceneLights(), why) || !AddLights(databank, AlcoveLights(), why))
    return false;
  for (const SCENE_PORTAL& portal : ScenePortals())
    if (!AddPortal(databank, portal.objectId, why)) return false;
  return true;
}

void AddSceneBootCode(SAMPLE_BOOT& boot, int32_t zoneNodeWord, int32_t cameraNodeWord) {
  constexpr int32_t kNode = M3D::NODE::CLASS_ID;
  // Node methods: attach a child, set the entity, set the global position,
  // turn towards a point.
  constexpr int32_t kAttachChild = 18, kSetEntity = 38, kSetGlobalPosition = 29, kLookAt = 42;
  using B = SAMPLE_BOOT;
  std::string& setUp = boot.Constructor();

  // The alcove's zone node.
  const int32_t alcoveZoneNode = boot.AddStatic(), alcoveZone = boot.AddStatic();
  setUp += B::Create(alcoveZoneNode, kNode) + B::Create(alcoveZone, M3D::ZONE::CLASS_ID) +
           B::Call(B::Slot(alcoveZoneNode), kNode, kSetEntity, B::Value(alcoveZone), 4);

  // A node for each mesh, light and portal (placed where it stands, the
  // room's portal turned to look into the room), each under its zone node,
  // where the zone finds its meshes, lights and portals.
  struct PLACED {
    int32_t classId;
    int32_t objectId;
    int32_t zoneWord;
    bool positioned;
    float position[3];
    bool halfTurn;
  };
  std::vector<PLACED> placed = {{M3D::MESH::CLASS_ID, ROOM_MESH_ID, zoneNodeWord, false, {0, 0, 0}, false},
                                {M3D::MESH::CLASS_ID, ALCOVE_MESH_ID, alcoveZoneNode, false, {0, 0, 0}, false}};
  const auto addLights = [&](const std::vector<SCENE_LIGHT>& lights, int32_t zoneWord) {
    for (const SCENE_LIGHT& light : lights) {
      const bool point = light.kind == LIGHT_KIND::POINT;
      placed.push_back({point ? M3D::POINT_LIGHT::CLASS_ID : M3D::DIRECTIONAL_LIGHT::CLASS_ID, light.objectId, zoneWord,
                        point, {light.position[0], light.position[1], light.position[2]}, false});
    }
  };
  addLights(SceneLights(), zoneNodeWord);
  addLights(AlcoveLights(), alcoveZoneNode);
  const std::vector<SCENE_PORTAL> portals = ScenePortals();
  for (size_t i = 0; i < portals.size(); ++i) {
    const SCENE_PORTAL& portal = portals[i];
    placed.push_back({M3D::TWIN_PORTAL::CLASS_ID, portal.objectId, i == 0 ? zoneNodeWord : alcoveZoneNode, true,
                      {portal.position[0], portal.position[1], portal.position[2]}, portal.halfTurn});
  }
  std::vector<int32_t> portalNodes;
  for (const PLACED& p : placed) {
    const int32_t node = boot.AddStatic();
    setUp += B::Create(node, kNode);
    setUp += B::Call(B::Slot(node), kNode, kSetEntity, B::ObjectValue(p.classId, p.objectId), 4);
    if (p.positioned)
      setUp += B::Call(B::Slot(node), kNode, kSetGlobalPosition,
                       B::Float(p.position[0]) + B::Float(p.position[1]) + B::Float(p.position[2]), 12);
    // Half a turn about y: a node looks along its -z, here at the point one
    // unit along +z.
    if (p.halfTurn)
      setUp += B::Call(B::Slot(node), kNode, kLookAt,
                       B::Float(p.position[0]) + B::Float(p.position[1]) + B::Float(p.position[2] + 1.0f) + B::Word(0),
                       16);
    setUp += B::Call(B::Slot(p.zoneWord), kNode, kAttachChild, B::Value(node), 4);
    if (p.classId == M3D::TWIN_PORTAL::CLASS_ID) portalNodes.push_back(node);
  }
  // Each portal leads to the other's node.
  constexpr int32_t kSetTwinNode = 16;
  for (size_t i = 0; i < portals.size(); ++i)
    setUp += B::Call(B::ObjectAddress(M3D::TWIN_PORTAL::CLASS_ID, portals[i].objectId), M3D::TWIN_PORTAL::CLASS_ID,
                     kSetTwinNode, B::Value(portalNodes[portals.size() - 1 - i]), 4);

  // The path: the camera's x and the target's x, with their steps, and the
  // frames taken on the current leg.
  const int32_t x = boot.AddStatic(), stepX = boot.AddStatic(), target = boot.AddStatic(),
                stepTarget = boot.AddStatic(), taken = boot.AddStatic(), flag = boot.AddStatic();
  const auto store = [](float value, int32_t word) { return B::Float(value) + B::Slot(word) + "    59.46\n"; };
  setUp += store(CAMERA_START_X, x) + store(CAMERA_STEP_X, stepX) + store(TARGET_START_X, target) +
           store(TARGET_STEP_X, stepTarget);

  // word += step (floats).
  const auto add = [](int32_t word, int32_t step) { return B::Slot(word) + "    59.11\n" + B::Slot(step) + "    14.9\n"; };
  const auto negate = [](int32_t word) { return B::Slot(word) + B::Slot(word) + "    14.42\n"; };
  std::string& step = boot.FrameStep();
  step += add(x, stepX) + add(target, stepTarget);
  // One more frame on this leg; at the end of a leg both steps turn round.
  step += B::Slot(taken) + B::Slot(flag) + "    11.46\n";
  step += B::Slot(taken) + B::Slot(flag) + "    12.7 i32 " + std::to_string(CAMERA_LEG_STEPS) + "\n";
  step += B::Slot(flag) + "    4.1 rel camera_leg_goes_on\n";
  step += negate(stepX) + negate(stepTarget) + B::Slot(taken) + "    59.11\n    11.37\n";
  step += "  camera_leg_goes_on:\n";
  step += B::Call(B::Slot(cameraNodeWord), kNode, kSetGlobalPosition,
                  B::Value(x) + B::Float(CAMERA_HEIGHT) + B::Float(CAMERA_Z), 12);
  step += B::Call(B::Slot(cameraNodeWord), kNode, kLookAt,
                  B::Value(target) + B::Float(TARGET_HEIGHT) + B::Float(TARGET_Z) + B::Word(0), 16);
}

}  // namespace VYN::SAMPLE
