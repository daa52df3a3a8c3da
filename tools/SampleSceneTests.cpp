// The sample's scene as the plain arrays give it and as the databank holds
// it: the room is a closed box of the stated size whose triangles all keep
// the winding the engine draws; the camera's path stays in the room, turns
// round at the end of each leg and comes back to its start; the projection
// stated for the camera is the engine camera's; and the objects make-sample
// stores bind back from a databank into a mesh, a standard material, a
// texture and two lights that hold what the arrays say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/RenderTestContext.h"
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

// Which face of the box a point lies on, through its normal: the point is on
// that face's plane, and the normal is the face's inward axis.
bool OnFaceOf(const SCENE_VERTEX& v) {
  const VEC p = Of(v.position), n = Of(v.normal);
  const double w = SAMPLE::ROOM_HALF_WIDTH, h = SAMPLE::ROOM_HEIGHT, d = SAMPLE::ROOM_HALF_DEPTH;
  const double e = 1e-5;
  const bool inside = p.x >= -w - e && p.x <= w + e && p.y >= -e && p.y <= h + e && p.z >= -d - e && p.z <= d + e;
  if (!inside) return false;
  if (n.x == 1.0) return std::fabs(p.x + w) < e;
  if (n.x == -1.0) return std::fabs(p.x - w) < e;
  if (n.y == 1.0) return std::fabs(p.y) < e;
  if (n.y == -1.0) return std::fabs(p.y - h) < e;
  if (n.z == 1.0) return std::fabs(p.z + d) < e;
  if (n.z == -1.0) return std::fabs(p.z - d) < e;
  return false;
}

TEST(SampleScene, TheRoomIsAClosedBoxWoundAsTheEngineDrawsIt) {
  const SAMPLE::SCENE_MESH room = SAMPLE::RoomMesh();
  ASSERT_FALSE(room.vertices.empty());
  ASSERT_EQ(room.indices.size() % 3, 0u);
  EXPECT_LE(room.vertices.size(), 65536u);
  for (size_t i = 0; i < room.vertices.size(); ++i) {
    const SCENE_VERTEX& v = room.vertices[i];
    ASSERT_TRUE(OnFaceOf(v)) << "vertex " << i << " at " << v.position[0] << " " << v.position[1] << " "
                             << v.position[2];
    EXPECT_EQ(v.colour, 0xFFFFFFFFu);
  }
  double area = 0.0;
  for (size_t t = 0; t < room.indices.size(); t += 3) {
    ASSERT_LT(room.indices[t + 2], room.vertices.size());
    ASSERT_LT(std::max(room.indices[t], room.indices[t + 1]), room.vertices.size());
    const SCENE_VERTEX& a = room.vertices[room.indices[t]];
    const SCENE_VERTEX& b = room.vertices[room.indices[t + 1]];
    const SCENE_VERTEX& c = room.vertices[room.indices[t + 2]];
    const VEC cross = Cross(Minus(Of(b.position), Of(a.position)), Minus(Of(c.position), Of(a.position)));
    // (b - a) x (c - a) points out of the room, against every corner's normal.
    for (const SCENE_VERTEX* corner : {&a, &b, &c})
      ASSERT_LT(Dot(cross, Of(corner->normal)), 0.0) << "triangle " << t / 3;
    area += Length(cross) / 2.0;
  }
  // The triangles cover the six faces once: their areas add up to the box's.
  const double w = 2.0 * SAMPLE::ROOM_HALF_WIDTH, h = SAMPLE::ROOM_HEIGHT, d = 2.0 * SAMPLE::ROOM_HALF_DEPTH;
  EXPECT_NEAR(area, 2.0 * (w * h + w * d + h * d), 1e-3);
  EXPECT_EQ(SAMPLE::RoomTexturePixels().size(), size_t(SAMPLE::TEXTURE_SIZE) * SAMPLE::TEXTURE_SIZE * 4);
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
  EXPECT_NEAR(SAMPLE::CameraPose(leg).position[0], highest, 1e-6f);
  EXPECT_NEAR(SAMPLE::CameraPose(leg).position[0], SAMPLE::CAMERA_START_X + leg * SAMPLE::CAMERA_STEP_X, 1e-3f);
  EXPECT_NEAR(SAMPLE::CameraPose(2 * leg).position[0], SAMPLE::CAMERA_START_X, 1e-4f);
  EXPECT_NEAR(SAMPLE::CameraPose(2 * leg).target[0], SAMPLE::TARGET_START_X, 1e-4f);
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
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
    COM_HANDLE* handle = descriptor != nullptr ? descriptor->FindHandle(objectId) : nullptr;
    return handle != nullptr ? dynamic_cast<T*>(handle->GetInstance()) : nullptr;
  }

  bool m_wasConnected = false;
  std::unique_ptr<RENDER_TEST_CONTEXT> m_device;
  std::unique_ptr<FAKE_DATABASE> m_database;
};

