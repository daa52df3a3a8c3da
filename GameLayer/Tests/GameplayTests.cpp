// The gameplays' base through a gameplay class of the tests' own
// (TEST_GAMEPLAY, class 6810, whose descriptor also gives method 24 a body
// of its own, as a script class deriving from a gameplay would) and a
// camera system whose kind the test chooses (KIND_CAM_SYSTEM, class 6811):
// raw events of the scripted pad through the remap and the dispatch table,
// the keys, the camera commands by kind with their dead zones and the
// shared mode latches, recentring, the free look, the frame walk with
// pauses and gameplays made or destroyed during it, SetActive and the
// collision settings, entity and camera-system changes, the stairs frame
// from the bone cameras' zone events, the heading offset and the strafe,
// script methods 16 to 53, the stored image and the links installed at
// start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/CameraIcon.h"
#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/CameraSystem/CamSystemLinks.h"
#include "GameLayer/Sources/CameraSystem/ChaseSystem.h"
#include "GameLayer/Sources/CameraSystem/FirstPersonSystem.h"
#include "GameLayer/Sources/CameraSystem/PlaneSystem.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Gameplay/GameplayAbc.h"
#include "GameLayer/Sources/Gameplay/GameplayLinks.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Input/Keyboard.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/Pad/PadConfig.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Shell/ShellLinks.h"
#include "GameLayer/Sources/World/WorldLinks.h"
#include "GameLayer/Sources/Zone/ScriptZone.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/Input/Input.h"
#include "TestKit/Sources/CharacterMotionFakes.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/EntityMotionFakes.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/InputDeviceFakes.h"
#include "TestKit/Sources/SampleCharacterBuilder.h"
#include "TestKit/Sources/ScriptEntityFakes.h"

namespace VYN::TEST {
namespace {

using SINT::CAM_SYSTEM_ABC;
using SINT::GAMEPLAY_ABC;
using SINT::SCRIPT_CAMERA;
using LINES = std::vector<std::string>;

// The %g form drops trailing zeros, so an angle of zero reads as 0 and matches the expected line
// "mode from angle 0", where std::to_string would give 0.000000. It keeps six significant digits,
// so a test that reads the number back has to allow a small tolerance.
std::string GameplayNum(float v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", v);
  return text;
}

// ---------------------------------------------------------------- the tests' classes

class TEST_GAMEPLAY : public GAMEPLAY_ABC {
 public:
  // The same number ties together the class's descriptor, its registered image layout and the
  // object that the image test writes to a databank and finds again.
  static constexpr int32_t CLASS_ID = 6810;

  TEST_GAMEPLAY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : GAMEPLAY_ABC(descriptor, handle) {}
  // Destruction leaves a line in the log, which is how the walk test sees when an object went. The
  // log must therefore outlive the gameplay or be detached first, and TearDown detaches it.
  ~TEST_GAMEPLAY() override { Note("gone"); }

  // The callback has to stay the last step. In the walk test it releases the reference that keeps
  // this very object alive, so touching a member after it returns would touch a destroyed
  // gameplay.
  void Update() override {
    ++updates;
    Note("update");
    if (onUpdate) onUpdate();
  }
  // Only notes the event. In the pad test this line comes after the lines of the commands the same
  // event caused, as in "yaw 700" followed by "input 8 0 700", so the log also fixes the order of
  // dispatch and gameplay.
  void OnInputEvent(int32_t kind, int32_t sub, int32_t value) override {
    Note("input " + std::to_string(kind) + " " + std::to_string(sub) + " " + std::to_string(value));
  }
  // Lets a test choose what the walk does with a paused gameplay: with true it gets
  // UpdateWhilePaused in place of Update, with false neither of the two.
  bool UpdatesWhilePaused() override { return whilePaused; }
  void UpdateWhilePaused() override { Note("paused step"); }
  // This override and the command overrides below note first and then call the base. What the base
  // does to the camera system is therefore logged after the command that caused it, and the real
  // behaviour stays under test.
  void UpdateCamera() override {
    Note("camera");
    GAMEPLAY_ABC::UpdateCamera();
  }
  void SetDistanceInput(int32_t a) override {
    Note("distance " + std::to_string(a));
    GAMEPLAY_ABC::SetDistanceInput(a);
  }
  void SetYawInput(int32_t a) override {
    Note("yaw " + std::to_string(a));
    GAMEPLAY_ABC::SetYawInput(a);
  }
  void CameraCommandUp(int32_t a) override {
    Note("up " + std::to_string(a));
    GAMEPLAY_ABC::CameraCommandUp(a);
  }
  void CameraCommandDown(int32_t a) override {
    Note("down " + std::to_string(a));
    GAMEPLAY_ABC::CameraCommandDown(a);
  }
  void CameraCommandHeightUp(int32_t a) override {
    Note("height up " + std::to_string(a));
    GAMEPLAY_ABC::CameraCommandHeightUp(a);
  }
  void CameraCommandHeightDown(int32_t a) override {
    Note("height down " + std::to_string(a));
    GAMEPLAY_ABC::CameraCommandHeightDown(a);
  }

  // Without a log nothing is recorded, so an object built outside the helpers, such as the one
  // loaded from a databank, stays silent. With a name the line becomes "a update", which lets
  // several gameplays share one log and still be told apart.
  void Note(const std::string& line) {
    if (log != nullptr) log->push_back(name.empty() ? line : name + " " + line);
  }

  std::string name;
  // Borrowed, not owned: NewGameplay points it at the test's m_log. It is null after construction,
  // so whatever the constructor does leaves no line.
  std::vector<std::string>* log = nullptr;
  // Run at the end of Update. The tests store lambdas that capture their local variables by
  // reference, so it must be emptied before those variables are used again after the test body;
  // TearDown does this.
  std::function<void()> onUpdate;
  bool whilePaused = false;
  int32_t updates = 0;
};

// A camera system reporting the kind the test gives and noting the calls a
// gameplay makes.
class KIND_CAM_SYSTEM : public CAM_SYSTEM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6811;

  KIND_CAM_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_SYSTEM_ABC(descriptor, handle) {}

  // The gameplay picks its reaction to a camera command by this value, so one class can stand for
  // a zone, shot, chase or free camera system. Where a test needs the real rates or look offsets,
  // it creates the real system instead.
  int32_t GetSystemKind() override { return kind; }
  void ComputeCamera() override {}
  void FrameUpdate() override {}
  void ShowDebug(const COM_INSTANCE&) override {}
  void HideDebug(const COM_INSTANCE&) override {}
  // Notes the turn and then lets the base make it, so a test can check both that the call arrived
  // and that the mode moved. The same holds for the other noting overrides of this class.
  void TurnModeForward() override {
    Note("turn forward");
    CAM_SYSTEM_ABC::TurnModeForward();
  }
  void TurnModeBack() override {
    Note("turn back");
    CAM_SYSTEM_ABC::TurnModeBack();
  }
  // The angle goes into the log line as text. The recentring test cuts it out again and compares
  // it as a number.
  void SetModeFromAngle(float angle) override {
    Note("mode from angle " + GameplayNum(angle));
    CAM_SYSTEM_ABC::SetModeFromAngle(angle);
  }
  void Activate() override {
    Note("activate");
    CAM_SYSTEM_ABC::Activate();
  }
  void Deactivate() override {
    Note("deactivate");
    CAM_SYSTEM_ABC::Deactivate();
  }
  // Tells a cleared target from a set one. A target that changes without any such line was
  // assigned directly, and several tests rely on that difference, for instance after
  // ReleaseEntity.
  void SetTarget(const COM_INSTANCE& target) override {
    Note(target.IsNull() ? "target none" : "target");
    CAM_SYSTEM_ABC::SetTarget(target);
  }

  void Note(const std::string& line) {
    if (log != nullptr) log->push_back(line);
  }

  int32_t kind = KIND_ZONE;
  std::vector<std::string>* log = nullptr;
};

// Declared ahead because each side needs the other: the descriptors below take these functions'
// addresses, while the function bodies name the descriptors as template arguments.
void InitTestGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitKindCamSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// A static object, so the class is in the registry before a test runs and InitAllClassDescriptors
// initialises it along with the rest. Naming GAMEPLAY_ABC as parent gives it the script methods 16
// to 53, which CallGameplay then reaches through this descriptor.
KCOM::COMMUNICATOR_DESCRIPTOR s_testGameplayDescriptor(VYN_STRING(""), TEST_GAMEPLAY::CLASS_ID, nullptr,
                                                       static_cast<int32_t>(sizeof(TEST_GAMEPLAY)),
                                                       &InitTestGameplayClass, VYN_STRING(""),
                                                       GAMEPLAY_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_kindCamSystemDescriptor(VYN_STRING(""), KIND_CAM_SYSTEM::CLASS_ID, nullptr,
                                                        static_cast<int32_t>(sizeof(KIND_CAM_SYSTEM)),
                                                        &InitKindCamSystemClass, VYN_STRING(""),
                                                        CAM_SYSTEM_ABC::GetClassDescriptor());

// Uses the base's image size and the base's layout builder, because the members added by the test
// class, such as its name and log, are not part of the stored state. They keep their constructor
// values in a loaded object.
const KCORE::REGISTERED_IMAGE_LAYOUT s_testGameplayImage(KCORE::IMAGE_FAMILY_CLASS, TEST_GAMEPLAY::CLASS_ID,
                                                         GAMEPLAY_ABC::IMAGE_SIZE, "TEST_GAMEPLAY",
                                                         &GAMEPLAY_ABC::BuildImageLayout);

// The script class's own body of method 24 (the run button).
int32_t ScriptRunButton(void* self, void*, void* arguments) {
  // A script method receives its object as a pointer to a reference, not to the object itself, and
  // its arguments as raw packed bytes. The value is copied out with memcpy because the block
  // promises no alignment, and a call without arguments counts as 0.
  auto* reference = static_cast<COM_INSTANCE*>(self);
  int32_t value = 0;
  if (arguments != nullptr) std::memcpy(&value, arguments, 4);
  // The cast yields null for a gameplay of another class, in which case nothing is noted. The body
  // does not call the base's run-button method, so the log line is its whole effect.
  if (auto* gameplay = dynamic_cast<TEST_GAMEPLAY*>(GAMEPLAY_ABC::From(*reference)))
    gameplay->Note("script run " + std::to_string(value));
  return 0;
}

void InitTestGameplayClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<TEST_GAMEPLAY, &s_testGameplayDescriptor>(descriptor);
  // Replaces the body under number 24 for this class alone, while the number stays the parent's.
  // The pad test then finds "script run 1" for button 0, which proves that the dispatch goes
  // through the method table and not straight to the C++ function.
  descriptor->OverrideMethod(GAMEPLAY_ABC::METHOD_SET_RUN_BUTTON, &ScriptRunButton);
}
void InitKindCamSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<KIND_CAM_SYSTEM, &s_kindCamSystemDescriptor>(descriptor);
}

// Gives a borrowed pointer, or null when the reference is empty or names something else. TearDown
// depends on the null, because tests may already have cleared entries of m_gameplays.
TEST_GAMEPLAY* Gameplay(const COM_INSTANCE& reference) {
  return dynamic_cast<TEST_GAMEPLAY*>(GAMEPLAY_ABC::From(reference));
}

// Script method n of the gameplay with a packed argument block.
template <typename RESULT = int32_t>
RESULT CallGameplay(const COM_INSTANCE& gameplay, int32_t n, const void* arguments = nullptr) {
  // The result starts at zero or false, so a method that writes nothing is read as that. This
  // helper suits plain values; a method that answers with a reference needs prepared storage, as
  // the test of the system getters shows.
  RESULT result{};
  // A local copy, because the method takes a pointer it may write through. It also keeps the
  // gameplay alive during the call.
  COM_INSTANCE self(gameplay);
  s_testGameplayDescriptor.CallMethod(n, &self, &result, const_cast<void*>(arguments));
  return result;
}

