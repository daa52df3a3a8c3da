// Installs the save-game manager's link when the program starts. Kept apart
// from the link itself: only the program, which links every object of the
// library, takes this file in; tests that use the link install it
// themselves.
#include "KernelServ/Sources/SaveGame/SaveGameLink.h"

namespace VYN::KSERV {
namespace {

const bool s_saveGameLinkInstalled = [] {
  SAVE_GAME_LINK::Install(&SAVE_GAME_MANAGER_LINK::Instance());
  return true;
}();

}  // namespace
}  // namespace VYN::KSERV
