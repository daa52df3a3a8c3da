// The script manager's steps on the worlds, the DISPLAY singleton and the
// loading screen.
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/LoadingScreen/ScriptLoadingScreen.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/World/World.h"

namespace VYN::SINT {

// With the display, the worlds' current area pair is published to the 3D
// engine and the 2D interface, and the debug viewer reaches the worlds.
void SCRIPT_MANAGER::WORLD_STEPS::GetDisplay() {
  DISPLAY::Instance();
  WORLD::InstallEngineLinks();
}
void SCRIPT_MANAGER::WORLD_STEPS::InstallLoadingScreen() { SINT::InstallLoadingScreen(); }
void SCRIPT_MANAGER::WORLD_STEPS::UpdateWorlds() { WORLD::UpdateWorlds(); }
void SCRIPT_MANAGER::WORLD_STEPS::UpdateDisplay() {
  if (DISPLAY* display = DISPLAY::GetInstancePointer()) display->Update();
}
void SCRIPT_MANAGER::WORLD_STEPS::DeleteDisplay() {
  WORLD::UninstallEngineLinks();
  DISPLAY::DeleteInstance();
}
void SCRIPT_MANAGER::WORLD_STEPS::DeleteLoadingScreen() { SINT::DeleteLoadingScreen(); }

}  // namespace VYN::SINT