// ---------------------------------------------------------------- fixture

class GameplayTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A static local is initialised once per process, so the script types and class descriptors
    // are set up for the first test and reused by later ones. The hooks and latches below are set
    // for each test instead, since TearDown takes them away again.
    static const bool initialised = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    SINT::InstallScriptEntityHooks();
    SINT::InstallCameraHooks();
    SINT::SetCameraSystemsFrozen(0);
    m_entityMotion = std::make_unique<INSTALLED_MOTION_LINK>();
    m_time = FAKE_TIME::Install(1000.0f);
    // The latches are static and shared by all gameplays, so a press left unreleased in one test
    // would swallow the first press of the next. They are cleared here and once more in TearDown.
    GAMEPLAY_ABC::ClearModeLatches();
  }
  void TearDown() override {
    // Detaching comes before any release. The destructor writes "gone" to the log, and the
    // callbacks refer to variables of a test body that has already ended, so neither may be
    // reachable when the references are dropped. Entries the test cleared itself give null and are
    // skipped.
    for (COM_INSTANCE& gameplay : m_gameplays)
      if (TEST_GAMEPLAY* g = Gameplay(gameplay)) {
        g->log = nullptr;
        g->onUpdate = nullptr;
      }
    for (COM_INSTANCE& system : m_systems)
      if (auto* s = dynamic_cast<KIND_CAM_SYSTEM*>(CAM_SYSTEM_ABC::From(system))) s->log = nullptr;
    // Gameplays go before camera systems and entities. A gameplay destroyed while it drives an
    // entity still gives back that entity's collision settings and takes its camera system off the
    // list, so both should exist until it is gone.
    m_gameplays.clear();
    m_systems.clear();
    m_objects.clear();
    ReleaseLiveSampleCharacter(m_figure);
    GAMEPLAY_ABC::ClearModeLatches();
    CAM_SYSTEM_ABC::ClearCameraSystemList();
    SINT::GAME_CONFIG::DeleteInstance();
    m_entityMotion.reset();
    m_motion.reset();
    SINT::UninstallScriptEntityHooks();
    // Passing null uninstalls these links. They are global, so one left in place would carry this
    // test's objects into the next test.
    SINT::CAMERA_ICONS::Install(nullptr);
    SINT::SHELL_CAMERA_LINK::Install(nullptr);
    SINT::SHELL_GAMEPLAY_LINK::Install(nullptr);
    SINT::CAMERA_SYSTEMS::Install(nullptr);
    SINT::GAMEPLAYS::Install(nullptr);
    SINT::WORLD_PLAYER_LINK::Install(nullptr);
    SINT::DISPLAY::DeleteInstance();
    // Asks for the pointer first, because many tests never make a collision manager and there is
    // then none to destroy.
    if (M3D::COLLISION_MANAGER::GetInstancePointer() != nullptr) M3D::COLLISION_MANAGER::DestroyInstance();
    UnloadEverything();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DATABANK_TEST::TearDown();
  }

  // The entry in m_gameplays owns the object and the returned pointer is borrowed, so clearing
  // that entry destroys the gameplay unless the caller took the optional reference as well. Tests
  // that check destruction leave the reference out. The name and log are set after creation.
  TEST_GAMEPLAY* NewGameplay(const std::string& name = "", COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE gameplay;
    EXPECT_TRUE(gameplay.CreateNewFromDescriptor(&s_testGameplayDescriptor, VYN_STRING("")));
    m_gameplays.push_back(gameplay);
    if (reference != nullptr) *reference = gameplay;
    TEST_GAMEPLAY* g = Gameplay(gameplay);
    if (g != nullptr) {
      g->name = name;
      g->log = &m_log;
    }
    return g;
  }
  // The caller's reference and the entry in m_systems both keep the system alive, so it survives a
  // gameplay that is destroyed. The newest system is at the back of the vector, where some tests
  // pick it up.
  KIND_CAM_SYSTEM* NewSystem(int32_t kind, COM_INSTANCE& reference) {
    EXPECT_TRUE(reference.CreateNewFromDescriptor(&s_kindCamSystemDescriptor, VYN_STRING("")));
    m_systems.push_back(reference);
    auto* s = dynamic_cast<KIND_CAM_SYSTEM*>(CAM_SYSTEM_ABC::From(reference));
    if (s != nullptr) {
      s->kind = kind;
      s->log = &m_log;
    }
    return s;
  }
  SCRIPT_CAMERA* NewCamera(COM_INSTANCE& reference) {
    reference = SCRIPT_CAMERA::Create();
    m_objects.push_back(reference);
    return SCRIPT_CAMERA::From(reference);
  }
  SINT::SCRIPT_CAMERA_ICO* NewCameraIcon(COM_INSTANCE& reference) {
    reference = SINT::SCRIPT_CAMERA_ICO::Create();
    m_objects.push_back(reference);
    return SINT::SCRIPT_CAMERA_ICO::From(reference);
  }
  // A controlled entity that is no character (its node has an entity).
  SINT::SCRIPT_ENTITY_ABC* NewEntity(COM_INSTANCE& reference) { return NewCamera(reference); }
  // A gameplay driving a system of the kind, with a camera and an entity,
  // switched on.
  TEST_GAMEPLAY* ActiveGameplay(int32_t kind, COM_INSTANCE* system = nullptr, const std::string& name = "") {
    // The entity has to be set before SetActive, which refuses to switch on without one. The local
    // references end with this function, and the fixture's vectors keep the objects alive.
    // Clearing the log last discards the lines of the set-up, so a caller sees just what it
    // triggers; it also erases earlier lines the caller may want.
    TEST_GAMEPLAY* g = NewGameplay(name);
    COM_INSTANCE s, camera, entity;
    KIND_CAM_SYSTEM* cams = NewSystem(kind, s);
    NewCamera(camera);
    cams->SetCamera(camera);
    NewEntity(entity);
    g->SetCameraSystem(s);
    g->SetEntity(entity);
    g->SetActive(true);
    if (system != nullptr) *system = s;
    m_log.clear();
    return g;
  }
  // A character of the sample figure, in no world, with two script cameras
  // standing in for its bone cameras.
  SINT::CHARACTER* NewCharacter(COM_INSTANCE& reference, COM_INSTANCE& bone1, COM_INSTANCE& bone2) {
    std::string why;
    EXPECT_TRUE(BuildLiveSampleCharacter(m_figure, 4, &why)) << why;
    reference = SINT::CHARACTER::Create(m_figure.catalog);
    m_objects.push_back(reference);
    SINT::CHARACTER* character = SINT::CHARACTER::From(reference);
    // Returns null when the character could not be made, so a test has to assert the pointer
    // before using it. The bone cameras are put in after ActivateNode, directly into the
    // character's own handles, so that zone events sent by them are recognised.
    if (character == nullptr) return nullptr;
    character->ActivateNode();
    NewCamera(bone1);
    NewCamera(bone2);
    *character->GetFirstBoneCameraHandle() = bone1;
    *character->GetSecondBoneCameraHandle() = bone2;
    return character;
  }
  // A zone whose trigger has the reference angle.
  COM_INSTANCE NewZone(float angle) {
    COM_INSTANCE zone;
    EXPECT_TRUE(zone.CreateNewFromDescriptor(SINT::SCRIPT_ZONE::GetClassDescriptor(), VYN_STRING("")));
    m_objects.push_back(zone);
    if (SINT::SCRIPT_ZONE* z = SINT::SCRIPT_ZONE::From(zone)) {
      z->SetBox(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 50.0f, 50.0f, 50.0f);
      // In radians, as the rotations in the stairs tests show. This angle decides the frame a
      // gameplay takes from the zone.
      z->SetTriggerAngle(angle);
    }
    return zone;
  }

  FAKE_TIME* m_time = nullptr;
  // Held by pointers so that TearDown can remove the links at a chosen moment, after the objects
  // that use them. The character's link stays null unless a test installs it, and resetting a null
  // pointer does nothing.
  std::unique_ptr<INSTALLED_MOTION_LINK> m_entityMotion;
  std::unique_ptr<INSTALLED_CHARACTER_MOTION_LINK> m_motion;
  LIVE_SAMPLE_CHARACTER m_figure;
  LINES m_log;
  // These three vectors own what the helpers create. Tests use their positions too: the back is
  // the newest object, and clearing an entry destroys its object without shifting the others.
  std::vector<COM_INSTANCE> m_gameplays;
  std::vector<COM_INSTANCE> m_systems;
  std::vector<COM_INSTANCE> m_objects;
};

// ---------------------------------------------------------------- the scripted pad

// A pad of the fake input service (X, Y, Rx, Rz, Ry, a hat, 12 buttons,
// after a keyboard) whose observer calls the gameplay.
class GameplayPadTest : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    // Observers hear events while the render window is active.
    RENDER_MANAGER::Create();
    SINT::INPUT_MANAGER::Instance();
    // The keyboard becomes device 0 and the pad device 1, and the rest of this fixture counts on
    // those numbers. It is installed after the input manager and deleted before it, in the reverse
    // order, by TearDown.
    m_input = new INSTALLED_FAKE_INPUT({FAKE_INPUT_DEVICE::Keyboard(256), FAKE_INPUT_DEVICE::Pad(true, 12)});
  }
  void TearDown() override {
    // The pads go first, while the fake input and its devices still exist.
    m_pads.clear();
    delete m_input;
    SINT::INPUT_MANAGER::DeleteInstance();
    KSERV::INPUT::DeleteInstance();
    RENDER_MANAGER::Release();
    GameplayTest::TearDown();
  }
  // Gives the gameplay a pad bound to the fake joypad, observed.
  void GivePad(TEST_GAMEPLAY* gameplay) {
    COM_INSTANCE pad;
    ASSERT_TRUE(pad.CreateNewFromDescriptor(SINT::PAD::GetClassDescriptor(), VYN_STRING("")));
    m_pads.push_back(pad);
    SINT::PAD* p = SINT::PAD::From(pad);
    ASSERT_NE(p, nullptr);
    // Device 0 is the keyboard, so a pad that has found the joypad must report 1. Otherwise the
    // events queued by the helper below would never arrive at it.
    ASSERT_EQ(p->GetDevice(), 1);
    // The callback is static, so the gameplay travels along as its user pointer. SetPad is needed
    // as well: it tells the gameplay which pad to leave when it is destroyed, and without that the
    // pad would keep a pointer to a dead object.
    p->AddObserverCallback(&GAMEPLAY_ABC::GameplayInputEvent, gameplay);
    gameplay->SetPad(pad);
  }
  // Queuing alone delivers nothing. The Frame call makes the input service read the device and
  // pass the event on, so the log can be checked as soon as this returns.
  void Event(int32_t type, int32_t number, int32_t value) {
    m_input->Device(1)->Queue(type, number, value);
    m_input->Frame();
  }

  INSTALLED_FAKE_INPUT* m_input = nullptr;
  std::vector<COM_INSTANCE> m_pads;
};

