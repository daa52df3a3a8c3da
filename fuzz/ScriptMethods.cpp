// Engine methods called by number with argument blocks made from the input,
// as the script machine calls them: through its engine call
// (VM::CallEngineMethod), from a reference slot, a result slot and an
// argument block that lie in script memory. Each call takes from the input:
// one byte for the class (a row of kClasses), one for the method (an entry
// of the class's declared shapes, or, from 0xF9 up, one of the system
// methods 0 to 6 with no arguments), then the argument block of the
// declared size: value bytes as they come (zeros past the end of the
// input); a reference slot as one byte that picks an object of the table of
// live objects (or none, or a word that is no object; from 0xF0 up, an
// address of script or engine memory: PlaceWord); a text as one byte of
// length and that many characters made into a live string (with the top
// bit set: three words from twelve bytes, a buffer in script or engine
// memory, a huge length among them: TextWords, which the method must
// refuse as a text); an out address as one byte that places it at the
// start of a scratch block of script memory, in the block's last word (a
// value wider than a word does not fit there), in engine memory outside
// every script block, or nowhere (null), or from 0xF0 up at a place of
// PlaceWord. A class that publishes no shapes takes any method of its
// table by number and, after the method byte, a count of words (up to 16)
// and the words, each a kind byte and its bytes: raw, zero, a live object,
// a place of PlaceWord, a text of raw words or a live text. A class byte of
// 0xFF puts the live object that the next byte picks, of whatever class,
// in the next call's reference slot; 0xFE puts that slot (or a value
// type's value) a byte into its block; 0xFD picks row 0xFD and on with the
// next byte. Calls repeat until the input ends; then every object of the
// table goes. VYN_FUZZ_TRACE_CALLS names each call on standard error.
//
// What must hold whatever the bytes: nothing is read or written outside the
// blocks handed over (the engine memory outside the script blocks, static
// and on the engine heap, keeps its bytes), no system method whose callback
// takes the object itself is called, no failure report ends the run (they
// go to the log), and a reference or text result is a value that can be
// released.
//
// Every class whose methods a script may call has a row (the started
// program's tests hold the list to the program's classes: see
// LLVMFuzzerInitialize): those of kClasses first, then the registry's
// other classes by class id. Seeds name rows of kClasses only: the numbers
// of the others move as classes are added. Later classes add a row to kClasses (their
// descriptor, their shapes or none, and a maker of the object the calls go
// to, or none for one their descriptor makes) and, when their methods take
// objects of classes not in the table yet, a line to MakeLiveObjects.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>
#include <sanitizer/asan_interface.h>
#include <set>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Display/Filter.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "FuzzClasses.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "GameLayer/Sources/AnimAction/AnimAction.h"
#include "GameLayer/Sources/Automat/Automat.h"
#include "GameLayer/Sources/Automat/AutomatState.h"
#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventKinds.h"
#include "GameLayer/Sources/Automat/DialogAutomatMovie.h"
#include "GameLayer/Sources/AnimAction/MultiAnimAction.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraBank/PlaneBank.h"
#include "GameLayer/Sources/CameraBank/PlaneBankElm.h"
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/CameraBank/RepulsorBankElm.h"
#include "GameLayer/Sources/CameraBank/ShotBankElm.h"
#include "GameLayer/Sources/CameraBank/ZoneBank.h"
#include "GameLayer/Sources/CameraBank/ZoneBankElm.h"
#include "GameLayer/Sources/CameraSystem/ShotSystem.h"
#include "GameLayer/Sources/CameraSystem/ChaseSystem.h"
#include "GameLayer/Sources/CameraSystem/FirstPersonSystem.h"
#include "GameLayer/Sources/CameraSystem/FreeCamSystem.h"
#include "GameLayer/Sources/CameraSystem/PlaneSystem.h"
#include "GameLayer/Sources/CameraSystem/ZoneSystem.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Movie/PlaySoundAction.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Motion/ClothesPreset.h"
#include "GameLayer/Sources/Collision/ScriptCollisionNotifier.h"
#include "GameLayer/Sources/Dialog/FlowDialog.h"
#include "GameLayer/Sources/LoadingScreen/BasicLoadingScreenUi.h"
#include "GameLayer/Sources/LoadingScreen/ScriptableLoadingScreenUi.h"
#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "GameLayer/Sources/Event/EventProcessor.h"
#include "GameLayer/Sources/Gameplay/AiBasedGameplay.h"
#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/Gameplay/FirstPersonGameplay.h"
#include "GameLayer/Sources/Gameplay/KeyboardMouseGameplay.h"
#include "GameLayer/Sources/Gameplay/PadBasedGameplay.h"
#include "GameLayer/Sources/Input/Keyboard.h"
#include "GameLayer/Sources/Input/Mouse.h"
#include "GameLayer/Sources/Interface3D/ScriptInterface3D.h"
#include "GameLayer/Sources/Light/ScriptLight.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Manipulator/MouseManipulator.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/AnimComb.h"
#include "GameLayer/Sources/Motion/AnimMix.h"
#include "GameLayer/Sources/Motion/AnimWatch.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/Pad/PadBuffer.h"
#include "GameLayer/Sources/Pad/PadConfig.h"
#include "GameLayer/Sources/Plane/ScriptPlane.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/Scene/Scene.h"
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "GameLayer/Sources/Sequence/JoypadSequence.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/ButtonDisplay.h"
#include "GameLayer/Sources/UserAction/ChooseAction.h"
#include "GameLayer/Sources/UserAction/ChooseActionTrack.h"
#include "GameLayer/Sources/UserAction/JoypadDisplayAbc.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "GameLayer/Sources/UserAction/StickPosDisplay.h"
#include "GameLayer/Sources/UserAction/ViewportDisplay.h"
#include "GameLayer/Sources/UserAction/UserActionAbc.h"
#include "GameLayer/Sources/Sequence/JoypadTrack.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptFx/CameraQuakeFx.h"
#include "GameLayer/Sources/ScriptFx/CameraSlowMotionFx.h"
#include "GameLayer/Sources/ScriptFx/FacialExpressionFx.h"
#include "GameLayer/Sources/ScriptFx/PadVibrationFx.h"
#include "GameLayer/Sources/ScriptFx/StickInputBackgrndFx.h"
#include "GameLayer/Sources/ScriptFx/StickInputFx.h"
#include "GameLayer/Sources/ScriptFx/WatchFx.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/ScriptTimer/ScriptTimer.h"
#include "GameLayer/Sources/ScriptFx/MotionBlurFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportBlurFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportFilterFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportFx.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "GameLayer/Sources/Shot/CsShot.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "GameLayer/Sources/Spline/Spline.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "GameLayer/Sources/Viewport/ViewportLayout.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "TestKit/Sources/MovieActionFakes.h"
#include "TestKit/Sources/MovieFakes.h"
#include "TestKit/Sources/CharacterMotionFakes.h"
#include "TestKit/Sources/EntityMotionFakes.h"
#include "TestKit/Sources/SampleCharacterBuilder.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"
#include "VM/Sources/Interpreter/EngineCall.h"
#include "VM/Sources/Interpreter/Interpreter.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;

struct CLASS_ROW {
  KCOM::CLASS_DESCRIPTOR* (*descriptor)();
  // Null for a class that publishes no shapes: its methods are called by
  // number with words of the input.
  const KSERV::SCRIPT_METHOD_SIGNATURE* (*signatures)(int32_t& count);
  // The object the calls go to, made for each input (null: MadeByClass).
  COM_INSTANCE (*make)();
};

COM_INSTANCE EntityWithNode() {
  COM_INSTANCE entity = TEST::PLAIN_SCRIPT_ENTITY::Create();
  if (SINT::SCRIPT_ENTITY_ABC* object = SINT::SCRIPT_ENTITY_ABC::From(entity)) object->CreateNode();
  return entity;
}

// The sample figures made for one input: their joint trees hold
// themselves together, so they are let go once the input is done.
std::vector<TEST::LIVE_SAMPLE_CHARACTER> g_figures;

// A character of the sample figure's catalog with its skeleton built.
COM_INSTANCE CharacterWithSkeleton() {
  g_figures.emplace_back();
  TEST::LIVE_SAMPLE_CHARACTER& figure = g_figures.back();
  if (!TEST::BuildLiveSampleCharacter(figure, TEST::SAMPLE_CHARACTER::BONES)) __builtin_trap();
  COM_INSTANCE character = SINT::CHARACTER::Create(figure.catalog);
  SINT::CHARACTER* object = SINT::CHARACTER::From(character);
  if (object == nullptr) __builtin_trap();
  object->ActivateNode();
  if (!object->IsSkeletonBuilt()) __builtin_trap();
  return character;
}

COM_INSTANCE Made(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
  COM_HANDLE* handle = descriptor != nullptr ? descriptor->CreateInstance() : nullptr;
  return handle != nullptr ? COM_INSTANCE(handle) : COM_INSTANCE();
}

// The object of a row without a maker: one its class's descriptor makes
// (none for a value type or a singleton, whose calls take no object).
COM_INSTANCE MadeByClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::COMMUNICATOR_DESCRIPTOR* communicator = descriptor != nullptr ? descriptor->AsCommunicator() : nullptr;
  return communicator != nullptr ? Made(communicator) : COM_INSTANCE();
}

// An automaton with one state named "Start".
COM_INSTANCE AutomatWithState() {
  COM_INSTANCE automat = Made(SINT::AUTOMAT::GetClassDescriptor());
  COM_INSTANCE state = Made(SINT::AUTOMAT_STATE::GetClassDescriptor());
  if (SINT::AUTOMAT_STATE* object = SINT::AUTOMAT_STATE::From(state)) object->SetName(VYN_STRING("Start"));
  if (SINT::AUTOMAT* object = SINT::AUTOMAT::From(automat)) object->AddState(state);
  return automat;
}

// A script text with a font.
COM_INSTANCE TextWithFont() {
  COM_INSTANCE text = Made(SINT::SCRIPT_TEXT::GetClassDescriptor());
  if (SINT::SCRIPT_TEXT* object = SINT::SCRIPT_TEXT::From(text))
    object->SetFont(Made(M3D::DISPLAY_FONT::GetClassDescriptor()));
  return text;
}

// A streamed dialogue whose voice is sound data without data.
COM_INSTANCE DialogueWithVoice() {
  COM_INSTANCE dialogue = Made(SINT::FLOW_DIALOG::GetClassDescriptor());
  if (SINT::FLOW_DIALOG* object = SINT::FLOW_DIALOG::From(dialogue))
    object->AddSlave(Made(KSERV::SOUND_DATA::GetClassDescriptor()));
  return dialogue;
}

