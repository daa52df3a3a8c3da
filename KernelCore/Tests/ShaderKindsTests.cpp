// The shader kinds: their defaults, the prelit flag word kept in step by the
// texture setters and the mode selectors, the material each applies when it
// becomes current, the blended test and the texture record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"
#include "KernelCore/Sources/Display/TextureDx.h"

namespace VYN::KCORE {
namespace {

// The kind a shader's class gives it is what the draw by kind tells the
// classes by: each engine class's own kind, kept by a class derived from
// one, and none for a shader of another class whatever kind it answers.
TEST(ShaderKinds, EachShaderClassGivesItsOwnKindAndNoOtherClassHasOne) {
  const std::unique_ptr<SHADER_ABC> shaders[] = {
      std::make_unique<OLD_SHADER>(),         std::make_unique<PRELIT_SHADER>(),
      std::make_unique<DYNAMIC_LIT_SHADER>(), std::make_unique<MICROSCOPIC_SHADER>(),
      std::make_unique<CARTOON_SHADER>(),     std::make_unique<COLOR_PER_VERTEX_SHADER>(),
  };
  // For the engine's own classes the class kind and the virtual kind agree; the two classes below
  // separate them.
  for (const auto& shader : shaders) EXPECT_EQ(shader->GetClassKind(), shader->GetKind());
  // A derived class that overrides nothing keeps the kind of the engine class it comes from.
  class TWO_SIDED_OLD : public OLD_SHADER {};
  EXPECT_EQ(TWO_SIDED_OLD().GetClassKind(), SHADER_ABC::KIND_OLD);
  class ANSWERS_PRELIT : public SHADER_ABC {
   public:
    bool Render(DRAW_RECORD*, RENDER_CONTEXT*) override { return false; }
    // Answering the prelit kind is not enough: the class kind stays -1, so the draw by kind can't
    // mistake this object for a PRELIT_SHADER.
    int32_t GetKind() const override { return KIND_PRELIT; }
  };
  EXPECT_EQ(ANSWERS_PRELIT().GetClassKind(), -1);
}

TEST(ShaderKinds, ANewShaderOfEachKindStartsFromTheSameBase) {
  struct CASE {
    int32_t kind;
    bool lit;
    // A factory for each row, so that every check is made on a newly built shader.
    std::function<std::unique_ptr<SHADER_ABC>()> make;
  };
  const CASE cases[] = {
      {0, true, [] { return std::make_unique<OLD_SHADER>(); }},
      {1, true, [] { return std::make_unique<PRELIT_SHADER>(); }},
      {2, true, [] { return std::make_unique<DYNAMIC_LIT_SHADER>(); }},
      {3, false, [] { return std::make_unique<MICROSCOPIC_SHADER>(); }},
      {4, false, [] { return std::make_unique<CARTOON_SHADER>(); }},
      {5, false, [] { return std::make_unique<COLOR_PER_VERTEX_SHADER>(); }},
  };
  for (const CASE& c : cases) {
    std::unique_ptr<SHADER_ABC> shader = c.make();
    EXPECT_EQ(shader->GetKind(), c.kind);
    EXPECT_EQ(shader->IsLit(), c.lit) << c.kind;
    // Every kind starts with the same two flag bits, 0x20 and 0x08.
    EXPECT_EQ(shader->GetFlags(), 0x28u) << c.kind;
    EXPECT_EQ(shader->GetFogIntensity(), 1.0f) << c.kind;
    EXPECT_EQ(shader->GetName().GetSize(), 0) << c.kind;
    EXPECT_FALSE(shader->IsBlended()) << c.kind;
    EXPECT_EQ(shader->GetTextureRecord(), nullptr) << c.kind;
    // The texture matrix starts as the identity: 1 on the diagonal and 0 elsewhere.
    const MATRIX& m = shader->GetTextureMatrix();
    for (int r = 0; r < 4; ++r)
      for (int col = 0; col < 4; ++col) EXPECT_EQ(m.m[r][col], r == col ? 1.0f : 0.0f) << c.kind;
  }
  PRELIT_SHADER prelit;
  EXPECT_EQ(prelit.GetPrelitFlags(), 0u);
  EXPECT_EQ(prelit.GetFirstMode(), 0);
  EXPECT_EQ(prelit.GetSecondFogFactor(), 0.0f);
  EXPECT_EQ(prelit.GetMaterialColors().ambient.g, 1.0f);
  MICROSCOPIC_SHADER microscopic;
  EXPECT_EQ(microscopic.GetLight().GetType(), LIGHT_SOURCE::POINT);
  EXPECT_EQ(microscopic.GetLight().GetRange(), 10000.0f);
}

TEST(ShaderKinds, PrelitModesLeaveOnlyTheirBit) {
  struct CASE {
    bool first;  // SetFirstMode, else SetSecondMode
    int32_t mode;
    uint32_t bits;  // of the mode group, after the call
    bool blended;
  };
  // First modes 1 to 4 take the bits 0x20 to 0x100. Modes 9 and -1 have no bit, yet they are
  // stored and count as blended, so the blended test goes by a non-zero mode and not by the flag
  // word. The second modes' bits are not evenly spaced: 3 gives 0x2000. The blended column is
  // checked only for the first modes.
  const CASE cases[] = {
      {true, 1, 0x20, true},     {true, 2, 0x40, true},     {true, 3, 0x80, true},   {true, 4, 0x100, true},
      {true, 0, 0, false},       {true, 9, 0, true},        {true, -1, 0, true},     {false, 1, 0x200, false},
      {false, 2, 0x400, false},  {false, 3, 0x2000, false}, {false, 5, 0, false},    {false, 0, 0, false},
  };
  PRELIT_SHADER shader;
  auto* texture = reinterpret_cast<TEXTURE_DX*>(0x1000);
  shader.SetBaseTexture(texture);
  shader.SetFirstMode(4);  // a previous mode of each group that the cases replace
  shader.SetSecondMode(3);
  for (const CASE& c : cases) {
    if (c.first) {
      // Mode 1 goes in first so that each case has a bit to clear. With mode 0, for example, the
      // 0x20 just set must disappear.
      shader.SetFirstMode(1);
      shader.SetFirstMode(c.mode);
      EXPECT_EQ(shader.GetPrelitFlags() & PRELIT_SHADER::FIRST_MODE_BITS, c.bits) << c.mode;
      EXPECT_EQ(shader.GetFirstMode(), c.mode);
      EXPECT_EQ(shader.IsBlended(), c.blended) << c.mode;
    } else {
      shader.SetSecondMode(1);
      shader.SetSecondMode(c.mode);
      EXPECT_EQ(shader.GetPrelitFlags() & PRELIT_SHADER::SECOND_MODE_BITS, c.bits) << c.mode;
      EXPECT_EQ(shader.GetSecondMode(), c.mode);
    }
    // Changing a mode must touch only its own group of bits, so the base texture set before the
    // loop still shows as 1.
    EXPECT_EQ(shader.GetPrelitFlags() & PRELIT_SHADER::HAS_BASE_TEXTURE, 1u) << "the texture bit stays";
  }
}

TEST(ShaderKinds, PrelitTextureSettersKeepTheirOwnBit) {
  using SETTER = void (PRELIT_SHADER::*)(TEXTURE_DX*);
  struct CASE {
    // Each row ties a setter and its getter to the single flag bit they share.
    SETTER set;
    TEXTURE_DX* (PRELIT_SHADER::*get)() const;
    uint32_t bit;
  };
  const CASE cases[] = {
      {&PRELIT_SHADER::SetBaseTexture, &PRELIT_SHADER::GetBaseTexture, 0x1},
      {&PRELIT_SHADER::SetLightMap, &PRELIT_SHADER::GetLightMap, 0x2},
      {&PRELIT_SHADER::SetEnvironmentTexture, &PRELIT_SHADER::GetEnvironmentTexture, 0x4},
      {&PRELIT_SHADER::SetFifthTexture, &PRELIT_SHADER::GetFifthTexture, 0x8},
      {&PRELIT_SHADER::SetBumpTexture, &PRELIT_SHADER::GetBumpTexture, 0x10},
  };
  auto* texture = reinterpret_cast<TEXTURE_DX*>(0x2000);
  PRELIT_SHADER shader;
  shader.SetFirstMode(2);
  for (const CASE& c : cases) (shader.*c.set)(texture);
  // The five texture bits add up to 0x1F, and first mode 2 contributes 0x40.
  EXPECT_EQ(shader.GetPrelitFlags(), 0x5Fu);
  // Each texture is removed alone and then put back, so every row starts from the full 0x5F.
  // Removing the light map, bit 0x2, leaves 0x5D.
  for (const CASE& c : cases) {
    (shader.*c.set)(nullptr);
    EXPECT_EQ(shader.GetPrelitFlags(), 0x5Fu & ~c.bit) << c.bit;
    EXPECT_EQ((shader.*c.get)(), nullptr);
    (shader.*c.set)(texture);
    EXPECT_EQ((shader.*c.get)(), texture);
  }
}

TEST(ShaderKinds, EachKindAppliesItsOwnMaterial) {
  RENDER_CONTEXT context;
  PRELIT_SHADER prelit;
  prelit.GetMaterialColors().emissive = COLOR_FLOAT(1.0f, 0.5f, 0.25f, 0.125f);
  prelit.GetMaterialColors().diffuse = COLOR_FLOAT(1.0f, 0.75f, 0.75f, 0.75f);
  // Only second mode 2 sends a black emissive colour; the other modes send the shader's own. Alpha
  // comes first in COLOR_FLOAT, so the red expected at index 0 is 0.5.
  for (int32_t mode : {0, 1, 2, 3}) {
    prelit.SetSecondMode(mode);
    // The shader is taken off first, because setting one that is already current applies nothing
    // and the new mode would never reach the device.
    context.SetShader(nullptr);
    context.SetMaterial(nullptr);  // the context skips the record that is current
    context.SetShader(&prelit);
    const DEVICE_MATERIAL& sent = context.GetDeviceMaterial();
    EXPECT_EQ(sent.emissive[0], mode == 2 ? 0.0f : 0.5f) << mode;
    EXPECT_EQ(sent.emissive[2], mode == 2 ? 0.0f : 0.125f) << mode;
    // The shader's own colours must be intact after mode 2, or the following mode 3 would send
    // black as well.
    EXPECT_EQ(prelit.GetMaterialColors().emissive.r, 0.5f) << "restored after the call";
    EXPECT_EQ(prelit.GetMaterialColors().emissive.b, 0.125f);
  }
  const uint32_t changes = context.GetShaderChangeCount();
  context.SetShader(&prelit);  // already current: nothing applied, nothing counted
  EXPECT_EQ(context.GetShaderChangeCount(), changes);

  DYNAMIC_LIT_SHADER lit;
  lit.GetMaterialColors().specular = COLOR_FLOAT(1.0f, 0.25f, 0.5f, 0.75f);
  lit.GetMaterialColors().specularPower = 12.0f;
  context.SetShader(&lit);
  EXPECT_EQ(context.GetDeviceMaterial().specular[1], 0.5f);
  EXPECT_EQ(context.GetDeviceMaterial().power, 12.0f);

  COLOR_PER_VERTEX_SHADER plain;  // no colours: the default material
  // The values of the previous shader, specular 0.5 and power 12, must be replaced and not left
  // standing on the device.
  context.SetShader(&plain);
  EXPECT_EQ(context.GetDeviceMaterial().diffuse[0], 1.0f);
  EXPECT_EQ(context.GetDeviceMaterial().specular[1], 0.0f);
  EXPECT_EQ(context.GetDeviceMaterial().power, 0.0f);
}

TEST(ShaderKinds, BlendedKindsAndTheTextureRecord) {
  DYNAMIC_LIT_SHADER lit;
  // Of these flag values only 0x20 and 0x40 make the shader blended.
  for (const auto& [flags, blended] : {std::pair{0x0u, false}, std::pair{0x20u, true}, std::pair{0x40u, true},
                                       std::pair{0x800u, false}, std::pair{0x2000u, false}}) {
    lit.SetLitFlags(flags);
    EXPECT_EQ(lit.IsBlended(), blended) << flags;
  }
  COLOR_PER_VERTEX_SHADER shader;
  // Any non-zero mode counts as blended, including 7, which lies beyond the run of 1 to 4.
  for (int32_t mode : {1, 2, 3, 4, 7}) {
    shader.SetBlendMode(mode);
    EXPECT_EQ(shader.GetBlendMode(), mode);
    EXPECT_TRUE(shader.IsBlended());
  }
  shader.SetBlendMode(0);
  EXPECT_FALSE(shader.IsBlended());

  TEXTURE_DX texture(false);
  shader.SetTexture(&texture);
  EXPECT_EQ(shader.GetTextureRecord(), nullptr) << "no record attached";
  // Building the cache name attaches the record, so the same texture that answered null above now
  // has one to give.
  texture.BuildCacheName(64, 32, 2, 0x1234);
  // Stops the test on null, since the string length below would read through the pointer.
  ASSERT_NE(shader.GetTextureRecord(), nullptr);
  EXPECT_STREQ(shader.GetTextureRecord(), texture.GetCacheName()->name.c_str());
  EXPECT_GT(std::strlen(shader.GetTextureRecord()), 0u);
  // The second texture does have a record here, so the null below shows that it is not used as a
  // substitute for a missing primary one.
  shader.SetSecondTexture(&texture);
  shader.SetTexture(nullptr);
  EXPECT_EQ(shader.GetTextureRecord(), nullptr) << "only the primary texture's record";
}

}  // namespace
}  // namespace VYN::KCORE
