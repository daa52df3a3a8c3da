/*
 * Passes the kernel's save-game calls on to the manager singleton.
 */
#include "KernelServ/Sources/SaveGame/SaveGameLink.h"

#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"

namespace VYN::KSERV {

SAVE_GAME_MANAGER_LINK& SAVE_GAME_MANAGER_LINK::Instance() {
  // Never deleted, so the installed pointer stays valid until exit.
  static auto* link = new SAVE_GAME_MANAGER_LINK();
  return *link;
}

void SAVE_GAME_MANAGER_LINK::CreateManager() { SAVE_GAME_MANAGER::Instance(); }

void SAVE_GAME_MANAGER_LINK::Step() {
  // Uses the lookup that may answer null, so a step without a manager does nothing.
  if (SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer()) manager->GetStorage().Step();
}

void SAVE_GAME_MANAGER_LINK::DeleteManager() { SAVE_GAME_MANAGER::DeleteInstance(); }

}  // namespace VYN::KSERV

VYN_COMPILATION_INFO("KernelServ");
