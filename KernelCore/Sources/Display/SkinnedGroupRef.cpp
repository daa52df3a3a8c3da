/*
 * Skins groups of meshes on the processor and hands the result to the pipeline for drawing. Each
 * source geometry gets two copies: a skinned one that holds the working arrays and a drawn one
 * that holds the vertex buffer. Prepare morphs, skins and exchanges vertices in the first, then
 * writes them into the second. Display then lets the pipeline draw directly or, when shadow maps
 * are linked, files references into those maps. Init starts with a full release, so weights,
 * matrices and shadow maps have to be set after it. A shared list of live groups allows their
 * buffers to be released together.
 */
#include "KernelCore/Sources/Display/SkinnedGroupRef.h"

#include <algorithm>

#include "KernelCore/Sources/Display/BlendShapeDatas.h"
#include "KernelCore/Sources/Display/DisplayReferenceFactory.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineAbc.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Math/StaticCluster.h"

namespace VYN::KCORE {

namespace {

// Local to the function so that the list exists before the first group registers, whatever the
// order in which static objects are built, and outlives a static group that registered in its
// constructor.
std::vector<SKINNED_GROUP_REF*>& LiveGroups() {
  static std::vector<SKINNED_GROUP_REF*> groups;
  return groups;
}

RENDER_PIPELINE_ABC* CurrentPipeline() { return RENDER_PIPELINE_ABC::GetCurrent(); }

// Reference flag bits the group's option bytes set, and those it clears.
constexpr uint32_t kOption7Bit = 1u << 7, kOption2Bit = 1u << 2;
constexpr uint32_t kClearedBits = (1u << 4) | (1u << 8) | (1u << 9);

// The search keeps a group listed once, although both the constructor and Init register it.
void ListGroup(SKINNED_GROUP_REF* group) {
  std::vector<SKINNED_GROUP_REF*>& groups = LiveGroups();
  if (std::find(groups.begin(), groups.end(), group) == groups.end()) groups.push_back(group);
}

// A group that is not listed is left alone, which the destructor relies on when Release has
// already been called.
void UnlistGroup(SKINNED_GROUP_REF* group) {
  std::vector<SKINNED_GROUP_REF*>& groups = LiveGroups();
  auto it = std::find(groups.begin(), groups.end(), group);
  if (it != groups.end()) groups.erase(it);
}

// A vertex's floats in a locked buffer (null stays null).
float* VertexAt(float* first, int32_t stride, int32_t vertex) {
  // The stride counts bytes, hence the cast: with a stride of 32, vertex 3 starts 96 bytes after
  // the first.
  return first != nullptr ? reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(first) + ptrdiff_t(stride) * vertex)
                          : nullptr;
}

// The source's positions and normals (its current shape) into the copy's
// first arrays, as far as both reach.
void CopyRestShape(GEOMETRY_ABC& source, GEOMETRY_DX& copy) {
  const int32_t count = std::min(source.GetVertexCount(), copy.GetVertexCount());
  const bool second = source.UsesSecondArrays();
  const VECTOR* positions = second ? source.GetSecondPositions(0) : source.GetPositions(0);
  const VECTOR* normals = second ? source.GetSecondNormals(0) : source.GetNormals(0);
  VECTOR* toPositions = copy.GetPositionArray();
  VECTOR* toNormals = copy.GetNormalArray();
  if (positions != nullptr && toPositions != nullptr) std::copy(positions, positions + count, toPositions);
  if (normals != nullptr && toNormals != nullptr) std::copy(normals, normals + count, toNormals);
  copy.MarkShapeChanged();
}

// A null on either side skips the write, so an attribute that the buffer or the arrays lack leaves
// the buffer's floats as they were.
void PutVector(float* out, const VECTOR* v) {
  if (out != nullptr && v != nullptr) out[0] = v->x, out[1] = v->y, out[2] = v->z;
}

}  // namespace

SKINNED_GROUP_REF::SKINNED_GROUP_REF() { LiveGroups().push_back(this); }

SKINNED_GROUP_REF::~SKINNED_GROUP_REF() { Release(); }

