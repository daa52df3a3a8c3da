// The sample's scene as the plain arrays give it and as the databank holds
// it: the room is a box of the stated size, closed but for the doorway, and
// the alcove a box open on the doorway's side only, whose triangles all keep
// the winding the engine draws; the camera's path stays in the room, turns
// round at the end of each leg and comes back to its start; the projection
// stated for the camera is the engine camera's; the objects make-sample
// stores bind back from a databank into meshes, standard materials, a
// texture and lights that hold what the arrays say; and with the stored
// scene graph placing them, the twin portals join the room's zone to the
// alcove's, so that the view from each of the compared frames goes on into
// the alcove through the doorway, and no longer does once the room's portal
// is disabled; drawn by the viewport display on OpenGL (llvmpipe), the
// doorway shows the green-lit alcove, and the clear colour once the portal
// is disabled, while the rest of the screen stays as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Lightsets/LightsetManager.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeManager.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "KernelCore/Sources/Math/Obr.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/VynTypes.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "TestKit/Sources/ViewTraversal.h"
#include "tools/SampleScene.h"

namespace VYN::TEST {
namespace {

using SAMPLE::SCENE_VERTEX;

struct VEC {
  double x, y, z;
};
VEC Of(const float p[3]) { return {p[0], p[1], p[2]}; }
VEC Minus(VEC a, VEC b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VEC Cross(VEC a, VEC b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(VEC a, VEC b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(VEC a) { return std::sqrt(Dot(a, a)); }

// Which face of the box from low to high a point lies on, through its
// normal: the point is on that face's plane, and the normal is the face's
// inward axis.
bool OnFaceOf(const SCENE_VERTEX& v, VEC low, VEC high) {
  const VEC p = Of(v.position), n = Of(v.normal);
  const double e = 1e-5;
  const bool inside = p.x >= low.x - e && p.x <= high.x + e && p.y >= low.y - e && p.y <= high.y + e &&
                      p.z >= low.z - e && p.z <= high.z + e;
  if (!inside) return false;
  if (n.x == 1.0) return std::fabs(p.x - low.x) < e;
  if (n.x == -1.0) return std::fabs(p.x - high.x) < e;
  if (n.y == 1.0) return std::fabs(p.y - low.y) < e;
  if (n.y == -1.0) return std::fabs(p.y - high.y) < e;
  if (n.z == 1.0) return std::fabs(p.z - low.z) < e;
  if (n.z == -1.0) return std::fabs(p.z - high.z) < e;
  return false;
}

// Whether a point lies inside the doorway's opening (not on its edges).
bool InsideTheDoorway(VEC p) {
  const double e = 1e-5;
  return std::fabs(p.z - SAMPLE::ROOM_HALF_DEPTH) < e && p.x > SAMPLE::DOOR_LEFT_X + e &&
         p.x < SAMPLE::DOOR_RIGHT_X - e && p.y < SAMPLE::DOOR_HEIGHT - e;
}

TEST(SampleScene, TheRoomAndTheAlcoveAreBoxesOpenOnlyAtTheDoorwayWoundAsTheEngineDrawsIt) {
  const double w = 2.0 * SAMPLE::ROOM_HALF_WIDTH, h = SAMPLE::ROOM_HEIGHT, d = 2.0 * SAMPLE::ROOM_HALF_DEPTH;
  const double doorWidth = SAMPLE::DOOR_RIGHT_X - SAMPLE::DOOR_LEFT_X, doorHeight = SAMPLE::DOOR_HEIGHT;
  const double alcoveDepth = SAMPLE::ALCOVE_DEPTH;
  const double doorway = doorWidth * doorHeight;
  const struct {
    const char* what;
    SAMPLE::SCENE_MESH mesh;
    VEC low, high;
    // The six faces' area, less the doorway (the room's far wall, the
    // alcove's open side).
    double area;
  } boxes[] = {
      {"room", SAMPLE::RoomMesh(), {-w / 2, 0, -d / 2}, {w / 2, h, d / 2}, 2.0 * (w * h + w * d + h * d) - doorway},
      {"alcove", SAMPLE::AlcoveMesh(), {SAMPLE::DOOR_LEFT_X, 0, d / 2},
       {SAMPLE::DOOR_RIGHT_X, doorHeight, d / 2 + alcoveDepth},
       2.0 * (doorWidth * doorHeight + doorWidth * alcoveDepth + doorHeight * alcoveDepth) - doorway},
  };
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.what);
    const SAMPLE::SCENE_MESH& mesh = box.mesh;
    ASSERT_FALSE(mesh.vertices.empty());
    ASSERT_EQ(mesh.indices.size() % 3, 0u);
    EXPECT_LE(mesh.vertices.size(), 65536u);
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
      const SCENE_VERTEX& v = mesh.vertices[i];
      ASSERT_TRUE(OnFaceOf(v, box.low, box.high))
          << "vertex " << i << " at " << v.position[0] << " " << v.position[1] << " " << v.position[2];
      EXPECT_EQ(v.colour, 0xFFFFFFFFu);
    }
    double area = 0.0;
    for (size_t t = 0; t < mesh.indices.size(); t += 3) {
      ASSERT_LT(mesh.indices[t + 2], mesh.vertices.size());
      ASSERT_LT(std::max(mesh.indices[t], mesh.indices[t + 1]), mesh.vertices.size());
      const SCENE_VERTEX& a = mesh.vertices[mesh.indices[t]];
      const SCENE_VERTEX& b = mesh.vertices[mesh.indices[t + 1]];
      const SCENE_VERTEX& c = mesh.vertices[mesh.indices[t + 2]];
      const VEC cross = Cross(Minus(Of(b.position), Of(a.position)), Minus(Of(c.position), Of(a.position)));
      // (b - a) x (c - a) points out of the box, against every corner's normal.
      for (const SCENE_VERTEX* corner : {&a, &b, &c})
        ASSERT_LT(Dot(cross, Of(corner->normal)), 0.0) << "triangle " << t / 3;
      // Nothing covers the doorway.
      const VEC centre = {(a.position[0] + b.position[0] + c.position[0]) / 3.0,
                          (a.position[1] + b.position[1] + c.position[1]) / 3.0,
                          (a.position[2] + b.position[2] + c.position[2]) / 3.0};
      EXPECT_FALSE(InsideTheDoorway(centre)) << "triangle " << t / 3;
      area += Length(cross) / 2.0;
    }
    // The triangles cover the faces once: their areas add up to the box's.
    EXPECT_NEAR(area, box.area, 1e-3 * SAMPLE::METRE * SAMPLE::METRE);
  }
  // The doorway lies in the far wall, clear of its edges, and the portals'
  // square opening fills it.
  EXPECT_GT(SAMPLE::DOOR_LEFT_X, -SAMPLE::ROOM_HALF_WIDTH);
  EXPECT_LT(SAMPLE::DOOR_RIGHT_X, SAMPLE::ROOM_HALF_WIDTH);
  EXPECT_LT(SAMPLE::DOOR_HEIGHT, SAMPLE::ROOM_HEIGHT);
  EXPECT_FLOAT_EQ(2.0f * SAMPLE::DOOR_PORTAL_HALF_SIZE, SAMPLE::DOOR_RIGHT_X - SAMPLE::DOOR_LEFT_X);
  EXPECT_FLOAT_EQ(2.0f * SAMPLE::DOOR_PORTAL_HALF_SIZE, SAMPLE::DOOR_HEIGHT);
  for (const SAMPLE::SCENE_PORTAL& portal : SAMPLE::ScenePortals()) {
    EXPECT_FLOAT_EQ(portal.position[0], (SAMPLE::DOOR_LEFT_X + SAMPLE::DOOR_RIGHT_X) / 2.0f);
    EXPECT_FLOAT_EQ(portal.position[1], SAMPLE::DOOR_HEIGHT / 2.0f);
    EXPECT_FLOAT_EQ(portal.position[2], SAMPLE::ROOM_HALF_DEPTH);
  }
  EXPECT_EQ(SAMPLE::RoomTexturePixels().size(), size_t(SAMPLE::TEXTURE_SIZE) * SAMPLE::TEXTURE_SIZE * 4);
}

// The room is stored as its floor and the rest: together they are the
// room's faces, the floor's triangles all lying on the floor.
TEST(SampleScene, TheRoomsFloorAndShellMakeTheRoom) {
  const SAMPLE::SCENE_MESH room = SAMPLE::RoomMesh(), floor = SAMPLE::RoomFloorMesh(), shell = SAMPLE::RoomShellMesh();
  ASSERT_FALSE(floor.indices.empty());
  ASSERT_FALSE(shell.indices.empty());
  EXPECT_EQ(floor.vertices.size() + shell.vertices.size(), room.vertices.size());
  EXPECT_EQ(floor.indices.size() + shell.indices.size(), room.indices.size());
  for (const SCENE_VERTEX& v : floor.vertices) {
    EXPECT_EQ(v.position[1], 0.0f);
    EXPECT_EQ(v.normal[1], 1.0f);
  }
  for (const SCENE_VERTEX& v : shell.vertices) EXPECT_NE(v.normal[1], 1.0f) << "a floor vertex in the rest";
}

TEST(SampleScene, TheCameraWalksInsideTheRoomAndBack) {
  const int32_t leg = SAMPLE::CAMERA_LEG_STEPS;
  float lowest = 1e9f, highest = -1e9f;
  for (int32_t step = 0; step <= 4 * leg; ++step) {
    const SAMPLE::CAMERA_POSE pose = SAMPLE::CameraPose(step);
    // Farther than the near distance from every wall, the target on the far wall.
    EXPECT_LE(std::fabs(pose.position[0]), SAMPLE::ROOM_HALF_WIDTH - SAMPLE::CAMERA_NEAR) << step;
    EXPECT_GE(pose.position[2], -SAMPLE::ROOM_HALF_DEPTH + SAMPLE::CAMERA_NEAR) << step;
    EXPECT_GT(pose.position[1], SAMPLE::CAMERA_NEAR * 0.5f);
    EXPECT_LT(pose.position[1], SAMPLE::ROOM_HEIGHT);
    EXPECT_LE(std::fabs(pose.target[0]), SAMPLE::ROOM_HALF_WIDTH) << step;
    lowest = std::min(lowest, pose.position[0]);
    highest = std::max(highest, pose.position[0]);
  }
  // Out along +x for a leg, back for a leg: the far end after one leg, the
  // start again after two.
  EXPECT_FLOAT_EQ(lowest, SAMPLE::CAMERA_START_X);
  EXPECT_NEAR(SAMPLE::CameraPose(leg).position[0], highest, 1e-6f * SAMPLE::METRE);
  EXPECT_NEAR(SAMPLE::CameraPose(leg).position[0], SAMPLE::CAMERA_START_X + leg * SAMPLE::CAMERA_STEP_X,
              1e-3f * SAMPLE::METRE);
  EXPECT_NEAR(SAMPLE::CameraPose(2 * leg).position[0], SAMPLE::CAMERA_START_X, 1e-4f * SAMPLE::METRE);
  EXPECT_NEAR(SAMPLE::CameraPose(2 * leg).target[0], SAMPLE::TARGET_START_X, 1e-4f * SAMPLE::METRE);
  EXPECT_LT(SAMPLE::CameraPose(leg + 1).position[0], SAMPLE::CameraPose(leg).position[0]);
  // The frames the sample check compares are three different poses.
  EXPECT_NE(SAMPLE::CameraPose(1).position[0], SAMPLE::CameraPose(60).position[0]);
  EXPECT_NE(SAMPLE::CameraPose(60).position[0], SAMPLE::CameraPose(120).position[0]);
}

TEST(SampleScene, TheStatedProjectionIsTheEngineCamerasOwn) {
  M3D::CAMERA camera(M3D::CAMERA::GetClassDescriptor(), nullptr);
  EXPECT_FLOAT_EQ(camera.GetFocalAngle(), SAMPLE::CAMERA_FOCAL_ANGLE);
  EXPECT_FLOAT_EQ(camera.GetAspectRatio(), SAMPLE::CAMERA_ASPECT_RATIO);
  EXPECT_FLOAT_EQ(camera.GetNearDistance(), SAMPLE::CAMERA_NEAR);
  EXPECT_FLOAT_EQ(camera.GetFarDistance(), SAMPLE::CAMERA_FAR);
}

// The objects stored as make-sample stores them, bound back from the
// databank.
class SampleSceneDatabank : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitAllClassDescriptors(); }
  void SetUp() override {
    FAKE_TIME::Install(0.0f);
    m_wasConnected = DATABASE_SERVICE::IsDatabaseConnect();
    DATABASE_SERVICE::SetDatabaseConnect(false);
    m_device = std::make_unique<RENDER_TEST_CONTEXT>();
    m_database = std::make_unique<FAKE_DATABASE>();
  }
  void TearDown() override {
    std::vector<COM_INSTANCE> listed;
    for (int32_t i = 0; i < KCOM::DATA_BANK::GetLoadedListCount(); ++i)
      listed.emplace_back(KCOM::DATA_BANK::GetLoadedHandle(i));
    for (COM_INSTANCE& reference : listed) reference.GetHandle()->Unload();
    listed.clear();
    FILES_MANAGER::Release();
    KCORE::TEXTURE_DX::FlushAllDeferredReleases();
    m_device.reset();
    m_database.reset();
    DATABASE::DeleteDynamicDatabase();
    DATABASE_SERVICE::SetDatabaseConnect(m_wasConnected);
    KCORE::TIME::Release();
  }
  template <typename T>
  static T* Live(int32_t classId, int32_t objectId) {
    COM_HANDLE* handle = COM_SERVICE::FindHandle(classId, objectId);
    return handle != nullptr ? dynamic_cast<T*>(handle->GetInstance()) : nullptr;
  }

