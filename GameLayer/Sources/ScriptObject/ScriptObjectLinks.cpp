// The areas' link answering for SCRIPT_OBJECT (portal objects and partners).
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

bool SCRIPT_ENTITY_AREA_LINK::LivesUnderAreaZones(const COM_INSTANCE& object) { return false; }
void SCRIPT_ENTITY_AREA_LINK::AddPortalObject(const COM_INSTANCE& object, const COM_INSTANCE& portalNode) {}
int32_t SCRIPT_ENTITY_AREA_LINK::GetPortalLinkCount(const COM_INSTANCE& object) { return 0; }
COM_INSTANCE SCRIPT_ENTITY_AREA_LINK::GetPortalObject(const COM_INSTANCE& object, int32_t slot) {
  return AREA_ENTITY_LINK::GetPortalObject(object, slot);
}
COM_INSTANCE SCRIPT_ENTITY_AREA_LINK::GetPartner(const COM_INSTANCE& object) {
  return AREA_ENTITY_LINK::GetPartner(object);
}
void SCRIPT_ENTITY_AREA_LINK::SetPartner(const COM_INSTANCE& object, const COM_INSTANCE& partner) {}
void SCRIPT_ENTITY_AREA_LINK::SetupPortalLinks(const COM_INSTANCE& object) {}
void SCRIPT_ENTITY_AREA_LINK::UnlinkPortals(const COM_INSTANCE& object) {}
void SCRIPT_ENTITY_AREA_LINK::ConnectPortals(const COM_INSTANCE& object) {}
void SCRIPT_ENTITY_AREA_LINK::DisconnectPortals(const COM_INSTANCE& object) {}

}  // namespace VYN::SINT