// A pad buffer holding a few events of two types, so that reads, searches
// and expansions have something to walk.
COM_INSTANCE BufferWithEvents() {
  COM_INSTANCE buffer = Made(SINT::PAD_BUFFER::GetClassDescriptor());
  if (SINT::PAD_BUFFER* events = SINT::PAD_BUFFER::From(buffer)) {
    events->Push(3, 0, -1000);
    events->Push(9, 2, 128);
    events->Push(3, 0, 1000);
  }
  return buffer;
}

// The id of the live area that the scene of kClasses belongs to.
COM_ID g_sceneAreaId;

COM_INSTANCE SceneOfLiveArea() {
  COM_INSTANCE scene = Made(SINT::SCENE::GetClassDescriptor());
  if (SINT::SCENE* s = SINT::SCENE::From(scene)) s->SetAreaId(g_sceneAreaId);
  return scene;
}

// A script object with a node, whose partner (with a node of its own) the
// rotation and animation calls are mirrored to.
COM_INSTANCE ObjectWithPartner() {
  COM_INSTANCE object, partner;
  object.CreateNewFromDescriptor(SINT::SCRIPT_OBJECT::GetClassDescriptor(), VYN_STRING(""));
  partner.CreateNewFromDescriptor(SINT::SCRIPT_OBJECT::GetClassDescriptor(), VYN_STRING(""));
  SINT::SCRIPT_OBJECT* o = SINT::SCRIPT_OBJECT::From(object);
  SINT::SCRIPT_OBJECT* p = SINT::SCRIPT_OBJECT::From(partner);
  if (o == nullptr || p == nullptr) return object;
  o->CreateNode();
  p->CreateNode();
  o->SetPartner(partner);
  return object;
}

COM_INSTANCE Notifier() {
  COM_INSTANCE notifier;
  notifier.CreateNewFromDescriptor(SINT::SCRIPT_COLLISION_NOTIFIER::GetClassDescriptor(), VYN_STRING(""));
  return notifier;
}

// A concrete gameplay (the base is abstract), driving a chase camera
// system with a camera and a script camera as its entity, switched on.
class METHOD_GAMEPLAY : public SINT::GAMEPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6812;
  using GAMEPLAY_ABC::GAMEPLAY_ABC;
  void Update() override {}
  void OnInputEvent(int32_t, int32_t, int32_t) override {}
};

void InitMethodGameplay(KCOM::CLASS_DESCRIPTOR* descriptor);
KCOM::COMMUNICATOR_DESCRIPTOR s_methodGameplay(VYN_STRING("METHOD_GAMEPLAY"), METHOD_GAMEPLAY::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(METHOD_GAMEPLAY)), &InitMethodGameplay,
                                               VYN_STRING(""), SINT::GAMEPLAY_ABC::GetClassDescriptor());
void InitMethodGameplay(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<METHOD_GAMEPLAY, &s_methodGameplay>(descriptor);
}

COM_INSTANCE ChaseWithCamera() {
  COM_INSTANCE system = Made(SINT::CHASE_SYSTEM::GetClassDescriptor());
  if (SINT::CAM_SYSTEM_ABC* s = SINT::CAM_SYSTEM_ABC::From(system)) s->SetCamera(SINT::SCRIPT_CAMERA::Create());
  return system;
}

COM_INSTANCE KeyboardMouseGameplayWithChase() {
  COM_INSTANCE gameplay = Made(SINT::KEYBOARD_MOUSE_GAMEPLAY::GetClassDescriptor());
  if (SINT::GAMEPLAY_ABC* g = SINT::GAMEPLAY_ABC::From(gameplay)) {
    g->SetCameraSystem(ChaseWithCamera());
    g->SetEntity(SINT::SCRIPT_CAMERA::Create());
    g->SetActive(true);
  }
  return gameplay;
}

// A first-person gameplay with a camera (and so its body), switched on.
COM_INSTANCE FirstPersonGameplayWithCamera() {
  COM_INSTANCE gameplay = Made(SINT::FIRST_PERSON_GAMEPLAY::GetClassDescriptor());
  if (SINT::GAMEPLAY_ABC* g = SINT::GAMEPLAY_ABC::From(gameplay)) {
    g->SetEntity(SINT::SCRIPT_CAMERA::Create());
    g->SetActive(true);
  }
  return gameplay;
}

COM_INSTANCE PadGameplayWithChase() {
  COM_INSTANCE gameplay = Made(SINT::COMMON_PAD_BASED_ARCADE_GAMEPLAY::GetClassDescriptor());
  if (SINT::GAMEPLAY_ABC* g = SINT::GAMEPLAY_ABC::From(gameplay)) {
    g->SetCameraSystem(ChaseWithCamera());
    g->SetEntity(SINT::SCRIPT_CAMERA::Create());
    g->SetActive(true);
  }
  return gameplay;
}

COM_INSTANCE GameplayWithChase() {
  COM_INSTANCE gameplay = Made(&s_methodGameplay);
  if (SINT::GAMEPLAY_ABC* g = SINT::GAMEPLAY_ABC::From(gameplay)) {
    g->SetCameraSystem(ChaseWithCamera());
    g->SetEntity(SINT::SCRIPT_CAMERA::Create());
    g->SetActive(true);
  }
  return gameplay;
}

// A concrete joypad sequence (the base is abstract) holding a track of two
// keys, so that the track methods have something to find.
class METHOD_SEQUENCE : public SINT::JOYPAD_SEQUENCE_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6554;
  METHOD_SEQUENCE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
      : JOYPAD_SEQUENCE_ACTION_ABC(descriptor, handle) {}
  bool IsInputStarted() override { return true; }
  int32_t GetKind() override { return 0; }
};

void InitMethodSequence(KCOM::CLASS_DESCRIPTOR* descriptor);
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_methodSequence(VYN_STRING("METHOD_SEQUENCE"), METHOD_SEQUENCE::CLASS_ID,
                                                         nullptr, static_cast<int32_t>(sizeof(METHOD_SEQUENCE)),
                                                         &InitMethodSequence, VYN_STRING(""),
                                                         SINT::JOYPAD_SEQUENCE_ACTION_ABC::GetClassDescriptor());
void InitMethodSequence(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<METHOD_SEQUENCE, &s_methodSequence>(descriptor);
}

COM_INSTANCE TrackOfTwoKeys() {
  COM_INSTANCE track = Made(SINT::JOYPAD_TRACK::GetClassDescriptor());
  if (SINT::JOYPAD_TRACK* object = SINT::JOYPAD_TRACK::From(track)) {
    object->AddKey(3, 0, COM_INSTANCE());
    object->AddKey(-2, 1, COM_INSTANCE());
  }
  return track;
}

// A started choose action of two answers (fading prompts, the default
// windows).
COM_INSTANCE ChoiceWithTrack() {
  COM_INSTANCE track = Made(SINT::CHOOSE_ACTION_TRACK::GetClassDescriptor());
  if (SINT::CHOOSE_ACTION_TRACK* object = SINT::CHOOSE_ACTION_TRACK::From(track)) {
    for (int32_t place = 0; place < 2; ++place) {
      COM_INSTANCE prompt = Made(SINT::FADING_BUTTON_DISPLAY::GetClassDescriptor());
      if (auto* button = SINT::FADING_BUTTON_DISPLAY::From(prompt)) button->SetDuration(300.0f);
      const int32_t key = object->AddKey(place, 0, prompt);
      object->SetChoiceWindow(key, 250);
    }
  }
  COM_INSTANCE choice = Made(SINT::CHOOSE_ACTION::GetClassDescriptor());
  if (SINT::CHOOSE_ACTION* object = SINT::CHOOSE_ACTION::From(choice)) {
    object->AddTrack(track);
    object->Start();
  }
  return choice;
}

COM_INSTANCE SequenceWithTrack() {
  COM_INSTANCE sequence = Made(&s_methodSequence);
  if (auto* object = SINT::JOYPAD_SEQUENCE_ACTION_ABC::From(sequence)) object->AddTrack(TrackOfTwoKeys());
  return sequence;
}

// A concrete joypad display (the base is abstract) with a stick marker as its
// extra display.
class METHOD_PROMPT : public SINT::JOYPAD_DISPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6544;
  METHOD_PROMPT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : JOYPAD_DISPLAY_ABC(descriptor, handle) {}
  COM_INSTANCE Clone() override { return COM_INSTANCE(); }
  POINT2D GetPosition() override { return POINT2D(50.0f, 50.0f); }
  void OnShow() override {}
  bool OnUpdate(float, int32_t, float) override { return false; }
  void OnHide() override {}
};

void InitMethodPrompt(KCOM::CLASS_DESCRIPTOR* descriptor);
KCOM::COMMUNICATOR_DESCRIPTOR s_methodPrompt(VYN_STRING("METHOD_PROMPT"), METHOD_PROMPT::CLASS_ID, nullptr,
                                             static_cast<int32_t>(sizeof(METHOD_PROMPT)), &InitMethodPrompt,
                                             VYN_STRING(""), SINT::JOYPAD_DISPLAY_ABC::GetClassDescriptor());
void InitMethodPrompt(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<METHOD_PROMPT, &s_methodPrompt>(descriptor);
}

COM_INSTANCE PromptWithMarker() {
  COM_INSTANCE prompt = Made(&s_methodPrompt);
  if (auto* object = SINT::JOYPAD_DISPLAY_ABC::From(prompt))
    object->AddExtraDisplay(Made(SINT::STICK_POS_DISPLAY::GetClassDescriptor()));
  return prompt;
}

// A repulsor bank with one square obstacle and its box built, so that its
// debug drawing draws.
COM_INSTANCE RepulsorBankWithBox() {
  COM_INSTANCE bank = Made(SINT::ZONE_BANK_REPULSOR::GetClassDescriptor());
  if (SINT::ZONE_BANK_REPULSOR* b = SINT::ZONE_BANK_REPULSOR::From(bank)) {
    COM_INSTANCE element;
    b->CreateElement(element);
    if (SINT::ZONE_BANK_REPULSOR_ELM* e = SINT::ZONE_BANK_REPULSOR_ELM::From(element))
      e->BuildFromCorners(VECTOR(0, 0, 0), VECTOR(10, 0, 0), VECTOR(10, 0, 10), VECTOR(0, 0, 10));
    b->AddElement(element);
    b->UpdateBoxes();
  }
  return bank;
}