  bool m_wasConnected = false;
  std::unique_ptr<RENDER_TEST_CONTEXT> m_device;
  std::unique_ptr<FAKE_DATABASE> m_database;
};

TEST_F(SampleSceneDatabank, TheStoredObjectsBindBackAsTheArraysSay) {
  DATABANK_WRITER writer;
  std::string why;
  ASSERT_TRUE(SAMPLE::AddSceneObjects(writer, writer, &why)) << why;
  writer.StoreIn(*m_database, 9);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 9));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  ASSERT_TRUE(bank.GetHandle()->IsLoaded());

  const struct {
    int32_t meshId;
    SAMPLE::SCENE_MESH mesh;
    int32_t materialId;
    const float* ambient;
    // Lit in the frame's lighting pass, which gives it the lamp's shadow.
    bool lightingPass;
  } meshes[] = {
      {SAMPLE::ROOM_MESH_ID, SAMPLE::RoomShellMesh(), SAMPLE::ROOM_MATERIAL_ID, SAMPLE::ROOM_AMBIENT, false},
      {SAMPLE::ROOM_FLOOR_ID, SAMPLE::RoomFloorMesh(), SAMPLE::ROOM_MATERIAL_ID, SAMPLE::ROOM_AMBIENT, true},
      {SAMPLE::ALCOVE_MESH_ID, SAMPLE::AlcoveMesh(), SAMPLE::ALCOVE_MATERIAL_ID, SAMPLE::ALCOVE_AMBIENT, false}};
  for (const auto& expected : meshes) {
    SCOPED_TRACE(expected.meshId);
    auto* mesh = Live<M3D::MESH>(M3D::MESH::CLASS_ID, expected.meshId);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetGeometryCount(), 1);
    EXPECT_EQ(mesh->GetGeometry(0)->GetVertexCount(), static_cast<int32_t>(expected.mesh.vertices.size()));
    EXPECT_NE(mesh->GetFlags() & M3D::MESH::FLAG_DYNAMIC_LIT, 0u) << "lit by the zone's lights";
    EXPECT_EQ((mesh->GetFlags() & M3D::MESH::FLAG_CASTS_SHADOWS) != 0, expected.lightingPass);

    auto* material = mesh->GetMaterial(0);
    ASSERT_NE(material, nullptr);
    auto* standard = dynamic_cast<M3D::MATERIAL*>(material);
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->GetHandle()->GetObjectId(), expected.materialId);
    // White diffuse: a lit standard material shows its texture only so.
    const COLOR_FLOAT& diffuse = standard->GetOldShader().GetMaterialColors().diffuse;
    EXPECT_EQ(diffuse.r + diffuse.g + diffuse.b + diffuse.a, 4.0f);
    EXPECT_FLOAT_EQ(standard->GetOldShader().GetMaterialColors().ambient.g, expected.ambient[1]);
    const COM_INSTANCE& texture = standard->GetReference(M3D::MATERIAL::REF_TEXTURE);
    ASSERT_FALSE(texture.IsNull());
    EXPECT_EQ(texture.GetHandle()->GetObjectId(), SAMPLE::ROOM_TEXTURE_ID);
  }
  auto* resource = Live<KSERV::TEXTURE_NEW>(KSERV::TEXTURE_NEW::CLASS_ID, SAMPLE::ROOM_TEXTURE_ID);
  ASSERT_NE(resource, nullptr);
  ASSERT_EQ(resource->GetWidth(), SAMPLE::TEXTURE_SIZE);
  const std::vector<uint8_t> pixels = SAMPLE::RoomTexturePixels();
  ASSERT_EQ(resource->GetDataSize(), static_cast<int32_t>(pixels.size()));
  EXPECT_EQ(std::memcmp(resource->GetPixels(), pixels.data(), pixels.size()), 0);
  auto* picture = Live<KSERV::TEXTURE_NEW>(KSERV::TEXTURE_NEW::CLASS_ID, SAMPLE::SHADOW_TEXTURE_ID);
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->GetWidth(), SAMPLE::SHADOW_TEXTURE_SIZE);
  ASSERT_EQ(picture->GetDataSize(), SAMPLE::SHADOW_TEXTURE_SIZE * SAMPLE::SHADOW_TEXTURE_SIZE * 4);
  for (int32_t i = 0; i < picture->GetDataSize(); ++i) ASSERT_EQ(picture->GetPixels()[i], 0xFF) << "white, at " << i;

  // The lights, the alcove's lantern switched off as stored.
  std::vector<SAMPLE::SCENE_LIGHT> lights = SAMPLE::SceneLights();
  for (const SAMPLE::SCENE_LIGHT& light : SAMPLE::AlcoveLights()) lights.push_back(light);
  lights.push_back(SAMPLE::AlcoveLantern());
  EXPECT_FALSE(lights.back().switchedOn);
  for (const SAMPLE::SCENE_LIGHT& light : lights) {
    const bool point = light.kind == SAMPLE::LIGHT_KIND::POINT;
    auto* live = Live<M3D::LIGHT_ABC>(point ? M3D::POINT_LIGHT::CLASS_ID : M3D::DIRECTIONAL_LIGHT::CLASS_ID,
                                      light.objectId);
    ASSERT_NE(live, nullptr) << light.objectId;
    EXPECT_EQ(live->IsSwitchedOn(), light.switchedOn) << light.objectId;
    EXPECT_NEAR(live->GetColourFloat().r, light.colour[0], 1.0f / 255.0f);
    EXPECT_NEAR(live->GetColourFloat().b, light.colour[2], 1.0f / 255.0f);
    EXPECT_FLOAT_EQ(live->GetIntensity(), light.intensity);
    // A shadow: a dynamic one (a shadow map) of the given strength and
    // colour, starting from the white picture, its frustum of the given
    // projection; the light takes part in the shadow building.
    const bool shadow = light.shadowIntensity > 0.0f;
    EXPECT_EQ(live->CastsDynamicShadow(), shadow) << light.objectId;
    EXPECT_EQ((live->GetFlags() & M3D::LIGHT_ABC::FLAG_SHADOW_BUILDING) != 0, shadow) << light.objectId;
    if (shadow) {
      EXPECT_EQ(live->GetShadowTexture().GetHandle()->GetObjectId(), SAMPLE::SHADOW_TEXTURE_ID);
      EXPECT_NEAR(live->GetShadowIntensity(), light.shadowIntensity, 1.0f / 255.0f);
      EXPECT_NEAR(live->GetShadowColourFloat().r, light.shadowColour[0], 1.0f / 255.0f);
      EXPECT_NEAR(live->GetShadowColourFloat().b, light.shadowColour[2], 1.0f / 255.0f);
      EXPECT_EQ(live->GetShadowMode(), 2) << "it lights as well as it shadows";
      const FRUSTRUM& frustum = live->GetFrustum();
      EXPECT_NEAR(2.0f * std::atan(frustum.halfHeight / frustum.nearDistance), light.shadowFieldOfView, 1e-4f);
      EXPECT_FLOAT_EQ(frustum.nearDistance, light.shadowNear);
      EXPECT_FLOAT_EQ(frustum.farDistance, light.shadowFar);
    }
    if (point) {
      auto* pointLight = Live<M3D::POINT_LIGHT>(M3D::POINT_LIGHT::CLASS_ID, light.objectId);
      ASSERT_NE(pointLight, nullptr) << light.objectId;
      EXPECT_EQ(pointLight->GetAttenuation(), light.attenuation) << light.objectId;
      EXPECT_NEAR(live->ComputeRange(light.attenuation), light.range, 0.01f);
    } else {
      EXPECT_NEAR(live->GetLocalDirection().x, light.direction[0], 1e-6f);
      EXPECT_NEAR(live->GetLocalDirection().y, light.direction[1], 1e-6f);
    }
  }
}

