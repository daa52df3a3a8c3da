#include "GameLayer/Sources/Area/Area.h"

namespace VYN::SINT {

void AREA::LinkPortalObjects() {}

void AREA::ConnectPortalsToActiveAreas() {}

void AREA::UnlinkPortalObjects() {}

void AREA::ClearPortalTwins() {}

void AREA::AddPortalLink(const COM_INSTANCE& ownPortal, const COM_INSTANCE& otherPortal,
                         const COM_INSTANCE& otherArea) {}

void AREA::RemovePortalLink(const COM_INSTANCE& ownPortal, const COM_INSTANCE& otherPortal,
                            const COM_INSTANCE& otherArea) {}

void AREA::RemoveUnlinkedPortal(const COM_INSTANCE& node) {}

bool AREA::PortalsFace(const COM_INSTANCE& a, const COM_INSTANCE& b) { return false; }

}  // namespace VYN::SINT