// A zone bank of two elements whose zones are boxes side by side.
COM_INSTANCE ZoneBankOfTwo() {
  COM_INSTANCE bank = Made(SINT::ZONE_BANK::GetClassDescriptor());
  if (SINT::ZONE_BANK* b = SINT::ZONE_BANK::From(bank)) {
    for (float x : {0.0f, 100.0f}) {
      COM_INSTANCE element;
      b->CreateElement(element);
      if (SINT::ZONE_BANK_ELM* e = SINT::ZONE_BANK_ELM::From(element))
        if (SINT::SCRIPT_ZONE* zone = e->GetZone())
          zone->SetBox(VECTOR(x, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 50, 50, 50);
      b->AddElement(element);
    }
  }
  return bank;
}

// A plane bank of one horizontal piece round the origin.
COM_INSTANCE PlaneBankOfOne() {
  COM_INSTANCE bank = Made(SINT::PLANE_BANK::GetClassDescriptor());
  if (SINT::PLANE_BANK* b = SINT::PLANE_BANK::From(bank)) {
    COM_INSTANCE plane = Made(SINT::SCRIPT_PLANE::GetClassDescriptor());
    if (SINT::SCRIPT_PLANE* p = SINT::SCRIPT_PLANE::From(plane))
      p->SetFromThreePoints(VECTOR(-500, 0, -500), VECTOR(500, 0, -500), VECTOR(-500, 0, 500));
    COM_INSTANCE element;
    b->CreateElement(element);
    if (SINT::PLANE_BANK_ELM* e = SINT::PLANE_BANK_ELM::From(element)) e->SetPlane(plane);
    b->AddElement(element);
  }
  return bank;
}

// A camera system of the class with a camera (a camera icon when asked), a
// target that triggers zones and the bank (none when empty), so that its
// methods reach their updates.
COM_INSTANCE CameraSystemOn(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor, const COM_INSTANCE& bank,
                            bool icon = false) {
  COM_INSTANCE system = Made(descriptor);
  if (SINT::CAM_SYSTEM_ABC* s = SINT::CAM_SYSTEM_ABC::From(system)) {
    s->SetCamera(icon ? SINT::SCRIPT_CAMERA_ICO::Create() : SINT::SCRIPT_CAMERA::Create());
    const COM_INSTANCE target = SINT::SCRIPT_CAMERA::Create();
    if (SINT::SCRIPT_ENTITY_ABC* t = SINT::SCRIPT_ENTITY_ABC::From(target)) t->SetFlag(SINT::SEF_TRIGGERS_ZONES, true);
    s->SetTarget(target);
    if (!bank.IsNull()) s->SetCamBank(bank);
  }
  return system;
}

// A script viewport list holding the letterbox preset's two viewports.
COM_INSTANCE LetterboxViewportList() {
  COM_INSTANCE list = SINT::SCRIPT_VIEWPORT_LIST::Create();
  if (SINT::SCRIPT_VIEWPORT_LIST* l = SINT::SCRIPT_VIEWPORT_LIST::From(list)) l->ApplyLetterboxLayout();
  return list;
}

KCOM::CLASS_DESCRIPTOR* ScriptObjectClass() {
  return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_OBJECT::GetClassDescriptor());
}

// A shot (or spline shot) of three keys round a corner.
template <typename SHOT_CLASS>
COM_INSTANCE ShotWithKeys() {
  COM_INSTANCE shot = SHOT_CLASS::Create();
  if (SHOT_CLASS* s = SHOT_CLASS::From(shot)) {
    SINT::SHOT_KEY key;
    s->AddKey(key);
    key.position = VECTOR(100.0f, 0.0f, 0.0f);
    s->AddKey(key);
    key.position = VECTOR(100.0f, 0.0f, -100.0f);
    s->AddKey(key);
  }
  return shot;
}

// A shot bank element holding a shot and a test path of keys.
COM_INSTANCE ShotBankElementWithShots() {
  COM_INSTANCE element = Made(SINT::SHOT_BANK_ELM::GetClassDescriptor());
  if (SINT::SHOT_BANK_ELM* e = SINT::SHOT_BANK_ELM::From(element)) {
    e->SetShot(ShotWithKeys<SINT::SHOT>());
    e->SetCsShot(ShotWithKeys<SINT::CSSHOT>());
  }
  return element;
}

// A filter or blur effect on a script viewport of its own (the effect holds
// it).
template <typename EFFECT>
COM_INSTANCE ViewportEffectOnViewport() {
  COM_INSTANCE effect = Made(EFFECT::GetClassDescriptor());
  if (EFFECT* e = EFFECT::From(effect)) e->SetViewport(SINT::SCRIPT_VIEWPORT::Create());
  return effect;
}

// A way-point graph of three way points, the first two linked both ways
// and the last two one way.
COM_INSTANCE GraphOfThree() {
  COM_INSTANCE graph = Made(SINT::WAY_POINT_GRAPH::GetClassDescriptor());
  SINT::WAY_POINT_GRAPH* g = SINT::WAY_POINT_GRAPH::From(graph);
  if (g == nullptr) return graph;
  for (float x : {0.0f, 10.0f, 20.0f}) {
    COM_INSTANCE wayPoint = Made(SINT::SCRIPT_WAY_POINT::GetDescriptor());
    if (SINT::SCRIPT_WAY_POINT* w = SINT::SCRIPT_WAY_POINT::From(wayPoint)) w->SetGlobalPosition(POINT3D(x, 0, x));
    g->AddWayPoint(wayPoint);
  }
  g->AddLink(g->GetWayPoint(0), g->GetWayPoint(1));
  g->AddOneWayLink(g->GetWayPoint(1), g->GetWayPoint(2));
  return graph;
}

// The AI-based gameplay driving a placed entity, switched on, searching
// the graph of three.
COM_INSTANCE AiBasedGameplayOnGraph() {
  COM_INSTANCE gameplay = Made(SINT::COMMON_AIBASED_ARCADE_GAMEPLAY::GetClassDescriptor());
  if (SINT::COMMON_AIBASED_ARCADE_GAMEPLAY* g = SINT::COMMON_AIBASED_ARCADE_GAMEPLAY::From(gameplay)) {
    g->SetWayPointGraph(GraphOfThree());
    g->SetEntity(EntityWithNode());
    g->SetActive(true);
  }
  return gameplay;
}

// A started anim action of one gesture (up from the centre) with an entity
// animation of a placed object; one not started can be offered to a multi
// anim action (its prompts laid out on four pictures).
COM_INSTANCE AnimActionOfGesture(int32_t segment, bool start) {
  COM_INSTANCE track = Made(SINT::ANIM_ACTION_INPUT_TRACK::GetClassDescriptor());
  if (SINT::ANIM_ACTION_INPUT_TRACK* gesture = SINT::ANIM_ACTION_INPUT_TRACK::From(track)) {
    COM_INSTANCE prompt = Made(SINT::FADING_STICK_DISPLAY::GetClassDescriptor());
    if (auto* stick = SINT::FADING_STICK_DISPLAY::From(prompt)) stick->SetDuration(300.0f);
    gesture->AddGestureKey(-2, segment, 100.0f, prompt);
    for (int32_t i = 0; i < 4; ++i)
      gesture->InsertExtraDisplay(Made(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor()), -1);
  }
  COM_INSTANCE action = Made(SINT::ANIM_ACTION::GetClassDescriptor());
  if (SINT::ANIM_ACTION* object = SINT::ANIM_ACTION::From(action)) {
    object->AddTrack(track);
    object->AddEntityAnimation(EntityWithNode(), Made(SINT::ANIM::GetClassDescriptor()));
    if (start) object->Start();
  }
  return action;
}

// A started multi anim action offering two actions.
COM_INSTANCE MultiAnimActionOfTwo() {
  COM_INSTANCE multi = Made(SINT::MULTI_ANIM_ACTION::GetClassDescriptor());
  if (SINT::MULTI_ANIM_ACTION* object = SINT::MULTI_ANIM_ACTION::From(multi)) {
    object->AddAnimAction(AnimActionOfGesture(1, false));
    object->AddAnimAction(AnimActionOfGesture(2, false));
    object->Start();
  }
  return multi;
}

// A movie with one recorded event on a playable and one recorded effect.
COM_INSTANCE MovieWithEventAndEffect() {
  COM_INSTANCE movie = Made(SINT::MOVIE::GetClassDescriptor());
  auto* object = SINT::MOVIE::From(movie);
  if (object == nullptr) return movie;
  COM_INSTANCE entity;
  TEST::TEST_PLAYABLE::Make(entity, COM_ID(-1, 1));
  const COM_INSTANCE action = TEST::RECORDING_MOVIE_ACTION::Create(500.0f);
  const COM_INSTANCE effect = TEST::RECORDING_MOVIE_FX::Create(300.0f);
  object->AddEvent(entity, COM_ID(-1, 1), 100.0f, action);
  object->AddFx(0.0f, effect);
  object->AddTop(VYN_STRING("top"), 200.0f);
  return movie;
}

// A dialogue automaton of two states, each with a movie: "Start" ends on
// its movie's end towards "Next".
COM_INSTANCE DialogAutomatWithStates() {
  COM_INSTANCE automat = Made(SINT::DIALOG_AUTOMAT::GetClassDescriptor());
  SINT::DIALOG_AUTOMAT* object = SINT::DIALOG_AUTOMAT::From(automat);
  if (object == nullptr) return automat;
  for (const char* name : {"Start", "Next"}) {
    COM_INSTANCE state = Made(SINT::DIALOG_AUTOMAT_MOVIE::GetClassDescriptor());
    SINT::DIALOG_AUTOMAT_MOVIE* dialogState = SINT::DIALOG_AUTOMAT_MOVIE::From(state);
    if (dialogState == nullptr) continue;
    dialogState->SetName(VYN_STRING(name));
    dialogState->SetMovie(MovieWithEventAndEffect());
    COM_INSTANCE event = Made(SINT::DIALOG_AUTOMAT_EVENT_END_MOVIE::GetClassDescriptor());
    if (auto* ending = SINT::DIALOG_AUTOMAT_EVENT_END_MOVIE::From(event)) {
      ending->SetName(VYN_STRING("End"));
      ending->SetTargetState(VYN_STRING("Next"));
    }
    dialogState->AddEvent(event);
    object->AddState(state);
  }
  return automat;
}

