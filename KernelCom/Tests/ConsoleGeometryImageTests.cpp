// The stored images of the geometries inside a databank: a holder class
// keeps one, the databank writer writes it from a live geometry (the console
// geometry's packets, table and collision corners, the device geometry's
// arrays, and the object with its relocated slots), and the bound holder
// restores the same geometry from the databank's data.
#include <cstring>
#include <memory>
#include <new>

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCom/Tests/DatabankTestSupport.h"

namespace VYN::TEST {
namespace {

using KCORE::GEOMETRY_DX;
using KCORE::GEOMETRY_PS2;

constexpr int32_t HOLDER_CLASS = 5131;
constexpr int32_t DEVICE_HOLDER_CLASS = 5132;
// Both tests can use the same number because a handle is found by class and number together.
constexpr int32_t HOLDER_ID = 31;

// A communicator holding an owned geometry image at 20.
template <typename GEOMETRY, int32_t CLASS>
class GEOMETRY_HOLDER_OF : public KCOM::COMMUNICATOR {
 public:
  // An offset within the stored image, not within the live object, where the geometry is a full
  // member and not a pointer.
  static constexpr uint32_t GEOMETRY_OFFSET = 20;
  // The 4-byte slot at 20 ends the image, hence 24.
  static constexpr uint32_t IMAGE_SIZE = 24;
  GEOMETRY_HOLDER_OF(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}
  GEOMETRY geometry;
  // Set by the decoding callback, so a test can tell a restored geometry from one that was merely
  // constructed.
  bool restored = false;

  // The engine supplies the memory and passes the handle as the argument. The descriptor is looked
  // up by class number, so it must be initialised before an object is made.
  static int32_t Construct(void* self, void*, void* arguments) {
    auto* handle = static_cast<COM_HANDLE*>(arguments);
    new (self) GEOMETRY_HOLDER_OF(KCOM::FindCommunicatorDescriptor(CLASS), handle);
    return 0;
  }
  static int32_t Destruct(void* self, void*, void*) {
    // Goes through the base class because the instance is handled as a COMMUNICATOR pointer; only
    // the destructor runs here, the memory is not freed.
    static_cast<GEOMETRY_HOLDER_OF*>(static_cast<KCOM::COMMUNICATOR*>(self))->~GEOMETRY_HOLDER_OF();
    return 0;
  }
  static void InitClass(KCOM::CLASS_DESCRIPTOR* descriptor) { descriptor->SetConstructDestruct(&Construct, &Destruct); }
  // Describes the stored form as two fields: the vtable slot at 0 and the geometry pointer at 20,
  // with one callback to decode it and one to encode it.
  static void BuildLayout(KCORE::IMAGE_LAYOUT& layout) {
    layout.AddField(KCORE::IMAGE_FIELDS<GEOMETRY_HOLDER_OF>::VTable(0));
    layout.AddField(KCORE::IMAGE_FIELD{
        GEOMETRY_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          auto* holder = static_cast<GEOMETRY_HOLDER_OF*>(static_cast<KCOM::COMMUNICATOR*>(live));
          uint32_t stored = 0;
          std::memcpy(&stored, source, 4);
          // The stored word is no usable pointer; the context turns it into the address of a block
          // of the geometry's image size. Without a context the image stays null and the holder
          // counts as not restored.
          const uint8_t* image = context != nullptr ? context->ResolveBlock(stored, GEOMETRY::IMAGE_SIZE) : nullptr;
          holder->restored =
              image != nullptr && holder->geometry.RestoreFromImage(image, GEOMETRY::IMAGE_SIZE, *context);
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
          const auto* holder =
              static_cast<const GEOMETRY_HOLDER_OF*>(static_cast<const KCOM::COMMUNICATOR*>(live));
          // The geometry writes its own blocks through the context and answers the value for this
          // slot; without a context the slot is 0.
          const uint32_t slot = context != nullptr ? holder->geometry.EncodeImage(*context) : 0;
          std::memcpy(destination, &slot, 4);
        }});
  }
};

using GEOMETRY_HOLDER = GEOMETRY_HOLDER_OF<GEOMETRY_PS2, HOLDER_CLASS>;
using DEVICE_GEOMETRY_HOLDER = GEOMETRY_HOLDER_OF<GEOMETRY_DX, DEVICE_HOLDER_CLASS>;

// One fixture for both geometry kinds: it registers the holder's class and image layout, so that
// the databank can write and bind such objects.
template <typename HOLDER, int32_t CLASS>
class GeometryImageTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    m_descriptor = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
        VYN_STRING("GEOMETRY_HOLDER"), CLASS, nullptr, static_cast<int32_t>(sizeof(HOLDER)), &HOLDER::InitClass,
        VYN_STRING());
    m_descriptor->Init();
    HOLDER::BuildLayout(m_layout);
    // Objects of this class can be stored as images only while the layout is registered, so this
    // precedes every use of a writer.
    KCORE::IMAGE_LAYOUT::Register(&m_layout, KCORE::IMAGE_FAMILY_CLASS);
  }
  // Order matters. Bound holders go first, while their class still exists, then the handles and
  // the layout; the descriptor is freed last, after the base class has finished with it.
  void TearDown() override {
    UnloadEverything();
    DropClassHandles(m_descriptor.get());
    KCORE::IMAGE_LAYOUT::Unregister(&m_layout);
    DATABANK_TEST::TearDown();
    m_descriptor.reset();
  }
  // The holder bound from the databank (null when it is not).
  HOLDER* Bound() {
    COM_HANDLE* handle = FindHandle(HOLDER_ID, CLASS);
    return handle != nullptr ? static_cast<HOLDER*>(handle->GetInstance()) : nullptr;
  }
  std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> m_descriptor;
  KCORE::IMAGE_LAYOUT m_layout{CLASS, HOLDER::IMAGE_SIZE, "GEOMETRY_HOLDER"};
};