// The scene's objects bound back from the databank with the scene graph
// stored beside them: a zone node for the room and one for the alcove, a
// node for each mesh, light and portal under its zone node, placed, the
// room's portal turned; each portal made the other's twin (portal method
// 16), as the areas join them.
class SampleScenePortals : public SampleSceneDatabank {
 protected:
  static constexpr int32_t kSetEntity = 38, kAttachChild = 18, kSetGlobalPosition = 29, kLookAt = 42,
                           kSetTwinNode = 16;

  // The device the objects are bound on: the recording one, or OpenGL
  // (EGL surfaceless) when a test draws them.
  virtual bool DrawsOnOpenGl() const { return false; }

  void SetUp() override {
    SampleSceneDatabank::SetUp();
    if (DrawsOnOpenGl()) {
      std::string reason;
      if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
      m_device.reset();
      RENDER_TEST_CONTEXT::OPTIONS options;
      options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
      m_device = std::make_unique<RENDER_TEST_CONTEXT>(options);
      ASSERT_TRUE(m_device->IsOpen());
    }
    DATABANK_WRITER writer;
    std::string why;
    ASSERT_TRUE(SAMPLE::AddSceneObjects(writer, writer, &why)) << why;
    writer.StoreIn(*m_database, 9);
    m_bank = COM_INSTANCE(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 9));
    ASSERT_NE(m_bank.GetCommunicatorNoArgs(), nullptr);
    m_roomPortal = Live<M3D::TWIN_PORTAL>(M3D::TWIN_PORTAL::CLASS_ID, SAMPLE::ROOM_PORTAL_ID);
    m_alcovePortal = Live<M3D::TWIN_PORTAL>(M3D::TWIN_PORTAL::CLASS_ID, SAMPLE::ALCOVE_PORTAL_ID);
    ASSERT_NE(m_roomPortal, nullptr);
    ASSERT_NE(m_alcovePortal, nullptr);
    m_display = DISPLAY_MANAGER::GetInstance();
    m_cameraEntity = New(M3D::CAMERA::GetClassDescriptor());
    m_camera = dynamic_cast<M3D::CAMERA*>(m_cameraEntity.GetCommunicator(0));
    ASSERT_NE(m_camera, nullptr);
    m_display->SetCurrentCamera(m_camera);
  }
  void TearDown() override {
    if (m_display != nullptr) {
      m_display->SetCurrentCamera(nullptr);
      m_display->SetCurrentRecord(nullptr);
      m_display->ClearCullingVolumes();
    }
    m_root.reset();
    // The portals let go of their twins while the nodes are alive.
    if (m_roomPortal != nullptr) m_roomPortal->ClearTwinNode();
    if (m_alcovePortal != nullptr) m_alcovePortal->ClearTwinNode();
    // Fathers and children hold each other: the run-time objects are freed
    // without their references being released one by one.
    SetComInstanceReleaseDisabled(true);
    M3D::NODE_MANAGER::Destroy();
    M3D::LIGHTSET_MANAGER::Destroy();
    m_held.clear();
    m_cameraEntity = COM_INSTANCE();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor :
         {M3D::NODE::GetClassDescriptor(), M3D::ZONE::GetClassDescriptor(), M3D::CAMERA::GetClassDescriptor(),
          M3D::VIEWPORT::GetClassDescriptor()})
      DropClassHandles(descriptor);
    SetComInstanceReleaseDisabled(false);
    DISPLAY_MANAGER::Destroy();
    m_bank = COM_INSTANCE();
    SampleSceneDatabank::TearDown();
  }

  // The word a script passes for a reference.
  static uint32_t WordOf(const COM_INSTANCE& reference) { return P32<COM_HANDLE>(reference.GetHandle()).Raw(); }
  static uint32_t WordOf(float value) {
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    return word;
  }
  static void Call(const COM_INSTANCE& self, int32_t method, std::vector<uint32_t> words) {
    COM_INSTANCE reference = self;
    reference.CallMethod(method, words.data(), nullptr);
  }
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    m_held.emplace_back(descriptor->CreateInstance());
    return m_held.back();
  }
  static COM_INSTANCE Object(int32_t classId, int32_t objectId) { return COM_INSTANCE(classId, objectId); }
  static COM_INSTANCE StoredNode(int32_t objectId) { return Object(M3D::NODE::CLASS_ID, objectId); }
  // The stored scene graph as it binds back (each zone node with its mesh,
  // lights and portal under it, placed), the portals made each other's
  // twins as the areas join them.
  void SetUpTheStoredScene() {
    m_roomZone = StoredNode(SAMPLE::ROOM_ZONE_NODE_ID);
    m_alcoveZone = StoredNode(SAMPLE::ALCOVE_ZONE_NODE_ID);
    m_roomMesh = StoredNode(SAMPLE::ROOM_MESH_NODE_ID);
    m_alcoveMesh = StoredNode(SAMPLE::ALCOVE_MESH_NODE_ID);
    m_roomPortalNode = StoredNode(SAMPLE::ROOM_PORTAL_NODE_ID);
    m_alcovePortalNode = StoredNode(SAMPLE::ALCOVE_PORTAL_NODE_ID);
    for (const COM_INSTANCE& node :
         {m_roomZone, m_alcoveZone, m_roomMesh, m_alcoveMesh, m_roomPortalNode, m_alcovePortalNode})
      ASSERT_NE(NodeOf(node), nullptr);
    Call(Object(M3D::TWIN_PORTAL::CLASS_ID, SAMPLE::ROOM_PORTAL_ID), kSetTwinNode, {WordOf(m_alcovePortalNode)});
    Call(Object(M3D::TWIN_PORTAL::CLASS_ID, SAMPLE::ALCOVE_PORTAL_ID), kSetTwinNode, {WordOf(m_roomPortalNode)});
  }
  static M3D::NODE* NodeOf(const COM_INSTANCE& reference) { return M3D::NODE::From(reference); }
  static M3D::ZONE* ZoneOf(const COM_INSTANCE& zoneNode) {
    return dynamic_cast<M3D::ZONE*>(NodeOf(zoneNode)->GetEntity());
  }
  // The camera node's matrix at a pose of the path, as the boot thread
  // places it.
  MATRIX EyeAt(int32_t steps) {
    const SAMPLE::CAMERA_POSE pose = SAMPLE::CameraPose(steps);
    const COM_INSTANCE node = New(M3D::NODE::GetClassDescriptor());
    Call(node, kSetGlobalPosition, {WordOf(pose.position[0]), WordOf(pose.position[1]), WordOf(pose.position[2])});
    Call(node, kLookAt, {WordOf(pose.target[0]), WordOf(pose.target[1]), WordOf(pose.target[2]), 0});
    return NodeOf(node)->GetGlobalMatrix();
  }
  // The view traversal the viewport display runs from the camera's zone;
  // the zones it reaches through twin portals.
  std::vector<M3D::NODE*> ZonesSeenFrom(const MATRIX& eye) {
    m_display->ClearCullingVolumes();
    m_roomPortal->SetUsedRecordCount(0);
    m_alcovePortal->SetUsedRecordCount(0);
    const M3D::SORTED_PORTAL_ZONE& root = TraverseFromEye(m_root, NodeOf(m_roomZone), eye, *m_camera, *m_display);
    std::vector<M3D::NODE*> zones;
    for (const M3D::SORTED_PORTAL_ZONE* twin = root.GetTwins(); twin != nullptr; twin = twin->GetNext())
      zones.push_back(twin->GetZoneNode());
    return zones;
  }

  COM_INSTANCE m_bank;
  std::vector<COM_INSTANCE> m_held;
  M3D::TWIN_PORTAL* m_roomPortal = nullptr;
  M3D::TWIN_PORTAL* m_alcovePortal = nullptr;
  DISPLAY_MANAGER* m_display = nullptr;
  COM_INSTANCE m_cameraEntity;
  M3D::CAMERA* m_camera = nullptr;
  COM_INSTANCE m_roomZone, m_alcoveZone, m_roomMesh, m_alcoveMesh, m_roomPortalNode, m_alcovePortalNode;
  std::unique_ptr<M3D::SORTED_PORTAL_ZONE> m_root;
};

