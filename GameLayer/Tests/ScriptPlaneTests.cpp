// Script planes: the plane, box and containment of three points (the box
// widened by 0.001, not the triangle), planes that three points cannot
// form, "SPL_CHK", the script methods with their out values, and the
// stored image through a databank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "GameLayer/Sources/Plane/ScriptPlane.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "VM/Tests/VmTestSupport.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_PLANE;

// Both fixtures run this before they use the class descriptor. SetUp runs again for each test, so
// the call has to bear repetition.
void InitScriptPlaneTests() {
  InitAllClassDescriptorsOnce();
}

// Out addresses lie in static data, below 4 GB like every script address,
// in a block the tests hand over as script memory.
alignas(16) float g_planeOut[4][4];

// Each test gets a fresh plane, created through its class descriptor. m_reference holds the
// instance and m_plane is only a raw view into it, so m_plane must not be used once the reference
// is gone or points elsewhere. A failed ASSERT here skips the test body, which is why the bodies
// use m_plane unchecked.
class ScriptPlaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitScriptPlaneTests();
    ASSERT_TRUE(m_reference.CreateNewFromDescriptor(SCRIPT_PLANE::GetClassDescriptor(), VYN_STRING("")));
    m_plane = SCRIPT_PLANE::From(m_reference);
    ASSERT_NE(m_plane, nullptr);
  }
  // The floor of the square [0, 10] x [0, 10] at z = 0.
  void MakeFloor() { m_plane->SetFromThreePoints(VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(0, 10, 0)); }
  // Calls a method by number through the descriptor, with the packed argument bytes and an address
  // for the return value. An empty block is passed as null. The const_cast is needed because
  // CallMethod takes a non-const pointer. Methods that answer only through out addresses leave
  // result null.
  void Call(int32_t number, const std::vector<uint8_t>& arguments, void* result = nullptr) {
    SCRIPT_PLANE::GetClassDescriptor()->CallMethod(number, &m_reference, result,
                                                   arguments.empty() ? nullptr : const_cast<uint8_t*>(arguments.data()));
  }

  COM_INSTANCE m_reference;
  SCRIPT_PLANE* m_plane = nullptr;
  const TEST::SCRIPT_MEMORY_BLOCK m_out{g_planeOut};
};

// Argument blocks as the machine packs them.
void PlaneArgFloat(std::vector<uint8_t>& block, float value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  block.insert(block.end(), p, p + 4);
}
// A point takes 16 bytes: x, y, z and a zero fourth float. Leaving out the fourth would shift
// every later argument; three points make 48 bytes.
void PlaneArgPoint(std::vector<uint8_t>& block, float x, float y, float z) {
  for (float v : {x, y, z, 0.0f}) PlaneArgFloat(block, v);
}
// An out argument is the 4-byte script address, not the host pointer, so whatever is passed here
// must lie in memory that P32 can express.
void PlaneArgOut(std::vector<uint8_t>& block, void* address) {
  const uint32_t word = P32<uint8_t>(static_cast<uint8_t*>(address)).Raw();
  const auto* p = reinterpret_cast<const uint8_t*>(&word);
  block.insert(block.end(), p, p + 4);
}

TEST_F(ScriptPlaneTest, ANewPlaneIsZeroAndContainsNothing) {
  EXPECT_FALSE(m_plane->IsDefined());
  EXPECT_EQ(m_plane->GetNormal().x, 0.0f);
  EXPECT_EQ(m_plane->GetNormal().y, 0.0f);
  EXPECT_EQ(m_plane->GetNormal().z, 0.0f);
  EXPECT_EQ(m_plane->GetPlane().d, 0.0f);
  for (int32_t i = 0; i < SCRIPT_PLANE::BOUND_COUNT; ++i)
    EXPECT_EQ(m_plane->GetBound(static_cast<SCRIPT_PLANE::BOUND>(i)), 0.0f);
  EXPECT_EQ(m_plane->GetPointA().x, 0.0f);
  // With all bounds zero the origin lies inside the box, so this answer has to come from the plane
  // being undefined, not from the bounds.
  EXPECT_FALSE(m_plane->ContainsPoint(VECTOR(0, 0, 0)));
  // Projection of an undefined plane leaves the point where it is.
  const VECTOR p = m_plane->ProjectPoint(VECTOR(1, 2, 3));
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, 3.0f);
}

