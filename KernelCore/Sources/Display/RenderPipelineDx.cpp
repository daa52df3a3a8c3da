/*
 * Turns geometry references, skinned elements and shadow requests into draws on the current render
 * context. A typical pass sets states, fills a DRAW_RECORD through BuildRecord or ScratchRecord,
 * draws it and then resets states by hand, since the passes share one state cache. Geometry not
 * drawn from its own buffers is first copied into the single scratch geometry and must be drawn
 * before the next fill. Shadow volumes are pooled: BeginFrame frees them, GetShadowVolume hands
 * them out and ties them to their light's reference, and DrawShadows renders the references or the
 * shadow maps.
 */
#include "KernelCore/Sources/Display/RenderPipelineDx.h"

#include <cmath>
#include <memory>

#include "KernelCore/Sources/Display/DrawRecord.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderSurface.h"
#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Display/ShadowRef.h"
#include "KernelCore/Sources/Display/ShadowVolume.h"
#include "KernelCore/Sources/Display/SkinnedGroupRef.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Math/IntersectionRays.h"
#include "KernelCore/Sources/Math/MaterialColors.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "Platform/Sources/Render/GraphicsStates.h"

namespace VYN::KCORE {

namespace {

// Engine state indexes the passes use.
constexpr uint32_t kBlendAdd = 0, kBlendReverseSubtract = 2;
constexpr uint32_t kFactorZero = 0, kFactorOne = 1;
constexpr uint32_t kOpDisable = 0, kOpSelect1 = 1, kOpModulate = 3, kOpModulate2x = 4;
constexpr uint32_t kArgCurrent = 0, kArgDiffuse = 1, kArgTexture = 3, kArgFactor = 4;
constexpr uint32_t kAddressWrap = 0, kAddressClamp = 2;
constexpr uint32_t kWriteRgb = 1, kWriteNothing = 6, kWriteAll = 15;
constexpr uint32_t kShaderFlagAlphaWrite = 1u << 8;
constexpr uint32_t kPortalColour = 0xFFFF0000u;

// The engine's own volumes and references.
class ENGINE_SHADOW_VOLUMES final : public SHADOW_VOLUME_SERVICES {
 public:
  SHADOW_VOLUME* CreateVolume(bool dynamic) override { return new SHADOW_VOLUME(dynamic); }
  void DeleteVolume(SHADOW_VOLUME* volume) override { delete volume; }
  void SetDynamic(SHADOW_VOLUME* volume, bool dynamic) override { volume->SetDynamic(dynamic); }
  void ClearBuilt(SHADOW_VOLUME* volume) override { volume->ClearBuilt(); }
  bool Matches(const SHADOW_VOLUME* volume, const COM_INSTANCE* light, const COM_INSTANCE* mesh,
               const COM_INSTANCE* node, bool dynamic) override {
    return volume->Matches(light, mesh, node, dynamic);
  }
  void SetReference(SHADOW_VOLUME* volume, SHADOW_REF* reference) override { volume->SetShadowRef(reference); }
  SHADOW_REF* CreateReference() override { return new SHADOW_REF(); }
  void DeleteReference(SHADOW_REF* reference) override { delete reference; }
  bool IsReferenceOf(const SHADOW_REF* reference, const COM_INSTANCE* light) override {
    return reference->IsLight(light);
  }
  void SetLight(SHADOW_REF* reference, const COM_INSTANCE* light, const COLOR* colour) override {
    reference->SetLight(light, colour != nullptr ? *colour : COLOR(0u));
  }
  void AddVolume(SHADOW_REF* reference, SHADOW_VOLUME* volume) override { reference->AddVolume(volume); }
  void Render(SHADOW_REF* reference, GEOMETRY_DX* target) override { reference->Render(target); }
  void OnDisplayModeChanged(SHADOW_REF* reference) override { reference->OnDisplayModeChanged(); }
};

ENGINE_SHADOW_VOLUMES g_engineShadowVolumes;
SHADOW_VOLUME_SERVICES* g_shadowVolumeServices = &g_engineShadowVolumes;

// The shadow quads are drawn by the current pipeline's immediate draw.
void DrawImmediateThroughPipeline(GEOMETRY_ABC* geometry, const MATRIX* world) {
  if (RENDER_PIPELINE_ABC* pipeline = RENDER_PIPELINE_ABC::GetCurrent())
    pipeline->DrawGeometryImmediate(geometry, world);
}

RENDER_CONTEXT* Context() { return RENDER_MANAGER::CurrentContext(); }

// The primitive code of a kind (0: a kind the passes do not draw).
int32_t PrimitiveCode(int32_t kind) {
  switch (kind) {
    case GEOMETRY_ABC::KIND_INDEXED_STRIP:
      return DRAW_INDEXED_TRIANGLE_STRIP;
    case GEOMETRY_ABC::KIND_INDEXED_LIST:
      return DRAW_INDEXED_TRIANGLE_LIST;
    case GEOMETRY_ABC::KIND_STRIP:
      return DRAW_TRIANGLE_STRIP;
    case GEOMETRY_ABC::KIND_LIST:
      return DRAW_TRIANGLE_LIST;
    default:
      return 0;
  }
}

bool IsIndexedKind(int32_t kind) {
  return kind == GEOMETRY_ABC::KIND_INDEXED_STRIP || kind == GEOMETRY_ABC::KIND_INDEXED_LIST;
}

// The usual record of a geometry: the element count of its kind (the index
// geometry's index count when there is one) and its vertex range (the index
// range of a geometry that shares its owner's buffer). False for a kind
// that is not drawn.
bool BuildRecord(GEOMETRY_ABC* geometry, GEOMETRY_ABC* indexGeometry, DRAW_RECORD& record) {
  if (geometry == nullptr) return false;
  const int32_t kind = geometry->GetPrimitiveKind();
  const int32_t code = PrimitiveCode(kind);
  if (code == 0) return false;
  record.geometry = geometry;
  record.indexGeometry = indexGeometry;
  record.primitiveCode = code;
  record.start = 0;
  // Counts are raised to at least 0 before the cast, since a count of -1 would turn into
  // 4294967295 as uint32_t.
  if (IsIndexedKind(kind))
    record.count = uint32_t(std::max(indexGeometry != nullptr ? indexGeometry->GetIndexCount() : geometry->GetIndexCount(), 0));
  else
    record.count = uint32_t(std::max(geometry->GetVertexCount(), 0));
  const VERTEX_BUFFER* buffer = geometry->GetVertexBuffer();
  if (buffer != nullptr && buffer->ownerGeometry != nullptr) {
    record.minVertexIndex = geometry->GetFirstIndex();
    record.vertexCount = geometry->GetIndexRange();
  } else {
    record.minVertexIndex = 0;
    // The field has 16 bits: 70000 vertices are stored as 65535, where a plain cast would wrap to
    // 4464.
    record.vertexCount = uint16_t(std::min(std::max(geometry->GetVertexCount(), 0), 0xFFFF));
  }
  return true;
}

// Triangles of n elements of a kind.
uint32_t TriangleCount(int32_t kind, uint32_t n) {
  // A strip of 6 elements makes 4 triangles, a list of 6 makes 2. The test for 2 keeps the
  // unsigned subtraction from wrapping on 0 or 1.
  if (kind == GEOMETRY_ABC::KIND_INDEXED_STRIP || kind == GEOMETRY_ABC::KIND_STRIP) return n >= 2 ? n - 2 : 0;
  return n / 3;
}

void MakeShaderCurrent(RENDER_CONTEXT* context, SHADER_ABC* shader) {
  if (shader != context->GetShader()) context->SetShader(shader);
}

void EnableReferenceLights(RENDER_CONTEXT* context, const GEOMETRY_REF* ref) {
  const int32_t count = std::min(std::max(ref->_nLightCount, 0), 8);
  for (int32_t i = 0; i < count; ++i) context->EnableLight(ref->_pLights[i]);
}

int32_t ShaderOption(const GEOMETRY_REF* ref) { return ref->IsShaderOption() ? 1 : 0; }

// Render states a pass saves and sets back.
struct SAVED_REFERENCE_STATES {
  bool alphaTest, alphaBlend, lighting, fog, zWrite, zTest, cullAllowed;
  int32_t cull;

