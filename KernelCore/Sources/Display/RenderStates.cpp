// The render context's states, transforms, viewport, clearing, lights,
// materials, texture binding and vertex blending: engine values go through
// fixed tables to the device's values.

#include <cmath>
#include <cstring>

#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Render/GraphicsStates.h"

namespace VYN {

using namespace PLATFORM;

namespace {

// The engine's cull mode is the position in this table, so the order is part of the interface.
constexpr uint32_t kCullModes[] = {GFX_CULL_NONE, GFX_CULL_CW, GFX_CULL_CCW};
// Shared by the depth, alpha and stencil tests. ApplyDeviceDefaults names entries 0, 4 and 7 by
// number, so they must keep their places.
constexpr uint32_t kComparisons[] = {GFX_CMP_ALWAYS,  GFX_CMP_NEVER,        GFX_CMP_EQUAL, GFX_CMP_NOTEQUAL,
                                     GFX_CMP_GREATER, GFX_CMP_GREATEREQUAL, GFX_CMP_LESS,  GFX_CMP_LESSEQUAL};
constexpr uint32_t kStencilOps[] = {GFX_STENCILOP_KEEP, GFX_STENCILOP_ZERO, GFX_STENCILOP_REPLACE,
                                    GFX_STENCILOP_INCR, GFX_STENCILOP_DECR, GFX_STENCILOP_INVERT};
constexpr uint32_t kLightTypes[] = {GFX_LIGHT_POINT, GFX_LIGHT_DIRECTIONAL, GFX_LIGHT_SPOT};

// The length is deduced from the array, so the check follows a table when it grows. Negative
// values are ruled out before the cast, which would turn them into huge ones.
template <size_t N>
bool InTable(int32_t index, const uint32_t (&)[N]) {
  return index >= 0 && static_cast<size_t>(index) < N;
}

// Copies the elements as they lie, without transposing, so both matrix types must share the same
// element type and order.
GFX_MATRIX ToDevice(const MATRIX& matrix) {
  GFX_MATRIX out;
  memcpy(out.m, matrix.m, sizeof(out.m));
  return out;
}

// The identity with z negated, made on first use.
const MATRIX& ZFlip() {
  static const MATRIX s_flip = [] {
    MATRIX flip = MATRIX::IDENTITY;
    flip.m[2][2] = -1.0f;
    return flip;
  }();
  return s_flip;
}

// Zero gives zero, so value * SignOf(value) is the absolute value for every ordinary input.
float SignOf(float value) { return value > 0.0f ? 1.0f : (value < 0.0f ? -1.0f : 0.0f); }

}  // namespace

// ---------------------------------------------------------------- render states

void RENDER_CONTEXT::SetCullMode(int32_t mode) {
  // While culling is not allowed, every requested mode becomes none and is sent without a
  // comparison, even if the index is already 0.
  if (!m_cullingAllowed) {
    if (m_device != nullptr) m_device->SetRenderState(GFX_RS_CULLMODE, GFX_CULL_NONE);
    m_cullIndex = 0;
    return;
  }
  if (!InTable(mode, kCullModes) || mode == m_cullIndex) return;
  // A refused mode is not stored, so the next call with the same mode tries again instead of being
  // taken as unchanged.
  if (m_device != nullptr && GfxFailed(m_device->SetRenderState(GFX_RS_CULLMODE, kCullModes[mode]))) return;
  m_cullIndex = mode;
}

// Allowing culling again sends nothing by itself; the next SetCullMode with a mode other than 0
// takes effect.
void RENDER_CONTEXT::SetCullingAllowed(bool allowed) {
  m_cullingAllowed = allowed;
  if (!allowed) SetCullMode(0);
}

namespace {
// Sends a table value for a stored engine value; true when it is stored.
template <size_t N>
bool SendIndexed(GFX_DEVICE* device, uint32_t state, int32_t value, int32_t stored, const uint32_t (&table)[N]) {
  if (!InTable(value, table) || value == stored) return false;
  // Without a device the value counts as accepted and the caller stores it; after a refusal the
  // caller keeps the old one.
  return device == nullptr || !GfxFailed(device->SetRenderState(state, table[value]));
}
}  // namespace

void RENDER_CONTEXT::SetZFunc(int32_t comparison, int32_t) {
  if (SendIndexed(m_device, GFX_RS_ZFUNC, comparison, m_zFunc, kComparisons)) m_zFunc = comparison;
}

void RENDER_CONTEXT::SetAlphaFunc(int32_t comparison, int32_t) {
  if (SendIndexed(m_device, GFX_RS_ALPHAFUNC, comparison, m_alphaFunc, kComparisons)) m_alphaFunc = comparison;
}

void RENDER_CONTEXT::SetAlphaRef(uint8_t reference, int32_t) {
  if (reference == m_alphaRef) return;
  if (m_device != nullptr && GfxFailed(m_device->SetRenderState(GFX_RS_ALPHAREF, reference))) return;
  m_alphaRef = reference;
}

void RENDER_CONTEXT::SetStencilEnable(bool on) {
  // Without a stencil buffer the request is dropped before it reaches the cache, so the cached
  // flag does not change.
  if (m_stencilAvailable) m_stateCache.SetStencilEnable(on);
}

// m_stencilStates holds engine values by slot: 0 fail, 1 depth fail, 2 pass, 3 comparison, 4
// reference.
void RENDER_CONTEXT::SetStencilFail(int32_t operation) {
  if (SendIndexed(m_device, GFX_RS_STENCILFAIL, operation, m_stencilStates[0], kStencilOps))
    m_stencilStates[0] = operation;
}

void RENDER_CONTEXT::SetStencilZFail(int32_t operation) {
  if (SendIndexed(m_device, GFX_RS_STENCILZFAIL, operation, m_stencilStates[1], kStencilOps))
    m_stencilStates[1] = operation;
}

void RENDER_CONTEXT::SetStencilPass(int32_t operation) {
  if (SendIndexed(m_device, GFX_RS_STENCILPASS, operation, m_stencilStates[2], kStencilOps))
    m_stencilStates[2] = operation;
}

void RENDER_CONTEXT::SetStencilFunc(int32_t comparison) {
  if (SendIndexed(m_device, GFX_RS_STENCILFUNC, comparison, m_stencilStates[3], kComparisons))
    m_stencilStates[3] = comparison;
}

// Passes the device's result to the caller; an unchanged reference or a missing device reports
// GFX_OK.
int32_t RENDER_CONTEXT::SetStencilRef(int32_t reference) {
  if (reference == m_stencilStates[4]) return GFX_OK;
  GFX_RESULT result =
      m_device != nullptr ? m_device->SetRenderState(GFX_RS_STENCILREF, static_cast<uint32_t>(reference)) : GFX_OK;
  if (!GfxFailed(result)) m_stencilStates[4] = reference;
  return result;
}

void RENDER_CONTEXT::SetStencilMask(uint32_t mask) {
  if (mask == m_stencilMask) return;
  if (m_device != nullptr && GfxFailed(m_device->SetRenderState(GFX_RS_STENCILMASK, mask))) return;
  m_stencilMask = mask;
}

// The matrix count is one more than the weights, because the last weight is implied as the
// remainder to one. Two weights send 2 and give a count of 3. Zero weights switch blending off
// even when enable is true.
void RENDER_CONTEXT::SetVertexBlend(uint32_t weights, bool enable) {
  // When blending is already off, a further request to disable it returns here whatever the weight
  // count; when on, the count must match too.
  if (enable == m_vertexBlend && (!m_vertexBlend || m_blendMatrixCount == weights + 1)) return;
  if (weights > 3) return;
  if (weights == 0) {
    if (m_device != nullptr) m_device->SetRenderState(GFX_RS_VERTEXBLEND, GFX_VBF_DISABLE);
    m_vertexBlend = false;
    m_blendMatrixCount = 0;
    return;
  }
  // The weight count is itself the device value for one to three weights.
  if (m_device != nullptr) m_device->SetRenderState(GFX_RS_VERTEXBLEND, enable ? weights : GFX_VBF_DISABLE);
  m_vertexBlend = enable;
  m_blendMatrixCount = enable ? weights + 1 : 0;
}

void RENDER_CONTEXT::SetTexture(int32_t stage, KCORE::TEXTURE_DX* texture) {
  if (stage < 0 || stage >= 4) return;
  // The same pointer is bound again when the texture reports a change, because its device texture
  // may no longer be the one that was bound.
  if (m_boundTextures[stage] == texture && (texture == nullptr || !texture->IsChanged())) return;
  m_boundTextures[stage] = texture;
  if (m_device != nullptr)
    m_device->SetTexture(static_cast<uint32_t>(stage), texture != nullptr ? texture->GetDeviceTexture() : nullptr);
  // Clearing the flag lets the next call with this texture take the early return.
  if (texture != nullptr) texture->SetChanged(false);
}

// ---------------------------------------------------------------- transforms

namespace {
// A null matrix means identity. Nothing is compared, so every call reaches the device.
void StoreAndSend(GFX_DEVICE* device, MATRIX* stored, const MATRIX* matrix, uint32_t transform) {
  *stored = matrix != nullptr ? *matrix : MATRIX::IDENTITY;
  if (device != nullptr) device->SetTransform(transform, ToDevice(*stored));
}
}  // namespace

void RENDER_CONTEXT::SetWorldMatrix(const MATRIX* matrix) { StoreAndSend(m_device, &m_world, matrix, GFX_TS_WORLD); }
void RENDER_CONTEXT::SetWorldMatrix1(const MATRIX* matrix) {
  StoreAndSend(m_device, &m_blendWorld[0], matrix, GFX_TS_WORLD1);
}
void RENDER_CONTEXT::SetWorldMatrix2(const MATRIX* matrix) {
  StoreAndSend(m_device, &m_blendWorld[1], matrix, GFX_TS_WORLD2);
}
void RENDER_CONTEXT::SetWorldMatrix3(const MATRIX* matrix) {
  StoreAndSend(m_device, &m_blendWorld[2], matrix, GFX_TS_WORLD3);
}
void RENDER_CONTEXT::SetProjectionMatrix(const MATRIX* matrix) {
  StoreAndSend(m_device, &m_projection, matrix, GFX_TS_PROJECTION);
}

// The stored view stays without the z flip, so GetTransform(4) returns the matrix as the caller
// gave it. Only the device's copy combines it with ZFlip, which is why StoreAndSend is not used
// here.
void RENDER_CONTEXT::SetViewMatrix(const MATRIX* matrix) {
  m_view = matrix != nullptr ? *matrix : MATRIX::IDENTITY;
  if (m_device == nullptr) return;
  // Setting replaces the old view and multiplying then adds to it, so the flip must go first.
  m_device->SetTransform(GFX_TS_VIEW, ToDevice(ZFlip()));
  m_device->MultiplyTransform(GFX_TS_VIEW, ToDevice(m_view));
}

// Texture matrices are not stored, so a call without a device has no effect and GetTransform
// cannot return them.
void RENDER_CONTEXT::SetTransform(int32_t index, const MATRIX& matrix) {
  if (index < 0 || index > 3 || m_device == nullptr) return;
  m_device->SetTransform(GFX_TS_TEXTURE0 + static_cast<uint32_t>(index), ToDevice(matrix));
}

// Returns a pointer to the live member, so its contents change with the next setter. Kinds 1 to 3
// map to m_blendWorld entries 0 to 2.
const MATRIX* RENDER_CONTEXT::GetTransform(int32_t kind) const {
  switch (kind) {
    case 0: return &m_world;
    case 1:
    case 2:
    case 3: return &m_blendWorld[kind - 1];
    case 4: return &m_view;
    case 5: return &m_projection;
    default: return nullptr;
  }
}

// Builds a perspective matrix for row vectors with depth from 0 to 1. The two distances must
// differ and the angle, in radians, must not be zero, as both end up in divisors.
void RENDER_CONTEXT::SetProjection(float fieldOfView, float nearDistance, float farDistance, float aspect) {
  m_fieldOfView = fieldOfView;
  m_near = nearDistance;
  m_far = farDistance;
  // An aspect of 0 keeps the current one.
  if (aspect != 0.0f) m_viewportAspect = aspect;
  // With near 1 and far 101, q is 1.01. A point at z = 1 gets 1.01 - 1.01 = 0, and one at z = 101
  // gets 102.01 - 1.01 = 101, which divided by w = 101 is 1.
  float q = farDistance / (farDistance - nearDistance);
  float c = 1.0f / std::tan(fieldOfView * 0.5f);
  MATRIX projection;
  memset(projection.m, 0, sizeof(projection.m));
  projection.m[0][0] = c / m_viewportAspect;
  projection.m[1][1] = c;
  projection.m[2][2] = q;
  projection.m[2][3] = 1.0f;
  projection.m[3][2] = -nearDistance * q;
  SetProjectionMatrix(&projection);
}

// There is one slot, so a second save overwrites the first. RestoreProjection rebuilds the matrix
// from these four numbers.
void RENDER_CONTEXT::SaveProjection() {
  m_savedProjection[0] = m_fieldOfView;
  m_savedProjection[1] = m_near;
  m_savedProjection[2] = m_far;
  m_savedProjection[3] = m_viewportAspect;
}

void RENDER_CONTEXT::RestoreProjection() {
  SetProjection(m_savedProjection[0], m_savedProjection[1], m_savedProjection[2], m_savedProjection[3]);
}

// Replaces the matrix column that yields depth with the scaled plane, so points on the plane get
// depth 0 and it acts as the near plane. The field of view and distances are untouched, so
// RestoreProjection can still rebuild a plain perspective; the previous matrix can also be set
// back directly.
void RENDER_CONTEXT::SetObliqueNearPlane(MATRIX* previous, const PLANE& plane, const MATRIX& matrix) {
  MATRIX p = m_projection;
  if (previous != nullptr) *previous = p;
  PLANE c = plane;
  // The matrix must take the plane into the space the projection reads its points from, because
  // the plane's terms are combined with projection entries next.
  c.Transform(matrix);
  // Scales the plane so that the far corner of the view volume on the plane's positive side keeps
  // depth 1. For a matrix from SetProjection the factor on c.d works out to 1 / far.
  float s = 1.0f / (c.a * SignOf(c.a) / p.m[0][0] + c.b * SignOf(c.b) / p.m[1][1] + c.c +
                    c.d * (1.0f - p.m[2][2]) / p.m[3][2]);
  p.m[0][2] = c.a * s;
  p.m[1][2] = c.b * s;
  p.m[2][2] = c.c * s;
  p.m[3][2] = c.d * s;
  SetProjectionMatrix(&p);
}

// ---------------------------------------------------------------- viewport and clearing

int32_t RENDER_CONTEXT::SetViewport(uint32_t left, uint32_t top, uint32_t width, uint32_t height, float minZ,
                                    float maxZ) {
  // Keeps the height at one or more for the stored viewport as well as the device.
  if (height == 0) height = 1;
  m_viewport[0] = left;
  m_viewport[1] = top;
  m_viewport[2] = width;
  m_viewport[3] = height;
  m_viewportCentre[0] = left + width / 2;
  m_viewportCentre[1] = top + height / 2;
  if (m_device == nullptr) return GFX_OK;
  return m_device->SetViewport(GFX_VIEWPORT{left, top, width, height, minZ, maxZ});
}

int32_t RENDER_CONTEXT::Clear(uint32_t flags, const COLOR* colour, float depth, uint32_t stencil) {
  // Asking a device to clear a stencil buffer it does not have would fail the whole call, so the
  // flag is removed first.
  if (!m_stencilAvailable) flags &= ~GFX_CLEAR_STENCIL;
  if (flags == 0) return static_cast<int32_t>(flags);
  if (m_device == nullptr) return GFX_ERR_INVALIDCALL;
  uint32_t packed = colour != nullptr ? colour->value : 0;
  // Inside a BeginViewport and EndViewport pair the clear is limited to the active viewport.
  if (m_viewportActive) return m_device->Clear(0, nullptr, flags, packed, depth, stencil);
  // Outside such a pair the whole display is cleared. SetViewport overwrites m_viewport, so the
  // rectangle is copied before the switch and put back afterwards.
  uint32_t stored[4] = {m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]};
  SetViewport(0, 0, static_cast<uint32_t>(GetDisplayWidth()), static_cast<uint32_t>(GetDisplayHeight()), 0.0f, 1.0f);
  GFX_RESULT result = m_device->Clear(0, nullptr, flags, packed, depth, stencil);
  SetViewport(stored[0], stored[1], stored[2], stored[3], 0.0f, 1.0f);
  return result;
}

