/*
 * Forwards calls from lower parts of the game to GAMEPLAY_ABC, so that those parts need only the
 * link interfaces. World-side calls name a gameplay by list index and shell-side calls by
 * reference; either way the object is looked up afresh on each call and no pointer to it is kept
 * here. When the lookup finds nothing, a setter does nothing and a getter answers an empty
 * COM_INSTANCE. InstallGameplayHooks hands the single instance of each link to its base class.
 */
#include "GameLayer/Sources/Gameplay/GameplayLinks.h"

#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/Shell/ShellLinks.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

// The shell has its own constant for the class id; if the two drift apart, the build stops here.
static_assert(SHELL_GAMEPLAY_LINK::GAMEPLAY_CLASS_ID == GAMEPLAY_ABC::CLASS_ID);

void GAMEPLAY_LIST::UpdateGameplays() { GAMEPLAY_ABC::UpdateGameplays(); }
GAMEPLAY_LIST& GAMEPLAY_LIST::Instance() {
  static GAMEPLAY_LIST list;
  return list;
}

int32_t GAMEPLAY_WORLD_LINK::GetGameplayCount() { return GAMEPLAY_ABC::GetGameplayCount(); }

COM_INSTANCE GAMEPLAY_WORLD_LINK::GetControlledEntity(int32_t index) {
  GAMEPLAY_ABC* gameplay = GAMEPLAY_ABC::GetGameplay(index);
  return gameplay != nullptr ? gameplay->GetEntity() : COM_INSTANCE();
}

void GAMEPLAY_WORLD_LINK::SetControlledEntity(int32_t index, const COM_INSTANCE& entity) {
  if (GAMEPLAY_ABC* gameplay = GAMEPLAY_ABC::GetGameplay(index)) gameplay->SetEntity(entity);
}

void GAMEPLAY_WORLD_LINK::ResetInputs(int32_t index) {
  if (GAMEPLAY_ABC* gameplay = GAMEPLAY_ABC::GetGameplay(index)) gameplay->ResetInputs();
}

void GAMEPLAY_WORLD_LINK::ReleaseControlledEntity(int32_t index) {
  if (GAMEPLAY_ABC* gameplay = GAMEPLAY_ABC::GetGameplay(index)) gameplay->ReleaseEntity();
}

GAMEPLAY_WORLD_LINK& GAMEPLAY_WORLD_LINK::Instance() {
  static GAMEPLAY_WORLD_LINK link;
  return link;
}

void GAMEPLAY_SHELL_LINK::SetActive(const COM_INSTANCE& gameplay, bool active) {
  if (GAMEPLAY_ABC* g = GAMEPLAY_ABC::From(gameplay)) g->SetActive(active);
}

COM_INSTANCE GAMEPLAY_SHELL_LINK::GetCameraSystem(const COM_INSTANCE& gameplay) {
  GAMEPLAY_ABC* g = GAMEPLAY_ABC::From(gameplay);
  return g != nullptr ? g->GetCameraSystem() : COM_INSTANCE();
}

void GAMEPLAY_SHELL_LINK::SetCameraSystem(const COM_INSTANCE& gameplay, const COM_INSTANCE& system) {
  if (GAMEPLAY_ABC* g = GAMEPLAY_ABC::From(gameplay)) g->SetCameraSystem(system);
}

COM_INSTANCE GAMEPLAY_SHELL_LINK::GetControlledEntity(const COM_INSTANCE& gameplay) {
  GAMEPLAY_ABC* g = GAMEPLAY_ABC::From(gameplay);
  return g != nullptr ? g->GetEntity() : COM_INSTANCE();
}

void GAMEPLAY_SHELL_LINK::SetControlledEntity(const COM_INSTANCE& gameplay, const COM_INSTANCE& entity) {
  if (GAMEPLAY_ABC* g = GAMEPLAY_ABC::From(gameplay)) g->SetEntity(entity);
}

void GAMEPLAY_SHELL_LINK::SetCameraIconMode(const COM_INSTANCE& gameplay, bool on) {
  if (GAMEPLAY_ABC* g = GAMEPLAY_ABC::From(gameplay)) g->SetFreeLookEnabled(on);
}

GAMEPLAY_SHELL_LINK& GAMEPLAY_SHELL_LINK::Instance() {
  static GAMEPLAY_SHELL_LINK link;
  return link;
}

// The pointers handed over are to function-local statics: each is built on its first Instance call
// and lives until the program exits, so the receivers may keep them.
void InstallGameplayHooks() {
  GAMEPLAYS::Install(&GAMEPLAY_LIST::Instance());
  WORLD_PLAYER_LINK::Install(&GAMEPLAY_WORLD_LINK::Instance());
  SHELL_GAMEPLAY_LINK::Install(&GAMEPLAY_SHELL_LINK::Instance());
}

}  // namespace VYN::SINT