  // The copy is taken on construction, so the object must be made before the pass changes one of
  // these states. The blend operation, texture stages, ambient colour and material are not part of
  // it.
  explicit SAVED_REFERENCE_STATES(RENDER_CONTEXT* context) {
    const RENDER_STATE_CACHE& states = context->GetStateCache();
    alphaTest = states.IsAlphaTestEnabled();
    alphaBlend = states.IsAlphaBlendEnabled();
    lighting = states.IsLighting();
    fog = states.IsFogEnabled();
    zWrite = states.IsZWriteEnabled();
    zTest = states.IsZEnabled();
    cullAllowed = context->IsCullingAllowed();
    cull = context->GetCullMode();
  }
  void Restore(RENDER_CONTEXT* context) const {
    RENDER_STATE_CACHE& states = context->GetStateCache();
    states.SetAlphaBlendEnable(alphaBlend);
    states.SetAlphaTestEnable(alphaTest);
    states.SetLighting(lighting);
    states.SetFogEnable(fog);
    if (!cullAllowed) context->SetCullMode(RENDER_CONTEXT::CULL_NONE);
    context->SetCullingAllowed(cullAllowed);
    context->SetCullMode(cull);
    states.SetZEnable(zTest);
    states.SetZWriteEnable(zWrite);
  }
};

}  // namespace

// Maps clip space to texture space, with points as rows: u = 0.5x + 0.501953125w and v = -0.5y +
// 0.501953125w, y turned over because texture rows run downwards. For w = 1, x = -1 gives
// 0.001953125 and x = 1 gives 1.001953125. The offset is 0.5 plus 1/512, half a texel of a map 256
// wide.
const MATRIX RENDER_PIPELINE_DX::SHADOW_MAP_TEXTURE_MATRIX(0.5f, 0.0f, 0.0f, 0.0f,  //
                                                           0.0f, -0.5f, 0.0f, 0.0f,  //
                                                           0.0f, 0.0f, 0.0f, 0.0f,   //
                                                           0.501953125f, 0.501953125f, -400000.0f, 1.0f);

void RENDER_PIPELINE_DX::SetShadowVolumeServices(SHADOW_VOLUME_SERVICES* services) {
  g_shadowVolumeServices = services != nullptr ? services : &g_engineShadowVolumes;
}

SHADOW_VOLUME_SERVICES* RENDER_PIPELINE_DX::Services() {
  // The services that made the volumes and references serve them to the end.
  if (m_volumes.empty() && m_references.empty()) m_services = g_shadowVolumeServices;
  return m_services;
}

SHADOW_VOLUME_SERVICES* RENDER_PIPELINE_DX::GetShadowVolumeServices() { return g_shadowVolumeServices; }

RENDER_PIPELINE_DX::RENDER_PIPELINE_DX() : m_shadowTextureMatrix(SHADOW_MAP_TEXTURE_MATRIX) {
  CreateGeometries();
  SHADOW_REF::SetImmediateDraw(&DrawImmediateThroughPipeline);
}

RENDER_PIPELINE_DX::~RENDER_PIPELINE_DX() {
  // Fetched before the lists are emptied, because with both empty Services() would switch to the
  // global services, which may not be the ones that made these objects. References go before the
  // volumes added to them.
  SHADOW_VOLUME_SERVICES* services = Services();
  for (SHADOW_REF* reference : m_references) services->DeleteReference(reference);
  for (SHADOW_VOLUME* volume : m_volumes) services->DeleteVolume(volume);
  m_references.clear();
  m_volumes.clear();
  m_freeVolumes.clear();
  m_usedVolumes.clear();
  RENDER_CONTEXT* context = Context();
  // The portal shader goes with this object, so the context must not keep it as its current
  // shader.
  if (context != nullptr && m_portalShader != nullptr && context->GetShader() == m_portalShader.get())
    context->SetShader(nullptr);
  ReleaseGeometries();
  ReleaseAllSkinnedGroupBuffers();
}

// ---------------------------------------------------------------- resources

void RENDER_PIPELINE_DX::CreateGeometries() {
  // Makes the scratch geometry that FillScratch writes to, and the sprite geometries. The sprites'
  // indices are written once here, as the quad pattern does not change; without a context or a
  // buffer a sprite geometry still exists but gets no indices.
  RENDER_CONTEXT* context = Context();
  m_scratch = new GEOMETRY_DX();
  m_scratch->CreateBuffers(7, SCRATCH_VERTICES, SCRATCH_INDICES, 4, false, false);
  for (GEOMETRY_DX*& sprite : m_spriteGeometries) {
    sprite = new GEOMETRY_DX();
    sprite->SetKinds(GEOMETRY_ABC::KIND_INDEXED_LIST, 1);
    sprite->CreateBuffers(1, SPRITE_VERTICES, SPRITE_INDICES, 1, false, false);
    VERTEX_BUFFER* buffer = sprite->GetVertexBuffer();
    if (context == nullptr || buffer == nullptr) continue;
    if (context->LockIndexBuffer(buffer, SPRITE_INDICES, true) < 0) continue;
    if (uint16_t* indices = RENDER_CONTEXT::GetLockedIndices(buffer)) {
      // Two triangles per quad.
      for (uint16_t j = 0; j < SPRITE_INDICES / 6; ++j) {
        // Quad j owns vertices 4j to 4j + 3. For j = 1 the six indices are 4, 5, 7 and 5, 6, 7,
        // two triangles that share the edge from 5 to 7.
        const uint16_t a = uint16_t(4 * j);
        const uint16_t quad[6] = {a, uint16_t(a + 1), uint16_t(a + 3), uint16_t(a + 1), uint16_t(a + 2),
                                  uint16_t(a + 3)};
        for (int k = 0; k < 6; ++k) indices[6 * j + k] = quad[k];
      }
    }
    context->UnlockIndexBuffer(buffer);
  }
}

void RENDER_PIPELINE_DX::ReleaseGeometries() {
  delete m_scratch;
  m_scratch = nullptr;
  delete m_spare;
  m_spare = nullptr;
  for (GEOMETRY_DX*& sprite : m_spriteGeometries) {
    delete sprite;
    sprite = nullptr;
  }
}

void RENDER_PIPELINE_DX::DetachBuffers(RENDER_CONTEXT* context) {
  if (context == nullptr) return;
  auto detach = [context](GEOMETRY_DX* geometry) {
    if (geometry != nullptr) context->DetachVertexBuffer(geometry->GetVertexBuffer());
  };
  detach(m_scratch);
  detach(m_spare);
  for (GEOMETRY_DX* sprite : m_spriteGeometries) detach(sprite);
  for (SKINNED_GROUP_REF* group : SKINNED_GROUP_REF::GetLiveGroups())
    for (int32_t i = 0; i < group->GetElementCount(); ++i) detach(group->GetElementGeometry(i));
}

// Hands the sprite geometries out in turn. The index moves before the read and goes from
// SPRITE_GEOMETRIES - 1 back to 0, so a geometry comes round again only after the others have each
// been given out once.
GEOMETRY_DX* RENDER_PIPELINE_DX::GetNextSpriteGeometry() {
  ++m_spriteIndex;
  if (m_spriteIndex >= SPRITE_GEOMETRIES) m_spriteIndex = 0;
  return m_spriteGeometries[m_spriteIndex];
}

void RENDER_PIPELINE_DX::ReportOversized(const GEOMETRY_ABC* geometry) {
  if (m_oversizedReported) return;
  m_oversizedReported = true;
  LogWarning("RENDER_PIPELINE: a geometry of %d vertices and %d indices is larger than the %d of the software "
             "buffer and is not drawn",
             geometry->GetVertexCount(), geometry->GetIndexCount(), SCRATCH_VERTICES);
}

// Copies the reference's geometry into the scratch buffers and tells whether both locks succeeded.
// There is one scratch geometry, so each fill overwrites the last and the draw has to come in
// between.
bool RENDER_PIPELINE_DX::FillScratch(GEOMETRY_REF* ref) {
  RENDER_CONTEXT* context = Context();
  GEOMETRY_ABC* geometry = ref->_pGeometry;
  if (context == nullptr || geometry == nullptr || m_scratch == nullptr) return false;
  VERTEX_BUFFER* buffer = m_scratch->GetVertexBuffer();
  if (buffer == nullptr) return false;
  const int32_t vertices = geometry->GetVertexCount(), indices = geometry->GetIndexCount();
  if (vertices < 0 || indices < 0 || vertices > SCRATCH_VERTICES || indices > SCRATCH_INDICES) {
    ReportOversized(geometry);
    return false;
  }
  const int32_t firstVertex = context->LockVertexBuffer(buffer, uint32_t(vertices), true);
  const int32_t firstIndex = context->LockIndexBuffer(buffer, uint32_t(indices), true);
  bool filled = false;
  if (firstVertex >= 0 && firstIndex >= 0) {
    // The fill answers the last strip index, not success: a fill it
    // refuses writes nothing and the draw shows whatever was there before.
    ref->FillVertexBuffer(buffer, 0, -1, false, false);
    filled = true;
  }
  context->UnlockVertexBuffer(buffer);
  context->UnlockIndexBuffer(buffer);
  return filled;
}

// Describes what the last FillScratch put in the scratch buffers. Kind and counts come from the
// source, since the scratch geometry is one fixed-size store for many shapes. Call it with the
// geometry just filled, or the record will describe other data than the buffers hold.
void RENDER_PIPELINE_DX::ScratchRecord(const GEOMETRY_ABC* source, DRAW_RECORD& record) const {
  const int32_t kind = source->GetPrimitiveKind();
  record.geometry = m_scratch;
  record.indexGeometry = nullptr;
  record.primitiveCode = PrimitiveCode(kind);
  record.start = 0;
  record.count = uint32_t(std::max(IsIndexedKind(kind) ? source->GetIndexCount() : source->GetVertexCount(), 0));
  record.minVertexIndex = 0;
  record.vertexCount = uint16_t(std::min(std::max(source->GetVertexCount(), 0), 0xFFFF));
}

// ---------------------------------------------------------------- shared steps

void RENDER_PIPELINE_DX::ApplyBonesOrWorld(const GEOMETRY_REF* ref) {
  RENDER_CONTEXT* context = Context();
  // A reference with bones gets a palette of four matrices and vertex blending; one without gets
  // its world matrix and blending switched off. The context is not tested here, so a caller must
  // already have found it non-null.
  if (ref->_nBoneCount > 0) {
    GEOMETRY_ABC* geometry = ref->_pGeometry;
    for (uint32_t i = 0; i < 4; ++i) {
      // Each of the four slots is written, starting from identity, so a slot without a bone or
      // bind matrix does not keep the matrix of an earlier draw.
      MATRIX palette = MATRIX::IDENTITY;
      if (i < ref->_nBoneCount && geometry != nullptr && ref->_pBindMatrices != nullptr && ref->_pBones[i] != nullptr) {
        const std::vector<int32_t>& bones = geometry->GetBoneIndexTable();
        // The geometry's table turns a palette slot into an index of the bind matrices: with a
        // table of {7, 2}, slot 1 takes _pBindMatrices[2] and multiplies it by _pBones[1]. The
        // bind matrix is the first factor, so it acts on the vertex first. A slot beyond the table
        // counts as having no bone.
        const int32_t bone = i < bones.size() ? bones[i] : -1;
        const MATRIX* bind = bone >= 0 ? ref->_pBindMatrices[bone] : nullptr;
        if (bind != nullptr) palette.SetMul(*bind, *ref->_pBones[i]);
      }
      switch (i) {
        case 0:
          context->SetWorldMatrix(&palette);
          break;
        case 1:
          context->SetWorldMatrix1(&palette);
          break;
        case 2:
          context->SetWorldMatrix2(&palette);
          break;
        default:
          context->SetWorldMatrix3(&palette);
          break;
      }
    }
    // One less than the bone count, with the count held to 4: 1 bone gives 0, 3 give 2 and 6 give
    // 3. The subtraction cannot wrap, since this branch has at least one bone.
    context->SetVertexBlend(std::min(ref->_nBoneCount, 4u) - 1, true);
  } else {
    context->SetVertexBlend(3, false);
    context->SetWorldMatrix(ref->_pWorldMatrix);
  }
}

// ---------------------------------------------------------------- passes

void RENDER_PIPELINE_DX::DrawReference(GEOMETRY_REF* ref) { DrawReferenceAs(ref, false); }

void RENDER_PIPELINE_DX::DrawSkinnedShadowReceiver(GEOMETRY_REF* ref) { DrawReferenceAs(ref, true); }

// Draws with the reference's shader, lights and fog, either from the geometry's own buffers or,
// for software, from a copy in the scratch geometry. The cull mode goes back to its old value at
// the end; the alpha test and the lights are instead left off and the alpha reference at 0.
void RENDER_PIPELINE_DX::DrawReferenceAs(GEOMETRY_REF* ref, bool software) {
  RENDER_CONTEXT* context = Context();
  if (context == nullptr || ref == nullptr || ref->_pGeometry == nullptr) return;
  const int32_t cull = context->GetCullMode();
  MakeShaderCurrent(context, ref->_pShader);
  context->SetCullMode(RENDER_CONTEXT::CULL_NONE);
  context->SetLightingEnable(true);
  EnableReferenceLights(context, ref);
  ref->ApplyAmbient();
  ref->ApplyFog();
  ref->ApplyBlendShapes();
  // A converted receiver keeps the bone palette its caller set.
  if (!software) {
    context->SetVertexBlend(3, false);
    context->SetWorldMatrix(ref->_pWorldMatrix);
  }
  RENDER_STATE_CACHE& states = context->GetStateCache();
  states.SetAlphaTestEnable(ref->IsAlphaTest());
  if (ref->IsAlphaTest()) {
    context->SetAlphaFunc(RENDER_CONTEXT::COMPARE_GREATER_EQUAL);
    context->SetAlphaRef(ref->_nAlphaRef);
  }
  DRAW_RECORD record;
  bool ready = false;
  if (software) {
    GEOMETRY_REF temporary;
    temporary._pGeometry = ref->_pGeometry;
    temporary._pWorldMatrix = ref->_pWorldMatrix;
    temporary.SetTwoSided(ref->IsTwoSided());
    ready = PrimitiveCode(ref->_pGeometry->GetPrimitiveKind()) != 0 && FillScratch(&temporary);
    if (ready) ScratchRecord(ref->_pGeometry, record);
  } else {
    ready = BuildRecord(ref->_pGeometry, ref->_pIndexGeometry, record);
  }
  if (ready) {
    context->DrawWithCurrentShader(&record, ShaderOption(ref));
    m_statistics.polygonsDrawn += uint32_t(std::max(ref->_pGeometry->GetPolygonCount(), 0));
  }
  context->DisableAllLights();
  states.SetAlphaTestEnable(false);
  context->SetAlphaRef(0);
  context->SetCullMode(cull);
}

// Draws with whatever shader, matrices and states are current; it sets none itself. A static
// geometry is drawn from its own buffers and must be of an indexed kind; another one goes through
// the scratch geometry, which also takes unindexed strips and lists.
void RENDER_PIPELINE_DX::DrawGeometry(GEOMETRY_ABC* geometry, int32_t shaderOption) {
  RENDER_CONTEXT* context = Context();
  if (context == nullptr || geometry == nullptr) return;
  const int32_t kind = geometry->GetPrimitiveKind();
  DRAW_RECORD record;
  if (geometry->IsStatic()) {
    if (!IsIndexedKind(kind) || !BuildRecord(geometry, nullptr, record)) return;
    m_statistics.polygonsDrawn += uint32_t(std::max(geometry->GetPolygonCount(), 0));
  } else {
    if (PrimitiveCode(kind) == 0) return;
    GEOMETRY_REF temporary;
    temporary._pGeometry = geometry;
    if (!FillScratch(&temporary)) return;
    ScratchRecord(geometry, record);
    m_statistics.polygonsDrawn += TriangleCount(kind, record.count);
  }
  context->DrawWithCurrentShader(&record, shaderOption);
}

// Draws unlit by way of the geometry's own Draw instead of a draw record. For a geometry that is
// not a GEOMETRY_DX, or is of a kind the passes do not draw, nothing is drawn, but lighting and
// world matrix have still been set; the cull mode goes back either way.
void RENDER_PIPELINE_DX::DrawGeometryImmediate(GEOMETRY_ABC* geometry, const MATRIX* world) {
  RENDER_CONTEXT* context = Context();
  if (context == nullptr || geometry == nullptr) return;
  const int32_t cull = context->GetCullMode();
  SHADER_ABC* shader = geometry->GetShader();
  if (shader != nullptr && shader->IsTwoSided()) context->SetCullMode(RENDER_CONTEXT::CULL_NONE);
  context->SetLightingEnable(false);
  context->SetWorldMatrix(world);
  auto* device = dynamic_cast<GEOMETRY_DX*>(geometry);
  const int32_t kind = geometry->GetPrimitiveKind();
  if (device != nullptr && PrimitiveCode(kind) != 0) {
    device->SetWholeDrawRange();
    device->Draw();
  }
  context->SetCullMode(cull);
}

// Unlike DrawReference, this keeps the cull mode the caller has set unless shader or reference is
// two-sided, and it needs a shader to draw at all. Only indexed kinds are drawn.
void RENDER_PIPELINE_DX::DrawReferenceWithCulling(GEOMETRY_REF* ref) {
  RENDER_CONTEXT* context = Context();
  if (context == nullptr || ref == nullptr || ref->_pShader == nullptr) return;
  const int32_t cull = context->GetCullMode();
  const int32_t choice = ref->_pShader->IsTwoSided() || ref->IsTwoSided() ? RENDER_CONTEXT::CULL_NONE : cull;
  RENDER_STATE_CACHE& states = context->GetStateCache();
  // A caller that has switched colour writes off keeps them off for this draw. Otherwise the
  // shader's flag decides whether alpha is written along with the colour.
  if (states.GetColorWriteChannel() != kWriteNothing)
    states.SetColorWriteChannel((ref->_pShader->GetFlags() & kShaderFlagAlphaWrite) != 0 ? kWriteAll : kWriteRgb);
  MakeShaderCurrent(context, ref->_pShader);
  context->SetCullMode(choice);
  context->SetLightingEnable(true);
  EnableReferenceLights(context, ref);
  ref->ApplyAmbient();
  ref->ApplyFog();
  context->SetVertexBlend(3, false);
  context->SetWorldMatrix(ref->_pWorldMatrix);
  DRAW_RECORD record;
  if (ref->_pGeometry != nullptr && IsIndexedKind(ref->_pGeometry->GetPrimitiveKind()) &&
      BuildRecord(ref->_pGeometry, ref->_pIndexGeometry, record)) {
    context->DrawWithCurrentShader(&record, ShaderOption(ref));
    m_statistics.polygonsDrawn += uint32_t(std::max(ref->_pGeometry->GetPolygonCount(), 0));
  }
  context->DisableAllLights();
  context->SetCullMode(cull);
  states.SetColorWriteChannel(kWriteRgb);
}

// Draws a caster in one of two ways: without depth test as one flat colour, or with depth test,
// depth writes, blending and alpha test on. The states are first brought to a bare start, so that
// neither way depends on the pass before.
void RENDER_PIPELINE_DX::DrawShadowCaster(GEOMETRY_REF* ref, const COLOR_FLOAT* colour, bool depthTested) {
  RENDER_CONTEXT* context = Context();
  if (context == nullptr || ref == nullptr) return;
  ApplyBonesOrWorld(ref);
  const SAVED_REFERENCE_STATES saved(context);
  RENDER_STATE_CACHE& states = context->GetStateCache();
  states.SetAlphaBlendEnable(false);
  states.SetLighting(false);
  states.SetFogEnable(false);
  context->SetCullingAllowed(false);
  context->SetCullMode(RENDER_CONTEXT::CULL_NONE);
  states.SetAlphaTestEnable(false);
  states.SetZEnable(false);
  states.SetZWriteEnable(false);
  context->DisableAllLights();
  context->SetTexture(0, nullptr);
  context->SetTexture(1, nullptr);
  MakeShaderCurrent(context, nullptr);
  // A null colour stays 0. Without depth test it is then inverted to 0xFFFFFFFF, white; a caster
  // colour of 0xFF404040 would become 0x00BFBFBF.
  COLOR packed(0u);
  if (colour != nullptr) packed.FromColorFloat(*colour);
  if (!depthTested) {
    packed.value = ~packed.value;
    // One flat colour, the inverse of the caster colour, whatever the
    // previous pass (a map's blur, a full-screen pass) left on the stages
    // and whatever colours the caster's vertices carry: with lighting off
    // the material's emissive colour below colours nothing, and a vertex
    // without a colour is white. It comes from the texture factor.
    states.SetTextureFactor(packed);
    context->SetColorStage(0, kOpSelect1, kArgFactor, kArgCurrent);
    context->SetColorStage(1, kOpDisable, kArgTexture, kArgCurrent);
    context->SetAlphaStage(0, kOpSelect1, kArgFactor, kArgCurrent);
  } else {
    states.SetAlphaBlendEnable(true);
    states.SetAlphaTestEnable(true);
    states.SetZEnable(true);
    states.SetZWriteEnable(true);
    // Reverse subtract takes the source from the destination. With a source factor of 1 and a
    // destination factor of 0 that is 0 - source, which an unsigned target holds as 0, so the
    // colour comes out black.
    states.SetBlendOp(kBlendReverseSubtract);
    states.SetSourceBlend(kFactorOne);
    states.SetDestBlend(kFactorZero);
    context->SetColorStage(0, kOpSelect1, kArgTexture, kArgCurrent);
    context->SetColorStage(1, kOpDisable, kArgTexture, kArgCurrent);
    context->SetAlphaStage(0, kOpDisable, kArgTexture, kArgCurrent);
  }
  const COLOR_FLOAT zero(0.0f, 0.0f, 0.0f, 0.0f);
  m_casterMaterial.diffuse = zero;
  m_casterMaterial.specular = zero;
  m_casterMaterial.ambient = zero;
  m_casterMaterial.emissive.FromColor(packed);
  m_casterMaterial.specularPower = 0.0f;
  // A new address each time would be needed for the cache to see a new
  // colour: the record is sent again by clearing the current one first.
  context->SetMaterial(nullptr);
  context->SetMaterial(&m_casterMaterial);
  DRAW_RECORD record;
  if (ref->_pGeometry != nullptr && IsIndexedKind(ref->_pGeometry->GetPrimitiveKind()) &&
      BuildRecord(ref->_pGeometry, ref->_pIndexGeometry, record)) {
    context->DrawWithCurrentShader(&record, ShaderOption(ref));
    m_statistics.polygonsDrawn += uint32_t(std::max(ref->_pGeometry->GetPolygonCount(), 0));
  }
  // SAVED_REFERENCE_STATES holds neither material nor blend operation, so both are reset
  // separately; a blend operation left at reverse subtract would spoil the next blended pass.
  saved.Restore(context);
  context->SetMaterial(nullptr);
  states.SetBlendOp(kBlendAdd);
}

// Projects the active shadow target's texture onto the receiver and blends it with the picture:
// added when additive is set, otherwise subtracted. The texture coordinates are not read from the
// vertices but worked out from their camera-space positions by the matrix set on stage 0.
void RENDER_PIPELINE_DX::DrawShadowReceiver(GEOMETRY_REF* ref, float intensity, bool additive) {
  RENDER_CONTEXT* context = Context();
  if (context == nullptr || ref == nullptr) return;
  ApplyBonesOrWorld(ref);
  const SAVED_REFERENCE_STATES saved(context);
  const COLOR_FLOAT ambient = context->GetCurrentAmbient();
  RENDER_STATE_CACHE& states = context->GetStateCache();
  TEXTURE_STAGE_CACHE& stages = context->GetStageCache();

  RENDER_SURFACE* target = context->GetActiveShadowTarget();
  context->SetTexture(0, target != nullptr ? target->GetTexture() : nullptr);
  context->SetTexture(1, nullptr);
  MakeShaderCurrent(context, nullptr);

  // Camera space back to the world, into the light's camera space, then its
  // projection and the texture's half-texel offset.
  MATRIX flip = MATRIX::IDENTITY;
  flip.m[2][2] = -1.0f;
  const MATRIX* view = context->GetTransform(4);
  MATRIX camera, cameraInverse, light, projection, texture;
  camera.SetMul(view != nullptr ? *view : MATRIX::IDENTITY, flip);
  cameraInverse.SetInverseAffine(camera);
  light.SetMul(context->GetLightView(), flip);
  projection.SetMul(context->GetLightProjection(), m_shadowTextureMatrix);
  texture.SetMul(cameraInverse, light);
  texture.SetMul(texture, projection);
  context->SetTransform(0, texture);
  // The stage takes the camera-space position as its coordinate, which is why the matrix above
  // begins with the inverse camera. Four components come out and are divided by the last, which
  // gives the perspective of the light's projection.
  stages.SetTexCoordIndex(0, PLATFORM::GFX_TCI_CAMERASPACEPOSITION);
  stages.SetTextureTransformFlags(0, PLATFORM::GFX_TTFF_COUNT4 | PLATFORM::GFX_TTFF_PROJECTED);
  // With clamping, a point outside the map takes the colour of the map's edge; with wrapping the
  // map would repeat across the receiver.
  stages.SetAddressMode(0, kAddressClamp);

  states.SetAlphaTestEnable(false);
  states.SetAlphaBlendEnable(true);
  states.SetZWriteEnable(true);
  states.SetZEnable(true);
  states.SetLighting(false);
  context->SetCullingAllowed(true);
  states.SetFogEnable(false);

  bool lit = false;
  if (!ref->IsPipelinePass()) {
    context->SetCullMode(RENDER_CONTEXT::CULL_NONE);
  } else {
    const VECTOR& lightPosition = context->GetShadowLightPosition();
    const VECTOR& aim = context->GetShadowLightTarget();
    // When light and aim coincide within 0.001 on each axis there is no aiming direction to
    // compare with. The receiver is then lit by a directional light made for it, pointing from the
    // light's position to the receiver.
    if (std::fabs(lightPosition.x - aim.x) <= 0.001f && std::fabs(lightPosition.y - aim.y) <= 0.001f &&
        std::fabs(lightPosition.z - aim.z) <= 0.001f) {
      lit = true;
      m_receiverMaterial.ambient = COLOR_FLOAT(1.0f, 0.0f, 0.0f, 0.0f);
      m_receiverMaterial.diffuse = COLOR_FLOAT(1.0f, 1.0f, 1.0f, 1.0f);
      m_receiverMaterial.specular = COLOR_FLOAT(1.0f, 0.0f, 0.0f, 0.0f);
      m_receiverMaterial.emissive = COLOR_FLOAT(1.0f, 0.0f, 0.0f, 0.0f);
      m_receiverMaterial.specularPower = 0.0f;
      context->SetMaterial(nullptr);
      context->SetMaterial(&m_receiverMaterial);
      context->SetCullMode(RENDER_CONTEXT::CULL_NONE);
      states.SetLighting(true);
      context->DisableAllLights();
      m_receiverLight = LIGHT_SOURCE();
      m_receiverLight.SetType(LIGHT_SOURCE::DIRECTIONAL);
      // The fourth row of the world matrix is the receiver's position; without a matrix the origin
      // stands in. With the light at (0, 10, 0) and the receiver at (3, 0, 0) the direction is (3,
      // -10, 0).
      const VECTOR translation = ref->_pWorldMatrix != nullptr
                                     ? VECTOR{ref->_pWorldMatrix->m[3][0], ref->_pWorldMatrix->m[3][1],
                                              ref->_pWorldMatrix->m[3][2]}
                                     : VECTOR{0.0f, 0.0f, 0.0f};
      m_receiverLight.SetDirection(
          VECTOR{translation.x - lightPosition.x, translation.y - lightPosition.y, translation.z - lightPosition.z});
      m_receiverLight.SetDiffuse(COLOR_FLOAT(1.0f, intensity, intensity, intensity));
      context->EnableLight(&m_receiverLight);
    } else if (ref->_pBoundingVolume != nullptr) {
      // In the horizontal plane: a receiver nearer the light than the point
      // the light aims at shows its back faces to the map.
      const VECTOR& centre = ref->_pBoundingVolume->GetCenter();
      // Squared distances are enough for the comparison. With the light at x = z = 0, an aim at
      // (10, 0) and a centre at (4, 0), 100 > 16 switches to counter-clockwise culling; with the
      // centre at (12, 0), 100 is below 144 and the cull mode stays as it was.
      const float tx = aim.x - lightPosition.x, tz = aim.z - lightPosition.z;
      const float cx = centre.x - lightPosition.x, cz = centre.z - lightPosition.z;
      if (tx * tx + tz * tz > cx * cx + cz * cz) context->SetCullMode(RENDER_CONTEXT::CULL_COUNTER_CLOCKWISE);
    }
  }
  const int32_t level = int32_t(intensity * 255.0f);
  // Clamped before the cast: an intensity of 2 gives 510, which would wrap to 254 instead of
  // stopping at 255. An intensity of 0.5 gives 127.
  const uint8_t i = uint8_t(std::min(std::max(level, 0), 255));
  states.SetTextureFactor(COLOR(255, i, i, i));
  // The result is destination plus or minus texture times intensity. With a destination of 200, a
  // map texel of 128 and a factor of 127, about 64 is taken away and 136 is left. In the lit
  // additive case the intensity comes in through the light's diffuse colour, not the texture
  // factor.
  if (additive) {
    states.SetBlendOp(kBlendAdd);
    states.SetSourceBlend(kFactorOne);
    states.SetDestBlend(kFactorOne);
    if (lit)
      context->SetColorStage(0, kOpModulate, kArgTexture, kArgDiffuse);
    else
      context->SetColorStage(0, kOpModulate, kArgTexture, kArgFactor);
  } else {
    states.SetBlendOp(kBlendReverseSubtract);
    states.SetSourceBlend(kFactorOne);
    states.SetDestBlend(kFactorOne);
    context->SetColorStage(0, kOpModulate, kArgTexture, kArgFactor);
  }
  context->SetAlphaStage(0, kOpDisable, kArgTexture, kArgCurrent);
  context->SetColorStage(1, kOpDisable, kArgTexture, kArgCurrent);

  DRAW_RECORD record;
  if (ref->_pGeometry != nullptr && IsIndexedKind(ref->_pGeometry->GetPrimitiveKind()) &&
      BuildRecord(ref->_pGeometry, ref->_pIndexGeometry, record)) {
    context->DrawWithCurrentShader(&record, ShaderOption(ref));
    m_statistics.polygonsDrawn += uint32_t(std::max(ref->_pGeometry->GetPolygonCount(), 0));
  }
  if (lit) {
    context->DisableAllLights();
    context->SetMaterial(nullptr);
  }
  saved.Restore(context);
  context->SetCurrentAmbient(ambient);
  states.SetBlendOp(kBlendAdd);
  // Stage 0's coordinate source, transform and addressing are not among the saved states. Left in
  // place, they would make the next textured draw look up its texture by projection.
  stages.SetTexCoordIndex(0, 0);
  stages.SetTextureTransformFlags(0, 0);
  stages.SetAddressMode(0, kAddressWrap);
}

// Flattens the portal's outline onto a plane as seen from the camera, writes it into the holder's
// buffer and then draws ref through the stencil. The flattened outline shows when ref draws from
// that buffer. If a ray misses the plane nothing is drawn, though the buffer may already be partly
// overwritten.
void RENDER_PIPELINE_DX::DrawPortalStencil(GEOMETRY_DX* portal, GEOMETRY_DX* holder, const MATRIX* space,
                                           float distance, GEOMETRY_REF* ref, int32_t stencilRef) {
  RENDER_CONTEXT* context = Context();
  if (context == nullptr || holder == nullptr || ref == nullptr) return;
  VERTEX_BUFFER* buffer = holder->GetVertexBuffer();
  if (buffer == nullptr) return;
  const PLANE plane(0.0f, 0.0f, -1.0f, -distance);
  const MATRIX* view = context->GetTransform(4);
  MATRIX camera, spaceInverse;
  // The inverse of the view matrix is the camera's own matrix, so its fourth row is the camera
  // position, which is then brought into the space the outline is flattened in.
  camera.SetInverseAffine(view != nullptr ? *view : MATRIX::IDENTITY);
  spaceInverse.SetInverseAffine(space != nullptr ? *space : MATRIX::IDENTITY);
  const VECTOR cameraWorld{camera.m[3][0], camera.m[3][1], camera.m[3][2]};
  VECTOR eye;
  spaceInverse.TransformPoint(cameraWorld, eye);

  GEOMETRY_DX* source = portal != nullptr && portal->GetVertexCount() > 0 ? portal : holder;
  const int32_t n = source->GetVertexCount();
  // The count may come from the portal while the buffer is the holder's, so it has to be checked
  // against that buffer's capacity.
  if (n <= 0 || uint32_t(n) > buffer->vertexCapacity) return;
  if (context->LockVertexBuffer(buffer, uint32_t(n), false) < 0) return;
  float* positions = RENDER_CONTEXT::GetPositionPointer(buffer);
  uint32_t* colours = RENDER_CONTEXT::GetDiffusePointer(buffer);
  const int32_t stride = RENDER_CONTEXT::GetVertexStride(buffer);
  float farthest = 0.0f;
  bool missed = positions == nullptr;
  for (int32_t i = 0; i < n && !missed; ++i) {
    const VECTOR* vertex = source->GetPositionAt(i);
    if (vertex == nullptr) {
      missed = true;
      break;
    }
    VECTOR direction{vertex->x - eye.x, vertex->y - eye.y, vertex->z - eye.z};
    // A vertex within 0.001 of the eye on each axis gives no usable direction, so the camera's -z
    // axis takes its place. The length test then keeps a zero vector from being normalised.
    if (std::fabs(direction.x) <= 0.001f && std::fabs(direction.y) <= 0.001f && std::fabs(direction.z) <= 0.001f)
      camera.TransformVector(VECTOR{0.0f, 0.0f, -1.0f}, direction);
    if (direction.GetLength() >= 0.000001f) direction.Normalize(1.0f);
    VECTOR hit;
    if (!IntersectRayPlane(plane, RAY(eye, direction), hit)) {
      // The outline cannot be flattened: the portal is skipped.
      missed = true;
      break;
    }
    auto* position = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(positions) + size_t(i) * size_t(stride));
    RENDER_CONTEXT::SetVector(position, hit.x, hit.y, hit.z);
    if (colours != nullptr)
      *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(colours) + size_t(i) * size_t(stride)) = kPortalColour;
    const VECTOR offset{hit.x - eye.x, hit.y - eye.y, hit.z - eye.z};
    farthest = std::max(farthest, offset.GetLength());
  }
  // Unlocked before the test, so that a missed outline does not leave the buffer locked.
  context->UnlockVertexBuffer(buffer);
  if (missed) return;

  const float fieldOfView = context->GetFieldOfView(), nearPlane = context->GetNearDistance(),
              farPlane = context->GetFarDistance();
  // The far distance becomes that of the farthest flattened point for this one draw; the old
  // values were read above to rebuild the projection afterwards.
  context->SetProjection(fieldOfView, nearPlane, farthest, 0.0f);
  context->SetStencilEnable(true);
  context->SetStencilRef(stencilRef);
  context->SetStencilFunc(RENDER_CONTEXT::COMPARE_LESS);
  context->SetStencilPass(RENDER_CONTEXT::STENCIL_DECREMENT);
  if (m_portalShader == nullptr) m_portalShader = std::make_unique<OLD_SHADER>();
  // The reference is drawn with the portal shader and gets its own back right after, so the caller
  // sees it unchanged. The swap also lets a reference without a shader pass the test in
  // DrawReferenceWithCulling.
  SHADER_ABC* previous = ref->_pShader;
  ref->_pShader = m_portalShader.get();
  DrawReferenceWithCulling(ref);
  ref->_pShader = previous;
  context->SetStencilEnable(false);
  context->SetProjection(fieldOfView, nearPlane, farPlane, 0.0f);
}

