/*
 * Forwards the application's cheat, start-up and shutdown calls to the game layer's singletons.
 */
#include "GameLayer/Sources/ScriptManager/GameLayerLink.h"

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"

namespace VYN::SINT {

void GAME_LAYER_APPLICATION_LINK::SetCheat(bool on) { GAME_CONFIG::Instance()->SetCheat(on); }

// Called for its side effect, the creation of the manager; the result is dropped.
void GAME_LAYER_APPLICATION_LINK::CreateScriptManager() { SCRIPT_MANAGER::Instance(); }

void GAME_LAYER_APPLICATION_LINK::DeleteScriptManager() { SCRIPT_MANAGER::DeleteInstance(); }

}  // namespace VYN::SINT
