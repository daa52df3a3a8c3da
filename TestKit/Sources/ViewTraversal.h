#pragma once
// The view traversal as the viewport display starts it, for tests that ask
// which zones and portals a camera sees: the camera record (kind camera,
// the eye's matrix, the camera's frustum moved to the eye) made current on
// the display manager, then the zone's display from that viewpoint.

#include <memory>

namespace VYN {
struct MATRIX;
class DISPLAY_MANAGER;
namespace M3D {
class CAMERA;
class NODE;
class SORTED_PORTAL_ZONE;
}  // namespace M3D
}  // namespace VYN

namespace VYN::TEST {

// Replaces record with a new camera record and runs the traversal from
// zone; answers the record (twins and mirrors hang from it).
M3D::SORTED_PORTAL_ZONE& TraverseFromEye(std::unique_ptr<M3D::SORTED_PORTAL_ZONE>& record, M3D::NODE* zone,
                                         const MATRIX& eye, const M3D::CAMERA& camera, DISPLAY_MANAGER& display);

}  // namespace VYN::TEST