// Marks the area ref covers in the stencil: the depth test passes everywhere, so hidden parts are
// marked too, and passing pixels are incremented. With a stencil reference of 1 a stored 1 becomes
// 2, which then passes the less-than test of DrawPortalStencil for reference 1 and is counted down
// to 1 again.
void RENDER_PIPELINE_DX::DrawStencilMask(GEOMETRY_REF* ref, int32_t stencilRef) {
  RENDER_CONTEXT* context = Context();
  if (context == nullptr || ref == nullptr) return;
  const int32_t cull = context->GetCullMode();
  const int32_t zFunc = context->GetZFunc();
  context->SetCullMode(RENDER_CONTEXT::CULL_NONE);
  context->SetZFunc(RENDER_CONTEXT::COMPARE_ALWAYS);
  context->SetStencilEnable(true);
  context->SetStencilRef(stencilRef);
  context->SetStencilFunc(RENDER_CONTEXT::COMPARE_LESS_EQUAL);
  context->SetStencilPass(RENDER_CONTEXT::STENCIL_INCREMENT);
  DrawReference(ref);
  context->SetStencilEnable(false);
  context->SetCullMode(cull);
  context->SetZFunc(zFunc);
}

// Draws one element of a group with the group's fog, world matrix and light set. The states at the
// end are reset even when the element has nothing to draw, so the next pass finds the same start
// either way.
void RENDER_PIPELINE_DX::DrawSkinnedElement(SKINNED_GROUP_REF* group, GEOMETRY_DX* geometry,
                                            GEOMETRY_DX* shaderGeometry, GEOMETRY_ABC* indexGeometry, bool lightSetA,
                                            bool lightSetB, bool alphaTest, uint8_t alphaRef) {
  RENDER_CONTEXT* context = Context();
  if (context == nullptr || group == nullptr) return;
  const int32_t cull = context->GetCullMode();
  RENDER_STATE_CACHE& states = context->GetStateCache();
  if (geometry != nullptr && shaderGeometry != nullptr && shaderGeometry->GetVertexCount() > 0) {
    SHADER_ABC* shader = shaderGeometry->GetShader();
    MakeShaderCurrent(context, shader);
    if ((shader != nullptr && shader->IsTwoSided()) || group->IsTwoSided()) context->SetCullMode(RENDER_CONTEXT::CULL_NONE);
    context->SetLightingEnable(true);
    // Set A wins when both flags are on. With neither, ambient and lights stay as they are, and an
    // empty set changes the ambient but not the enabled lights.
    if (lightSetA || lightSetB) {
      std::vector<LIGHT_SOURCE>& lights = lightSetA ? group->GetLightsA() : group->GetLightsB();
      COLOR_FLOAT ambient;
      ambient.FromColor(lightSetA ? group->GetAmbientA() : group->GetAmbientB());
      context->SetCurrentAmbient(ambient);
      if (!lights.empty()) {
        context->DisableAllLights();
        for (const LIGHT_SOURCE& light : lights)
          if (!light.IsOff()) context->EnableLight(&light);
      }
    }
    const bool fog = states.IsFogEnabled();
    group->ApplyFog();
    context->SetWorldMatrix(group->IsWorldSpace() ? nullptr : group->GetWorldMatrix());
    context->SetVertexBlend(3, false);
    states.SetAlphaTestEnable(alphaTest);
    if (alphaTest) {
      context->SetAlphaFunc(RENDER_CONTEXT::COMPARE_GREATER_EQUAL);
      context->SetAlphaRef(alphaRef);
    }
    // Kind and index count come from the index geometry when there is one, the vertices from
    // geometry. BuildRecord differs here: it takes the kind from the geometry itself.
    GEOMETRY_ABC* indices = indexGeometry != nullptr ? indexGeometry : geometry;
    const int32_t kind = indices->GetPrimitiveKind();
    DRAW_RECORD record;
    record.geometry = geometry;
    record.indexGeometry = indexGeometry;
    record.primitiveCode = PrimitiveCode(kind);
    if (record.primitiveCode != 0) {
      if (IsIndexedKind(kind)) {
        record.count = uint32_t(std::max(indices->GetIndexCount(), 0));
        record.vertexCount = uint16_t(std::min(std::max(geometry->GetVertexCount(), 0), 0xFFFF));
      } else {
        record.count = uint32_t(std::max(geometry->GetVertexCount(), 0));
      }
      context->DrawWithCurrentShader(&record, group->GetShaderOption() ? 1 : 0);
      m_statistics.polygonsDrawn += uint32_t(std::max(geometry->GetPolygonCount(), 0));
    }
    states.SetFogEnable(fog);
  }
  context->SetLightingEnable(false);
  context->DisableAllLights();
  states.SetAlphaTestEnable(false);
  context->SetAlphaRef(0);
  context->SetCullMode(cull);
}

