/*
 * Binds a geometry to what is needed to draw it: shader, matrices, lights, blend shape weights,
 * ambient colour and fog. Reset brings a reference to its defaults, after which the Apply methods
 * push its state into the geometry or the current render context, and FillVertexBuffer picks a
 * fill routine by vertex format. Blend shape progress is recorded in flags on the geometry itself,
 * not on the reference. List nodes for references come from one file-wide pool, created on first
 * use.
 */
#include "KernelCore/Sources/Display/GeometryRef.h"

#include "KernelCore/Sources/Display/BlendShapeDatas.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"

namespace VYN::KCORE {

namespace {
MEM_POOL_HEADER* g_referenceLinks = nullptr;

}  // namespace

GEOMETRY_REF::GEOMETRY_REF() {
  _nFlags = 0;
  _AmbientColor = COLOR_FLOAT(0.0f, 0.0f, 0.0f, 0.0f);
  Reset();
}

// Only drops the pointers; nothing they point to is released. The constructor relies on it too, so
// the flags and ambient colour set there are replaced here.
void GEOMETRY_REF::Reset() {
  _pGeometry = nullptr;
  _pIndexGeometry = nullptr;
  _pShader = nullptr;
  _pWorldMatrix = nullptr;
  _nFlags = DEFAULT_FLAGS;
  _pBoundingVolume = nullptr;
  _pCullingVolume = nullptr;
  _pBindMatrices = nullptr;
  _nBoneCount = 0;
  for (const MATRIX*& bone : _pBones) bone = nullptr;
  _nLightCount = 0;
  for (LIGHT_SOURCE*& light : _pLights) light = nullptr;
  _nBlendShapeCount = 0;
  _nGeometryIndex = 0;
  _prBlendShapeWeights = nullptr;
  _pBlendShapeData = nullptr;
  _AmbientColor = COLOR_FLOAT(1.0f, 0.0f, 0.0f, 0.0f);  // (r, g, b, a) = (0, 0, 0, 1)
  _rFogStart = 0.1f;
  _rFogEnd = 10000.0f;
  _FogColor = COLOR(1, 0, 0, 0);  // bytes blue, green, red 0 and alpha 1
  _nAlphaRef = 0;
  _nAlphaFunc = 4;
}

int32_t GEOMETRY_REF::GetPrimitiveKind() const { return _pGeometry != nullptr ? _pGeometry->GetPrimitiveKind() : 0; }

// A separate index geometry takes precedence, while vertices are still counted on _pGeometry.
int32_t GEOMETRY_REF::GetIndexCount() const {
  if (_pIndexGeometry != nullptr) return _pIndexGeometry->GetIndexCount();
  return _pGeometry != nullptr ? _pGeometry->GetIndexCount() : 0;
}

int32_t GEOMETRY_REF::GetVertexCount() const { return _pGeometry != nullptr ? _pGeometry->GetVertexCount() : 0; }

bool GEOMETRY_REF::IsStaticGeometry() const { return _pGeometry != nullptr && _pGeometry->IsStatic(); }

void GEOMETRY_REF::ApplyBlendShapes() {
  GEOMETRY_ABC* geometry = _pGeometry;
  if (_nBlendShapeCount <= 0 || geometry == nullptr) return;
  // The mark lives on the geometry, so a second call, even through another reference to the same
  // geometry, does nothing until the flag is cleared.
  if (geometry->GetFlags() & GEOMETRY_ABC::FLAG_BLEND_SHAPES_APPLIED) return;
  geometry->SetFlags(geometry->GetFlags() | GEOMETRY_ABC::FLAG_SECOND_ARRAYS);
  geometry->PrepareMorphArrays();
  const BLEND_SHAPE_DATAS* data = _pBlendShapeData;
  if (data != nullptr && _prBlendShapeWeights != nullptr) {
    const int32_t g = _nGeometryIndex;
    // Bounded by both counts: 5 shapes against 3 stored targets apply only targets 0 to 2.
    for (int32_t i = 0; i < _nBlendShapeCount && i < data->GetTargetCount(); ++i) {
      const float weight = _prBlendShapeWeights[i];
      if (weight == 0.0f) continue;  // a NaN weight is not skipped
      // The stored targets carry no third or fourth arrays.
      geometry->AddBlendTarget(weight, data->GetCount(i, g), data->GetRecords(i, g), nullptr, 0, nullptr, true);
    }
  }
  if (geometry->GetPrimitiveKind() == GEOMETRY_ABC::KIND_STRIP) geometry->EndMorph();
  // Set even when data or weights are absent. The flags are read afresh because the calls above
  // may have changed them.
  geometry->SetFlags(geometry->GetFlags() | GEOMETRY_ABC::FLAG_BLEND_SHAPES_APPLIED);
}

void GEOMETRY_REF::ApplyAmbient() const {
  if (RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext()) context->SetCurrentAmbient(_AmbientColor);
}

void GEOMETRY_REF::ApplyFog() const {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (context == nullptr) return;
  RENDER_STATE_CACHE& cache = context->GetStateCache();
  const bool on = (_nFlags & FOG) != 0;
  cache.SetFogEnable(on);
  // With fog off, only the enable state is written; start, end and colour in the cache keep their
  // earlier values.
  if (!on) return;
  cache.SetFogStart(_rFogStart);
  cache.SetFogEnd(_rFogEnd);
  cache.SetFogColor(_FogColor.value);
}

int32_t GEOMETRY_REF::FillVertexBuffer(VERTEX_BUFFER* target, int32_t baseVertex, int32_t joinIndex, bool oddJoin,
                                       bool flipNormals) {
  if (_pGeometry == nullptr) return -1;
  // Formats 4 and 9 share one routine, and formats 1 and 5 ignore flipNormals. Any format not
  // listed gives -1, the same result as having no geometry.
  switch (_pGeometry->GetVertexFormat()) {
    case 1: return FillLit(target, baseVertex, joinIndex, oddJoin);
    case 2: return FillUntransformed(target, baseVertex, joinIndex, oddJoin, flipNormals);
    case 4:
    case 9: return FillLitWithNormal(target, baseVertex, joinIndex, oddJoin, flipNormals);
    case 5: return FillLitBlend(target, baseVertex, joinIndex, oddJoin);
    case 6: return FillBlend(target, baseVertex, joinIndex, oddJoin, flipNormals);
    case 7: return FillLitWithNormalBlend(target, baseVertex, joinIndex, oddJoin, flipNormals);
    default: return -1;
  }
}

// ---------------------------------------------------------------- link pool

void GEOMETRY_REF::CreateLinkPool(int32_t initialCount, int32_t growCount) {
  // The counts matter only on the call that creates the pool; later calls leave the existing one
  // as it is.
  if (g_referenceLinks == nullptr)
    g_referenceLinks = new MEM_POOL_HEADER(int32_t(sizeof(NODE)), __FILE__, __LINE__, initialCount, growCount);
}

bool GEOMETRY_REF::HasLinkPool() { return g_referenceLinks != nullptr; }

GEOMETRY_REF::NODE* GEOMETRY_REF::AllocateLink() {
  CreateLinkPool();
  auto* link = static_cast<NODE*>(g_referenceLinks->Allocate());
  // Both fields are set here so that a node never carries values from an earlier use; a null from
  // the pool goes back to the caller.
  if (link != nullptr) *link = NODE{nullptr, nullptr};
  return link;
}

void GEOMETRY_REF::FreeLink(NODE* link) {
  if (link != nullptr && g_referenceLinks != nullptr) g_referenceLinks->Free(link);
}

void GEOMETRY_REF::FreeChain(NODE* head) {
  while (head != nullptr) {
    // The successor must be read before the node goes back to the pool, which may then reuse its
    // memory.
    NODE* next = head->next;
    FreeLink(head);
    head = next;
  }
}

}  // namespace VYN::KCORE