TEST_F(ScriptPlaneTest, ThreePointsGiveAUnitPlaneAndTheBoxDecidesContainment) {
  MakeFloor();
  ASSERT_TRUE(m_plane->IsDefined());
  EXPECT_FLOAT_EQ(m_plane->GetNormal().z, 1.0f);
  EXPECT_FLOAT_EQ(m_plane->GetNormal().x, 0.0f);
  EXPECT_FLOAT_EQ(m_plane->GetPlane().d, 0.0f);
  EXPECT_EQ(m_plane->GetBound(SCRIPT_PLANE::MAX_X), 10.0f);
  EXPECT_EQ(m_plane->GetBound(SCRIPT_PLANE::MAX_Y), 10.0f);
  EXPECT_EQ(m_plane->GetBound(SCRIPT_PLANE::MIN_Z), 0.0f);
  EXPECT_EQ(m_plane->GetBound(SCRIPT_PLANE::MAX_Z), 0.0f);
  struct CASE {
    VECTOR point;
    bool contained;
    bool onPlane;
  };
  // The floor's normal is (0, 0, 1) with d = 0, so the distance to the plane is simply z. The last
  // two rows bracket the tolerance of IsOnPlane between 0.09 and 0.11, far wider than the box
  // margin. On x the margin ends at 10.001: 10.0005 is in, 10.002 is out, yet still on the plane,
  // which has no edges.
  const CASE cases[] = {
      {VECTOR(5, 5, 0.05f), false, true},     // on the plane, outside the widened z range
      {VECTOR(5, 5, 0.0005f), true, true},
      {VECTOR(9, 9, 0), true, true},          // outside the triangle, inside the box
      {VECTOR(10.0005f, 0, 0), true, true},
      {VECTOR(10.002f, 0, 0), false, true},
      {VECTOR(5, 5, 0.09f), false, true},
      {VECTOR(5, 5, 0.11f), false, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::to_string(c.point.x) + ", " + std::to_string(c.point.y) + ", " + std::to_string(c.point.z));
    EXPECT_EQ(m_plane->ContainsPoint(c.point), c.contained);
    EXPECT_EQ(m_plane->IsOnPlane(c.point), c.onPlane);
  }
  const VECTOR projected = m_plane->ProjectPoint(VECTOR(3, 4, 7));
  EXPECT_FLOAT_EQ(projected.x, 3.0f);
  EXPECT_FLOAT_EQ(projected.y, 4.0f);
  EXPECT_FLOAT_EQ(projected.z, 0.0f);
  // A tilted plane: the normal has unit length and d goes with it.
  m_plane->SetFromThreePoints(VECTOR(0, 0, 5), VECTOR(4, 0, 5), VECTOR(0, 3, 9));
  EXPECT_NEAR(m_plane->GetNormal().GetLength(), 1.0f, 1e-6f);
  EXPECT_NEAR(m_plane->GetPlane().GetDistance(VECTOR(0, 3, 9)), 0.0f, 1e-5f);
}

TEST_F(ScriptPlaneTest, CollinearOrCoincidentPointsFormNoPlane) {
  struct CASE {
    const char* what;
    VECTOR a, b, c;
  };
  // The first two rows have a cross product of exactly zero. The third has length 1e-8, so a
  // comparison with zero alone would accept it. In the last the length is not a number, and every
  // ordered comparison with it is false, so a test of the form "length < limit" would let it
  // through.
  const CASE cases[] = {
      {"coincident", VECTOR(1, 1, 1), VECTOR(1, 1, 1), VECTOR(1, 1, 1)},
      {"collinear", VECTOR(0, 0, 0), VECTOR(1, 1, 1), VECTOR(3, 3, 3)},
      {"nearly coincident", VECTOR(0, 0, 0), VECTOR(1e-4f, 0, 0), VECTOR(0, 1e-4f, 0)},
      {"not a number", VECTOR(0, 0, 0), VECTOR(std::numeric_limits<float>::quiet_NaN(), 0, 0), VECTOR(0, 1, 0)},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from a defined plane shows that a refused one clears the old normal instead of
    // leaving it in place.
    MakeFloor();
    m_plane->SetFromThreePoints(c.a, c.b, c.c);
    EXPECT_FALSE(m_plane->IsDefined());
    EXPECT_EQ(m_plane->GetNormal().GetSquareLength(), 0.0f);
    EXPECT_FALSE(m_plane->ContainsPoint(c.a));
    // The points and their box are still what was given.
    EXPECT_EQ(m_plane->GetPointA().x, c.a.x);
    // The NaN sits only in b.x, so the values compared here and above are ordinary numbers; a NaN
    // would never equal itself.
    EXPECT_EQ(m_plane->GetBound(SCRIPT_PLANE::MAX_Z), std::max({c.a.z, c.b.z, c.c.z}));
    const VECTOR p = m_plane->ProjectPoint(VECTOR(2, 3, 4));
    EXPECT_EQ(p.z, 4.0f);
  }
}