TEST_F(GameplayPadTest, RawPadEventsAreRemappedAndDispatchedByTheTable) {
  // A zone system with camera input: up and height up turn its mode, down
  // recentres it; the other buttons reach the methods by number (the run
  // button through the script class's own body).
  TEST_GAMEPLAY* g = ActiveGameplay(CAM_SYSTEM_ABC::KIND_ZONE);
  GivePad(g);
  using namespace KCORE;
  // Raw button 6 becomes 4 and runs the up command, which turns the mode back. Its release row
  // follows and logs no turn, since a value below 1 just clears the latch. Raw 4 becomes 5 and
  // recentres, which is a fixed series: deactivate, mode from the entity's angle, target,
  // activate. The entity is not turned, so that angle is 0.
  const struct {
    int32_t type;
    int32_t raw;
    int32_t value;
    LINES expected;
  } rows[] = {
      {OBJ_AXIS_X, 0, 300, {"input 3 0 300"}},
      {OBJ_AXIS_Y, 0, -200, {"input 4 0 -200"}},
      {OBJ_AXIS_RZ, 0, 700, {"yaw 700", "input 8 0 700"}},
      {OBJ_AXIS_RY, 0, -400, {"distance -400", "input 12 0 -400"}},
      // The default remap: raw 2 is button 0, 6 is 4, 4 is 5, 7 is 6, 5 is 7.
      {OBJ_BUTTON, 2, 1, {"script run 1", "input 9 0 1"}},
      {OBJ_BUTTON, 6, 1, {"up 1", "turn back", "input 9 4 1"}},
      {OBJ_BUTTON, 6, 0, {"up 0", "input 9 4 0"}},
      {OBJ_BUTTON, 4, 1, {"down 1", "deactivate", "mode from angle 0", "target", "activate", "input 9 5 1"}},
      {OBJ_BUTTON, 7, 1, {"height up 1", "turn forward", "input 9 6 1"}},
      {OBJ_BUTTON, 5, 1, {"height down 1", "input 9 7 1"}},
      // Chase only; other buttons and the hat reach only the gameplay.
      {OBJ_BUTTON, 8, 1, {"input 9 8 1"}},
      {OBJ_BUTTON, 11, 1, {"input 9 11 1"}},
      {OBJ_POV, 0, 9000, {"input 11 0 9000"}},
  };
  // The log is emptied before each event, so a row lists everything that single event caused, in
  // order. The gameplay itself carries over from row to row, which is why the axis values can be
  // read back after the loop.
  for (const auto& row : rows) {
    m_log.clear();
    Event(row.type, row.raw, row.value);
    EXPECT_EQ(m_log, row.expected) << row.type << " " << row.raw << " " << row.value;
  }
  // Each axis keeps its last value after later events of other kinds. A zone system makes no use
  // of yaw and distance as rates, yet the gameplay stores both inputs.
  EXPECT_EQ(g->GetAxisX(), 300);
  EXPECT_EQ(g->GetAxisY(), -200);
  EXPECT_EQ(g->GetYawInput(), 700);
  EXPECT_EQ(g->GetDistanceInput(), -400);

  // The game configuration's global pad configuration replaces the pad's
  // own: an empty one passes button 2 as it is.
  COM_INSTANCE config;
  ASSERT_TRUE(config.CreateNewFromDescriptor(SINT::PAD_CONFIG::GetClassDescriptor(), VYN_STRING("")));
  m_objects.push_back(config);
  SINT::GAME_CONFIG::Instance()->SetPadConfigOverride(config);
  // With the default remap raw 2 was button 0 and ran the script body. Now it stays 2, a button
  // that means something to a chase system but nothing to this zone system, so only the gameplay's
  // own line appears.
  m_log.clear();
  Event(OBJ_BUTTON, 2, 1);
  EXPECT_EQ(m_log, (LINES{"input 9 2 1"}));
  SINT::GAME_CONFIG::Instance()->SetPadConfigOverride(COM_INSTANCE());
}

TEST_F(GameplayPadTest, DisabledInputReachesNeitherTheDispatchNorTheGameplayAndInactiveOnesOnlyDispatch) {
  TEST_GAMEPLAY* g = ActiveGameplay(CAM_SYSTEM_ABC::KIND_ZONE);
  GivePad(g);
  // Boolean script arguments are passed as one byte, so a one-element char array is the whole
  // argument block.
  const char off[1] = {0};
  CallGameplay(m_gameplays.back(), GAMEPLAY_ABC::METHOD_SET_INPUT_ENABLED, off);
  EXPECT_FALSE(CallGameplay<bool>(m_gameplays.back(), GAMEPLAY_ABC::METHOD_IS_INPUT_ENABLED));
  Event(KCORE::OBJ_AXIS_X, 0, 900);
  Event(KCORE::OBJ_AXIS_RZ, 0, 900);
  Event(KCORE::OBJ_BUTTON, 6, 1);
  // Disabled input stops an event before any command or gameplay call, so the log is empty and the
  // stored axis and yaw stay at 0 as well.
  EXPECT_TRUE(m_log.empty());
  EXPECT_EQ(g->GetAxisX(), 0);
  EXPECT_EQ(g->GetYawInput(), 0);

  // Input back on, the gameplay switched off: the dispatch only.
  g->SetInputEnabled(true);
  g->SetActive(false);
  m_log.clear();
  Event(KCORE::OBJ_AXIS_RZ, 0, 900);
  // Switching the gameplay off is the weaker of the two switches: the dispatch still runs the yaw
  // command, but no "input" line follows because OnInputEvent is withheld.
  EXPECT_EQ(m_log, (LINES{"yaw 900"}));

  // A gameplay that goes leaves its pad's observer: the pad's next events
  // reach nobody.
  const COM_INSTANCE pad = g->GetPad();
  // The pad is copied out first so that it can still be reached after the gameplay is gone.
  // Clearing the vector's entry destroys the gameplay and logs "gone", which the next line removes
  // to leave the log ready for the pad's event.
  m_gameplays.back().Clear();
  m_log.clear();
  Event(KCORE::OBJ_AXIS_RZ, 0, 300);
  EXPECT_TRUE(m_log.empty());
  // The pointer no longer leads to an object and serves here as a key alone. False means no such
  // observer was found, so the gameplay's destructor had already removed the entry.
  EXPECT_FALSE(SINT::PAD::From(pad)->RemoveObserverCallback(&GAMEPLAY_ABC::GameplayInputEvent, g));
}

TEST_F(GameplayPadTest, OnAChaseCameraTheRightStickAndTheKeysSetRatesOutsideTheDeadZone) {
  TEST_GAMEPLAY* g = NewGameplay();
  COM_INSTANCE chaseRef, camera, entity;
  ASSERT_TRUE(chaseRef.CreateNewFromDescriptor(SINT::CHASE_SYSTEM::GetClassDescriptor(), VYN_STRING("")));
  m_systems.push_back(chaseRef);
  // A real chase system is used because the rates it receives are what is checked. The
  // kind-reporting test class has no rates to read.
  SINT::CHASE_SYSTEM* chase = SINT::CHASE_SYSTEM::From(chaseRef);
  NewCamera(camera);
  chase->SetCamera(camera);
  NewEntity(entity);
  g->SetCameraSystem(chaseRef);
  g->SetEntity(entity);
  g->SetActive(true);
  GivePad(g);
  // The keyboard's events reach the gameplay through its observer too (a
  // keyboard is no joypad: nothing is remapped).
  COM_INSTANCE keyboard;
  ASSERT_TRUE(keyboard.CreateNewFromDescriptor(SINT::KEYBOARD::GetClassDescriptor(), VYN_STRING("")));
  m_pads.push_back(keyboard);
  // The keyboard is kept in m_pads too, so it is released before the fake input. The pad was
  // attached by GivePad in the same way, and both devices now feed one gameplay.
  SINT::KEYBOARD::From(keyboard)->AddObserverCallback(&GAMEPLAY_ABC::GameplayInputEvent, g);

  // Distance: 500 is inside the dead zone, 501 moves at 10.02.
  Event(KCORE::OBJ_AXIS_RY, 0, 500);
  EXPECT_EQ(chase->GetDistanceRate(), 0.0f);
  EXPECT_EQ(g->GetDistanceInput(), 500);
  Event(KCORE::OBJ_AXIS_RY, 0, 501);
  // The rate is 20 times the axis over its maximum of 1000, so 501 gives 10.02. The dead zone is a
  // threshold and is not subtracted, which makes the rate jump from 0 to about 10 when the stick
  // leaves it.
  EXPECT_FLOAT_EQ(chase->GetDistanceRate(), 10.02f);
  EXPECT_EQ(chase->GetHeightRate(), 0.0f);
  // Numeric pad 6 held: yaw input 1000, yaw rate 1/6; released: 0 and 0.
  m_input->Device(0)->Queue(KCORE::OBJ_KEY, GAMEPLAY_ABC::KEY_NUMPAD_6, 0x80);
  m_input->Frame();
  // A key has no range, so a press counts as the full axis value 1000, and the yaw rate is that
  // value over 6000, or 1/6. The device reports 0x80 for a held key and 0 for its release.
  EXPECT_EQ(g->GetYawInput(), 1000);
  EXPECT_FLOAT_EQ(chase->GetYawRate(), 1.0f / 6.0f);
  m_input->Device(0)->Queue(KCORE::OBJ_KEY, GAMEPLAY_ABC::KEY_NUMPAD_6, 0);
  m_input->Frame();
  EXPECT_EQ(g->GetYawInput(), 0);
  EXPECT_EQ(chase->GetYawRate(), 0.0f);
  // Raw button 3 is button 1 after the remap (nothing); raw 1 is button 2,
  // which halves the rate factor on a press.
  const float factor = chase->GetRateFactor();
  Event(KCORE::OBJ_BUTTON, 3, 1);
  EXPECT_EQ(chase->GetRateFactor(), factor);
  Event(KCORE::OBJ_BUTTON, 1, 1);
  Event(KCORE::OBJ_BUTTON, 1, 0);
  // One press and one release leave the factor at half, so the release did not halve it again. Raw
  // 3 before it changed nothing, which shows that the remapped number counts and not the raw one.
  EXPECT_FLOAT_EQ(chase->GetRateFactor(), factor * 0.5f);
}

// ---------------------------------------------------------------- camera commands

TEST_F(GameplayTest, ZoneAndShotSystemsTurnTheirModeOncePerPressWithLatchesSharedByAllGameplays) {
  // Both kinds go through the same steps and must give the same log. The loop's steps end with
  // both latches at 0, so the second kind starts as the first did.
  for (int32_t kind : {CAM_SYSTEM_ABC::KIND_ZONE, CAM_SYSTEM_ABC::KIND_SHOT}) {
    SCOPED_TRACE(kind);
    COM_INSTANCE systemRef;
    TEST_GAMEPLAY* a = ActiveGameplay(kind, &systemRef, "a");
    TEST_GAMEPLAY* b = ActiveGameplay(kind, nullptr, "b");
    CAM_SYSTEM_ABC* system = CAM_SYSTEM_ABC::From(systemRef);
    // A known starting mode makes the turns readable: forward takes 0 to 2 and then 2 to 1, and
    // one turn back takes 1 to 2 again.
    system->SetMode(0);
    m_log.clear();
    // Held: one turn, however often the value repeats.
    a->CameraCommandHeightUp(1);
    a->CameraCommandHeightUp(1);
    a->CameraCommandHeightUp(5);
    EXPECT_EQ(system->GetMode(), 2);
    EXPECT_EQ(GAMEPLAY_ABC::GetModeForwardLatch(), 1);
    // The latch is everybody's: another gameplay's press turns nothing.
    b->CameraCommandHeightUp(1);
    // A value below 1 clears it; the next press turns again.
    a->CameraCommandHeightUp(0);
    EXPECT_EQ(GAMEPLAY_ABC::GetModeForwardLatch(), 0);
    a->CameraCommandHeightUp(1);
    EXPECT_EQ(system->GetMode(), 1);
    // The back latch is a second one.
    a->CameraCommandUp(1);
    a->CameraCommandUp(1);
    EXPECT_EQ(system->GetMode(), 2);
    EXPECT_EQ(m_log, (LINES{"a height up 1", "turn forward", "a height up 1", "a height up 5", "b height up 1",
                            "a height up 0", "a height up 1", "turn forward", "a up 1", "turn back", "a up 1"}));
    // Both latches are released before camera input goes off, since the commands then leave them
    // as they are. The later check for 0 therefore shows that a press without camera input does
    // not set one.
    a->CameraCommandUp(0);
    a->CameraCommandHeightUp(0);
    // Without camera input nothing turns and the latches stay.
    a->SetCameraInputEnabled(false);
    m_log.clear();
    a->CameraCommandUp(1);
    a->CameraCommandHeightUp(1);
    EXPECT_EQ(m_log, (LINES{"a up 1", "a height up 1"}));
    EXPECT_EQ(GAMEPLAY_ABC::GetModeBackLatch(), 0);
    EXPECT_EQ(system->GetMode(), 2);
  }
  // Other kinds do not turn their mode.
  for (int32_t kind : {CAM_SYSTEM_ABC::KIND_FIRST_PERSON, CAM_SYSTEM_ABC::KIND_FREE_CAMERA, CAM_SYSTEM_ABC::KIND_BASE}) {
    TEST_GAMEPLAY* g = ActiveGameplay(kind);
    g->CameraCommandUp(1);
    g->CameraCommandHeightUp(1);
    // The commands arrive, as their lines show, but no turn follows. Each gameplay here is new and
    // the helper has emptied the log, so exactly two lines remain.
    EXPECT_EQ(m_log, (LINES{"up 1", "height up 1"})) << kind;
  }
}

