/*
 * Forwards render, texture-stage and sampler settings to the graphics device and, for the settings
 * it caches, skips the device call when nothing has changed. Public setters pass a cached field, a
 * device state and, for indexed values, a translation table to a few private helpers that compare,
 * store and send. Both Init methods fill the tables and bring cache and device to the same values,
 * which the later comparisons depend on, so they must run for a device before drawing code relies
 * on the setters. The cache is written before the device is called, so without a device only the
 * stored value changes.
 */
#include "KernelCore/Sources/Display/RenderStateCache.h"

#include <cstring>

#include "Platform/Sources/Render/GraphicsStates.h"

namespace VYN {

using namespace PLATFORM;

namespace {
// Device states are 32-bit integers, so a float has to travel as its bit pattern and not as a
// converted number: 1.0f becomes 0x3F800000, not 1. Copying with memcpy avoids the aliasing
// violation a pointer cast would cause.
uint32_t FloatBits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits;
}
}  // namespace

// ---------------------------------------------------------------- render states

void RENDER_STATE_CACHE::Send(uint32_t state, uint32_t value) {
  // This class reaches SetRenderState only here, so this one null test is enough to let its
  // setters run without a device.
  if (m_device != nullptr) m_device->SetRenderState(state, value);
}

// Defaults go out through Send and not through the setters. A setter would return early if the
// field already held the default, for example m_fog still true from an earlier device, and the new
// device would never receive it.
void RENDER_STATE_CACHE::Init(GFX_DEVICE* device, const GFX_CAPS& caps) {
  m_device = device;
  m_caps = caps;
  // Linear fog is computed from the fog table where the device has one and per vertex otherwise.
  // Zeroed caps therefore select vertex fog.
  if (caps.rasterCaps & GFX_PRASTERCAPS_FOGTABLE)
    Send(GFX_RS_FOGTABLEMODE, GFX_FOG_LINEAR);
  else
    Send(GFX_RS_FOGVERTEXMODE, GFX_FOG_LINEAR);
  Send(GFX_RS_NORMALIZENORMALS, 0);
  // Ties each cached flag to its device state and one shared value, so the stored default and the
  // sent default cannot differ.
  struct BOOL_DEFAULT {
    bool* cached;
    uint32_t state;
    bool value;
  };
  const BOOL_DEFAULT first[] = {{&m_colorVertex, GFX_RS_COLORVERTEX, true}, {&m_specular, GFX_RS_SPECULARENABLE, true},
                                {&m_lighting, GFX_RS_LIGHTING, true},       {&m_alphaTest, GFX_RS_ALPHATESTENABLE, true},
                                {&m_dither, GFX_RS_DITHERENABLE, true},     {&m_alphaBlend, GFX_RS_ALPHABLENDENABLE, true}};
  for (const BOOL_DEFAULT& entry : first) {
    *entry.cached = entry.value;
    Send(entry.state, entry.value ? 1 : 0);
  }
  // Selector 0 reaches the default case of SetColorWriteChannel, which means all four channels. It
  // has to agree with the mask sent below.
  m_colorWriteSelector = 0;
  m_colorWriteOn = true;
  Send(GFX_RS_COLORWRITEENABLE, GFX_COLORWRITE_RED | GFX_COLORWRITE_GREEN | GFX_COLORWRITE_BLUE | GFX_COLORWRITE_ALPHA);
  const BOOL_DEFAULT second[] = {{&m_fog, GFX_RS_FOGENABLE, true}, {&m_zWrite, GFX_RS_ZWRITEENABLE, true},
                                 {&m_zTest, GFX_RS_ZENABLE, true}};
  for (const BOOL_DEFAULT& entry : second) {
    *entry.cached = entry.value;
    Send(entry.state, entry.value ? 1 : 0);
  }
  m_wireframe = false;
  Send(GFX_RS_FILLMODE, GFX_FILL_SOLID);
  m_stencil = false;
  Send(GFX_RS_STENCILENABLE, 0);
  m_pointSprite = false;
  Send(GFX_RS_POINTSPRITEENABLE, 0);
  m_pointSize = 10.0f;
  Send(GFX_RS_POINTSIZE, FloatBits(10.0f));
  // Point size is scaled by distance. With factors 0, 0 and 1 the fixed-function formula divides
  // by the square root of the squared distance, so a point twice as far away is drawn half as
  // large.
  Send(GFX_RS_POINTSCALEENABLE, 1);
  Send(GFX_RS_POINTSCALE_A, FloatBits(0.0f));
  Send(GFX_RS_POINTSCALE_B, FloatBits(0.0f));
  Send(GFX_RS_POINTSCALE_C, FloatBits(1.0f));
  m_fogStart = 0.0f;
  Send(GFX_RS_FOGSTART, FloatBits(0.0f));
  m_fogEnd = 1000.0f;
  Send(GFX_RS_FOGEND, FloatBits(1000.0f));
  m_textureFactor = 0xFFFFFFFFu;
  Send(GFX_RS_TEXTUREFACTOR, m_textureFactor);
  m_ambient = 0xFF000000u;
  Send(GFX_RS_AMBIENT, m_ambient);
  m_fogColor = 0xFFFFFFFFu;
  Send(GFX_RS_FOGCOLOR, m_fogColor);
  // The table must be filled before the four sends below read entry 0 from it.
  const uint32_t sources[3] = {GFX_MCS_MATERIAL, GFX_MCS_COLOR1, GFX_MCS_COLOR2};
  memcpy(m_materialSources, sources, sizeof(sources));
  m_ambientSource = m_diffuseSource = m_specularSource = m_emissiveSource = 0;
  Send(GFX_RS_AMBIENTMATERIALSOURCE, m_materialSources[0]);
  Send(GFX_RS_DIFFUSEMATERIALSOURCE, m_materialSources[0]);
  Send(GFX_RS_SPECULARMATERIALSOURCE, m_materialSources[0]);
  Send(GFX_RS_EMISSIVEMATERIALSOURCE, m_materialSources[0]);
  const uint32_t ops[5] = {GFX_BLENDOP_ADD, GFX_BLENDOP_SUBTRACT, GFX_BLENDOP_REVSUBTRACT, GFX_BLENDOP_MIN,
                           GFX_BLENDOP_MAX};
  memcpy(m_blendOps, ops, sizeof(ops));
  m_blendOp = 0;
  Send(GFX_RS_BLENDOP, m_blendOps[0]);
  // The cache holds the index 1 while the device gets GFX_BLEND_ONE directly, because
  // m_blendFactors is filled only at the end. The two must stay in step with the table order. One
  // and zero with an add let the source replace the target, so blending starts enabled but has no
  // visible effect.
  m_sourceBlend = 1;
  Send(GFX_RS_SRCBLEND, GFX_BLEND_ONE);
  m_destBlend = 0;
  Send(GFX_RS_DESTBLEND, GFX_BLEND_ZERO);
  const uint32_t factors[6] = {GFX_BLEND_ZERO,     GFX_BLEND_ONE,       GFX_BLEND_SRCALPHA,
                               GFX_BLEND_INVSRCALPHA, GFX_BLEND_DESTALPHA, GFX_BLEND_INVDESTALPHA};
  memcpy(m_blendFactors, factors, sizeof(factors));
}

