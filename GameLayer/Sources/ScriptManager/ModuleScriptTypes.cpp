/*
 * Gathers the class descriptors of the game layer into one module object and sets up the layer's
 * part of the class-id table. The module is a global: its constructor makes room, adds 150
 * descriptors in a fixed order and hands the empty id slice to the kernel. REGISTRATION_ORDER
 * gives that same order as names and ids, so the table and the constructor have to be changed
 * together. Since this happens while globals are still being constructed, the constructor works
 * with addresses alone. The rest of the program reaches the module through Get and the slice
 * through GetClassIdSlice.
 */
#include "GameLayer/Sources/Collision/ScriptCollisionNotifier.h"
#include "GameLayer/Sources/Event/EventProcessor.h"
#include "GameLayer/Sources/Plane/ScriptPlane.h"
#include "GameLayer/Sources/Scene/Scene.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"

#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/AnimAction/AnimAction.h"
#include "GameLayer/Sources/AnimAction/AnimActionTop.h"
#include "GameLayer/Sources/AnimAction/MultiAnimAction.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Automat/Automat.h"
#include "GameLayer/Sources/Automat/AutomatEvent.h"
#include "GameLayer/Sources/Automat/AutomatState.h"
#include "GameLayer/Sources/Area/ScriptEntityContainer.h"
#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/Automat/DialogAutomatMovie.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventEndTimer.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventKinds.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventParSuccess.h"
#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraBank/CamBankAbc.h"
#include "GameLayer/Sources/CameraBank/CamBankElmAbc.h"
#include "GameLayer/Sources/CameraBank/PlaneBank.h"
#include "GameLayer/Sources/CameraBank/PlaneBankElm.h"
#include "GameLayer/Sources/CameraBank/Repulsor.h"
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/CameraBank/RepulsorBankElm.h"
#include "GameLayer/Sources/CameraBank/SectorRemoverBank.h"
#include "GameLayer/Sources/CameraBank/SectorRemoverBankElm.h"
#include "GameLayer/Sources/CameraBank/ShotBank.h"
#include "GameLayer/Sources/CameraBank/ShotBankElm.h"
#include "GameLayer/Sources/CameraBank/ZoneBank.h"
#include "GameLayer/Sources/CameraBank/ZoneBankElm.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/CameraSystem/ChaseSystem.h"
#include "GameLayer/Sources/CameraSystem/FirstPersonSystem.h"
#include "GameLayer/Sources/CameraSystem/FreeCamSystem.h"
#include "GameLayer/Sources/CameraSystem/PlaneSystem.h"
#include "GameLayer/Sources/CameraSystem/ShotSystem.h"
#include "GameLayer/Sources/CameraSystem/ZoneSystem.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Dialog/FlowDialog.h"
#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Gameplay/AiBasedGameplay.h"
#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/Gameplay/FirstPersonGameplay.h"
#include "GameLayer/Sources/Gameplay/KeyboardMouseGameplay.h"
#include "GameLayer/Sources/Gameplay/PadBasedGameplay.h"
#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/Input/JoypadState.h"
#include "GameLayer/Sources/Input/Keyboard.h"
#include "GameLayer/Sources/Input/Mouse.h"
#include "GameLayer/Sources/Input/ScriptInputDevice.h"
#include "GameLayer/Sources/Interface3D/ScriptInterface3D.h"
#include "GameLayer/Sources/Light/ScriptLight.h"
#include "GameLayer/Sources/LoadingScreen/BasicLoadingScreenUi.h"
#include "GameLayer/Sources/LoadingScreen/ScriptableLoadingScreenUi.h"
#include "GameLayer/Sources/Manipulator/MouseManipulator.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/AnimComb.h"
#include "GameLayer/Sources/Motion/MotionKit.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "GameLayer/Sources/Movie/ActionAbc.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/Movie/MoviePlayableAbc.h"
#include "GameLayer/Sources/Movie/PlaySoundAction.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/Pad/PadBuffer.h"
#include "GameLayer/Sources/Pad/PadConfig.h"
#include "GameLayer/Sources/Primitive/ScriptPolyNode.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityBehaviorAbc.h"
#include "GameLayer/Sources/ScriptEntity/SebComputeSpeed.h"
#include "GameLayer/Sources/ScriptEntity/SebGoToAddress.h"
#include "GameLayer/Sources/ScriptEntity/SebTurnTo.h"
#include "GameLayer/Sources/ScriptEntity/SebVapour.h"
#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"
#include "GameLayer/Sources/ScriptFx/CameraQuakeFx.h"
#include "GameLayer/Sources/ScriptFx/CameraSlowMotionFx.h"
#include "GameLayer/Sources/ScriptFx/FacialExpressionFx.h"
#include "GameLayer/Sources/ScriptFx/PadVibrationFx.h"
#include "GameLayer/Sources/ScriptFx/FxActions.h"
#include "GameLayer/Sources/ScriptFx/StickInputBackgrndFx.h"
#include "GameLayer/Sources/ScriptFx/StickInputFx.h"
#include "GameLayer/Sources/ScriptFx/WatchFx.h"
#include "GameLayer/Sources/ScriptFx/MotionBlurFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportBlurFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportFilterFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportFx.h"
#include "GameLayer/Sources/ScriptTimer/ScriptTimer.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "GameLayer/Sources/Sequence/MovementData.h"
#include "GameLayer/Sources/Sequence/MultiChooseAction.h"
#include "GameLayer/Sources/Sequence/JoypadTrack.h"
#include "GameLayer/Sources/Shell/Shell.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "GameLayer/Sources/Spline/Spline.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/ButtonDisplay.h"
#include "GameLayer/Sources/UserAction/ChooseAction.h"
#include "GameLayer/Sources/UserAction/ChooseActionTrack.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "GameLayer/Sources/UserAction/StickPosDisplay.h"
#include "GameLayer/Sources/UserAction/ViewportDisplay.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "GameLayer/Sources/Viewport/ViewportLayout.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"

