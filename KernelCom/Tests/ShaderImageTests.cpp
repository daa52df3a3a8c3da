// The stored images of the shader kinds inside a databank: a holder class
// embeds one shader of each kind as a material embeds its own, the databank
// writer writes the holder from live shaders, and the bound holder carries
// the same fields. The layouts' sizes are those of the 32-bit build.
#include <cstring>
#include <memory>
#include <new>

#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::TEST {
namespace {

using KCORE::CARTOON_SHADER;
using KCORE::COLOR_PER_VERTEX_SHADER;
using KCORE::DYNAMIC_LIT_SHADER;
using KCORE::MICROSCOPIC_SHADER;
using KCORE::PRELIT_SHADER;

// The class number joins the descriptor, the layout and the written object; together with the
// object number it finds the handle again after loading.
constexpr int32_t SHADER_HOLDER_CLASS = 5141;
constexpr int32_t SHADER_HOLDER_ID = 41;

// A communicator embedding one shader of each kind, 16-byte aligned after
// the communicator header.
class SHADER_HOLDER : public KCOM::COMMUNICATOR {
 public:
  // Offsets inside the stored image, not inside the live C++ object, whose size goes to the
  // descriptor through sizeof. Each one adds the image size of the shader before it: 32, 256, 464,
  // 832 and 1024, with 1152 in all. A changed shader size moves everything after it and has to
  // keep these multiples of 16.
  static constexpr uint32_t PRELIT_OFFSET = 32;
  static constexpr uint32_t DYNAMIC_LIT_OFFSET = PRELIT_OFFSET + 224;
  static constexpr uint32_t MICROSCOPIC_OFFSET = DYNAMIC_LIT_OFFSET + 208;
  static constexpr uint32_t CARTOON_OFFSET = MICROSCOPIC_OFFSET + 368;
  static constexpr uint32_t COLOR_PER_VERTEX_OFFSET = CARTOON_OFFSET + 192;
  static constexpr uint32_t IMAGE_SIZE = COLOR_PER_VERTEX_OFFSET + 128;
  SHADER_HOLDER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}
  PRELIT_SHADER prelit;
  DYNAMIC_LIT_SHADER lit;
  MICROSCOPIC_SHADER microscopic;
  CARTOON_SHADER cartoon;
  COLOR_PER_VERTEX_SHADER vertex;
};

// Builds the holder in memory supplied by the caller, with its handle passed through arguments.
// The descriptor is looked up by class number, so it has to be set up before a holder is made this
// way.
int32_t ConstructShaderHolder(void* self, void*, void* arguments) {
  new (self) SHADER_HOLDER(KCOM::FindCommunicatorDescriptor(SHADER_HOLDER_CLASS), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructShaderHolder(void* self, void*, void*) {
  // The pointer is read as a COMMUNICATOR first and then cast down, which gives the right address
  // even if that base does not sit at the start of the holder. Only the destructor runs; the
  // memory is left to the caller.
  static_cast<SHADER_HOLDER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SHADER_HOLDER();
  return 0;
}

void InitShaderHolderClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructShaderHolder, &DestructShaderHolder);
}

void BuildShaderHolderLayout(KCORE::IMAGE_LAYOUT& layout) {
  using F = KCORE::IMAGE_FIELDS<SHADER_HOLDER>;
  using H = SHADER_HOLDER;
  // The VTable slot at 0 is the one header field listed; the shaders begin at 32. An Embedded
  // entry joins a member, the shader's own layout and its place in the image, so the shader's
  // fields need no second description here.
  layout.AddField(F::VTable(0));
  layout.AddField(F::Embedded<&H::prelit, &PRELIT_SHADER::GetImageLayout>(H::PRELIT_OFFSET));
  layout.AddField(F::Embedded<&H::lit, &DYNAMIC_LIT_SHADER::GetImageLayout>(H::DYNAMIC_LIT_OFFSET));
  layout.AddField(F::Embedded<&H::microscopic, &MICROSCOPIC_SHADER::GetImageLayout>(H::MICROSCOPIC_OFFSET));
  layout.AddField(F::Embedded<&H::cartoon, &CARTOON_SHADER::GetImageLayout>(H::CARTOON_OFFSET));
  layout.AddField(F::Embedded<&H::vertex, &COLOR_PER_VERTEX_SHADER::GetImageLayout>(H::COLOR_PER_VERTEX_OFFSET));
}

class ShaderImageTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    m_descriptor = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
        VYN_STRING("SHADER_HOLDER"), SHADER_HOLDER_CLASS, nullptr, static_cast<int32_t>(sizeof(SHADER_HOLDER)),
        &InitShaderHolderClass, VYN_STRING());
    m_descriptor->Init();
    // The layout is filled before it is registered, and registered before a test can store a
    // holder.
    BuildShaderHolderLayout(m_layout);
    KCORE::IMAGE_LAYOUT::Register(&m_layout, KCORE::IMAGE_FAMILY_CLASS);
  }
  void TearDown() override {
    // The order matters: loaded objects go first, while the descriptor and the layout they depend
    // on still exist, then the handles of the class. The registry was given the address of
    // m_layout, a member, so that is withdrawn before the fixture is destroyed. The descriptor is
    // freed last, after the base teardown.
    UnloadEverything();
    DropClassHandles(m_descriptor.get());
    KCORE::IMAGE_LAYOUT::Unregister(&m_layout);
    DATABANK_TEST::TearDown();
    m_descriptor.reset();
  }
  std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> m_descriptor;
  KCORE::IMAGE_LAYOUT m_layout{SHADER_HOLDER_CLASS, SHADER_HOLDER::IMAGE_SIZE, "SHADER_HOLDER"};
};

TEST_F(ShaderImageTest, LayoutsHaveTheSizesOfThe32BitBuild) {
  const struct {
    int32_t kind;
    uint32_t size;
  } cases[] = {{1, 224}, {2, 208}, {3, 368}, {4, 192}, {5, 128}};
  // These sizes are the same steps from which SHADER_HOLDER adds up its offsets, so a change here
  // has to be made there too.
  for (const auto& c : cases) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_RENDER_DATA, KCORE::SHADER_ABC::IMAGE_KEY_BASE + c.kind);
    ASSERT_NE(layout, nullptr) << c.kind;
    EXPECT_EQ(layout->GetImageSize(), c.size) << c.kind;
  }
  // Addresses are compared, not contents: the registry has to return the very layout object that
  // the Embedded entries use.
  EXPECT_EQ(&PRELIT_SHADER::GetImageLayout(), KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_RENDER_DATA, KCORE::SHADER_ABC::IMAGE_KEY_BASE + 1));
}

