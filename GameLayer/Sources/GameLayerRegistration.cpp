// The program's game layer: the application's link to it, installed when the
// program starts. Kept apart from the library's classes: only the program,
// which links every object of the library, takes this file in; tests install
// what they need themselves. The type module is the library's own static
// object (ModuleScriptTypes.cpp).
#include "GameLayer/Sources/Area/AreaWorldLink.h"
#include "GameLayer/Sources/Character/ClothesCharacterLink.h"
#include "GameLayer/Sources/Automat/RunningDialogAutomats.h"
#include "GameLayer/Sources/Dialog/DialogCharacterLink.h"
#include "GameLayer/Sources/Display/ViewportListAnimation.h"
#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/CameraBank/CamBankLinks.h"
#include "GameLayer/Sources/CameraBank/ZoneBank.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/Scene/SceneAreaLink.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Manipulator/MouseManipulator.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"
#include "GameLayer/Sources/Movie/MovieSounds.h"
#include "GameLayer/Sources/Movie/RunningMovies.h"
#include "GameLayer/Sources/Movie/RunningShots.h"
#include "GameLayer/Sources/Primitive/ScriptPolyNode.h"
#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"
#include "GameLayer/Sources/ScriptTimer/ScriptTimer.h"
#include "GameLayer/Sources/ScriptEntity/BehaviourLinks.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLink.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Sources/Viewport/ViewportShellLink.h"

namespace VYN::SINT {
namespace {

GAME_LAYER_APPLICATION_LINK s_gameLayerLink;

const bool s_gameLayerInstalled = [] {
  MODULE_SCRIPT_TYPES::Get();
  KSERV::GAME_LAYER_LINK::Install(&s_gameLayerLink);
  InstallScriptEntityHooks();
  InstallCameraHooks();
  InstallCameraBankHooks();
  InstallZoneBankHooks();
  InstallCameraSystemHooks();
  InstallGameplayHooks();
  WORLD_AREA_LINK::Install(&AREA_WORLD_LINK::Instance());
  InstallSceneHooks();
  InstallScriptInputHooks();
  POLY_NODES::Install(&POLY_NODE_LIST::Instance());
  InstallMotionHooks();
  InstallDialogHooks();
  InstallBehaviourHooks();
  InstallClothesHooks();
  InstallRunningUserActions();
  InstallViewportHooks();
  InstallScriptFxHooks();
  InstallScriptTextHooks();
  InstallRunningDialogAutomats();
  InstallRunningMovies();
  InstallRunningShots();
  InstallMovieSounds();
  InstallScriptTimers();
  InstallViewportListAnimation();
  InstallMouseManipulators();
  return true;
}();

}  // namespace
}  // namespace VYN::SINT
