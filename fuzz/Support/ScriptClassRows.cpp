// The rows of the classes scripts may call and the makers of their objects
// (ScriptClassRows.h).
#include "fuzz/Support/ScriptClassRows.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <cstdint>
#include <set>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Filter.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/TextParser.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/AnimAction/AnimAction.h"
#include "GameLayer/Sources/AnimAction/MultiAnimAction.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Automat/Automat.h"
#include "GameLayer/Sources/Automat/AutomatState.h"
#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventKinds.h"
#include "GameLayer/Sources/Automat/DialogAutomatMovie.h"
#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraBank/PlaneBank.h"
#include "GameLayer/Sources/CameraBank/PlaneBankElm.h"
#include "GameLayer/Sources/CameraBank/RepulsorBank.h"
#include "GameLayer/Sources/CameraBank/RepulsorBankElm.h"
#include "GameLayer/Sources/CameraBank/ShotBankElm.h"
#include "GameLayer/Sources/CameraBank/ZoneBank.h"
#include "GameLayer/Sources/CameraBank/ZoneBankElm.h"
#include "GameLayer/Sources/CameraSystem/ChaseSystem.h"
#include "GameLayer/Sources/CameraSystem/FirstPersonSystem.h"
#include "GameLayer/Sources/CameraSystem/FreeCamSystem.h"
#include "GameLayer/Sources/CameraSystem/PlaneSystem.h"
#include "GameLayer/Sources/CameraSystem/ShotSystem.h"
#include "GameLayer/Sources/CameraSystem/ZoneSystem.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Collision/ScriptCollisionNotifier.h"
#include "GameLayer/Sources/Dialog/FlowDialog.h"
#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "GameLayer/Sources/Event/EventProcessor.h"
#include "GameLayer/Sources/Gameplay/AiBasedGameplay.h"
#include "GameLayer/Sources/Gameplay/FirstPersonGameplay.h"
#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/Gameplay/KeyboardMouseGameplay.h"
#include "GameLayer/Sources/Gameplay/PadBasedGameplay.h"
#include "GameLayer/Sources/Input/Keyboard.h"
#include "GameLayer/Sources/Input/Mouse.h"
#include "GameLayer/Sources/Interface3D/ScriptInterface3D.h"
#include "GameLayer/Sources/Light/ScriptLight.h"
#include "GameLayer/Sources/LoadingScreen/BasicLoadingScreenUi.h"
#include "GameLayer/Sources/LoadingScreen/ScriptableLoadingScreenUi.h"
#include "GameLayer/Sources/Manipulator/MouseManipulator.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/AnimAbc.h"
#include "GameLayer/Sources/Motion/AnimComb.h"
#include "GameLayer/Sources/Motion/AnimMix.h"
#include "GameLayer/Sources/Motion/AnimWatch.h"
#include "GameLayer/Sources/Motion/ClothesPreset.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/Movie/PlaySoundAction.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/Pad/PadBuffer.h"
#include "GameLayer/Sources/Pad/PadConfig.h"
#include "GameLayer/Sources/Plane/ScriptPlane.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/Scene/Scene.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/ScriptFx/CameraQuakeFx.h"
#include "GameLayer/Sources/ScriptFx/CameraSlowMotionFx.h"
#include "GameLayer/Sources/ScriptFx/FacialExpressionFx.h"
#include "GameLayer/Sources/ScriptFx/MotionBlurFx.h"
#include "GameLayer/Sources/ScriptFx/PadVibrationFx.h"
#include "GameLayer/Sources/ScriptFx/StickInputBackgrndFx.h"
#include "GameLayer/Sources/ScriptFx/StickInputFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportBlurFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportFilterFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportFx.h"
#include "GameLayer/Sources/ScriptFx/WatchFx.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/ScriptTimer/ScriptTimer.h"
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "GameLayer/Sources/Sequence/JoypadSequence.h"
#include "GameLayer/Sources/Sequence/JoypadTrack.h"
#include "GameLayer/Sources/Shot/CsShot.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "GameLayer/Sources/Spline/Spline.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/ButtonDisplay.h"
#include "GameLayer/Sources/UserAction/ChooseAction.h"
#include "GameLayer/Sources/UserAction/ChooseActionTrack.h"
#include "GameLayer/Sources/UserAction/JoypadDisplayAbc.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "GameLayer/Sources/UserAction/StickPosDisplay.h"
#include "GameLayer/Sources/UserAction/UserActionAbc.h"
#include "GameLayer/Sources/UserAction/ViewportDisplay.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "GameLayer/Sources/Viewport/ViewportLayout.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ComIterator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "Platform/Sources/App/Messages.h"
#include "TestKit/Sources/CharacterMotionFakes.h"
#include "TestKit/Sources/EntityMotionFakes.h"
#include "TestKit/Sources/MovieActionFakes.h"
#include "TestKit/Sources/MovieFakes.h"
#include "TestKit/Sources/SampleCharacterBuilder.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "VM/Sources/Interpreter/EngineCall.h"
#include "VM/Sources/Interpreter/Interpreter.h"

