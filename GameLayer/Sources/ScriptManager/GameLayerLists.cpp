/*
 * Holds one installed interface pointer for each per-frame list, through which the script manager
 * reaches the other subsystems. Install and Get of a class go through the same InstalledList
 * instantiation: Install writes the slot, Get reads it back. Get returns null until the class's
 * Install has run, so callers have to test the result before using it.
 */
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"

namespace VYN::SINT {

namespace {

// One installed interface per kind, null until its subsystem installs it.
template <typename LIST>
LIST*& InstalledList() {
  // Each LIST type gets its own static, so the slots do not mix. A null pointer is a constant
  // initialiser, set before any constructor of a global runs; an Install made from such a
  // constructor is therefore not wiped later.
  static LIST* installed = nullptr;
  return installed;
}

}  // namespace

RUNNING_DIALOG_AUTOMATS* RUNNING_DIALOG_AUTOMATS::Get() { return InstalledList<RUNNING_DIALOG_AUTOMATS>(); }
// The slot comes back by reference, so the call can stand on the left of the assignment. A second
// Install replaces the first, and Install(nullptr) takes the list away again; neither deletes the
// old object.
void RUNNING_DIALOG_AUTOMATS::Install(RUNNING_DIALOG_AUTOMATS* list) { InstalledList<RUNNING_DIALOG_AUTOMATS>() = list; }
RUNNING_MOVIES* RUNNING_MOVIES::Get() { return InstalledList<RUNNING_MOVIES>(); }
void RUNNING_MOVIES::Install(RUNNING_MOVIES* list) { InstalledList<RUNNING_MOVIES>() = list; }
RUNNING_SHOTS* RUNNING_SHOTS::Get() { return InstalledList<RUNNING_SHOTS>(); }
void RUNNING_SHOTS::Install(RUNNING_SHOTS* list) { InstalledList<RUNNING_SHOTS>() = list; }
ENTITY_BEHAVIOUR_UPDATES* ENTITY_BEHAVIOUR_UPDATES::Get() { return InstalledList<ENTITY_BEHAVIOUR_UPDATES>(); }
void ENTITY_BEHAVIOUR_UPDATES::Install(ENTITY_BEHAVIOUR_UPDATES* list) { InstalledList<ENTITY_BEHAVIOUR_UPDATES>() = list; }
RUNNING_USER_ACTIONS* RUNNING_USER_ACTIONS::Get() { return InstalledList<RUNNING_USER_ACTIONS>(); }
void RUNNING_USER_ACTIONS::Install(RUNNING_USER_ACTIONS* list) { InstalledList<RUNNING_USER_ACTIONS>() = list; }
SCRIPT_TEXTS* SCRIPT_TEXTS::Get() { return InstalledList<SCRIPT_TEXTS>(); }
void SCRIPT_TEXTS::Install(SCRIPT_TEXTS* list) { InstalledList<SCRIPT_TEXTS>() = list; }
SCRIPT_TIMERS* SCRIPT_TIMERS::Get() { return InstalledList<SCRIPT_TIMERS>(); }
void SCRIPT_TIMERS::Install(SCRIPT_TIMERS* list) { InstalledList<SCRIPT_TIMERS>() = list; }
TARGET_FOLLOWING_CAMERAS* TARGET_FOLLOWING_CAMERAS::Get() { return InstalledList<TARGET_FOLLOWING_CAMERAS>(); }
void TARGET_FOLLOWING_CAMERAS::Install(TARGET_FOLLOWING_CAMERAS* list) { InstalledList<TARGET_FOLLOWING_CAMERAS>() = list; }
MOUSE_MANIPULATORS* MOUSE_MANIPULATORS::Get() { return InstalledList<MOUSE_MANIPULATORS>(); }
void MOUSE_MANIPULATORS::Install(MOUSE_MANIPULATORS* list) { InstalledList<MOUSE_MANIPULATORS>() = list; }
POLY_NODES* POLY_NODES::Get() { return InstalledList<POLY_NODES>(); }
void POLY_NODES::Install(POLY_NODES* list) { InstalledList<POLY_NODES>() = list; }
SCRIPT_FXS* SCRIPT_FXS::Get() { return InstalledList<SCRIPT_FXS>(); }
void SCRIPT_FXS::Install(SCRIPT_FXS* list) { InstalledList<SCRIPT_FXS>() = list; }
CAMERA_SYSTEMS* CAMERA_SYSTEMS::Get() { return InstalledList<CAMERA_SYSTEMS>(); }
void CAMERA_SYSTEMS::Install(CAMERA_SYSTEMS* list) { InstalledList<CAMERA_SYSTEMS>() = list; }
GAMEPLAYS* GAMEPLAYS::Get() { return InstalledList<GAMEPLAYS>(); }
void GAMEPLAYS::Install(GAMEPLAYS* list) { InstalledList<GAMEPLAYS>() = list; }
CAMERA_ICONS* CAMERA_ICONS::Get() { return InstalledList<CAMERA_ICONS>(); }
void CAMERA_ICONS::Install(CAMERA_ICONS* list) { InstalledList<CAMERA_ICONS>() = list; }
GAME_INPUT* GAME_INPUT::Get() { return InstalledList<GAME_INPUT>(); }
// The template argument has to be the class itself: naming another of these interfaces would not
// compile, the pointer types being unrelated.
void GAME_INPUT::Install(GAME_INPUT* list) { InstalledList<GAME_INPUT>() = list; }

}  // namespace VYN::SINT