const CLASS_ROW kClasses[] = {
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_ENTITY_ABC::GetClassDescriptor()); },
     &SINT::SCRIPT_ENTITY_ABC::GetMethodSignatures, &EntityWithNode},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::PAD_CONFIG::GetClassDescriptor()); },
     &SINT::PAD_CONFIG::GetMethodSignatures, [] { return Made(SINT::PAD_CONFIG::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::PAD_BUFFER::GetClassDescriptor()); },
     &SINT::PAD_BUFFER::GetMethodSignatures, &BufferWithEvents},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCENE::GetClassDescriptor()); },
     &SINT::SCENE::GetMethodSignatures, &SceneOfLiveArea},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::EVENT_PROCESSOR::GetClassDescriptor()); },
     &SINT::EVENT_PROCESSOR::GetMethodSignatures, [] { return Made(SINT::EVENT_PROCESSOR::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_WAY_POINT::GetDescriptor()); },
     &SINT::SCRIPT_WAY_POINT::GetMethodSignatures, [] { return Made(SINT::SCRIPT_WAY_POINT::GetDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_PLANE::GetClassDescriptor()); },
     &SINT::SCRIPT_PLANE::GetMethodSignatures, [] { return Made(SINT::SCRIPT_PLANE::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_CAMERA::GetClassDescriptor()); },
     &SINT::SCRIPT_CAMERA::GetMethodSignatures, &SINT::SCRIPT_CAMERA::Create},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_CAMERA_ICO::GetClassDescriptor()); },
     &SINT::SCRIPT_CAMERA_ICO::GetMethodSignatures, &SINT::SCRIPT_CAMERA_ICO::Create},
    // A script object: its own methods, and the entity's through its class
    // (its mirrored overrides).
    {&ScriptObjectClass, &SINT::SCRIPT_OBJECT::GetMethodSignatures, &ObjectWithPartner},
    {&ScriptObjectClass, &SINT::SCRIPT_ENTITY_ABC::GetMethodSignatures, &ObjectWithPartner},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_COLLISION_NOTIFIER::GetClassDescriptor()); },
     &SINT::SCRIPT_COLLISION_NOTIFIER::GetMethodSignatures, &Notifier},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::KEYBOARD::GetClassDescriptor()); },
     &SINT::KEYBOARD::GetMethodSignatures, [] { return Made(SINT::KEYBOARD::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::MOUSE::GetClassDescriptor()); },
     &SINT::MOUSE::GetMethodSignatures, [] { return Made(SINT::MOUSE::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::CHARACTER::GetClassDescriptor()); },
     &SINT::CHARACTER::GetMethodSignatures, &CharacterWithSkeleton},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::PAD::GetClassDescriptor()); },
     &SINT::PAD::GetMethodSignatures, [] { return Made(SINT::PAD::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SPLINE::GetClassDescriptor()); },
     &SINT::SPLINE::GetMethodSignatures, &SINT::SPLINE::Create},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_PRIMITIVE_SET::GetClassDescriptor()); },
     &SINT::SCRIPT_PRIMITIVE_SET::GetMethodSignatures, &SINT::SCRIPT_PRIMITIVE_SET::Create},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_POINT_LIGHT::GetClassDescriptor()); },
     &SINT::SCRIPT_POINT_LIGHT::GetMethodSignatures, &SINT::SCRIPT_POINT_LIGHT::Create},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_INTERFACE_3D::GetClassDescriptor()); },
     &SINT::SCRIPT_INTERFACE_3D::GetMethodSignatures, &SINT::SCRIPT_INTERFACE_3D::Create},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_ZONE::GetClassDescriptor()); },
     &SINT::SCRIPT_ZONE::GetMethodSignatures, [] { return Made(SINT::SCRIPT_ZONE::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::ADDRESS::GetClassDescriptor()); },
     &SINT::ADDRESS::GetMethodSignatures, [] { return Made(SINT::ADDRESS::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::ANIM_WATCH::GetClassDescriptor()); },
     &SINT::ANIM_WATCH::GetMethodSignatures, [] { return Made(SINT::ANIM_WATCH::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(&s_methodSequence); },
     &SINT::JOYPAD_SEQUENCE_ACTION_ABC::GetMethodSignatures, &SequenceWithTrack},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SHOT::GetClassDescriptor()); },
     &SINT::SHOT::GetMethodSignatures, &ShotWithKeys<SINT::SHOT>},
    // A spline shot: its own methods, and the shot's through its class.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::CSSHOT::GetClassDescriptor()); },
     &SINT::CSSHOT::GetMethodSignatures, &ShotWithKeys<SINT::CSSHOT>},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::CSSHOT::GetClassDescriptor()); },
     &SINT::SHOT::GetMethodSignatures, &ShotWithKeys<SINT::CSSHOT>},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::HUMAN_MOTION_KIT::GetClassDescriptor()); },
     &SINT::HUMAN_MOTION_KIT::GetMethodSignatures,
     [] { return Made(SINT::HUMAN_MOTION_KIT::GetClassDescriptor()); }},
    // The user-action methods 16 to 20 through a concrete action.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(&s_methodSequence); },
     &SINT::USER_ACTION_ABC::GetMethodSignatures, &SequenceWithTrack},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(&s_methodPrompt); },
     &SINT::JOYPAD_DISPLAY_ABC::GetMethodSignatures, &PromptWithMarker},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor()); },
     &SINT::BACKGRND_PICTURE_DISPLAY::GetMethodSignatures,
     [] { return Made(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::ZONE_BANK_REPULSOR::GetClassDescriptor()); },
     &SINT::REPULSOR_BANK_ABC::GetMethodSignatures, &RepulsorBankWithBox},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_VIEWPORT::GetClassDescriptor()); },
     &SINT::SCRIPT_VIEWPORT::GetMethodSignatures, &SINT::SCRIPT_VIEWPORT::Create},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_VIEWPORT_LIST::GetClassDescriptor()); },
     &SINT::SCRIPT_VIEWPORT_LIST::GetMethodSignatures, &LetterboxViewportList},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::VIEWPORT_DISPLAY::GetClassDescriptor()); },
     &SINT::VIEWPORT_DISPLAY::GetMethodSignatures,
     [] { return Made(SINT::VIEWPORT_DISPLAY::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::BASIC_STICK_DISPLAY::GetClassDescriptor()); },
     &SINT::BASIC_STICK_DISPLAY::GetMethodSignatures,
     [] { return Made(SINT::BASIC_STICK_DISPLAY::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::FADING_STICK_DISPLAY::GetClassDescriptor()); },
     &SINT::FADING_STICK_DISPLAY::GetMethodSignatures,
     [] { return Made(SINT::FADING_STICK_DISPLAY::GetClassDescriptor()); }},
    // The script effects' methods 16 to 18 through the stick input effect.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::STICK_INPUT_FX::GetClassDescriptor()); },
     &SINT::SCRIPT_FX_ABC::GetMethodSignatures, [] { return Made(SINT::STICK_INPUT_FX::GetClassDescriptor()); }},
    // Script texts (with a font, so that they show), streamed dialogues (a
    // voice without data) and dialogue lines.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_TEXT::GetClassDescriptor()); },
     &SINT::SCRIPT_TEXT::GetMethodSignatures, &TextWithFont},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::FLOW_DIALOG::GetClassDescriptor()); },
     &SINT::FLOW_DIALOG::GetMethodSignatures, &DialogueWithVoice},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_DIALOG::GetClassDescriptor()); },
     &SINT::SCRIPT_DIALOG::GetMethodSignatures, [] { return Made(SINT::SCRIPT_DIALOG::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::WAY_POINT_GRAPH::GetClassDescriptor()); },
     &SINT::WAY_POINT_GRAPH::GetMethodSignatures, &GraphOfThree},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::ZONE_BANK::GetClassDescriptor()); },
     &SINT::ZONE_BANK::GetMethodSignatures, &ZoneBankOfTwo},
    // Choose actions (methods 34 to 42), basic and fading buttons (20, 21).
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::CHOOSE_ACTION::GetClassDescriptor()); },
     &SINT::CHOOSE_ACTION::GetMethodSignatures, &ChoiceWithTrack},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::BASIC_BUTTON_DISPLAY::GetClassDescriptor()); },
     &SINT::PICTURE_BUTTON_DISPLAY_ABC::GetMethodSignatures,
     [] { return Made(SINT::BASIC_BUTTON_DISPLAY::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::FADING_BUTTON_DISPLAY::GetClassDescriptor()); },
     &SINT::PICTURE_BUTTON_DISPLAY_ABC::GetMethodSignatures,
     [] { return Made(SINT::FADING_BUTTON_DISPLAY::GetClassDescriptor()); }},
    // Shot bank elements (methods 16 to 19) and shot camera systems (50 to
    // 55).
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SHOT_BANK_ELM::GetClassDescriptor()); },
     &SINT::SHOT_BANK_ELM::GetMethodSignatures, &ShotBankElementWithShots},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SHOT_SYSTEM::GetClassDescriptor()); },
     &SINT::SHOT_SYSTEM::GetMethodSignatures, [] { return Made(SINT::SHOT_SYSTEM::GetClassDescriptor()); }},
    // Script effects: camera quake (19 to 22), pad vibration (19 to 21),
    // stick-input background, watch and facial expression (16 to 18), camera
    // slow motion (19 to 21).
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::CAMERA_QUAKE_FX::GetClassDescriptor()); },
     &SINT::CAMERA_QUAKE_FX::GetMethodSignatures, [] { return Made(SINT::CAMERA_QUAKE_FX::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::PAD_VIBRATION_FX::GetClassDescriptor()); },
     &SINT::PAD_VIBRATION_FX::GetMethodSignatures,
     [] { return Made(SINT::PAD_VIBRATION_FX::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::STICK_INPUT_BACKGRND_FX::GetClassDescriptor()); },
     &SINT::SCRIPT_FX_ABC::GetMethodSignatures,
     [] { return Made(SINT::STICK_INPUT_BACKGRND_FX::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::WATCH_FX::GetClassDescriptor()); },
     &SINT::WATCH_FX::GetMethodSignatures, [] { return Made(SINT::WATCH_FX::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::FACIAL_EXPRESSION_FX::GetClassDescriptor()); },
     &SINT::FACIAL_EXPRESSION_FX::GetMethodSignatures,
     [] { return Made(SINT::FACIAL_EXPRESSION_FX::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::CAMERA_SLOW_MOTION_FX::GetClassDescriptor()); },
     &SINT::CAMERA_SLOW_MOTION_FX::GetMethodSignatures,
     [] { return Made(SINT::CAMERA_SLOW_MOTION_FX::GetClassDescriptor()); }},
    // The gameplays' methods 16 to 53 through a concrete gameplay.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(&s_methodGameplay); }, &SINT::GAMEPLAY_ABC::GetMethodSignatures,
     &GameplayWithChase},
    // Script timers (methods 16 to 29; 25, 27 and 28 need no object).
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPT_TIMER::GetClassDescriptor()); },
     &SINT::SCRIPT_TIMER::GetMethodSignatures, [] { return Made(SINT::SCRIPT_TIMER::GetClassDescriptor()); }},
    // The viewport effects: fades and motion blurs (methods 19 to 27, 19 to
    // 23), filter and blur effects (16 to 18) on a viewport of their own.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::VIEWPORT_FX::GetClassDescriptor()); },
     &SINT::VIEWPORT_FX::GetMethodSignatures, [] { return Made(SINT::VIEWPORT_FX::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::MOTION_BLUR_FX::GetClassDescriptor()); },
     &SINT::MOTION_BLUR_FX::GetMethodSignatures, [] { return Made(SINT::MOTION_BLUR_FX::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::VIEWPORT_FILTER_FX::GetClassDescriptor()); },
     &SINT::SCRIPT_FX_ABC::GetMethodSignatures, &ViewportEffectOnViewport<SINT::VIEWPORT_FILTER_FX>},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::VIEWPORT_BLUR_FX::GetClassDescriptor()); },
     &SINT::SCRIPT_FX_ABC::GetMethodSignatures, &ViewportEffectOnViewport<SINT::VIEWPORT_BLUR_FX>},
    // Anim actions: the base's methods 34 to 44 and the single action's 45
    // to 49; the multi anim action's 45 to 50.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::ANIM_ACTION::GetClassDescriptor()); },
     &SINT::ANIM_ACTION_ABC::GetMethodSignatures, [] { return AnimActionOfGesture(1, true); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::ANIM_ACTION::GetClassDescriptor()); },
     &SINT::ANIM_ACTION::GetMethodSignatures, [] { return AnimActionOfGesture(1, true); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::MULTI_ANIM_ACTION::GetClassDescriptor()); },
     &SINT::MULTI_ANIM_ACTION::GetMethodSignatures, &MultiAnimActionOfTwo},
    // Plane banks (the camera bank's methods), then the camera systems: the
    // base's methods 16 to 49 through each class, and their own.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::PLANE_BANK::GetClassDescriptor()); },
     &SINT::CAM_BANK_ABC::GetMethodSignatures, &PlaneBankOfOne},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::ZONE_SYSTEM::GetClassDescriptor()); },
     &SINT::CAM_SYSTEM_ABC::GetMethodSignatures,
     [] { return CameraSystemOn(SINT::ZONE_SYSTEM::GetClassDescriptor(), ZoneBankOfTwo()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::ZONE_SYSTEM::GetClassDescriptor()); },
     &SINT::ZONE_SYSTEM::GetMethodSignatures,
     [] { return CameraSystemOn(SINT::ZONE_SYSTEM::GetClassDescriptor(), ZoneBankOfTwo()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::PLANE_SYSTEM::GetClassDescriptor()); },
     &SINT::CAM_SYSTEM_ABC::GetMethodSignatures,
     [] { return CameraSystemOn(SINT::PLANE_SYSTEM::GetClassDescriptor(), PlaneBankOfOne()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::PLANE_SYSTEM::GetClassDescriptor()); },
     &SINT::PLANE_SYSTEM::GetMethodSignatures,
     [] { return CameraSystemOn(SINT::PLANE_SYSTEM::GetClassDescriptor(), PlaneBankOfOne()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::CHASE_SYSTEM::GetClassDescriptor()); },
     &SINT::CAM_SYSTEM_ABC::GetMethodSignatures,
     [] { return CameraSystemOn(SINT::CHASE_SYSTEM::GetClassDescriptor(), COM_INSTANCE()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::FIRST_PERSON_SYSTEM::GetClassDescriptor()); },
     &SINT::FIRST_PERSON_SYSTEM::GetMethodSignatures,
     [] { return CameraSystemOn(SINT::FIRST_PERSON_SYSTEM::GetClassDescriptor(), COM_INSTANCE(), true); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::FIRST_PERSON_SYSTEM::GetClassDescriptor()); },
     &SINT::CAM_SYSTEM_ABC::GetMethodSignatures,
     [] { return CameraSystemOn(SINT::FIRST_PERSON_SYSTEM::GetClassDescriptor(), COM_INSTANCE(), true); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::FREE_CAM_SYSTEM::GetClassDescriptor()); },
     &SINT::CAM_SYSTEM_ABC::GetMethodSignatures,
     [] { return CameraSystemOn(SINT::FREE_CAM_SYSTEM::GetClassDescriptor(), COM_INSTANCE()); }},
    // Movies (methods 16 to 49; 34 and 46 to 49 need no object) holding an
    // event and an effect track of the recording fakes.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::MOVIE::GetClassDescriptor()); },
     &SINT::MOVIE::GetMethodSignatures, &MovieWithEventAndEffect},
    // Loading screens: the basic screen's methods 16 to 21 on its class-wide
    // state (let go for each input), the scriptable screen's 16 to 18.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::BASIC_LOADING_SCREEN_UI::GetClassDescriptor()); },
     &SINT::BASIC_LOADING_SCREEN_UI::GetMethodSignatures,
     [] {
       SINT::BASIC_LOADING_SCREEN_UI::ReleaseClassState();
       return Made(SINT::BASIC_LOADING_SCREEN_UI::GetClassDescriptor());
     }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::SCRIPTABLE_LOADING_SCREEN_UI::GetClassDescriptor()); },
     &SINT::SCRIPTABLE_LOADING_SCREEN_UI::GetMethodSignatures,
     [] { return Made(SINT::SCRIPTABLE_LOADING_SCREEN_UI::GetClassDescriptor()); }},
    // The movie play actions that have methods: 16 sets what they play (of
    // their class only), 17 gets it.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::PLAY_ANIM_ACTION::GetClassDescriptor()); },
     &SINT::PLAY_ANIM_ACTION::GetMethodSignatures, [] { return Made(SINT::PLAY_ANIM_ACTION::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::CHANGE_SKIN_ACTION::GetClassDescriptor()); },
     &SINT::CHANGE_SKIN_ACTION::GetMethodSignatures,
     [] { return Made(SINT::CHANGE_SKIN_ACTION::GetClassDescriptor()); }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::PLAY_DIALOG_ACTION::GetClassDescriptor()); },
     &SINT::PLAY_DIALOG_ACTION::GetMethodSignatures,
     [] { return Made(SINT::PLAY_DIALOG_ACTION::GetClassDescriptor()); }},
    // The movie's sound play action (methods 16 to 23).
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::PLAY_SOUND_ACTION::GetClassDescriptor()); },
     &SINT::PLAY_SOUND_ACTION::GetMethodSignatures,
     [] { return Made(SINT::PLAY_SOUND_ACTION::GetClassDescriptor()); }},
    // The keyboard-and-mouse gameplay: the multi-device base's method 54,
    // its own 55 and 56, and the gameplays' 16 to 53 through it.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::KEYBOARD_MOUSE_GAMEPLAY::GetClassDescriptor()); },
     &SINT::MULTI_DEVICE_GAMEPLAY_ABC::GetMethodSignatures, &KeyboardMouseGameplayWithChase},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::KEYBOARD_MOUSE_GAMEPLAY::GetClassDescriptor()); },
     &SINT::KEYBOARD_MOUSE_GAMEPLAY::GetMethodSignatures, &KeyboardMouseGameplayWithChase},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::KEYBOARD_MOUSE_GAMEPLAY::GetClassDescriptor()); },
     &SINT::GAMEPLAY_ABC::GetMethodSignatures, &KeyboardMouseGameplayWithChase},
    // The mouse manipulator: target, pick root, viewport, enable, disable.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::MOUSE_MANIPULATOR::GetClassDescriptor()); },
     &SINT::MOUSE_MANIPULATOR::GetMethodSignatures,
     [] { return Made(SINT::MOUSE_MANIPULATOR::GetClassDescriptor()); }},
    // The state automaton (16 to 26, the notifications 20 to 23 among them)
    // and its state (16).
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::AUTOMAT::GetClassDescriptor()); },
     &SINT::AUTOMAT::GetMethodSignatures, &AutomatWithState},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::AUTOMAT_STATE::GetClassDescriptor()); },
     &SINT::AUTOMAT_STATE::GetMethodSignatures, [] { return Made(SINT::AUTOMAT_STATE::GetClassDescriptor()); }},
    // The first-person gameplay: its methods 54 to 67 and the gameplays'
    // 16 to 53.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::FIRST_PERSON_GAMEPLAY::GetClassDescriptor()); },
     &SINT::FIRST_PERSON_GAMEPLAY::GetMethodSignatures, &FirstPersonGameplayWithCamera},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::FIRST_PERSON_GAMEPLAY::GetClassDescriptor()); },
     &SINT::GAMEPLAY_ABC::GetMethodSignatures, &FirstPersonGameplayWithCamera},
    // The pad-based gameplay: its own 54 to 58, and the gameplays' 16 to 53
    // through it.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::COMMON_PAD_BASED_ARCADE_GAMEPLAY::GetClassDescriptor()); },
     &SINT::COMMON_PAD_BASED_ARCADE_GAMEPLAY::GetMethodSignatures, &PadGameplayWithChase},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::COMMON_PAD_BASED_ARCADE_GAMEPLAY::GetClassDescriptor()); },
     &SINT::GAMEPLAY_ABC::GetMethodSignatures, &PadGameplayWithChase},
    // The dialogue automaton (27 to 46, the static ones among them) and its
    // movie state (16, 17).
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::DIALOG_AUTOMAT::GetClassDescriptor()); },
     &SINT::DIALOG_AUTOMAT::GetMethodSignatures, &DialogAutomatWithStates},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::DIALOG_AUTOMAT_MOVIE::GetClassDescriptor()); },
     &SINT::DIALOG_AUTOMAT_MOVIE::GetMethodSignatures,
     [] {
       COM_INSTANCE state = Made(SINT::DIALOG_AUTOMAT_MOVIE::GetClassDescriptor());
       if (auto* object = SINT::DIALOG_AUTOMAT_MOVIE::From(state)) object->SetMovie(MovieWithEventAndEffect());
       return state;
     }},
    // The clothes preset: methods 16 to 21 (no cloth: each does nothing).
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::CLOTHES_PRESET::GetClassDescriptor()); },
     &SINT::CLOTHES_PRESET::GetMethodSignatures, [] { return Made(SINT::CLOTHES_PRESET::GetClassDescriptor()); }},
    // The AI-based gameplay's orders, pause, enable and speed factor
    // (methods 54 to 68).
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::COMMON_AIBASED_ARCADE_GAMEPLAY::GetClassDescriptor()); },
     &SINT::COMMON_AIBASED_ARCADE_GAMEPLAY::GetMethodSignatures, &AiBasedGameplayOnGraph},
    // Classes that publish no shapes: their methods by number, with words
    // of the input. The scene graph's node, the collision manager (made
    // for the input), the save manager, the value types on a value in
    // script memory.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(M3D::NODE::GetClassDescriptor()); }, nullptr, nullptr},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(M3D::COLLISION_MANAGER::GetDescriptor()); }, nullptr,
     [] {
       M3D::COLLISION_MANAGER::Instance();
       return COM_INSTANCE();
     }},
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SAVE_GAME_MANAGER::GetDescriptor()); }, nullptr, nullptr},
    {&GetPoint3DType, nullptr, nullptr},
    {&GetVectorType, nullptr, nullptr},
    {&GetAngle3DType, nullptr, nullptr},
    {&GetPoint2DType, nullptr, nullptr},
    {&GetQuaternionType, nullptr, nullptr},
    {&GetColorType, nullptr, nullptr},
    {&GetObjectIdType, nullptr, nullptr},
};

