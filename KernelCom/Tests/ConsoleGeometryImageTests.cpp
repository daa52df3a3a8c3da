// The raw image of a console geometry inside a databank: a holder class
// keeps one, the databank writer writes it from a live geometry (packets,
// table, collision corners and the 640 bytes with their relocated slots),
// and the bound holder restores the same geometry from the databank's data.
#include <cstring>
#include <memory>
#include <new>

#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCom/Tests/DatabankTestSupport.h"

namespace VYN::TEST {
namespace {

using KCORE::GEOMETRY_PS2;

constexpr int32_t HOLDER_CLASS = 5131;
constexpr int32_t HOLDER_ID = 31;

// A communicator holding an owned console geometry image at 20.
class GEOMETRY_HOLDER : public KCOM::COMMUNICATOR {
 public:
  static constexpr uint32_t GEOMETRY_OFFSET = 20;
  static constexpr uint32_t IMAGE_SIZE = 24;
  GEOMETRY_HOLDER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}
  GEOMETRY_PS2 geometry;
  bool restored = false;
};

int32_t ConstructHolder(void* self, void*, void* arguments) {
  auto* handle = static_cast<COM_HANDLE*>(arguments);
  new (self) GEOMETRY_HOLDER(KCOM::FindCommunicatorDescriptor(HOLDER_CLASS), handle);
  return 0;
}

int32_t DestructHolder(void* self, void*, void*) {
  static_cast<GEOMETRY_HOLDER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~GEOMETRY_HOLDER();
  return 0;
}

void InitHolderClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructHolder, &DestructHolder);
}

void BuildHolderLayout(KCORE::IMAGE_LAYOUT& layout) {
  layout.AddField(KCORE::IMAGE_FIELDS<GEOMETRY_HOLDER>::VTable(0));
  layout.AddField(KCORE::IMAGE_FIELD{
      GEOMETRY_HOLDER::GEOMETRY_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        auto* holder = static_cast<GEOMETRY_HOLDER*>(static_cast<KCOM::COMMUNICATOR*>(live));
        uint32_t stored = 0;
        std::memcpy(&stored, source, 4);
        const uint8_t* image = context != nullptr ? context->ResolveBlock(stored, GEOMETRY_PS2::IMAGE_SIZE) : nullptr;
        holder->restored =
            image != nullptr && holder->geometry.RestoreFromImage(image, GEOMETRY_PS2::IMAGE_SIZE, *context);
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        const auto* holder = static_cast<const GEOMETRY_HOLDER*>(static_cast<const KCOM::COMMUNICATOR*>(live));
        const uint32_t slot = context != nullptr ? holder->geometry.EncodeImage(*context) : 0;
        std::memcpy(destination, &slot, 4);
      }});
}

class ConsoleGeometryImageTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    m_descriptor = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
        VYN_STRING("GEOMETRY_HOLDER"), HOLDER_CLASS, nullptr, static_cast<int32_t>(sizeof(GEOMETRY_HOLDER)),
        &InitHolderClass, VYN_STRING());
    m_descriptor->Init();
    BuildHolderLayout(m_layout);
    KCORE::IMAGE_LAYOUT::Register(&m_layout, KCORE::IMAGE_FAMILY_CLASS);
  }
  void TearDown() override {
    UnloadEverything();
    DropClassHandles(m_descriptor.get());
    KCORE::IMAGE_LAYOUT::Unregister(&m_layout);
    DATABANK_TEST::TearDown();
    m_descriptor.reset();
  }
  std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> m_descriptor;
  KCORE::IMAGE_LAYOUT m_layout{HOLDER_CLASS, GEOMETRY_HOLDER::IMAGE_SIZE, "GEOMETRY_HOLDER"};
};

TEST_F(ConsoleGeometryImageTest, AGeometryRoundTripsThroughADatabank) {
  DATABANK_WRITER writer;
  GEOMETRY_HOLDER live(m_descriptor.get(), nullptr);
  GEOMETRY_PS2& source = live.geometry;
  source.SetPrimitiveAndFormat(3, 4);
  ASSERT_EQ(source.BeginVertices(130, 0, 1, false), -1);
  for (int32_t i = 0; i < 130; ++i) {
    const float uv[2] = {float(i) / 130.0f, 0.5f};
    source.SetCurrentNormal(VECTOR(0, 1, 0));
    source.SetCurrentUV(0, uv[0], uv[1]);
    source.AddPosition(VECTOR(float(i), float(i % 3), -float(i)));
  }
  source.BuildCollisionTriangles();
  ASSERT_GE(source.GetPacketCount(), 3u);
  ASSERT_GT(source.GetCollisionCornerCount(), 0);
  ASSERT_GE(writer.AddObject(HOLDER_CLASS, HOLDER_ID, &live), 0);
  m_database->AddObject(HOLDER_CLASS, HOLDER_ID, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_FALSE(Logged("DATA_BANK :"));
  EXPECT_FALSE(Logged("raw image refused"));

  COM_HANDLE* handle = FindHandle(HOLDER_ID, HOLDER_CLASS);
  ASSERT_NE(handle, nullptr);
  auto* holder = static_cast<GEOMETRY_HOLDER*>(handle->GetInstance());
  ASSERT_NE(holder, nullptr);
  ASSERT_TRUE(holder->restored);
  GEOMETRY_PS2& bound = holder->geometry;
  EXPECT_EQ(bound.GetVertexCount(), 130);
  EXPECT_EQ(bound.GetPacketCount(), source.GetPacketCount());
  ASSERT_EQ(bound.GetQuadwordCount(), source.GetQuadwordCount());
  EXPECT_EQ(std::memcmp(bound.GetBlock(), source.GetBlock(), source.GetQuadwordCount() * 16), 0);
  EXPECT_NE(bound.GetBlock(), source.GetBlock());
  ASSERT_EQ(bound.GetCollisionCornerCount(), source.GetCollisionCornerCount());
  EXPECT_FLOAT_EQ(bound.GetCollisionCorners()[5].x, source.GetCollisionCorners()[5].x);
  for (uint32_t v : {0u, 47u, 48u, 129u}) {
    VECTOR p;
    ASSERT_TRUE(bound.GetPosition(p, v));
    EXPECT_FLOAT_EQ(p.x, float(v)) << v;
    EXPECT_FLOAT_EQ(p.z, -float(v)) << v;
  }
}

}  // namespace
}  // namespace VYN::TEST