TEST_F(ScriptPlaneTest, TheChunkGivesWhatMethodSixteenGives) {
  KCORE::MEM_STREAM out;
  // The chunk holds nine floats without padding, 36 bytes, unlike the script arguments with four
  // floats per point.
  for (float v : {0.0f, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f, 0.0f, 10.0f, 0.0f}) out.PutFloat(v);
  std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + out.GetSize());
  KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
  m_plane->ReadChunk(in, 1);
  ASSERT_TRUE(m_plane->IsDefined());
  // Held by value, because the method call below writes the plane again.
  const PLANE read = m_plane->GetPlane();
  float bounds[SCRIPT_PLANE::BOUND_COUNT];
  for (int32_t i = 0; i < SCRIPT_PLANE::BOUND_COUNT; ++i) bounds[i] = m_plane->GetBound(static_cast<SCRIPT_PLANE::BOUND>(i));
  std::vector<uint8_t> block;
  PlaneArgPoint(block, 0, 0, 0);
  PlaneArgPoint(block, 10, 0, 0);
  PlaneArgPoint(block, 0, 10, 0);
  Call(SCRIPT_PLANE::METHOD_SET_FROM_THREE_POINTS, block);
  // A comparison of bytes is stricter than one of floats: 0.0 and -0.0 would differ here.
  EXPECT_EQ(std::memcmp(&read, &m_plane->GetPlane(), sizeof(PLANE)), 0);
  for (int32_t i = 0; i < SCRIPT_PLANE::BOUND_COUNT; ++i)
    EXPECT_EQ(bounds[i], m_plane->GetBound(static_cast<SCRIPT_PLANE::BOUND>(i)));

  // Cut short: refused, warned, nothing changes.
  VM_LOG_CAPTURE log;
  // One byte short of nine floats, so eight could still be read. Each would be about 3.004, so a
  // partial read taken over would show in MAX_X, which is 10 from the floor.
  std::vector<uint8_t> shorter(bytes.size() - 1, 0x40);
  KCORE::MEM_STREAM cut(shorter.data(), static_cast<int32_t>(shorter.size()));
  m_plane->ReadChunk(cut, 1);
  EXPECT_EQ(log.Warnings(), 1);
  EXPECT_EQ(m_plane->GetBound(SCRIPT_PLANE::MAX_X), 10.0f);
}