bool RENDER_CONTEXT::BeginViewport(VIEWPORT_SETUP setup) {
  if (m_viewportActive) return false;
  m_viewportAspect = setup.aspect;
  // Must be set before the Clear below, which would otherwise widen to the full display.
  m_viewportActive = true;
  SetViewport(setup.left, setup.top, setup.width, setup.height, 0.0f, 1.0f);
  uint32_t flags = (setup.clearColour ? GFX_CLEAR_TARGET : 0) |
                   (setup.clearDepth ? GFX_CLEAR_ZBUFFER | GFX_CLEAR_STENCIL : 0);
  if (flags != 0) {
    // The alpha byte is dropped, so 0xFF336699 clears to 0x00336699; a missing colour clears to 0.
    COLOR colour(setup.colour != nullptr ? setup.colour->value & 0x00FFFFFFu : 0u);
    Clear(flags, &colour, setup.depth, 0);
  }
  return true;
}

bool RENDER_CONTEXT::EndViewport() {
  if (!m_viewportActive) return false;
  m_viewportActive = false;
  if (m_pipeline != nullptr) m_pipeline->ResetDisplayReferences();
  if (GetHooks().resetDisplayReferences != nullptr) GetHooks().resetDisplayReferences(this);
  return true;
}

// ---------------------------------------------------------------- lights and materials

