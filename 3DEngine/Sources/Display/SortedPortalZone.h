#pragma once
// M3D::SORTED_PORTAL_ZONE: the record through which one zone is seen in one
// frame, either the camera's own zone (the camera record, kind 2) or a zone
// seen through a portal (a twin record, kind 0, or a mirror record, kind 1).
// A camera owns one record; a portal owns a pool of them, handed out in
// array order during a frame's traversal and given back all at once (the
// portal's used-record count set to 0), so a frame allocates nothing once
// the clip volume and the mirror frustum of a record have been made.
//
// Each frame the viewport display fills the camera record and starts the
// traversal (Traverse): from the camera's zone through every visible portal,
// twin portals leading into another zone and mirror portals showing the
// zone that holds them, reflected. The result is a tree of records: a
// record's twin list, sorted-mirror list (by priority, then farthest first)
// and, for the camera record, its flagged-mirror list. The display of the
// tree (DisplayForViewport and the passes below it) and the collection of a
// zone's deferred draws live in SortedPortalZoneDisplay.cpp.
//
// A merge never goes past the fixed slots: a record that already holds
// MAX_PORTALS entry or exit portals, or MAX_EXTRA_VOLUMES extra volumes,
// leaves the later record unmerged, traversed and displayed on its own.
//
// Ownership: a record owns its mirror frustum and its clip volume, holds
// counted references to its entry and exit portal nodes, and owns neither
// its extra volumes (other records' clip volumes), its parent nor the
// records of its lists. Main thread only.

#include <cstdint>
#include <list>
#include <vector>

#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN {
struct HEXAHEDRON;
struct FRUSTRUM;

namespace M3D {

class NODE;
class VIEWPORT;
class PORTAL_ABC;

class SORTED_PORTAL_ZONE final : public MATERIAL_DISPLAY_LISTS {
 public:
  enum KIND : int32_t { KIND_TWIN = 0, KIND_MIRROR = 1, KIND_CAMERA = 2 };
  static constexpr int32_t MAX_PORTALS = 5;
  static constexpr int32_t MAX_EXTRA_VOLUMES = 7;

  SORTED_PORTAL_ZONE();
  ~SORTED_PORTAL_ZONE();
  SORTED_PORTAL_ZONE(const SORTED_PORTAL_ZONE&) = delete;
  SORTED_PORTAL_ZONE& operator=(const SORTED_PORTAL_ZONE&) = delete;

  // ---- per-frame bookkeeping ----
  // Entry, exit and extra-volume counts to 0; the sorted-mirror,
  // flagged-mirror and twin lists emptied (the portal references stay held
  // until overwritten).
  void Reset();
  // A portal pool's record when its portal instantiates its references:
  // empty containers and the display parameters' per-frame values cleared.
  void ResetForLoad();
  // A portal pool's record when its portal releases its references: the
  // mirror frustum, the clip volume and the containers' storage go.
  void ReleaseOwned();
  // False (nothing changed) when the slots are full.
  bool AddEntryPortal(const COM_INSTANCE& node);
  bool AddExitPortal(const COM_INSTANCE& node);
  // False (nothing changed) when the slots are full.
  bool AddExtraVolume(HEXAHEDRON* volume);
  // Links a mirror record in: priority highest first, then distance
  // farthest first; among equal keys after the older ones.
  void InsertMirrorSorted(SORTED_PORTAL_ZONE* mirror);
  // Null for a record that is not a mirror record; otherwise the current
  // camera's projection frustum placed at the viewer matrix (made on first
  // need and then only set again).
  FRUSTRUM* GetMirrorFrustum();
  // The volume through which the zone is seen, from the eye (the viewer
  // matrix's translation) and the portal's rectangle: front plane at the
  // camera's near distance, back plane at its far distance, four side
  // planes (made on the first build, then only set again). Null when the
  // record has no portal.
  HEXAHEDRON* BuildClipVolume();

