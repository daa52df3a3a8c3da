// Script joypads: binding by joypad number with the default remap (and the
// game configuration's global remap instead), events as a derived script
// class receives them, the axis order and values, recording into a pad
// buffer, the right stick's gesture questions, the user list, vibration
// down to the input layer's rumble, the pad-event switch releasing every
// button, an unbound pad's answers, and the live pads. Pads are fed by test
// devices of chosen objects in the input service's list and, end to end,
// by the scripted input device's virtual game controller.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/Pad/PadBuffer.h"
#include "GameLayer/Sources/Pad/PadConfig.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "KernelServ/Sources/Input/Input.h"
#include "TestKit/Sources/InputDeviceFakes.h"
#include "TestKit/Sources/ScriptedInput.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"

namespace VYN::TEST {
namespace {

using SINT::PAD;
using SINT::PAD_BUFFER;
using SINT::PAD_CONFIG;
using LINES = std::vector<std::string>;

// The value queued for a pressed button; a release is queued as 0.
constexpr int32_t kDown = 0x80;
constexpr int32_t X = KCORE::OBJ_AXIS_X, Y = KCORE::OBJ_AXIS_Y, RX = KCORE::OBJ_AXIS_RX, RZ = KCORE::OBJ_AXIS_RZ,
                  RY = KCORE::OBJ_AXIS_RY, BUTTON = KCORE::OBJ_BUTTON, POV = KCORE::OBJ_POV;

// ---------------------------------------------------------------- a derived script class

LINES& PadEvents() {
  // The event handlers are plain functions with no object of their own to write to, so they share
  // this one list. SetUp empties it before each test.
  static LINES lines;
  return lines;
}

// "N:a" or "N:a,b" for the event's int arguments.
template <int32_t N, int32_t ARGUMENTS>
int32_t NotePadEvent(void*, void*, void* arguments) {
  // There is room for two arguments, the largest number an event below takes. With a null block
  // the line is still written, with zeros.
  int32_t values[2] = {};
  if (arguments != nullptr) std::memcpy(values, arguments, sizeof(int32_t) * ARGUMENTS);
  std::string line = std::to_string(N);
  if (ARGUMENTS > 0) line += ":" + std::to_string(values[0]);
  if (ARGUMENTS > 1) line += "," + std::to_string(values[1]);
  PadEvents().push_back(line);
  return 0;
}

constexpr int32_t kScriptPadClass = 6491;

// The descriptor is built on the first call and kept for the rest of the run. The construct
// function calls ScriptPadClass() again, so no instance may be made until the static has its
// value. Methods that are not overridden come from PAD, the parent class.
KCOM::COMMUNICATOR_DESCRIPTOR* ScriptPadClass() {
  static KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = [] {
    auto* d = new KCOM::COMMUNICATOR_DESCRIPTOR(
        VYN_STRING("SCRIPT_PAD"), kScriptPadClass, nullptr, static_cast<int32_t>(sizeof(PAD)),
        [](KCOM::CLASS_DESCRIPTOR* self) {
          self->SetConstructDestruct(
              [](void* object, void*, void* arguments) {
                // The storage comes from the caller and was sized with sizeof(PAD) above. The
                // argument is the handle that the new pad belongs to.
                new (object) PAD(ScriptPadClass(), static_cast<COM_HANDLE*>(arguments));
                return 0;
              },
              [](void* object, void*, void*) {
                // The pointer is taken as a COMMUNICATOR and then cast down to PAD, which accounts
                // for any offset of the base within PAD. Only the destructor runs; the storage is
                // left to the caller.
                static_cast<PAD*>(static_cast<KCOM::COMMUNICATOR*>(object))->~PAD();
                return 0;
              });
          // The first template number is what appears in the log, so a press of button 3 reads
          // "16:3". The second is the number of ints read from the argument block and must match
          // the event.
          self->OverrideMethod(PAD::METHOD_ON_PRESS, &NotePadEvent<16, 1>);
          self->OverrideMethod(PAD::METHOD_ON_RELEASE, &NotePadEvent<17, 1>);
          self->OverrideMethod(PAD::METHOD_ON_AXIS_X, &NotePadEvent<18, 1>);
          self->OverrideMethod(PAD::METHOD_ON_AXIS_Y, &NotePadEvent<19, 1>);
          self->OverrideMethod(PAD::METHOD_ON_AXIS_RX, &NotePadEvent<20, 1>);
          // Ry alone carries a second int, which is why its line reads "21:-300,0" in the test of
          // the axes.
          self->OverrideMethod(PAD::METHOD_ON_AXIS_RY, &NotePadEvent<21, 2>);
          self->OverrideMethod(PAD::METHOD_ON_AXIS_RZ, &NotePadEvent<22, 1>);
          self->OverrideMethod(PAD::METHOD_ON_SIGNAL1, &NotePadEvent<32, 0>);
          self->OverrideMethod(PAD::METHOD_ON_SIGNAL2, &NotePadEvent<33, 0>);
        },
        VYN_STRING(""), PAD::GetClassDescriptor());
    d->Init();
    return d;
  }();
  return descriptor;
}

// A derived class whose script lets its only reference go from inside
// events 17 and 18.
COM_INSTANCE& HeldPad() {
  // Static so that the handlers, which get no context from the test, can reach the reference and
  // clear it.
  static COM_INSTANCE held;
  return held;
}

template <int32_t N>
int32_t NoteAndLetGo(void* self, void* result, void* arguments) {
  // The event is noted before the reference goes, and self is not touched afterwards. When a pad
  // gets several releases in one turn, the later calls clear a reference that is already empty.
  NotePadEvent<N, 1>(self, result, arguments);
  HeldPad().Clear();
  return 0;
}

constexpr int32_t kLettingPadClass = 6492;

// Like ScriptPadClass, except that its destruction is logged too, which lets a test check when the
// pad ends in relation to its events.
KCOM::COMMUNICATOR_DESCRIPTOR* LettingPadClass() {
  static KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = [] {
    auto* d = new KCOM::COMMUNICATOR_DESCRIPTOR(
        VYN_STRING("LETTING_PAD"), kLettingPadClass, nullptr, static_cast<int32_t>(sizeof(PAD)),
        [](KCOM::CLASS_DESCRIPTOR* self) {
          self->SetConstructDestruct(
              [](void* object, void*, void* arguments) {
                new (object) PAD(LettingPadClass(), static_cast<COM_HANDLE*>(arguments));
                return 0;
              },
              [](void* object, void*, void*) {
                // Logged before the destructor, so "gone" marks the start of the pad's end.
                PadEvents().push_back("gone");
                static_cast<PAD*>(static_cast<KCOM::COMMUNICATOR*>(object))->~PAD();
                return 0;
              });
          // Only these two events are logged and let the pad go; any other event runs PAD's own
          // method.
          self->OverrideMethod(PAD::METHOD_ON_RELEASE, &NoteAndLetGo<17>);
          self->OverrideMethod(PAD::METHOD_ON_AXIS_X, &NoteAndLetGo<18>);
        },
        VYN_STRING(""), PAD::GetClassDescriptor());
    d->Init();
    return d;
  }();
  return descriptor;
}

// The returned reference keeps the object alive, so a test must hold it for as long as the pad is
// to hear events.
COM_INSTANCE Make(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
  COM_INSTANCE reference;
  reference.CreateNewFromDescriptor(descriptor, VYN_STRING(""));
  return reference;
}

// A script method of the pad by number, with its packed argument block.
template <typename RESULT = int32_t>
RESULT Call(const COM_INSTANCE& pad, int32_t method, const void* arguments = nullptr) {
  // Starts at zero, so a method that writes no result reads as 0. RESULT must be as wide as what
  // the method writes: uint8_t for yes-or-no answers, float for a progress.
  RESULT result{};
  // CallMethod wants a reference it could change, so it gets a local copy, which also holds the
  // pad during the call.
  COM_INSTANCE self = pad;
  PAD::GetClassDescriptor()->CallMethod(method, &self, &result, const_cast<void*>(arguments));
  return result;
}
template <typename RESULT = int32_t>
RESULT CallInt(const COM_INSTANCE& pad, int32_t method, int32_t argument) {
  // The parameter's own address serves as the argument block, which is complete with a single int.
  return Call<RESULT>(pad, method, &argument);
}
void CallBool(const COM_INSTANCE& pad, int32_t method, bool on) {
  // A script bool is one byte in the argument block, so an int must not be passed in its place.
  const uint8_t byte = on ? 1 : 0;
  Call<uint8_t>(pad, method, &byte);
}
std::string DeviceName(const COM_INSTANCE& pad) {
  // The method builds the string in this raw storage. An already constructed string here would be
  // overwritten without its destructor running.
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  COM_INSTANCE self = pad;
  PAD::GetClassDescriptor()->CallMethod(PAD::METHOD_GET_DEVICE_NAME, &self, storage, nullptr);
  auto* text = std::launder(reinterpret_cast<VYN_STRING*>(storage));
  std::string copy(text->GetBuffer(), static_cast<size_t>(text->GetSize()));
  // The string was built by the method, so no scope ends it. It is destroyed by hand, after its
  // text has been copied out.
  text->~VYN_STRING();
  return copy;
}

// ---------------------------------------------------------------- fixture

class PadTest : public ::testing::Test {
 protected:
  // The derived classes come last because they name PAD's descriptor as their parent. The test
  // framework runs this for PadTest and again for FakePadTest; the statics inside the two class
  // functions keep those classes from being built twice.
  static void SetUpTestSuite() {
    SINT::MODULE_SCRIPT_TYPES::Get();
    InitAllClassDescriptors();
    ScriptPadClass();
    LettingPadClass();
  }
  void SetUp() override {
    // Observers hear events while the render window is active.
    RENDER_MANAGER::Create();
    SINT::INPUT_MANAGER::Instance();
    PadEvents().clear();
  }
  // The event switch and the default joypad number are static and outlive any pad. Left changed,
  // they would silence the next test's pads or open the wrong joypad. The render manager was
  // created first and is released last.
  void TearDown() override {
    PAD::SetPadEventSwitch(true);
    PAD::SetDefaultJoypadNumber(0);
    SINT::GAME_CONFIG::DeleteInstance();
    SINT::INPUT_MANAGER::DeleteInstance();
    KSERV::INPUT::DeleteInstance();
    RENDER_MANAGER::Release();
  }
};

// A pad with X, Y, Rx, Rz, Ry, a hat and 12 buttons, after a keyboard.
class FakePadTest : public PadTest {
 protected:
  void SetUp() override {
    PadTest::SetUp();
    // The keyboard takes device index 0, so joypad number 0 is device 1.
    m_input = new INSTALLED_FAKE_INPUT({FAKE_INPUT_DEVICE::Keyboard(256), FAKE_INPUT_DEVICE::Pad(true, 12)});
  }
  void TearDown() override {
    // The fake devices go before the base class deletes the input service whose list they were put
    // into.
    delete m_input;
    PadTest::TearDown();
  }
  FAKE_INPUT_DEVICE* Joypad() const { return m_input->Device(1); }
  // Events are queued first and handed out here, so a test reads PadEvents() after this call.
  void Frame() const { m_input->Frame(); }