uint32_t RENDER_CONTEXT::GetLightLimit() const {
  // A device limit of 0 counts as eight lights when vertices are processed in software and as none
  // otherwise.
  uint32_t limit = m_lightLimit != 0 ? m_lightLimit : (m_softwareVertexProcessing ? 8u : 0u);
  return limit < 8 ? limit : 8;
}

bool RENDER_CONTEXT::EnableLight(const KCORE::LIGHT_SOURCE* light) {
  if (light == nullptr) return false;
  GFX_LIGHT device{};
  int32_t type = light->GetType();
  // A type outside the table is treated as a point light.
  device.type = InTable(type, kLightTypes) ? kLightTypes[type] : GFX_LIGHT_POINT;
  const COLOR_FLOAT* colours[3] = {&light->GetDiffuse(), &light->GetSpecular(), &light->GetAmbient()};
  float* targets[3] = {device.diffuse, device.specular, device.ambient};
  for (int i = 0; i < 3; ++i) {
    targets[i][0] = colours[i]->r;
    targets[i][1] = colours[i]->g;
    targets[i][2] = colours[i]->b;
    targets[i][3] = 1.0f;
  }
  const VECTOR& position = light->GetPosition();
  const VECTOR& direction = light->GetDirection();
  // Only the fields a light type uses are filled; the others keep the zeros from the initialiser.
  if (device.type != GFX_LIGHT_DIRECTIONAL) {
    device.position[0] = position.x;
    device.position[1] = position.y;
    device.position[2] = position.z;
    device.range = light->GetRange();
    light->GetAttenuation(device.attenuation0, device.attenuation1, device.attenuation2);
  }
  if (device.type != GFX_LIGHT_POINT) {
    device.direction[0] = direction.x;
    device.direction[1] = direction.y;
    device.direction[2] = direction.z;
  }
  if (device.type == GFX_LIGHT_SPOT) {
    device.falloff = light->GetFalloff();
    device.theta = light->GetInnerAngle();
    device.phi = light->GetOuterAngle();
  }
  return EnableDeviceLight(device, light);
}

