#include "KernelCore/Sources/Display/SkinnedGroupRef.h"

#include <algorithm>

#include "KernelCore/Sources/Display/DisplayReferenceFactory.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineAbc.h"

namespace VYN::KCORE {

namespace {

std::vector<SKINNED_GROUP_REF*>& LiveGroups() {
  static std::vector<SKINNED_GROUP_REF*> groups;
  return groups;
}

RENDER_PIPELINE_ABC* CurrentPipeline() { return RENDER_PIPELINE_ABC::GetCurrent(); }

}  // namespace

SKINNED_GROUP_REF::SKINNED_GROUP_REF() { LiveGroups().push_back(this); }

SKINNED_GROUP_REF::~SKINNED_GROUP_REF() {
  Release();
  std::vector<SKINNED_GROUP_REF*>& groups = LiveGroups();
  groups.erase(std::remove(groups.begin(), groups.end(), this), groups.end());
}

const std::vector<SKINNED_GROUP_REF*>& SKINNED_GROUP_REF::GetLiveGroups() { return LiveGroups(); }

void SKINNED_GROUP_REF::Init(int32_t count, GEOMETRY_ABC* const* sources) {
  Release();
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
    drawn->CreateBuffers(format, source->GetVertexCount(), 0, source->GetUVSetCount(), false, false);
    drawn->SetPolygonCount(source->GetPolygonCount());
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

void SKINNED_GROUP_REF::Release() {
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

void SKINNED_GROUP_REF::Prepare() {
  if (m_prepared != 0) return;
  m_prepared = 1;
}

void SKINNED_GROUP_REF::FileReferences() {}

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
  cache.SetFogEnable(m_fog != 0);
  if (m_fog == 0) return;
  cache.SetFogStart(m_fogStart);
  cache.SetFogEnd(m_fogEnd);
  cache.SetFogColor(m_fogColor);
}

void SKINNED_GROUP_REF::AddShadowMap(SHADOW_MAP_REF* map) {
  SHADOW_MAP_LINK* link = AllocateShadowMapLink();
  if (link == nullptr) return;
  link->map = map;
  link->next = m_shadowMaps;
  m_shadowMaps = link;
}

void SKINNED_GROUP_REF::ClearShadowMaps() {
  DISPLAY_REFERENCE_FACTORY::FreeChain(m_shadowMaps);
  m_shadowMaps = nullptr;
}

void ReleaseAllSkinnedGroupBuffers() {
  for (SKINNED_GROUP_REF* group : LiveGroups())
    for (int32_t i = 0; i < group->GetElementCount(); ++i)
      if (GEOMETRY_DX* drawn = group->GetElementGeometry(i)) drawn->ReleaseBuffers();
}

}  // namespace VYN::KCORE