// ---------------------------------------------------------------- shadows

SHADOW_VOLUME* RENDER_PIPELINE_DX::GetShadowVolume(const COM_INSTANCE* light, const COLOR* colour,
                                                   const COM_INSTANCE* mesh, const COM_INSTANCE* node, bool dynamic) {
  SHADOW_VOLUME_SERVICES* services = Services();
  for (SHADOW_VOLUME* volume : m_usedVolumes) {
    if (services->Matches(volume, light, mesh, node, dynamic)) {
      RegisterShadowVolume(volume, light, colour);
      return volume;
    }
  }
  SHADOW_VOLUME* volume = nullptr;
  if (!m_freeVolumes.empty()) {
    // Taken from the front, in creation order, so equal requests in equal order get the same
    // volumes from frame to frame.
    volume = m_freeVolumes.front();
    m_freeVolumes.erase(m_freeVolumes.begin());
    services->SetDynamic(volume, dynamic);
  } else {
    volume = services->CreateVolume(dynamic);
    if (volume == nullptr) return nullptr;
    // m_volumes owns the volume; the used and free lists only point to it, and a volume sits in
    // one of the two.
    m_volumes.push_back(volume);
  }
  m_usedVolumes.push_back(volume);
  RegisterShadowVolume(volume, light, colour);
  return volume;
}