const std::vector<SKINNED_GROUP_REF*>& SKINNED_GROUP_REF::GetLiveGroups() { return LiveGroups(); }

// Can be called again on a group in use, since it releases first. A count of zero or less leaves
// the group listed but empty. A null source still gets its two copies, so that element indices
// stay aligned across the arrays.
void SKINNED_GROUP_REF::Init(int32_t count, GEOMETRY_ABC* const* sources) {
  Release();
  ListGroup(this);
  if (count <= 0) return;
  m_geometryCount = count;
  m_sources.assign(size_t(count), nullptr);
  m_flags.assign(size_t(count), ELEMENT_FLAGS{});
  m_skinnedCopies.assign(size_t(count), nullptr);
  m_drawnCopies.assign(size_t(count), nullptr);
  for (int32_t i = 0; i < count; ++i) {
    GEOMETRY_ABC* source = sources != nullptr ? sources[i] : nullptr;
    m_sources[size_t(i)] = source;
    auto* skinned = new GEOMETRY_DX();
    auto* drawn = new GEOMETRY_DX();
    m_skinnedCopies[size_t(i)] = skinned;
    m_drawnCopies[size_t(i)] = drawn;
    if (source == nullptr) continue;
    // The sources are drawn only through the copies.
    source->QueueBufferRelease();
    const int32_t format = source->GetVertexFormat();
    skinned->SetKinds(source->GetPrimitiveKind(), format);
    drawn->SetKinds(source->GetPrimitiveKind(), format);
    // The drawn copy supplies the vertices only; FileReferences names the source as the index
    // geometry.
    drawn->CreateBuffers(format, source->GetVertexCount(), 0, source->GetUVSetCount(), false, false);
    drawn->SetPolygonCount(source->GetPolygonCount());
    // Arrays are needed only in the skinned copy, where the shape is computed. The formats listed
    // are the same four that FillDrawnCopy accepts, so a new format has to be added in both
    // places.
    switch (format) {
      case 2:
        skinned->AllocateLit(source->GetVertexCount(), source->GetUVSetCount());
        break;
      case 4:
      case 9:
        skinned->AllocateLitColored(source->GetVertexCount(), source->GetUVSetCount());
        break;
      case 8:
        skinned->AllocatePerPixelLit(source->GetVertexCount(), source->GetUVSetCount());
        break;
      default:
        break;
    }
  }
}

// The group owns its copies and deletes them, but only forgets the sources, which must outlive
// their use here. A released group is also off the live list until Init puts it back.
void SKINNED_GROUP_REF::Release() {
  UnlistGroup(this);
  FreeWeights();
  FreeMatrices();
  ClearShadowMaps();
  for (GEOMETRY_DX* copy : m_skinnedCopies) delete copy;
  for (GEOMETRY_DX* copy : m_drawnCopies) delete copy;
  m_skinnedCopies.clear();
  m_drawnCopies.clear();
  m_sources.clear();
  m_flags.clear();
  m_geometryCount = 0;
}

void SKINNED_GROUP_REF::Submit(int32_t family) {
  if (RENDER_PIPELINE_ABC* pipeline = CurrentPipeline()) pipeline->AddSkinnedGroup(this, family);
}

// Matrices start as identity, and a negative count gives none. Prepare stops at the last matrix,
// so with 5 clusters and 3 matrices only the first 3 clusters are applied.
void SKINNED_GROUP_REF::AllocateMatrices(int32_t count) { m_matrices.assign(size_t(std::max(count, 0)), MATRIX::IDENTITY); }

// Swapping with a temporary gives the storage back, where clear() would keep the capacity.
void SKINNED_GROUP_REF::FreeMatrices() { std::vector<MATRIX>().swap(m_matrices); }

// At least one weight is made, so even a count of 0 leaves the array non-empty, and that is what
// switches Prepare to its blend shape path. FreeWeights switches it back.
void SKINNED_GROUP_REF::AllocateWeights(int32_t count) { m_weights.assign(size_t(std::max(count, 1)), 0.0f); }