  INSTALLED_FAKE_INPUT* m_input = nullptr;
};

TEST_F(FakePadTest, TheDefaultRemapSwapsTheFirstEightButtonsAndAxesReachTheirEvents) {
  const COM_INSTANCE pad = Make(ScriptPadClass());
  PAD* joypad = PAD::From(pad);
  ASSERT_NE(joypad, nullptr);
  EXPECT_EQ(joypad->GetDeviceKind(), 2);
  // This is the index in the device list, where the keyboard comes first, and not the joypad
  // number, which is 0.
  EXPECT_EQ(joypad->GetDevice(), 1);
  ASSERT_NE(joypad->GetConfiguration(), nullptr);
  // One binding for each of the first eight buttons.
  EXPECT_EQ(joypad->GetConfiguration()->GetBindingCount(), 8);
  // Buttons 0 to 7 come out as 3, 2, 0, 1, 5, 7, 4 and 6. Buttons 8 and 11 have no binding and
  // keep their numbers. The release of button 0 goes through the same remap and so ends as "17:3".
  for (int32_t button : {0, 1, 2, 3, 4, 5, 6, 7, 8, 11}) Joypad()->Queue(BUTTON, button, kDown);
  Joypad()->Queue(BUTTON, 0, 0);
  Frame();
  EXPECT_EQ(PadEvents(), (LINES{"16:3", "16:2", "16:0", "16:1", "16:5", "16:7", "16:4", "16:6", "16:8", "16:11",
                                "17:3"}));

  PadEvents().clear();
  Joypad()->Queue(X, 0, -1000);
  Joypad()->Queue(Y, 0, 500);
  Joypad()->Queue(RX, 0, 20);
  Joypad()->Queue(RZ, 0, 700);
  Joypad()->Queue(RY, 0, -300);
  Joypad()->Queue(POV, 0, 9000);  // the hat is ignored
  Frame();
  EXPECT_EQ(PadEvents(), (LINES{"18:-1000", "19:500", "20:20", "22:700", "21:-300,0"}));
  // The right stick takes its x from Rz and its y from Ry; Rx at 20 has no part in it.
  EXPECT_EQ(joypad->GetRightStickX(), 700);
  EXPECT_EQ(joypad->GetRightStickY(), -300);

  // The axis order: X, Y, Rx, Rz, Ry (the hat counts as an axis, not in
  // the order); values by place.
  EXPECT_EQ(Call(pad, PAD::METHOD_GET_AXIS_COUNT), 5);
  EXPECT_EQ(joypad->GetAxisCount(), 6);
  // Places 0 to 4 are the five ordered axes. Place 5 is below the device's count of 6 but outside
  // the order, so it reads 0, as do 6 and the negative places.
  const std::vector<std::pair<int32_t, int32_t>> values = {{0, -1000}, {1, 500}, {2, 20}, {3, 700}, {4, -300},
                                                           {5, 0},     {6, 0},   {-1, 0}, {INT32_MIN, 0}};
  for (const auto& [i, value] : values) EXPECT_EQ(CallInt(pad, PAD::METHOD_GET_AXIS_VALUE, i), value) << i;
  // Script arguments carry addresses as 32-bit words. The block declared next covers these two
  // ints, and P32 turns their addresses into such words.
  static int32_t out[2];
  const TEST::SCRIPT_MEMORY_BLOCK script(out);
  // Packed to match the argument block: the index, then two address words with no padding between
  // them.
  struct __attribute__((packed)) {
    int32_t i;
    uint32_t type, number;
  } axis = {3, P32<int32_t>(&out[0]).Raw(), P32<int32_t>(&out[1]).Raw()};
  Call(pad, PAD::METHOD_GET_AXIS_OBJECT, &axis);
  EXPECT_EQ(std::make_pair(out[0], out[1]), std::make_pair(RZ, 0));
  // The value -7 is neither a type nor a number used here, so finding it afterwards shows that
  // nothing was written.
  out[0] = out[1] = -7;
  axis.i = 5;  // no such axis: nothing written
  Call(pad, PAD::METHOD_GET_AXIS_OBJECT, &axis);
  EXPECT_EQ(std::make_pair(out[0], out[1]), std::make_pair(-7, -7));
  struct __attribute__((packed)) {
    uint32_t x, y;
  } stick = {P32<int32_t>(&out[0]).Raw(), P32<int32_t>(&out[1]).Raw()};
  Call(pad, PAD::METHOD_GET_RIGHT_STICK, &stick);
  EXPECT_EQ(std::make_pair(out[0], out[1]), std::make_pair(700, -300));

  EXPECT_EQ(DeviceName(pad), "Fake pad");
  EXPECT_EQ(Call(pad, PAD::METHOD_GET_AXIS_MIN), -1000);
  EXPECT_EQ(Call(pad, PAD::METHOD_GET_AXIS_MAX), 1000);
  EXPECT_EQ(Call(pad, PAD::METHOD_GET_NB_JOYPADS), 1);
  EXPECT_EQ(Call<uint8_t>(pad, PAD::METHOD_IS_ATTACHED), 1);
  // The pad asks the device each time, so the answer changes at once without binding again.
  Joypad()->attached = false;
  EXPECT_EQ(Call<uint8_t>(pad, PAD::METHOD_IS_ATTACHED), 0);

  // The device's two notifications reach events 32 and 33.
  PadEvents().clear();
  // These two arrive directly from the device, with no frame in between.
  Joypad()->NotifySignal1();
  Joypad()->NotifySignal2();
  EXPECT_EQ(PadEvents(), (LINES{"32", "33"}));
}

TEST_F(FakePadTest, TheGlobalRemapReplacesThePadsOwn) {
  const COM_INSTANCE pad = Make(ScriptPadClass());
  const COM_INSTANCE global = Make(PAD_CONFIG::GetClassDescriptor());
  PAD_CONFIG::From(global)->AddBinding(X, 0, -1, Y, 0, 1);
  // The pad was bound before this was set, so the global remap is looked up when events arrive and
  // not when the pad binds.
  SINT::GAME_CONFIG::Instance()->SetPadConfigOverride(global);
  Joypad()->Queue(X, 0, -700);
  Joypad()->Queue(X, 0, 700);
  Joypad()->Queue(BUTTON, 0, kDown);  // the default remap does not apply
  Frame();
  // X at -700 meets the binding and becomes Y at 700. X at 700 fails its condition and stays on X.
  // Button 0 keeps its number, where the pad's own remap would have made it 3.
  EXPECT_EQ(PadEvents(), (LINES{"19:700", "18:700", "16:0"}));
  // A reference of another class counts as a global remap that remaps
  // nothing.
  PadEvents().clear();
  SINT::GAME_CONFIG::Instance()->SetPadConfigOverride(Make(PAD_BUFFER::GetClassDescriptor()));
  Joypad()->Queue(BUTTON, 0, kDown);
  Frame();
  EXPECT_EQ(PadEvents(), (LINES{"16:0"}));
  // An empty reference means no global remap, so the pad's own is used again and button 0 is
  // reported as 3.
  SINT::GAME_CONFIG::Instance()->SetPadConfigOverride(COM_INSTANCE());
  PadEvents().clear();
  Joypad()->Queue(BUTTON, 0, kDown);
  Frame();
  EXPECT_EQ(PadEvents(), (LINES{"16:3"}));
}

TEST_F(FakePadTest, RecordingPushesRemappedEventsIntoTheBufferInsteadOfPostingThem) {
  LOG_CAPTURE log;
  const COM_INSTANCE pad = Make(ScriptPadClass());
  CallBool(pad, PAD::METHOD_SET_RECORDING, true);  // no buffer yet: warned, set anyway
  EXPECT_EQ(log.Warnings(), 1);
  // With recording on and no buffer, the event is neither stored nor posted. It costs the second
  // warning.
  Joypad()->Queue(BUTTON, 2, kDown);
  Frame();
  EXPECT_EQ(log.Warnings(), 2);
  EXPECT_TRUE(PadEvents().empty());

  // Method 25 makes and keeps a buffer; method 24 sets one.
  COM_INSTANCE made;
  {
    // The method leaves a reference in this storage. It is copied out and then destroyed by hand,
    // so that the reference it holds is given up.
    alignas(COM_INSTANCE) unsigned char storage[sizeof(COM_INSTANCE)] = {};
    COM_INSTANCE self = pad;
    PAD::GetClassDescriptor()->CallMethod(PAD::METHOD_GET_BUFFER, &self, storage, nullptr);
    auto* result = std::launder(reinterpret_cast<COM_INSTANCE*>(storage));
    made = *result;
    result->~COM_INSTANCE();
  }
  ASSERT_NE(PAD_BUFFER::From(made), nullptr);
  // A second look finds the same object, so the buffer made on demand stays with the pad.
  EXPECT_EQ(PAD::From(pad)->GetBuffer(), made);
  const COM_INSTANCE buffer = Make(PAD_BUFFER::GetClassDescriptor());
  // Puts one event into the buffer beforehand. The checks below then show that recording starts at
  // the front again and writes over it.
  PAD_BUFFER::From(buffer)->Push(9, 9, 9);
  // A script passes a reference as the 32-bit word of its handle.
  const uint32_t word = P32<COM_HANDLE>(buffer.GetHandle()).Raw();
  Call(pad, PAD::METHOD_SET_BUFFER, &word);
  EXPECT_EQ(PAD::From(pad)->GetBuffer(), buffer);
  const COM_INSTANCE config = Make(PAD_CONFIG::GetClassDescriptor());
  const uint32_t other = P32<COM_HANDLE>(config.GetHandle()).Raw();
  Call(pad, PAD::METHOD_SET_BUFFER, &other);  // another class: refused
  EXPECT_EQ(PAD::From(pad)->GetBuffer(), buffer);

  CallBool(pad, PAD::METHOD_SET_RECORDING, true);  // rewinds
  EXPECT_EQ(PAD_BUFFER::From(buffer)->GetPosition(), 0);
  // Button 2 is stored as 0, so the remap comes before recording. Rz has no binding and is stored
  // as it came.
  Joypad()->Queue(BUTTON, 2, kDown);
  Joypad()->Queue(RZ, 0, 400);
  Frame();
  EXPECT_TRUE(PadEvents().empty());
  int32_t type = 0, number = 0, value = 0;
  ASSERT_TRUE(PAD_BUFFER::From(buffer)->GetEvent(0, type, number, value));
  EXPECT_EQ(std::make_tuple(type, number, value), std::make_tuple(BUTTON, 0, kDown));
  ASSERT_TRUE(PAD_BUFFER::From(buffer)->GetEvent(1, type, number, value));
  EXPECT_EQ(std::make_tuple(type, number, value), std::make_tuple(RZ, 0, 400));
  EXPECT_EQ(PAD::From(pad)->GetRightStickX(), 0) << "a recorded event is not dispatched";
  CallBool(pad, PAD::METHOD_SET_RECORDING, false);
  // With recording off, events are posted again, still remapped: the release of button 2 arrives
  // as "17:0".
  Joypad()->Queue(BUTTON, 2, 0);
  Frame();
  EXPECT_EQ(PadEvents(), (LINES{"17:0"}));
  EXPECT_EQ(log.Failures(), 0);
}

// Each classification describes the move since the previous call, so the number and order of these
// calls matter. The axis range is -1000 to 1000, which makes 600 on Ry 60 percent.
TEST_F(FakePadTest, TheRightStickAnswersGestureQuestionsInPercent) {
  const COM_INSTANCE pad = Make(ScriptPadClass());
  // Twice without movement: a move from the centre to itself.
  EXPECT_EQ(Call(pad, PAD::METHOD_CLASSIFY_RIGHT_STICK), 0);
  EXPECT_EQ(Call(pad, PAD::METHOD_CLASSIFY_RIGHT_STICK), 0);
  Joypad()->Queue(RY, 0, 600);  // y as the axis reports it: 60 %
  Frame();
  EXPECT_EQ(Call(pad, PAD::METHOD_CLASSIFY_RIGHT_STICK), 1);  // out of the centre circle of 30, upwards
  EXPECT_EQ(Call(pad, PAD::METHOD_CLASSIFY_RIGHT_STICK), 0);  // no move since
  // Segment 1 runs upwards from the centre, so its progress is the stick's height in percent.
  EXPECT_FLOAT_EQ(CallInt<float>(pad, PAD::METHOD_GET_SEGMENT_PROGRESS, 1), 60.0f);
  EXPECT_EQ(CallInt<uint8_t>(pad, PAD::METHOD_IS_DIRECTION_VALID, 1), 1);
  EXPECT_EQ(CallInt<uint8_t>(pad, PAD::METHOD_IS_AT_SEGMENT_END, 1), 0);
  EXPECT_EQ(CallInt<uint8_t>(pad, PAD::METHOD_IS_AT_SEGMENT_START, 5), 0);
  // At 60 percent the stick was neither at the end of segment 1 nor at the start of segment 5. At
  // 100 it is at both, so the two segments meet there.
  Joypad()->Queue(RY, 0, 1000);
  Frame();
  EXPECT_EQ(CallInt<uint8_t>(pad, PAD::METHOD_IS_AT_SEGMENT_END, 1), 1);
  EXPECT_EQ(CallInt<uint8_t>(pad, PAD::METHOD_IS_AT_SEGMENT_START, 5), 1);
  // Ry is still at 1000, so the stick now points to (90, 100), and up is no longer a valid
  // direction.
  Joypad()->Queue(RZ, 0, 900);  // far off the up axis
  Frame();
  EXPECT_EQ(CallInt<uint8_t>(pad, PAD::METHOD_IS_DIRECTION_VALID, 1), 0);
  EXPECT_FLOAT_EQ(PAD::From(pad)->GetGestureTolerance(), 30.0f);
}

TEST_F(FakePadTest, TheUserListTakesOnlyIndexesInsideIt) {
  LOG_CAPTURE log;
  const COM_INSTANCE pad = Make(PAD::GetClassDescriptor());
  for (int32_t v : {10, 20, 30}) CallInt(pad, PAD::METHOD_ADD_USER_VALUE, v);
  EXPECT_EQ(Call(pad, PAD::METHOD_GET_USER_VALUE_COUNT), 3);
  EXPECT_EQ(CallInt(pad, PAD::METHOD_GET_USER_VALUE, 1), 20);
  // The later values move down one place, so 20 is now at index 0.
  CallInt(pad, PAD::METHOD_REMOVE_USER_VALUE, 0);
  EXPECT_EQ(PAD::From(pad)->GetUserValues(), (std::vector<int32_t>{20, 30}));
  EXPECT_EQ(log.Warnings(), 0);
  // With two values left, 2 is one past the end and -1 is below the start. Each index makes a
  // refused read and a refused removal, four warnings in all. A negative index removes nothing
  // here, unlike in PAD_CONFIG::RemoveBinding.
  for (int32_t i : {2, -1}) {
    EXPECT_EQ(CallInt(pad, PAD::METHOD_GET_USER_VALUE, i), 0);
    CallInt(pad, PAD::METHOD_REMOVE_USER_VALUE, i);
  }
  EXPECT_EQ(PAD::From(pad)->GetUserValues(), (std::vector<int32_t>{20, 30}));
  EXPECT_EQ(log.Warnings(), 4);
  EXPECT_EQ(log.Failures(), 0);
}

TEST_F(FakePadTest, VibrationIsClampedAndNeedsTheSwitchABindingAndForceFeedback) {
  const COM_INSTANCE pad = Make(PAD::GetClassDescriptor());
  using VIBRATIONS = std::vector<std::pair<int32_t, int32_t>>;
  // Both values lie outside 0 to 255, so the device receives 0 for -5 and 255 for 300.
  const int32_t wide[2] = {-5, 300};
  Call(pad, PAD::METHOD_SET_VIBRATION, wide);
  EXPECT_EQ(Joypad()->vibrations, (VIBRATIONS{{0, 255}}));
  EXPECT_EQ(Call<uint8_t>(pad, PAD::METHOD_IS_VIBRATION_ENABLED), 1);
  // Switching force feedback off sends the device a stop, the {0, 0} in the list below. The
  // request made while it is off adds nothing.
  CallBool(pad, PAD::METHOD_ENABLE_VIBRATION, false);
  EXPECT_EQ(Call<uint8_t>(pad, PAD::METHOD_IS_VIBRATION_ENABLED), 0);
  Call(pad, PAD::METHOD_SET_VIBRATION, wide);
  CallBool(pad, PAD::METHOD_ENABLE_VIBRATION, true);
  // Force feedback is on again here, so the pad-event switch alone holds the next request back.
  PAD::SetPadEventSwitch(false);
  Call(pad, PAD::METHOD_SET_VIBRATION, wide);
  PAD::SetPadEventSwitch(true);
  // Only the stop that switching force feedback off makes.
  EXPECT_EQ(Joypad()->vibrations, (VIBRATIONS{{0, 255}, {0, 0}}));
  EXPECT_EQ(Call<uint8_t>(pad, PAD::METHOD_HAS_TWO_MOTORS), 1);
  Joypad()->twoMotors = false;
  EXPECT_EQ(Call<uint8_t>(pad, PAD::METHOD_HAS_TWO_MOTORS), 0);

  // Binding applies the game configuration's vibration option; switching
  // the option binds every live pad again.
  SINT::GAME_CONFIG::Instance()->SetVibration(false);
  PAD::ReopenJoypads();
  // The device's own setting is read here, which shows that binding passed the option down to it.
  EXPECT_FALSE(Joypad()->IsVibrationEnabled());
  SINT::GAME_CONFIG::Instance()->SetVibration(true);
  PAD::ReopenJoypads();
  EXPECT_TRUE(Joypad()->IsVibrationEnabled());
}

TEST_F(FakePadTest, SwitchingPadEventsOffSilencesPadsAndReleasesEveryButtonThroughTheEvent) {
  const COM_INSTANCE pad = Make(ScriptPadClass());
  const COM_INSTANCE unbound = Make(ScriptPadClass());
  // Joypad numbers count from 0, so 1 asks for a second joypad.
  CallInt(unbound, PAD::METHOD_OPEN_JOYPAD, 1);  // there is one joypad: unbound
  ASSERT_FALSE(PAD::From(unbound)->IsBound());
  // The switch is shared by every pad, so setting it through one pad acts on all of them.
  CallBool(pad, PAD::METHOD_SET_EVENT_SWITCH, false);
  EXPECT_EQ(Call<uint8_t>(pad, PAD::METHOD_GET_EVENT_SWITCH), 0);
  LINES releases;
  // No button was down, yet each of the twelve gets a release. They come in plain order from 0 to
  // 11, so they do not pass through the remap, which would have begun with 3.
  for (int32_t button = 0; button < 12; ++button) releases.push_back("17:" + std::to_string(button));
  EXPECT_EQ(PadEvents(), releases) << "once per button of the bound pad, none for the unbound one";
  PadEvents().clear();
  // With the switch off these events are dropped and not kept for later; nothing arrives when it
  // goes on again.
  Joypad()->Queue(BUTTON, 0, kDown);
  Joypad()->Queue(X, 0, 10);
  Frame();
  EXPECT_TRUE(PadEvents().empty());
  PAD::SetSharedFlag(true);  // the game configuration's name for the switch
  EXPECT_TRUE(PAD::GetPadEventSwitch());
  EXPECT_TRUE(PadEvents().empty());
  // Only events from now on are heard, and they are remapped as before: button 0 is released as 3.
  Joypad()->Queue(BUTTON, 0, 0);
  Frame();
  EXPECT_EQ(PadEvents(), (LINES{"17:3"}));
}

TEST_F(FakePadTest, APadLetGoFromItsOwnEventEndsAfterTheEventsOfItsTurn) {
  // This is the pad's only reference, and its handlers clear it. A second one held here would keep
  // "gone" from being logged.
  HeldPad() = Make(LettingPadClass());
  Joypad()->Queue(X, 0, 250);
  Frame();
  EXPECT_EQ(PadEvents(), (LINES{"18:250", "gone"}));
  HeldPad() = Make(LettingPadClass());
  PadEvents().clear();
  // The first release already clears the reference, but the remaining eleven must still reach the
  // pad. It has to be kept alive until the loop over the buttons is done.
  PAD::SetPadEventSwitch(false);
  LINES releases;
  for (int32_t button = 0; button < 12; ++button) releases.push_back("17:" + std::to_string(button));
  releases.push_back("gone");
  EXPECT_EQ(PadEvents(), releases);
}

TEST_F(FakePadTest, PadsAreLivePadsWhileTheyExistAndOpenTheDefaultJoypad) {
  // Counts are compared with this starting value, so the test does not depend on the list being
  // empty.
  const int32_t before = SINT::LIVE_PADS::GetCount();
  {
    const COM_INSTANCE pad = Make(PAD::GetClassDescriptor());
    EXPECT_EQ(SINT::LIVE_PADS::GetCount(), before + 1);
    // A new pad is added at the end of the list, so its index is the count from before.
    EXPECT_EQ(SINT::LIVE_PADS::Get(before), PAD::From(pad));
    EXPECT_EQ(Call(pad, PAD::METHOD_GET_DEFAULT_JOYPAD), 0);
    CallInt(pad, PAD::METHOD_SET_DEFAULT_JOYPAD, 1);
    EXPECT_EQ(PAD::GetDefaultJoypadNumber(), 1);
    // A pad opens the default joypad while it is being made, so the new number affects this pad.
    const COM_INSTANCE second = Make(PAD::GetClassDescriptor());
    EXPECT_FALSE(PAD::From(second)->IsBound()) << "joypad 1 does not exist";
  }
  EXPECT_EQ(SINT::LIVE_PADS::GetCount(), before);
  // A destroyed pad hears nothing.
  Joypad()->Queue(BUTTON, 0, kDown);
  Frame();
  EXPECT_TRUE(PadEvents().empty());
}

TEST_F(PadTest, WithoutAJoypadAPadIsUnboundAndAnswersNothing) {
  // Declared before the pad, so that the devices are still there when the pad ends.
  INSTALLED_FAKE_INPUT input({FAKE_INPUT_DEVICE::Keyboard(256), FAKE_INPUT_DEVICE::Pad(false, 12)});
  LOG_CAPTURE log;
  const COM_INSTANCE pad = Make(ScriptPadClass());
  PAD* joypad = PAD::From(pad);
  EXPECT_FALSE(joypad->IsBound());
  EXPECT_EQ(joypad->GetConfiguration(), nullptr) << "no binding, no configuration";
  const int32_t both[2] = {255, 255};
  Call(pad, PAD::METHOD_SET_VIBRATION, both);
  EXPECT_TRUE(input.Device(1)->vibrations.empty());
  CallBool(pad, PAD::METHOD_ENABLE_VIBRATION, false);
  // An unbound pad leaves the device's setting alone. Its own answer is still 0, as that needs a
  // binding and not just a device that is switched on.
  EXPECT_TRUE(input.Device(1)->IsVibrationEnabled());
  EXPECT_EQ(Call<uint8_t>(pad, PAD::METHOD_IS_VIBRATION_ENABLED), 0);
  EXPECT_EQ(Call(pad, PAD::METHOD_GET_AXIS_COUNT), 0);
  EXPECT_EQ(DeviceName(pad), "");
  EXPECT_EQ(Call<uint8_t>(pad, PAD::METHOD_IS_ATTACHED), 0);
  EXPECT_EQ(Call<uint8_t>(pad, PAD::METHOD_HAS_TWO_MOTORS), 0);
  EXPECT_EQ(CallInt(pad, PAD::METHOD_GET_AXIS_VALUE, 0), 0);
  EXPECT_EQ(Call(pad, PAD::METHOD_GET_NB_JOYPADS), 0);
  // The device still reports events, but the pad is not listening to it.
  input.Device(1)->Queue(BUTTON, 0, kDown);
  input.Frame();
  EXPECT_TRUE(PadEvents().empty());
  // A number below 0 is the script's fault: warned, still unbound.
  CallInt(pad, PAD::METHOD_OPEN_JOYPAD, -1);
  // The refused number must not bind the pad to some other joypad, and the log must show no
  // failure.
  EXPECT_FALSE(joypad->IsBound());
  EXPECT_EQ(log.Failures(), 0);
}

// ---------------------------------------------------------------- end to end

// The game controller's buttons as the scripted device numbers them, by
// the joypad button number the input layer gives each.
constexpr int32_t kControllerButton[11] = {0, 1, 2, 3, 9, 10, 4, 6, 7, 8, 5};

TEST_F(PadTest, AVirtualControllersButtonsAndRumbleThroughTheInputLayer) {
  SCRIPTED_INPUT_DEVICE script;
  std::string error;
  const int32_t controller = script.AttachPad("Pad under test", 0x0707, true, &error);
  // Some machines cannot provide a virtual controller. The test is then skipped with the reason
  // and does not fail.
  if (controller < 0) GTEST_SKIP() << "no virtual game controller: " << error;
  // The back end reads while the application is active.
  struct ACTIVE_APPLICATION {
    // The old flag is read before the constructor body sets the new one. The destructor puts it
    // back even when an ASSERT leaves the test early.
    bool was = RENDER_CONTEXT::GetApplicationActiveFlag();
    ACTIVE_APPLICATION() { RENDER_CONTEXT::SetApplicationActiveFlag(true); }
    ~ACTIVE_APPLICATION() { RENDER_CONTEXT::SetApplicationActiveFlag(was); }
  } active;
  KSERV::INPUT* input = KSERV::INPUT::Instance();
  ASSERT_TRUE(input->Init());
  // Made after the input service is initialised, since a pad binds while it is being made and
  // needs the joypad to be known by then.
  const COM_INSTANCE pad = Make(ScriptPadClass());
  ASSERT_TRUE(PAD::From(pad)->IsBound());
  // The table turns joypad buttons 0, 2, 7 and 8 into controller buttons 0, 2, 6 and 7. The input
  // layer turns them back, and the default remap then reports 3, 0, 6 and 8.
  for (int32_t button : {0, 2, 7, 8}) script.PadButton(controller, kControllerButton[button], true);
  input->Update();
  EXPECT_EQ(PadEvents(), (LINES{"16:3", "16:0", "16:6", "16:8"}));

  // Throws away any rumble sent so far, so that the comparison below sees only the one from this
  // test's call.
  script.TakeRumbles(controller);
  const int32_t wide[2] = {-5, 300};
  Call(pad, PAD::METHOD_SET_VIBRATION, wide);
  // 0 and 255: the left motor still, the right one at full speed.
  EXPECT_EQ(script.TakeRumbles(controller), (std::vector<std::pair<uint16_t, uint16_t>>{{0, 65535}}));
}

}  // namespace
}  // namespace VYN::TEST
