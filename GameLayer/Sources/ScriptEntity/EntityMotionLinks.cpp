/*
 * Holds the link through which script entities reach character motion, with a default that tells
 * objects apart by class id until another link is installed.
 */
#include "GameLayer/Sources/ScriptEntity/EntityMotionLinks.h"

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

namespace {

ENTITY_MOTION_LINK s_defaultMotionLink;
ENTITY_MOTION_LINK* s_motionLink = &s_defaultMotionLink;

}  // namespace

bool ENTITY_MOTION_LINK::IsMotionKit(const COM_INSTANCE& object) {
  // Both ids are asked because an unregistered class matches by its id alone: a 4110 object would
  // then fail the 4059 test.
  return IsReferenceOfClass(object, MOTION_KIT_CLASS_ID) || IsReferenceOfClass(object, HUMAN_MOTION_KIT_CLASS_ID);
}
bool ENTITY_MOTION_LINK::IsHumanMotionKit(const COM_INSTANCE& object) {
  return IsReferenceOfClass(object, HUMAN_MOTION_KIT_CLASS_ID);
}
bool ENTITY_MOTION_LINK::IsMotionKitData(const COM_INSTANCE& object) {
  return IsReferenceOfClass(object, MOTION_KIT_DATA_CLASS_ID);
}
bool ENTITY_MOTION_LINK::IsAddress(const COM_INSTANCE& object) { return IsReferenceOfClass(object, ADDRESS_CLASS_ID); }

COM_INSTANCE ENTITY_MOTION_LINK::CreateHumanMotionKit() { return COM_INSTANCE(); }

ENTITY_MOTION_LINK& ENTITY_MOTION_LINK::Get() { return *s_motionLink; }
void ENTITY_MOTION_LINK::Install(ENTITY_MOTION_LINK* link) {
  // Null falls back to the default, so Get can dereference the pointer unchecked.
  s_motionLink = link != nullptr ? link : &s_defaultMotionLink;
}

}  // namespace VYN::SINT
