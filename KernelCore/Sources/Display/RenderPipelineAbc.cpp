/*
 * Sorts skinned groups into pending, masked and transparent lists for later drawing, and hands out
 * pooled shadow-map references. A group enters through AddSkinnedGroup; the pending draw calls its
 * Display, while the masked and transparent draws work on the top list of each family's stack, so
 * a push must come before a group can reach them. The element loops filter a group's elements by
 * their flags and pass the chosen ones to the derived pipeline's DrawSkinnedElement. Constructor
 * and destructor also set and clear the process-wide current pipeline and active statistics block.
 */
#include "KernelCore/Sources/Display/RenderPipelineAbc.h"

#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Display/SkinnedGroupRef.h"

namespace VYN::KCORE {

namespace {

using GROUP_LIST = std::vector<SKINNED_GROUP_REF*>;

// The vector's size and the depth in use differ: with 3 stored lists and depth 1, a push clears
// stack[1] and makes the depth 2 without allocating. A push that does grow the vector can move the
// lists, so a pointer from TopList must not be held across it.
void PushList(std::vector<GROUP_LIST>& stack, size_t& depth) {
  if (depth == stack.size()) stack.emplace_back();
  stack[depth].clear();
  ++depth;
}

void PopList(std::vector<GROUP_LIST>& stack, size_t& depth) {
  if (depth == 0) return;
  --depth;
  stack[depth].clear();
}

GROUP_LIST* TopList(std::vector<GROUP_LIST>& stack, size_t depth) {
  return depth == 0 ? nullptr : &stack[depth - 1];
}

RENDER_PIPELINE_ABC* g_currentPipeline = nullptr;

void MakeShadowMapPool(std::vector<SHADOW_MAP_REF*>& pool, int32_t count) {
  pool.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) pool.push_back(new SHADOW_MAP_REF());
}

void DeleteShadowMapPool(std::vector<SHADOW_MAP_REF*>& pool) {
  for (SHADOW_MAP_REF* map : pool) delete map;
  pool.clear();
}

}  // namespace

RENDER_PIPELINE_ABC::RENDER_PIPELINE_ABC() {
  CreateShadowMapLinkPool(512);
  MakeShadowMapPool(m_unkeyedMaps, INITIAL_SHADOW_MAPS);
  MakeShadowMapPool(m_keyedMaps, INITIAL_SHADOW_MAPS);
  RENDER_STATISTICS::SetActive(&m_statistics);
  g_currentPipeline = this;
}

RENDER_PIPELINE_ABC* RENDER_PIPELINE_ABC::GetCurrent() { return g_currentPipeline; }

RENDER_PIPELINE_ABC::~RENDER_PIPELINE_ABC() {
  for (FAMILY_LISTS& lists : m_families) {
    while (lists.maskedDepth != 0) PopList(lists.masked, lists.maskedDepth);
    while (lists.transparentDepth != 0) PopList(lists.transparent, lists.transparentDepth);
  }
  DeleteShadowMapPool(m_unkeyedMaps);
  DeleteShadowMapPool(m_keyedMaps);
  // Only this pipeline's own block is withdrawn: if another pipeline has since made its block
  // active, that one must stay. The same holds for the current pointer below.
  if (&RENDER_STATISTICS::Active() == &m_statistics) RENDER_STATISTICS::SetActive(nullptr);
  if (g_currentPipeline == this) g_currentPipeline = nullptr;
}

void RENDER_PIPELINE_ABC::AddSkinnedGroup(SKINNED_GROUP_REF* group, int32_t family) {
  if (group == nullptr) return;
  FAMILY_LISTS& lists = m_families[Family(family)];
  // The same pointer may end up in three lists and none of them owns the group, so it must live
  // until they have been drawn or emptied.
  lists.pending.push_back(group);
  // Without a zone's lists the group is only drawn by the pending draw.
  if (GROUP_LIST* masked = TopList(lists.masked, lists.maskedDepth)) masked->push_back(group);
  if (GROUP_LIST* transparent = TopList(lists.transparent, lists.transparentDepth)) transparent->push_back(group);
}

void RENDER_PIPELINE_ABC::DrawPendingGroups(int32_t family) {
  GROUP_LIST& pending = m_families[Family(family)].pending;
  // A display may queue further groups: walk by index.
  for (size_t i = 0; i < pending.size(); ++i) pending[i]->Display();
  pending.clear();
}

// The member pointers pick the stack, the depth and the draw method, so masked and transparent
// groups share one loop. The size is read again at each step, so a group added to the same list by
// a draw is drawn too; a draw must not push a list, though, since top points into the stack.
void RENDER_PIPELINE_ABC::DrawTopLists(std::vector<GROUP_LIST> FAMILY_LISTS::*stack, size_t FAMILY_LISTS::*depth,
                                       void (SKINNED_GROUP_REF::*draw)()) {
  for (FAMILY_LISTS& lists : m_families) {
    GROUP_LIST* top = TopList(lists.*stack, lists.*depth);
    if (top == nullptr) continue;
    for (size_t i = 0; i < top->size(); ++i) ((*top)[i]->*draw)();
    top->clear();
  }
}