// One of each class the methods take, and some they do not.
void MakeLiveObjects(std::vector<COM_INSTANCE>& live) {
  live.push_back(EntityWithNode());
  live.push_back(TEST::PLAIN_SCRIPT_ENTITY::Create());
  live.push_back(Made(M3D::NODE::GetClassDescriptor()));
  COM_INSTANCE first = Made(SINT::ANIM::GetClassDescriptor());
  COM_INSTANCE second = Made(SINT::ANIM::GetClassDescriptor());
  auto* head = dynamic_cast<SINT::ANIM_ABC*>(first.GetCommunicator(0));
  auto* tail = dynamic_cast<SINT::ANIM_ABC*>(second.GetCommunicator(0));
  if (head != nullptr && tail != nullptr) head->InsertAfter(tail);
  live.push_back(first);
  live.push_back(second);
  live.push_back(Made(M3D::HIPS_ANIM::GetClassDescriptor()));
  // Character motion's own: a mix, a combination, a look-at, an address,
  // kit data and animation data (an address takes its root).
  live.push_back(Made(SINT::ANIM_MIX::GetClassDescriptor()));
  live.push_back(Made(SINT::ANIM_COMB::GetClassDescriptor()));
  live.push_back(Made(SINT::ANIM_WATCH::GetClassDescriptor()));
  live.push_back(Made(SINT::ADDRESS::GetClassDescriptor()));
  live.push_back(Made(SINT::MOTION_KIT_DATA::GetClassDescriptor()));
  live.push_back(Made(M3D::ANIM_PC::GetClassDescriptor()));
  live.push_back(TEST::FAKE_MOTION_OBJECT::Create(TEST::FAKE_MOTION_OBJECT::HUMAN_MOTION_KIT));
  live.push_back(TEST::FAKE_MOTION_OBJECT::Create(TEST::FAKE_MOTION_OBJECT::MOTION_KIT));
  live.push_back(TEST::FAKE_MOTION_OBJECT::Create(TEST::FAKE_MOTION_OBJECT::MOTION_KIT_DATA));
  live.push_back(TEST::FAKE_MOTION_OBJECT::Create(TEST::FAKE_MOTION_OBJECT::ADDRESS));
  live.push_back(Made(KSERV::SOUND_DATA::GetClassDescriptor()));
  live.push_back(Made(SINT::SCRIPT_SOUND::GetClassDescriptor()));
  live.push_back(Made(SINT::PAD_BUFFER::GetClassDescriptor()));
  live.push_back(Made(SINT::PAD_CONFIG::GetClassDescriptor()));
  COM_INSTANCE area = Made(SINT::AREA::GetClassDescriptor());
  g_sceneAreaId = area.IsNull() ? COM_ID() : area.GetHandle()->GetComId();
  live.push_back(area);
  live.push_back(Made(SINT::SCENE::GetClassDescriptor()));
  live.push_back(Made(SINT::EVENT_PROCESSOR::GetClassDescriptor()));
  live.push_back(Made(SINT::SCRIPT_WAY_POINT::GetDescriptor()));
  live.push_back(Made(SINT::SCRIPT_PLANE::GetClassDescriptor()));
  live.push_back(SINT::SCRIPT_CAMERA::Create());
  live.push_back(ObjectWithPartner());
  live.push_back(Made(KCOM::GetCatalogDescriptor()));
  live.push_back(Notifier());
  // What characters take: catalogs, skins, materials, another character,
  // a watch.
  g_figures.emplace_back();
  TEST::LIVE_SAMPLE_CHARACTER& figure = g_figures.back();
  if (TEST::BuildLiveSampleCharacter(figure, TEST::SAMPLE_CHARACTER::BONES)) {
    live.push_back(figure.catalog);
    live.push_back(figure.skin);
    live.push_back(figure.material);
    live.push_back(figure.sourceNode);
  }
  live.push_back(SINT::CHARACTER::Create(COM_INSTANCE()));
  live.push_back(TEST::FAKE_CHARACTER_PART::Create(TEST::FAKE_CHARACTER_PART::WATCH));
  live.push_back(Made(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor()));
  live.push_back(SINT::SCRIPT_INTERFACE_3D::Create());
  live.push_back(Made(SINT::SCRIPT_ZONE::GetClassDescriptor()));
  live.push_back(TrackOfTwoKeys());
  live.push_back(Made(SINT::JOYPAD_TRACK::GetClassDescriptor()));
  live.push_back(Made(SINT::ENTITY_ANIM::GetClassDescriptor()));
  // What anim actions take: another anim action to offer.
  live.push_back(AnimActionOfGesture(3, false));
  live.push_back(Made(SINT::STICK_POS_DISPLAY::GetClassDescriptor()));
  live.push_back(Made(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor()));
  live.push_back(Made(M3D::VIEWPORT::GetClassDescriptor()));
  // What script viewports take: textures, filters, other viewports.
  live.push_back(Made(KSERV::TEXTURE_NEW::GetDescriptor()));
  live.push_back(Made(M3D::FILTER::GetClassDescriptor()));
  live.push_back(SINT::SCRIPT_VIEWPORT::Create());
  // What viewport lists take besides: a viewport outside the screen, a list
  // and a layout.
  COM_INSTANCE outside = SINT::SCRIPT_VIEWPORT::Create();
  if (SINT::SCRIPT_VIEWPORT* v = SINT::SCRIPT_VIEWPORT::From(outside)) v->SetRect(-20.0f, 0.0f, 50.0f, 50.0f);
  live.push_back(outside);
  live.push_back(LetterboxViewportList());
  COM_INSTANCE layout = SINT::VIEWPORT_LAYOUT::Create();
  if (SINT::VIEWPORT_LAYOUT* l = SINT::VIEWPORT_LAYOUT::From(layout)) {
    l->AddViewport({0.0f, 0.0f, 1.0f, 1.0f, true});
    l->AddViewport({0.25f, 0.25f, 0.5f, 0.5f, false});
    l->SetMainViewportIndex(1);
  }
  live.push_back(layout);
  // What the stick displays take as their picture.
  live.push_back(Made(M3D::MATERIAL::GetClassDescriptor()));
  // What texts and dialogue lines take: a font, a localisation container.
  live.push_back(Made(M3D::DISPLAY_FONT::GetClassDescriptor()));
  COM_INSTANCE texts(KSERV::LOCALIZATION_CONTAINER::GetDescriptor()->CreateInstance(nullptr));
  if (auto* container = dynamic_cast<KSERV::LOCALIZATION_CONTAINER*>(texts.GetCommunicator(0)))
    container->AddAllLanguages();
  live.push_back(texts);
  // What way-point graphs take besides way points: a spline, a graph.
  live.push_back(SINT::SPLINE::Create());
  live.push_back(GraphOfThree());
  // What zone banks take besides the area: a world.
  live.push_back(Made(SINT::WORLD::GetClassDescriptor()));
  // What shot bank elements take: a shot and a test path.
  live.push_back(ShotWithKeys<SINT::SHOT>());
  live.push_back(ShotWithKeys<SINT::CSSHOT>());
  // What gameplays take besides entities and zones: a camera system.
  live.push_back(ChaseWithCamera());
  // What camera systems take besides entities, cameras and viewports: a
  // camera icon, a zone bank, a plane bank, a repulsor bank.
  live.push_back(SINT::SCRIPT_CAMERA_ICO::Create());
  live.push_back(ZoneBankOfTwo());
  live.push_back(PlaneBankOfOne());
  live.push_back(RepulsorBankWithBox());
  // What automata take: a state.
  live.push_back(Made(SINT::AUTOMAT_STATE::GetClassDescriptor()));
}