TEST_F(GameplayTest, CameraDownRecentresOnTheEntitysHeadingOnlyWhenActiveWithAnEntity) {
  // The angle handed over lies between 0 and a full turn. A heading of -90 degrees is therefore
  // expected as 4.712389, which is 2 pi less a quarter turn, and 200 degrees as 3.4906585 rather
  // than as a negative angle.
  const struct {
    float degrees;  // the entity's turn about y
    float yaw;      // the angle handed to SetModeFromAngle
  } rows[] = {{0.0f, 0.0f}, {90.0f, 1.5707964f}, {-90.0f, 4.712389f}, {200.0f, 3.4906585f}};
  for (const auto& row : rows) {
    COM_INSTANCE systemRef;
    TEST_GAMEPLAY* g = ActiveGameplay(CAM_SYSTEM_ABC::KIND_SHOT, &systemRef);
    g->GetEntityObject()->SetGlobalRotation(QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), row.degrees * 0.017453292f));
    m_log.clear();
    g->CameraCommandDown(1);
    ASSERT_EQ(m_log.size(), 5u) << row.degrees;
    EXPECT_EQ(m_log[1], "deactivate");
    // The number is what follows the fixed prefix. It went through a six-digit text form, and the
    // heading through a quaternion, so it is compared with a tolerance.
    EXPECT_NEAR(std::stof(m_log[2].substr(std::string("mode from angle ").size())), row.yaw, 1e-4f) << row.degrees;
    EXPECT_EQ(m_log[3], "target");
    EXPECT_EQ(m_log[4], "activate");
    CAM_SYSTEM_ABC* system = CAM_SYSTEM_ABC::From(systemRef);
    EXPECT_TRUE(system->IsModeChangedThisFrame());
    EXPECT_TRUE(system->IsChanged());
    EXPECT_TRUE(system->IsActive());
  }
  // A release, an inactive gameplay or none without an entity: nothing.
  TEST_GAMEPLAY* g = ActiveGameplay(CAM_SYSTEM_ABC::KIND_ZONE);
  // The release and the switching off are logged too, as "down 0" and "deactivate", so the log is
  // emptied after them. What remains is one ignored press while inactive, the "activate" of
  // switching on again, and one ignored press without an entity.
  g->CameraCommandDown(0);
  g->SetActive(false);
  m_log.clear();
  g->CameraCommandDown(1);
  g->SetActive(true);
  g->ReleaseEntity();
  g->CameraCommandDown(1);
  // Letting the entity go empties the system's target without SetTarget.
  EXPECT_EQ(m_log, (LINES{"down 1", "activate", "down 1"}));
  EXPECT_TRUE(CAM_SYSTEM_ABC::From(m_systems.back())->GetTargetHandle().IsNull());
}

TEST_F(GameplayTest, APlaneSystemTakesLookOffsetsAndTheLookFlagFromCommandsAndItsKey) {
  TEST_GAMEPLAY* g = NewGameplay();
  COM_INSTANCE planeRef, camera, entity;
  ASSERT_TRUE(planeRef.CreateNewFromDescriptor(SINT::PLANE_SYSTEM::GetClassDescriptor(), VYN_STRING("")));
  m_systems.push_back(planeRef);
  auto* plane = dynamic_cast<SINT::PLANE_SYSTEM*>(CAM_SYSTEM_ABC::From(planeRef));
  ASSERT_NE(plane, nullptr);
  NewCamera(camera);
  plane->SetCamera(camera);
  NewEntity(entity);
  g->SetCameraSystem(planeRef);
  g->SetEntity(entity);
  g->SetActive(true);
  EXPECT_TRUE(plane->IsActive());
  // SetActive has switched camera input on along with the gameplay. The commands below depend on
  // it, as the last part of this test shows by switching it off.
  EXPECT_TRUE(g->IsCameraInputEnabled());

  // A plane system treats the command value as an amount and not as a press. The offsets come out
  // as value / 256, so 512 gives 2 and -256 gives -1, with no latch involved.
  g->CameraCommandUp(512);
  g->CameraCommandHeightUp(-256);
  EXPECT_FLOAT_EQ(plane->GetVerticalLookOffset(), 2.0f);
  EXPECT_FLOAT_EQ(plane->GetHorizontalLookOffset(), -1.0f);
  // Down clears both offsets and holds the look flag while pressed.
  g->CameraCommandDown(1);
  EXPECT_EQ(plane->GetVerticalLookOffset(), 0.0f);
  EXPECT_EQ(plane->GetHorizontalLookOffset(), 0.0f);
  EXPECT_TRUE(plane->GetLookFlag());
  g->CameraCommandDown(0);
  EXPECT_FALSE(plane->GetLookFlag());

  // The plane-look key (the configuration's eighth key code) holds the flag.
  SINT::GAME_CONFIG::Instance()->SetKeyCode(8, 38);
  g->DispatchInputEvent(GAMEPLAY_ABC::EVENT_KEY, 38, 1);
  EXPECT_TRUE(plane->GetLookFlag());
  g->DispatchInputEvent(GAMEPLAY_ABC::EVENT_KEY, 39, 0);
  EXPECT_TRUE(plane->GetLookFlag());
  g->DispatchInputEvent(GAMEPLAY_ABC::EVENT_KEY, 38, 0);
  EXPECT_FALSE(plane->GetLookFlag());

  // Camera input off clears the flag and the offsets; commands then give 0.
  g->CameraCommandUp(512);
  g->DispatchInputEvent(GAMEPLAY_ABC::EVENT_KEY, 38, 1);
  // Switching camera input off must also undo what is already held, or the view would stay offset
  // with no command left to bring it back. The flag and an offset are set just before, so that
  // their clearing can be seen.
  g->SetCameraInputEnabled(false);
  EXPECT_FALSE(plane->GetLookFlag());
  EXPECT_EQ(plane->GetVerticalLookOffset(), 0.0f);
  g->CameraCommandUp(512);
  g->DispatchInputEvent(GAMEPLAY_ABC::EVENT_KEY, 38, 1);
  EXPECT_EQ(plane->GetVerticalLookOffset(), 0.0f);
  EXPECT_FALSE(plane->GetLookFlag());
}

TEST_F(GameplayTest, AChaseSystemTakesRatesFromTheAxesKeysAndButtonsOutsideTheDeadZone) {
  TEST_GAMEPLAY* g = NewGameplay();
  COM_INSTANCE chaseRef, camera, entity;
  ASSERT_TRUE(chaseRef.CreateNewFromDescriptor(SINT::CHASE_SYSTEM::GetClassDescriptor(), VYN_STRING("")));
  m_systems.push_back(chaseRef);
  SINT::CHASE_SYSTEM* chase = SINT::CHASE_SYSTEM::From(chaseRef);
  ASSERT_NE(chase, nullptr);
  NewCamera(camera);
  chase->SetCamera(camera);
  NewEntity(entity);
  g->SetCameraSystem(chaseRef);
  g->SetEntity(entity);
  // A chase system takes the entity without a bank.
  EXPECT_EQ(chase->GetTargetHandle().GetHandle(), entity.GetHandle());
  g->SetActive(true);
  const int32_t key = GAMEPLAY_ABC::EVENT_KEY;
  const int32_t button = GAMEPLAY_ABC::EVENT_BUTTON;
  // The rows build on one another, so a row lists the whole state after its event and not just
  // what changed. In the fourth row yaw 500 is inside the dead zone and gives no rate, while the
  // distance rate is still the -10.02 of the row before.
  const struct {
    int32_t kind, sub, value;
    float distanceRate, heightRate, yawRate, elevationRate;
    int32_t yawInput, distanceInput;
  } rows[] = {
      // The right stick: the dead zone is 500 (half the axis maximum).
      {GAMEPLAY_ABC::EVENT_AXIS_RY, 0, 500, 0.0f, 0.0f, 0.0f, 0.0f, 0, 500},
      {GAMEPLAY_ABC::EVENT_AXIS_RY, 0, 501, 10.02f, 0.0f, 0.0f, 0.0f, 0, 501},
      {GAMEPLAY_ABC::EVENT_AXIS_RY, 0, -501, -10.02f, 0.0f, 0.0f, 0.0f, 0, -501},
      {GAMEPLAY_ABC::EVENT_AXIS_RZ, 0, 500, -10.02f, 0.0f, 0.0f, 0.0f, 500, -501},
      {GAMEPLAY_ABC::EVENT_AXIS_RZ, 0, -600, -10.02f, 0.0f, -0.1f, 0.0f, -600, -501},
      // Numeric pad 6 held gives full yaw (1/6 per step), released none.
      {key, GAMEPLAY_ABC::KEY_NUMPAD_6, 1, -10.02f, 0.0f, 1.0f / 6.0f, 0.0f, 1000, -501},
      {key, GAMEPLAY_ABC::KEY_NUMPAD_6, 0, -10.02f, 0.0f, 0.0f, 0.0f, 0, -501},
      {key, GAMEPLAY_ABC::KEY_NUMPAD_4, 1, -10.02f, 0.0f, -1.0f / 6.0f, 0.0f, -1000, -501},
      {key, GAMEPLAY_ABC::KEY_PAGE_UP, 1, 20.0f, 0.0f, -1.0f / 6.0f, 0.0f, -1000, 1000},
      {key, GAMEPLAY_ABC::KEY_PAGE_DOWN, 1, -20.0f, 0.0f, -1.0f / 6.0f, 0.0f, -1000, -1000},
      {key, GAMEPLAY_ABC::KEY_PAGE_DOWN, 0, 0.0f, 0.0f, -1.0f / 6.0f, 0.0f, -1000, 0},
      // Height and elevation, each +-2 while held; the height stops the
      // distance.
      {key, GAMEPLAY_ABC::KEY_NUMPAD_8, 1, 0.0f, 2.0f, -1.0f / 6.0f, 0.0f, -1000, 0},
      {key, GAMEPLAY_ABC::KEY_NUMPAD_2, 1, 0.0f, -2.0f, -1.0f / 6.0f, 0.0f, -1000, 0},
      {key, GAMEPLAY_ABC::KEY_NUMPAD_2, 0, 0.0f, 0.0f, -1.0f / 6.0f, 0.0f, -1000, 0},
      {key, GAMEPLAY_ABC::KEY_HOME, 1, 0.0f, 0.0f, -1.0f / 6.0f, 2.0f, -1000, 0},
      {key, GAMEPLAY_ABC::KEY_END, 1, 0.0f, 0.0f, -1.0f / 6.0f, -2.0f, -1000, 0},
      {key, GAMEPLAY_ABC::KEY_END, 0, 0.0f, 0.0f, -1.0f / 6.0f, 0.0f, -1000, 0},
      // The pad's buttons 6 and 7 (remapped) are the height pair too.
      {button, 6, 1, 0.0f, 2.0f, -1.0f / 6.0f, 0.0f, -1000, 0},
      {button, 7, 1, 0.0f, -2.0f, -1.0f / 6.0f, 0.0f, -1000, 0},
      {button, 4, 1, 0.0f, -2.0f, -1.0f / 6.0f, 2.0f, -1000, 0},
      {button, 5, 0, 0.0f, -2.0f, -1.0f / 6.0f, 0.0f, -1000, 0},
  };
  for (const auto& row : rows) {
    g->DispatchInputEvent(row.kind, row.sub, row.value);
    // Names the event in a failure message. Since the state carries over, the first failing row is
    // the one to look at; later ones may fail as a consequence.
    const std::string what = std::to_string(row.kind) + " " + std::to_string(row.sub) + " " + std::to_string(row.value);
    EXPECT_FLOAT_EQ(chase->GetDistanceRate(), row.distanceRate) << what;
    EXPECT_FLOAT_EQ(chase->GetHeightRate(), row.heightRate) << what;
    EXPECT_FLOAT_EQ(chase->GetYawRate(), row.yawRate) << what;
    EXPECT_FLOAT_EQ(chase->GetElevationRate(), row.elevationRate) << what;
    EXPECT_EQ(g->GetYawInput(), row.yawInput) << what;
    EXPECT_EQ(g->GetDistanceInput(), row.distanceInput) << what;
  }
  // Buttons 2 and 3 halve and double the rate factor on a press only.
  const float factor = chase->GetRateFactor();
  // The release sent after the first press must not double again, so the factor is twice the
  // original. Two presses of button 2 then give 2 x 0.5 x 0.5, half the original.
  g->DispatchInputEvent(button, 3, 1);
  g->DispatchInputEvent(button, 3, 0);
  EXPECT_FLOAT_EQ(chase->GetRateFactor(), factor * 2.0f);
  g->DispatchInputEvent(button, 2, 1);
  g->DispatchInputEvent(button, 2, 1);
  EXPECT_FLOAT_EQ(chase->GetRateFactor(), factor * 0.5f);
  // A wider dead zone swallows more.
  g->SetAxisDeadZone(0.75f);
  g->SetDistanceInput(750);
  EXPECT_EQ(chase->GetDistanceRate(), 0.0f);
  g->SetDistanceInput(751);
  EXPECT_FLOAT_EQ(chase->GetDistanceRate(), 15.02f);
  // Recentring is not the chase system's: down only sets its elevation.
  m_log.clear();
  g->CameraCommandDown(1);
  EXPECT_EQ(m_log, (LINES{"down 1"}));
  // The recentring series would have deactivated and reactivated the system. A chase system is
  // left running instead, and the log holds the command alone.
  EXPECT_TRUE(chase->IsActive());
}

