/*
 * Connects the shader kinds to the render context and describes their stored form. A draw enters
 * through a kind's Render, which hands the record and the shader to the matching draw entry;
 * ApplyMaterial passes the kind's colours on through the shared ApplyColors helper. The prelit
 * mode setters turn a mode number into flag bits, so number and bits must change together. The
 * second half maps members to fixed byte offsets in a 32-bit image and registers those maps during
 * static initialisation, so changing an offset changes which stored bytes a member is matched
 * with.
 */
#include "KernelCore/Sources/Display/ShaderKinds.h"

#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::KCORE {

namespace {
TEXTURE_DX* g_sharedEnvironmentTexture = nullptr;
}

TEXTURE_DX* GetSharedEnvironmentTexture() { return g_sharedEnvironmentTexture; }
// Replaces the pointer and releases nothing. The texture has to stay alive while it is set here,
// so set null or another texture before destroying it.
void SetSharedEnvironmentTexture(TEXTURE_DX* texture) { g_sharedEnvironmentTexture = texture; }

// ---------------------------------------------------------------- prelit

PRELIT_SHADER::~PRELIT_SHADER() = default;

// A null context gives false before anything is called, and the other kinds' Render methods do the
// same. The record is passed on unchecked.
bool PRELIT_SHADER::Render(DRAW_RECORD* record, RENDER_CONTEXT* context) {
  return context != nullptr && context->DrawWithPrelitShader(record, this);
}

// The last argument is true just for second mode 2, and it is read from m_secondMode rather than
// from the EMISSIVE_PASS bit. Flags written through SetPrelitFlags therefore do not change what is
// applied here.
void PRELIT_SHADER::ApplyMaterial(RENDER_CONTEXT* context) { ApplyColors(context, m_colors, m_secondMode == 2); }

// Clears the four blending bits before setting one, so modes cannot pile up and the texture bits
// survive. With flags 0x41 (base texture, additive), mode 1 clears 0x40 and sets 0x20, giving
// 0x21. Mode 7 would leave 0x01, yet IsBlended would still return true because it tests the stored
// number.
void PRELIT_SHADER::SetFirstMode(int32_t mode) {
  m_firstMode = mode;
  static constexpr uint32_t kBits[5] = {0, ALPHA_BLENDING, ADDITIVE, SUBTRACTIVE, REVERSE_SUBTRACTIVE};
  m_prelitFlags &= ~FIRST_MODE_BITS;
  // The range test also guards the table index; 0 needs no bit because the clearing above already
  // expresses it.
  if (mode >= 1 && mode <= 4) m_prelitFlags |= kBits[mode];
}

// Works like SetFirstMode on a separate group of bits, so the two settings are independent. Going
// from mode 3 to mode 2 clears 0x2000 and sets 0x400, while a blending bit such as 0x20 stays.
void PRELIT_SHADER::SetSecondMode(int32_t mode) {
  m_secondMode = mode;
  static constexpr uint32_t kBits[4] = {0, EMISSIVE_ADDED, EMISSIVE_PASS, ALPHA_MODULATED};
  m_prelitFlags &= ~SECOND_MODE_BITS;
  if (mode >= 1 && mode <= 3) m_prelitFlags |= kBits[mode];
}

// ---------------------------------------------------------------- dynamic lit

DYNAMIC_LIT_SHADER::~DYNAMIC_LIT_SHADER() = default;

bool DYNAMIC_LIT_SHADER::Render(DRAW_RECORD* record, RENDER_CONTEXT* context) {
  return context != nullptr && context->DrawWithDynamicLitShader(record, this);
}

void DYNAMIC_LIT_SHADER::ApplyMaterial(RENDER_CONTEXT* context) { ApplyColors(context, m_colors, false); }

// ---------------------------------------------------------------- microscopic

MICROSCOPIC_SHADER::MICROSCOPIC_SHADER() : SHADER_ABC(KIND_MICROSCOPIC) { m_light.SetType(LIGHT_SOURCE::POINT); }

MICROSCOPIC_SHADER::~MICROSCOPIC_SHADER() = default;

bool MICROSCOPIC_SHADER::Render(DRAW_RECORD* record, RENDER_CONTEXT* context) {
  return context != nullptr && context->DrawWithMicroscopicShader(record, this);
}

void MICROSCOPIC_SHADER::ApplyMaterial(RENDER_CONTEXT* context) { ApplyColors(context, m_colors, false); }

// ---------------------------------------------------------------- cartoon

CARTOON_SHADER::~CARTOON_SHADER() = default;

bool CARTOON_SHADER::Render(DRAW_RECORD* record, RENDER_CONTEXT* context) {
  return context != nullptr && context->DrawWithCartoonShader(record, this);
}

