// The script input devices: the input manager's device kinds and counts,
// keyboards and mice bound through the input service and fed by its
// per-frame update (test devices of chosen objects, and the PC back end
// driven by the scripted input device), their script events as a derived
// script class receives them, the keyboard switch, key names, the observer
// callbacks, the keyboard and mouse snapshots; the target-following camera
// list and its walk.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/Input/Keyboard.h"
#include "GameLayer/Sources/Input/Mouse.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "TestKit/Sources/InputDeviceFakes.h"
#include "TestKit/Sources/ScriptedInput.h"

namespace VYN::TEST {
namespace {

using SINT::INPUT_MANAGER;
using SINT::KEYBOARD;
using SINT::KEYBOARD_STATE;
using SINT::MOUSE;
using SINT::MOUSE_STATE;
using LINES = std::vector<std::string>;

// Queued as the value of a pressed key or button, with 0 as the release. It reaches observer
// callbacks unchanged, which is why the mouse test expects "9,0,128" for a press and "9,2,0" for a
// release.
constexpr int32_t kInputKeyDown = 0x80;

// ---------------------------------------------------------------- derived script classes

// What the derived devices receive, in order.
LINES& Received() {
  // Built on first use and kept across tests, so SetUp empties it before each test body runs.
  static LINES lines;
  return lines;
}

// A reference the derived keyboard lets go of from inside its event 16.
COM_INSTANCE& HeldByScript() {
  // This reference outlives a test body, so TearDown clears it while the input manager still
  // exists.
  static COM_INSTANCE held;
  return held;
}

// N labels the line with the event's number, and each instantiation is its own plain function that
// OverrideMethod can take. The first four bytes of the argument block are copied out as the value,
// so a press of key 0x1E gives "16:30". Without arguments the value is 0.
template <int32_t N>
int32_t RecordEvent(void*, void*, void* arguments) {
  int32_t value = 0;
  if (arguments != nullptr) std::memcpy(&value, arguments, sizeof(value));
  Received().push_back(std::to_string(N) + ":" + std::to_string(value));
  return 0;
}

// Records first, because clearing the held reference can destroy the very keyboard whose event is
// running. After that, self must not be used; returning a constant keeps to this.
int32_t RecordPressAndLetGo(void* self, void* result, void* arguments) {
  RecordEvent<16>(self, result, arguments);
  HeldByScript().Clear();
  return 0;
}

// The four class ids must stay distinct, since each is given to a descriptor of its own.
constexpr int32_t kScriptKeyboardClass = 6480;
constexpr int32_t kScriptMouseClass = 6481;
constexpr int32_t kLettingKeyboardClass = 6482;
constexpr int32_t kFollowedThingClass = 6483;

// Builds the descriptor of a class derived from DEVICE on the first call and returns the same one
// afterwards. The static belongs to one combination of template arguments, so two ids over
// KEYBOARD yield two separate classes.
template <typename DEVICE, int32_t ID, void (*OVERRIDES)(KCOM::CLASS_DESCRIPTOR*)>
KCOM::COMMUNICATOR_DESCRIPTOR* ScriptClass() {
  static KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = [] {
    // Nothing here deletes the descriptor, so pointers to it stay good until the process ends.
    auto* d = new KCOM::COMMUNICATOR_DESCRIPTOR(
        VYN_STRING(""), ID, nullptr, static_cast<int32_t>(sizeof(DEVICE)),
        [](KCOM::CLASS_DESCRIPTOR* self) {
          // The lambdas capture nothing, so they can serve as plain function pointers. That is why
          // the constructor one calls ScriptClass again for the descriptor. Entering a static's
          // initialiser recursively is undefined in C++, so no object of the class may be built
          // before the first ScriptClass call has returned.
          self->SetConstructDestruct(
              [](void* object, void*, void* arguments) {
                // Constructs in memory the caller supplies, which the descriptor's size argument
                // sets to sizeof(DEVICE). Passing the derived descriptor instead of DEVICE's own
                // is what lets the object find the overridden event methods.
                new (object) DEVICE(ScriptClass<DEVICE, ID, OVERRIDES>(), static_cast<COM_HANDLE*>(arguments));
                return 0;
              },
              [](void* object, void*, void*) {
                // The void pointer stands for the COMMUNICATOR part, so the cast goes through that
                // type before reaching DEVICE; a direct cast would be wrong if the base sat at an
                // offset. This ends the object but does not free its memory.
                static_cast<DEVICE*>(static_cast<KCOM::COMMUNICATOR*>(object))->~DEVICE();
                return 0;
              });
          OVERRIDES(self);
        },
        VYN_STRING(""), DEVICE::GetClassDescriptor());
    d->Init();
    return d;
  }();
  return descriptor;
}

// The labels 16 and 17 tell press from release in the recorded lines.
void KeyboardOverrides(KCOM::CLASS_DESCRIPTOR* d) {
  d->OverrideMethod(KEYBOARD::METHOD_ON_PRESS, &RecordEvent<16>);
  d->OverrideMethod(KEYBOARD::METHOD_ON_RELEASE, &RecordEvent<17>);
}
// The release is still recorded, so one that reached the keyboard after it was let go would show
// up as an extra "17:" line.
void LettingKeyboardOverrides(KCOM::CLASS_DESCRIPTOR* d) {
  d->OverrideMethod(KEYBOARD::METHOD_ON_PRESS, &RecordPressAndLetGo);
  d->OverrideMethod(KEYBOARD::METHOD_ON_RELEASE, &RecordEvent<17>);
}
// Labels 18 and 19 mark horizontal and vertical movement. Nothing is overridden for the wheel, so
// wheel input leaves no line in Received.
void MouseOverrides(KCOM::CLASS_DESCRIPTOR* d) {
  d->OverrideMethod(MOUSE::METHOD_ON_PRESS, &RecordEvent<16>);
  d->OverrideMethod(MOUSE::METHOD_ON_RELEASE, &RecordEvent<17>);
  d->OverrideMethod(MOUSE::METHOD_ON_MOVE_X, &RecordEvent<18>);
  d->OverrideMethod(MOUSE::METHOD_ON_MOVE_Y, &RecordEvent<19>);
}

KCOM::COMMUNICATOR_DESCRIPTOR* ScriptKeyboardClass() {
  return ScriptClass<KEYBOARD, kScriptKeyboardClass, &KeyboardOverrides>();
}
KCOM::COMMUNICATOR_DESCRIPTOR* LettingKeyboardClass() {
  return ScriptClass<KEYBOARD, kLettingKeyboardClass, &LettingKeyboardOverrides>();
}
KCOM::COMMUNICATOR_DESCRIPTOR* ScriptMouseClass() { return ScriptClass<MOUSE, kScriptMouseClass, &MouseOverrides>(); }

// The caller's reference is what keeps the new object alive: dropping it, as the destruction tests
// do with Clear, ends the device unless something else holds it.
COM_INSTANCE MakeInputObject(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
  COM_INSTANCE reference;
  reference.CreateNewFromDescriptor(descriptor, VYN_STRING(""));
  return reference;
}

// Observer callbacks for game code.
void NoteInput(void* context, int32_t type, int32_t number, int32_t value) {
  // The context is the LINES object given at registration, so that object must live as long as the
  // callback can run. A wheel turn of 120 is noted as "2,0,120".
  static_cast<LINES*>(context)->push_back(std::to_string(type) + "," + std::to_string(number) + "," +
                                          std::to_string(value));
}

// A script method of a device class called on the reference.
template <typename RESULT>
RESULT CallInputMethod(const COM_INSTANCE& device, int32_t method, const void* arguments = nullptr) {
  // Starts zeroed, so a method that writes nothing yields zero. RESULT must match what the method
  // writes; the callers here use uint8_t for the switch.
  RESULT result{};
  // The call wants a modifiable reference while the parameter is const. The copy also holds the
  // device for the length of the call.
  COM_INSTANCE self = device;
  // Looks the method up through the object's own descriptor, so a derived class's overrides apply.
  // The reference must not be null, as the handle is used unchecked.
  self.GetHandle()->GetCommunicator(0)->GetDescriptor(false)->CallMethod(method, &self, &result,
                                                                          const_cast<void*>(arguments));
  return result;
}

VYN_STRING KeyName(int32_t key) {
  // The method builds its string result in place, so it gets raw, aligned storage. A ready-made
  // VYN_STRING here would be overwritten without being destroyed.
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  // Called on the class descriptor with a null object, since a key's name does not depend on a
  // particular keyboard.
  KEYBOARD::GetClassDescriptor()->CallMethod(KEYBOARD::METHOD_GET_KEY_NAME, nullptr, storage, &key);
  auto* text = std::launder(reinterpret_cast<VYN_STRING*>(storage));
  // Copied out before the original is destroyed by hand; the raw storage would never run the
  // destructor itself.
  VYN_STRING copy = *text;
  text->~VYN_STRING();
  return copy;
}

// ---------------------------------------------------------------- fixture

class ScriptInputTest : public ::testing::Test {
 protected:
  // Runs once for each suite, derived fixtures included, so it is repeated within one process; the
  // script class descriptors are then simply fetched again. They come last because they are built
  // on the KEYBOARD and MOUSE descriptors.
  static void SetUpTestSuite() {
    SINT::MODULE_SCRIPT_TYPES::Get();
    InitAllClassDescriptors();
    ScriptKeyboardClass();
    LettingKeyboardClass();
    ScriptMouseClass();
  }
  void SetUp() override {
    // Observers hear events while the render window is active.
    RENDER_MANAGER::Create();
    INPUT_MANAGER::Instance();
    Received().clear();
  }
  void TearDown() override {
    // The switch is shared by every keyboard, so a test that stops halfway with it off would
    // otherwise silence the tests after it.
    KEYBOARD::SetEventsEnabled(true);
    HeldByScript().Clear();
    // Also runs after a test has already deleted the manager, as the global variable test does.
    INPUT_MANAGER::DeleteInstance();
    RENDER_MANAGER::Release();
  }
};

// ---------------------------------------------------------------- the input manager

TEST_F(ScriptInputTest, OnlyDevicesWithEveryCountOfTheirKindAreCountedAndCountsAreAskedEachTime) {
  // Each device misses its kind by one requirement: 101 keys where 102 are needed, one button
  // where two are needed, and a pad without an Rx axis.
  INSTALLED_FAKE_INPUT input({FAKE_INPUT_DEVICE::Keyboard(101), FAKE_INPUT_DEVICE::Pointer(1),
                              FAKE_INPUT_DEVICE::Pad(false, 12)});
  const COM_INSTANCE keyboard = MakeInputObject(KEYBOARD::GetClassDescriptor());
  const COM_INSTANCE mouse = MakeInputObject(MOUSE::GetClassDescriptor());
  auto count = [](int32_t method) {
    // Starting at -1 keeps a method that writes no result from passing for a count of 0.
    int32_t result = -1;
    INPUT_MANAGER::GetDescriptor()->CallMethod(method, INPUT_MANAGER::GetInstancePointer(), &result, nullptr);
    return result;
  };
  EXPECT_EQ(count(INPUT_MANAGER::METHOD_GET_NB_KEYBOARDS), 0) << "101 keys";
  EXPECT_EQ(count(INPUT_MANAGER::METHOD_GET_NB_MICE), 0) << "one button";
  EXPECT_EQ(count(INPUT_MANAGER::METHOD_GET_NB_JOYPADS), 0) << "no Rx axis";
  // Uncounted devices bind nothing.
  KSERV::INPUT* service = KSERV::INPUT::GetInstancePointer();
  EXPECT_EQ(service->FindDeviceParam(KEYBOARD::From(keyboard)->GetObserverReference()), nullptr);
  EXPECT_EQ(service->FindDeviceParam(MOUSE::From(mouse)->GetObserverReference()), nullptr);

  // The same manager, other devices: nothing was kept.
  INSTALLED_FAKE_INPUT other({FAKE_INPUT_DEVICE::Pad(true, 6), FAKE_INPUT_DEVICE::Keyboard(102),
                              FAKE_INPUT_DEVICE::Pointer(2), FAKE_INPUT_DEVICE::Pad(true, 5),
                              FAKE_INPUT_DEVICE::Pad(true, 8), FAKE_INPUT_DEVICE::Keyboard(256)});
  // The counts are minimums: keyboards with 102 and with 256 keys both qualify.
  EXPECT_EQ(count(INPUT_MANAGER::METHOD_GET_NB_KEYBOARDS), 2);
  EXPECT_EQ(count(INPUT_MANAGER::METHOD_GET_NB_MICE), 1);
  EXPECT_EQ(count(INPUT_MANAGER::METHOD_GET_NB_JOYPADS), 2) << "five buttons are too few";
  // The index runs over matching devices, while the answer is a place in the whole list. The pads
  // with 6 and 8 buttons match, at places 0 and 4, so match 1 is device 4.
  EXPECT_EQ(KSERV::INPUT::Instance()->FindDevice(INPUT_MANAGER::GetJoypadKind(), 1), 4);
}

TEST_F(ScriptInputTest, TheManagerIsTheGlobalInputManagerAndKeepsItsKindsAfterItGoes) {
  GLOBAL_VARIABLE* variable = FindGlobalVariableByName(VYN_STRING("INPUT_MANAGER"));
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(variable->GetKey(), INPUT_MANAGER::CLASS_ID);
  EXPECT_EQ(variable->GetObjectPointer(), INPUT_MANAGER::GetInstancePointer());
  // The variable's object pointer must turn null along with the instance, so script code going
  // through the variable is not left with a dangling pointer.
  INPUT_MANAGER::DeleteInstance();
  EXPECT_EQ(INPUT_MANAGER::GetInstancePointer(), nullptr);
  EXPECT_EQ(variable->GetObjectPointer(), nullptr);
  // The kinds are read after the manager is gone, so they must not live inside the instance.
  EXPECT_EQ(INPUT_MANAGER::GetKeyboardKind().GetKeyCount(), 102);
  EXPECT_EQ(INPUT_MANAGER::GetMouseKind().GetButtonCount(), 2);
  EXPECT_EQ(INPUT_MANAGER::GetJoypadKind().GetAxisRxCount(), 1);
  // No input service: nothing counted.
  KSERV::INPUT::DeleteInstance();
  EXPECT_EQ(INPUT_MANAGER::GetNbKeyboards(), 0);
}

// ---------------------------------------------------------------- keyboards

class KeyboardTest : public ScriptInputTest {
 protected:
  void SetUp() override {
    ScriptInputTest::SetUp();
    // The devices are installed before a test body creates any keyboard or mouse object. Keys and
    // Pointer rely on this order: pointer at 0, keyboard at 1.
    m_input = new INSTALLED_FAKE_INPUT({FAKE_INPUT_DEVICE::Pointer(3), FAKE_INPUT_DEVICE::Keyboard(256)});
  }
  void TearDown() override {
    // The fake devices go before the base fixture removes the input manager and the render
    // manager, the reverse of SetUp.
    delete m_input;
    ScriptInputTest::TearDown();
  }
  FAKE_INPUT_DEVICE* Keys() const { return m_input->Device(1); }
  FAKE_INPUT_DEVICE* Pointer() const { return m_input->Device(0); }