TEST_F(SampleScenePortals, TheStoredPortalsLoadBackAndJoinTheTwoZones) {
  // As stored: a square opening filling the doorway, with one surface, a
  // box in the node's space and records for the views; no twin yet (the
  // nodes are made at run time).
  for (M3D::TWIN_PORTAL* portal : {m_roomPortal, m_alcovePortal}) {
    EXPECT_EQ(portal->GetSurfaceCount(), 1);
    ASSERT_EQ(portal->GetOutlinePoints().size(), 4u);
    ASSERT_NE(portal->GetOutline(), nullptr);
    for (const VECTOR& p : portal->GetOutlinePoints()) {
      EXPECT_FLOAT_EQ(std::fabs(p.x), SAMPLE::DOOR_PORTAL_HALF_SIZE);
      EXPECT_FLOAT_EQ(std::fabs(p.y), SAMPLE::DOOR_PORTAL_HALF_SIZE);
      EXPECT_EQ(p.z, 0.0f);
    }
    EXPECT_NE(portal->GetBoundingVolume(), nullptr);
    EXPECT_EQ(portal->GetFlags(), M3D::PORTAL_ABC::FLAG_AABB | M3D::PORTAL_ABC::FLAG_LOCAL_VOLUME);
    EXPECT_GE(portal->GetRecordCapacity(), 1);
    EXPECT_EQ(portal->GetTwinNode(), nullptr);
  }

  ASSERT_NO_FATAL_FAILURE(SetUpTheStoredScene());
  // Each zone holds its own portal; the alcove's mesh is in the alcove's zone.
  EXPECT_TRUE(ZoneOf(m_roomZone)->Contains(M3D::ZONE::PORTALS, NodeOf(m_roomPortalNode)));
  EXPECT_FALSE(ZoneOf(m_roomZone)->Contains(M3D::ZONE::PORTALS, NodeOf(m_alcovePortalNode)));
  EXPECT_TRUE(ZoneOf(m_alcoveZone)->Contains(M3D::ZONE::PORTALS, NodeOf(m_alcovePortalNode)));
  EXPECT_TRUE(ZoneOf(m_alcoveZone)->Contains(M3D::ZONE::MESHES, NodeOf(m_alcoveMesh)));
  EXPECT_FALSE(ZoneOf(m_roomZone)->Contains(M3D::ZONE::MESHES, NodeOf(m_alcoveMesh)));
  // Each leads into the other's zone.
  ASSERT_EQ(m_roomPortal->GetTwinNode(), NodeOf(m_alcovePortalNode));
  ASSERT_EQ(m_alcovePortal->GetTwinNode(), NodeOf(m_roomPortalNode));
  EXPECT_EQ(m_roomPortal->GetTwinNode()->FindZoneFatherNode(), NodeOf(m_alcoveZone));
  EXPECT_EQ(m_alcovePortal->GetTwinNode()->FindZoneFatherNode(), NodeOf(m_roomZone));

  // The room's portal looks into the room (its +z towards the camera), the
  // alcove's into the alcove; the view through the room's portal is the
  // camera's own, so the alcove is drawn where it lies.
  const MATRIX& roomSide = NodeOf(m_roomPortalNode)->GetGlobalMatrix();
  const MATRIX& alcoveSide = NodeOf(m_alcovePortalNode)->GetGlobalMatrix();
  EXPECT_NEAR(roomSide.m[2][2], -1.0f, 1e-6f);
  EXPECT_NEAR(alcoveSide.m[2][2], 1.0f, 1e-6f);
  const MATRIX eye = EyeAt(60);
  M3D::SORTED_PORTAL_ZONE record;
  ASSERT_TRUE(m_roomPortal->ComputeView(eye, roomSide, &record));
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t column = 0; column < 3; ++column)
      EXPECT_NEAR(record.GetViewerMatrix().m[row][column], eye.m[row][column], row == 3 ? 1e-5f * SAMPLE::METRE : 1e-5f)
          << row << "," << column;
}