namespace VYN::SINT {

namespace {

// The game layer's slice of the class-id table (ids 4000 to 4193).
KCOM::CLASS_DESCRIPTOR* s_gameClassIds[KCOM::CLASS_ID_BUCKET_GAME_SIZE] = {};

}  // namespace

// One row per AddDescriptor call of the constructor, in the same order: row 0 is AREA, the first
// call, and row 149 is STICK_INPUT_BACKGRND_FX_ACTION, the last. The rows are not sorted by id;
// ZONE_BANK (4073) stands before ZONE_BANK_ELM (4071). A new class goes into the same place in
// both lists, with an id no other row uses. CLASS_COUNT must be raised too: a row too many does
// not compile, but a row too few compiles and leaves an empty entry at the end.
const MODULE_SCRIPT_TYPES::REGISTRATION MODULE_SCRIPT_TYPES::REGISTRATION_ORDER[CLASS_COUNT] = {
    {"AREA", 4000}, {"ANIM", 4002}, {"DISPLAY", 4003}, {"SCRIPT_INTERFACE_3D", 4004}, {"SCRIPT_OBJECT", 4005},
    {"CHARACTER", 4006}, {"SCRIPT_DIALOG", 4007}, {"SCRIPT_TEXT", 4008}, {"SCENE", 4011}, {"SCRIPT_CAMERA", 4013},
    {"SCRIPT_VIEWPORT", 4014}, {"SCRIPT_VIEWPORT_LIST", 4015}, {"WORLD", 4017}, {"SHOT", 4018},
    {"SCRIPT_SOUND", 4019}, {"MOUSE", 4020}, {"KEYBOARD", 4021}, {"PAD", 4022}, {"ANIM_COMB", 4023},
    {"MOVIE_PLAYABLE_ABC", 4024}, {"ACTION_ABC", 4025}, {"PLAY_ANIM_ACTION", 4026}, {"PLAY_DIALOG_ACTION", 4027},
    {"PLAY_SHOT_ACTION", 4028}, {"PLAY_SOUND_ACTION", 4029}, {"CHANGE_SKIN_ACTION", 4030}, {"MOVIE", 4031},
    {"SPLINE", 4032}, {"SCRIPT_PRIMITIVE_SET", 4033}, {"PAD_BUFFER", 4034}, {"PAD_CONFIG", 4035},
    {"SCRIPT_ZONE", 4037}, {"SHELL", 4038}, {"JOYPAD_STATE", 4039}, {"SCRIPT_MANAGER", 4040}, {"CHOOSE_ACTION", 4043},
    {"BASIC_STICK_DISPLAY", 4047}, {"AUTOMAT", 4048}, {"AUTOMAT_STATE", 4049}, {"AUTOMAT_EVENT_ABC", 4050},
    {"DIALOG_AUTOMAT", 4051}, {"DIALOG_AUTOMAT_MOVIE", 4052}, {"DIALOG_AUTOMAT_EVENT", 4053}, {"ANIM_ACTION", 4054},
    {"MULTI_ANIM_ACTION", 4056}, {"MOTION_KIT", 4059}, {"BACKGRND_PICTURE_DISPLAY", 4063}, {"VIEWPORT_DISPLAY", 4066},
    {"ZONE_BANK", 4073}, {"ZONE_BANK_ELM", 4071}, {"ADDRESS", 4072}, {"VIEWPORT_LAYOUT", 4074}, {"ZONE_SYSTEM", 4076},
    {"SCRIPT_TIMER", 4077}, {"SCRIPT_PLANE", 4079}, {"PLANE_BANK_ELM", 4080}, {"PLANE_BANK", 4081},
    {"PLANE_SYSTEM", 4082}, {"SCRIPT_CAMERA_ICO", 4083}, {"CAM_BANK_ABC", 4068}, {"CAM_BANK_ELM_ABC", 4070},
    {"CAM_SYSTEM_ABC", 4075}, {"MOUSE_MANIPULATOR", 4086}, {"FADING_STICK_DISPLAY", 4085}, {"SCRIPT_LIGHT_ABC", 4087},
    {"SCRIPT_POINT_LIGHT", 4088}, {"SCRIPT_ENTITY_CONTAINER", 4089}, {"SCRIPT_POLY_NODE", 4090},
    {"FLOW_DIALOG", 4091}, {"FLOW_DIALOG_OFFSET", 4092}, {"SHOT_BANK_ELM", 4093}, {"SHOT_BANK", 4094},
    {"GAME_CONFIG", 4096}, {"SHOT_SYSTEM", 4103}, {"HUMAN_MOTION_KIT", 4110},
    {"DIALOG_AUTOMAT_EVENT_END_MOVIE", 4111}, {"DIALOG_AUTOMAT_EVENT_END_TIMER", 4113},
    {"DIALOG_AUTOMAT_EVENT_PAR_SUCCESS", 4112}, {"GAMEPLAY_ABC", 4115}, {"COMMON_PAD_BASED_ARCADE_GAMEPLAY", 4114},
    {"CHASE_SYSTEM", 4116}, {"ENTITY_ANIM", 4117}, {"BASIC_BUTTON_DISPLAY", 4044},
    {"DIALOG_AUTOMAT_EVENT_GOTO", 4119}, {"MOTION_KIT_DATA", 4120}, {"FIRST_PERSON_SYSTEM", 4121},
    {"EVENT_PROCESSOR", 4125}, {"COMMON_AIBASED_ARCADE_GAMEPLAY", 4124}, {"SCRIPT_WAY_POINT", 4122},
    {"WAY_POINT_GRAPH", 4123}, {"MULTI_CHOOSE_ACTION", 4126}, {"BASIC_ANIM_BUTTON_DISPLAY", 4127},
    {"FADING_BUTTON_DISPLAY", 4128}, {"FREE_CAM_SYSTEM", 4129}, {"CHOOSE_ACTION_DATA", 4130},
    {"REPULSOR_BANK_ABC", 4132}, {"REPULSOR_BANK_ELM_ABC", 4133}, {"ZONE_BANK_REPULSOR", 4134},
    {"ZONE_BANK_REPULSOR_ELM", 4135}, {"REPULSOR_ABC", 4136}, {"ZONE_REPULSOR", 4137}, {"MOVEMENT_DATA", 4104},
    {"ANIM_ACTION_TOP", 4139}, {"ANIM_ACTION_SOUND", 4131}, {"ANIM_ACTION_SCRIPT_TOP", 4140},
    {"MULTI_ANIM_ACTION_TRACK_DATA", 4109}, {"ANIM_ACTION_INPUT_TRACK", 4107}, {"JOYPAD_TRACK", 4065},
    {"SCRIPT_FX_ABC", 4142}, {"CAMERA_QUAKE_FX", 4143}, {"VIEWPORT_FX", 4147}, {"CAMERA_SLOW_MOTION_FX", 4151},
    {"MOTION_BLUR_FX", 4152}, {"MOTION_BLUR_FX_ACTION", 4153}, {"PAD_VIBRATION_FX", 4154},
    {"VIEWPORT_FADE_FX_ACTION", 4149}, {"CAMERA_QUAKE_FX_ACTION", 4148}, {"SCRIPT_COLLISION_NOTIFIER", 4157},
    {"ANIM_ACTION_SCRIPT_FX", 4158}, {"PAD_VIBRATION_FX_ACTION", 4155}, {"WATCH_FX", 4159}, {"WATCH_FX_ACTION", 4160},
    {"FIRST_PERSON_GAMEPLAY", 4161}, {"VIEWPORT_FILTER_FX", 4162}, {"VIEWPORT_FILTER_FX_ACTION", 4163},
    {"REMOVER_BANK_ABC", 4164}, {"REMOVER_BANK_ELM_ABC", 4165}, {"SECTOR_REMOVER_BANK", 4166},
    {"SECTOR_REMOVER_BANK_ELM", 4167}, {"SCRIPT_INPUT_DEVICE_ABC", 4170}, {"KEYBOARD_MOUSE_GAMEPLAY", 4171},
    {"KEYBOARD_STATE", 4172}, {"MOUSE_STATE", 4173}, {"STICK_POS_DISPLAY", 4174}, {"FACIAL_EXPRESSION_FX", 4175},
    {"FACIAL_EXPRESSION_FXACTION", 4176}, {"VIEWPORT_BLUR_FX", 4179}, {"VIEWPORT_BLUR_FX_ACTION", 4180},
    {"PLAY_BLEND_SHAPE_ACTION", 4178}, {"SCRIPT_ENTITY_BEHAVIOR_ABC", 4181}, {"SEB_COMPUTE_SPEED", 4182},
    {"SEB_TURN_TO", 4183}, {"SEB_GO_TO_ADDRESS", 4184}, {"SEB_VAPOUR", 4185}, {"SCRIPTABLE_LOADING_SCREEN_UI", 4188},
    {"BASIC_LOADING_SCREEN_UI", 4189}, {"STICK_INPUT_FX", 4190}, {"STICK_INPUT_FX_ACTION", 4191},
    {"STICK_INPUT_BACKGRND_FX", 4192}, {"STICK_INPUT_BACKGRND_FX_ACTION", 4193},
};

// Runs once, for the global below, during static initialisation and in no set order relative to
// the globals of other source files. A descriptor may therefore still be unconstructed when its
// address is taken; that works for an accessor that just returns the address of a static object,
// as WATCH_FX::GetClassDescriptor does. An accessor that read its descriptor's contents would
// break here.
MODULE_SCRIPT_TYPES::MODULE_SCRIPT_TYPES() {
  // Comes first because the calls below add to what it sets up. DESCRIPTOR_ROOM has to leave room
  // for the 150 calls that follow, so look at it when a class is added.
  Init(DESCRIPTOR_ROOM);
  // In registration order; the classes of the other game-layer units take
  // their places among these. Only the descriptors' addresses are taken
  // here: their contents are read at start-up.
  AddDescriptor(AREA::GetClassDescriptor());
  AddDescriptor(ANIM::GetClassDescriptor());
  // DISPLAY, SCRIPT_MANAGER, GAME_CONFIG and SCRIPT_WAY_POINT name their accessor GetDescriptor;
  // the other classes added here use GetClassDescriptor.
  AddDescriptor(DISPLAY::GetDescriptor());
  AddDescriptor(SCRIPT_INTERFACE_3D::GetClassDescriptor());
  AddDescriptor(SCRIPT_OBJECT::GetClassDescriptor());
  AddDescriptor(CHARACTER::GetClassDescriptor());
  AddDescriptor(SCRIPT_DIALOG::GetClassDescriptor());
  AddDescriptor(SCRIPT_TEXT::GetClassDescriptor());
  // Ninth in the list but id 4011: the place in the list says nothing about the id, so an index
  // may not be turned into an id by adding 4000. REGISTRATION_ORDER is what links the two.
  AddDescriptor(SCENE::GetClassDescriptor());
  AddDescriptor(SCRIPT_CAMERA::GetClassDescriptor());
  AddDescriptor(SCRIPT_VIEWPORT::GetClassDescriptor());
  AddDescriptor(SCRIPT_VIEWPORT_LIST::GetClassDescriptor());
  AddDescriptor(WORLD::GetClassDescriptor());
  AddDescriptor(SHOT::GetClassDescriptor());
  AddDescriptor(SCRIPT_SOUND::GetClassDescriptor());
  AddDescriptor(MOUSE::GetClassDescriptor());
  AddDescriptor(KEYBOARD::GetClassDescriptor());
  AddDescriptor(PAD::GetClassDescriptor());
  AddDescriptor(ANIM_COMB::GetClassDescriptor());
  AddDescriptor(MOVIE_PLAYABLE_ABC::GetClassDescriptor());
  AddDescriptor(ACTION_ABC::GetClassDescriptor());
  AddDescriptor(PLAY_ANIM_ACTION::GetClassDescriptor());
  AddDescriptor(PLAY_DIALOG_ACTION::GetClassDescriptor());
  AddDescriptor(PLAY_SHOT_ACTION::GetClassDescriptor());
  AddDescriptor(PLAY_SOUND_ACTION::GetClassDescriptor());
  AddDescriptor(CHANGE_SKIN_ACTION::GetClassDescriptor());
  AddDescriptor(MOVIE::GetClassDescriptor());
  AddDescriptor(SPLINE::GetClassDescriptor());
  AddDescriptor(SCRIPT_PRIMITIVE_SET::GetClassDescriptor());
  AddDescriptor(PAD_BUFFER::GetClassDescriptor());
  AddDescriptor(PAD_CONFIG::GetClassDescriptor());
  // The ids step from 4035 to 4037 here. 4036 is the id of INPUT_MANAGER, which GAME_INPUT creates
  // and deletes; it is not to be reused for a new class.
  AddDescriptor(SCRIPT_ZONE::GetClassDescriptor());
  AddDescriptor(SHELL::GetClassDescriptor());
  AddDescriptor(JOYPAD_STATE::GetClassDescriptor());
  // Adding the descriptor concerns the class only. The manager object itself comes from
  // SCRIPT_MANAGER::Instance, which GAME_LAYER_APPLICATION_LINK::CreateScriptManager calls at
  // start-up, and goes with DeleteInstance.
  AddDescriptor(SCRIPT_MANAGER::GetDescriptor());
  AddDescriptor(CHOOSE_ACTION::GetClassDescriptor());
  AddDescriptor(BASIC_STICK_DISPLAY::GetClassDescriptor());
  AddDescriptor(AUTOMAT::GetClassDescriptor());
  AddDescriptor(AUTOMAT_STATE::GetClassDescriptor());
  AddDescriptor(AUTOMAT_EVENT_ABC::GetClassDescriptor());
  AddDescriptor(DIALOG_AUTOMAT::GetClassDescriptor());
  AddDescriptor(DIALOG_AUTOMAT_MOVIE::GetClassDescriptor());
  AddDescriptor(DIALOG_AUTOMAT_EVENT::GetClassDescriptor());
  AddDescriptor(ANIM_ACTION::GetClassDescriptor());
  AddDescriptor(MULTI_ANIM_ACTION::GetClassDescriptor());
  AddDescriptor(MOTION_KIT::GetClassDescriptor());
  AddDescriptor(BACKGRND_PICTURE_DISPLAY::GetClassDescriptor());
  AddDescriptor(VIEWPORT_DISPLAY::GetClassDescriptor());
  // The first place where the ids run backwards: 4073, then 4071 and 4072, then 4074. Sorting the
  // calls by id from here on would break the match with REGISTRATION_ORDER.
  AddDescriptor(ZONE_BANK::GetClassDescriptor());
  AddDescriptor(ZONE_BANK_ELM::GetClassDescriptor());
  AddDescriptor(ADDRESS::GetClassDescriptor());
  AddDescriptor(VIEWPORT_LAYOUT::GetClassDescriptor());
  AddDescriptor(ZONE_SYSTEM::GetClassDescriptor());
  AddDescriptor(SCRIPT_TIMER::GetClassDescriptor());
  AddDescriptor(SCRIPT_PLANE::GetClassDescriptor());
  // PLANE_BANK_ELM comes before PLANE_BANK, as SHOT_BANK_ELM does before SHOT_BANK further down,
  // while ZONE_BANK comes before ZONE_BANK_ELM. No common rule can be applied to a new pair;
  // follow the table.
  AddDescriptor(PLANE_BANK_ELM::GetClassDescriptor());
  AddDescriptor(PLANE_BANK::GetClassDescriptor());
  AddDescriptor(PLANE_SYSTEM::GetClassDescriptor());
  AddDescriptor(SCRIPT_CAMERA_ICO::GetClassDescriptor());
  // Ids 4068, 4070 and 4075 come after 4083, so a class may be added later than classes with
  // higher ids. The call passes no id: a descriptor is given its own when it is built, as
  // WATCH_FX's is with CLASS_ID.
  AddDescriptor(CAM_BANK_ABC::GetClassDescriptor());
  AddDescriptor(CAM_BANK_ELM_ABC::GetClassDescriptor());
  AddDescriptor(CAM_SYSTEM_ABC::GetClassDescriptor());
  AddDescriptor(MOUSE_MANIPULATOR::GetClassDescriptor());
  AddDescriptor(FADING_STICK_DISPLAY::GetClassDescriptor());
  AddDescriptor(SCRIPT_LIGHT_ABC::GetClassDescriptor());
  AddDescriptor(SCRIPT_POINT_LIGHT::GetClassDescriptor());
  AddDescriptor(SCRIPT_ENTITY_CONTAINER::GetClassDescriptor());
  AddDescriptor(SCRIPT_POLY_NODE::GetClassDescriptor());
  AddDescriptor(FLOW_DIALOG::GetClassDescriptor());
  AddDescriptor(FLOW_DIALOG_OFFSET::GetClassDescriptor());
  AddDescriptor(SHOT_BANK_ELM::GetClassDescriptor());
  AddDescriptor(SHOT_BANK::GetClassDescriptor());
  // The configuration object is what SetCheat reaches through GAME_CONFIG::Instance; what is added
  // here is the class's descriptor.
  AddDescriptor(GAME_CONFIG::GetDescriptor());
  AddDescriptor(SHOT_SYSTEM::GetClassDescriptor());
  AddDescriptor(HUMAN_MOTION_KIT::GetClassDescriptor());
  AddDescriptor(DIALOG_AUTOMAT_EVENT_END_MOVIE::GetClassDescriptor());
  // Two swapped pairs follow close together: END_TIMER (4113) before PAR_SUCCESS (4112), then
  // GAMEPLAY_ABC (4115) before COMMON_PAD_BASED_ARCADE_GAMEPLAY (4114). The table has both in the
  // same way.
  AddDescriptor(DIALOG_AUTOMAT_EVENT_END_TIMER::GetClassDescriptor());
  AddDescriptor(DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::GetClassDescriptor());
  AddDescriptor(GAMEPLAY_ABC::GetClassDescriptor());
  AddDescriptor(COMMON_PAD_BASED_ARCADE_GAMEPLAY::GetClassDescriptor());
  AddDescriptor(CHASE_SYSTEM::GetClassDescriptor());
  AddDescriptor(ENTITY_ANIM::GetClassDescriptor());
  // Id 4044 at place 83, between 4117 and 4119. An id gap seen in one stretch of the list, such as
  // the one after CHOOSE_ACTION (4043), can be filled elsewhere, so search the whole table before
  // choosing an id.
  AddDescriptor(BASIC_BUTTON_DISPLAY::GetClassDescriptor());
  AddDescriptor(DIALOG_AUTOMAT_EVENT_GOTO::GetClassDescriptor());
  AddDescriptor(MOTION_KIT_DATA::GetClassDescriptor());
  AddDescriptor(FIRST_PERSON_SYSTEM::GetClassDescriptor());
  AddDescriptor(EVENT_PROCESSOR::GetClassDescriptor());
  AddDescriptor(COMMON_AIBASED_ARCADE_GAMEPLAY::GetClassDescriptor());
  AddDescriptor(SCRIPT_WAY_POINT::GetDescriptor());
  AddDescriptor(WAY_POINT_GRAPH::GetClassDescriptor());
  AddDescriptor(MULTI_CHOOSE_ACTION::GetClassDescriptor());
  AddDescriptor(BASIC_ANIM_BUTTON_DISPLAY::GetClassDescriptor());
  AddDescriptor(FADING_BUTTON_DISPLAY::GetClassDescriptor());
  AddDescriptor(FREE_CAM_SYSTEM::GetClassDescriptor());
  AddDescriptor(CHOOSE_ACTION_DATA::GetClassDescriptor());
  AddDescriptor(REPULSOR_BANK_ABC::GetClassDescriptor());
  AddDescriptor(REPULSOR_BANK_ELM_ABC::GetClassDescriptor());
  AddDescriptor(ZONE_BANK_REPULSOR::GetClassDescriptor());
  AddDescriptor(ZONE_BANK_REPULSOR_ELM::GetClassDescriptor());
  AddDescriptor(REPULSOR_ABC::GetClassDescriptor());
  AddDescriptor(ZONE_REPULSOR::GetClassDescriptor());
  // 4104 stands between 4137 and 4139, and the three calls from MULTI_ANIM_ACTION_TRACK_DATA on go
  // down through 4109, 4107 and 4065 before the sequence is taken up again at 4142.
  AddDescriptor(MOVEMENT_DATA::GetClassDescriptor());
  AddDescriptor(ANIM_ACTION_TOP::GetClassDescriptor());
  AddDescriptor(ANIM_ACTION_SOUND::GetClassDescriptor());
  AddDescriptor(ANIM_ACTION_SCRIPT_TOP::GetClassDescriptor());
  AddDescriptor(MULTI_ANIM_ACTION_TRACK_DATA::GetClassDescriptor());
  AddDescriptor(ANIM_ACTION_INPUT_TRACK::GetClassDescriptor());
  AddDescriptor(JOYPAD_TRACK::GetClassDescriptor());
  // The base class of WATCH_FX, whose descriptor is given this one when it is built. That link is
  // made in WatchFx.cpp, not by the order of the calls; base and derived class each need their own
  // call.
  AddDescriptor(SCRIPT_FX_ABC::GetClassDescriptor());
  AddDescriptor(CAMERA_QUAKE_FX::GetClassDescriptor());
  AddDescriptor(VIEWPORT_FX::GetClassDescriptor());
  AddDescriptor(CAMERA_SLOW_MOTION_FX::GetClassDescriptor());
  AddDescriptor(MOTION_BLUR_FX::GetClassDescriptor());
  AddDescriptor(MOTION_BLUR_FX_ACTION::GetClassDescriptor());
  AddDescriptor(PAD_VIBRATION_FX::GetClassDescriptor());
  AddDescriptor(VIEWPORT_FADE_FX_ACTION::GetClassDescriptor());
  AddDescriptor(CAMERA_QUAKE_FX_ACTION::GetClassDescriptor());
  AddDescriptor(SCRIPT_COLLISION_NOTIFIER::GetClassDescriptor());
  AddDescriptor(ANIM_ACTION_SCRIPT_FX::GetClassDescriptor());
  AddDescriptor(PAD_VIBRATION_FX_ACTION::GetClassDescriptor());
  // Place 121, row index 120, id 4159. The call returns the address of s_watchFxDescriptor, a
  // global of WatchFx.cpp that may be constructed before or after this module. A static accessor
  // is inherited in C++: a derived effect that did not declare its own GetClassDescriptor would
  // still compile here and add the base class's descriptor a second time.
  AddDescriptor(WATCH_FX::GetClassDescriptor());
  AddDescriptor(WATCH_FX_ACTION::GetClassDescriptor());
  AddDescriptor(FIRST_PERSON_GAMEPLAY::GetClassDescriptor());
  AddDescriptor(VIEWPORT_FILTER_FX::GetClassDescriptor());
  AddDescriptor(VIEWPORT_FILTER_FX_ACTION::GetClassDescriptor());
  AddDescriptor(REMOVER_BANK_ABC::GetClassDescriptor());
  AddDescriptor(REMOVER_BANK_ELM_ABC::GetClassDescriptor());
  AddDescriptor(SECTOR_REMOVER_BANK::GetClassDescriptor());
  AddDescriptor(SECTOR_REMOVER_BANK_ELM::GetClassDescriptor());
  AddDescriptor(SCRIPT_INPUT_DEVICE_ABC::GetClassDescriptor());
  AddDescriptor(KEYBOARD_MOUSE_GAMEPLAY::GetClassDescriptor());
  AddDescriptor(KEYBOARD_STATE::GetClassDescriptor());
  AddDescriptor(MOUSE_STATE::GetClassDescriptor());
  AddDescriptor(STICK_POS_DISPLAY::GetClassDescriptor());
  AddDescriptor(FACIAL_EXPRESSION_FX::GetClassDescriptor());
  // FXACTION is one word in the class name and in the table's string; the other effect actions
  // here are written FX_ACTION, so a search for that form misses this one.
  AddDescriptor(FACIAL_EXPRESSION_FXACTION::GetClassDescriptor());
  AddDescriptor(VIEWPORT_BLUR_FX::GetClassDescriptor());
  AddDescriptor(VIEWPORT_BLUR_FX_ACTION::GetClassDescriptor());
  // 4178 comes after 4179 and 4180; from the next call to the end the ids rise, with 4186 and 4187
  // left out.
  AddDescriptor(PLAY_BLEND_SHAPE_ACTION::GetClassDescriptor());
  AddDescriptor(SCRIPT_ENTITY_BEHAVIOR_ABC::GetClassDescriptor());
  AddDescriptor(SEB_COMPUTE_SPEED::GetClassDescriptor());
  AddDescriptor(SEB_TURN_TO::GetClassDescriptor());
  AddDescriptor(SEB_GO_TO_ADDRESS::GetClassDescriptor());
  AddDescriptor(SEB_VAPOUR::GetClassDescriptor());
  AddDescriptor(SCRIPTABLE_LOADING_SCREEN_UI::GetClassDescriptor());
  AddDescriptor(BASIC_LOADING_SCREEN_UI::GetClassDescriptor());
  AddDescriptor(STICK_INPUT_FX::GetClassDescriptor());
  AddDescriptor(STICK_INPUT_FX_ACTION::GetClassDescriptor());
  AddDescriptor(STICK_INPUT_BACKGRND_FX::GetClassDescriptor());
  // The last class, with id 4193, also the upper end of the range the slice is kept for. A class
  // with id 4194 would need a longer slice, so CLASS_ID_BUCKET_GAME_SIZE would have to grow with
  // it.
  AddDescriptor(STICK_INPUT_BACKGRND_FX_ACTION::GetClassDescriptor());
  // The array is handed over by address, not filled here: its slots were zeroed before any
  // constructor ran. It has static storage, so the address stays valid after the constructor
  // returns. Ids 4000 to 4193 span 194 values and 150 of them are in REGISTRATION_ORDER; the other
  // 44, 4001 among them, have no row, so whoever looks up an id has to be ready for a null slot.
  KCOM::InstallClassIdTableBucket(KCOM::CLASS_ID_BUCKET_GAME, KCOM::CLASS_ID_BUCKET_GAME_SIZE, s_gameClassIds);
}

namespace {
// Constructing this global is what does the registration, so it has to exist before anything asks
// for the module's descriptors. It stands after s_gameClassIds and REGISTRATION_ORDER; within one
// file globals are constructed from top to bottom, so both are ready for it.
MODULE_SCRIPT_TYPES s_moduleScriptTypes;
}  // namespace

// Returns the one instance by reference; there is no lazy creation. A call from another file's
// static initialiser could come before the constructor has run, so use it from main onwards.
MODULE_SCRIPT_TYPES& MODULE_SCRIPT_TYPES::Get() { return s_moduleScriptTypes; }

// Gives the raw array, writable and without its length; the caller has to take
// CLASS_ID_BUCKET_GAME_SIZE as the bound. A write through the pointer changes the same storage
// that was handed to the class-id table.
KCOM::CLASS_DESCRIPTOR** MODULE_SCRIPT_TYPES::GetClassIdSlice() { return s_gameClassIds; }

}  // namespace VYN::SINT
