// Script way points: made through their descriptor with a node and an
// engine way point, the radius through methods 118 and 119, links and raw
// link values kept apart, "GLOW" version 0, and the stored image through a
// databank.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "KernelCom/Sources/Chunk/Chunk.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_WAY_POINT;

// Both fixtures call this from SetUp, so it runs before every test here; the work goes through the
// once-only helper, so repeated calls are fine.
void InitWayPointTests() {
  InitAllClassDescriptorsOnce();
}

// Gives each test a fresh way point made through the class descriptor, the way run-time objects
// are made, rather than by calling the constructor.
class ScriptWayPointTest : public ::testing::Test {
 protected:
  // The descriptors must be set up before GetDescriptor() is asked for an instance. A failed
  // ASSERT ends SetUp early; gtest then skips the test body but still runs TearDown, which
  // therefore has to cope with an empty m_reference.
  void SetUp() override {
    InitWayPointTests();
    SINT::InstallScriptEntityHooks();
    COM_HANDLE* handle = SCRIPT_WAY_POINT::GetDescriptor()->CreateInstance();
    ASSERT_NE(handle, nullptr);
    m_reference.SetHandle(handle);
    m_wayPoint = SCRIPT_WAY_POINT::From(m_reference);
    ASSERT_NE(m_wayPoint, nullptr);
  }
  void TearDown() override {
    // The reference goes first, so the way point is released while the script entity hooks are
    // still installed.
    m_reference.Clear();
    SINT::UninstallScriptEntityHooks();
  }

  COM_INSTANCE m_reference;
  // Borrowed from m_reference and not owned: do not use it once that reference is cleared.
  SCRIPT_WAY_POINT* m_wayPoint = nullptr;
};

TEST_F(ScriptWayPointTest, ANewWayPointHasANodeAnEngineWayPointNoRadiusAndNoLinks) {
  ASSERT_NE(m_wayPoint->GetLoadedNode(), nullptr);
  M3D::WAY_POINT* engine = m_wayPoint->GetWayPoint();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(m_wayPoint->GetEntityHandle().GetHandle()->GetClassId(), M3D::WAY_POINT::CLASS_ID);
  EXPECT_EQ(m_wayPoint->GetRadius(), 0.0f);
  EXPECT_EQ(m_wayPoint->GetLinkCount(), 0);
  EXPECT_EQ(m_wayPoint->GetScriptEntityKind(), SINT::SEK_OTHER);

  // Methods 118 and 119.
  float radius = 2.5f;
  // CallMethod takes the result slot third and the arguments fourth, so the setter passes null for
  // the result and the getter below passes null for the arguments.
  SCRIPT_WAY_POINT::GetDescriptor()->CallMethod(SCRIPT_WAY_POINT::METHOD_SET_RADIUS, &m_reference, nullptr, &radius);
  EXPECT_EQ(engine->GetRadius(), 2.5f);
  float read = 0.0f;
  SCRIPT_WAY_POINT::GetDescriptor()->CallMethod(SCRIPT_WAY_POINT::METHOD_GET_RADIUS, &m_reference, &read, nullptr);
  EXPECT_EQ(read, 2.5f);
}

TEST_F(ScriptWayPointTest, LinksAndRawValuesAreKeptApartAndClearedTogether) {
  M3D::WAY_POINT_LINK first;
  M3D::WAY_POINT_LINK second;
  m_wayPoint->AddLink(&first);
  // Added between the two links to show that a raw value takes no place in the link list: the
  // count below is 2, not 3.
  m_wayPoint->AddLinkValue(0xDEADBEEFu);
  m_wayPoint->AddLink(&second);
  ASSERT_EQ(m_wayPoint->GetLinkCount(), 2);
  // Every entry of the link list is a record.
  EXPECT_EQ(m_wayPoint->GetWayPoint()->GetLinks(), (std::vector<M3D::WAY_POINT_LINK*>{&first, &second}));
  EXPECT_EQ(m_wayPoint->GetLinkValues(), std::vector<uint32_t>{0xDEADBEEFu});

  m_wayPoint->ClearLinks();
  EXPECT_EQ(m_wayPoint->GetLinkCount(), 0);
  EXPECT_TRUE(m_wayPoint->GetLinkValues().empty());
  m_wayPoint->AddLink(&second);
  EXPECT_EQ(m_wayPoint->GetWayPoint()->GetLinks(), std::vector<M3D::WAY_POINT_LINK*>{&second});
  // The way point holds the addresses of the two local records and outlives them, since it is
  // released only in TearDown. Clearing here keeps it from holding pointers to dead locals.
  m_wayPoint->ClearLinks();
}