void RENDER_PIPELINE_ABC::DrawMaskedGroups() {
  DrawTopLists(&FAMILY_LISTS::masked, &FAMILY_LISTS::maskedDepth, &SKINNED_GROUP_REF::DrawMasked);
}

void RENDER_PIPELINE_ABC::DrawTransparentGroups() {
  DrawTopLists(&FAMILY_LISTS::transparent, &FAMILY_LISTS::transparentDepth, &SKINNED_GROUP_REF::DrawTransparent);
}

void RENDER_PIPELINE_ABC::PushMaskedLists() {
  for (FAMILY_LISTS& lists : m_families) PushList(lists.masked, lists.maskedDepth);
}

void RENDER_PIPELINE_ABC::PushTransparentLists() {
  for (FAMILY_LISTS& lists : m_families) PushList(lists.transparent, lists.transparentDepth);
}

void RENDER_PIPELINE_ABC::PopMaskedLists() {
  for (FAMILY_LISTS& lists : m_families) PopList(lists.masked, lists.maskedDepth);
}

void RENDER_PIPELINE_ABC::PopTransparentLists() {
  for (FAMILY_LISTS& lists : m_families) PopList(lists.transparent, lists.transparentDepth);
}

void RENDER_PIPELINE_ABC::DiscardTransparentLists() {
  m_transparentDrawn = 0;
  for (int32_t family = FAMILIES - 1; family >= 0; --family) {
    FAMILY_LISTS& lists = m_families[family];
    if (GROUP_LIST* top = TopList(lists.transparent, lists.transparentDepth)) top->clear();
  }
}

void RENDER_PIPELINE_ABC::DrawElements(SKINNED_GROUP_REF* group, ELEMENT_LOOP loop) {
  if (group == nullptr) return;
  if (loop == ELEMENT_LOOP::TRANSPARENT && !group->HasElementGeometries()) return;
  for (int32_t i = 0; i < group->GetElementCount(); ++i) {
    const SKINNED_GROUP_REF::ELEMENT_FLAGS& flags = *group->GetElementFlags(i);
    // Transparent outranks masked, so the three loops share out the elements without overlap: one
    // with both flags set is drawn by the TRANSPARENT loop alone.
    const bool masked = flags.masked != 0, transparent = flags.transparent != 0;
    bool draw = false;
    switch (loop) {
      case ELEMENT_LOOP::OPAQUE:
        draw = !masked && !transparent;
        break;
      case ELEMENT_LOOP::MASKED:
        draw = masked && !transparent;
        break;
      case ELEMENT_LOOP::TRANSPARENT:
        draw = transparent;
        break;
    }
    if (!draw) continue;
    if (loop == ELEMENT_LOOP::TRANSPARENT) m_transparentDrawn = 1;
    DrawSkinnedElement(group, group->GetElementGeometry(i), group->GetShaderGeometry(i), group->GetIndexGeometry(i),
                       flags.lightSetA != 0, flags.lightSetB != 0, flags.alphaTest != 0, flags.alphaRef);
  }
}

void RENDER_PIPELINE_ABC::DrawGroupOpaqueElements(SKINNED_GROUP_REF* group) { DrawElements(group, ELEMENT_LOOP::OPAQUE); }

void RENDER_PIPELINE_ABC::DrawGroupMaskedElements(SKINNED_GROUP_REF* group) { DrawElements(group, ELEMENT_LOOP::MASKED); }

void RENDER_PIPELINE_ABC::DrawGroupTransparentElements(SKINNED_GROUP_REF* group) {
  DrawElements(group, ELEMENT_LOOP::TRANSPARENT);
}

// The search by key comes first and ignores the free flag, so a second request for a key shares
// the map already in use. With forceNew that search is skipped, and two references may then carry
// the same key.
SHADOW_MAP_REF* RENDER_PIPELINE_ABC::TakeShadowMapReference(std::vector<SHADOW_MAP_REF*>& pool,
                                                            const COM_INSTANCE* key, bool forceNew) {
  if (!forceNew) {
    for (SHADOW_MAP_REF* map : pool) {
      if (map->HasKey(key)) {
        map->SetFree(false);
        return map;
      }
    }
  }
  for (SHADOW_MAP_REF* map : pool) {
    if (map->IsFree()) {
      map->SetFree(false);
      map->SetKey(key);
      return map;
    }
  }
  auto* map = new SHADOW_MAP_REF();
  map->SetKey(key);
  pool.push_back(map);
  map->SetFree(false);
  return map;
}

SHADOW_MAP_REF* RENDER_PIPELINE_ABC::GetKeyedShadowMapReference(const COM_INSTANCE* key, bool forceNew) {
  return TakeShadowMapReference(m_keyedMaps, key, forceNew);
}

SHADOW_MAP_REF* RENDER_PIPELINE_ABC::GetUnkeyedShadowMapReference(const COM_INSTANCE* key, bool forceNew) {
  return TakeShadowMapReference(m_unkeyedMaps, key, forceNew);
}

}  // namespace VYN::KCORE