TEST_F(GameplayTest, LeavingAFirstPersonSystemHandsItsHeadingToTheNextButNotToAnEmptyOne) {
  TEST_GAMEPLAY* g = NewGameplay();
  COM_INSTANCE firstRef, nextRef, entity;
  ASSERT_TRUE(firstRef.CreateNewFromDescriptor(SINT::FIRST_PERSON_SYSTEM::GetClassDescriptor(), VYN_STRING("")));
  m_systems.push_back(firstRef);
  NewEntity(entity);
  // The entity is set before the camera system, so the new system can take it as target at once.
  // The gameplay is never switched on in this test: the handover of the heading belongs to
  // changing systems, not to being active.
  g->SetEntity(entity);
  g->SetCameraSystem(firstRef);
  NewSystem(CAM_SYSTEM_ABC::KIND_ZONE, nextRef);
  m_log.clear();
  g->SetCameraSystem(nextRef);
  // The heading goes over before the target is set. It is 0 because nothing has turned the
  // first-person system. An ordinary system being replaced gives no such mode line.
  EXPECT_EQ(m_log, (LINES{"mode from angle 0", "target"}));
  // Back to first person, then to nothing: no mode step, no fault.
  g->SetCameraSystem(firstRef);
  m_log.clear();
  // There is no next system to receive the heading, so the handover has to be skipped rather than
  // called on null. The kind then reads as KIND_BASE, the answer for having no system.
  g->SetCameraSystem(COM_INSTANCE());
  EXPECT_TRUE(m_log.empty());
  EXPECT_TRUE(g->GetCameraSystem().IsNull());
  EXPECT_EQ(g->GetCameraSystemKind(), CAM_SYSTEM_ABC::KIND_BASE);
}

TEST_F(GameplayTest, CommandsWithoutACameraSystemDoNothing) {
  TEST_GAMEPLAY* g = NewGameplay();
  COM_INSTANCE entity;
  NewEntity(entity);
  g->SetEntity(entity);
  g->SetActive(true);
  // The inputs stay at 0 here, unlike with a zone system, which stores them. Without a camera
  // system the commands return before anything is kept, and the latches are not set either, so the
  // first press after a system arrives is not lost.
  g->SetYawInput(800);
  g->SetDistanceInput(-800);
  g->CameraCommandUp(1);
  g->CameraCommandDown(1);
  g->CameraCommandHeightUp(1);
  g->DispatchInputEvent(GAMEPLAY_ABC::EVENT_KEY, GAMEPLAY_ABC::KEY_NUMPAD_6, 1);
  EXPECT_EQ(g->GetYawInput(), 0);
  EXPECT_EQ(g->GetDistanceInput(), 0);
  EXPECT_EQ(GAMEPLAY_ABC::GetModeBackLatch(), 0);
  EXPECT_EQ(GAMEPLAY_ABC::GetModeForwardLatch(), 0);
}

// ---------------------------------------------------------------- free look

TEST_F(GameplayTest, TheFreeLookOfACameraIconLosesTheDeadZoneAndTakesTheSystemsOrientation) {
  TEST_GAMEPLAY* g = NewGameplay();
  COM_INSTANCE systemRef, iconRef, entity;
  KIND_CAM_SYSTEM* system = NewSystem(CAM_SYSTEM_ABC::KIND_ZONE, systemRef);
  SINT::SCRIPT_CAMERA_ICO* icon = NewCameraIcon(iconRef);
  ASSERT_NE(icon, nullptr);
  system->SetCamera(iconRef);
  NewEntity(entity);
  g->SetCameraSystem(systemRef);
  g->SetEntity(entity);
  g->SetActive(true);
  // SetActive switched free look on because the system's camera is a camera icon. With a plain
  // script camera it stays off, as the end of this test shows.
  EXPECT_TRUE(g->IsFreeLookEnabled());
  EXPECT_TRUE(icon->IsActive());

  // The dead zone of 200, a fifth of the axis maximum, is subtracted here, so the stick starts
  // from 0 at its edge: 700 gives 500 and -350 gives -150. Inversion turns the vertical value
  // alone: with it set, 450 gives -250 while yaw -1000 still gives -800.
  const struct {
    int32_t yaw, distance;
    bool invert;
    int32_t stickX, stickY;
  } rows[] = {
      {0, 0, false, 0, 0},       {199, -199, false, 0, 0},     {200, -200, false, 0, 0},
      {700, -350, false, 500, -150}, {1000, 1000, false, 800, 800}, {-1000, 450, true, -800, -250},
  };
  for (const auto& row : rows) {
    g->SetYawInput(row.yaw);
    g->SetDistanceInput(row.distance);
    SINT::GAME_CONFIG::Instance()->SetFlagK(row.invert);
    g->UpdateCamera();
    EXPECT_EQ(icon->GetStickX(), row.stickX) << row.yaw;
    EXPECT_EQ(icon->GetStickY(), row.stickY) << row.distance;
  }
  // The icon keeps its look damping (first-person mode) from UpdateCamera;
  // the mouse step (keep false) clears it.
  icon->SetFirstPersonMode(true);
  g->UpdateCamera();
  EXPECT_TRUE(icon->IsFirstPersonMode());
  const QUATERNION turned(VECTOR(0.0f, 1.0f, 0.0f), 0.5f);
  // This direct call brings its own dead zone of 0.1, so 300 less 100 gives 200. The false at the
  // end drops the first-person mode that UpdateCamera has just been shown to keep.
  g->ApplyFreeLook(icon, turned, 300, 0, 0.1f, false);
  EXPECT_FALSE(icon->IsFirstPersonMode());
  EXPECT_EQ(icon->GetStickX(), 200);
  const QUATERNION now = icon->GetGlobalRotation();
  // A quaternion and its negative describe the same rotation, so the absolute dot product is
  // compared with 1.
  EXPECT_NEAR(std::fabs(now.Dot(turned)), 1.0f, 1e-4f);

  // Free look off: the icon is left alone.
  g->SetFreeLookEnabled(false);
  EXPECT_FALSE(icon->IsActive());
  g->SetYawInput(900);
  g->UpdateCamera();
  // A yaw input of 900 would have given 700. The stick still holds 200 from the direct call, so
  // UpdateCamera did not touch the icon.
  EXPECT_EQ(icon->GetStickX(), 200);
  // A plain script camera takes no free look at all.
  COM_INSTANCE camera;
  NewCamera(camera);
  system->SetCamera(camera);
  // The request is refused and not merely without effect: the flag itself reads false afterwards,
  // because the camera is no camera icon.
  g->SetFreeLookEnabled(true);
  EXPECT_FALSE(g->IsFreeLookEnabled());
}

// ---------------------------------------------------------------- the frame walk

TEST_F(GameplayTest, TheWalkUpdatesActiveGameplaysAndTheirCameraExceptForAFreeCamera) {
  // Each row is one gameplay alone in the walk. A free camera never gets the camera step, a
  // missing camera drops it too, and a pause replaces or removes Update but leaves the camera
  // step, so the view still follows while the game stands still.
  const struct {
    int32_t kind;
    bool camera;
    bool paused;
    bool whilePaused;
    LINES expected;
  } rows[] = {
      {CAM_SYSTEM_ABC::KIND_ZONE, true, false, false, {"update", "camera"}},
      {CAM_SYSTEM_ABC::KIND_CHASE, true, false, false, {"update", "camera"}},
      {CAM_SYSTEM_ABC::KIND_FREE_CAMERA, true, false, false, {"update"}},
      {CAM_SYSTEM_ABC::KIND_ZONE, false, false, false, {"update"}},
      // Paused: the camera step stays; one that updates while paused runs
      // its paused step instead of Update.
      {CAM_SYSTEM_ABC::KIND_ZONE, true, true, false, {"camera"}},
      {CAM_SYSTEM_ABC::KIND_FIRST_PERSON, true, true, true, {"paused step", "camera"}},
      {CAM_SYSTEM_ABC::KIND_FREE_CAMERA, true, true, true, {"paused step"}},
  };
  for (const auto& row : rows) {
    COM_INSTANCE systemRef;
    TEST_GAMEPLAY* g = ActiveGameplay(row.kind, &systemRef);
    // The camera is taken away after the gameplay was switched on, so the row differs from the
    // first one in the missing camera alone.
    if (!row.camera) CAM_SYSTEM_ABC::From(systemRef)->SetCamera(COM_INSTANCE());
    if (row.paused) CallGameplay(m_gameplays.back(), GAMEPLAY_ABC::METHOD_PAUSE);
    g->whilePaused = row.whilePaused;
    GAMEPLAY_ABC::UpdateGameplays();
    EXPECT_EQ(m_log, row.expected) << row.kind << " " << row.paused;
    // Switched off (or left without an entity to switch it on), it is
    // skipped.
    g->SetActive(false);
    m_log.clear();
    GAMEPLAY_ABC::UpdateGameplays();
    EXPECT_TRUE(m_log.empty());
    // Destroys this row's gameplay so that the next walk has a single one again. Its "gone" line
    // goes into the log, and the next ActiveGameplay call clears it.
    m_gameplays.pop_back();
  }
  // Resumed, Update comes back.
  TEST_GAMEPLAY* g = ActiveGameplay(CAM_SYSTEM_ABC::KIND_FREE_CAMERA);
  CallGameplay(m_gameplays.back(), GAMEPLAY_ABC::METHOD_PAUSE);
  EXPECT_TRUE(g->IsPaused());
  CallGameplay(m_gameplays.back(), GAMEPLAY_ABC::METHOD_RESUME);
  GAMEPLAY_ABC::UpdateGameplays();
  EXPECT_EQ(m_log, (LINES{"update"}));
  // The class pauses through methods 39 and 40.
  EXPECT_EQ(GAMEPLAY_ABC::GetClassDescriptor()->GetPauseMethod(), GAMEPLAY_ABC::METHOD_PAUSE);
  EXPECT_EQ(GAMEPLAY_ABC::GetClassDescriptor()->GetResumeMethod(), GAMEPLAY_ABC::METHOD_RESUME);
}