// No length is passed: the caller's array must hold as many floats as AllocateWeights made.
void SKINNED_GROUP_REF::SetWeights(const float* weights) {
  if (weights != nullptr) std::copy(weights, weights + m_weights.size(), m_weights.begin());
}

void SKINNED_GROUP_REF::FreeWeights() { std::vector<float>().swap(m_weights); }

// Both copies must carry the same shader, because FileReferences tests the skinned copy's flags
// but puts the drawn copy's shader into the reference.
void SKINNED_GROUP_REF::SetElementShader(SHADER_ABC* shader, int32_t index) {
  if (!Valid(index)) return;
  for (GEOMETRY_DX* copy : {m_skinnedCopies[size_t(index)], m_drawnCopies[size_t(index)]})
    if (copy != nullptr) copy->SetMaterial(nullptr, shader);
}

// Looking at the skinned copy is enough, as SetElementShader changes both together.
void SKINNED_GROUP_REF::ReplaceShader(SHADER_ABC* old, SHADER_ABC* shader) {
  for (int32_t i = 0; i < m_geometryCount; ++i)
    if (m_skinnedCopies[size_t(i)] != nullptr && m_skinnedCopies[size_t(i)]->GetShader() == old)
      SetElementShader(shader, i);
}

// Display and SubmitShadowCaster both call this, and whichever comes first does the work; later
// calls return while m_prepared is set. The order inside matters: morph, skin, exchange, then fill
// the buffers.
void SKINNED_GROUP_REF::Prepare() {
  if (m_prepared != 0) return;
  const int32_t n = m_geometryCount;
  // Blend shapes: the rest shape of the sources morphed into the skinned
  // copies' second arrays, so that the clusters then skin the morphed shape.
  const bool morphed = !m_weights.empty();
  if (morphed) {
    for (int32_t g = 0; g < n; ++g) {
      GEOMETRY_DX* skinned = m_skinnedCopies[size_t(g)];
      CopyRestShape(*m_sources[size_t(g)], *skinned);
      skinned->SetFlags(skinned->GetFlags() | GEOMETRY_ABC::FLAG_SECOND_ARRAYS);
      skinned->PrepareMorphArrays();
    }
    const int32_t targets = m_blendShapes != nullptr ? m_blendShapes->GetTargetCount() : 0;
    // Bounded by the targets and by the weights, so extra entries on either side are ignored.
    // Without blend shapes the rest shape goes on unmorphed.
    for (int32_t t = 0; t < targets && t < int32_t(m_weights.size()); ++t) {
      const float weight = m_weights[size_t(t)];
      if (weight == 0.0f) continue;
      for (int32_t g = 0; g < n; ++g)
        m_skinnedCopies[size_t(g)]->AddBlendTarget(weight, m_blendShapes->GetCount(t, g),
                                                   m_blendShapes->GetRecords(t, g), nullptr, 0, nullptr, false);
    }
  }
  // The clusters, each with its matrix (from the morphed shape when there is
  // one, into the skinned copies' first arrays, which then hold the current
  // shape); the skinned points are counted.
  const size_t clusterCount = m_clusters != nullptr ? m_clusters->size() : m_clusterList.size();
  if (clusterCount > 0 && n > 0) {
    std::vector<GEOMETRY_ABC*> targets(m_skinnedCopies.begin(), m_skinnedCopies.end());
    // Without a morph the clusters read the sources directly; with one they read the skinned
    // copies, so that source and destination are the same geometries in different arrays.
    GEOMETRY_ABC* const* from = morphed ? targets.data() : m_sources.data();
    RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
    // The context's counter keeps running, so only the difference belongs to this group: 1000
    // before and 1600 after adds 600 points.
    const int32_t before = context != nullptr ? context->GetStats().softwareTransformedVertices : 0;
    for (size_t k = 0; k < clusterCount && k < m_matrices.size(); ++k) {
      const STATIC_CLUSTER* cluster = m_clusters != nullptr ? &(*m_clusters)[k] : m_clusterList[k];
      if (cluster != nullptr) cluster->Transform(m_matrices[k], from, targets.data(), n);
    }
    if (context != nullptr)
      RENDER_STATISTICS::Active().skinnedPoints += uint32_t(context->GetStats().softwareTransformedVertices - before);
    // The skinned result is in the first arrays, so the second-array flag has to go, or
    // FillDrawnCopy would pick the morphed but unskinned shape. With no clusters the flag stays,
    // because the morphed shape is then the final one.
    if (morphed)
      for (GEOMETRY_DX* skinned : m_skinnedCopies) skinned->ClearArrayFlags();
  }
  // Comes after skinning so that the clusters do not overwrite the exchanged vertices. The array
  // needs one entry per geometry; an entry with no count or no vertex list is passed over.
  if (m_exchange != nullptr) {
    for (int32_t g = 0; g < n; ++g) {
      const SKINNED_VERTEX_EXCHANGE& e = m_exchange[g];
      if (e.count > 0 && e.vertices != nullptr)
        m_skinnedCopies[size_t(g)]->ExchangeVertices(e.count, e.vertices, nullptr, e.positions, e.normals, e.weights,
                                                     true);
    }
  }
  for (GEOMETRY_DX* skinned : m_skinnedCopies) skinned->EndMorph();
  for (int32_t g = 0; g < n; ++g) FillDrawnCopy(g);
  m_prepared = 1;
}