// The pointer must be the field that mirrors this state. With a wrong pair, a later comparison
// would skip a change the device still needs.
void RENDER_STATE_CACHE::SetBool(bool* cached, bool on, uint32_t state) {
  if (*cached == on) return;
  *cached = on;
  Send(state, on ? 1 : 0);
}

// Values are compared as floats, not as bits: a NaN never equals itself and is sent on every call,
// while -0.0f after 0.0f counts as unchanged.
void RENDER_STATE_CACHE::SetFloat(float* cached, float value, uint32_t state) {
  if (*cached == value) return;
  *cached = value;
  Send(state, FloatBits(value));
}

void RENDER_STATE_CACHE::SetColour(uint32_t* cached, uint32_t colour, uint32_t state) {
  if (*cached == colour) return;
  *cached = colour;
  Send(state, colour);
}

// The cache keeps the index and the device gets the table entry. SetSourceBlend(2) stores 2 and
// sends GFX_BLEND_SRCALPHA; SetSourceBlend(6) changes neither. The size must be the true length of
// the table, as it is the only bound on the read.
void RENDER_STATE_CACHE::SetIndexed(uint32_t* cached, uint32_t index, const uint32_t* table, uint32_t size,
                                    uint32_t state) {
  if (index >= size || *cached == index) return;
  *cached = index;
  Send(state, table[index]);
}