void CARTOON_SHADER::ApplyMaterial(RENDER_CONTEXT* context) { ApplyColors(context, m_colors, false); }

// ---------------------------------------------------------------- colour per vertex

COLOR_PER_VERTEX_SHADER::~COLOR_PER_VERTEX_SHADER() = default;

bool COLOR_PER_VERTEX_SHADER::Render(DRAW_RECORD* record, RENDER_CONTEXT* context) {
  return context != nullptr && context->DrawWithColorPerVertexShader(record, this);
}

const char* COLOR_PER_VERTEX_SHADER::GetTextureRecord() const { return TextureRecordOf(m_texture); }

// ---------------------------------------------------------------- stored images
// A material's image embeds its shader's image. Each kind's layout is that of
// a 32-bit build: the base part (virtual-table word, the 16-byte aligned
// texture matrix at 16, flags, fog intensity and name), padded to 112, then
// the kind's fields in order. Texture pointers are relocated slots.

struct SHADER_IMAGE_ACCESS {
  // Takes the concrete shader class because the field descriptions are made for a particular T,
  // even when the member belongs to SHADER_ABC. The builders below call it first and then add
  // their own fields from 112 on.
  template <typename T>
  static void AddBase(IMAGE_LAYOUT& layout) {
    using F = IMAGE_FIELDS<T>;
    layout.AddField(F::VTable(0));
    // The size is given explicitly as 64 bytes, the sixteen floats of a 4 x 4 matrix.
    layout.AddField(F::template Value<&SHADER_ABC::m_textureMatrix>(SHADER_ABC::IMAGE_MATRIX_OFFSET, 64));
    layout.AddField(F::template Value<&SHADER_ABC::m_flags>(SHADER_ABC::IMAGE_FLAGS_OFFSET));
    layout.AddField(F::template Value<&SHADER_ABC::m_fogIntensity>(SHADER_ABC::IMAGE_FOG_OFFSET));
    layout.AddField(F::template String<&SHADER_ABC::m_name>(SHADER_ABC::IMAGE_NAME_OFFSET));
  }
  static void BuildOld(IMAGE_LAYOUT& layout) {
    using F = IMAGE_FIELDS<OLD_SHADER>;
    using S = OLD_SHADER;
    AddBase<S>(layout);
    // The colours take 68 bytes in the image, so the next field starts at 112 + 68 = 180. The same
    // step appears in the other layouts that hold colours.
    layout.AddField(F::Value<&S::m_materialColors>(112));
    layout.AddField(F::Value<&S::m_materialFlags>(180));
    layout.AddField(F::Value<&S::m_environmentMode>(184));
    layout.AddField(F::Pointer<&S::m_primaryTexture>(188));
    layout.AddField(F::Pointer<&S::m_environmentTexture>(192));
    layout.AddField(F::Pointer<&S::m_normalTexture>(196));
    layout.AddField(F::Value<&S::m_passSelector>(200));
  }
  // Four 4-byte words come before the colours, which puts them at 128 and the first texture slot
  // at 128 + 68 = 196. The five slots are 4 bytes apart because image pointers are 32 bits wide,
  // whatever the size of a pointer in the running program.
  static void BuildPrelit(IMAGE_LAYOUT& layout) {
    using F = IMAGE_FIELDS<PRELIT_SHADER>;
    using S = PRELIT_SHADER;
    AddBase<S>(layout);
    layout.AddField(F::Value<&S::m_prelitFlags>(112));
    layout.AddField(F::Value<&S::m_firstMode>(116));
    layout.AddField(F::Value<&S::m_secondMode>(120));
    layout.AddField(F::Value<&S::m_environmentMode>(124));
    layout.AddField(F::Value<&S::m_colors>(128));
    layout.AddField(F::Pointer<&S::m_baseTexture>(196));
    layout.AddField(F::Pointer<&S::m_lightMap>(200));
    layout.AddField(F::Pointer<&S::m_bumpTexture>(204));
    layout.AddField(F::Pointer<&S::m_environmentTexture>(208));
    layout.AddField(F::Pointer<&S::m_fifthTexture>(212));
    layout.AddField(F::Value<&S::m_secondFogFactor>(216));
  }
  // One flag word precedes the colours, so they start at 116 and the textures at 116 + 68 = 184.
  static void BuildDynamicLit(IMAGE_LAYOUT& layout) {
    using F = IMAGE_FIELDS<DYNAMIC_LIT_SHADER>;
    using S = DYNAMIC_LIT_SHADER;
    AddBase<S>(layout);
    layout.AddField(F::Value<&S::m_litFlags>(112));
    layout.AddField(F::Value<&S::m_colors>(116));
    layout.AddField(F::Pointer<&S::m_baseTexture>(184));
    layout.AddField(F::Pointer<&S::m_secondTexture>(188));
    layout.AddField(F::Pointer<&S::m_thirdTexture>(192));
    layout.AddField(F::Pointer<&S::m_fourthTexture>(196));
  }
  static void BuildMicroscopic(IMAGE_LAYOUT& layout) {
    using F = IMAGE_FIELDS<MICROSCOPIC_SHADER>;
    using S = MICROSCOPIC_SHADER;
    AddBase<S>(layout);
    layout.AddField(F::Value<&S::m_colors>(112));
    layout.AddField(F::Value<&S::m_microscopicFlags>(180));
    layout.AddField(F::Value<&S::m_environmentMode>(184));
    // A colour of four floats ends at 188 + 16 = 204. The light needs 16-byte alignment, so 4
    // bytes of padding follow and it starts at 208; its 144 bytes end at 352, where the texture
    // slots begin.
    layout.AddField(F::Value<&S::m_subtractive>(188));
    layout.AddField(F::Value<&S::m_light>(208));  // 16-byte aligned, 144 bytes of values
    layout.AddField(F::Pointer<&S::m_baseTexture>(352));
    layout.AddField(F::Pointer<&S::m_lightMap>(356));
    layout.AddField(F::Pointer<&S::m_thirdTexture>(360));
    layout.AddField(F::Pointer<&S::m_environmentTexture>(364));
  }
  static void BuildCartoon(IMAGE_LAYOUT& layout) {
    using F = IMAGE_FIELDS<CARTOON_SHADER>;
    using S = CARTOON_SHADER;
    AddBase<S>(layout);
    layout.AddField(F::Value<&S::m_colors>(112));
    layout.AddField(F::Pointer<&S::m_texture>(180));
  }
  // This kind has no material colours, so its fields directly follow the base part.
  static void BuildColorPerVertex(IMAGE_LAYOUT& layout) {
    using F = IMAGE_FIELDS<COLOR_PER_VERTEX_SHADER>;
    using S = COLOR_PER_VERTEX_SHADER;
    AddBase<S>(layout);
    layout.AddField(F::Value<&S::m_blendMode>(112));
    layout.AddField(F::Pointer<&S::m_texture>(116));
    layout.AddField(F::Pointer<&S::m_secondTexture>(120));
  }
};