  // ---- the traversal ----
  // The traversal of one zone node with the eye's world matrix, the display
  // parameters and cull mode handed down, this record as the parent of
  // everything found there, the root (camera) record, the re-entry flag and
  // the mirror count. A scene graph node is not traversed.
  void Traverse(NODE& zoneNode, const MATRIX& eye, VYN::DISPLAY_PARAMETERS& parameters, int32_t cullMode,
                SORTED_PORTAL_ZONE& root, bool reentry, int32_t mirrorCount);
  // Makes the zone nodes' viewpoint display run Traverse (every record's
  // construction does it).
  static void InstallTraversal();
  // The traversal's record list (the records gathered in one zone) and its
  // steps, public for the node and zone sides that gather into it.
  using RECORD_LIST = std::vector<SORTED_PORTAL_ZONE*>;
  // The portal steps shared by the zone's gathering and the node's: when
  // the portal node is eligible, clipped in, facing the eye and has a free
  // record whose view it can compute, the record is filled and appended.
  // zoneNode is the gathering zone's node (a mirror shows it); a twin
  // leading into root's zone is skipped unless allowSameZone is set.
  static bool GatherPortal(NODE& portalNode, NODE* zoneNode, const MATRIX& eye, VYN::DISPLAY_PARAMETERS& parameters,
                           RECORD_LIST& records, const SORTED_PORTAL_ZONE* root, int32_t mirrorCount,
                           bool noTwins, bool allowSameZone);

  // ---- used by the viewport display ----
  // Viewer matrix := viewer; view matrix := its affine inverse.
  void SetCameraMatrix(const MATRIX& viewer);

  // ---- collection of the zone's deferred draws ----
  void AddMaterial(MATERIAL_ABC* material) { m_materials.push_back(material); }
  void AddTransparent(const TRANSPARENT_OBJECT& object) { m_unsortedTransparent.push_back(object); }
  void AddSortedTransparent(const TRANSPARENT_OBJECT& object) override { m_sortedTransparent.push_back(object); }
  void AddHdr(const HDR_OBJECT& object) { m_hdrObjects.push_back(object); }
  // The same lists as the materials fill them.
  void AddGlowObject(const HDR_OBJECT& object) override { AddHdr(object); }
  void AddUnsortedTransparent(const TRANSPARENT_OBJECT& object) override { AddTransparent(object); }

  // ---- display (SortedPortalZoneDisplay.cpp) ----
  // Empties the HDR objects and ends the render pipeline's frame.
  void EndFrame();
  void DisplayForViewport(VIEWPORT* viewport);
  void Render(VIEWPORT* viewport);
  void PrepareTwin(VIEWPORT* viewport);
  void RenderMirror(VIEWPORT* viewport);
  void RenderTwin(VIEWPORT* viewport);
  void RenderFlaggedMirror(VIEWPORT* viewport);
  void DrawPortalsStencil(const MATRIX& viewer);
  void DrawPortalsFarDepth(const MATRIX& viewer);
  void DrawPortalSurfaces(const MATRIX& viewer);
  void FlushDeferredSurfaces();
  void SubmitMaterials();
  void DrawTransparent();
  void DrawHdr(bool all);
  // Whether the render pipeline drew glow references since its frame ended.
  static bool IsPipelineGlowDrawn();