TEST_F(GameplayTest, GameplaysMadeDuringTheWalkWaitAndDestroyedOnesAreNotCalled) {
  TEST_GAMEPLAY* a = ActiveGameplay(CAM_SYSTEM_ABC::KIND_FREE_CAMERA, nullptr, "a");
  // The index is taken before b is made, so it is the place b is about to fill. The helper's entry
  // is b's only owner, and clearing it later destroys b.
  const size_t bIndex = m_gameplays.size();
  ActiveGameplay(CAM_SYSTEM_ABC::KIND_FREE_CAMERA, nullptr, "b");
  TEST_GAMEPLAY* c = ActiveGameplay(CAM_SYSTEM_ABC::KIND_FREE_CAMERA, nullptr, "c");
  const int32_t listed = GAMEPLAY_ABC::GetGameplayCount();
  // a makes d (switched on at once) and lets b go.
  TEST_GAMEPLAY* d = nullptr;
  bool made = false;
  a->onUpdate = [&] {
    // The callback runs in each of a's updates, and the flag limits its work to the first walk.
    if (made) return;
    made = true;
    // ActiveGameplay empties the log, which would erase "a update", so the lines are saved and put
    // back. The lines from setting up d are discarded in the same step.
    const LINES before = m_log;
    d = ActiveGameplay(CAM_SYSTEM_ABC::KIND_FREE_CAMERA, nullptr, "d");
    m_log = before;
    m_log.push_back("d made");
    m_gameplays[bIndex].Clear();
  };
  m_log.clear();
  GAMEPLAY_ABC::UpdateGameplays();
  // b was still due in this walk when a released it, so the walk must notice that it has gone and
  // not call it. d was added and switched on during the same walk and has to wait. One came and
  // one went, so the count is unchanged.
  EXPECT_EQ(m_log, (LINES{"a update", "d made", "b gone", "c update"}));
  EXPECT_EQ(GAMEPLAY_ABC::GetGameplayCount(), listed);
  m_log.clear();
  GAMEPLAY_ABC::UpdateGameplays();
  EXPECT_EQ(m_log, (LINES{"a update", "c update", "d update"}));
  // One that destroys itself in its own update ends its turn there.
  bool once = false;
  c->onUpdate = [&] {
    if (once) return;
    once = true;
    // The vector holds a, the emptied entry of b, c and d, so the second from the end is c. The
    // last owner goes while c's own Update is running, and the walk must go on to d without using
    // c again.
    m_gameplays[m_gameplays.size() - 2].Clear();
  };
  m_log.clear();
  GAMEPLAY_ABC::UpdateGameplays();
  EXPECT_EQ(m_log, (LINES{"a update", "c update", "c gone", "d update"}));
  EXPECT_EQ(GAMEPLAY_ABC::GetGameplayCount(), listed - 1);
  (void)d;
}

// ---------------------------------------------------------------- switching on

TEST_F(GameplayTest, SetActiveWithoutAnEntityIsWarnedAndChangesNothing) {
  TEST_GAMEPLAY* g = NewGameplay();
  COM_INSTANCE systemRef, camera;
  KIND_CAM_SYSTEM* system = NewSystem(CAM_SYSTEM_ABC::KIND_ZONE, systemRef);
  NewCamera(camera);
  system->SetCamera(camera);
  g->SetCameraSystem(systemRef);
  // Switching on normally zeroes the inputs. The 600 still being there later shows that the
  // refused call stopped before it changed anything.
  g->SetYawInput(600);
  m_log.clear();
  m_failures.Clear();
  const char on[1] = {1};
  CallGameplay(m_gameplays.back(), GAMEPLAY_ABC::METHOD_SET_ACTIVE, on);
  EXPECT_FALSE(g->IsActive());
  EXPECT_FALSE(g->IsCameraEnabled());
  EXPECT_FALSE(g->IsCameraInputEnabled());
  EXPECT_FALSE(system->IsActive());
  EXPECT_EQ(g->GetYawInput(), 600);
  EXPECT_TRUE(m_log.empty());
  // The refusal is a logged message and does not count as a failure. The log stays empty because
  // the camera system received no call.
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_TRUE(Logged("SetActive(1) without a controlled entity"));
  EXPECT_FALSE(g->IsReady());
}

TEST_F(GameplayTest, SwitchingOnTakesTheEntitysCollisionAndLettingItGoGivesItBack) {
  M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::Instance();
  TEST_GAMEPLAY* g = NewGameplay();
  COM_INSTANCE entity, systemRef, camera;
  SINT::SCRIPT_ENTITY_ABC* e = NewEntity(entity);
  const COM_INSTANCE node = e->GetNodeHandle();
  // The manager keeps mode and parameter per registered node, so the node has to be registered
  // before there are any settings for the gameplay to change and give back.
  ASSERT_GE(manager->RegisterNode(node), 0);
  KIND_CAM_SYSTEM* system = NewSystem(CAM_SYSTEM_ABC::KIND_CHASE, systemRef);
  NewCamera(camera);
  system->SetCamera(camera);
  g->SetCameraSystem(systemRef);
  g->SetEntity(entity);
  EXPECT_EQ(system->GetTargetHandle().GetHandle(), entity.GetHandle());
  EXPECT_TRUE(g->IsReady());
  // Set so that the clearing by SetActive can be seen: input gathered before the switch must not
  // move the entity in its first frame.
  g->SetYawInput(700);
  g->SetActive(true);
  EXPECT_EQ(g->GetYawInput(), 0);
  EXPECT_TRUE(g->IsCameraEnabled() && g->IsCameraInputEnabled() && system->IsActive());
  EXPECT_TRUE(manager->IsEntityActive(e->GetNode()));
  // While driven, the entity has mode 1 and parameter 15; when let go it gets 2 and 5. Those are
  // not read back from before: the test never sets or checks the values the node had at
  // registration.
  EXPECT_EQ(manager->GetEntityMode(node), 1);
  EXPECT_EQ(manager->GetEntityParam(node), 15);
  g->SetActive(false);
  // Switching off and letting go are separate steps. SetActive(false) makes the collision entity
  // inactive, and ReleaseEntity makes it active again under the settings of an undriven entity.
  EXPECT_FALSE(manager->IsEntityActive(e->GetNode()));
  EXPECT_FALSE(system->IsActive());
  g->ReleaseEntity();
  EXPECT_TRUE(manager->IsEntityActive(e->GetNode()));
  EXPECT_EQ(manager->GetEntityMode(node), 2);
  EXPECT_EQ(manager->GetEntityParam(node), 5);
  EXPECT_TRUE(g->GetEntity().IsNull());
  EXPECT_TRUE(system->GetTargetHandle().IsNull());

  // Destroyed while driving: the collision comes back and the camera system
  // leaves the camera-system list (it lives on).
  g->SetEntity(entity);
  g->SetActive(true);
  // Counted while the system is active and therefore in the list. Destroying the gameplay removes
  // it from there, but systemRef still holds the object, so it can be found afterwards.
  const int32_t systems = CAM_SYSTEM_ABC::GetCameraSystemCount();
  m_gameplays.back().Clear();
  EXPECT_EQ(manager->GetEntityMode(node), 2);
  EXPECT_EQ(manager->GetEntityParam(node), 5);
  EXPECT_EQ(CAM_SYSTEM_ABC::GetCameraSystemCount(), systems - 1);
  EXPECT_NE(CAM_SYSTEM_ABC::From(systemRef), nullptr);
}

TEST_F(GameplayTest, ANewEntityBecomesTheTargetWhenTheBankIsLoadedOrTheKindNeedsNone) {
  // None of these objects comes from a loaded databank, so the false rows are the kinds that wait
  // for one. For those SetEntity stores the entity and leaves the system's target for later.
  const struct {
    int32_t kind;
    bool targeted;
  } rows[] = {
      {CAM_SYSTEM_ABC::KIND_ZONE, false},      {CAM_SYSTEM_ABC::KIND_PLANE, false},
      {CAM_SYSTEM_ABC::KIND_SHOT, false},      {CAM_SYSTEM_ABC::KIND_CHASE, true},
      {CAM_SYSTEM_ABC::KIND_FIRST_PERSON, true}, {CAM_SYSTEM_ABC::KIND_FREE_CAMERA, true},
  };
  for (const auto& row : rows) {
    TEST_GAMEPLAY* g = NewGameplay();
    COM_INSTANCE systemRef, entity;
    KIND_CAM_SYSTEM* system = NewSystem(row.kind, systemRef);
    // The system's own target is assigned straight, without SetTarget.
    g->SetCameraSystem(systemRef);
    NewEntity(entity);
    m_log.clear();
    g->SetEntity(entity);
    EXPECT_EQ(m_log, row.targeted ? LINES{"target"} : LINES{}) << row.kind;
    // The same entity again changes nothing.
    m_log.clear();
    // Setting the entity it already has must not repeat the call even for the kinds that take a
    // target, since that would make the camera system start over.
    g->SetEntity(entity);
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(g->GetEntity().GetHandle(), entity.GetHandle());
    (void)system;
  }
  // A new camera system takes the entity as its target whatever its kind.
  TEST_GAMEPLAY* g = m_gameplays.empty() ? nullptr : Gameplay(m_gameplays.front());
  ASSERT_NE(g, nullptr);
  COM_INSTANCE other;
  NewSystem(CAM_SYSTEM_ABC::KIND_ZONE, other);
  m_log.clear();
  g->SetCameraSystem(other);
  EXPECT_EQ(m_log, (LINES{"target"}));
}

TEST_F(GameplayTest, SwitchingOnACharacterEnablesItsOwnCollisionAndStandsItOnTheFloor) {
  // Installed before the character is made, because the character uses this link. TearDown removes
  // it after the character has been released.
  m_motion = std::make_unique<INSTALLED_CHARACTER_MOTION_LINK>();
  M3D::COLLISION_MANAGER::Instance();
  COM_INSTANCE characterRef, bone1, bone2;
  SINT::CHARACTER* character = NewCharacter(characterRef, bone1, bone2);
  ASSERT_NE(character, nullptr);
  TEST_GAMEPLAY* g = NewGameplay();
  g->SetEntity(characterRef);
  g->SetActive(true);
  EXPECT_TRUE(g->IsActive());
  // A character has a collision entity of its own, so the switch is checked there and not through
  // the manager's settings for a node, as it is for other entities.
  EXPECT_TRUE(character->GetCollisionEntity().IsActive());
  g->SetActive(false);
  EXPECT_FALSE(g->IsActive());
}

// ---------------------------------------------------------------- stairs

class GameplayStairsTest : public GameplayTest {
 protected:
  // The motion link comes before the character, and the kit is attached before the gameplay takes
  // the character. The gameplay must be active, since the stairs events do nothing otherwise. The
  // log is cleared last, though the stairs tests mostly read the state itself.
  void SetUp() override {
    GameplayTest::SetUp();
    m_motion = std::make_unique<INSTALLED_CHARACTER_MOTION_LINK>();
    character = NewCharacter(characterRef, bone1, bone2);
    ASSERT_NE(character, nullptr);
    kit = FAKE_MOTION_OBJECT::Create(FAKE_MOTION_OBJECT::HUMAN_MOTION_KIT);
    m_objects.push_back(kit);
    character->SetMotionKit(kit);
    gameplay = NewGameplay("", &gameplayRef);
    gameplay->SetEntity(characterRef);
    gameplay->SetActive(true);
    m_log.clear();
  }
  // The character turned about the vertical axis by the angle (radians).
  void Face(float angle) { character->SetGlobalRotation(QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), angle)); }
  // Reads the fixture's own kit. Once a test takes the kit away from the character, this still
  // tells whether anybody touched it.
  bool Attitudes() { return FAKE_MOTION_OBJECT::From(kit)->attitudesAllowed; }

  SINT::CHARACTER* character = nullptr;
  TEST_GAMEPLAY* gameplay = nullptr;
  COM_INSTANCE characterRef, bone1, bone2, kit, gameplayRef;
};