TEST_F(ScriptWayPointTest, GlowSetsTheRadiusAndThePositionAndACutChunkNothing) {
  KCORE::MEM_STREAM out;
  // Chunk order is radius, x, y, z: four floats, 16 bytes, read back below as radius 4 and
  // position (1, 2, 3).
  for (float v : {4.0f, 1.0f, 2.0f, 3.0f}) out.PutFloat(v);
  std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetSize());
  KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
  m_wayPoint->ReadChunk(in, 0);
  EXPECT_EQ(m_wayPoint->GetRadius(), 4.0f);
  const POINT3D position = m_wayPoint->GetGlobalPosition();
  EXPECT_EQ(position.x, 1.0f);
  EXPECT_EQ(position.y, 2.0f);
  EXPECT_EQ(position.z, 3.0f);

  // Created after the good read, so the one warning expected below belongs to the cut chunk.
  VM_LOG_CAPTURE log;
  // 15 of the 16 bytes remain: radius, x and y are whole, but z is one byte short.
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
  cut[0] = 0;
  KCORE::MEM_STREAM shorter(cut.data(), static_cast<int32_t>(cut.size()));
  m_wayPoint->ReadChunk(shorter, 0);
  EXPECT_EQ(log.Warnings(), 1);
  EXPECT_EQ(m_wayPoint->GetRadius(), 4.0f);
  // Only version 0 is registered.
  EXPECT_NE(SCRIPT_WAY_POINT::GetDescriptor()->FindChunkReader(KCOM::CHUNK("GLOW", 0)), nullptr);
  EXPECT_EQ(SCRIPT_WAY_POINT::GetDescriptor()->FindChunkReader(KCOM::CHUNK("GLOW", 1)), nullptr);
}

// ---------------------------------------------------------------- stored image

class ScriptWayPointImage : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitWayPointTests();
    SINT::InstallScriptEntityHooks();
  }
  void TearDown() override {
    // Loaded objects and leftover handles go before the hooks are uninstalled and before the base
    // fixture tears down the databank support.
    UnloadEverything();
    DropHandles(SCRIPT_WAY_POINT::GetDescriptor());
    SINT::UninstallScriptEntityHooks();
    DATABANK_TEST::TearDown();
  }
};

TEST_F(ScriptWayPointImage, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_WAY_POINT::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), 184u);
  constexpr int32_t kWayPointId = 51;
  DATABANK_WRITER writer;
  {
    // Built on the stack with no handle, only as a source for the writer. The block ends its life
    // before the bank is stored, so the checks further down look at a different object.
    SCRIPT_WAY_POINT wayPoint(SCRIPT_WAY_POINT::GetDescriptor(), nullptr);
    // The run-time node it made is no stored object: not written.
    wayPoint.SetNodeReference(COM_INSTANCE());
    wayPoint.SetZoneGroup(6);
    wayPoint.SetAreaId(COM_ID(4000, 8));
    const int32_t object = writer.AddObject(SCRIPT_WAY_POINT::CLASS_ID, kWayPointId, &wayPoint);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), 184u);
    int32_t word = 0;
    // Reads the raw image at the field's offset. A round trip alone would still pass if writer and
    // reader agreed on a wrong place.
    std::memcpy(&word, &image[SINT::SCRIPT_ENTITY_ABC::ZONE_GROUP_OFFSET], 4);
    EXPECT_EQ(word, 6);
  }
  // Enters the object in the database under the same class and id that the writer used and that
  // FindHandle looks up below.
  m_database->AddObject(SCRIPT_WAY_POINT::CLASS_ID, kWayPointId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kWayPointId, SCRIPT_WAY_POINT::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  // The cast gives null if the handle's instance is of another class, so the ASSERT also checks
  // the type that was built.
  auto* wayPoint = dynamic_cast<SCRIPT_WAY_POINT*>(handle->GetInstance());
  ASSERT_NE(wayPoint, nullptr);
  EXPECT_EQ(wayPoint->GetZoneGroup(), 6);
  EXPECT_EQ(wayPoint->GetAreaId(), COM_ID(4000, 8));
  // A databank way point makes no node of its own: its data names one.
  EXPECT_TRUE(wayPoint->GetNodeHandle().IsNull());
  EXPECT_EQ(wayPoint->GetRadius(), 0.0f);
}

}  // namespace
}  // namespace VYN::TEST
