// Addresses: "ADDR_CHK" (w first), the script methods (16 takes a
// quaternion value, 20 the rotation as w, x, y, z), the root transform of
// animation data, the floor test on a collision mesh, the text export and
// the stored image through a databank; the entity link's placement.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/CollisionMeshWriter.h"

namespace VYN::TEST {
namespace {

using SINT::ADDRESS;

// Holds a reference to each object a test creates, and calls script methods through the class
// descriptor with raw argument memory.
class AddressTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
  }
  void TearDown() override {
    // The held references are released before the handles of their classes are dropped. The
    // collision manager exists only if a test made it; destroying it here keeps the check for a
    // missing manager independent of test order.
    m_held.clear();
    if (M3D::COLLISION_MANAGER::GetInstancePointer() != nullptr) M3D::COLLISION_MANAGER::DestroyInstance();
    DropClassHandles(ADDRESS::GetClassDescriptor());
    DropClassHandles(M3D::COLLISION_MESH::GetClassDescriptor());
    DropClassHandles(M3D::ANIM_PC::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }
  // Creates an unnamed object and keeps one reference in m_held until TearDown, so a raw pointer
  // taken from the returned copy stays valid for the whole test.
  COM_INSTANCE Hold(int32_t classId) {
    m_held.emplace_back();
    EXPECT_TRUE(m_held.back().CreateNew(classId, VYN_STRING("")));
    return m_held.back();
  }
  // The method reads its arguments and writes its result as untyped memory, so the caller's arrays
  // must match the layout that method expects. The const_cast is there because CallMethod takes a
  // plain void pointer.
  static void Call(const COM_INSTANCE& self, int32_t n, const void* arguments, void* result = nullptr) {
    COM_INSTANCE reference = self;
    self.GetCommunicator(0)->GetDescriptor()->CallMethod(n, &reference, result, const_cast<void*>(arguments));
  }
  // Takes w first, unlike the x, y, z, w order of a quaternion in memory. Exact comparison fits
  // because the tests expect these values to be copied, not computed.
  static bool Same(const QUATERNION& q, float w, float x, float y, float z) {
    return q.w == w && q.x == x && q.y == y && q.z == z;
  }

  std::vector<COM_INSTANCE> m_held;
};

TEST_F(AddressTest, TheChunkReadsTheRotationWithWFirstAndRefusesAShortOne) {
  ADDRESS* address = ADDRESS::From(Hold(ADDRESS::CLASS_ID));
  ASSERT_NE(address, nullptr);
  EXPECT_TRUE(Same(address->GetRotation(), 1.0f, 0.0f, 0.0f, 0.0f)) << "no rotation when new";
  const float values[7] = {1.0f, 2.0f, 3.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  std::vector<uint8_t> bytes(sizeof(values));
  std::memcpy(bytes.data(), values, sizeof(values));
  KCORE::MEM_STREAM stream(bytes.data(), int32_t(bytes.size()));
  address->ReadChunk(stream, 1);
  EXPECT_EQ(address->GetPosition().y, 2.0f);
  EXPECT_TRUE(Same(address->GetRotation(), 1.0f, 0.0f, 0.0f, 0.0f)) << "1, 0, 0, 0 is the identity";
  const float turned[7] = {4.0f, 5.0f, 6.0f, 0.5f, 0.1f, 0.2f, 0.3f};
  std::memcpy(bytes.data(), turned, sizeof(turned));
  KCORE::MEM_STREAM again(bytes.data(), int32_t(bytes.size()));
  // Reading starts again from a new stream, because the first one has already moved past these
  // bytes.
  address->ReadChunk(again, 1);
  EXPECT_TRUE(Same(address->GetRotation(), 0.5f, 0.1f, 0.2f, 0.3f));
  // Written back the same way.
  KCORE::MEM_STREAM out(32);
  out.SetWriteMode(true);
  address->WriteChunk(out);
  // The size is asserted first, since the comparison below reads 28 bytes from the buffer.
  ASSERT_EQ(out.GetSize(), ADDRESS::CHUNK_SIZE);
  EXPECT_EQ(std::memcmp(out.GetBuffer(), turned, sizeof(turned)), 0);

  m_failures.Clear();
  // 24 of the 28 bytes hold six floats, so the last one, the rotation's z, is cut off.
  KCORE::MEM_STREAM shortStream(bytes.data(), 24);
  address->ReadChunk(shortStream, 1);
  EXPECT_EQ(address->GetPosition().x, 4.0f);
  EXPECT_EQ(m_failures.Warnings(), 1);
}

TEST_F(AddressTest, ScriptMethodsSetAndReadThePlacement) {
  const COM_INSTANCE reference = Hold(ADDRESS::CLASS_ID);
  ADDRESS* address = ADDRESS::From(reference);
  // 16: a point (x, y, z, unused) and a quaternion value (x, y, z, w).
  const float transform[8] = {1.0f, 2.0f, 3.0f, 0.0f, 0.1f, 0.2f, 0.3f, 0.9f};
  Call(reference, ADDRESS::METHOD_SET_TRANSFORM, transform);
  EXPECT_TRUE(Same(address->GetRotation(), 0.9f, 0.1f, 0.2f, 0.3f));
  EXPECT_EQ(address->GetPosition().z, 3.0f);
  // 20: seven floats, the rotation as w, x, y, z.
  const float values[7] = {7.0f, 8.0f, 9.0f, 0.9f, 0.1f, 0.2f, 0.3f};
  // The same turn as before in the other order: 0.9 now leads instead of ending the list, and the
  // stored quaternion has to come out equal.
  Call(reference, ADDRESS::METHOD_SET_TRANSFORM_VALUES, values);
  EXPECT_TRUE(Same(address->GetRotation(), 0.9f, 0.1f, 0.2f, 0.3f));
  EXPECT_EQ(address->GetPosition().x, 7.0f);
  const float point[4] = {-1.0f, -2.0f, -3.0f, 0.0f};
  Call(reference, ADDRESS::METHOD_SET_POSITION, point);
  const float rotation[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  Call(reference, ADDRESS::METHOD_SET_ROTATION, rotation);
  float position[4] = {};
  Call(reference, ADDRESS::METHOD_GET_POSITION, nullptr, position);
  EXPECT_EQ(position[1], -2.0f);
  float q[4] = {};
  Call(reference, ADDRESS::METHOD_GET_ROTATION, nullptr, q);
  EXPECT_EQ(q[1], 1.0f);
  EXPECT_EQ(q[3], 0.0f) << "x, y, z, w";
  // 19: the root of animation data without tracks is the origin, no turn.
  const COM_INSTANCE clip = Hold(M3D::ANIM_PC::CLASS_ID);
  // A script passes an object as the 32-bit word of its handle, so the method is given the address
  // of that word.
  const uint32_t word = P32<COM_HANDLE>(clip.GetHandle()).Raw();
  Call(reference, ADDRESS::METHOD_SET_FROM_ANIMATION, &word);
  EXPECT_EQ(address->GetPosition().y, 0.0f);
  EXPECT_TRUE(Same(address->GetRotation(), 1.0f, 0.0f, 0.0f, 0.0f));
  // A reference of another class is no animation.
  address->SetPosition(POINT3D(5.0f, 5.0f, 5.0f));
  const uint32_t other = P32<COM_HANDLE>(reference.GetHandle()).Raw();
  // The word names the address itself, which is not animation data. The position was set to 5
  // beforehand because the origin left by the previous call could not show whether this one
  // changed anything.
  Call(reference, ADDRESS::METHOD_SET_FROM_ANIMATION, &other);
  EXPECT_EQ(address->GetPosition().x, 5.0f);

  // The entity link reads the placement.
  POINT3D at;
  QUATERNION turn;
  EXPECT_TRUE(SINT::MOTION_ENTITY_LINK::Instance().GetAddressPlacement(reference, at, turn));
  EXPECT_EQ(at.z, 5.0f);
  EXPECT_TRUE(SINT::MOTION_ENTITY_LINK::Instance().IsAddress(reference));
  EXPECT_FALSE(SINT::MOTION_ENTITY_LINK::Instance().GetAddressPlacement(clip, at, turn));
}

TEST_F(AddressTest, AnAddressSnapsToTheFloorOfACollisionMesh) {
  // A floor at height 0 over [-1100, 1100] with a wall along z = 100.
  COLMESH_DATA d;
  d.AddWall({-1000, 100, 1000, 100}, -1.0f, false, false);
  d.AddFloorQuad(-1100, -1100, 1100, 1100, 0.0f);
  d.BuildGrid(100.0f, -1100, -1100, 1100, 1100);
  // No cell is left with an empty edge list: those without an edge get edge 0, so a position in
  // any cell has an edge to snap to.
  for (COLMESH_CELL& cell : d.cells)
    if (cell.edges.empty()) cell.edges.push_back(0);
  const COM_INSTANCE mesh = Hold(M3D::COLLISION_MESH::CLASS_ID);
  std::vector<uint8_t> body = ColMeshBody(d, 4);
  // The 4 given to ColMeshBody and to ReadChunkBody is the same format number; the two have to
  // change together.
  KCORE::MEM_STREAM stream(body.data(), int32_t(body.size()));
  ASSERT_TRUE(dynamic_cast<M3D::COLLISION_MESH*>(mesh.GetCommunicator(0))->ReadChunkBody(stream, 4));
  const COM_INSTANCE node = Hold(M3D::NODE::CLASS_ID);
  M3D::NODE::From(node)->SetEntityReference(mesh);

  const COM_INSTANCE reference = Hold(ADDRESS::CLASS_ID);
  ADDRESS* address = ADDRESS::From(reference);
  address->SetPosition(POINT3D(30.0f, 0.0f, 140.0f));
  // This has to run before the next line, whose Instance() call creates the manager.
  EXPECT_FALSE(address->SnapToFloor(true)) << "no collision manager";
  M3D::COLLISION_MANAGER::Instance()->AddCollisionMesh(node);

  const struct {
    POINT3D from;
    bool snap, onFloor;
    POINT3D to;
  } cases[] = {
      {POINT3D(0.0f, 0.0f, 50.0f), true, true, POINT3D(0.0f, 0.0f, 50.0f)},
      {POINT3D(30.0f, 5.0f, 140.0f), false, false, POINT3D(30.0f, 5.0f, 140.0f)},
      {POINT3D(30.0f, 5.0f, 140.0f), true, false, POINT3D(30.0f, 5.0f, 100.0f)},
      {POINT3D(0.0f, -200.0f, 50.0f), true, false, POINT3D(0.0f, -200.0f, 50.0f)},
  };
  // At z = 50 the point is on the floor and stays. At z = 140 it is past the wall: without snap it
  // stays, with snap it moves to the wall's line at z = 100, and the answer is false both times.
  // At y = -200 it lies below the floor and is not moved, although x and z are those of the first
  // case.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from.x << ", " << c.from.y << ", " << c.from.z << " snap "
                                    << c.snap);
    address->SetPosition(c.from);
    const bool snap = c.snap;
    // Starts as the opposite of the expected answer, so a method that writes no result fails the
    // check.
    bool onFloor = !c.onFloor;
    Call(reference, ADDRESS::METHOD_SNAP_TO_FLOOR, &snap, &onFloor);
    EXPECT_EQ(onFloor, c.onFloor);
    EXPECT_NEAR(address->GetPosition().x, c.to.x, 1e-3f);
    EXPECT_EQ(address->GetPosition().y, c.to.y) << "y is kept";
    EXPECT_NEAR(address->GetPosition().z, c.to.z, 1e-3f);
  }
}

TEST_F(AddressTest, ExportTextWritesAnIniFileUnderTheCurrentFolderOnly) {
  char previous[1024] = {};
  ASSERT_NE(::getcwd(previous, sizeof(previous)), nullptr);
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::string folder = ::testing::TempDir() + "address_export_" + std::to_string(::getpid());
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  {
    // The checks in this block are EXPECTs on purpose of flow: an ASSERT would return from the
    // test before the previous current folder is restored.
    ADDRESS* address = ADDRESS::From(Hold(ADDRESS::CLASS_ID));
    address->SetTransform(POINT3D(1.5f, -2.0f, 3.0f), QUATERNION(0.5f, 0.5f, 0.5f, 0.5f));
    // A missing file is made.
    EXPECT_TRUE(address->ExportText("spot.ini"));
    std::ifstream file(folder + "/spot.ini");
    std::stringstream text;
    text << file.rdbuf();
    const std::string written = text.str();
    EXPECT_NE(written.find("[IDENTIFICATION]"), std::string::npos);
    EXPECT_NE(written.find("ClassGUID="), std::string::npos);
    // Lines end in CR LF, and numbers drop needless zeros: -2.0 is written as -2.
    EXPECT_NE(written.find("[POSITION]\r\nX=1.5\r\nY=-2\r\nZ=3"), std::string::npos) << written;
    EXPECT_NE(written.find("[ROTATION]\r\nW=0.5\r\nX=0.5"), std::string::npos) << written;
    // Names that leave the folder are refused.
    m_failures.Clear();
    // One name climbs out of the folder and the other is absolute; both have to be refused.
    EXPECT_FALSE(address->ExportText("../outside.ini"));
    EXPECT_FALSE(address->ExportText("/tmp/outside.ini"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/../outside.ini"));
  }
  // The current folder belongs to the whole process, so it is put back before the temporary one is
  // deleted.
  ASSERT_EQ(::chdir(previous), 0);
  std::filesystem::remove_all(folder);
}

TEST_F(AddressTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, ADDRESS::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), ADDRESS::IMAGE_SIZE);
  constexpr int32_t kAddressId = 61;
  DATABANK_WRITER writer;
  {
    ADDRESS address(ADDRESS::GetClassDescriptor(), nullptr);
    // The constructor takes w first, so this is w = 0.6 and x = 0.8, a unit quaternion since 0.36
    // + 0.64 = 1.
    address.SetTransform(POINT3D(1.0f, 2.0f, 3.0f), QUATERNION(0.6f, 0.8f, 0.0f, 0.0f));
    const int32_t object = writer.AddObject(ADDRESS::CLASS_ID, kAddressId, &address);
    ASSERT_GE(object, 0);
    float w = 0.0f;
    // Twelve bytes past the rotation's start is its fourth float. The image keeps w last, while
    // the chunk keeps it first.
    std::memcpy(&w, &writer.Image(object)[ADDRESS::ROTATION_OFFSET + 12], 4);
    EXPECT_EQ(w, 0.6f) << "x, y, z, w in memory";
  }
  // This entry is all zeros, so the position and rotation checked below can only come from the
  // databank's image.
  m_database->AddObject(ADDRESS::CLASS_ID, kAddressId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kAddressId, ADDRESS::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* address = dynamic_cast<ADDRESS*>(handle->GetInstance());
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->GetPosition().z, 3.0f);
  EXPECT_TRUE(Same(address->GetRotation(), 0.6f, 0.8f, 0.0f, 0.0f));
  EXPECT_EQ(m_failures.Failures(), 0);
}

}  // namespace
}  // namespace VYN::TEST