void RENDER_STATE_CACHE::SetColorVertex(bool on) { SetBool(&m_colorVertex, on, GFX_RS_COLORVERTEX); }
void RENDER_STATE_CACHE::SetSpecularEnable(bool on) { SetBool(&m_specular, on, GFX_RS_SPECULARENABLE); }
void RENDER_STATE_CACHE::SetLighting(bool on) { SetBool(&m_lighting, on, GFX_RS_LIGHTING); }
void RENDER_STATE_CACHE::SetAlphaTestEnable(bool on) { SetBool(&m_alphaTest, on, GFX_RS_ALPHATESTENABLE); }
void RENDER_STATE_CACHE::SetAlphaBlendEnable(bool on) { SetBool(&m_alphaBlend, on, GFX_RS_ALPHABLENDENABLE); }
void RENDER_STATE_CACHE::SetDitherEnable(bool on) { SetBool(&m_dither, on, GFX_RS_DITHERENABLE); }
void RENDER_STATE_CACHE::SetFogEnable(bool on) { SetBool(&m_fog, on, GFX_RS_FOGENABLE); }
void RENDER_STATE_CACHE::SetZWriteEnable(bool on) { SetBool(&m_zWrite, on, GFX_RS_ZWRITEENABLE); }
void RENDER_STATE_CACHE::SetZEnable(bool on) { SetBool(&m_zTest, on, GFX_RS_ZENABLE); }
void RENDER_STATE_CACHE::SetStencilEnable(bool on) { SetBool(&m_stencil, on, GFX_RS_STENCILENABLE); }
void RENDER_STATE_CACHE::SetPointSpriteEnable(bool on) { SetBool(&m_pointSprite, on, GFX_RS_POINTSPRITEENABLE); }

// Does not go through SetBool because the fill mode takes one of two named device values, not 1 or
// 0.
void RENDER_STATE_CACHE::SetWireframe(bool on) {
  if (m_wireframe == on) return;
  m_wireframe = on;
  Send(GFX_RS_FILLMODE, on ? GFX_FILL_WIREFRAME : GFX_FILL_SOLID);
}

void RENDER_STATE_CACHE::SetPointSize(float size) { SetFloat(&m_pointSize, size, GFX_RS_POINTSIZE); }
void RENDER_STATE_CACHE::SetFogStart(float start) { SetFloat(&m_fogStart, start, GFX_RS_FOGSTART); }
void RENDER_STATE_CACHE::SetFogEnd(float end) { SetFloat(&m_fogEnd, end, GFX_RS_FOGEND); }
void RENDER_STATE_CACHE::SetAmbient(uint32_t colour) { SetColour(&m_ambient, colour, GFX_RS_AMBIENT); }
void RENDER_STATE_CACHE::SetFogColor(uint32_t colour) { SetColour(&m_fogColor, colour, GFX_RS_FOGCOLOR); }
void RENDER_STATE_CACHE::SetTextureFactor(uint32_t colour) {
  SetColour(&m_textureFactor, colour, GFX_RS_TEXTUREFACTOR);
}