namespace VYN::FUZZ {
namespace {

struct CLASS_ROW {
  KCOM::CLASS_DESCRIPTOR* (*descriptor)();
  // Null for a class that publishes no shapes: its methods are called by
  // number with words of the input.
  const KSERV::SCRIPT_METHOD_SIGNATURE* (*signatures)(int32_t& count);
  // The object the calls go to (null: MadeByClass).
  COM_INSTANCE (*make)();
};

COM_INSTANCE EntityWithNode() {
  COM_INSTANCE entity = TEST::PLAIN_SCRIPT_ENTITY::Create();
  if (SINT::SCRIPT_ENTITY_ABC* object = SINT::SCRIPT_ENTITY_ABC::From(entity)) object->CreateNode();
  return entity;
}

// The sample figures made since the last release: their joint trees hold
// themselves together, so they are let go with the other objects.
std::deque<TEST::LIVE_SAMPLE_CHARACTER> g_figures;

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

// The area of the live table (LIVE_AREA), which the scene of kClasses
// belongs to.
const COM_INSTANCE& LiveArea();

COM_INSTANCE SceneOfLiveArea() {
  COM_INSTANCE scene = Made(SINT::SCENE::GetClassDescriptor());
  const COM_INSTANCE& area = LiveArea();
  if (SINT::SCENE* s = SINT::SCENE::From(scene); s != nullptr && !area.IsNull())
    s->SetAreaId(area.GetHandle()->GetComId());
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
    // state (let go after each input), the scriptable screen's 16 to 18.
    {[] { return static_cast<KCOM::CLASS_DESCRIPTOR*>(SINT::BASIC_LOADING_SCREEN_UI::GetClassDescriptor()); },
     &SINT::BASIC_LOADING_SCREEN_UI::GetMethodSignatures,
     [] { return Made(SINT::BASIC_LOADING_SCREEN_UI::GetClassDescriptor()); }},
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

// Two anims, the second linked after the first, made together when either
// is first asked for.
COM_INSTANCE g_animChain[2];
COM_INSTANCE AnimOfChain(int32_t place) {
  if (g_animChain[0].IsNull()) {
    g_animChain[0] = Made(SINT::ANIM::GetClassDescriptor());
    g_animChain[1] = Made(SINT::ANIM::GetClassDescriptor());
    auto* head = dynamic_cast<SINT::ANIM_ABC*>(g_animChain[0].GetCommunicator(0));
    auto* tail = dynamic_cast<SINT::ANIM_ABC*>(g_animChain[1].GetCommunicator(0));
    if (head != nullptr && tail != nullptr) head->InsertAfter(tail);
  }
  return g_animChain[place];
}

// The sample figure whose parts characters take, built when first asked for
// (null when it cannot be built).
TEST::LIVE_SAMPLE_CHARACTER* g_liveFigure = nullptr;
TEST::LIVE_SAMPLE_CHARACTER* LiveFigure() {
  if (g_liveFigure == nullptr) {
    g_figures.emplace_back();
    if (TEST::BuildLiveSampleCharacter(g_figures.back(), TEST::SAMPLE_CHARACTER::BONES))
      g_liveFigure = &g_figures.back();
  }
  return g_liveFigure;
}

// One of each class the methods take, and some they do not, in a fixed
// order (seeds pick them by place).
using LIVE_MAKER = COM_INSTANCE (*)();
const LIVE_MAKER kLive[] = {
    &EntityWithNode,
    [] { return TEST::PLAIN_SCRIPT_ENTITY::Create(); },
    [] { return Made(M3D::NODE::GetClassDescriptor()); },
    [] { return AnimOfChain(0); },
    [] { return AnimOfChain(1); },
    [] { return Made(M3D::HIPS_ANIM::GetClassDescriptor()); },
    // Character motion's own: a mix, a combination, a look-at, an address,
    // kit data and animation data (an address takes its root).
    [] { return Made(SINT::ANIM_MIX::GetClassDescriptor()); },
    [] { return Made(SINT::ANIM_COMB::GetClassDescriptor()); },
    [] { return Made(SINT::ANIM_WATCH::GetClassDescriptor()); },
    [] { return Made(SINT::ADDRESS::GetClassDescriptor()); },
    [] { return Made(SINT::MOTION_KIT_DATA::GetClassDescriptor()); },
    [] { return Made(M3D::ANIM_PC::GetClassDescriptor()); },
    [] { return TEST::FAKE_MOTION_OBJECT::Create(TEST::FAKE_MOTION_OBJECT::HUMAN_MOTION_KIT); },
    [] { return TEST::FAKE_MOTION_OBJECT::Create(TEST::FAKE_MOTION_OBJECT::MOTION_KIT); },
    [] { return TEST::FAKE_MOTION_OBJECT::Create(TEST::FAKE_MOTION_OBJECT::MOTION_KIT_DATA); },
    [] { return TEST::FAKE_MOTION_OBJECT::Create(TEST::FAKE_MOTION_OBJECT::ADDRESS); },
    [] { return Made(KSERV::SOUND_DATA::GetClassDescriptor()); },
    [] { return Made(SINT::SCRIPT_SOUND::GetClassDescriptor()); },
    [] { return Made(SINT::PAD_BUFFER::GetClassDescriptor()); },
    [] { return Made(SINT::PAD_CONFIG::GetClassDescriptor()); },
    // LIVE_AREA: the area that the scene of the fixed rows belongs to.
    [] { return Made(SINT::AREA::GetClassDescriptor()); },
    [] { return Made(SINT::SCENE::GetClassDescriptor()); },
    [] { return Made(SINT::EVENT_PROCESSOR::GetClassDescriptor()); },
    [] { return Made(SINT::SCRIPT_WAY_POINT::GetDescriptor()); },
    [] { return Made(SINT::SCRIPT_PLANE::GetClassDescriptor()); },
    [] { return SINT::SCRIPT_CAMERA::Create(); },
    &ObjectWithPartner,
    [] { return Made(KCOM::GetCatalogDescriptor()); },
    &Notifier,
    // What characters take: catalogs, skins, materials, another character,
    // a watch.
    [] { return LiveFigure() != nullptr ? LiveFigure()->catalog : COM_INSTANCE(); },
    [] { return LiveFigure() != nullptr ? LiveFigure()->skin : COM_INSTANCE(); },
    [] { return LiveFigure() != nullptr ? LiveFigure()->material : COM_INSTANCE(); },
    [] { return LiveFigure() != nullptr ? LiveFigure()->sourceNode : COM_INSTANCE(); },
    [] { return SINT::CHARACTER::Create(COM_INSTANCE()); },
    [] { return TEST::FAKE_CHARACTER_PART::Create(TEST::FAKE_CHARACTER_PART::WATCH); },
    [] { return Made(M3D::IHM_ELEMENT_QUAD::GetClassDescriptor()); },
    [] { return SINT::SCRIPT_INTERFACE_3D::Create(); },
    [] { return Made(SINT::SCRIPT_ZONE::GetClassDescriptor()); },
    &TrackOfTwoKeys,
    [] { return Made(SINT::JOYPAD_TRACK::GetClassDescriptor()); },
    [] { return Made(SINT::ENTITY_ANIM::GetClassDescriptor()); },
    // What anim actions take: another anim action to offer.
    [] { return AnimActionOfGesture(3, false); },
    [] { return Made(SINT::STICK_POS_DISPLAY::GetClassDescriptor()); },
    [] { return Made(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor()); },
    [] { return Made(M3D::VIEWPORT::GetClassDescriptor()); },
    // What script viewports take: textures, filters, other viewports.
    [] { return Made(KSERV::TEXTURE_NEW::GetDescriptor()); },
    [] { return Made(M3D::FILTER::GetClassDescriptor()); },
    [] { return SINT::SCRIPT_VIEWPORT::Create(); },
    // What viewport lists take besides: a viewport outside the screen, a
    // list and a layout.
    [] {
      COM_INSTANCE outside = SINT::SCRIPT_VIEWPORT::Create();
      if (SINT::SCRIPT_VIEWPORT* v = SINT::SCRIPT_VIEWPORT::From(outside)) v->SetRect(-20.0f, 0.0f, 50.0f, 50.0f);
      return outside;
    },
    &LetterboxViewportList,
    [] {
      COM_INSTANCE layout = SINT::VIEWPORT_LAYOUT::Create();
      if (SINT::VIEWPORT_LAYOUT* l = SINT::VIEWPORT_LAYOUT::From(layout)) {
        l->AddViewport({0.0f, 0.0f, 1.0f, 1.0f, true});
        l->AddViewport({0.25f, 0.25f, 0.5f, 0.5f, false});
        l->SetMainViewportIndex(1);
      }
      return layout;
    },
    // What the stick displays take as their picture.
    [] { return Made(M3D::MATERIAL::GetClassDescriptor()); },
    // What texts and dialogue lines take: a font, a localisation container.
    [] { return Made(M3D::DISPLAY_FONT::GetClassDescriptor()); },
    [] {
      COM_INSTANCE texts(KSERV::LOCALIZATION_CONTAINER::GetDescriptor()->CreateInstance(nullptr));
      if (auto* container = dynamic_cast<KSERV::LOCALIZATION_CONTAINER*>(texts.GetCommunicator(0)))
        container->AddAllLanguages();
      return texts;
    },
    // What way-point graphs take besides way points: a spline, a graph.
    [] { return SINT::SPLINE::Create(); },
    &GraphOfThree,
    // What zone banks take besides the area: a world.
    [] { return Made(SINT::WORLD::GetClassDescriptor()); },
    // What shot bank elements take: a shot and a test path.
    &ShotWithKeys<SINT::SHOT>,
    &ShotWithKeys<SINT::CSSHOT>,
    // What gameplays take besides entities and zones: a camera system.
    &ChaseWithCamera,
    // What camera systems take besides entities, cameras and viewports: a
    // camera icon, a zone bank, a plane bank, a repulsor bank.
    [] { return SINT::SCRIPT_CAMERA_ICO::Create(); },
    &ZoneBankOfTwo,
    &PlaneBankOfOne,
    &RepulsorBankWithBox,
    // What automata take: a state.
    [] { return Made(SINT::AUTOMAT_STATE::GetClassDescriptor()); },
};
constexpr size_t LIVE_AREA = 20;

// The live objects made so far (null where none was asked for yet).
std::vector<COM_INSTANCE> g_live;
std::vector<bool> g_liveMade;

const COM_INSTANCE& LiveArea() { return GetLiveObject(LIVE_AREA); }


// The class a row stands for: its descriptor's, or for a class made
// concrete here, the engine class it derives from.
const KCOM::CLASS_DESCRIPTOR* CoveredClass(const CLASS_ROW& row) {
  KCOM::CLASS_DESCRIPTOR* descriptor = row.descriptor();
  if (descriptor == &s_methodGameplay || descriptor == &s_methodSequence || descriptor == &s_methodPrompt)
    return descriptor->GetParent();
  return descriptor;
}

// The documents folder of the process's calls (save games, profiles): a
// scratch folder, emptied after each run and removed at exit, so that no
// call writes into the user's own.
std::string g_documents;
void RemoveDocuments() {
  std::error_code ignored;
  std::filesystem::remove_all(g_documents, ignored);
}

// The singleton classes that had their instance when the classes were first
// prepared: those a run makes besides (the display, its manager, the game
// settings ...) go with the run's objects, so that no run starts from what
// an earlier one left.
std::set<KCOM::SINGLETON_DESCRIPTOR*> g_singletonsBefore;

void NoteSingletonsBefore() {
  for (KCOM::CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList()) {
    KCOM::SINGLETON_DESCRIPTOR* singleton = descriptor->AsSingleton();
    if (singleton != nullptr && singleton->HasInstance()) g_singletonsBefore.insert(singleton);
  }
}

// Deletes the instances made since, the last registered first (a class of
// a higher library before the one below it that it uses), and then again
// while a deletion made another.
void DeleteSingletonsMadeSince() {
  for (int32_t pass = 0; pass < 4; ++pass) {
    bool deleted = false;
    const std::vector<KCOM::CLASS_DESCRIPTOR*>& classes = GetClassDescriptorList();
    for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
      KCOM::SINGLETON_DESCRIPTOR* singleton = (*it)->AsSingleton();
      if (singleton == nullptr || !singleton->HasInstance() || g_singletonsBefore.count(singleton) != 0) continue;
      if (singleton->GetInstancePointer() == nullptr || (*it)->GetNativeDescriptor() != *it) continue;
      singleton->DeleteInstance();
      deleted = true;
    }
    if (!deleted) return;
  }
}

// The motion links the makers' entities and characters call, installed
// once: they record every call.
TEST::INSTALLED_MOTION_LINK* g_motion = nullptr;
TEST::INSTALLED_CHARACTER_MOTION_LINK* g_characterMotion = nullptr;

}  // namespace

void PrepareScriptClasses() {
  if (g_motion == nullptr) {
    g_documents = (std::filesystem::temp_directory_path() / ("vyn-script-calls-" + std::to_string(::getpid()))).string();
    std::error_code ignored;
    std::filesystem::create_directories(g_documents, ignored);
    ::setenv("XDG_DOCUMENTS_DIR", g_documents.c_str(), 1);
    std::atexit(&RemoveDocuments);
    g_motion = new TEST::INSTALLED_MOTION_LINK();
    g_characterMotion = new TEST::INSTALLED_CHARACTER_MOTION_LINK();
    TEST::PLAIN_SCRIPT_ENTITY::GetClassDescriptor();
    TEST::FAKE_MOTION_OBJECT::GetClassDescriptor();
    TEST::FAKE_ENTITY_BEHAVIOUR::GetClassDescriptor();
    TEST::FAKE_CHARACTER_PART::GetClassDescriptor();
    GetScriptClassRows();
    NoteSingletonsBefore();
  }
}

// The rows of kClasses, then, by class id, a row without shapes or maker
// for every other class of the registry with a method a script may call.
const std::vector<SCRIPT_CLASS_ROW>& GetScriptClassRows() {
  static const std::vector<SCRIPT_CLASS_ROW> rows = [] {
    std::vector<SCRIPT_CLASS_ROW> made;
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

size_t GetFixedScriptClassRowCount() { return std::size(kClasses); }

COM_INSTANCE MakeScriptClassObject(const SCRIPT_CLASS_ROW& row) {
  return row.make != nullptr ? row.make() : MadeByClass(row.descriptor);
}

void LetGoAsAScript(COM_INSTANCE& object) {
  COM_HANDLE* const handle = object.GetHandle();
  if (handle == nullptr) return;
  SCRIPT_WORDS::TakeScriptCount(handle);
  object.Clear();
  SCRIPT_WORDS::GiveBackScriptCount(handle);
}

size_t GetLiveObjectCount() { return std::size(kLive); }

const COM_INSTANCE& GetLiveObject(size_t index) {
  static const COM_INSTANCE none;
  if (index >= std::size(kLive)) return none;
  if (g_live.empty()) {
    g_live.resize(std::size(kLive));
    g_liveMade.assign(std::size(kLive), false);
  }
  if (!g_liveMade[index]) {
    g_liveMade[index] = true;
    g_live[index] = kLive[index]();
  }
  return g_live[index];
}

void ReleaseScriptClassObjects() {
  // What the game layer's per-frame lists hold (shots and movies started,
  // texts shown, timers ...) waits for the frames to end it, and no frame
  // is drawn here: it goes with the run, as when the game ends, and so
  // does what the calls posted for a message loop that does not run here.
  SINT::SCRIPT_MANAGER::ClearAll();
  SINT::SCRIPT_TEXT::ClearShownTexts();
  PLATFORM::DiscardMessages();
  // The text symbols a run defined stay until a script empties their
  // lists (the 3D engine's method 24): they go with the run.
  M3D::TEXT_PARSER::ClearSymbols();
  // Entities first: they hold the others.
  for (COM_INSTANCE& object : g_live) LetGoAsAScript(object);
  g_live.clear();
  g_liveMade.clear();
  // An anim chain holds itself together through counted references (as a
  // script's chain does until the script unlinks it): every live anim is
  // unlinked.
  g_animChain[0].Clear();
  g_animChain[1].Clear();
  std::vector<COM_INSTANCE> anims;
  for (KCOM::CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList()) {
    KCOM::COMMUNICATOR_DESCRIPTOR* communicator = descriptor->AsCommunicator();
    if (communicator == nullptr || !descriptor->IsKindOf(SINT::ANIM_ABC::CLASS_ID)) continue;
    KCOM::COM_ITERATOR iterator;
    communicator->GetHandleIterator(iterator);
    for (bool more = iterator.GetCurrentHandle() != nullptr; more; more = iterator.Next())
      if (iterator.GetCurrentHandle()->IsLoaded()) anims.emplace_back(iterator.GetCurrentHandle());
  }
  for (const COM_INSTANCE& anim : anims)
    if (auto* object = dynamic_cast<SINT::ANIM_ABC*>(anim.GetCommunicator(0))) object->Unlink();
  anims.clear();
  // What every basic loading screen shows, made by the run's calls (a
  // picture's method, a loading phase), whichever way made it: the script
  // loading screen's end lets it go, and that screen may outlive the run.
  SINT::BASIC_LOADING_SCREEN_UI::ReleaseClassState();
  for (TEST::LIVE_SAMPLE_CHARACTER& figure : g_figures) TEST::ReleaseLiveSampleCharacter(figure);
  g_figures.clear();
  g_liveFigure = nullptr;
  // What waits for the display after next (no frame is drawn here).
  if (DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer()) display->FlushDeferredDeletes();
  M3D::BEHAVIOR_MANAGER::DeleteInstance();
  if (M3D::COLLISION_MANAGER::GetInstancePointer() != nullptr) M3D::COLLISION_MANAGER::DestroyInstance();
  DeleteSingletonsMadeSince();
  // What the motion links recorded of the run's calls.
  if (g_motion != nullptr) std::vector<std::string>().swap(g_motion->link.calls);
  if (g_characterMotion != nullptr) std::vector<std::string>().swap(g_characterMotion->link.calls);
  // The files the run wrote.
  if (!g_documents.empty()) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(g_documents, ignored))
      std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace VYN::FUZZ
