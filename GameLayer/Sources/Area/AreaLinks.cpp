/*
 * Holds the installed scene link and entity link, and supplies the default answers that need
 * complete types. Areas reach a link through Get, which follows a pointer that starts at a static
 * default object and is never null. Install only swaps that pointer, so an installed link must
 * outlive its use.
 */
#include "GameLayer/Sources/Area/AreaLinks.h"

#include "GameLayer/Sources/ScriptManager/RunTimeObjects.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

constexpr int32_t LINKED_SCENE_CLASS_ID = 4011;

AREA_SCENE_LINK s_defaultSceneLink;
// The pointers are constant-initialised, before any dynamic initialiser runs, so an Install made
// during another unit's start-up is not overwritten later.
AREA_SCENE_LINK* s_sceneLink = &s_defaultSceneLink;
AREA_ENTITY_LINK s_defaultAreaEntityLink;
AREA_ENTITY_LINK* s_areaEntityLink = &s_defaultAreaEntityLink;

}  // namespace

COM_INSTANCE AREA_SCENE_LINK::CreateScene() {
  return CreateRunTimeObject(LINKED_SCENE_CLASS_ID);
}

// Methods 24 and 50 of the area filter scenes by this id, so a link that overrides CreateScene
// with another class must override this too.
int32_t AREA_SCENE_LINK::GetSceneClassId() const { return LINKED_SCENE_CLASS_ID; }

AREA_SCENE_LINK& AREA_SCENE_LINK::Get() { return *s_sceneLink; }
void AREA_SCENE_LINK::Install(AREA_SCENE_LINK* link) { s_sceneLink = link != nullptr ? link : &s_defaultSceneLink; }

GUID AREA_ENTITY_LINK::GetZoneGuid(const COM_INSTANCE&) {
  GUID guid;
  guid.Clear();
  return guid;
}
bool AREA_ENTITY_LINK::IsScriptEntityClass(const KCOM::CLASS_DESCRIPTOR& descriptor) {
  return !descriptor.IsSingletonClass();
}
COM_INSTANCE AREA_ENTITY_LINK::GetPortalObject(const COM_INSTANCE&, int32_t) { return COM_INSTANCE(); }
COM_INSTANCE AREA_ENTITY_LINK::GetPartner(const COM_INSTANCE&) { return COM_INSTANCE(); }
AREA_ENTITY_LINK& AREA_ENTITY_LINK::Get() { return *s_areaEntityLink; }
void AREA_ENTITY_LINK::Install(AREA_ENTITY_LINK* link) {
  s_areaEntityLink = link != nullptr ? link : &s_defaultAreaEntityLink;
}

}  // namespace VYN::SINT