TEST_F(GameplayStairsTest, BothBoneCamerasInsideTakeTheFrameFacingDownTheStairsFlipsIt) {
  // The frame is the zone's angle plus half a turn: -2.5 gives 0.6415927. A character facing 0.2
  // is close to that, so it faces up and the frame stays. Facing 0.2 plus a half turn it looks the
  // other way, and the frame is turned by a half turn to match.
  const struct {
    float zoneAngle;
    float facing;
    bool up;
    float frameAngle;  // the frame's rotation about y
  } rows[] = {
      {0.0f, 3.1415927f, true, 3.1415927f},   // frame angle pi, entity facing pi: up
      {0.0f, 0.0f, false, 0.0f},              // facing the other way: flipped by a half turn
      {1.0f, 1.0f - 3.1415927f, true, 1.0f - 3.1415927f},
      {-2.5f, 0.2f, true, 0.6415927f},
      {-2.5f, 0.2f + 3.1415927f, false, 0.6415927f + 3.1415927f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.zoneAngle);
    const COM_INSTANCE zone = NewZone(row.zoneAngle);
    Face(row.facing);
    // Set to true for each row, so that the saved value and its return at the end can be told from
    // a value that was false all along.
    FAKE_MOTION_OBJECT::From(kit)->attitudesAllowed = true;
    // One bone camera inside: nothing yet.
    gameplay->OnStairsZoneEnter(zone, bone1);
    EXPECT_FALSE(gameplay->IsStairsFrameActive());
    gameplay->OnStairsZoneEnter(zone, bone2);
    ASSERT_TRUE(gameplay->IsStairsFrameActive());
    EXPECT_TRUE(gameplay->IsOnStairs());
    EXPECT_EQ(gameplay->IsFacingUp(), row.up);
    const QUATERNION expected(VECTOR(0.0f, 1.0f, 0.0f), row.frameAngle);
    EXPECT_NEAR(std::fabs(gameplay->GetStairsFrame().Dot(expected)), 1.0f, 1e-4f);
    // The attitudes are saved and switched off while on the stairs.
    EXPECT_TRUE(gameplay->GetSavedAttitudes());
    EXPECT_FALSE(Attitudes());
    // Leaving: the flag goes when both are out, and the attitudes come back.
    gameplay->OnStairsZoneExit(zone, bone2);
    EXPECT_TRUE(gameplay->IsStairsFrameActive());
    EXPECT_TRUE(gameplay->IsOnStairs());
    gameplay->OnZoneExit(zone, bone1);
    EXPECT_FALSE(gameplay->IsStairsFrameActive());
    EXPECT_FALSE(gameplay->IsOnStairs());
    EXPECT_TRUE(Attitudes());
  }
}

TEST_F(GameplayStairsTest, WithoutAMotionKitTheFrameIsTakenAndTheAttitudesAreLeftAlone) {
  EXPECT_EQ(gameplay->GetEntityMotionKit().GetHandle(), kit.GetHandle());
  // No kit and no kit data: warned, none made, nothing saved.
  character->SetMotionKit(COM_INSTANCE());
  // Without this, asking for the kit could build one from the character's data, and the case of
  // having none would not be tested.
  ASSERT_FALSE(character->HasMotionKitData());
  m_failures.Clear();
  EXPECT_TRUE(gameplay->GetEntityMotionKit().IsNull());
  EXPECT_EQ(m_failures.Warnings(), 1);
  const COM_INSTANCE zone = NewZone(0.0f);
  gameplay->OnStairsZoneEnter(zone, bone1);
  gameplay->OnStairsZoneEnter(zone, bone2);
  EXPECT_TRUE(gameplay->IsStairsFrameActive());
  EXPECT_FALSE(gameplay->GetSavedAttitudes());
  // The old kit is no longer the character's, so it must keep the value it had. The frame does not
  // depend on a kit, and the exits below must also get through with nothing to restore.
  EXPECT_TRUE(Attitudes());
  gameplay->OnStairsZoneExit(zone, bone1);
  gameplay->OnStairsZoneExit(zone, bone2);
  EXPECT_FALSE(gameplay->IsStairsFrameActive());
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(GameplayStairsTest, OtherSendersInactiveGameplaysAndTheSecondZoneKind) {
  const COM_INSTANCE zone = NewZone(0.0f);
  COM_INSTANCE stranger;
  NewCamera(stranger);
  // A sender that is no bone camera changes nothing.
  gameplay->OnStairsZoneEnter(zone, stranger);
  gameplay->OnStairsZoneEnter(zone, COM_INSTANCE());
  EXPECT_FALSE(gameplay->IsBoneCameraInZone(0) || gameplay->IsBoneCameraInZone(1));
  // Method 49 takes the frame without the stairs flag.
  gameplay->OnZoneEnter(zone, bone1);
  gameplay->OnZoneEnter(zone, bone2);
  EXPECT_TRUE(gameplay->IsStairsFrameActive());
  EXPECT_FALSE(gameplay->IsOnStairs());
  // The second zone kind while the frame is active.
  gameplay->OnSecondZoneEnter(zone, stranger);
  EXPECT_FALSE(gameplay->IsInSecondZone());
  gameplay->OnSecondZoneEnter(zone, bone1);
  EXPECT_TRUE(gameplay->IsInSecondZone() && gameplay->IsSecondZoneActive());
  gameplay->OnSecondZoneEnter(zone, bone2);
  gameplay->OnSecondZoneExit(zone, bone1);
  EXPECT_TRUE(gameplay->IsInSecondZone());
  gameplay->OnSecondZoneExit(zone, bone2);
  EXPECT_FALSE(gameplay->IsInSecondZone() || gameplay->IsSecondZoneActive());
  // Method 46 clears the zone state but leaves the attitudes off.
  CallGameplay(gameplayRef, GAMEPLAY_ABC::METHOD_CLEAR_ZONE_STATE);
  EXPECT_FALSE(gameplay->IsStairsFrameActive());
  EXPECT_FALSE(Attitudes());
  // Switched off, the stairs events change nothing.
  gameplay->OnZoneExit(zone, bone1);
  gameplay->OnZoneExit(zone, bone2);
  gameplay->SetActive(false);
  gameplay->OnStairsZoneEnter(zone, bone1);
  gameplay->OnStairsZoneEnter(zone, bone2);
  EXPECT_FALSE(gameplay->IsStairsFrameActive());
  EXPECT_FALSE(gameplay->IsBoneCameraInZone(0));
}

TEST_F(GameplayStairsTest, TheHeadingOffsetStaysWithinAHalfTurnAndStrafingMovesAlongTheFrame) {
  const float pi = 3.1415927f;
  // The offset is the frame's angle less the facing, brought into half a turn either way. A frame
  // at 3 and a facing of -3 differ by 6 radians, about 343.8 degrees, and so come out as -16.2.
  // Without that step the strafe limit would be applied to the long way round.
  const struct {
    float frame;
    float facing;
    float degrees;
  } rows[] = {
      {0.0f, 0.0f, 0.0f},          {0.0f, 0.5f, -28.6479f},    {0.5f, 0.0f, 28.6479f},
      {3.0f, -3.0f, 6.0f * 57.29578f - 360.0f}, {-3.0f, 3.0f, 360.0f - 6.0f * 57.29578f},
      {pi, 0.0f, 180.0f},         {0.0f, pi - 0.001f, -179.943f},
  };
  for (const auto& row : rows) {
    gameplay->SetStairsFrame(QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), row.frame));
    Face(row.facing);
    const float offset = gameplay->GetStairsHeadingOffset();
    EXPECT_GE(offset, -180.0f);
    EXPECT_LE(offset, 180.0f);
    // Only the size is compared. At exactly half a turn 180 and -180 mean the same heading, and
    // rounding decides which of them comes out; the limits above are checked with the sign.
    EXPECT_NEAR(std::fabs(offset), std::fabs(row.degrees), 0.01f) << row.frame << " " << row.facing;
  }
  // Strafing: below 90 degrees the entity moves along the frame's x axis.
  gameplay->SetStairsFrame(QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), pi / 2.0f));
  const POINT3D start = character->GetGlobalPosition();
  // At 90 degrees and beyond, on either side, nothing moves, so the limit itself is excluded. The
  // value is taken as given: 400 is not reduced to 40, which would have been within the limit.
  for (float d : {90.0f, -120.0f, -90.0f, 400.0f}) {
    gameplay->StrafeOnStairs(d);
    const POINT3D now = character->GetGlobalPosition();
    EXPECT_NEAR(now.x, start.x, 1e-5f) << d;
    EXPECT_NEAR(now.z, start.z, 1e-5f) << d;
  }
  gameplay->StrafeOnStairs(45.0f);
  const POINT3D moved = character->GetGlobalPosition();
  EXPECT_NEAR(moved.x, start.x, 1e-4f);
  // A quarter turn about y takes the frame's x axis to negative z, so one call moves the character
  // 0.1 that way and leaves x and y alone. The step is the same length in the world whichever way
  // the stairs run.
  EXPECT_NEAR(moved.z, start.z - 0.1f, 1e-4f);
  EXPECT_NEAR(moved.y, start.y, 1e-4f);
}

// ---------------------------------------------------------------- script methods

TEST_F(GameplayTest, TheSystemGettersAnswerOnlyASystemOfTheirClassAndReservedMethodsWriteFalse) {
  COM_INSTANCE gameplayRef;
  TEST_GAMEPLAY* g = NewGameplay("", &gameplayRef);
  auto reference = [&](int32_t n) {
    // The method writes a reference into the caller's result slot, so the slot must have the right
    // size and alignment. It is zeroed beforehand and read as a reference after the call.
    alignas(COM_INSTANCE) unsigned char storage[sizeof(COM_INSTANCE)] = {};
    COM_INSTANCE self(gameplayRef);
    s_testGameplayDescriptor.CallMethod(n, &self, storage, nullptr);
    auto* answer = reinterpret_cast<COM_INSTANCE*>(storage);
    // The handle is read before the answer is destroyed, which gives back the reference the method
    // handed out. The returned pointer is used for comparison alone; the object itself is kept
    // alive by the test.
    COM_HANDLE* handle = answer->GetHandle();
    answer->~COM_INSTANCE();
    return handle;
  };
  // No system: null and false everywhere.
  for (int32_t n : {26, 28, 30}) EXPECT_EQ(reference(n), nullptr) << n;
  // A plane system: only 30 answers it, only 31 says so.
  COM_INSTANCE planeRef;
  ASSERT_TRUE(planeRef.CreateNewFromDescriptor(SINT::PLANE_SYSTEM::GetClassDescriptor(), VYN_STRING("")));
  m_systems.push_back(planeRef);
  // Script arguments carry a reference as a 32-bit handle word, not as a native pointer, so the
  // handle is converted before it goes into the block.
  const uint32_t word = P32<COM_HANDLE>(planeRef.GetHandle()).Raw();
  CallGameplay(gameplayRef, GAMEPLAY_ABC::METHOD_SET_CAMERA_SYSTEM, &word);
  EXPECT_EQ(g->GetCameraSystem().GetHandle(), planeRef.GetHandle());
  EXPECT_EQ(reference(GAMEPLAY_ABC::METHOD_GET_SHOT_SYSTEM), nullptr);
  EXPECT_EQ(reference(GAMEPLAY_ABC::METHOD_GET_ZONE_SYSTEM), nullptr);
  EXPECT_EQ(reference(GAMEPLAY_ABC::METHOD_GET_PLANE_SYSTEM), planeRef.GetHandle());
  EXPECT_FALSE(CallGameplay<bool>(gameplayRef, GAMEPLAY_ABC::METHOD_HAS_SHOT_SYSTEM));
  EXPECT_FALSE(CallGameplay<bool>(gameplayRef, GAMEPLAY_ABC::METHOD_HAS_ZONE_SYSTEM));
  EXPECT_TRUE(CallGameplay<bool>(gameplayRef, GAMEPLAY_ABC::METHOD_HAS_PLANE_SYSTEM));
  EXPECT_TRUE(Logged("GAMEPLAY_ABC::EM_HasShotSystem: "));
  // Method 47 writes false over whatever the caller's result held.
  uint8_t result = 0xAB;
  COM_INSTANCE self(gameplayRef);
  s_testGameplayDescriptor.CallMethod(GAMEPLAY_ABC::METHOD_RESERVED_47, &self, &result, nullptr);
  EXPECT_EQ(result, 0);
  // A camera-system argument of another class counts as null.
  COM_INSTANCE camera;
  NewCamera(camera);
  const uint32_t cameraWord = P32<COM_HANDLE>(camera.GetHandle()).Raw();
  // The camera is a valid object but no camera system. The call is not ignored: it has the effect
  // of passing null, so the plane system that was set before is dropped.
  CallGameplay(gameplayRef, GAMEPLAY_ABC::METHOD_SET_CAMERA_SYSTEM, &cameraWord);
  EXPECT_TRUE(g->GetCameraSystem().IsNull());
}