// Each stored zone is where the engine finds its floor: a point standing on
// the room's floor is in the room's zone only, one on the alcove's floor in
// the alcove's only.
TEST_F(SampleScenePortals, EachStoredZoneHoldsItsOwnFloor) {
  ASSERT_NO_FATAL_FAILURE(SetUpTheStoredScene());
  const float doorX = (SAMPLE::DOOR_LEFT_X + SAMPLE::DOOR_RIGHT_X) / 2.0f;
  const struct {
    const char* name;
    VECTOR point;
    bool inRoom;
    bool inAlcove;
  } points[] = {
      {"the room's floor before the doorway", VECTOR(doorX, 0.0f, SAMPLE::ROOM_HALF_DEPTH / 3.0f), true, false},
      {"the room's floor in a corner", VECTOR(-SAMPLE::ROOM_HALF_WIDTH + 1.0f, 0.0f, -SAMPLE::ROOM_HALF_DEPTH + 1.0f),
       true, false},
      {"the alcove's floor", VECTOR(doorX, 0.0f, SAMPLE::ROOM_HALF_DEPTH + SAMPLE::ALCOVE_DEPTH / 2.0f), false, true},
      {"beyond the alcove's back wall", VECTOR(doorX, 0.0f, SAMPLE::ROOM_HALF_DEPTH + SAMPLE::ALCOVE_DEPTH + 1.0f),
       false, false},
  };
  for (const auto& p : points) {
    EXPECT_EQ(ZoneOf(m_roomZone)->ContainsPosition(p.point), p.inRoom) << p.name;
    EXPECT_EQ(ZoneOf(m_alcoveZone)->ContainsPosition(p.point), p.inAlcove) << p.name;
  }
}

