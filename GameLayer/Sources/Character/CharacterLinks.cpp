// The world's link answering for CHARACTER: the player's catalog and skin
// kept in the world's saved record.
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

namespace {

// The handle is dereferenced only after both tests, so an empty reference, or one whose pointer is
// no handle address, gives the empty id.
COM_ID CharacterLinkIdOf(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return COM_ID();
  return reference.GetHandle()->GetComId();
}

}  // namespace

// The empty id has two meanings here, no such character or a character without a catalog, and the
// caller cannot tell them apart.
COM_ID SCRIPT_ENTITY_WORLD_LINK::GetLinkedObjectId(const COM_INSTANCE& character) {
  CHARACTER* object = CHARACTER::From(character);
  return object != nullptr ? CharacterLinkIdOf(object->GetLinkedObjectHandle()) : COM_ID();
}

// A reference that is not a character is ignored, while an empty object is still passed on to the
// character.
void SCRIPT_ENTITY_WORLD_LINK::SetLinkedObject(const COM_INSTANCE& character, const COM_INSTANCE& object) {
  if (CHARACTER* target = CHARACTER::From(character)) target->SetLinkedObject(object);
}

COM_ID SCRIPT_ENTITY_WORLD_LINK::GetSkinId(const COM_INSTANCE& character) {
  CHARACTER* object = CHARACTER::From(character);
  return object != nullptr ? CharacterLinkIdOf(object->GetSkinHandle()) : COM_ID();
}

// Goes through SetSkin, as script method 123 does, not through the SetSkinReference that the chunk
// reader uses.
void SCRIPT_ENTITY_WORLD_LINK::SetSkin(const COM_INSTANCE& character, const COM_INSTANCE& skin) {
  if (CHARACTER* target = CHARACTER::From(character)) target->SetSkin(skin);
}

}  // namespace VYN::SINT