class INPUT {
 public:
  INPUT(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_position >= m_size; }
  uint8_t Byte() { return m_position < m_size ? m_data[m_position++] : 0; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_position = 0;
};

// Script-visible scratch memory lies with the program's static data, below
// 4 GB like every address a script passes. Out values go to its start or
// its last word.
alignas(16) uint8_t g_scratch[64];
// Engine memory no script block holds: an out value placed here must be
// refused, so its bytes never change.
alignas(16) uint8_t g_outside[64];
// The result goes at the end of this block, in as many bytes as its method
// declares, so that a method writing more than it declares writes past the
// block.
alignas(16) uint8_t g_result[64];
// The argument block ends where this one does: a method reading more than
// its shape declares reads past it.
alignas(16) uint8_t g_arguments[256];
// The reference slot of the call, at its start or a byte in.
alignas(4) uint8_t g_self[8];
// The value a value type's method works on, in script memory, at its
// start or a byte in.
alignas(16) uint8_t g_value[20];
// A script variable of its own: a method that takes a word naming it for
// an object and counts the object writes past its end, into the guard the
// address sanitizer keeps after static data.
alignas(16) uint8_t g_variable[8];
// An engine heap block that no script block holds, its bytes a fill with a
// NUL at ENGINE_BLOCK_NUL: a word naming it (a reference, a text's buffer,
// an out value) must be refused, so its bytes never change. A guard is
// asked for beyond its size and poisoned, so that no read past its end
// goes unseen in the room the heap rounds its size up to.
uint8_t* g_engineBlock = nullptr;
constexpr size_t ENGINE_BLOCK_SIZE = 48;
constexpr size_t ENGINE_BLOCK_GUARD = 16;
constexpr size_t ENGINE_BLOCK_NUL = 16;
constexpr uint8_t OUTSIDE_FILL = 0xA5;
// Method bytes from here on pick system methods 0 to 6.
constexpr uint8_t FIRST_SYSTEM_PICK = 0xF9;
// Reference and out-value bytes from here on pick a place of PlaceWord.
constexpr uint8_t FIRST_PLACE_PICK = 0xF0;
// Class bytes that change the next call instead: its reference slot holds
// an object of the live table picked by the next byte (of any class), or
// lies a byte into its block.
constexpr uint8_t OTHER_OBJECT_PICK = 0xFF;
constexpr uint8_t MISALIGNED_SELF_PICK = 0xFE;
// A class byte that picks row 0xFD on with the next byte.
constexpr uint8_t FURTHER_CLASS_PICK = 0xFD;
// A class without a table of shapes gets up to this many argument words.
constexpr uint8_t MAX_PLAIN_WORDS = 16;

void Append(std::vector<uint8_t>& block, const void* bytes, size_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  block.insert(block.end(), p, p + size);
}

// A word that names memory no method may take for an object or a text:
// the script variable (at its start or a byte in), the scratch block's
// last word or two bytes in, the engine heap block and the static engine
// memory, each at its start or in its last word.
uint32_t PlaceWord(uint8_t pick) {
  uint8_t* const places[] = {g_variable,    g_variable + 1,
                             g_scratch + sizeof(g_scratch) - 4, g_scratch + 2,
                             g_engineBlock, g_engineBlock + ENGINE_BLOCK_SIZE - 4,
                             g_outside,     g_outside + sizeof(g_outside) - 4};
  return P32<uint8_t>(places[pick % (sizeof(places) / sizeof(places[0]))]).Raw();
}

// The three words of a text no script made, from twelve bytes of the
// input: raw words, or a buffer at a place of PlaceWord (engine memory
// among them) with a raw, small or huge length and capacity.
void TextWords(INPUT& input, uint8_t* words) {
  uint8_t bytes[12];
  for (uint8_t& byte : bytes) byte = input.Byte();
  std::memcpy(words, bytes, sizeof(bytes));
  uint32_t buffer, length, capacity;
  std::memcpy(&buffer, bytes, 4);
  std::memcpy(&length, bytes + 4, 4);
  std::memcpy(&capacity, bytes + 8, 4);
  if (bytes[0] % 2 == 0) buffer = PlaceWord(bytes[1] / 2);
  switch (bytes[2] % 4) {
    case 1:  // huge, the capacity one more
      length = 0x7FFFFFF0u;
      capacity = 0x7FFFFFF1u;
      break;
    case 2:  // past the NUL of the engine block, inside its size
      length = ENGINE_BLOCK_NUL + 1 + bytes[3] % (ENGINE_BLOCK_SIZE - ENGINE_BLOCK_NUL - 1);
      capacity = ENGINE_BLOCK_SIZE;
      break;
    case 3:  // huge length, raw capacity
      length = 0x7FFFFFF0u;
      break;
    default: break;
  }
  std::memcpy(words, &buffer, 4);
  std::memcpy(words + 4, &length, 4);
  std::memcpy(words + 8, &capacity, 4);
}

// The method of a class without shapes that the pick names: any of its
// table by number, its result letter from its declared result type.
KSERV::SCRIPT_METHOD_SIGNATURE PlainShape(const KCOM::CLASS_DESCRIPTOR& descriptor, uint8_t pick) {
  KSERV::SCRIPT_METHOD_SIGNATURE plain{descriptor.GetMethodCount() > 0 ? pick % descriptor.GetMethodCount() : 0, "",
                                       '-'};
  const METHOD_DESCRIPTOR* method = descriptor.GetMethodDescriptor(plain.number);
  const RETURN_TYPE_RECORD* returns = method != nullptr ? method->GetReturnType() : nullptr;
  const KCOM::CLASS_DESCRIPTOR* type = returns != nullptr ? returns->GetType() : nullptr;
  if (type != nullptr && type->IsCommunicatorClass()) plain.result = 'r';
  if (type != nullptr && type->HasClassId(KCOM::CLASS_ID_STRING_TYPE)) plain.result = 's';
  return plain;
}

// The argument block of one call, made from the input: by the letters of a
// declared shape, or as words for a class without shapes. The live texts
// it holds stay made while it lives.
class ARGUMENT_BLOCK {
 public:
  ARGUMENT_BLOCK(INPUT& input, const std::vector<COM_INSTANCE>& live) : m_input(input), m_live(live) {}