using ConsoleGeometryImageTest = GeometryImageTest<GEOMETRY_HOLDER, HOLDER_CLASS>;
using DeviceGeometryImageTest = GeometryImageTest<DEVICE_GEOMETRY_HOLDER, DEVICE_HOLDER_CLASS>;

TEST_F(ConsoleGeometryImageTest, AGeometryRoundTripsThroughADatabank) {
  DATABANK_WRITER writer;
  // This holder is never bound to a handle; it only supplies the geometry to be written.
  GEOMETRY_HOLDER live(m_descriptor.get(), nullptr);
  GEOMETRY_PS2& source = live.geometry;
  source.SetPrimitiveAndFormat(3, 4);
  ASSERT_EQ(source.BeginVertices(130, 0, 1, false), -1);
  // 130 vertices are enough for several packets, as asserted below, so the test covers the seams
  // between them.
  for (int32_t i = 0; i < 130; ++i) {
    const float uv[2] = {float(i) / 130.0f, 0.5f};
    source.SetCurrentNormal(VECTOR(0, 1, 0));
    source.SetCurrentUV(0, uv[0], uv[1]);
    // x and z carry the vertex number, so a position read back identifies its vertex. The changing
    // y keeps the points from all lying on one line, which would leave no triangle with an area.
    source.AddPosition(VECTOR(float(i), float(i % 3), -float(i)));
  }
  // Needs the finished vertices, and must precede writing so that the corners become part of the
  // image.
  source.BuildCollisionTriangles();
  ASSERT_GE(source.GetPacketCount(), 3u);
  ASSERT_GT(source.GetCollisionCornerCount(), 0);
  ASSERT_GE(writer.AddObject(HOLDER_CLASS, HOLDER_ID, &live), 0);
  // The database entry has the same class and number but only 16 zero bytes, so the geometry
  // checked below cannot have come from it.
  m_database->AddObject(HOLDER_CLASS, HOLDER_ID, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  // A refused image may leave nothing but a log line, so the log is checked besides the failure
  // count.
  EXPECT_FALSE(Logged("DATA_BANK :"));
  EXPECT_FALSE(Logged("raw image refused"));

  GEOMETRY_HOLDER* holder = Bound();
  ASSERT_NE(holder, nullptr);
  ASSERT_TRUE(holder->restored);
  GEOMETRY_PS2& bound = holder->geometry;
  EXPECT_EQ(bound.GetVertexCount(), 130);
  EXPECT_EQ(bound.GetPacketCount(), source.GetPacketCount());
  ASSERT_EQ(bound.GetQuadwordCount(), source.GetQuadwordCount());
  // A quadword is 16 bytes. Equal content at a different address shows that the bound geometry
  // does not share the source's block.
  EXPECT_EQ(std::memcmp(bound.GetBlock(), source.GetBlock(), source.GetQuadwordCount() * 16), 0);
  EXPECT_NE(bound.GetBlock(), source.GetBlock());
  ASSERT_EQ(bound.GetCollisionCornerCount(), source.GetCollisionCornerCount());
  EXPECT_FLOAT_EQ(bound.GetCollisionCorners()[5].x, source.GetCollisionCorners()[5].x);
  // The first and last vertex and two neighbours from the middle; vertex 48 must give x 48 and z
  // -48.
  for (uint32_t v : {0u, 47u, 48u, 129u}) {
    VECTOR p;
    ASSERT_TRUE(bound.GetPosition(p, v));
    EXPECT_FLOAT_EQ(p.x, float(v)) << v;
    EXPECT_FLOAT_EQ(p.z, -float(v)) << v;
  }
}

TEST_F(DeviceGeometryImageTest, AGeometryRoundTripsThroughADatabank) {
  DATABANK_WRITER writer;
  DEVICE_GEOMETRY_HOLDER live(m_descriptor.get(), nullptr);
  GEOMETRY_DX& source = live.geometry;
  source.SetKinds(2, 4);
  source.SetVersion(9);
  source.SetHeaderValue(0x1234);
  // Sizes for 70 vertices, 120 indices and two UV sets; the arrays must exist before the loops
  // below fill them.
  source.Allocate(70, 120, 2);
  for (int32_t i = 0; i < 70; ++i) {
    *source.GetPositionAt(i) = VECTOR(float(i), float(i % 5), -float(i));
    *source.GetNormalAt(i) = VECTOR(0, 1, 0);
    // The vertex number is part of both colors, so a swapped or shifted element would be noticed.
    source.GetColorAt(i)->value = 0xFF000000u | uint32_t(i);
    source.GetSpecularAt(i)->value = uint32_t(i) << 8;
    *source.GetUVAt(0, i) = POINT2D(float(i) / 70.0f, 0.5f);
    *source.GetUVAt(1, i) = POINT2D(0.25f, float(i));
  }
  // Gives 0, 7, 14 up to 63 and then starts again, so every index stays below the 70 vertices.
  for (int32_t k = 0; k < 120; ++k) source.GetIndexArray()[k] = uint16_t((k * 7) % 70);
  source.SetIndexRange(0, 70);
  ASSERT_GE(writer.AddObject(DEVICE_HOLDER_CLASS, HOLDER_ID, &live), 0);
  m_database->AddObject(DEVICE_HOLDER_CLASS, HOLDER_ID, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_FALSE(Logged("DATA_BANK :"));
  EXPECT_FALSE(Logged("stored image refused"));

  DEVICE_GEOMETRY_HOLDER* holder = Bound();
  ASSERT_NE(holder, nullptr);
  ASSERT_TRUE(holder->restored);
  GEOMETRY_DX& bound = holder->geometry;
  ASSERT_EQ(bound.GetVertexCount(), 70);
  ASSERT_EQ(bound.GetIndexCount(), 120);
  EXPECT_EQ(bound.GetUVSetCount(), 2);
  EXPECT_EQ(bound.GetVertexFormat(), 4);
  EXPECT_EQ(bound.GetPrimitiveKind(), 2);
  EXPECT_EQ(bound.GetHeaderValue(), 0x1234u);
  EXPECT_EQ(bound.GetIndexRange(), 70);
  EXPECT_NE(bound.GetPositionArray(), source.GetPositionArray());
  // Each array is checked on its own, since each is stored as a separate part of the image; exact
  // equality is right because the floats are not recomputed.
  for (int32_t i = 0; i < 70; ++i) {
    EXPECT_EQ(bound.GetPositionAt(i)->x, float(i));
    EXPECT_EQ(bound.GetPositionAt(i)->z, -float(i));
    EXPECT_EQ(bound.GetNormalAt(i)->y, 1.0f);
    EXPECT_EQ(bound.GetColorAt(i)->value, source.GetColorAt(i)->value);
    EXPECT_EQ(bound.GetSpecularAt(i)->value, source.GetSpecularAt(i)->value);
    EXPECT_EQ(bound.GetUVAt(0, i)->x, source.GetUVAt(0, i)->x);
    EXPECT_EQ(bound.GetUVAt(1, i)->y, float(i));
  }
  EXPECT_EQ(std::memcmp(bound.GetIndexArray(), source.GetIndexArray(), 120 * 2), 0);
  // Arrays the source never had must come back as null, not as empty blocks.
  EXPECT_EQ(bound.GetBasisArray(), nullptr);
  EXPECT_EQ(bound.GetWeightArray(0), nullptr);
}

}  // namespace
}  // namespace VYN::TEST