TEST_F(SampleSceneDatabank, TheStoredObjectsBindBackAsTheArraysSay) {
  DATABANK_WRITER writer;
  std::string why;
  ASSERT_TRUE(SAMPLE::AddSceneObjects(writer, &why)) << why;
  writer.StoreIn(*m_database, 9);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 9));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  ASSERT_TRUE(bank.GetHandle()->IsLoaded());

  auto* mesh = Live<M3D::MESH>(M3D::MESH::CLASS_ID, SAMPLE::ROOM_MESH_ID);
  ASSERT_NE(mesh, nullptr);
  const SAMPLE::SCENE_MESH room = SAMPLE::RoomMesh();
  ASSERT_EQ(mesh->GetGeometryCount(), 1);
  EXPECT_EQ(mesh->GetGeometry(0)->GetVertexCount(), static_cast<int32_t>(room.vertices.size()));
  EXPECT_NE(mesh->GetFlags() & M3D::MESH::FLAG_DYNAMIC_LIT, 0u) << "lit by the zone's lights";

  auto* material = mesh->GetMaterial(0);
  ASSERT_NE(material, nullptr);
  auto* standard = dynamic_cast<M3D::MATERIAL*>(material);
  ASSERT_NE(standard, nullptr);
  EXPECT_EQ(standard->GetHandle()->GetObjectId(), SAMPLE::ROOM_MATERIAL_ID);
  const COM_INSTANCE& texture = standard->GetReference(M3D::MATERIAL::REF_TEXTURE);
  ASSERT_FALSE(texture.IsNull());
  EXPECT_EQ(texture.GetHandle()->GetObjectId(), SAMPLE::ROOM_TEXTURE_ID);
  auto* resource = Live<KSERV::TEXTURE_NEW>(KSERV::TEXTURE_NEW::CLASS_ID, SAMPLE::ROOM_TEXTURE_ID);
  ASSERT_NE(resource, nullptr);
  ASSERT_EQ(resource->GetWidth(), SAMPLE::TEXTURE_SIZE);
  const std::vector<uint8_t> pixels = SAMPLE::RoomTexturePixels();
  ASSERT_EQ(resource->GetDataSize(), static_cast<int32_t>(pixels.size()));
  EXPECT_EQ(std::memcmp(resource->GetPixels(), pixels.data(), pixels.size()), 0);

  for (const SAMPLE::SCENE_LIGHT& light : SAMPLE::SceneLights()) {
    const bool point = light.kind == SAMPLE::LIGHT_KIND::POINT;
    auto* live = Live<M3D::LIGHT_ABC>(point ? M3D::POINT_LIGHT::CLASS_ID : M3D::DIRECTIONAL_LIGHT::CLASS_ID,
                                      light.objectId);
    ASSERT_NE(live, nullptr) << light.objectId;
    EXPECT_TRUE(live->IsSwitchedOn());
    EXPECT_NEAR(live->GetColourFloat().r, light.colour[0], 1.0f / 255.0f);
    EXPECT_NEAR(live->GetColourFloat().b, light.colour[2], 1.0f / 255.0f);
    EXPECT_FLOAT_EQ(live->GetIntensity(), light.intensity);
    if (point) {
      EXPECT_NEAR(live->ComputeRange(1), light.range, 0.01f);
    } else {
      EXPECT_NEAR(live->GetLocalDirection().x, light.direction[0], 1e-6f);
      EXPECT_NEAR(live->GetLocalDirection().y, light.direction[1], 1e-6f);
    }
  }
}

}  // namespace
}  // namespace VYN::TEST