// Interleaves the current shape into the drawn copy's vertex buffer. When something is missing,
// the format is not handled or the lock fails, it returns early and writes nothing.
void SKINNED_GROUP_REF::FillDrawnCopy(int32_t i) {
  GEOMETRY_DX* skinned = m_skinnedCopies[size_t(i)];
  GEOMETRY_DX* drawn = m_drawnCopies[size_t(i)];
  GEOMETRY_ABC* source = m_sources[size_t(i)];
  const int32_t count = skinned->GetVertexCount();
  const int32_t format = drawn->GetVertexFormat();
  VERTEX_BUFFER* buffer = drawn->GetVertexBuffer();
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (count < 1 || source == nullptr || buffer == nullptr || context == nullptr) return;
  if (format != 2 && format != 4 && format != 8 && format != 9) return;
  // The capacity is tested before the lock, so a count too large for the buffer never locks it. A
  // negative result means there is nothing to unlock.
  if (uint32_t(count) > buffer->vertexCapacity || context->LockVertexBuffer(buffer, uint32_t(count), true) < 0) return;
  const int32_t stride = RENDER_CONTEXT::GetVertexStride(buffer);
  float* positions = RENDER_CONTEXT::GetPositionPointer(buffer);
  float* normals = RENDER_CONTEXT::GetNormalPointer(buffer);
  float* basis = format == 8 ? RENDER_CONTEXT::GetPerPixelBasisPointer(buffer) : nullptr;
  float* uvs = RENDER_CONTEXT::GetTexCoordPointer(buffer, 0);
  uint32_t* colours = format == 4 || format == 9 ? RENDER_CONTEXT::GetDiffusePointer(buffer) : nullptr;
  // The current shape: the second arrays once blend shapes fill them.
  const bool second = skinned->UsesSecondArrays() && skinned->GetSecondPositionArray() != nullptr;
  // Positions and normals are chosen separately: a morph that has no second normals still takes
  // them from the first array.
  const VECTOR* fromPositions = second ? skinned->GetSecondPositionArray() : skinned->GetPositionArray();
  const VECTOR* fromNormals = second && skinned->GetSecondNormalArray() != nullptr ? skinned->GetSecondNormalArray()
                                                                                   : skinned->GetNormalArray();
  const VECTOR* fromBasis = skinned->GetBasisArray();
  // A missing position pointer or stride ends the loop instead of returning, so that the unlock
  // below is still reached.
  for (int32_t v = 0; v < count && positions != nullptr && stride > 0; ++v) {
    PutVector(VertexAt(positions, stride, v), fromPositions != nullptr ? &fromPositions[v] : nullptr);
    PutVector(VertexAt(normals, stride, v), fromNormals != nullptr ? &fromNormals[v] : nullptr);
    PutVector(VertexAt(basis, stride, v), fromBasis != nullptr ? &fromBasis[v] : nullptr);
    if (colours != nullptr) {
      // Skinning changes neither colours nor texture coordinates, so both come from the source;
      // for the latter, only set 0 is written.
      if (const COLOR* c = source->GetColorPtr(v))
        *reinterpret_cast<uint32_t*>(VertexAt(reinterpret_cast<float*>(colours), stride, v)) = c->value;
    }
    if (float* uv = VertexAt(uvs, stride, v)) {
      if (const POINT2D* from = source->GetUVPtr(0, v)) uv[0] = from->x, uv[1] = from->y;
    }
  }
  context->UnlockVertexBuffer(buffer);
}

