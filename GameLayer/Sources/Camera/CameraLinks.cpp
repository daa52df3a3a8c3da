#include "GameLayer/Sources/Camera/CameraLinks.h"

namespace VYN::SINT {

namespace {

FOLLOWING_CAMERA_LIST s_noFollowingList;
FOLLOWING_CAMERA_LIST* s_followingList = &s_noFollowingList;
CAMERA_SHOT_LINK s_noShotLink;
CAMERA_SHOT_LINK* s_shotLink = &s_noShotLink;

}  // namespace

FOLLOWING_CAMERA_LIST& FOLLOWING_CAMERA_LIST::Get() { return *s_followingList; }
void FOLLOWING_CAMERA_LIST::Install(FOLLOWING_CAMERA_LIST* list) {
  s_followingList = list != nullptr ? list : &s_noFollowingList;
}

CAMERA_SHOT_LINK& CAMERA_SHOT_LINK::Get() { return *s_shotLink; }
void CAMERA_SHOT_LINK::Install(CAMERA_SHOT_LINK* link) { s_shotLink = link != nullptr ? link : &s_noShotLink; }

void InstallCameraHooks() {}

}  // namespace VYN::SINT