void RENDER_PIPELINE_DX::RegisterShadowVolume(SHADOW_VOLUME* volume, const COM_INSTANCE* light, const COLOR* colour) {
  SHADOW_VOLUME_SERVICES* services = Services();
  if (volume == nullptr) return;
  SHADOW_REF* reference = nullptr;
  // Volumes of the same light share one reference, which is made when the light's first volume is
  // registered.
  for (SHADOW_REF* candidate : m_references) {
    if (services->IsReferenceOf(candidate, light)) {
      reference = candidate;
      break;
    }
  }
  if (reference == nullptr) {
    reference = services->CreateReference();
    if (reference == nullptr) return;
    m_references.push_back(reference);
  }
  services->SetLight(reference, light, colour);
  services->AddVolume(reference, volume);
  services->SetReference(volume, reference);
}

// Returns each volume to the free list with its built mark cleared. A pointer from GetShadowVolume
// must not be used past this call, as the same volume may serve another caster in the new frame.
// The references stay.
void RENDER_PIPELINE_DX::BeginFrame() {
  m_usedVolumes.clear();
  m_freeVolumes.clear();
  SHADOW_VOLUME_SERVICES* services = Services();
  for (SHADOW_VOLUME* volume : m_volumes) {
    services->ClearBuilt(volume);
    m_freeVolumes.push_back(volume);
  }
}