// The lamp that casts the characters' shadows looks straight down; of the
// room's meshes, the floor alone is lit in the frame's lighting pass (the
// zone's dynamic nodes), which gives it the lamp's shadow map.
TEST_F(SampleScenePortals, TheShadowingLampLooksDownOnTheFloorAloneTakesItsShadows) {
  ASSERT_NO_FATAL_FAILURE(SetUpTheStoredScene());
  M3D::NODE* lamp = NodeOf(StoredNode(SAMPLE::LAMP_NODE_ID));
  ASSERT_NE(lamp, nullptr);
  VECTOR axis;
  lamp->GetGlobalMatrix().TransformVector(VECTOR(0.0f, 0.0f, -1.0f), axis);
  EXPECT_NEAR(axis.x, 0.0f, 1e-5f);
  EXPECT_NEAR(axis.y, -1.0f, 1e-5f);
  EXPECT_NEAR(axis.z, 0.0f, 1e-5f);
  const SAMPLE::SCENE_LIGHT light = SAMPLE::SceneLights()[0];
  ASSERT_GT(light.shadowIntensity, 0.0f);
  VECTOR place;
  lamp->GetGlobalMatrix().GetTranslation(place);
  EXPECT_FLOAT_EQ(place.y, light.position[1]);
  M3D::NODE* floor = NodeOf(StoredNode(SAMPLE::ROOM_FLOOR_NODE_ID));
  ASSERT_NE(floor, nullptr);
  EXPECT_TRUE(ZoneOf(m_roomZone)->Contains(M3D::ZONE::DYNAMICS, floor));
  EXPECT_FALSE(ZoneOf(m_roomZone)->Contains(M3D::ZONE::DYNAMICS, NodeOf(m_roomMesh)));
  EXPECT_TRUE(ZoneOf(m_roomZone)->Contains(M3D::ZONE::MESHES, floor));
}