TEST_F(ScriptPlaneTest, TheMethodsWriteTheirOutValuesInArgumentOrder) {
  // The edges (3, 0, 0) and (0, 4, 0) give an upward normal at z = 3, so projection changes only
  // z, from 8 to 3.
  m_plane->SetFromThreePoints(VECTOR(1, 2, 3), VECTOR(4, 2, 3), VECTOR(1, 6, 3));
  std::vector<uint8_t> block;
  PlaneArgPoint(block, 2, 3, 8);
  PlaneArgOut(block, g_planeOut[0]);
  Call(SCRIPT_PLANE::METHOD_PROJECT_POINT, block);
  EXPECT_FLOAT_EQ(g_planeOut[0][0], 2.0f);
  EXPECT_FLOAT_EQ(g_planeOut[0][1], 3.0f);
  EXPECT_FLOAT_EQ(g_planeOut[0][2], 3.0f);

  // Starts as neither true nor false, so the first check also shows that the method wrote its
  // result.
  uint8_t answer = 9;
  block.clear();
  PlaneArgPoint(block, 2, 3, 3);
  Call(SCRIPT_PLANE::METHOD_CONTAINS_POINT, block, &answer);
  EXPECT_EQ(answer, 1);
  Call(SCRIPT_PLANE::METHOD_IS_ON_PLANE, block, &answer);
  EXPECT_EQ(answer, 1);

  float normal[4] = {};
  Call(SCRIPT_PLANE::METHOD_GET_NORMAL, {}, normal);
  EXPECT_FLOAT_EQ(normal[2], 1.0f);

  block.clear();
  // Row i receives point i. Row 0 still holds the projected x of 2 from above, so reading 1 there
  // proves a new write.
  for (int i = 0; i < 3; ++i) PlaneArgOut(block, g_planeOut[i]);
  Call(SCRIPT_PLANE::METHOD_GET_POINTS, block);
  EXPECT_EQ(g_planeOut[0][0], 1.0f);
  EXPECT_EQ(g_planeOut[1][0], 4.0f);
  EXPECT_EQ(g_planeOut[2][1], 6.0f);

  // Each axis's minimum, then its maximum, then an unused float.
  alignas(16) static float bounds[6];
  // The fixture's block covers only g_planeOut, so this array is handed over separately, for the
  // rest of the test.
  const TEST::SCRIPT_MEMORY_BLOCK script(bounds);
  block.clear();
  for (float& b : bounds) PlaneArgOut(block, &b);
  PlaneArgFloat(block, 0.0f);
  Call(SCRIPT_PLANE::METHOD_GET_BOUNDS, block);
  EXPECT_EQ(std::vector<float>(bounds, bounds + 6), (std::vector<float>{1, 4, 2, 6, 3, 3}));
}

// ---------------------------------------------------------------- stored image

class ScriptPlaneImage : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitScriptPlaneTests();
  }
  // Loaded objects and plane handles are released first, while the base fixture is still set up.
  void TearDown() override {
    UnloadEverything();
    DropHandles(SCRIPT_PLANE::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }
};

TEST_F(ScriptPlaneImage, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_PLANE::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), 128u);
  constexpr int32_t kPlaneId = 41;
  DATABANK_WRITER writer;
  {
    // The inner scope destroys this plane before the databank is stored, so what is loaded later
    // can rest only on the image taken by AddObject.
    SCRIPT_PLANE plane(SCRIPT_PLANE::GetClassDescriptor(), nullptr);
    plane.SetFromThreePoints(VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(0, 10, 0));
    const int32_t object = writer.AddObject(SCRIPT_PLANE::CLASS_ID, kPlaneId, &plane);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), 128u);
    EXPECT_EQ(image[SCRIPT_PLANE::DEFINED_OFFSET], 1);
    float value = 0.0f;
    // The offsets count bytes, so the floats are copied out: 8 past the plane's start is the
    // normal's z, and a bound lies at 4 times its enum value.
    std::memcpy(&value, &image[SCRIPT_PLANE::PLANE_OFFSET + 8], 4);
    EXPECT_EQ(value, 1.0f);
    std::memcpy(&value, &image[SCRIPT_PLANE::POINT_B_OFFSET], 4);
    EXPECT_EQ(value, 10.0f);
    std::memcpy(&value, &image[SCRIPT_PLANE::BOUNDS_OFFSET + 4 * SCRIPT_PLANE::MAX_Y], 4);
    EXPECT_EQ(value, 10.0f);
  }
  // The database entry shares id and class with the stored object but holds only zeros, so the
  // normal of 1 and the coordinate of 10 checked below must come from the databank.
  m_database->AddObject(SCRIPT_PLANE::CLASS_ID, kPlaneId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kPlaneId, SCRIPT_PLANE::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  // The cast gives null if the handle has no instance or one of another class, so the assertion
  // below covers both.
  auto* plane = dynamic_cast<SCRIPT_PLANE*>(handle->GetInstance());
  ASSERT_NE(plane, nullptr);
  EXPECT_TRUE(plane->IsDefined());
  EXPECT_EQ(plane->GetNormal().z, 1.0f);
  EXPECT_EQ(plane->GetPointC().y, 10.0f);
  // Needs the defined state and the box restored together: the first point is outside the triangle
  // but in the box, the second is above the widened z range.
  EXPECT_TRUE(plane->ContainsPoint(VECTOR(9, 9, 0)));
  EXPECT_FALSE(plane->ContainsPoint(VECTOR(5, 5, 0.05f)));
}

}  // namespace
}  // namespace VYN::TEST