  INSTALLED_FAKE_INPUT* m_input = nullptr;
};

TEST_F(KeyboardTest, KeysReachADerivedKeyboardUnlessTheSwitchIsOffWhileTheSnapshotRecordsThem) {
  const COM_INSTANCE keyboard = MakeInputObject(ScriptKeyboardClass());
  const COM_INSTANCE state = MakeInputObject(KEYBOARD_STATE::GetClassDescriptor());
  ASSERT_NE(KEYBOARD::From(keyboard), nullptr);
  EXPECT_EQ(KEYBOARD::From(keyboard)->GetDeviceKind(), 0);
  // Press and release are queued for one frame, which must deliver both, in this order.
  Keys()->Queue(KCORE::OBJ_KEY, 0x1E, kInputKeyDown);
  Keys()->Queue(KCORE::OBJ_KEY, 0x1E, 0);
  m_input->Frame();
  EXPECT_EQ(Received(), (LINES{"16:30", "17:30"}));

  const bool off = false;
  // Called through one keyboard, yet it sets the class-wide state that TearDown restores through
  // the static function.
  CallInputMethod<uint8_t>(keyboard, KEYBOARD::METHOD_SET_EVENTS_ENABLED, &off);
  EXPECT_EQ(CallInputMethod<uint8_t>(keyboard, KEYBOARD::METHOD_ARE_EVENTS_ENABLED), 0);
  Keys()->Queue(KCORE::OBJ_KEY, 0xC8, kInputKeyDown);
  m_input->Frame();
  EXPECT_EQ(Received().size(), 2u) << "the switch silences every keyboard";

  KEYBOARD_STATE* snapshot = KEYBOARD_STATE::From(state);
  // Two events from the first frame plus the press made while the switch was off: the switch holds
  // back script events, not what the snapshot records.
  ASSERT_EQ(snapshot->GetEventCount(), 3);
  EXPECT_EQ(snapshot->GetEventKey(0), 0x1E);
  EXPECT_TRUE(snapshot->IsEventPress(0));
  EXPECT_FALSE(snapshot->IsEventPress(1));
  EXPECT_EQ(snapshot->GetEventKey(2), 0xC8);
  EXPECT_TRUE(snapshot->IsEventPress(2));
  snapshot->ClearEvents();
  EXPECT_EQ(snapshot->GetEventCount(), 0);

  const bool on = true;
  CallInputMethod<uint8_t>(keyboard, KEYBOARD::METHOD_SET_EVENTS_ENABLED, &on);
  EXPECT_EQ(CallInputMethod<uint8_t>(keyboard, KEYBOARD::METHOD_ARE_EVENTS_ENABLED), 1);
  // Its press fell in the silent period, so this release arrives alone. Key 0xC8 is 200, hence
  // "17:200".
  Keys()->Queue(KCORE::OBJ_KEY, 0xC8, 0);
  m_input->Frame();
  EXPECT_EQ(Received().back(), "17:200");
}

TEST_F(KeyboardTest, TwoSnapshotsHearTheSameKeysAndClearApart) {
  const COM_INSTANCE first = MakeInputObject(KEYBOARD_STATE::GetClassDescriptor());
  const COM_INSTANCE second = MakeInputObject(KEYBOARD_STATE::GetClassDescriptor());
  Keys()->Queue(KCORE::OBJ_KEY, 2, kInputKeyDown);
  m_input->Frame();
  // Clearing one snapshot must leave the other's event in place, so each needs its own event list.
  KEYBOARD_STATE::From(first)->ClearEvents();
  EXPECT_EQ(KEYBOARD_STATE::From(first)->GetEventCount(), 0);
  ASSERT_EQ(KEYBOARD_STATE::From(second)->GetEventCount(), 1);
  EXPECT_EQ(KEYBOARD_STATE::From(second)->GetEventKey(0), 2);
}

TEST_F(KeyboardTest, ADestroyedDeviceHearsNothingAndADeviceLetGoDuringItsEventEndsCleanly) {
  LINES seen;
  COM_INSTANCE keyboard = MakeInputObject(ScriptKeyboardClass());
  KEYBOARD::From(keyboard)->AddObserverCallback(&NoteInput, &seen);
  // Keeps the observer alive past its keyboard, so the silence checked below has to come from
  // detaching it and not from the observer having been destroyed too.
  const COM_INSTANCE observer = KEYBOARD::From(keyboard)->GetObserverReference();
  keyboard.Clear();
  EXPECT_EQ(Keys()->GetDeviceParamCount(), 0) << "destruction detaches the observer";
  Keys()->Queue(KCORE::OBJ_KEY, 5, kInputKeyDown);
  m_input->Frame();
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(Received().empty());

  // A script that lets its keyboard go from inside the press: the release
  // that follows in the same frame reaches nothing, and nothing is touched
  // after the device has gone.
  HeldByScript() = MakeInputObject(LettingKeyboardClass());
  // Both events must be pending in the same frame, so that the release is still to be delivered
  // when the press handler destroys the keyboard.
  Keys()->Queue(KCORE::OBJ_KEY, 7, kInputKeyDown);
  Keys()->Queue(KCORE::OBJ_KEY, 7, 0);
  m_input->Frame();
  EXPECT_TRUE(HeldByScript().IsNull());
  EXPECT_EQ(Received(), (LINES{"16:7"}));
  EXPECT_EQ(Keys()->GetDeviceParamCount(), 0);
}

TEST_F(KeyboardTest, KeyNamesComeFromTheInputLayerAndUnknownNumbersHaveNone) {
  // Numbers 0, 0x54 and 255 fit in a byte but have no name; 256 and -1 lie outside that range and
  // must give an empty string as well.
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {0x1E, "A"}, {0xC8, "Up"}, {0x1C, "Return"}, {0x39, "Space"}, {0x36, "Right Shift"},
      {0, ""},     {0x54, ""},   {255, ""},        {256, ""},       {-1, ""},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(std::string(KeyName(key).GetBuffer()), name) << key;
}

TEST_F(KeyboardTest, MouseEventsGoToTheScriptClassAndTheWheelOnlyToCallbacks) {
  LINES seen;
  const COM_INSTANCE mouse = MakeInputObject(ScriptMouseClass());
  const COM_INSTANCE state = MakeInputObject(MOUSE_STATE::GetClassDescriptor());
  EXPECT_EQ(MOUSE::From(mouse)->GetDeviceKind(), 1);
  MOUSE::From(mouse)->AddObserverCallback(&NoteInput, &seen);
  Pointer()->Queue(KCORE::OBJ_REL_X, 0, 3);
  Pointer()->Queue(KCORE::OBJ_REL_Y, 0, -2);
  Pointer()->Queue(KCORE::OBJ_REL_Z, 0, 120);
  Pointer()->Queue(KCORE::OBJ_BUTTON, 0, kInputKeyDown);
  Pointer()->Queue(KCORE::OBJ_BUTTON, 2, kInputKeyDown);
  Pointer()->Queue(KCORE::OBJ_BUTTON, 2, 0);
  m_input->Frame();
  EXPECT_EQ(Received(), (LINES{"18:3", "19:-2", "16:0", "16:2", "17:2"}));
  // Callbacks get the raw type, number and value of all six events, wheel included, whereas the
  // script class above got five lines.
  EXPECT_EQ(seen, (LINES{"0,0,3", "1,0,-2", "2,0,120", "9,0,128", "9,2,128", "9,2,0"}));
  // The observer's callbacks run in registration order: the device's own
  // forwarder first.
  EXPECT_TRUE(MOUSE::From(mouse)->RemoveObserverCallback(&NoteInput, &seen));
  // A callback is identified by function and context together; once removed, a second attempt
  // finds no match and returns false.
  EXPECT_FALSE(MOUSE::From(mouse)->RemoveObserverCallback(&NoteInput, &seen));

  MOUSE_STATE* snapshot = MOUSE_STATE::From(state);
  // Each row is kind, X delta, Y delta. Movement is kind 6, one row per axis, and the Y delta has
  // its sign turned: -2 queued is 2 here. The wheel leaves no row, so six events give five rows.
  const std::vector<std::vector<int32_t>> expected = {{6, 3, 0}, {6, 0, 2}, {0, 0, 0}, {4, 0, 0}, {5, 0, 0}};
  ASSERT_EQ(snapshot->GetEventCount(), static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < snapshot->GetEventCount(); ++i) {
    EXPECT_EQ((std::vector<int32_t>{snapshot->GetEventKind(i), snapshot->GetEventDeltaX(i),
                                    snapshot->GetEventDeltaY(i)}),
              expected[static_cast<size_t>(i)])
        << i;
  }
}

TEST_F(ScriptInputTest, MouseSnapshotKindsForEachButtonAndNoneForTheFourth) {
  INSTALLED_FAKE_INPUT input({FAKE_INPUT_DEVICE::Pointer(4)});
  const COM_INSTANCE state = MakeInputObject(MOUSE_STATE::GetClassDescriptor());
  for (int32_t button = 0; button < 4; ++button) {
    input.Device(0)->Queue(KCORE::OBJ_BUTTON, button, kInputKeyDown);
    input.Device(0)->Queue(KCORE::OBJ_BUTTON, button, 0);
  }
  input.Frame();
  MOUSE_STATE* snapshot = MOUSE_STATE::From(state);
  // Four buttons make eight events, but the fourth button's press and release are not recorded,
  // leaving six.
  ASSERT_EQ(snapshot->GetEventCount(), 6);
  // A press of button b has kind 2*b and its release 2*b+1, so button 2 gives 4 and 5. Queued in
  // button order, the kinds equal their positions.
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(snapshot->GetEventKind(i), i);
}

// ---------------------------------------------------------------- the PC back end

TEST_F(ScriptInputTest, ScriptedKeysAndMouseReachTheDevicesThroughTheInputService) {
  // The flag is global, so its old value is put back at the end of the test.
  const bool wasActive = RENDER_CONTEXT::GetApplicationActiveFlag();
  RENDER_CONTEXT::SetApplicationActiveFlag(true);
  SCRIPTED_INPUT_DEVICE script;
  // Drops any factory for test devices before the service is deleted and made anew, so that the
  // new service finds its devices through the PC back end.
  KSERV::INPUT::SetDeviceListFactory(nullptr);
  KSERV::INPUT::DeleteInstance();
  ASSERT_TRUE(KSERV::INPUT::Instance()->Init());
  EXPECT_EQ(INPUT_MANAGER::GetNbKeyboards(), 1);
  EXPECT_EQ(INPUT_MANAGER::GetNbMice(), 1);
  {
    // The inner scope ends these objects before the input service they are bound to is deleted.
    const COM_INSTANCE keyboard = MakeInputObject(ScriptKeyboardClass());
    const COM_INSTANCE mouse = MakeInputObject(ScriptMouseClass());
    const COM_INSTANCE keys = MakeInputObject(KEYBOARD_STATE::GetClassDescriptor());
    script.Tap(0x1E);
    script.MouseMotion(3, -2);
    script.MouseButton(1, true);
    script.MouseWheel(1);
    KSERV::INPUT::Instance()->Update();
    // One motion call arrives as two events, X then Y, and the wheel again adds no script line.
    EXPECT_EQ(Received(), (LINES{"16:30", "17:30", "18:3", "19:-2", "16:1"}));
    ASSERT_EQ(KEYBOARD_STATE::From(keys)->GetEventCount(), 2);
  }
  KSERV::INPUT::DeleteInstance();
  RENDER_CONTEXT::SetApplicationActiveFlag(wasActive);
}

// ---------------------------------------------------------------- following cameras

// A listed object that notes its steps and its end.
LINES& Steps() {
  static LINES steps;
  return steps;
}

// Its step can edit or delete the list while that list is being walked, which is what the tests
// below put under strain.
class FOLLOWED_THING : public KCOM::COMMUNICATOR {
 public:
  FOLLOWED_THING(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}
  // Leaves "~name" in the same log as the steps, so a test can see at which point of the walk the
  // last reference was dropped.
  ~FOLLOWED_THING() override { Steps().push_back("~" + name); }
  std::string name;
  // What its step does to the list.
  std::vector<COM_INSTANCE> removes;
  std::vector<COM_INSTANCE> adds;
  bool deletesTheList = false;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor() {
    static KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = [] {
      auto* d = new KCOM::COMMUNICATOR_DESCRIPTOR(
          VYN_STRING(""), kFollowedThingClass, nullptr, static_cast<int32_t>(sizeof(FOLLOWED_THING)),
          [](KCOM::CLASS_DESCRIPTOR* self) {
            self->SetConstructDestruct(
                [](void* object, void*, void* arguments) {
                  new (object) FOLLOWED_THING(GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
                  return 0;
                },
                [](void* object, void*, void*) {
                  static_cast<FOLLOWED_THING*>(static_cast<KCOM::COMMUNICATOR*>(object))->~FOLLOWED_THING();
                  return 0;
                });
          },
          VYN_STRING(""));
      d->Init();
      return d;
    }();
    return descriptor;
  }
  // An unchecked cast: the reference must hold a FOLLOWED_THING.
  static FOLLOWED_THING* Of(const COM_INSTANCE& r) { return static_cast<FOLLOWED_THING*>(r.GetCommunicator(0)); }
};

void StepThing(const COM_INSTANCE& camera) {
  FOLLOWED_THING* thing = FOLLOWED_THING::Of(camera);
  Steps().push_back(thing->name);
  // Moving the vectors out makes the edits happen once, as the next walk finds them empty. The
  // locals also hold the listed objects until this step returns, even after the list has let them
  // go.
  const std::vector<COM_INSTANCE> removes = std::move(thing->removes);
  const std::vector<COM_INSTANCE> adds = std::move(thing->adds);
  for (const COM_INSTANCE& other : removes) SINT::FOLLOWING_CAMERA_LIST::Get().RemoveFollowingCamera(other);
  for (const COM_INSTANCE& other : adds) SINT::FOLLOWING_CAMERA_LIST::Get().AddFollowingCamera(other);
  // Reads the thing after it may have left the list, which relies on the walk keeping its cameras
  // alive until it ends.
  if (thing->deletesTheList) SINT::TARGET_FOLLOWING_CAMERAS::Get()->DeleteTargetCameraList();
}

class FollowingCamerasTest : public ScriptInputTest {
 protected:
  void SetUp() override {
    ScriptInputTest::SetUp();
    SINT::InstallScriptInputHooks();
    INPUT_MANAGER::SetFollowingStep(&StepThing);
    // The list must exist before a test adds anything, because adding without one does nothing.
    SINT::TARGET_FOLLOWING_CAMERAS::Get()->CreateTargetCameraList();
    Steps().clear();
  }
  void TearDown() override {
    // Some tests have deleted the list already, so this call must also cope with there being none.
    SINT::TARGET_FOLLOWING_CAMERAS::Get()->DeleteTargetCameraList();
    INPUT_MANAGER::SetFollowingStep(nullptr);
    ScriptInputTest::TearDown();
  }
  static COM_INSTANCE Thing(const char* name) {
    COM_INSTANCE thing = MakeInputObject(FOLLOWED_THING::GetClassDescriptor());
    FOLLOWED_THING::Of(thing)->name = name;
    return thing;
  }
  static void Follow(const COM_INSTANCE& thing) { SINT::FOLLOWING_CAMERA_LIST::Get().AddFollowingCamera(thing); }
  static void Walk() {
    // Emptied first, so the lines a test compares belong to one walk and to whatever was destroyed
    // by it.
    Steps().clear();
    SINT::TARGET_FOLLOWING_CAMERAS::Get()->UpdateTargetFollowingCameras();
  }
};

TEST_F(FollowingCamerasTest, ACameraFollowingTwiceIsListedOnceAndLeavesOnce) {
  const COM_INSTANCE a = Thing("a");
  Follow(a);
  Follow(a);
  EXPECT_EQ(INPUT_MANAGER::GetTargetFollowingCameraCount(), 1);
  Walk();
  EXPECT_EQ(Steps(), (LINES{"a"}));
  SINT::FOLLOWING_CAMERA_LIST::Get().RemoveFollowingCamera(a);
  EXPECT_FALSE(INPUT_MANAGER::IsTargetFollowingCamera(a));
  // Removing a camera that is not listed leaves the list as it was.
  SINT::FOLLOWING_CAMERA_LIST::Get().RemoveFollowingCamera(a);
  Walk();
  EXPECT_TRUE(Steps().empty());
}

TEST_F(FollowingCamerasTest, AStepThatRemovesCamerasSkipsNoneAndStepsNoRemovedOne) {
  COM_INSTANCE a = Thing("a"), b = Thing("b"), c = Thing("c"), d = Thing("d");
  const COM_INSTANCE e = Thing("e");
  for (const COM_INSTANCE* thing : {&a, &b, &c, &d}) Follow(*thing);
  // a takes b out (the list's hold is b's last), c takes itself out and
  // puts e in.
  FOLLOWED_THING::Of(a)->removes = {b};
  // Until its step runs, c holds a reference to itself. Moving the vector out in StepThing breaks
  // that cycle; otherwise c would never be destroyed.
  FOLLOWED_THING::Of(c)->removes = {c};
  FOLLOWED_THING::Of(c)->adds = {e};
  b.Clear();
  Walk();
  // The step of a drops its own hold on b on returning, yet "~b" comes after "d", so the walk must
  // be what still holds b. Since b was removed before its turn, it is not stepped.
  EXPECT_EQ(Steps(), (LINES{"a", "c", "d", "~b"})) << "b is held until the walk ends; e waits";
  Walk();
  EXPECT_EQ(Steps(), (LINES{"a", "d", "e"}));
  // Four were listed, b and c left and e joined, leaving a, d and e.
  EXPECT_EQ(INPUT_MANAGER::GetTargetFollowingCameraCount(), 3);

  // The last camera takes out the first and itself; the list closes up.
  FOLLOWED_THING::Of(e)->removes = {a, e};
  Walk();
  EXPECT_EQ(Steps(), (LINES{"a", "d", "e"}));
  Walk();
  EXPECT_EQ(Steps(), (LINES{"d"}));
}

TEST_F(FollowingCamerasTest, ClearingTheGameDuringTheWalkEndsItAndReleasesTheCamerasAfter) {
  COM_INSTANCE a = Thing("a"), b = Thing("b");
  Follow(a);
  Follow(b);
  FOLLOWED_THING::Of(a)->deletesTheList = true;
  // With the test's own references gone, the list and the walk are what keep a and b alive.
  a.Clear();
  b.Clear();
  Walk();
  // Deleting the list stops the walk before b is stepped. The things are destroyed after that, so
  // a is still whole while its own step finishes.
  EXPECT_EQ(Steps(), (LINES{"a", "~a", "~b"}));
  EXPECT_FALSE(INPUT_MANAGER::HasTargetFollowingCameras());
  // Without a list cameras are neither added nor walked.
  const COM_INSTANCE c = Thing("c");
  // With no list, c is not taken in; the test still holds it, so no "~c" line appears either.
  Follow(c);
  Walk();
  EXPECT_TRUE(Steps().empty());
}

TEST_F(FollowingCamerasTest, AScriptCameraFollowingTwiceIsListedOnceAndTheWalkStepsIt) {
  // StepThing casts to FOLLOWED_THING, which would be wrong for a SCRIPT_CAMERA, so it is taken
  // out before a real camera is listed.
  INPUT_MANAGER::SetFollowingStep(nullptr);
  const COM_INSTANCE reference = SINT::SCRIPT_CAMERA::Create();
  SINT::SCRIPT_CAMERA* camera = SINT::SCRIPT_CAMERA::From(reference);
  ASSERT_NE(camera, nullptr);
  camera->SetTargetFollowing(true);
  camera->SetTargetFollowing(true);
  EXPECT_EQ(INPUT_MANAGER::GetTargetFollowingCameraCount(), 1);
  EXPECT_TRUE(INPUT_MANAGER::IsTargetFollowingCamera(reference));
  // No target: the step leaves the camera where it is.
  camera->SetGlobalPositionXYZ(1.0f, 2.0f, 3.0f);
  SINT::TARGET_FOLLOWING_CAMERAS::Get()->UpdateTargetFollowingCameras();
  EXPECT_NEAR(camera->GetGlobalPosition().x, 1.0f, 1e-6f);
  // One call undoes both earlier ones: following is on or off, not counted.
  camera->SetTargetFollowing(false);
  EXPECT_EQ(INPUT_MANAGER::GetTargetFollowingCameraCount(), 0);
}

}  // namespace
}  // namespace VYN::TEST
