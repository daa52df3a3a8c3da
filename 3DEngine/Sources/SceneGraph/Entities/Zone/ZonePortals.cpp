/*
 * Passes the zone's portal nodes, skipping null entries, to SORTED_PORTAL_ZONE::GatherPortal with
 * the caller's arguments unchanged.
 */
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"

namespace VYN::M3D {

void ZONE::GatherVisiblePortals(NODE& zoneNode, const MATRIX& eye, VYN::DISPLAY_PARAMETERS& parameters,
                                std::vector<SORTED_PORTAL_ZONE*>& records, const SORTED_PORTAL_ZONE* root,
                                int32_t mirrorCount, bool noTwins, bool allowSameZone) {
  // This range-for holds iterators into the container, so nothing reached from GatherPortal may
  // add or remove portals of this zone.
  for (NODE* portalNode : m_containers[PORTALS])
    if (portalNode != nullptr)
      SORTED_PORTAL_ZONE::GatherPortal(*portalNode, &zoneNode, eye, parameters, records, root, mirrorCount, noTwins,
                                       allowSameZone);
}

}  // namespace VYN::M3D
