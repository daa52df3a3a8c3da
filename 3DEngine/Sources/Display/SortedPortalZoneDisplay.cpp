// The display of a frame's tree of sorted-portal-zone records: the mirror
// reflections first, each confined to its screen region by a stencil mask
// and a far-depth mask of the mirror's surfaces, the mirrors' surfaces drawn
// over their reflections, then the camera's zone and, from within its
// display, the zones behind dynamic-reflection mirrors and twin portals,
// each culled by the volumes through which it is seen. Each zone's display
// ends with its glow and transparent passes, drawn from what its record
// collected.

#include <cmath>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Display/ZonePipeline.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Hexahedron.h"

namespace VYN::M3D {

namespace {

// Not owned, and optional: each use below tests it for null, so zones are still drawn without a
// pipeline.
ZONE_PIPELINE* s_zonePipeline = nullptr;

// Engine comparison index "always" and the colour-write selectors.
constexpr int32_t kZAlways = 0;
constexpr uint32_t kWriteAllChannels = 0;
constexpr uint32_t kWriteColourOnly = 1;
// The stencil and depth clear flags of the render context.
constexpr uint32_t kClearDepth = 2;
constexpr uint32_t kClearStencil = 4;

// Null for a null node, so callers can pass the result of GetEntryPortalNode straight in.
PORTAL_ENTITY* PortalOfNode(NODE* node) {
  return node != nullptr ? EntityInterface<PORTAL_ENTITY>(node->GetEntity()) : nullptr;
}

ZONE* ZoneOfNode(NODE* node) { return node != nullptr ? KCOM::OfClass<ZONE>(node->GetEntity()) : nullptr; }

// Pulls the view's far distance in to the fog's end while fog is on; Undo
// puts back what Apply changed.
class FOG_FAR_CLIP {
 public:
  void Apply(RENDER_CONTEXT* context, ::VYN::DISPLAY_PARAMETERS& parameters) {
    // Render applies the same object twice, so the state of the first round must not leak into the
    // second.
    m_applied = false;
    if (context == nullptr || !context->GetStateCache().IsFogEnabled()) return;
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
    const FRUSTRUM& frustum = parameters.GetFrustum();
    const float normal[3] = {frustum.zAxis.x, frustum.zAxis.y, frustum.zAxis.z};
    const float eye[3] = {frustum.eye.x, frustum.eye.y, frustum.eye.z};
    // The plane is taken from the frustum before its far distance changes: its z axis as the
    // normal, through the eye, with the near distance.
    display->SetFogStartPlane(normal, eye, frustum.nearDistance);
    const float fogEnd = context->GetStateCache().GetFogEnd();
    m_parameters = &parameters;
    // SetFarDistance hands back the value it replaces, which Undo needs. The far distance lives in
    // two places, the display parameters and the current camera, and both are shortened and
    // restored together.
    m_keptFar = parameters.SetFarDistance(fogEnd);
    // The camera is remembered rather than asked for again in Undo, so the distance goes back to
    // the camera it was taken from.
    m_camera = display->GetCurrentCamera();
    if (m_camera != nullptr) {
      m_keptCameraFar = m_camera->GetFarDistance();
      m_camera->SetFarClippingDistance(fogEnd);
    }
    m_applied = true;
  }
  void Undo() {
    // Without fog Apply changed nothing, and the kept values are not valid to write back.
    if (!m_applied) return;
    DISPLAY_MANAGER::GetInstance()->ClearFogStartPlane();
    m_parameters->SetFarDistance(m_keptFar);
    if (m_camera != nullptr) m_camera->SetFarClippingDistance(m_keptCameraFar);
    m_applied = false;
  }