// The arrays are prepared even for a disabled group, but only an enabled one with shadow maps is
// filed. Elements without a shadowing shader are skipped here, not drawn.
void SKINNED_GROUP_REF::SubmitShadowCaster() {
  Prepare();
  if (m_enabled != 0 && m_shadowMaps != nullptr) FileReferences(true);
}

// Splits the elements by shader: those without the shadowing flag are drawn at once unless
// castersOnly is set, and the others become references handed to each linked shadow map.
void SKINNED_GROUP_REF::FileReferences(bool castersOnly) {
  RENDER_PIPELINE_ABC* pipeline = CurrentPipeline();
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (pipeline == nullptr) return;
  for (int32_t i = 0; i < m_geometryCount; ++i) {
    GEOMETRY_DX* skinned = m_skinnedCopies[size_t(i)];
    GEOMETRY_DX* drawn = m_drawnCopies[size_t(i)];
    const ELEMENT_FLAGS& flags = m_flags[size_t(i)];
    if (skinned->GetVertexCount() < 1) continue;
    SHADER_ABC* shader = skinned->GetShader();
    if (shader == nullptr || (shader->GetFlags() & SHADER_ABC::FLAG_SHADOWING) == 0) {
      // Masked and transparent elements wait for the pipeline's own loops.
      if (!castersOnly && !flags.masked && !flags.transparent)
        pipeline->DrawSkinnedElement(this, drawn, skinned, m_sources[size_t(i)], flags.lightSetA != 0,
                                     flags.lightSetB != 0, flags.alphaTest != 0, flags.alphaRef);
      continue;
    }
    GEOMETRY_REF* ref = pipeline->GetReferenceFactory().Add();
    if (ref == nullptr) continue;
    ref->_pGeometry = drawn;
    ref->_pShader = drawn->GetShader();
    ref->_pIndexGeometry = m_sources[size_t(i)];
    // Starts from the flags the reference already has, so bits not named below keep their value.
    uint32_t bits = ref->_nFlags;
    if (flags.transparent && !m_transparentShadows) bits &= ~GEOMETRY_REF::SHADOW_PASS;
    if (m_worldSpace) {
      ref->_pWorldMatrix = nullptr;
      bits |= GEOMETRY_REF::WORLD_SPACE;
    } else {
      ref->_pWorldMatrix = m_worldMatrix;
      bits &= ~GEOMETRY_REF::WORLD_SPACE;
    }
    auto setBit = [&bits](uint32_t bit, bool on) { bits = on ? (bits | bit) : (bits & ~bit); };
    setBit(GEOMETRY_REF::TWO_SIDED, m_twoSided != 0);
    setBit(GEOMETRY_REF::SHADER_OPTION, m_shaderOption != 0);
    setBit(kOption7Bit, m_option7 != 0);
    setBit(kOption2Bit, m_option2 != 0);
    bits &= ~kClearedBits;
    // This tests the shader's transparency, while the shadow pass above depends on the element's
    // own flag; the two can differ.
    setBit(GEOMETRY_REF::SHADOW_CASTER, (shader->GetFlags() & SHADER_ABC::FLAG_TRANSPARENT) == 0 && m_enabled != 0);
    setBit(GEOMETRY_REF::FOG, m_fog != 0);
    ref->_nFlags = bits;
    ref->_pBindMatrices = nullptr;
    ref->_nGeometryIndex = i;
    if (context != nullptr) ref->_AmbientColor = context->GetCurrentAmbient();
    if (m_fog) {
      ref->_rFogStart = m_fogStart;
      ref->_rFogEnd = m_fogEnd;
      ref->_FogColor = m_fogColor;
    }
    ref->_pBoundingVolume = m_boundingVolume;
    drawn->SetDirty(false);
    // The lights and ambient colour of the element's set as its direct draw
    // takes them (set A first), so that filing it into a map leaves its
    // colours as they are.
    const bool setA = flags.lightSetA != 0;
    // The reference keeps pointers into these vectors, so the light sets must not grow or shrink
    // while it is in use. Set A wins when both flags are on, and its ambient colour replaces the
    // context's.
    std::vector<LIGHT_SOURCE>* lights = setA ? &m_lightsA : flags.lightSetB ? &m_lightsB : nullptr;
    if (lights != nullptr) {
      for (LIGHT_SOURCE& light : *lights)
        if (ref->_nLightCount < 8) ref->_pLights[ref->_nLightCount++] = &light;
      ref->_AmbientColor.FromColor(setA ? m_ambientA : m_ambientB);
    }
    for (SHADOW_MAP_LINK* link = m_shadowMaps; link != nullptr; link = link->next)
      if (link->map != nullptr) link->map->AddCaster(ref);
  }
}

