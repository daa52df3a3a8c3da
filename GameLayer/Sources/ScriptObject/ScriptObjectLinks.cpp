// The areas' link answering for SCRIPT_OBJECT (portal objects and partners);
// an object of another class answers the link's defaults.
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

// Each call here resolves its reference through SCRIPT_OBJECT::From and hands the work to the
// object found. When From gives null, the void calls do nothing, the zone test answers false and
// the link count is 0, while the portal and partner getters fall back on AREA_ENTITY_LINK. No
// state is kept here: slots, partner and connection flag live in the SCRIPT_OBJECT. Since From
// loads on demand, even a query can bring an object into memory.
bool SCRIPT_ENTITY_AREA_LINK::LivesUnderAreaZones(const COM_INSTANCE& object) {
  SCRIPT_OBJECT* o = SCRIPT_OBJECT::From(object);
  return o != nullptr && o->IsPortalObject();
}
void SCRIPT_ENTITY_AREA_LINK::AddPortalObject(const COM_INSTANCE& object, const COM_INSTANCE& portalNode) {
  if (SCRIPT_OBJECT* o = SCRIPT_OBJECT::From(object)) o->AddPortalObject(portalNode);
}
int32_t SCRIPT_ENTITY_AREA_LINK::GetPortalLinkCount(const COM_INSTANCE& object) {
  SCRIPT_OBJECT* o = SCRIPT_OBJECT::From(object);
  return o != nullptr ? o->GetPortalLinkCount() : 0;
}
// For a script object, a slot other than 0 or 1 gives an empty reference; the base answer is kept
// for objects of another class.
COM_INSTANCE SCRIPT_ENTITY_AREA_LINK::GetPortalObject(const COM_INSTANCE& object, int32_t slot) {
  SCRIPT_OBJECT* o = SCRIPT_OBJECT::From(object);
  if (o == nullptr) return AREA_ENTITY_LINK::GetPortalObject(object, slot);
  if (slot == 0) return o->GetFirstPortal();
  if (slot == 1) return o->GetSecondPortal();
  return COM_INSTANCE();
}
// A partner made by another object answers with its maker here, so the question works from both
// sides of a pair.
COM_INSTANCE SCRIPT_ENTITY_AREA_LINK::GetPartner(const COM_INSTANCE& object) {
  SCRIPT_OBJECT* o = SCRIPT_OBJECT::From(object);
  return o != nullptr ? o->GetPartner() : AREA_ENTITY_LINK::GetPartner(object);
}
void SCRIPT_ENTITY_AREA_LINK::SetPartner(const COM_INSTANCE& object, const COM_INSTANCE& partner) {
  if (SCRIPT_OBJECT* o = SCRIPT_OBJECT::From(object)) o->SetPartner(partner);
}
void SCRIPT_ENTITY_AREA_LINK::SetupPortalLinks(const COM_INSTANCE& object) {
  if (SCRIPT_OBJECT* o = SCRIPT_OBJECT::From(object)) o->SetupPortalLinks();
}
void SCRIPT_ENTITY_AREA_LINK::UnlinkPortals(const COM_INSTANCE& object) {
  if (SCRIPT_OBJECT* o = SCRIPT_OBJECT::From(object)) o->UnlinkPortals();
}
void SCRIPT_ENTITY_AREA_LINK::ConnectPortals(const COM_INSTANCE& object) {
  if (SCRIPT_OBJECT* o = SCRIPT_OBJECT::From(object)) o->ConnectPortals();
}
void SCRIPT_ENTITY_AREA_LINK::DisconnectPortals(const COM_INSTANCE& object) {
  if (SCRIPT_OBJECT* o = SCRIPT_OBJECT::From(object)) o->DisconnectPortals();
}

}  // namespace VYN::SINT