// The literal sizes here and in the setters below repeat the array lengths in the class, so a
// table that grows needs its number changed as well.
void RENDER_STATE_CACHE::SetBlendOp(uint32_t index) { SetIndexed(&m_blendOp, index, m_blendOps, 5, GFX_RS_BLENDOP); }
void RENDER_STATE_CACHE::SetSourceBlend(uint32_t index) {
  SetIndexed(&m_sourceBlend, index, m_blendFactors, 6, GFX_RS_SRCBLEND);
}
void RENDER_STATE_CACHE::SetDestBlend(uint32_t index) {
  SetIndexed(&m_destBlend, index, m_blendFactors, 6, GFX_RS_DESTBLEND);
}
void RENDER_STATE_CACHE::SetAmbientMaterialSource(uint32_t index) {
  SetIndexed(&m_ambientSource, index, m_materialSources, 3, GFX_RS_AMBIENTMATERIALSOURCE);
}
void RENDER_STATE_CACHE::SetDiffuseMaterialSource(uint32_t index) {
  SetIndexed(&m_diffuseSource, index, m_materialSources, 3, GFX_RS_DIFFUSEMATERIALSOURCE);
}
void RENDER_STATE_CACHE::SetSpecularMaterialSource(uint32_t index) {
  SetIndexed(&m_specularSource, index, m_materialSources, 3, GFX_RS_SPECULARMATERIALSOURCE);
}
void RENDER_STATE_CACHE::SetEmissiveMaterialSource(uint32_t index) {
  SetIndexed(&m_emissiveSource, index, m_materialSources, 3, GFX_RS_EMISSIVEMATERIALSOURCE);
}

// Selectors are compared, not the masks they produce. Going from 0 to 7 stores 7 and sends the
// same four-channel mask again.
void RENDER_STATE_CACHE::SetColorWriteChannel(uint32_t selector) {
  if (selector == m_colorWriteSelector) return;
  m_colorWriteSelector = selector;
  uint32_t channels;
  switch (selector) {
    case 1: channels = GFX_COLORWRITE_RED | GFX_COLORWRITE_GREEN | GFX_COLORWRITE_BLUE; break;
    case 2: channels = GFX_COLORWRITE_RED; break;
    case 3: channels = GFX_COLORWRITE_GREEN; break;
    case 4: channels = GFX_COLORWRITE_BLUE; break;
    case 5: channels = GFX_COLORWRITE_ALPHA; break;
    case 6: channels = 0; break;
    default:
      channels = GFX_COLORWRITE_RED | GFX_COLORWRITE_GREEN | GFX_COLORWRITE_BLUE | GFX_COLORWRITE_ALPHA;
      break;
  }
  // Writing a single channel still counts as on; only selector 6 clears the flag.
  m_colorWriteOn = selector != 6;
  Send(GFX_RS_COLORWRITEENABLE, channels);
}

// Turning writes back on does not bring back the earlier selector. After selector 2, a false and
// then a true leave selector 1, so green and blue are written as well.
void RENDER_STATE_CACHE::EnableColorWrite(bool on) { SetColorWriteChannel(on ? 1 : 6); }

// ---------------------------------------------------------------- texture stages

void TEXTURE_STAGE_CACHE::SendStage(uint32_t stage, uint32_t state, uint32_t value) {
  if (m_device != nullptr) m_device->SetTextureStageState(stage, state, value);
}

// Floats bypass SetStage, so the stage range is checked here. No copy is kept, which is why equal
// values are sent again.
void TEXTURE_STAGE_CACHE::SendFloat(uint32_t stage, uint32_t state, float value) {
  if (stage < STAGES) SendStage(stage, state, FloatBits(value));
}

