#pragma once
// The clothes presets' part of the link through which characters reach
// character motion (CHARACTER_MOTION_LINK): a character placed in the world
// is added as a collider to the cloth of the first clothes preset that lists
// it (CLOTHES_PRESET::AttachCharacter). It extends the behaviours'
// BEHAVIOUR_CHARACTER_LINK (ScriptEntity/BehaviourLinks.h: watch, mix,
// dialogues, vapour), whose parts it keeps, and is the most-derived link:
// InstallClothesHooks installs it at start-up, after InstallBehaviourHooks.
// Main thread only.

#include "GameLayer/Sources/ScriptEntity/BehaviourLinks.h"

namespace VYN::SINT {

class CLOTHES_CHARACTER_LINK : public BEHAVIOUR_CHARACTER_LINK {
 public:
  void AttachCharacterColliders(const COM_INSTANCE& character) override;

  static CLOTHES_CHARACTER_LINK& Instance();
};

// Installs the link (the running program's start-up).
void InstallClothesHooks();

}  // namespace VYN::SINT