void RENDER_PIPELINE_DX::ResetShadowReferences() {
  SHADOW_VOLUME_SERVICES* services = Services();
  for (SHADOW_REF* reference : m_references) services->OnDisplayModeChanged(reference);
}

void RENDER_PIPELINE_DX::DrawShadows() {
  RENDER_CONTEXT* context = Context();
  if (context == nullptr) return;
  // Mode 1 draws shadow volumes through the stencil buffer, mode 2 displays the shadow maps, keyed
  // ones first; other modes draw nothing.
  switch (context->GetShadowMode()) {
    case 1: {
      if (m_references.empty()) return;
      SHADOW_VOLUME_SERVICES* services = Services();
      RENDER_STATE_CACHE& states = context->GetStateCache();
      const bool fog = states.IsFogEnabled();
      const int32_t zFunc = context->GetZFunc();
      const bool alphaBlend = states.IsAlphaBlendEnabled();
      const int32_t cull = context->GetCullMode();
      const uint32_t source = states.GetSourceBlend(), destination = states.GetDestBlend();
      for (SHADOW_REF* reference : m_references) {
        // Set again for each reference, because a render may leave these states changed.
        states.SetLighting(false);
        states.SetFogEnable(false);
        states.SetAlphaBlendEnable(true);
        states.SetZWriteEnable(false);
        context->SetStencilEnable(true);
        services->Render(reference, m_scratch);
      }
      states.SetFogEnable(fog);
      context->SetCullMode(cull);
      context->SetZFunc(zFunc);
      states.SetAlphaBlendEnable(alphaBlend);
      states.SetSourceBlend(source);
      states.SetDestBlend(destination);
      // Depth writes and the stencil are not saved above; they go to fixed values, on and off.
      states.SetZWriteEnable(true);
      context->SetStencilEnable(false);
      return;
    }
    case 2:
      for (SHADOW_MAP_REF* map : m_keyedMaps) map->Display();
      for (SHADOW_MAP_REF* map : m_unkeyedMaps) map->Display();
      return;
    default:
      return;
  }
}

}  // namespace VYN::KCORE