TEST_F(ShaderImageTest, EmbeddedShadersRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  // Lives on the stack with a null handle, as it serves only as the source for the writer.
  SHADER_HOLDER live(m_descriptor.get(), nullptr);
  MATRIX turned = MATRIX::IDENTITY;
  turned.SetRotationZ(0.5f);
  // The rotation fills the 3x3 part and this the translation row, so the byte compare below covers
  // both.
  turned.m[3][0] = 0.25f;
  live.prelit.SetTextureMatrix(turned);
  live.prelit.SetFlags(0x3D);
  live.prelit.SetFogIntensity(0.4f);
  live.prelit.GetName() = VYN_STRING("glass");
  live.prelit.SetFirstMode(3);
  live.prelit.SetSecondMode(2);
  live.prelit.SetEnvironmentMode(2);
  live.prelit.SetSecondFogFactor(0.75f);
  // The components come in the order a, r, g, b: the checks below read b = 0.125 from this color,
  // g = 0.2 from the specular of lit and a = 0.5 from the diffuse of cartoon.
  live.prelit.GetMaterialColors().emissive = COLOR_FLOAT(1.0f, 0.5f, 0.25f, 0.125f);
  live.prelit.GetMaterialColors().specularPower = 9.0f;
  live.lit.SetLitFlags(0x820);
  live.lit.GetMaterialColors().specular = COLOR_FLOAT(0.5f, 0.1f, 0.2f, 0.3f);
  live.microscopic.SetMicroscopicFlags(0x20);
  live.microscopic.SetEnvironmentMode(1);
  live.microscopic.GetLight().SetRange(42.0f);
  live.microscopic.GetLight().SetPosition(VECTOR(1, 2, 3));
  live.cartoon.GetMaterialColors().diffuse = COLOR_FLOAT(0.5f, 0.6f, 0.7f, 0.8f);
  live.cartoon.SetFogIntensity(0.0f);
  live.vertex.SetBlendMode(2);
  live.vertex.SetFlags(0x2C);
  ASSERT_GE(writer.AddObject(SHADER_HOLDER_CLASS, SHADER_HOLDER_ID, &live), 0);
  // The database entry for the same class and number holds just 16 zero bytes, so the values found
  // below must come from the bank.
  m_database->AddObject(SHADER_HOLDER_CLASS, SHADER_HOLDER_ID, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_FALSE(Logged("DATA_BANK :"));

  COM_HANDLE* handle = FindHandle(SHADER_HOLDER_ID, SHADER_HOLDER_CLASS);
  ASSERT_NE(handle, nullptr);
  auto* holder = static_cast<SHADER_HOLDER*>(handle->GetInstance());
  ASSERT_NE(holder, nullptr);
  const PRELIT_SHADER& prelit = holder->prelit;
  // Stored values have to come back bit for bit, which is also why the float checks below use
  // exact equality instead of a tolerance.
  EXPECT_EQ(std::memcmp(&prelit.GetTextureMatrix(), &turned, sizeof(MATRIX)), 0);
  EXPECT_EQ(prelit.GetFlags(), 0x3Du);
  EXPECT_EQ(prelit.GetFogIntensity(), 0.4f);
  EXPECT_STREQ(prelit.GetName().GetBuffer(), "glass");
  EXPECT_EQ(prelit.GetFirstMode(), 3);
  EXPECT_EQ(prelit.GetSecondMode(), 2);
  // The test does not set these flags directly, so the image has to carry a value that the shader
  // arrived at by itself.
  EXPECT_EQ(prelit.GetPrelitFlags(), 0x480u);
  EXPECT_EQ(prelit.GetEnvironmentMode(), 2);
  EXPECT_EQ(prelit.GetSecondFogFactor(), 0.75f);
  EXPECT_EQ(prelit.GetMaterialColors().emissive.b, 0.125f);
  EXPECT_EQ(prelit.GetMaterialColors().specularPower, 9.0f);
  // No texture was set on the live shader, so the bound one must hold null here and not a leftover
  // pointer.
  EXPECT_EQ(prelit.GetBaseTexture(), nullptr);
  EXPECT_EQ(holder->lit.GetLitFlags(), 0x820u);
  EXPECT_TRUE(holder->lit.IsBlended());
  EXPECT_EQ(holder->lit.GetMaterialColors().specular.g, 0.2f);
  EXPECT_EQ(holder->microscopic.GetMicroscopicFlags(), 0x20u);
  EXPECT_EQ(holder->microscopic.GetEnvironmentMode(), 1);
  EXPECT_EQ(holder->microscopic.GetLight().GetRange(), 42.0f);
  EXPECT_EQ(holder->microscopic.GetLight().GetPosition().z, 3.0f);
  EXPECT_EQ(holder->cartoon.GetMaterialColors().diffuse.a, 0.5f);
  EXPECT_EQ(holder->cartoon.GetFogIntensity(), 0.0f);
  // SetFlags is not called on cartoon, so 0x28 is a value the live shader had without it.
  EXPECT_EQ(holder->cartoon.GetFlags(), 0x28u);
  EXPECT_EQ(holder->vertex.GetBlendMode(), 2);
  EXPECT_EQ(holder->vertex.GetFlags(), 0x2Cu);
  EXPECT_EQ(holder->vertex.GetName().GetSize(), 0);
}

}  // namespace
}  // namespace VYN::TEST