 private:
  bool m_applied = false;
  ::VYN::DISPLAY_PARAMETERS* m_parameters = nullptr;
  CAMERA* m_camera = nullptr;
  float m_keptFar = 0.0f;
  float m_keptCameraFar = 0.0f;
};

}  // namespace

ZONE_PIPELINE* ZONE_PIPELINE::Get() { return s_zonePipeline; }
void ZONE_PIPELINE::Install(ZONE_PIPELINE* pipeline) { s_zonePipeline = pipeline; }

bool SORTED_PORTAL_ZONE::IsPipelineGlowDrawn() { return s_zonePipeline != nullptr && s_zonePipeline->IsGlowDrawn(); }

void SORTED_PORTAL_ZONE::EndFrame() {
  m_hdrObjects.clear();
  if (s_zonePipeline != nullptr) s_zonePipeline->EndFrame();
}

// ---------------------------------------------------------------- the tree

void SORTED_PORTAL_ZONE::DisplayForViewport(VIEWPORT* viewport) {
  // Mirrors come first because their passes overwrite depth and stencil for the whole screen; the
  // camera's zone is drawn after both have been cleared.
  if (m_zoneNode == nullptr) return;
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  // While this record is on top of the stack, each mirror drawn directly below it finds it there
  // after popping itself, and links its surfaces into m_deferredSurfaces.
  display->PushRenderRecord(this);
  for (SORTED_PORTAL_ZONE* twin = m_twinHead; twin != nullptr; twin = twin->m_next) twin->PrepareTwin(viewport);
  for (SORTED_PORTAL_ZONE* mirror = m_sortedMirrors; mirror != nullptr; mirror = mirror->m_next)
    mirror->RenderMirror(viewport);
  display->PopRenderRecord();
  if (m_deferredSurfaces != nullptr) {
    // The mirror passes leave their stencil marks and a depth buffer cleared to 0.0. Depth goes
    // back to 1.0, the farthest value, so that the mirror surfaces and then the zone can pass the
    // depth test.
    if (RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext()) context->Clear(kClearDepth | kClearStencil, nullptr, 1.0f, 0);
    FlushDeferredSurfaces();
  }
  display->SetInFlaggedMirror(false);
  display->SetHasFlaggedMirrors(m_flaggedHead != nullptr);
  Render(viewport);
  // Must follow Render, which still walks the flagged-mirror and twin lists that this empties.
  Reset();
  display->ClearCullingVolumes();
}

// Draws nothing of the twin's own zone; it only goes down through the twin to render the mirrors
// behind it, and RenderTwin draws the zone later. No render record is pushed here, so such a
// mirror hands its surfaces to the nearest enclosing mirror or camera record.
void SORTED_PORTAL_ZONE::PrepareTwin(VIEWPORT* viewport) {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  display->PushCullingVolumes(KIND_TWIN);
  display->AddCullingVolume(m_clipVolume);
  for (int32_t i = 0; i < m_extraCount; ++i) display->AddCullingVolume(m_extraVolumes[i]);
  // A twin pushes null so that the unconditional pop at the end stays matched.
  display->PushPortalFrustum(m_kind == KIND_MIRROR ? m_mirrorFrustum : nullptr);
  for (SORTED_PORTAL_ZONE* twin = m_twinHead; twin != nullptr; twin = twin->m_next) twin->PrepareTwin(viewport);
  for (SORTED_PORTAL_ZONE* mirror = m_sortedMirrors; mirror != nullptr; mirror = mirror->m_next)
    mirror->RenderMirror(viewport);
  display->PopCullingVolumes(KIND_TWIN);
  display->PopPortalFrustum();
}

void SORTED_PORTAL_ZONE::RenderMirror(VIEWPORT* viewport) {
  // Leaves before anything is pushed, so the stacks stay balanced.
  if (m_zoneNode == nullptr) return;
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  // The mirror's surface is seen from the parent's eye, while this record's own viewer matrix is
  // the one its reflection is drawn with. The masks therefore use the parent's matrix.
  const MATRIX& parentViewer = m_parent != nullptr ? m_parent->m_viewerMatrix : m_viewerMatrix;
  display->PushRenderRecord(this);
  display->PushCullingVolumes(KIND_MIRROR);
  display->AddCullingVolume(m_clipVolume);
  display->PushPortalFrustum(m_mirrorFrustum);
  // Marks this mirror's region before the mirrors nested in it are rendered, each of which draws
  // its own mask with its own mirror level.
  DrawPortalsStencil(parentViewer);
  for (SORTED_PORTAL_ZONE* twin = m_twinHead; twin != nullptr; twin = twin->m_next) twin->PrepareTwin(viewport);
  for (SORTED_PORTAL_ZONE* mirror = m_sortedMirrors; mirror != nullptr; mirror = mirror->m_next)
    mirror->RenderMirror(viewport);
  // This record has to be off the stack first, or the top read next would be this record and it
  // would link to itself.
  display->PopRenderRecord();
  if (auto* below = static_cast<SORTED_PORTAL_ZONE*>(display->GetTopRenderRecord())) {
    // Linked in at the head, so surfaces are flushed in the reverse of the rendering order:
    // mirrors A then B give the list B, A.
    m_deferredNext = below->m_deferredSurfaces;
    below->m_deferredSurfaces = this;
  }
  // The mirror's surface holds far depth while the rest of the screen holds
  // the nearest depth: only the mirror's region can receive the reflection.
  if (context != nullptr) {
    context->Clear(kClearDepth, nullptr, 0.0f, 0);
    const int32_t zFunc = context->GetZFunc();
    // The far depth would lose an ordinary nearer-wins test against the 0.0 just cleared to, so
    // the test is set to always for the mask and put back afterwards.
    context->SetZFunc(kZAlways);
    DrawPortalsFarDepth(parentViewer);
    context->SetZFunc(zFunc);
  }
  // Draws the surfaces of the mirrors nested in this one over their finished reflections, before
  // this zone's own nodes.
  FlushDeferredSurfaces();
  display->SetInFlaggedMirror(false);
  display->SetHasFlaggedMirrors(false);
  // Gives the portal's pool back but keeps m_entryCount: the record below still has to draw these
  // portals' surfaces, and its FlushDeferredSurfaces zeroes the count after that.
  if (PORTAL_ENTITY* portal = PortalOfNode(GetEntryPortalNode(0))) portal->SetUsedRecordCount(0);
  Render(viewport);
  display->PopCullingVolumes(m_kind);
  display->PopPortalFrustum();
  m_twinHead = m_twinTail = nullptr;
  m_sortedMirrors = nullptr;
  display->ClearNodeDisplayFlags();
}

// Runs from inside the parent's Render, once the parent has left its own zone; the parent sets its
// view up again afterwards.
void SORTED_PORTAL_ZONE::RenderTwin(VIEWPORT* viewport) {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  display->PushCullingVolumes(KIND_TWIN);
  display->AddCullingVolume(m_clipVolume);
  for (int32_t i = 0; i < m_extraCount; ++i) display->AddCullingVolume(m_extraVolumes[i]);
  display->SetInFlaggedMirror(false);
  display->SetHasFlaggedMirrors(false);
  Render(viewport);
  display->PopCullingVolumes(KIND_TWIN);
  // A merged record holds the entry portals of several twins, and each of their pools must be
  // given back.
  for (int32_t i = 0; i < m_entryCount; ++i)
    if (PORTAL_ENTITY* portal = PortalOfNode(GetEntryPortalNode(i))) portal->SetUsedRecordCount(0);
  m_entryCount = m_exitCount = m_extraCount = 0;
  m_twinHead = m_twinTail = nullptr;
  m_sortedMirrors = nullptr;
}

// Unlike RenderMirror it draws no stencil or far-depth mask and defers no surfaces. The traversal
// does not go beyond such a mirror, so its own twin and mirror lists are empty here.
void SORTED_PORTAL_ZONE::RenderFlaggedMirror(VIEWPORT* viewport) {
  if (m_zoneNode == nullptr) return;
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  display->PushCullingVolumes(KIND_MIRROR);
  display->AddCullingVolume(m_clipVolume);
  display->PushPortalFrustum(m_mirrorFrustum);
  display->SetInFlaggedMirror(true);
  display->SetHasFlaggedMirrors(false);
  Render(viewport);
  display->PopCullingVolumes(KIND_MIRROR);
  display->PopPortalFrustum();
  if (PORTAL_ENTITY* portal = PortalOfNode(GetEntryPortalNode(0))) portal->SetUsedRecordCount(0);
  m_entryCount = m_exitCount = 0;
}

// ---------------------------------------------------------------- one zone

void SORTED_PORTAL_ZONE::Render(VIEWPORT* viewport) {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  ZONE* zone = ZoneOfNode(m_zoneNode);
  if (zone == nullptr || context == nullptr) return;
  ::VYN::DISPLAY_PARAMETERS& parameters = m_displayParameters;
  // Called twice, because the flagged mirrors and twins rendered in the middle set the view
  // matrix, current record and cull mode to their own.
  auto setView = [&] {
    context->SetViewMatrix(&m_viewMatrix);
    display->SetCurrentRecord(this);
    parameters.GetFrustum() = m_frustum;
    parameters.SetPointer(::VYN::DISPLAY_PARAMETERS::WORD_ZONE, zone);
    context->SetCullMode(m_cullMode);
  };
  setView();
  // Every way out from here on must close the levels again.
  if (s_zonePipeline != nullptr) s_zonePipeline->OpenLevels();

  // A zone behind a twin portal with other fog than its parent's starts its
  // fog where the portal lies along the view; beyond the parent's fog it is
  // not drawn at all.
  float fogOffset = 0.0f;
  ZONE* parentZone = m_parent != nullptr ? ZoneOfNode(m_parent->m_zoneNode) : nullptr;
  NODE* entry = GetEntryPortalNode(0);
  if (m_kind == KIND_TWIN && parentZone != nullptr && entry != nullptr && !zone->SameFogSettings(*parentZone)) {
    VECTOR direction(-m_viewerMatrix.m[2][0], -m_viewerMatrix.m[2][1], -m_viewerMatrix.m[2][2]);
    VECTOR eye;
    m_viewerMatrix.GetTranslation(eye);
    const VECTOR portal = entry->GetGlobalPosition();
    // The difference of the two projections on the view direction is the depth along the view,
    // without the sideways part. With the eye at the origin looking along (0, 0, -1) and the
    // portal at (3, 0, -40), it is |0 - 40| = 40; a parent fog ending at 30 then skips the zone.
    fogOffset = std::fabs(direction.Dot(eye) - direction.Dot(portal));
    if (parentZone->IsFogEnabled() && fogOffset > parentZone->GetFogFar()) {
      // The zone has not been entered yet, so only the levels need closing.
      if (s_zonePipeline != nullptr) s_zonePipeline->CloseLevels();
      return;
    }
  }
  zone->EnterZone(fogOffset);
  FOG_FAR_CLIP fogClip;
  fogClip.Apply(context, parameters);

  // Culling uses the far distance already pulled in by the fog, so it has to come after Apply.
  zone->CullNodes(&parameters);
  if (display->AreShadowsOn()) {
    m_zoneNode->UpdateZoneNodesLighting(parameters);
    m_zoneNode->DisplayLights(parameters);
  }
  zone->DisplayNodes(&parameters);
  // Submitting the materials can add glow and transparent objects to this record, so it must come
  // before DrawHdr and DrawTransparent.
  SubmitMaterials();
  if (s_zonePipeline != nullptr) {
    s_zonePipeline->DrawFlatLists();
    s_zonePipeline->DrawShadows();
  }
  // The zones drawn next apply their own fog to the same camera; they must start from its full far
  // distance, not from this zone's fog end.
  fogClip.Undo();
  zone->LeaveZone();

  // Mirrors and twins are drawn between this zone's nodes and its transparent pass, so that the
  // transparent objects blend over what is seen through the portals.
  for (SORTED_PORTAL_ZONE* mirror = m_flaggedHead; mirror != nullptr; mirror = mirror->m_next)
    mirror->RenderFlaggedMirror(viewport);
  for (SORTED_PORTAL_ZONE* twin = m_twinHead; twin != nullptr; twin = twin->m_next) twin->RenderTwin(viewport);

  setView();
  zone->EnterZone(fogOffset);
  fogClip.Apply(context, parameters);
  // With viewport flag 14 set, DrawHdr draws all collected objects; otherwise only those carrying
  // their own flag.
  const bool glowSource = viewport != nullptr && viewport->GetFlag(14);
  context->GetStateCache().SetColorWriteChannel(kWriteAllChannels);
  if (s_zonePipeline != nullptr) s_zonePipeline->DrawSecondStackLevel(glowSource);
  DrawHdr(glowSource);
  context->GetStateCache().SetColorWriteChannel(kWriteColourOnly);
  if (s_zonePipeline != nullptr) s_zonePipeline->DrawFirstStackLevel();
  DrawTransparent();

  zone->DisplayParticles(&parameters);
  parameters.GetFrustum() = m_frustum;
  fogClip.Undo();
  zone->LeaveZone();
  if (s_zonePipeline != nullptr) s_zonePipeline->CloseLevels();
}

// ---------------------------------------------------------------- surfaces

void SORTED_PORTAL_ZONE::DrawPortalsStencil(const MATRIX& viewer) {
  // A merged record has more than one entry portal, and each opening is drawn.
  for (int32_t i = 0; i < m_entryCount; ++i) {
    NODE* node = GetEntryPortalNode(i);
    if (PORTAL_ENTITY* portal = PortalOfNode(node)) portal->DrawStencilMask(node->GetGlobalMatrix(), viewer, m_mirrorLevel);
  }
}

void SORTED_PORTAL_ZONE::DrawPortalsFarDepth(const MATRIX& viewer) {
  for (int32_t i = 0; i < m_entryCount; ++i) {
    NODE* node = GetEntryPortalNode(i);
    if (PORTAL_ENTITY* portal = PortalOfNode(node)) portal->DrawFarDepth(node->GetGlobalMatrix(), viewer, m_mirrorLevel);
  }
}

void SORTED_PORTAL_ZONE::DrawPortalSurfaces(const MATRIX& viewer) {
  for (int32_t i = 0; i < m_entryCount; ++i) {
    NODE* node = GetEntryPortalNode(i);
    if (PORTAL_ENTITY* portal = PortalOfNode(node)) portal->DrawSurfaces(node->GetGlobalMatrix(), viewer);
  }
}

void SORTED_PORTAL_ZONE::FlushDeferredSurfaces() {
  if (RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext()) context->SetCullMode(0);
  for (SORTED_PORTAL_ZONE* record = m_deferredSurfaces; record != nullptr;) {
    // Read before the record's link is cleared, which would otherwise end the walk after one
    // record.
    SORTED_PORTAL_ZONE* next = record->m_deferredNext;
    record->DrawPortalSurfaces(m_viewerMatrix);
    // The surfaces were the last use of these portals, so the record now lets go of them.
    record->m_entryCount = record->m_exitCount = 0;
    record->m_deferredNext = nullptr;
    record = next;
  }
  m_deferredSurfaces = nullptr;
}

// ---------------------------------------------------------------- deferred draws

void SORTED_PORTAL_ZONE::SubmitMaterials() {
  M3D::DISPLAY_PARAMETERS submission;
  // Routes what the materials emit back into this record through the overridden Add methods.
  submission.lists = this;
  // The size is read again on each pass, so a material added during submission is still submitted.
  for (size_t i = 0; i < m_materials.size(); ++i)
    if (m_materials[i] != nullptr) m_materials[i]->SubmitPrimitives(submission);
  m_materials.clear();
}

void SORTED_PORTAL_ZONE::DrawTransparent() {
  RENDER_CONTEXT* context = DISPLAY_MANAGER::GetContext();
  // Transparent surfaces are tested against depth but must not hide one another, so depth writes
  // are off for both lists and the previous setting returns at the end.
  const bool zWrite = context != nullptr && context->IsZWriteEnabled();
  if (context != nullptr) context->SetZWriteEnable(false);
  // The unsorted objects go first, in arrival order, beneath all the sorted ones.
  for (size_t i = 0; i < m_unsortedTransparent.size(); ++i) {
    const TRANSPARENT_OBJECT& entry = m_unsortedTransparent[i];
    if (entry.node != nullptr) entry.node->DrawPrimitivePass1(m_displayParameters, entry.index, entry.value);
  }
  // Back to front; a stable merge sort keeps equal depths in arrival order.
  m_sortedTransparent.sort([](const TRANSPARENT_OBJECT& a, const TRANSPARENT_OBJECT& b) { return a.depth > b.depth; });
  // Depths 5, 9, 5 are drawn as 9, 5, 5, with the two fives in the order they came.
  for (const TRANSPARENT_OBJECT& entry : m_sortedTransparent)
    if (entry.node != nullptr) entry.node->DrawPrimitivePass1(m_displayParameters, entry.index, entry.value);
  m_unsortedTransparent.clear();
  m_sortedTransparent.clear();
  if (context != nullptr) context->SetZWriteEnable(zWrite);
}

void SORTED_PORTAL_ZONE::DrawHdr(bool all) {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  if (!m_hdrObjects.empty()) display->SetGlowDrawn(true);
  for (size_t i = 0; i < m_hdrObjects.size(); ++i) {
    const HDR_OBJECT& entry = m_hdrObjects[i];
    if ((all || entry.flag) && entry.node != nullptr)
      entry.node->DrawPrimitivePass2(m_displayParameters, entry.index, entry.value);
  }
  // Has to be asked before EndFrame, which ends the pipeline frame that the answer refers to.
  if (IsPipelineGlowDrawn()) display->SetGlowDrawn(true);
  EndFrame();
}

}  // namespace VYN::M3D