TEST_F(GameplayTest, TheSwitchMethodsSetAndAnswerTheirFlags) {
  COM_INSTANCE gameplayRef;
  TEST_GAMEPLAY* g = NewGameplay("", &gameplayRef);
  const char on[1] = {1};
  const char off[1] = {0};
  CallGameplay(gameplayRef, GAMEPLAY_ABC::METHOD_SET_CAMERA_INPUT_ENABLED, on);
  EXPECT_TRUE(CallGameplay<bool>(gameplayRef, GAMEPLAY_ABC::METHOD_IS_CAMERA_INPUT_ENABLED));
  CallGameplay(gameplayRef, GAMEPLAY_ABC::METHOD_SET_CAMERA_ENABLED, on);
  EXPECT_TRUE(CallGameplay<bool>(gameplayRef, GAMEPLAY_ABC::METHOD_IS_CAMERA_ENABLED));
  CallGameplay(gameplayRef, GAMEPLAY_ABC::METHOD_SET_CAMERA_ENABLED, off);
  EXPECT_FALSE(CallGameplay<bool>(gameplayRef, GAMEPLAY_ABC::METHOD_IS_CAMERA_ENABLED));
  // Camera input was switched on at the start and never off again directly. It went off together
  // with the camera, so a caller that switches the camera back on should not assume that input is
  // still enabled.
  EXPECT_FALSE(CallGameplay<bool>(gameplayRef, GAMEPLAY_ABC::METHOD_IS_CAMERA_INPUT_ENABLED));
  EXPECT_FALSE(CallGameplay<bool>(gameplayRef, GAMEPLAY_ABC::METHOD_IS_FREE_LOOK_ENABLED));
  CallGameplay(gameplayRef, GAMEPLAY_ABC::METHOD_SET_RUN_ALLOWED, off);
  EXPECT_FALSE(g->IsRunAllowed());
  // Called in C++, so the script body of method 24 is not involved. The return tells whether the
  // button is pressed, with values below 1 counting as released, and it is true here although
  // running has just been forbidden.
  EXPECT_TRUE(g->SetRunButton(1));
  EXPECT_FALSE(g->SetRunButton(0));
  EXPECT_FALSE(g->SetRunButton(-3));
  // Methods 23 and 24 carry flag 0x200.
  for (int32_t n : {23, 24})
    EXPECT_TRUE(GAMEPLAY_ABC::GetClassDescriptor()->GetMethodDescriptor(n)->HasFlag200()) << n;
  EXPECT_FALSE(GAMEPLAY_ABC::GetClassDescriptor()->GetMethodDescriptor(22)->HasFlag200());
  EXPECT_TRUE(GAMEPLAY_ABC::GetClassDescriptor()->IsAbstract());
}

// ---------------------------------------------------------------- image

TEST_F(GameplayTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, GAMEPLAY_ABC::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), GAMEPLAY_ABC::IMAGE_SIZE);
  constexpr int32_t kGameplayId = 41;
  const QUATERNION frame(VECTOR(0.0f, 1.0f, 0.0f), 0.75f);
  DATABANK_WRITER writer;
  {
    // Built on the stack without a handle, as it merely has to be written out. The block ends its
    // life before the bank is stored, so the loaded object cannot be sharing anything with it.
    TEST_GAMEPLAY stored(&s_testGameplayDescriptor, nullptr);
    stored.SetMoveState(GAMEPLAY_ABC::MOVE_RUN);
    stored.SetStairsFrame(frame);
    stored.SetAxisDeadZone(0.25f);
    stored.SetRunAllowed(false);
    stored.SetPaused(true);
    stored.DispatchInputEvent(GAMEPLAY_ABC::EVENT_AXIS_X, 0, -321);
    const int32_t object = writer.AddObject(TEST_GAMEPLAY::CLASS_ID, kGameplayId, &stored);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    // Makes sure that the image covers the base's full size before the fixed offsets below are
    // read from it.
    ASSERT_GE(image.size(), GAMEPLAY_ABC::IMAGE_SIZE);
    int32_t value = 0;
    std::memcpy(&value, &image[GAMEPLAY_ABC::MOVE_STATE_OFFSET], 4);
    EXPECT_EQ(value, GAMEPLAY_ABC::MOVE_RUN);
    std::memcpy(&value, &image[GAMEPLAY_ABC::AXIS_X_OFFSET], 4);
    EXPECT_EQ(value, -321);
    float f = 0.0f;
    std::memcpy(&f, &image[GAMEPLAY_ABC::LOOK_DEAD_ZONE_OFFSET], 4);
    // The test never sets this value, so it is the constructor's default on its way through the
    // image. The other dead zone was set to 0.25 and could not show that defaults are stored.
    EXPECT_EQ(f, 0.2f);
    EXPECT_EQ(image[GAMEPLAY_ABC::INPUT_ENABLED_OFFSET], 1);
    EXPECT_EQ(image[GAMEPLAY_ABC::RUN_ALLOWED_OFFSET], 0);
    EXPECT_EQ(image[GAMEPLAY_ABC::PAUSED_OFFSET], 1);
  }
  m_database->AddObject(TEST_GAMEPLAY::CLASS_ID, kGameplayId, std::vector<uint8_t>(16, 0));
  // The reference is kept in a local variable so that the bank stays loaded while its gameplay is
  // examined.
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kGameplayId, TEST_GAMEPLAY::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<TEST_GAMEPLAY*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetMoveState(), GAMEPLAY_ABC::MOVE_RUN);
  EXPECT_EQ(loaded->GetAxisX(), -321);
  EXPECT_EQ(loaded->GetAxisDeadZone(), 0.25f);
  EXPECT_EQ(loaded->GetLookDeadZone(), 0.2f);
  EXPECT_FALSE(loaded->IsRunAllowed());
  EXPECT_TRUE(loaded->IsInputEnabled());
  EXPECT_TRUE(loaded->IsPaused());
  // Neither an entity nor the active switch was set on the stored gameplay, and loading must not
  // invent them. Paused and run-allowed differ from what a new gameplay shows in the other tests,
  // so they can only have come from the image.
  EXPECT_FALSE(loaded->IsActive());
  EXPECT_TRUE(loaded->GetEntity().IsNull());
  EXPECT_NEAR(std::fabs(loaded->GetStairsFrame().Dot(frame)), 1.0f, 1e-6f);
}

// ---------------------------------------------------------------- links

TEST_F(GameplayTest, TheInstalledLinksReachTheGameplays) {
  // The camera systems' link goes in first and the gameplays' link takes over its part. Both
  // counts are then answered by one world link, which is why the camera-system count is checked
  // after the second installation.
  SINT::InstallCameraSystemHooks();
  SINT::InstallGameplayHooks();
  EXPECT_EQ(SINT::GAMEPLAYS::Get(), &SINT::GAMEPLAY_LIST::Instance());
  // The world's link keeps the camera systems' part.
  SINT::WORLD_PLAYER_LINK& world = SINT::WORLD_PLAYER_LINK::Get();
  ASSERT_NE(dynamic_cast<SINT::GAMEPLAY_WORLD_LINK*>(&world), nullptr);
  COM_INSTANCE systemRef;
  TEST_GAMEPLAY* g = ActiveGameplay(CAM_SYSTEM_ABC::KIND_CHASE, &systemRef);
  EXPECT_EQ(world.GetCameraSystemCount(), CAM_SYSTEM_ABC::GetCameraSystemCount());
  // The gameplay just made is the last in the list, so its index is the count less one. The next
  // index lies past the end and must answer an empty reference.
  const int32_t index = GAMEPLAY_ABC::GetGameplayCount() - 1;
  EXPECT_EQ(world.GetGameplayCount(), GAMEPLAY_ABC::GetGameplayCount());
  EXPECT_EQ(world.GetControlledEntity(index).GetHandle(), g->GetEntity().GetHandle());
  EXPECT_TRUE(world.GetControlledEntity(index + 1).IsNull());
  // A new player: the controlled entity, the inputs zeroed.
  g->DispatchInputEvent(GAMEPLAY_ABC::EVENT_AXIS_X, 0, 500);
  g->SetYawInput(900);
  COM_INSTANCE player;
  NewEntity(player);
  // Changing the player and zeroing the inputs are two calls, and both are needed: the inputs set
  // just above belong to the old player's movement.
  world.SetControlledEntity(index, player);
  world.ResetInputs(index);
  EXPECT_EQ(g->GetEntity().GetHandle(), player.GetHandle());
  EXPECT_EQ(g->GetAxisX(), 0);
  EXPECT_EQ(g->GetYawInput(), 0);
  world.ReleaseControlledEntity(index);
  EXPECT_TRUE(g->GetEntity().IsNull());

  // The shell's link: entity, camera system, switch and camera-icon mode.
  SINT::SHELL_GAMEPLAY_LINK& shell = SINT::SHELL_GAMEPLAY_LINK::Get();
  ASSERT_NE(dynamic_cast<SINT::GAMEPLAY_SHELL_LINK*>(&shell), nullptr);
  const COM_INSTANCE gameplayRef = m_gameplays.back();
  shell.SetControlledEntity(gameplayRef, player);
  EXPECT_EQ(shell.GetControlledEntity(gameplayRef).GetHandle(), player.GetHandle());
  EXPECT_EQ(shell.GetCameraSystem(gameplayRef).GetHandle(), systemRef.GetHandle());
  shell.SetActive(gameplayRef, false);
  EXPECT_FALSE(g->IsActive());
  COM_INSTANCE iconRef;
  NewCameraIcon(iconRef);
  // Free look can be on for a camera icon alone, so the system gets one before the shell asks for
  // the icon mode. The gameplay is switched off at this moment, and the mode is accepted all the
  // same.
  CAM_SYSTEM_ABC::From(systemRef)->SetCamera(iconRef);
  shell.SetCameraIconMode(gameplayRef, true);
  EXPECT_TRUE(g->IsFreeLookEnabled());
  // The script manager's walk.
  g->SetActive(true);
  m_log.clear();
  SINT::GAMEPLAYS::Get()->UpdateGameplays();
  EXPECT_EQ(m_log, (LINES{"update", "camera"}));
}

}  // namespace
}  // namespace VYN::TEST