// The position of an entry is the index callers pass, so reordering a table silently changes their
// meaning. Argument 6, for instance, is the texture's alpha, replicated and complemented.
void TEXTURE_STAGE_CACHE::SetDefaults() {
  const uint32_t arguments[9] = {GFX_TA_CURRENT,
                                 GFX_TA_DIFFUSE,
                                 GFX_TA_SPECULAR,
                                 GFX_TA_TEXTURE,
                                 GFX_TA_TFACTOR,
                                 GFX_TA_TEXTURE | GFX_TA_ALPHAREPLICATE,
                                 GFX_TA_TEXTURE | GFX_TA_COMPLEMENT | GFX_TA_ALPHAREPLICATE,
                                 GFX_TA_CURRENT | GFX_TA_ALPHAREPLICATE,
                                 GFX_TA_CURRENT | GFX_TA_COMPLEMENT | GFX_TA_ALPHAREPLICATE};
  memcpy(m_arguments, arguments, sizeof(arguments));
  const uint32_t operations[11] = {GFX_TOP_DISABLE,   GFX_TOP_SELECTARG1, GFX_TOP_SELECTARG2,
                                   GFX_TOP_MODULATE,  GFX_TOP_MODULATE2X, GFX_TOP_ADD,
                                   GFX_TOP_MODULATEALPHA_ADDCOLOR,        GFX_TOP_BUMPENVMAP,
                                   GFX_TOP_DOTPRODUCT3, GFX_TOP_SUBTRACT, GFX_TOP_ADDSIGNED};
  memcpy(m_operations, operations, sizeof(operations));
  const uint32_t addresses[4] = {GFX_TADDRESS_WRAP, GFX_TADDRESS_MIRROR, GFX_TADDRESS_CLAMP, GFX_TADDRESS_BORDER};
  memcpy(m_addresses, addresses, sizeof(addresses));
}

void TEXTURE_STAGE_CACHE::Init(GFX_DEVICE* device) {
  m_device = device;
  SetDefaults();
  // SetStageCount must come before this, because the count starts at 0 and the loop would then
  // initialise no stage.
  for (uint32_t stage = 0; stage < m_stageCount; ++stage) {
    // Index 0 is the disabled operation and the current argument, matching the entries sent just
    // below.
    m_colorOp[stage] = m_colorArg1[stage] = m_colorArg2[stage] = 0;
    m_alphaOp[stage] = m_alphaArg1[stage] = m_alphaArg2[stage] = 0;
    SendStage(stage, GFX_TSS_COLOROP, m_operations[0]);
    SendStage(stage, GFX_TSS_COLORARG1, m_arguments[0]);
    SendStage(stage, GFX_TSS_COLORARG2, m_arguments[0]);
    SendStage(stage, GFX_TSS_ALPHAOP, m_operations[0]);
    SendStage(stage, GFX_TSS_ALPHAARG1, m_arguments[0]);
    SendStage(stage, GFX_TSS_ALPHAARG2, m_arguments[0]);
    m_texCoordIndex[stage] = 0;
    SendStage(stage, GFX_TSS_TEXCOORDINDEX, 0);
    m_address[stage] = 0;
    if (m_device != nullptr) {
      m_device->SetSamplerState(stage, GFX_SAMP_ADDRESSU, m_addresses[0]);
      m_device->SetSamplerState(stage, GFX_SAMP_ADDRESSV, m_addresses[0]);
      m_device->SetSamplerState(stage, GFX_SAMP_ADDRESSW, m_addresses[0]);
    }
    m_transformFlags[stage] = GFX_TTFF_DISABLE;
    SendStage(stage, GFX_TSS_TEXTURETRANSFORMFLAGS, GFX_TTFF_DISABLE);
    // Mode 2 stands for linear in all three filters, so it must agree with the filter values
    // stored and sent below.
    m_filter[stage] = 2;
    m_minFilter[stage] = m_magFilter[stage] = m_mipFilter[stage] = GFX_TEXF_LINEAR;
    // The device gets 1 below while the cache holds 0. SetFilter only ever asks for 2 or more, so
    // the first anisotropic mode is always sent.
    m_anisotropy[stage] = 0;
    if (m_device != nullptr) {
      m_device->SetSamplerState(stage, GFX_SAMP_MINFILTER, GFX_TEXF_LINEAR);
      m_device->SetSamplerState(stage, GFX_SAMP_MAGFILTER, GFX_TEXF_LINEAR);
      m_device->SetSamplerState(stage, GFX_SAMP_MIPFILTER, GFX_TEXF_LINEAR);
      m_device->SetSamplerState(stage, GFX_SAMP_MAXMIPLEVEL, 0);
      m_device->SetSamplerState(stage, GFX_SAMP_MAXANISOTROPY, 1);
    }
  }
}

