/*
 * Holds the exchangeable links from script cameras to the following list and the running shots,
 * and plugs the camera icons' frame pass and the free-camera behaviour into the game layer's own
 * links. InstallCameraHooks does the plugging in; until it has run, CAMERA_ICONS does not reach
 * the pass defined here.
 */
#include "GameLayer/Sources/Camera/CameraLinks.h"

#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN::SINT {

namespace {

// The defaults are plain base-class objects whose methods have empty bodies. The pointers start on
// them and Install never stores null, so callers of Get need no test.
FOLLOWING_CAMERA_LIST s_noFollowingList;
FOLLOWING_CAMERA_LIST* s_followingList = &s_noFollowingList;
CAMERA_SHOT_LINK s_noShotLink;
CAMERA_SHOT_LINK* s_shotLink = &s_noShotLink;

// The script manager's pass over the camera icons, with the game time step.
class CAMERA_ICON_PASS final : public CAMERA_ICONS {
 public:
  void UpdateCameraIcons() override { SCRIPT_CAMERA_ICO::UpdateCameraIcons(GetGameTimeStepMs()); }
  void ClearCameraIcons() override { SCRIPT_CAMERA_ICO::ClearCameraIcons(); }
};

CAMERA_ICON_PASS s_cameraIconPass;
SCRIPT_CAMERA_SHELL_LINK s_cameraShellLink;

}  // namespace

FOLLOWING_CAMERA_LIST& FOLLOWING_CAMERA_LIST::Get() { return *s_followingList; }
void FOLLOWING_CAMERA_LIST::Install(FOLLOWING_CAMERA_LIST* list) {
  s_followingList = list != nullptr ? list : &s_noFollowingList;
}

CAMERA_SHOT_LINK& CAMERA_SHOT_LINK::Get() { return *s_shotLink; }
void CAMERA_SHOT_LINK::Install(CAMERA_SHOT_LINK* link) { s_shotLink = link != nullptr ? link : &s_noShotLink; }

void SCRIPT_CAMERA_SHELL_LINK::AttachFreeCamBehaviour(const COM_INSTANCE& camera) {
  if (SCRIPT_CAMERA* c = SCRIPT_CAMERA::From(camera)) c->AttachFreeCamBehaviour();
}

void InstallCameraHooks() {
  CAMERA_ICONS::Install(&s_cameraIconPass);
  SHELL_CAMERA_LINK::Install(&s_cameraShellLink);
}

}  // namespace VYN::SINT
