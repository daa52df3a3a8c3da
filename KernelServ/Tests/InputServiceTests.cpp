/*
 * Feeds scripted key events to the input service and checks which observers are called, in what
 * order, and when they stay silent. The observers' callbacks write each call as a line of text
 * into a NOTE, so comparing one list covers both the order and the content of the calls. The
 * fixture puts scripted devices and a display with a settable window state under the service. A
 * test calls Start, attaches observers, presses keys through m_script and then runs Update, which
 * delivers them. Tests detach their observers at the end, before the NOTE they write to goes out
 * of scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Input/InputDevicePc.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "TestKit/Sources/MachineCall.h"
#include "TestKit/Sources/ScriptedInput.h"

namespace VYN::KSERV {
namespace {

// A render context whose window state the test sets.
class WINDOW_STATE_CONTEXT : public RENDER_CONTEXT {
 public:
  // Both answers come from plain fields, so a test can minimise or unfocus the window between two
  // Updates.
  bool IsActive() const override { return shown; }
  bool HasFocus() const override { return focused; }
  bool shown = true;
  bool focused = true;
};

// Callbacks receive its address as their untyped context, so it has to live as long as an observer
// that holds the callback can still be called.
struct NOTE {
  std::vector<std::string> lines;
};

// Writes type, index and value in decimal: key 0x20 going down on the keyboard becomes "device
// 10,32,128", and its release ends in 0 instead of 128.
void NoteInput(void* context, int32_t type, int32_t index, int32_t value) {
  static_cast<NOTE*>(context)->lines.push_back("device " + std::to_string(type) + "," + std::to_string(index) + "," +
                                               std::to_string(value));
}
// Has the signature of NoteInput but another prefix, so a call after its removal would show up as
// an extra "other" line.
void NoteOtherInput(void* context, int32_t type, int32_t, int32_t) {
  static_cast<NOTE*>(context)->lines.push_back("other " + std::to_string(type));
}
// An object observer hears only the value, because it is bound to one object when it is attached.
void NoteValue(void* context, int32_t value) {
  static_cast<NOTE*>(context)->lines.push_back("object " + std::to_string(value));
}
void NoteSignal(void* context) { static_cast<NOTE*>(context)->lines.push_back("signal"); }

// The input service on the scripted keyboard and mouse (and a pad when SDL
// can make one), with a display whose window state the test sets.
class InputService : public ::testing::Test {
 protected:
  // A service left over from before is deleted first, so that Start makes a new one on this
  // fixture's devices and window.
  void SetUp() override {
    TEST::InitClassesOnce();
    INPUT::SetDeviceListFactory(nullptr);
    INPUT::DeleteInstance();
    m_window = new WINDOW_STATE_CONTEXT;
    RENDER_MANAGER::Create(m_window);
    RENDER_CONTEXT::SetApplicationActiveFlag(true);
  }
  // The service goes before the render manager, so it never outlives the display whose window
  // state it depends on.
  void TearDown() override {
    INPUT::DeleteInstance();
    RENDER_MANAGER::Release();
    RENDER_CONTEXT::SetApplicationActiveFlag(m_activeFlag);
  }

  // The pad is attached before Init so that the service counts it among its devices. Where no pad
  // can be made m_pad is negative, and tests choose their expected values by that.
  INPUT* Start(bool withPad) {
    if (withPad) m_pad = m_script.AttachPad("Service pad", 0x0505, true, &m_padError);
    INPUT* input = INPUT::Instance();
    EXPECT_TRUE(input->Init());
    return input;
  }
  static COM_INSTANCE NewDeviceObserver() { return COM_INSTANCE(DEVICE_OBSERVER::GetDescriptor()->CreateInstance()); }
  static COM_INSTANCE NewObjectObserver() { return COM_INSTANCE(OBJECT_OBSERVER::GetDescriptor()->CreateInstance()); }
  // The cast is unchecked: pass only an instance made by NewDeviceObserver here, and one made by
  // NewObjectObserver to AsObject.
  static DEVICE_OBSERVER* AsDevice(const COM_INSTANCE& r) { return static_cast<DEVICE_OBSERVER*>(r.GetCommunicator(0)); }
  static OBJECT_OBSERVER* AsObject(const COM_INSTANCE& r) { return static_cast<OBJECT_OBSERVER*>(r.GetCommunicator(0)); }

  // A script method of the service.
  int32_t CallService(int32_t method, EXEC_STACK& arguments) {
    // Starts at a value that is neither a device index nor the -1 of a search without a match, so
    // a method that writes no answer is noticed.
    int32_t result = -7;
    INPUT::GetDescriptor()->CallMethod(method, INPUT::GetInstancePointer(), &result, arguments.GetData());
    return result;
  }
  // Pushes the wanted counts in list order as the method's arguments; the answer is the index of a
  // device that has them, or -1.
  int32_t Search(std::vector<int32_t> counts) {
    EXEC_STACK arguments;
    for (int32_t count : counts) arguments.PushInt(count);
    return CallService(INPUT::METHOD_FIND_DEVICE, arguments);
  }
  // The instance goes on the stack before the device index. The method's answer is dropped, so
  // callers check the effect with FindDeviceParam.
  void AttachDevice(const COM_INSTANCE& observer, int32_t device) {
    EXEC_STACK arguments;
    arguments.PushComInstance(observer).PushInt(device);
    CallService(INPUT::METHOD_SET_DEVICE_PARAM, arguments);
  }

  TEST::SCRIPTED_INPUT_DEVICE m_script;
  WINDOW_STATE_CONTEXT* m_window = nullptr;
  int32_t m_pad = -1;
  std::string m_padError;
  // Read while the fixture is constructed, before SetUp sets the flag to true, so TearDown can put
  // the earlier value back.
  bool m_activeFlag = RENDER_CONTEXT::GetApplicationActiveFlag();
};

TEST_F(InputService, MethodThirteenFindsTheMouseTheKeyboardAndThenAJoypad) {
  INPUT* input = Start(true);
  // The counts are minimums: two buttons are asked for, and the mouse with its four answers at
  // index 1.
  EXPECT_EQ(Search({1, 1, 0, 0, 0, 0, 0, 2, 0, 0}), 1);    // the mouse
  // 102 keys are asked for, which the keyboard with its 256 satisfies.
  EXPECT_EQ(Search({0, 0, 0, 0, 0, 0, 0, 0, 102, 0}), 0);  // the keyboard
  // A PC mouse has 4 buttons: the second try asks for X, Y and Rx axes.
  const int32_t expected = m_pad >= 0 ? 2 : -1;
  EXPECT_EQ(Search({1, 1, 1, 0, 0, 0, 0, 6, 0, 0}), expected) << m_padError;
  EXPECT_EQ(input->GetDeviceCount(), m_pad >= 0 ? 3 : 2);
  ASSERT_NE(input->GetDeviceInfo(0), nullptr);
  EXPECT_EQ(input->GetDeviceInfo(0)->GetKeyCount(), 256);
  // An index past the last device answers null, with or without a pad.
  EXPECT_EQ(input->GetDeviceInfo(5), nullptr);
}

TEST_F(InputService, DeviceObserversComeBeforeObjectObserversAndDetachingTwiceFails) {
  INPUT* input = Start(false);
  NOTE note;
  COM_INSTANCE device = NewDeviceObserver();
  COM_INSTANCE object = NewObjectObserver();
  AsDevice(device)->AddCallback(NoteInput, &note);
  AsObject(object)->AddCallback(NoteValue, &note);
  AttachDevice(device, -1);  // does nothing
  EXPECT_EQ(input->FindDeviceParam(device), nullptr);
  AttachDevice(device, 0);
  EXPECT_NE(input->FindDeviceParam(device), nullptr);
  EXPECT_TRUE(input->SetObjectParam(0, KCORE::OBJ_KEY, 0x20, object));
  EXPECT_FALSE(input->SetObjectParam(0, KCORE::OBJ_AXIS_X, 0, object));  // the keyboard has no such object
  // A negative device index is refused too, although the object itself exists on the keyboard.
  EXPECT_FALSE(input->SetObjectParam(-1, KCORE::OBJ_KEY, 0x20, object));
  m_script.Key(0x20, true);
  m_script.Key(0x21, true);
  input->Update();
  // Key 0x20 (32) reaches the device observer and then the observer bound to that key. Key 0x21
  // (33) has only the device observer, so two keys give three lines.
  EXPECT_EQ(note.lines, (std::vector<std::string>{"device 10,32,128", "object 128", "device 10,33,128"}));

  EXPECT_TRUE(input->RemoveDeviceObserver(device));
  // One attachment was made, so the second removal finds nothing and answers false.
  EXPECT_FALSE(input->RemoveDeviceObserver(device));
  EXPECT_TRUE(input->RemoveObjectObserver(object));
  EXPECT_FALSE(input->RemoveObjectObserver(object));
  note.lines.clear();
  // The release is a real change of the key, so the silence that follows comes from the detaching
  // and not from a lack of input.
  m_script.Key(0x20, false);
  input->Update();
  EXPECT_TRUE(note.lines.empty());
}

// Mode 1 hears only while the window is both shown and focused; mode 0 hears in any window state.
// The device observer keeps the mode 1 it was made with.
TEST_F(InputService, ModeOneObserversHearNothingWhileMinimisedOrUnfocused) {
  INPUT* input = Start(false);
  NOTE note;
  COM_INSTANCE watchful = NewDeviceObserver();
  COM_INSTANCE always = NewObjectObserver();
  AsDevice(watchful)->AddCallback(NoteInput, &note);
  AsObject(always)->AddCallback(NoteValue, &note);
  // Method 17 on the object observer changes only its own mode.
  EXEC_STACK mode;
  mode.PushInt(0);
  always.CallMethod(OBJECT_OBSERVER::METHOD_SET_MODE, mode.GetData(), nullptr);
  EXPECT_EQ(AsObject(always)->GetMode(), 0);
  EXPECT_EQ(AsDevice(watchful)->GetMode(), 1);
  ASSERT_TRUE(input->SetDeviceParam(0, watchful));
  ASSERT_TRUE(input->SetObjectParam(0, KCORE::OBJ_KEY, 0x30, always));

  struct STATE {
    bool shown, focused, down;
    std::vector<std::string> heard;
  };
  // The key goes down, up, down, up, so there is a change to report in each row. The second row
  // takes away the window and the third the focus, and in both only the mode 0 observer hears.
  const std::vector<STATE> states = {
      {true, true, true, {"device 10,48,128", "object 128"}},
      {false, true, false, {"object 0"}},
      {true, false, true, {"object 128"}},
      {true, true, false, {"device 10,48,0", "object 0"}},
  };
  for (const STATE& state : states) {
    m_window->shown = state.shown;
    m_window->focused = state.focused;
    note.lines.clear();
    m_script.Key(0x30, state.down);
    input->Update();
    EXPECT_EQ(note.lines, state.heard) << state.shown << state.focused;
  }
  // A mode other than 0 and 1 never hears.
  AsObject(always)->SetMode(2);
  note.lines.clear();
  // The last row left the window shown and focused and the key up. The press therefore reaches the
  // mode 1 observer, and only mode 2 keeps the other one silent.
  m_script.Key(0x30, true);
  input->Update();
  EXPECT_EQ(note.lines, (std::vector<std::string>{"device 10,48,128"}));
  input->RemoveDeviceObserver(watchful);
  input->RemoveObjectObserver(always);
}

TEST_F(InputService, AnObserverAttachedTwiceIsCalledTwiceAndGatheringMovesObservers) {
  INPUT* input = Start(false);
  NOTE note;
  COM_INSTANCE observer = NewDeviceObserver();
  DEVICE_OBSERVER* device = AsDevice(observer);
  device->AddCallback(NoteInput, &note);
  device->AddCallback(NoteOtherInput, &note);
  device->AddSignal1Callback(NoteSignal, &note);
  EXPECT_TRUE(device->HasCallback(NoteOtherInput, &note));
  EXPECT_TRUE(device->RemoveCallback(NoteOtherInput, &note));
  EXPECT_FALSE(device->RemoveCallback(NoteOtherInput, &note));
  // The signal callback is kept apart from these, so only NoteInput is left in the count.
  EXPECT_EQ(device->GetCallbacks().GetCount(), 1);
  ASSERT_TRUE(input->SetDeviceParam(1, observer));  // the mouse
  // Attaching the same observer again is accepted and makes a second entry, which is why each
  // event below arrives twice.
  ASSERT_TRUE(input->SetDeviceParam(1, observer));
  // The index -1 names no device and leaves both entries to be gathered; 0 then moves them from
  // the mouse to the keyboard.
  input->GatherDeviceParams(-1);
  input->GatherDeviceParams(0);
  EXPECT_EQ(input->GetDevice(0)->GetDeviceParamCount(), 2);
  EXPECT_EQ(input->GetDevice(1)->GetDeviceParamCount(), 0);
  m_script.Key(0x10, true);
  input->Update();
  EXPECT_EQ(note.lines, (std::vector<std::string>{"device 10,16,128", "device 10,16,128"}));
  note.lines.clear();
  // The signal also goes out once for each attachment.
  input->GetDevice(0)->NotifySignal1();
  EXPECT_EQ(note.lines, (std::vector<std::string>{"signal", "signal"}));
  // Each removal takes away one attachment: two succeed and the third finds none.
  EXPECT_TRUE(input->RemoveDeviceObserver(observer));
  EXPECT_TRUE(input->RemoveDeviceObserver(observer));
  EXPECT_FALSE(input->RemoveDeviceObserver(observer));
}

TEST_F(InputService, DisabledServiceReadsNothingAndToggleAndFlushAnswerTheirMethods) {
  INPUT* input = Start(false);
  NOTE note;
  COM_INSTANCE observer = NewDeviceObserver();
  AsDevice(observer)->AddCallback(NoteInput, &note);
  input->SetDeviceParam(0, observer);
  // While the service is off Update hands nothing on, but the key still waits. The flush has to
  // come before the service is enabled again, or the last check could not tell a dropped key from
  // a late one.
  input->SetEnabled(0);
  m_script.Key(0x12, true);
  input->Update();
  EXPECT_TRUE(note.lines.empty());
  EXEC_STACK none;
  CallService(INPUT::METHOD_FLUSH_DEVICES, none);  // drops the waiting key
  input->SetEnabled(1);
  input->Update();
  EXPECT_TRUE(note.lines.empty());
  EXEC_STACK device;
  device.PushInt(0);
  CallService(INPUT::METHOD_TOGGLE_DEVICE_FLAG, device);
  // A single toggle leaves the flag set, so the device started with it clear.
  EXPECT_NE(input->GetDevice(0)->GetFlags() & KCORE::INPUT_DEVICE_ABC::FLAG_SPARE, 0u);
  EXPECT_FALSE(input->ToggleDeviceFlag(-1));
  input->RemoveDeviceObserver(observer);
}

// An observer of the other kind, or any other object, is never one a
// device calls: a script's attachment through the machine takes none, and
// one attached by the engine is passed over when the input comes (its
// method 16 reads another block than the device hands).
TEST_F(InputService, AnObserverOfTheOtherKindIsNeitherAttachedNorCalled) {
  INPUT* input = Start(false);
  NOTE note;
  COM_INSTANCE device = NewDeviceObserver();
  COM_INSTANCE object = NewObjectObserver();
  AsDevice(device)->AddCallback(NoteInput, &note);
  AsObject(object)->AddCallback(NoteValue, &note);
  // Mode 0 on both observers rules out the window state as a reason for their silence.
  AsDevice(device)->SetMode(0);
  AsObject(object)->SetMode(0);
  struct CASE {
    const char* what;
    int32_t method;
    COM_INSTANCE observer;
    std::vector<int32_t> words;  // after the observer
  };
  const CASE cases[] = {
      {"an object observer attached to a device", INPUT::METHOD_SET_DEVICE_PARAM, object, {0}},
      {"a device observer attached to a key", INPUT::METHOD_SET_OBJECT_PARAM, device, {0, KCORE::OBJ_KEY, 0x20, 0}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> arguments;
    TEST::PutWord(arguments, c.observer.GetWord());
    for (int32_t word : c.words) TEST::PutWord(arguments, static_cast<uint32_t>(word));
    // The call itself succeeds although nothing gets attached, so the refusal shows only in the
    // two lookups that follow.
    EXPECT_TRUE(TEST::CallThroughMachine(INPUT::CLASS_ID, c.method, 0, 0, arguments));
    EXPECT_EQ(input->FindDeviceParam(c.observer), nullptr);
    EXPECT_EQ(input->FindObjectParam(c.observer), nullptr);
  }
  // Attached by the engine itself.
  ASSERT_TRUE(input->SetDeviceParam(0, object));
  // The engine's setters accept either kind and answer true, so the kind has to be checked on
  // delivery. Key 0x20 matches both attachments, yet neither callback runs.
  ASSERT_TRUE(input->SetObjectParam(0, KCORE::OBJ_KEY, 0x20, device));
  m_script.Key(0x20, true);
  input->Update();
  EXPECT_TRUE(note.lines.empty());
  // Removal goes by the list the observer was put in and not by its kind, so the object observer
  // leaves through the device call.
  input->RemoveDeviceObserver(object);
  input->RemoveObjectObserver(device);
}

}  // namespace
}  // namespace VYN::KSERV
