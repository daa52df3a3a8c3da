// The view traversal of the sorted portal zones: the portal gathering of a
// zone, the clip volumes, the merges and the recursion through twin and
// mirror records. Portals and zones are told by their class descriptors.

#include <memory>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/PortalAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeViewpoint.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Obr.h"

namespace VYN::M3D {

namespace {

// One record list per traversal depth, kept from frame to frame so that a
// frame's traversal allocates nothing once the deepest path has been seen.
struct TRAVERSAL_LISTS {
  // Held by pointer because a deeper zone may grow this vector while the outer zones still use
  // references to their lists; the lists themselves do not move.
  std::vector<std::unique_ptr<SORTED_PORTAL_ZONE::RECORD_LIST>> lists;
  size_t depth = 0;
};

TRAVERSAL_LISTS& TraversalLists() {
  static TRAVERSAL_LISTS s_lists;
  return s_lists;
}

// The depth's list, emptied, for the time of one zone's traversal.
class TRAVERSAL_LIST_SCOPE {
 public:
  TRAVERSAL_LIST_SCOPE() : m_lists(TraversalLists()) {
    // The first zone of the first frame finds depth 0 and no lists, makes one and raises the depth
    // to 1; a zone below it makes the second. Later frames reuse both.
    if (m_lists.depth == m_lists.lists.size()) m_lists.lists.push_back(std::make_unique<SORTED_PORTAL_ZONE::RECORD_LIST>());
    m_list = m_lists.lists[m_lists.depth++].get();
    m_list->clear();
  }
  // Scopes nest with the recursion, so the list given back is the last one handed out.
  ~TRAVERSAL_LIST_SCOPE() { --m_lists.depth; }
  SORTED_PORTAL_ZONE::RECORD_LIST& Get() { return *m_list; }