// The cached pointer is an array with one entry per stage, so the stage test has to come first in
// the condition to keep the read in bounds.
void TEXTURE_STAGE_CACHE::SetStage(uint32_t* cached, uint32_t stage, uint32_t index, const uint32_t* table,
                                   uint32_t size, uint32_t state) {
  if (stage >= STAGES || index >= size || cached[stage] == index) return;
  cached[stage] = index;
  SendStage(stage, state, table[index]);
}

void TEXTURE_STAGE_CACHE::SetColorOp(uint32_t stage, uint32_t operation) {
  SetStage(m_colorOp, stage, operation, m_operations, 11, GFX_TSS_COLOROP);
}
void TEXTURE_STAGE_CACHE::SetAlphaOp(uint32_t stage, uint32_t operation) {
  SetStage(m_alphaOp, stage, operation, m_operations, 11, GFX_TSS_ALPHAOP);
}
void TEXTURE_STAGE_CACHE::SetColorArg1(uint32_t stage, uint32_t argument) {
  SetStage(m_colorArg1, stage, argument, m_arguments, 9, GFX_TSS_COLORARG1);
}
void TEXTURE_STAGE_CACHE::SetColorArg2(uint32_t stage, uint32_t argument) {
  SetStage(m_colorArg2, stage, argument, m_arguments, 9, GFX_TSS_COLORARG2);
}
void TEXTURE_STAGE_CACHE::SetAlphaArg1(uint32_t stage, uint32_t argument) {
  SetStage(m_alphaArg1, stage, argument, m_arguments, 9, GFX_TSS_ALPHAARG1);
}
void TEXTURE_STAGE_CACHE::SetAlphaArg2(uint32_t stage, uint32_t argument) {
  SetStage(m_alphaArg2, stage, argument, m_arguments, 9, GFX_TSS_ALPHAARG2);
}

// Each part is compared on its own, so changing only the second argument costs one device call.
void TEXTURE_STAGE_CACHE::SetColorOperation(uint32_t stage, uint32_t operation, uint32_t argument1,
                                            uint32_t argument2) {
  SetColorOp(stage, operation);
  SetColorArg1(stage, argument1);
  SetColorArg2(stage, argument2);
}
// Leaves the second argument as it was, which suits operations that read only the first, such as
// index 1.
void TEXTURE_STAGE_CACHE::SetColorOperation1(uint32_t stage, uint32_t operation, uint32_t argument1) {
  SetColorOp(stage, operation);
  SetColorArg1(stage, argument1);
}
void TEXTURE_STAGE_CACHE::SetAlphaOperation(uint32_t stage, uint32_t operation, uint32_t argument1,
                                            uint32_t argument2) {
  SetAlphaOp(stage, operation);
  SetAlphaArg1(stage, argument1);
  SetAlphaArg2(stage, argument2);
}
void TEXTURE_STAGE_CACHE::SetAlphaOperation1(uint32_t stage, uint32_t operation, uint32_t argument1) {
  SetAlphaOp(stage, operation);
  SetAlphaArg1(stage, argument1);
}

// The flags are device values with no table behind them, so only the stage is checked and the
// value passes unchanged.
void TEXTURE_STAGE_CACHE::SetTextureTransformFlags(uint32_t stage, uint32_t flags) {
  if (stage >= STAGES || m_transformFlags[stage] == flags) return;
  m_transformFlags[stage] = flags;
  SendStage(stage, GFX_TSS_TEXTURETRANSFORMFLAGS, flags);
}