// Lights take slots in call order, with the current count as the next slot. With a limit of 2, a
// third light returns false and changes nothing.
bool RENDER_CONTEXT::EnableDeviceLight(const GFX_LIGHT& light, const void* record) {
  if (record == nullptr || m_enabledLights >= GetLightLimit()) return false;
  m_lights[m_enabledLights] = record;
  if (m_device != nullptr) {
    m_device->SetLight(m_enabledLights, light);
    m_device->LightEnable(m_enabledLights, true);
  }
  ++m_enabledLights;
  return true;
}

// Enabled lights fill slots 0 up to the count without gaps, so this loop reaches each of them.
void RENDER_CONTEXT::DisableAllLights() {
  for (uint32_t i = 0; i < m_enabledLights; ++i) {
    if (m_device != nullptr) m_device->LightEnable(i, false);
    m_lights[i] = nullptr;
  }
  m_enabledLights = 0;
}

void RENDER_CONTEXT::SetMaterialColors(const COLOR_FLOAT& ambient, const COLOR_FLOAT& diffuse,
                                       const COLOR_FLOAT& specular, const COLOR_FLOAT& emissive, float power) {
  DEVICE_MATERIAL material{};
  // Sources and targets are paired by position and must be listed in the same order, which differs
  // from the parameter order.
  const COLOR_FLOAT* colours[4] = {&diffuse, &ambient, &specular, &emissive};
  float* targets[4] = {material.diffuse, material.ambient, material.specular, material.emissive};
  for (int i = 0; i < 4; ++i) {
    targets[i][0] = colours[i]->r;
    targets[i][1] = colours[i]->g;
    targets[i][2] = colours[i]->b;
    targets[i][3] = colours[i]->a;
  }
  material.power = power;
  ApplyDeviceMaterial(material);
}