// A disabled group is still prepared, then not drawn.
void SKINNED_GROUP_REF::Display() {
  Prepare();
  if (m_enabled == 0) return;
  RENDER_PIPELINE_ABC* pipeline = CurrentPipeline();
  if (pipeline == nullptr) return;
  if (m_shadowMaps == nullptr)
    pipeline->DrawGroupOpaqueElements(this);
  else
    FileReferences();
}

// Does not prepare the group, so Display or SubmitShadowCaster has to come first for the buffers
// to hold the current shape. The same holds for DrawTransparent.
void SKINNED_GROUP_REF::DrawMasked() {
  if (m_enabled == 0) return;
  if (RENDER_PIPELINE_ABC* pipeline = CurrentPipeline()) pipeline->DrawGroupMaskedElements(this);
}

void SKINNED_GROUP_REF::DrawTransparent() {
  if (m_enabled == 0) return;
  if (RENDER_PIPELINE_ABC* pipeline = CurrentPipeline()) pipeline->DrawGroupTransparentElements(this);
}

void SKINNED_GROUP_REF::ApplyFog() const {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (context == nullptr) return;
  RENDER_STATE_CACHE& cache = context->GetStateCache();
  // Written even when fog is off, so that the state of a group drawn earlier does not carry over.
  cache.SetFogEnable(m_fog != 0);
  if (m_fog == 0) return;
  cache.SetFogStart(m_fogStart);
  cache.SetFogEnd(m_fogEnd);
  cache.SetFogColor(m_fogColor);
}

// Links go in at the head, so the map added last is served first. If no link can be had, the map
// is not added.
void SKINNED_GROUP_REF::AddShadowMap(SHADOW_MAP_REF* map) {
  SHADOW_MAP_LINK* link = AllocateShadowMapLink();
  if (link == nullptr) return;
  link->map = map;
  link->next = m_shadowMaps;
  m_shadowMaps = link;
}

void SKINNED_GROUP_REF::ClearShadowMaps() {
  DISPLAY_REFERENCE_FACTORY::FreeChain(m_shadowMaps);
  // With the head null, Display returns to direct drawing and SubmitShadowCaster files nothing.
  m_shadowMaps = nullptr;
}

// Walks the live list itself, so no group may be created, initialised or released during the loop.
void ReleaseAllSkinnedGroupBuffers() {
  for (SKINNED_GROUP_REF* group : LiveGroups())
    for (int32_t i = 0; i < group->GetElementCount(); ++i)
      if (GEOMETRY_DX* drawn = group->GetElementGeometry(i)) drawn->ReleaseBuffers();
}

}  // namespace VYN::KCORE