  void AddShaped(const char* letters) {
    for (const char* letter = letters; *letter != '\0'; ++letter) {
      switch (*letter) {
        case 'r': AddReference(m_input.Byte()); break;
        case 'o': AddOutAddress(m_input.Byte()); break;
        case 's': {
          // With the top bit set, twelve bytes of raw text words, which the
          // method must refuse as a text.
          const uint8_t length = m_input.Byte();
          if ((length & 0x80) != 0) {
            AddRawText();
          } else {
            AddLiveText(length);
          }
          break;
        }
        default:
          for (int32_t i = 0; i < KSERV::SignatureLetterSize(*letter); ++i) m_bytes.push_back(m_input.Byte());
          break;
      }
    }
  }

  // A count of words (up to MAX_PLAIN_WORDS), each as a script may push
  // it: raw, zero, a live object, a place of PlaceWord, a text of raw
  // words or a live text (a text's three words count as three).
  void AddWords() {
    const size_t words = m_input.Byte() % (MAX_PLAIN_WORDS + 1);
    while (m_bytes.size() < words * 4) {
      switch (m_input.Byte() % 6) {
        case 0:
          for (int i = 0; i < 4; ++i) m_bytes.push_back(m_input.Byte());
          break;
        case 1: AddWord(0); break;
        case 2: AddWord(P32<COM_HANDLE>(m_live[m_input.Byte() % m_live.size()].GetHandle()).Raw()); break;
        case 3: AddWord(PlaceWord(m_input.Byte())); break;
        case 4: AddRawText(); break;
        default: AddLiveText(m_input.Byte() % 64); break;
      }
    }
    m_bytes.resize(words * 4);
  }

  const std::vector<uint8_t>& GetBytes() const { return m_bytes; }
  size_t GetSize() const { return m_bytes.size(); }

 private:
  void AddWord(uint32_t word) { Append(m_bytes, &word, 4); }

  // An object of the live table, none, or a word that is no object (the
  // scratch block); from FIRST_PLACE_PICK up, a place of PlaceWord.
  void AddReference(uint8_t pick) {
    const size_t choices = m_live.size() + 2;
    if (pick >= FIRST_PLACE_PICK) {
      AddWord(PlaceWord(pick - FIRST_PLACE_PICK));
    } else if (pick % choices < m_live.size()) {
      AddWord(P32<COM_HANDLE>(m_live[pick % choices].GetHandle()).Raw());
    } else {
      AddWord(pick % choices == m_live.size() ? P32<uint8_t>(g_scratch).Raw() : 0);
    }
  }

  // The scratch block's start or last word, the static engine memory or
  // none; from FIRST_PLACE_PICK up, a place of PlaceWord.
  void AddOutAddress(uint8_t pick) {
    uint8_t* const places[] = {g_scratch, g_scratch + sizeof(g_scratch) - 4, g_outside, nullptr};
    AddWord(pick >= FIRST_PLACE_PICK ? PlaceWord(pick - FIRST_PLACE_PICK) : P32<uint8_t>(places[pick % 4]).Raw());
  }

  void AddLiveText(uint8_t length) {
    char characters[256];
    for (uint32_t i = 0; i < length; ++i) characters[i] = static_cast<char>(m_input.Byte());
    m_texts.emplace_back(characters, length);
    Append(m_bytes, &m_texts.back(), sizeof(VYN_STRING));
  }

  void AddRawText() {
    uint8_t words[12];
    TextWords(m_input, words);
    Append(m_bytes, words, sizeof(words));
  }

  INPUT& m_input;
  const std::vector<COM_INSTANCE>& m_live;
  std::vector<uint8_t> m_bytes;
  std::deque<VYN_STRING> m_texts;
};

// Ends the run when a call (of method n of the class) changed engine
// memory outside the script blocks, naming the byte.
void KeptEngineMemory(int32_t classId, int32_t n) {
  auto changed = [&](const char* what, size_t offset) {
    std::fprintf(stderr, "class %d method %d changed the %s at byte %zu\n", classId, n, what, offset);
    __builtin_trap();
  };
  for (size_t i = 0; i < sizeof(g_outside); ++i)
    if (g_outside[i] != OUTSIDE_FILL) changed("static engine memory", i);
  for (size_t i = 0; i < ENGINE_BLOCK_SIZE; ++i)
    if (g_engineBlock[i] != (i == ENGINE_BLOCK_NUL ? 0 : OUTSIDE_FILL)) changed("engine heap block", i);
}

// The class a row stands for: its descriptor's, or for a class made
// concrete here, the engine class it derives from.
const KCOM::CLASS_DESCRIPTOR* CoveredClass(const CLASS_ROW& row) {
  KCOM::CLASS_DESCRIPTOR* descriptor = row.descriptor();
  if (descriptor == &s_methodGameplay || descriptor == &s_methodSequence || descriptor == &s_methodPrompt)
    return descriptor->GetParent();
  return descriptor;
}

// A row as the calls use it, its class's descriptor found.
struct ROW {
  KCOM::CLASS_DESCRIPTOR* descriptor;
  const KSERV::SCRIPT_METHOD_SIGNATURE* (*signatures)(int32_t& count);
  COM_INSTANCE (*make)();
  // The class the row stands for (CoveredClass).
  int32_t covers;
};

// The rows of kClasses, then, by class id, a row without shapes or maker
// for every other class of the registry with a method a script may call:
// the whole of every library is linked, so that the registry holds each
// class of the program that registers itself.
const std::vector<ROW>& Rows() {
  static const std::vector<ROW> rows = [] {
    std::vector<ROW> made;
    std::set<int32_t> covered;
    for (const CLASS_ROW& row : kClasses) {
      made.push_back({row.descriptor(), row.signatures, row.make, CoveredClass(row)->GetClassId()});
      covered.insert(made.back().covers);
    }
    InitAllClassDescriptors();
    std::vector<KCOM::CLASS_DESCRIPTOR*> others;
    for (KCOM::CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList()) {
      descriptor->Init();
      for (int32_t n = 0; n < descriptor->GetMethodCount(); ++n) {
        if (!VM::IsScriptCallable(*descriptor, n)) continue;
        if (covered.insert(descriptor->GetClassId()).second) others.push_back(descriptor);
        break;
      }
    }
    std::sort(others.begin(), others.end(), [](const KCOM::CLASS_DESCRIPTOR* a, const KCOM::CLASS_DESCRIPTOR* b) {
      return a->GetClassId() < b->GetClassId();
    });
    for (KCOM::CLASS_DESCRIPTOR* descriptor : others)
      made.push_back({descriptor, nullptr, nullptr, descriptor->GetClassId()});
    return made;
  }();
  return rows;
}

}  // namespace

