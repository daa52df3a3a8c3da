// The script manager's steps on the worlds, the DISPLAY singleton and the
// loading screen.
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"

namespace VYN::SINT {

void SCRIPT_MANAGER::WORLD_STEPS::GetDisplay() {}
void SCRIPT_MANAGER::WORLD_STEPS::InstallLoadingScreen() {}
void SCRIPT_MANAGER::WORLD_STEPS::UpdateWorlds() {}
void SCRIPT_MANAGER::WORLD_STEPS::UpdateDisplay() {}
void SCRIPT_MANAGER::WORLD_STEPS::DeleteDisplay() {}
void SCRIPT_MANAGER::WORLD_STEPS::DeleteLoadingScreen() {}

}  // namespace VYN::SINT