 private:
  TRAVERSAL_LISTS& m_lists;
  SORTED_PORTAL_ZONE::RECORD_LIST* m_list;
};

bool IsTwinRecord(const SORTED_PORTAL_ZONE& record) {
  const PORTAL_ABC* portal = record.GetEntryPortalEntity(0);
  return portal != nullptr && portal->GetEntityType() == KIND_TWIN_PORTAL;
}

// The translation is in row 3, the axes in the rows above it.
VECTOR TranslationOf(const MATRIX& m) { return VECTOR(m.m[3][0], m.m[3][1], m.m[3][2]); }

void TraverseFromViewpoint(NODE& zoneNode, const MATRIX& eye, VYN::DISPLAY_PARAMETERS& parameters, int32_t cullMode,
                           SORTED_PORTAL_ZONE* current, SORTED_PORTAL_ZONE* root, bool reentry, int32_t mirrorCount) {
  if (current != nullptr && root != nullptr)
    current->Traverse(zoneNode, eye, parameters, cullMode, *root, reentry, mirrorCount);
}

}  // namespace

void SORTED_PORTAL_ZONE::InstallTraversal() { SetViewpointTraversal(&TraverseFromViewpoint); }

FRUSTRUM* SORTED_PORTAL_ZONE::GetMirrorFrustum() {
  // Depends on m_kind, so Traverse sets the kind before it calls this.
  if (m_kind != KIND_MIRROR) return nullptr;
  const CAMERA* camera = DISPLAY_MANAGER::GetInstance()->GetCurrentCamera();
  // Without a current camera the view falls back to 60 degrees (1.0471976 radians), distances 1 to
  // 15000 and a 4:3 aspect.
  const float fov = camera != nullptr ? camera->GetFocalAngle() : 1.0471976f;
  const float nearDistance = camera != nullptr ? camera->GetNearDistance() : 1.0f;
  const float farDistance = camera != nullptr ? camera->GetFarDistance() : 15000.0f;
  const float aspect = camera != nullptr ? camera->GetAspectRatio() : 1.3333334f;
  if (m_mirrorFrustum == nullptr)
    m_mirrorFrustum = new FRUSTRUM(fov, nearDistance, farDistance, aspect);
  else
    m_mirrorFrustum->Set(fov, nearDistance, farDistance, aspect);
  m_mirrorFrustum->Transform(m_viewerMatrix, 0);
  return m_mirrorFrustum;
}

HEXAHEDRON* SORTED_PORTAL_ZONE::BuildClipVolume() {
  // A twin's zone is looked into through the exit portal, which stands in that zone; a mirror has
  // no exit portal and uses its entry. Slot 0 is only relied on after the count test that follows.
  const COM_INSTANCE& reference = m_exitCount > 0 ? m_exitPortals[0] : m_entryPortals[0];
  if (m_exitCount == 0 && m_entryCount == 0) return nullptr;
  NODE* node = NODE::From(reference);
  auto* portal = node != nullptr ? KCOM::OfClass<PORTAL_ABC>(node->GetEntity()) : nullptr;
  if (portal == nullptr || portal->GetOutline() == nullptr) return nullptr;
  const MATRIX& global = node->GetGlobalMatrix();
  // Works on a copy, as the transform to world space would otherwise change the portal's own
  // outline.
  OBR outline = *portal->GetOutline();
  outline.Transform(global);
  // An opening seen edge on shows nothing: its side planes stay empty and
  // reject every volume.
  PLANE sides[4] = {PLANE(0, 0, 0, 0), PLANE(0, 0, 0, 0), PLANE(0, 0, 0, 0), PLANE(0, 0, 0, 0)};
  outline.BuildViewPlanes(TranslationOf(m_viewerMatrix), sides);
  const CAMERA* camera = DISPLAY_MANAGER::GetInstance()->GetCurrentCamera();
  const float nearDistance = camera != nullptr ? camera->GetNearDistance() : 1.0f;
  const float farDistance = camera != nullptr ? camera->GetFarDistance() : 15000.0f;
  const PLANE& plane = portal->GetPortalPlane();
  // Both planes take the portal's normal in its local space and replace its distance by the
  // camera's. The back plane has the normal and the distance negated, so that the two bound the
  // volume from opposite ends; then both move to world space.
  PLANE front(plane.a, plane.b, plane.c, nearDistance);
  PLANE back(-plane.a, -plane.b, -plane.c, -farDistance);
  front.Transform(global);
  back.Transform(global);
  if (m_clipVolume == nullptr) m_clipVolume = new HEXAHEDRON();
  m_clipVolume->Set(front, back, sides[0], sides[1], sides[2], sides[3]);
  return m_clipVolume;
}

bool SORTED_PORTAL_ZONE::Merge(SORTED_PORTAL_ZONE& other, bool withExtraVolumes) {
  // All three totals are checked before anything is added, which is why the results of the adds
  // below can be ignored. Four entry portals and two more make 6, above 5, so that merge is
  // refused as a whole.
  const int32_t volumes = (other.m_clipVolume != nullptr ? 1 : 0) + (withExtraVolumes ? other.m_extraCount : 0);
  if (m_extraCount + volumes > MAX_EXTRA_VOLUMES || m_entryCount + other.m_entryCount > MAX_PORTALS ||
      m_exitCount + other.m_exitCount > MAX_PORTALS)
    return false;
  // Only the pointer is taken. The other record stays counted as used by its portal, which keeps
  // its volume from being rebuilt for another view in the meantime.
  if (other.m_clipVolume != nullptr) AddExtraVolume(other.m_clipVolume);
  if (withExtraVolumes)
    for (int32_t i = 0; i < other.m_extraCount; ++i) AddExtraVolume(other.m_extraVolumes[i]);
  for (int32_t i = 0; i < other.m_entryCount; ++i) AddEntryPortal(other.m_entryPortals[i]);
  for (int32_t i = 0; i < other.m_exitCount; ++i) AddExitPortal(other.m_exitPortals[i]);
  // Empties the absorbed record, whose portals are now held here.
  other.Reset();
  return true;
}

bool SORTED_PORTAL_ZONE::GatherPortal(NODE& portalNode, NODE* zoneNode, const MATRIX& eye,
                                      VYN::DISPLAY_PARAMETERS& parameters, RECORD_LIST& records,
                                      const SORTED_PORTAL_ZONE* root, int32_t mirrorCount, bool noTwins,
                                      bool allowSameZone) {
  auto* portal = KCOM::OfClass<PORTAL_ABC>(portalNode.GetEntity());
  if (portal == nullptr) return false;
  const bool twin = portal->GetEntityType() == KIND_TWIN_PORTAL;
  COM_INSTANCE twinReference;
  if (twin) {
    // The tests run from here to ComputeView, and a portal that fails any of them leaves its
    // pool's used count unchanged.
    if (noTwins) return false;
    twinReference = portal->GetTwinNodeReference();
    if (twinReference.IsNull()) return false;
  } else if (!DISPLAY_MANAGER::GetInstance()->GetCurrentViewportFlag10()) {
    return false;
  }
  // Clip is handed only the parameters, so the node it works on has to be set in them first.
  parameters.SetPointer(VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE, &portalNode);
  if (!portal->Clip(parameters, true)) return false;
  const MATRIX& global = portalNode.GetGlobalMatrix();
  const VECTOR p = TranslationOf(global);
  const VECTOR e = TranslationOf(eye);
  // Compares the portal's z axis with the direction from the eye. For a portal at the origin with
  // axis (0, 0, 1), an eye at z = 5 gives -5 and passes, one at z = -5 gives 5 and is dropped;
  // exactly edge on gives 0 and passes.
  if (global.GetRow3(2).Dot(p - e) > 0.0f) return false;
  SORTED_PORTAL_ZONE* record = portal->PeekFreeRecord();
  if (record == nullptr) return false;
  NODE* destination = nullptr;
  if (twin) {
    NODE* twinNode = NODE::From(twinReference);
    destination = twinNode != nullptr ? twinNode->FindZoneFatherNode() : nullptr;
    if (destination == nullptr) return false;
    // Keeps a twin from leading straight back into the zone the whole traversal started from.
    if (!allowSameZone && root != nullptr && destination == root->m_zoneNode) return false;
  }
  if (!portal->ComputeView(eye, global, record)) return false;
  // The view just computed into the record survives, since Reset does not touch the matrices. What
  // it leaves of the last use, the links and the parent, is cleared next.
  record->Reset();
  record->m_next = record->m_deferredNext = record->m_deferredSurfaces = nullptr;
  record->m_parent = nullptr;
  record->m_mirrorLevel = mirrorCount;
  if (twin) {
    record->AddExitPortal(twinReference);
    record->AddEntryPortal(COM_INSTANCE(&portalNode));
    record->m_zoneNode = destination;
  } else {
    record->AddEntryPortal(COM_INSTANCE(&portalNode));
    record->m_zoneNode = zoneNode;
    record->m_distance = Distance(p, e);
    record->m_priority = portal->GetPriority();
  }
  // The record counts as taken only now, when nothing can fail any more; the next call then peeks
  // at another one.
  portal->SetUsedRecordCount(portal->GetUsedRecordCount() + 1);
  records.push_back(record);
  return true;
}

void SORTED_PORTAL_ZONE::Traverse(NODE& zoneNode, const MATRIX& eye, VYN::DISPLAY_PARAMETERS& parameters,
                                  int32_t cullMode, SORTED_PORTAL_ZONE& root, bool reentry, int32_t mirrorCount) {
  if (zoneNode.GetEntityType() == KIND_SCENE_GRAPH) return;
  auto* zone = KCOM::OfClass<ZONE>(zoneNode.GetEntity());
  if (zone == nullptr) return;
  TRAVERSAL_LIST_SCOPE scope;
  RECORD_LIST& records = scope.Get();
  zone->GatherVisiblePortals(zoneNode, eye, parameters, records, &root, mirrorCount, false, reentry);
  // Comes before the merges, because Merge passes on the clip volume of the record it absorbs.
  for (SORTED_PORTAL_ZONE* record : records) record->BuildClipVolume();

  // Two twin portals into one zone: one record, culled by both volumes.
  for (size_t i = 0; i < records.size();) {
    // For records into zones A, B, A the third joins the first and A, B remain. The index stays
    // put after an erase, as the next record has moved into its place. The later record has no
    // extra volumes yet, since merges only go into earlier ones, hence the false.
    SORTED_PORTAL_ZONE* later = records[i];
    bool merged = false;
    if (IsTwinRecord(*later))
      for (size_t j = 0; j < i && !merged; ++j)
        if (records[j]->m_zoneNode == later->m_zoneNode) merged = records[j]->Merge(*later, false);
    if (merged)
      records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  // A twin portal back into a zone already on the path through twin
  // portals widens that zone's record instead of starting a new branch.
  if (m_kind == KIND_TWIN)
    for (SORTED_PORTAL_ZONE* onPath = this; onPath != nullptr && onPath->m_kind == KIND_TWIN;
         onPath = onPath->m_parent)
      for (size_t i = 0; i < records.size();) {
        // The walk up the parents stops at the first record that is not a twin, so a zone seen
        // beyond a mirror or the camera is never widened. Extra volumes are carried over too, as
        // the loop above may have given the record some.
        SORTED_PORTAL_ZONE* record = records[i];
        if (IsTwinRecord(*record) && record->m_zoneNode == onPath->m_zoneNode && onPath->Merge(*record, true))
          records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
        else
          ++i;
      }

  DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
  bool reentryNow = reentry;
  for (SORTED_PORTAL_ZONE* record : records) {
    PORTAL_ABC* portal = record->GetEntryPortalEntity(0);
    if (portal == nullptr) continue;
    int32_t recordCull = cullMode;
    int32_t recordMirrors = mirrorCount;
    bool traversed = true;
    if (portal->GetEntityType() == KIND_TWIN_PORTAL) {
      record->m_kind = KIND_TWIN;
      AppendTwin(record);
    } else {
      record->m_kind = KIND_MIRROR;
      record->m_mirrorLevel = mirrorCount;
      recordMirrors = mirrorCount + 1;
      if ((portal->GetFlags() & PORTAL_ABC::FLAG_DYNAMIC_REFLECTION) != 0) {
        // Dynamic reflections are shown only when found directly from the camera record; anywhere
        // else the portal's records go back at once.
        if (m_kind != KIND_CAMERA) {
          portal->SetUsedRecordCount(0);
          continue;
        }
        AppendFlaggedMirror(record);
        // The mirror is listed and set up but not looked into, so nothing is gathered behind it.
        traversed = false;
      } else {
        reentryNow = true;
        InsertMirrorSorted(record);
      }
      // A reflection reverses the winding of the triangles, so modes 1 and 2 change places and any
      // other mode stays. Two mirrors in a row cancel out: 1 becomes 2, then 1 again.
      recordCull = cullMode == 1 ? 2 : cullMode == 2 ? 1 : cullMode;
    }
    // Called for its effect: it sets up the mirror frustum from the record's viewer matrix, and
    // does nothing for a twin.
    record->GetMirrorFrustum();
    record->m_cullMode = recordCull;
    record->m_frustum.Assign(m_frustum);
    record->m_displayParameters.GetFrustum().Assign(record->m_frustum);
    record->m_parent = this;
    if (!traversed) continue;

    // What is pushed here narrows culling for everything gathered below this record, and is popped
    // after the recursion so that the next sibling starts from this record's state.
    manager->PushCullingVolumes(record->m_kind);
    if (record->m_clipVolume != nullptr) manager->AddCullingVolume(record->m_clipVolume);
    for (int32_t i = 0; i < record->m_extraCount; ++i) manager->AddCullingVolume(record->m_extraVolumes[i]);
    const bool frustumPushed = record->m_mirrorFrustum != nullptr;
    if (frustumPushed) manager->PushPortalFrustum(record->m_mirrorFrustum);
    manager->SetCurrentRecord(record);
    if (record->m_zoneNode != nullptr)
      record->Traverse(*record->m_zoneNode, record->m_viewerMatrix, record->m_displayParameters, record->m_cullMode,
                       root, reentryNow, recordMirrors);
    manager->PopCullingVolumes(record->m_kind);
    if (frustumPushed) manager->PopPortalFrustum();
    // The recursion leaves a deeper record as the current one, so this one is put back before the
    // next sibling.
    manager->SetCurrentRecord(this);
  }
}

}  // namespace VYN::M3D