TEST_F(SampleScenePortals, TheAlcoveIsSeenOnlyThroughTheRoomsPortal) {
  ASSERT_NO_FATAL_FAILURE(SetUpTheStoredScene());
  // From each of the frames the sample check compares, the view goes on
  // through the doorway into the alcove's zone.
  for (int32_t frame : {1, 60, 120}) {
    const std::vector<M3D::NODE*> zones = ZonesSeenFrom(EyeAt(frame));
    ASSERT_EQ(zones.size(), 1u) << "frame " << frame;
    EXPECT_EQ(zones[0], NodeOf(m_alcoveZone)) << "frame " << frame;
  }
  // Turned away from the far wall, the camera sees no portal.
  MATRIX away = EyeAt(60);
  for (int32_t column = 0; column < 3; ++column) {
    away.m[0][column] = -away.m[0][column];
    away.m[2][column] = -away.m[2][column];
  }
  EXPECT_TRUE(ZonesSeenFrom(away).empty());
  // With the room's portal disabled (script method 18), the alcove is not
  // reached from anywhere in the room: nothing of it is drawn.
  Call(Object(M3D::TWIN_PORTAL::CLASS_ID, SAMPLE::ROOM_PORTAL_ID), 18, {1});
  for (int32_t frame : {1, 60, 120}) EXPECT_TRUE(ZonesSeenFrom(EyeAt(frame)).empty()) << "frame " << frame;
  // Enabled again, it leads into the alcove as before.
  Call(Object(M3D::TWIN_PORTAL::CLASS_ID, SAMPLE::ROOM_PORTAL_ID), 18, {0});
  for (int32_t frame : {1, 60, 120}) EXPECT_EQ(ZonesSeenFrom(EyeAt(frame)).size(), 1u) << "frame " << frame;
}