void RENDER_CONTEXT::ApplyDeviceMaterial(const DEVICE_MATERIAL& material) {
  if (m_device == nullptr) return;
  GFX_MATERIAL device;
  // The raw copy also needs both structures to list their fields in the same order; the size check
  // alone does not show that.
  static_assert(sizeof(device) == sizeof(material));
  memcpy(&device, &material, sizeof(device));
  m_device->SetMaterial(device);
}

// ---------------------------------------------------------------- device defaults

void RENDER_CONTEXT::ApplyDeviceDefaults() {
  const GFX_CAPS* caps = GetCapabilities();
  GFX_CAPS none{};
  m_stateCache.Init(m_device, caps != nullptr ? *caps : none);
  m_stageCache.Init(m_device);
  // Indexes 7 and 4 mean less-or-equal and greater and must match the table entries sent below.
  // With reference 0, the alpha test rejects only pixels whose alpha is 0.
  m_zFunc = 7;
  m_alphaFunc = 4;
  m_alphaRef = 0;
  m_vertexBlend = false;
  m_blendMatrixCount = 0;
  m_viewportActive = false;
  for (const void*& light : m_lights) light = nullptr;
  if (m_device == nullptr) return;
  m_device->SetRenderState(GFX_RS_CULLMODE, kCullModes[m_cullingAllowed ? 1 : 0]);
  if (!m_cullingAllowed) m_cullIndex = 0;
  m_device->SetRenderState(GFX_RS_ZFUNC, kComparisons[7]);
  m_device->SetRenderState(GFX_RS_ALPHAFUNC, kComparisons[4]);
  m_device->SetRenderState(GFX_RS_ALPHAREF, 0);
  // Always passing and keeping the stored value means the stencil test has no effect until a
  // caller changes it.
  if (m_stencilAvailable) {
    m_device->SetRenderState(GFX_RS_STENCILFAIL, kStencilOps[0]);
    m_device->SetRenderState(GFX_RS_STENCILZFAIL, kStencilOps[0]);
    m_device->SetRenderState(GFX_RS_STENCILPASS, kStencilOps[0]);
    m_device->SetRenderState(GFX_RS_STENCILFUNC, kComparisons[0]);
    m_device->SetRenderState(GFX_RS_STENCILREF, 0);
    m_device->SetRenderState(GFX_RS_STENCILMASK, 0xFFFFFFFFu);
  }
  m_device->SetRenderState(GFX_RS_VERTEXBLEND, GFX_VBF_DISABLE);
  // The stored matrices are sent again, so the transforms carry over to a new device.
  m_device->SetTransform(GFX_TS_WORLD, ToDevice(m_world));
  m_device->SetTransform(GFX_TS_WORLD1, ToDevice(m_blendWorld[0]));
  m_device->SetTransform(GFX_TS_WORLD2, ToDevice(m_blendWorld[1]));
  m_device->SetTransform(GFX_TS_WORLD3, ToDevice(m_blendWorld[2]));
  // Goes through the setter so that the device gets the z flip, which a plain SetTransform would
  // leave out.
  SetViewMatrix(&m_view);
  m_device->SetTransform(GFX_TS_PROJECTION, ToDevice(m_projection));
}

}  // namespace VYN
