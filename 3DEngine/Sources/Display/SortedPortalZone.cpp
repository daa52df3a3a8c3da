/*
 * Keeps the books of one portal record: fixed arrays of entry portals, exit portals and borrowed
 * volumes, each with its own count, and the links that join records into their parent's lists.
 * Sorted mirrors, flagged mirrors and twins all chain through the same m_next, so a record can be
 * in one of these lists at a time. An add to a full array is refused with false. A reset touches
 * counts and list heads, not the slots behind them, so a slot is meaningful only below its count.
 */
#include "3DEngine/Sources/Display/SortedPortalZone.h"

#include "3DEngine/Sources/SceneGraph/Entities/Portal/PortalAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

SORTED_PORTAL_ZONE::SORTED_PORTAL_ZONE() { InstallTraversal(); }

SORTED_PORTAL_ZONE::~SORTED_PORTAL_ZONE() {
  delete m_mirrorFrustum;
  delete m_clipVolume;
  m_entryCount = m_exitCount = m_extraCount = 0;
}

void SORTED_PORTAL_ZONE::Reset() {
  // The links m_next and m_parent, the deferred links and the collected draws are left alone;
  // GatherPortal clears the links when it takes a record.
  m_entryCount = m_exitCount = m_extraCount = 0;
  ClearLists();
}

void SORTED_PORTAL_ZONE::ResetForLoad() {
  // Swapping with a temporary gives the storage back, which clear() would not do for the vectors.
  std::list<TRANSPARENT_OBJECT>().swap(m_sortedTransparent);
  std::vector<MATERIAL_ABC*>().swap(m_materials);
  std::vector<TRANSPARENT_OBJECT>().swap(m_unsortedTransparent);
  std::vector<HDR_OBJECT>().swap(m_hdrObjects);
  m_displayParameters.ResetCounters();
}

void SORTED_PORTAL_ZONE::ReleaseOwned() {
  delete m_mirrorFrustum;
  m_mirrorFrustum = nullptr;
  delete m_clipVolume;
  m_clipVolume = nullptr;
  std::list<TRANSPARENT_OBJECT>().swap(m_sortedTransparent);
  std::vector<MATERIAL_ABC*>().swap(m_materials);
  std::vector<TRANSPARENT_OBJECT>().swap(m_unsortedTransparent);
  std::vector<HDR_OBJECT>().swap(m_hdrObjects);
}

bool SORTED_PORTAL_ZONE::AddEntryPortal(const COM_INSTANCE& node) {
  if (m_entryCount >= MAX_PORTALS) return false;
  m_entryPortals[m_entryCount++] = node;
  return true;
}

bool SORTED_PORTAL_ZONE::AddExitPortal(const COM_INSTANCE& node) {
  if (m_exitCount >= MAX_PORTALS) return false;
  m_exitPortals[m_exitCount++] = node;
  return true;
}

bool SORTED_PORTAL_ZONE::AddExtraVolume(HEXAHEDRON* volume) {
  if (m_extraCount >= MAX_EXTRA_VOLUMES) return false;
  m_extraVolumes[m_extraCount++] = volume;
  return true;
}

void SORTED_PORTAL_ZONE::InsertMirrorSorted(SORTED_PORTAL_ZONE* mirror) {
  if (mirror == nullptr) return;
  SORTED_PORTAL_ZONE** link = &m_sortedMirrors;
  while (*link != nullptr) {
    const SORTED_PORTAL_ZONE& r = **link;
    // With (priority, distance) records (2, 5), (1, 30), (1, 10) in the list, a new (1, 20) passes
    // the first two and is linked before (1, 10).
    const bool before = r.m_priority > mirror->m_priority ||
                        (r.m_priority == mirror->m_priority && r.m_distance >= mirror->m_distance);
    if (!before) break;
    link = &(*link)->m_next;
  }
  mirror->m_next = *link;
  *link = mirror;
}

void SORTED_PORTAL_ZONE::AppendTwin(SORTED_PORTAL_ZONE* record) {
  record->m_next = nullptr;
  if (m_twinTail != nullptr)
    m_twinTail->m_next = record;
  else
    m_twinHead = record;
  m_twinTail = record;
}

void SORTED_PORTAL_ZONE::AppendFlaggedMirror(SORTED_PORTAL_ZONE* record) {
  record->m_next = nullptr;
  if (m_flaggedTail != nullptr)
    m_flaggedTail->m_next = record;
  else
    m_flaggedHead = record;
  m_flaggedTail = record;
}

void SORTED_PORTAL_ZONE::SetCameraMatrix(const MATRIX& viewer) {
  m_viewerMatrix = viewer;
  m_viewMatrix.SetInverseAffine(viewer);
}

NODE* SORTED_PORTAL_ZONE::GetEntryPortalNode(int32_t i) const {
  // Callers may ask for portal 0 of a record without portals and get null.
  if (i < 0 || i >= m_entryCount) return nullptr;
  return NODE::From(m_entryPortals[i]);
}


PORTAL_ABC* SORTED_PORTAL_ZONE::GetEntryPortalEntity(int32_t i) const {
  NODE* node = GetEntryPortalNode(i);
  return node != nullptr ? KCOM::OfClass<PORTAL_ABC>(node->GetEntity()) : nullptr;
}

}  // namespace VYN::M3D
