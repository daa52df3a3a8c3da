#pragma once
// The visibility traversal of one zone that NODE::DisplayFromViewpoint
// starts: the sorted portal zone installs it (the zone's portals gathered,
// clipped, merged and followed into the zones behind them), when the engine
// starts and whenever a record is made. Without one a
// zone node's viewpoint display collects nothing. Main thread only.

#include <cstdint>

namespace VYN {
struct MATRIX;
class DISPLAY_PARAMETERS;
}  // namespace VYN

namespace VYN::M3D {

class NODE;
class SORTED_PORTAL_ZONE;

using VIEWPOINT_TRAVERSAL = void (*)(NODE& zoneNode, const MATRIX& eye, ::VYN::DISPLAY_PARAMETERS& parameters,
                                     int32_t cullMode, SORTED_PORTAL_ZONE* current, SORTED_PORTAL_ZONE* root,
                                     bool reentry, int32_t mirrorCount);
void SetViewpointTraversal(VIEWPOINT_TRAVERSAL traversal);
VIEWPOINT_TRAVERSAL GetViewpointTraversal();

}  // namespace VYN::M3D
