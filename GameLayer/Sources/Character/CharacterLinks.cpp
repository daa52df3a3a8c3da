// The world's link answering for CHARACTER.
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

COM_ID SCRIPT_ENTITY_WORLD_LINK::GetLinkedObjectId(const COM_INSTANCE& character) { return COM_ID(); }
void SCRIPT_ENTITY_WORLD_LINK::SetLinkedObject(const COM_INSTANCE& character, const COM_INSTANCE& object) {}
COM_ID SCRIPT_ENTITY_WORLD_LINK::GetSkinId(const COM_INSTANCE& character) { return COM_ID(); }
void SCRIPT_ENTITY_WORLD_LINK::SetSkin(const COM_INSTANCE& character, const COM_INSTANCE& skin) {}

}  // namespace VYN::SINT