// A ray from the camera through the doorway goes on through the room's
// portal and meets the alcove's back wall (the node of the alcove's mesh);
// one beside the doorway meets the room's far wall; one from the alcove
// back through the doorway comes out into the room.
TEST_F(SampleScenePortals, RaysGoOnThroughTheDoorwayIntoTheOtherZone) {
  ASSERT_NO_FATAL_FAILURE(SetUpTheStoredScene());
  const SAMPLE::CAMERA_POSE pose = SAMPLE::CameraPose(60);
  const VECTOR eye(pose.position[0], pose.position[1], pose.position[2]);
  const float doorX = (SAMPLE::DOOR_LEFT_X + SAMPLE::DOOR_RIGHT_X) / 2.0f, wall = SAMPLE::ROOM_HALF_DEPTH;
  const auto cast = [&](const COM_INSTANCE& zone, const VECTOR& from, const VECTOR& towards, float* distance) {
    RAY_CAST_PARAMETERS query;
    query.ray.origin = from;
    query.ray.direction = towards - from;
    query.ray.direction.Normalize(1.0f);
    NodeOf(zone)->RayCast(query);
    *distance = query.bestDistance;
    return query.hitObject.GetHandle();
  };
  COM_HANDLE* const room = m_roomMesh.GetHandle();
  COM_HANDLE* const alcove = m_alcoveMesh.GetHandle();
  float distance = 0.0f;
  const VECTOR doorway(doorX, SAMPLE::DOOR_HEIGHT / 2.0f, wall);
  EXPECT_EQ(cast(m_roomZone, eye, doorway, &distance), alcove);
  // The back wall, ALCOVE_DEPTH beyond the doorway along z.
  const VECTOR along = doorway - eye;
  EXPECT_NEAR(distance, along.GetLength() * (wall + SAMPLE::ALCOVE_DEPTH - eye.z) / along.z, 1e-3f * SAMPLE::METRE);
  EXPECT_EQ(cast(m_roomZone, eye, VECTOR(-doorX, SAMPLE::DOOR_HEIGHT / 2.0f, wall), &distance), room);
  EXPECT_NEAR(distance, (VECTOR(-doorX, SAMPLE::DOOR_HEIGHT / 2.0f, wall) - eye).GetLength(), 1e-3f * SAMPLE::METRE);
  // Back out of the alcove, towards the camera: the room's near wall.
  const VECTOR inside(doorX, SAMPLE::DOOR_HEIGHT / 2.0f, wall + SAMPLE::ALCOVE_DEPTH - 0.5f * SAMPLE::METRE);
  EXPECT_EQ(cast(m_alcoveZone, inside, VECTOR(doorX, SAMPLE::DOOR_HEIGHT / 2.0f, 0.0f), &distance), room);
  EXPECT_NEAR(distance, inside.z + SAMPLE::ROOM_HALF_DEPTH, 1e-3f * SAMPLE::METRE);
}

// The scene drawn by the viewport display on OpenGL (llvmpipe), the camera
// at the middle of its path.
class SampleScenePortalsGl : public SampleScenePortals {
 protected:
  bool DrawsOnOpenGl() const override { return true; }
};

TEST_F(SampleScenePortalsGl, TheAlcovesPixelsAreDrawnOnlyThroughTheRoomsPortal) {
  ASSERT_NO_FATAL_FAILURE(SetUpTheStoredScene());
  const SAMPLE::CAMERA_POSE pose = SAMPLE::CameraPose(60);
  const COM_INSTANCE cameraNode = New(M3D::NODE::GetClassDescriptor());
  Call(cameraNode, kSetEntity, {WordOf(m_cameraEntity)});
  Call(m_roomZone, kAttachChild, {WordOf(cameraNode)});
  Call(cameraNode, kSetGlobalPosition, {WordOf(pose.position[0]), WordOf(pose.position[1]), WordOf(pose.position[2])});
  Call(cameraNode, kLookAt, {WordOf(pose.target[0]), WordOf(pose.target[1]), WordOf(pose.target[2]), 0});
  auto* viewport = dynamic_cast<M3D::VIEWPORT*>(New(M3D::VIEWPORT::GetClassDescriptor()).GetCommunicator(0));
  ASSERT_NE(viewport, nullptr);
  viewport->SetCameraNode(cameraNode);
  const uint32_t clear = 0x30405Au;
  viewport->SetClearColor(COLOR(0xFF000000u | clear));
  viewport->SetFlags(M3D::VIEWPORT::FLAG_VISIBLE | M3D::VIEWPORT::FLAG_CLEAR_COLOR | M3D::VIEWPORT::FLAG_CLEAR_DEPTH);
  m_display->SetCurrentViewport(COM_INSTANCE(viewport->GetHandle()));
  m_display->SetCurrentViewportFlags(viewport->GetFlags());
  RENDER_CONTEXT* context = m_device->Context();
  const auto frame = [&] {
    EXPECT_TRUE(context->BeginScene());
    // No fog, as the display manager leaves it when it draws the screen
    // (the device's state would otherwise keep whatever the last draw left).
    context->GetStateCache().SetFogEnable(false);
    viewport->Display();
    context->EndScene();
    std::vector<uint32_t> pixels = m_device->ReadBackBuffer();
    for (uint32_t& p : pixels) p &= 0xFFFFFFu;
    return pixels;
  };
  const std::vector<uint32_t> open = frame();
  ASSERT_EQ(open.size(), 640u * 480u);
  Call(Object(M3D::TWIN_PORTAL::CLASS_ID, SAMPLE::ROOM_PORTAL_ID), 18, {1});
  const std::vector<uint32_t> closed = frame();
  ASSERT_EQ(closed.size(), open.size());

  // The room covers the screen; only the doorway changes: the green-lit
  // alcove there with the portal, the clear colour without it.
  int32_t clearOpen = 0, changed = 0, changedToClear = 0;
  int64_t red = 0, green = 0;
  for (size_t i = 0; i < open.size(); ++i) {
    clearOpen += open[i] == clear ? 1 : 0;
    if (open[i] == closed[i]) continue;
    ++changed;
    changedToClear += closed[i] == clear ? 1 : 0;
    red += (open[i] >> 16) & 0xFF;
    green += (open[i] >> 8) & 0xFF;
  }
  EXPECT_EQ(clearOpen, 0) << "with the portal, the room and the alcove cover the screen";
  EXPECT_GT(changed, 2000) << "the doorway's pixels";
  EXPECT_LT(changed, 640 * 480 / 8);
  EXPECT_EQ(changedToClear, changed) << "what changes is the alcove, cleared away";
  EXPECT_GT(green, red + red / 10) << "the alcove is lit green (its stones are red-brown)";
}

}  // namespace
}  // namespace VYN::TEST