void TEXTURE_STAGE_CACHE::SetTexCoordIndex(uint32_t stage, uint32_t index) {
  if (stage >= STAGES || m_texCoordIndex[stage] == index) return;
  m_texCoordIndex[stage] = index;
  SendStage(stage, GFX_TSS_TEXCOORDINDEX, index);
}

// One cached index covers U, V and W, so the three axes must always be sent together.
void TEXTURE_STAGE_CACHE::SetAddressMode(uint32_t stage, uint32_t index) {
  if (stage >= STAGES || index >= 4 || m_address[stage] == index) return;
  m_address[stage] = index;
  if (m_device == nullptr) return;
  m_device->SetSamplerState(stage, GFX_SAMP_ADDRESSU, m_addresses[index]);
  m_device->SetSamplerState(stage, GFX_SAMP_ADDRESSV, m_addresses[index]);
  m_device->SetSamplerState(stage, GFX_SAMP_ADDRESSW, m_addresses[index]);
}

// Does not check the stage; SetFilter has done so before calling. It caches device values, so two
// modes that share a filter do not send it twice.
void TEXTURE_STAGE_CACHE::SetSampler(uint32_t* cached, uint32_t stage, uint32_t value, uint32_t state) {
  if (cached[stage] == value) return;
  cached[stage] = value;
  if (m_device != nullptr) m_device->SetSamplerState(stage, state, value);
}

// Works in two levels: the mode is compared first, then each sampler value it expands to. Going
// from mode 2 to mode 5 gives 1 << 3 = 8 and sends only the anisotropic minification filter and
// the anisotropy, since magnification and mip filters stay linear.
void TEXTURE_STAGE_CACHE::SetFilter(uint32_t stage, uint32_t mode) {
  if (stage >= STAGES || m_filter[stage] == mode) return;
  m_filter[stage] = mode;
  uint32_t minFilter = GFX_TEXF_POINT, magFilter = GFX_TEXF_POINT, mipFilter = GFX_TEXF_POINT, anisotropy = 0;
  if (mode == 1 || mode == 2) {
    minFilter = magFilter = GFX_TEXF_LINEAR;
    mipFilter = mode == 2 ? GFX_TEXF_LINEAR : GFX_TEXF_POINT;
  } else if (mode >= 3 && mode <= 6) {
    minFilter = GFX_TEXF_ANISOTROPIC;
    magFilter = mipFilter = GFX_TEXF_LINEAR;
    anisotropy = 1u << (mode - 2);
  }
  SetSampler(m_minFilter, stage, minFilter, GFX_SAMP_MINFILTER);
  SetSampler(m_magFilter, stage, magFilter, GFX_SAMP_MAGFILTER);
  SetSampler(m_mipFilter, stage, mipFilter, GFX_SAMP_MIPFILTER);
  // Other modes leave the last anisotropy on the device and in the cache, so going from mode 3 to
  // 0 and back does not send the 2 again.
  if (anisotropy != 0) SetSampler(m_anisotropy, stage, anisotropy, GFX_SAMP_MAXANISOTROPY);
}

void TEXTURE_STAGE_CACHE::SetBumpEnvMat00(uint32_t stage, float value) {
  SendFloat(stage, GFX_TSS_BUMPENVMAT00, value);
}
void TEXTURE_STAGE_CACHE::SetBumpEnvMat01(uint32_t stage, float value) {
  SendFloat(stage, GFX_TSS_BUMPENVMAT01, value);
}
void TEXTURE_STAGE_CACHE::SetBumpEnvMat10(uint32_t stage, float value) {
  SendFloat(stage, GFX_TSS_BUMPENVMAT10, value);
}
void TEXTURE_STAGE_CACHE::SetBumpEnvMat11(uint32_t stage, float value) {
  SendFloat(stage, GFX_TSS_BUMPENVMAT11, value);
}

}  // namespace VYN
