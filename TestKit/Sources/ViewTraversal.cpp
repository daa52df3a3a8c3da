/*
 * Builds a camera record for an eye position and runs a zone's display from it, so that a test can
 * then read what the record gathered. The caller's pointer owns the record; a new call destroys
 * the previous one, and references returned earlier end with it.
 */
#include "TestKit/Sources/ViewTraversal.h"

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCore/Sources/Math/Frustrum.h"

namespace VYN::TEST {

M3D::SORTED_PORTAL_ZONE& TraverseFromEye(std::unique_ptr<M3D::SORTED_PORTAL_ZONE>& record, M3D::NODE* zone,
                                         const MATRIX& eye, const M3D::CAMERA& camera, DISPLAY_MANAGER& display) {
  record = std::make_unique<M3D::SORTED_PORTAL_ZONE>();
  M3D::SORTED_PORTAL_ZONE& root = *record;
  root.SetZoneNode(zone);
  root.SetKind(M3D::SORTED_PORTAL_ZONE::KIND_CAMERA);
  root.SetCameraMatrix(eye);
  FRUSTRUM frustum(camera.GetFocalAngle(), camera.GetNearDistance(), camera.GetFarDistance(), camera.GetAspectRatio());
  // The frustum is moved once, before both copies are taken, so the record and its display
  // parameters agree.
  frustum.Transform(eye, 0);
  root.GetFrustum().Assign(frustum);
  root.GetDisplayParameters().GetFrustum().Assign(frustum);
  display.SetCurrentRecord(&root);
  zone->DisplayFromViewpoint(eye, root.GetDisplayParameters(), 1, &root, &root, false, 0);
  return root;
}

}  // namespace VYN::TEST