  // ---- fields ----
  int32_t GetMirrorLevel() const { return m_mirrorLevel; }
  void SetMirrorLevel(int32_t level) { m_mirrorLevel = level; }
  NODE* GetZoneNode() const { return m_zoneNode; }
  void SetZoneNode(NODE* node) { m_zoneNode = node; }
  int32_t GetPriority() const { return m_priority; }
  void SetPriority(int32_t priority) { m_priority = priority; }
  float GetDistance() const { return m_distance; }
  void SetDistance(float distance) { m_distance = distance; }
  SORTED_PORTAL_ZONE* GetParent() const { return m_parent; }
  void SetParent(SORTED_PORTAL_ZONE* parent) { m_parent = parent; }
  int32_t GetKind() const { return m_kind; }
  void SetKind(int32_t kind) { m_kind = kind; }
  int32_t GetCullMode() const { return m_cullMode; }
  void SetCullMode(int32_t mode) { m_cullMode = mode; }
  FRUSTRUM* GetOwnedMirrorFrustum() const { return m_mirrorFrustum; }
  HEXAHEDRON* GetClipVolume() const { return m_clipVolume; }
  int32_t GetEntryPortalCount() const { return m_entryCount; }
  const COM_INSTANCE& GetEntryPortal(int32_t i) const { return m_entryPortals[i]; }
  int32_t GetExitPortalCount() const { return m_exitCount; }
  const COM_INSTANCE& GetExitPortal(int32_t i) const { return m_exitPortals[i]; }
  // The node and portal entity of entry portal i (null when absent).
  NODE* GetEntryPortalNode(int32_t i) const;
  PORTAL_ABC* GetEntryPortalEntity(int32_t i) const;
  void ClearEntryExitCounts() { m_entryCount = m_exitCount = 0; }
  SORTED_PORTAL_ZONE* GetSortedMirrors() const { return m_sortedMirrors; }
  SORTED_PORTAL_ZONE* GetFlaggedMirrors() const { return m_flaggedHead; }
  SORTED_PORTAL_ZONE* GetTwins() const { return m_twinHead; }
  SORTED_PORTAL_ZONE* GetNext() const { return m_next; }
  SORTED_PORTAL_ZONE* GetDeferredSurfaces() const { return m_deferredSurfaces; }
  SORTED_PORTAL_ZONE* GetDeferredNext() const { return m_deferredNext; }
  int32_t GetExtraVolumeCount() const { return m_extraCount; }
  HEXAHEDRON* GetExtraVolume(int32_t i) const { return m_extraVolumes[i]; }
  const MATRIX& GetViewerMatrix() const { return m_viewerMatrix; }
  const MATRIX& GetViewMatrix() const { return m_viewMatrix; }
  void SetViewerMatrix(const MATRIX& m) { m_viewerMatrix = m; }
  void SetViewMatrix(const MATRIX& m) { m_viewMatrix = m; }
  VYN::DISPLAY_PARAMETERS& GetDisplayParameters() { return m_displayParameters; }
  FRUSTRUM& GetFrustum() { return m_frustum; }
  const std::vector<MATERIAL_ABC*>& GetMaterials() const { return m_materials; }
  const std::vector<TRANSPARENT_OBJECT>& GetUnsortedTransparent() const { return m_unsortedTransparent; }
  const std::list<TRANSPARENT_OBJECT>& GetSortedTransparent() const { return m_sortedTransparent; }
  const std::vector<HDR_OBJECT>& GetHdrObjects() const { return m_hdrObjects; }
  // Every list of the tree below emptied (the camera record after display).
  void ClearLists() { m_sortedMirrors = m_flaggedHead = m_flaggedTail = m_twinHead = m_twinTail = nullptr; }

 private:
  // Appends at the tail of the twin or flagged-mirror list.
  void AppendTwin(SORTED_PORTAL_ZONE* record);
  void AppendFlaggedMirror(SORTED_PORTAL_ZONE* record);
  // Merges another record's volumes and portals into this one: false
  // (nothing changed) when they do not all fit.
  bool Merge(SORTED_PORTAL_ZONE& other, bool withExtraVolumes);

  int32_t m_mirrorLevel = 0;
  NODE* m_zoneNode = nullptr;
  int32_t m_priority = 0;
  float m_distance = 0.0f;
  SORTED_PORTAL_ZONE* m_parent = nullptr;
  int32_t m_kind = KIND_CAMERA;
  int32_t m_cullMode = 0;
  FRUSTRUM* m_mirrorFrustum = nullptr;
  HEXAHEDRON* m_clipVolume = nullptr;
  int32_t m_entryCount = 0;
  COM_INSTANCE m_entryPortals[MAX_PORTALS];
  int32_t m_exitCount = 0;
  COM_INSTANCE m_exitPortals[MAX_PORTALS];
  SORTED_PORTAL_ZONE* m_sortedMirrors = nullptr;
  SORTED_PORTAL_ZONE* m_flaggedHead = nullptr;
  SORTED_PORTAL_ZONE* m_flaggedTail = nullptr;
  SORTED_PORTAL_ZONE* m_twinHead = nullptr;
  SORTED_PORTAL_ZONE* m_twinTail = nullptr;
  SORTED_PORTAL_ZONE* m_next = nullptr;
  SORTED_PORTAL_ZONE* m_deferredSurfaces = nullptr;
  SORTED_PORTAL_ZONE* m_deferredNext = nullptr;
  int32_t m_extraCount = 0;
  HEXAHEDRON* m_extraVolumes[MAX_EXTRA_VOLUMES] = {};
  MATRIX m_viewerMatrix = MATRIX::IDENTITY;
  MATRIX m_viewMatrix = MATRIX::IDENTITY;
  VYN::DISPLAY_PARAMETERS m_displayParameters;
  FRUSTRUM m_frustum{1.0f, 1.0f, 2.0f, 1.0f};
  std::vector<MATERIAL_ABC*> m_materials;
  std::vector<TRANSPARENT_OBJECT> m_unsortedTransparent;
  std::list<TRANSPARENT_OBJECT> m_sortedTransparent;
  std::vector<HDR_OBJECT> m_hdrObjects;
};

}  // namespace M3D
}  // namespace VYN
