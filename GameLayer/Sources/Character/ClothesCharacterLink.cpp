/*
 * Puts one static link object behind CHARACTER_MOTION_LINK, so that a character's request for
 * colliders goes on to CLOTHES_PRESET; being static, the object outlives the call that installs
 * it.
 */
#include "GameLayer/Sources/Character/ClothesCharacterLink.h"

#include "GameLayer/Sources/Character/CharacterMotionLink.h"
#include "GameLayer/Sources/Motion/ClothesPreset.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

void CLOTHES_CHARACTER_LINK::AttachCharacterColliders(const COM_INSTANCE& character) {
  CLOTHES_PRESET::AttachCharacter(character);
}

CLOTHES_CHARACTER_LINK& CLOTHES_CHARACTER_LINK::Instance() {
  static CLOTHES_CHARACTER_LINK link;
  return link;
}

void InstallClothesHooks() { CHARACTER_MOTION_LINK::Install(&CLOTHES_CHARACTER_LINK::Instance()); }

}  // namespace VYN::SINT