// With VYN_FUZZ_TRACE_CALLS set, each call is named on standard error
// before it is made (to read what an input does).
const bool s_traceCalls = std::getenv("VYN_FUZZ_TRACE_CALLS") != nullptr;

// With VYN_FUZZ_LIST_CLASSES set, the target prints the class id of each
// class its rows call, "class <id>" a line, and ends: the started program's
// test holds the list to the classes whose methods scripts may call.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::getenv("VYN_FUZZ_LIST_CLASSES") == nullptr) return 0;
  FUZZ::SilenceWithClasses();
  for (const ROW& row : Rows()) std::printf("class %d\n", row.covers);
  std::fflush(stdout);
  std::_Exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ::SilenceWithClasses();
  static TEST::INSTALLED_MOTION_LINK motion;
  static TEST::INSTALLED_CHARACTER_MOTION_LINK characterMotion;
  static const bool ready = [] {
    TEST::PLAIN_SCRIPT_ENTITY::GetClassDescriptor();
    TEST::FAKE_MOTION_OBJECT::GetClassDescriptor();
    TEST::FAKE_ENTITY_BEHAVIOUR::GetClassDescriptor();
    TEST::FAKE_CHARACTER_PART::GetClassDescriptor();
    return true;
  }();
  (void)ready;
  // Every declared shape's result fits in what its method declares: the
  // script machine checks a script's result storage for that size.
  static const bool resultsDeclared = [] {
    for (const CLASS_ROW& row : kClasses) {
      int32_t count = 0;
      const KSERV::SCRIPT_METHOD_SIGNATURE* shapes = row.signatures ? row.signatures(count) : nullptr;
      for (int32_t i = 0; i < count; ++i) {
        const METHOD_DESCRIPTOR* method = row.descriptor()->GetMethodDescriptor(shapes[i].number);
        const int32_t declared = method != nullptr ? method->GetResultSize() : METHOD_DESCRIPTOR::DEFAULT_RESULT_SIZE;
        if (declared < KSERV::SignatureLetterSize(shapes[i].result)) {
          std::fprintf(stderr, "class %d method %d declares a result of %d bytes, its shape one of %d\n",
                       row.descriptor()->GetClassId(), shapes[i].number, declared,
                       KSERV::SignatureLetterSize(shapes[i].result));
          __builtin_trap();
        }
      }
    }
    return true;
  }();
  (void)resultsDeclared;
  if (size < 2 || size > (1u << 12)) return 0;
  motion.link.calls.clear();
  characterMotion.link.calls.clear();

  static const TEST::SCRIPT_MEMORY_BLOCK scratch(g_scratch);
  static const TEST::SCRIPT_MEMORY_BLOCK results(g_result);
  static const TEST::SCRIPT_MEMORY_BLOCK argumentBlock(g_arguments);
  static const TEST::SCRIPT_MEMORY_BLOCK selfSlot(g_self);
  static const TEST::SCRIPT_MEMORY_BLOCK value(g_value);
  static const TEST::SCRIPT_MEMORY_BLOCK variable(g_variable);
  if (g_engineBlock == nullptr) {
    g_engineBlock = static_cast<uint8_t*>(g_engineNew(ENGINE_BLOCK_SIZE + ENGINE_BLOCK_GUARD, __FILE__, __LINE__));
    ASAN_POISON_MEMORY_REGION(g_engineBlock + ENGINE_BLOCK_SIZE, ENGINE_BLOCK_GUARD);
  }
  std::memset(g_outside, OUTSIDE_FILL, sizeof(g_outside));
  std::memset(g_engineBlock, OUTSIDE_FILL, ENGINE_BLOCK_SIZE);
  g_engineBlock[ENGINE_BLOCK_NUL] = 0;
  INPUT input(data, size);
  {
    std::vector<COM_INSTANCE> live;
    MakeLiveObjects(live);
    // The objects of the rows of kClasses are made first, those of the
    // registry's other classes when first called.
    const std::vector<ROW>& rows = Rows();
    std::vector<COM_INSTANCE> targets(rows.size());
    std::vector<bool> made(rows.size(), false);
    for (size_t i = 0; i < std::size(kClasses); ++i) {
      targets[i] = rows[i].make ? rows[i].make() : MadeByClass(rows[i].descriptor);
      made[i] = true;
    }

    const COM_INSTANCE* otherObject = nullptr;
    bool misalignedSelf = false;
    while (!input.Empty()) {
      const uint8_t classPick = input.Byte();
      if (classPick == OTHER_OBJECT_PICK) {
        otherObject = &live[input.Byte() % live.size()];
        continue;
      }
      if (classPick == MISALIGNED_SELF_PICK) {
        misalignedSelf = true;
        continue;
      }
      const size_t classIndex =
          (classPick == FURTHER_CLASS_PICK ? FURTHER_CLASS_PICK + input.Byte() : classPick) % rows.size();
      const ROW& row = rows[classIndex];
      KCOM::CLASS_DESCRIPTOR* const descriptor = row.descriptor;
      if (!made[classIndex]) {
        targets[classIndex] = row.make ? row.make() : MadeByClass(descriptor);
        made[classIndex] = true;
      }
      int32_t count = 0;
      const KSERV::SCRIPT_METHOD_SIGNATURE* shapes = row.signatures ? row.signatures(count) : nullptr;
      if (row.signatures != nullptr && (shapes == nullptr || count <= 0)) continue;
      const uint8_t pick = input.Byte();
      const KSERV::SCRIPT_METHOD_SIGNATURE system{pick - FIRST_SYSTEM_PICK, "", '-'};
      const KSERV::SCRIPT_METHOD_SIGNATURE plain = PlainShape(*descriptor, pick);
      const KSERV::SCRIPT_METHOD_SIGNATURE& shape =
          shapes == nullptr ? plain
          : pick >= FIRST_SYSTEM_PICK && system.number < KCOM::SYSTEM_METHOD_COUNT
              ? system
              : shapes[pick % static_cast<uint32_t>(count)];

      ARGUMENT_BLOCK arguments(input, live);
      if (shapes != nullptr) {
        arguments.AddShaped(shape.arguments);
        if (arguments.GetSize() != static_cast<size_t>(KSERV::ArgumentBlockSize(shape.arguments))) __builtin_trap();
      } else {
        arguments.AddWords();
      }
      const std::vector<uint8_t>& block = arguments.GetBytes();
      if (block.size() > sizeof(g_arguments)) __builtin_trap();
      // A block without shape lies at the start of the argument storage
      // (zeros after it), one with a shape ends where the storage does.
      std::memset(g_arguments, 0, sizeof(g_arguments));
      uint8_t* argumentStart = block.empty()       ? nullptr
                               : shapes == nullptr ? g_arguments
                                                   : g_arguments + sizeof(g_arguments) - block.size();
      if (argumentStart != nullptr) std::memcpy(argumentStart, block.data(), block.size());

      // A reference or text result is constructed over an empty one.
      const METHOD_DESCRIPTOR* method = descriptor->GetMethodDescriptor(shape.number);
      const int32_t declared = method != nullptr ? method->GetResultSize() : METHOD_DESCRIPTOR::DEFAULT_RESULT_SIZE;
      if (declared > static_cast<int32_t>(sizeof(g_result))) __builtin_trap();
      uint8_t* result = g_result + sizeof(g_result) - declared;
      std::memset(g_result, 0, sizeof(g_result));
      if (shape.result == 'r') new (result) COM_INSTANCE();
      // The reference slot holds one count of its object (the row's, or
      // the other one asked for), copied in as a script's slot holds it; a
      // value type works on the value storage.
      const bool valueType = !descriptor->IsCommunicatorClass() && !descriptor->IsSingletonClass();
      uint8_t* self = (valueType ? g_value : g_self) + (misalignedSelf ? 1 : 0);
      alignas(COM_INSTANCE) unsigned char slot[sizeof(COM_INSTANCE)];
      new (slot) COM_INSTANCE(otherObject != nullptr ? *otherObject : targets[classIndex]);
      if (valueType) {
        std::memset(g_value, 0, sizeof(g_value));
      } else {
        std::memcpy(self, slot, 4);
      }
      if (s_traceCalls) {
        const COM_INSTANCE& held = otherObject != nullptr ? *otherObject : targets[classIndex];
        std::fprintf(stderr, "row %zu: class %d method %d, %zu argument bytes, on %s of class %d\n", classIndex,
                     descriptor->GetClassId(), shape.number, block.size(), valueType ? "a value" : "an object",
                     held.IsNull() ? 0 : held.GetHandle()->GetClassId());
      }
      {
        VM::INTERPRETER thread(16);
        VM::CallEngineMethod(thread, descriptor, shape.number, self, result, argumentStart);
      }
      // The slot's reference (the method may have set another) goes; so
      // does a text value a method of the text type made.
      if (!valueType) std::memcpy(slot, self, 4);
      if (valueType && descriptor->HasClassId(KCOM::CLASS_ID_STRING_TYPE))
        VM::INTERPRETER::DestroyString(reinterpret_cast<VYN_STRING*>(self));
      std::launder(reinterpret_cast<COM_INSTANCE*>(slot))->~COM_INSTANCE();
      otherObject = nullptr;
      misalignedSelf = false;
      if (shape.result == 'r') std::launder(reinterpret_cast<COM_INSTANCE*>(result))->~COM_INSTANCE();
      // A text result the method left unmade still holds the machine's mark.
      if (shape.result == 's') VM::INTERPRETER::DestroyString(reinterpret_cast<VYN_STRING*>(result));
      KeptEngineMemory(descriptor->GetClassId(), shape.number);
    }
    // Entities first: they hold the others.
    targets.clear();
    live.clear();
    for (TEST::LIVE_SAMPLE_CHARACTER& figure : g_figures) TEST::ReleaseLiveSampleCharacter(figure);
    g_figures.clear();
  }
  M3D::BEHAVIOR_MANAGER::DeleteInstance();
  if (M3D::COLLISION_MANAGER::GetInstancePointer() != nullptr) M3D::COLLISION_MANAGER::DestroyInstance();
  return 0;
}