// Built on first use: the materials that embed a shader build their own
// layouts from static initialisers of other files.
#define VYN_SHADER_IMAGE(CLASS, KIND, SIZE, BUILD)                                                  \
  const IMAGE_LAYOUT& CLASS::GetImageLayout() {                                                     \
    static const REGISTERED_IMAGE_LAYOUT s_image(IMAGE_FAMILY_RENDER_DATA, SHADER_ABC::IMAGE_KEY_BASE + (KIND), \
                                                 SIZE, #CLASS, &SHADER_IMAGE_ACCESS::BUILD);          \
    return s_image.Get();                                                                           \
  }
// The sizes are multiples of 16 and must cover the last field: the prelit kind's ends at 216 + 4 =
// 220 and is rounded up to 224. The key is the base plus the kind number, so kinds need distinct
// numbers to keep their layouts apart. A new kind also needs an entry in the list below, or its
// layout is registered only when something first asks for it.
VYN_SHADER_IMAGE(OLD_SHADER, SHADER_ABC::KIND_OLD, 240, BuildOld)
VYN_SHADER_IMAGE(PRELIT_SHADER, SHADER_ABC::KIND_PRELIT, 224, BuildPrelit)
VYN_SHADER_IMAGE(DYNAMIC_LIT_SHADER, SHADER_ABC::KIND_DYNAMIC_LIT, 208, BuildDynamicLit)
VYN_SHADER_IMAGE(MICROSCOPIC_SHADER, SHADER_ABC::KIND_MICROSCOPIC, 368, BuildMicroscopic)
VYN_SHADER_IMAGE(CARTOON_SHADER, SHADER_ABC::KIND_CARTOON, 192, BuildCartoon)
VYN_SHADER_IMAGE(COLOR_PER_VERTEX_SHADER, SHADER_ABC::KIND_COLOR_PER_VERTEX, 128, BuildColorPerVertex)
#undef VYN_SHADER_IMAGE

namespace {
// Every shader layout is in the registry once the program has started.
const bool g_shaderImagesRegistered = (OLD_SHADER::GetImageLayout(), PRELIT_SHADER::GetImageLayout(),
                                       DYNAMIC_LIT_SHADER::GetImageLayout(), MICROSCOPIC_SHADER::GetImageLayout(),
                                       CARTOON_SHADER::GetImageLayout(), COLOR_PER_VERTEX_SHADER::GetImageLayout(),
                                       true);
}  // namespace

}  // namespace VYN::KCORE
