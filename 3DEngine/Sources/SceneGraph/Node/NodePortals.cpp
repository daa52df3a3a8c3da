// The node's part of the view traversal through portals.

#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"

namespace VYN::M3D {

void NODE::CollectVisiblePortals(const MATRIX& viewer, NODE** examined, std::vector<SORTED_PORTAL_ZONE*>& records,
                                 VYN::DISPLAY_PARAMETERS& parameters, const SORTED_PORTAL_ZONE* exclusion,
                                 int32_t mirrorCount, bool skipTwins, int32_t depth) {
  if (depth < 1) return;
  if (IsPortal()) {
    if (examined != nullptr) *examined = this;
    SORTED_PORTAL_ZONE::GatherPortal(*this, FindZoneFatherNode(), viewer, parameters, records, exclusion, mirrorCount,
                                     skipTwins, exclusion == nullptr);
  }
  // Portal kinds 4 and 5 leave bit 0 or bit 2 in the summary below.
  if ((m_descendantKinds & 0x5u) == 0) return;
  for (const COM_INSTANCE& child : m_children)
    if (NODE* node = From(child))
      node->CollectVisiblePortals(viewer, examined, records, parameters, exclusion, mirrorCount, skipTwins, depth);
}

}  // namespace VYN::M3D
