/*
 * Checks how input events travel from a device to its observers, first on devices driven by hand,
 * then on the PC back end fed by a scripted platform. In the first group a test pushes an event,
 * the device passes it to its own observers and then to those of the object, and a shared journal
 * keeps the calls in order. In the second group a test queues keys, motion or failures, Frame()
 * updates the list, and one recorder per device appends to a common event list. Pads and creation
 * failures must be scripted before Init, which builds the device list, and Observe() must come
 * after it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Display/TextureOverlayTime.h"
#include "KernelCore/Sources/Input/InputDevicePc.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "TestKit/Sources/ScriptedInput.h"

namespace VYN::KCORE {
namespace {

using PLATFORM::SCRIPTED_INPUT::CALL;
using EVENT = std::tuple<int32_t, int32_t, int32_t>;

// ---------------------------------------------------------------- the model

// A parameter object that notes what it receives in a shared journal.
struct JOURNAL {
  // One text per call in call order, shared by several observers, so a single comparison checks
  // both what was received and who came first.
  std::vector<std::string> lines;
  // Raised by the destructors of both noting classes; the tests read it to see whether the model
  // destroyed an observer or just let go of it.
  int destroyed = 0;
};

// Writes to the journal even from its destructor, so the journal must outlive it. The tests get
// this by declaring the journal before the device.
class NOTING_DEVICE_PARAM : public IDEVICE_PARAM {
 public:
  NOTING_DEVICE_PARAM(JOURNAL* journal, std::string name, bool active = true)
      : m_journal(journal), m_name(std::move(name)), m_active(active) {}
  ~NOTING_DEVICE_PARAM() override { ++m_journal->destroyed; }
  void OnInput(int32_t type, int32_t index, int32_t value) override {
    m_journal->lines.push_back(m_name + " " + std::to_string(type) + "," + std::to_string(index) + "," +
                               std::to_string(value));
  }
  void OnSignal1() override { m_journal->lines.push_back(m_name + " signal1"); }
  void OnSignal2() override { m_journal->lines.push_back(m_name + " signal2"); }
  bool IsActive() override { return m_active; }
  std::vector<EVENT> events;

 private:
  JOURNAL* m_journal;
  std::string m_name;
  bool m_active;
};

class NOTING_OBJECT_PARAM : public IOBJECT_PARAM {
 public:
  NOTING_OBJECT_PARAM(JOURNAL* journal, std::string name, bool active = true)
      : m_journal(journal), m_name(std::move(name)), m_active(active) {}
  ~NOTING_OBJECT_PARAM() override { ++m_journal->destroyed; }
  void OnValue(int32_t value) override { m_journal->lines.push_back(m_name + " " + std::to_string(value)); }
  bool IsActive() override { return m_active; }

 private:
  JOURNAL* m_journal;
  std::string m_name;
  bool m_active;
};

// Sets the type and index of the base directly, as no platform device is there to supply them.
class PLAIN_OBJECT : public INPUT_OBJECT_ABC {
 public:
  PLAIN_OBJECT(int32_t type, int32_t index) {
    m_type = type;
    m_index = index;
  }
};

// A device of the model whose record is given and whose events are pushed
// by hand; it notes the vibration it is asked for.
class PLAIN_DEVICE : public INPUT_DEVICE_ABC {
 public:
  // Builds one object per entry and numbers it within its own type: {OBJ_REL_X, OBJ_REL_Y,
  // OBJ_BUTTON, OBJ_BUTTON} puts buttons 0 and 1 at object positions 2 and 3. A type indexes the
  // counter array, so it must lie in 0..INPUT_OBJECT_TYPE_COUNT - 1.
  explicit PLAIN_DEVICE(std::vector<int32_t> types = {}) {
    int32_t counters[INPUT_OBJECT_TYPE_COUNT] = {};
    for (int32_t type : types) {
      AddObject(new PLAIN_OBJECT(type, counters[type]++));
      // The record is filled along with the objects; the searches of the list compare this record
      // with the wanted one.
      m_info.AddObjectOfType(type);
    }
  }
  bool Init(const INPUT_INIT_INFO&) override { return true; }
  int32_t Update(int32_t) override { return 0; }
  bool Flush() override { return true; }
  void SetVibration(uint8_t left, uint8_t right) override {
    // The enabled flag is sampled during the call, which lets a test tell whether EnableVibration
    // stops the motors before or after it clears the flag.
    vibrations.push_back({left, right, IsVibrationEnabled()});
  }
  // One event through the fan-out of the model.
  void Push(int32_t objectIndex, int32_t value) {
    // Takes the position in the device, while the observers receive the type and the index within
    // that type. The position must name an existing object, because the result is used without a
    // test.
    INPUT_OBJECT_ABC* object = GetObject(objectIndex);
    NotifyInput(object->GetType(), object->GetIndex(), value);
    object->Notify(value);
  }
  struct VIBRATION {
    int left, right;
    bool enabledAtTheTime;
  };
  std::vector<VIBRATION> vibrations;
};

class PLAIN_LIST : public FOR_INPUT_ABC {
 public:
  ~PLAIN_LIST() override { Release(); }
  bool Init() override { return true; }
  void* GetPlatformWindow() override { return nullptr; }
};

// The loop offers 15 types, two of them just outside the valid range. A counter of exactly 1 at
// each of the 13 positions shows that neither stray type was counted in a neighbour's place.
TEST(InputDeviceInfo, CountersFollowTheRecordOrderAndCoversStopsAtTheFirstShortfall) {
  INPUT_DEVICE_INFO info;
  for (int32_t type = -1; type <= 13; ++type) info.AddObjectOfType(type);  // -1 and 13 do nothing
  // One per type, each in its record position.
  const std::vector<std::pair<int32_t, int32_t>> positions = {
      {OBJ_AXIS_X, 0}, {OBJ_AXIS_Y, 1}, {OBJ_AXIS_RX, 2}, {OBJ_REL_X, 3}, {OBJ_REL_Y, 4},
      {OBJ_REL_Z, 5}, {OBJ_AXIS_SPARE1, 6}, {OBJ_AXIS_SPARE2, 7}, {OBJ_AXIS_RZ, 8}, {OBJ_AXIS_RY, 9},
      {OBJ_BUTTON, 10}, {OBJ_KEY, 11}, {OBJ_POV, 12}};
  for (const auto& [type, position] : positions) {
    EXPECT_EQ(INPUT_DEVICE_INFO::PositionOfType(type), position) << type;
    EXPECT_EQ(info.GetCounter(position), 1) << type;
  }
  INPUT_DEVICE_INFO wanted;
  // An empty request asks for zero of everything, so it is covered.
  EXPECT_TRUE(info.Covers(wanted));
  wanted.SetButtonCount(1);
  // Equality is enough: one button is wanted and one is there. The two keys asked for next exceed
  // the single one recorded, and that one shortfall refuses the whole request.
  EXPECT_TRUE(info.Covers(wanted));
  wanted.SetKeyCount(2);
  EXPECT_FALSE(info.Covers(wanted));
  info.Reset();
  // Looks at the last and the first position of the record, 12 and 0, to see that the reset
  // reaches both ends.
  EXPECT_EQ(info.GetPovCount(), 0);
  EXPECT_EQ(info.GetAxisXCount(), 0);
}

TEST(InputDeviceModel, DeviceObserversSeeAnEventBeforeTheObjectObserversAndInactiveOnesAreSkipped) {
  JOURNAL journal;
  PLAIN_DEVICE device({OBJ_KEY, OBJ_KEY});
  // These observers live on the stack, so they have to leave the device through
  // MoveDeviceParamsTo(nullptr). RemoveDeviceParam destroys what it removes, as the next test
  // shows.
  NOTING_DEVICE_PARAM first(&journal, "d1"), idle(&journal, "idle", false), second(&journal, "d2");
  ASSERT_TRUE(device.AddDeviceParam(&first));
  ASSERT_TRUE(device.AddDeviceParam(&idle));
  ASSERT_TRUE(device.AddDeviceParam(&second));
  // Object observers are called whatever their activity: the wrappers test it.
  ASSERT_TRUE(device.GetObject(1)->AddObjectParam(new NOTING_OBJECT_PARAM(&journal, "o", false)));
  device.Push(1, 0x80);
  // The numbers are type, index and value: OBJ_KEY is 10, the second key has index 1, and 0x80
  // prints as 128.
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"d1 10,1,128", "d2 10,1,128", "o 128"}));
  journal.lines.clear();
  device.NotifySignal1();
  device.NotifySignal2();
  // Each signal completes its round of the active observers before the next one starts.
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"d1 signal1", "d2 signal1", "d1 signal2", "d2 signal2"}));
  // The device does not own its device-parameter objects.
  device.MoveDeviceParamsTo(nullptr);
  EXPECT_EQ(device.GetDeviceParamCount(), 0);
  EXPECT_EQ(journal.destroyed, 0);
}

TEST(InputDeviceModel, RepeatedOrNullParametersAreRefusedWithOneEmptyWarningAndRemovedOnesAreDestroyed) {
  TEST::LOG_CAPTURE log;
  JOURNAL journal;
  PLAIN_DEVICE device({OBJ_BUTTON});
  auto* param = new NOTING_DEVICE_PARAM(&journal, "d");
  EXPECT_TRUE(device.AddDeviceParam(param));
  EXPECT_FALSE(device.AddDeviceParam(param));
  EXPECT_EQ(device.GetDeviceParamCount(), 1);
  EXPECT_EQ(log.BareWarnings(), 1);
  EXPECT_FALSE(device.AddDeviceParam(nullptr));
  EXPECT_FALSE(device.RemoveDeviceParam(nullptr));
  // The count is cumulative: one warning for the repeated add, one for adding null and one for
  // removing null.
  EXPECT_EQ(log.BareWarnings(), 3);
  EXPECT_TRUE(device.RemoveDeviceParam(param));
  EXPECT_EQ(journal.destroyed, 1);

  auto* value = new NOTING_OBJECT_PARAM(&journal, "o");
  EXPECT_TRUE(device.SetObjectParam(OBJ_BUTTON, 0, value));
  EXPECT_FALSE(device.SetObjectParam(OBJ_BUTTON, 1, value));  // no such object
  // The result says that the object was found, not that the observer was added; the count of 1
  // below shows that no second entry was made.
  EXPECT_TRUE(device.SetObjectParam(OBJ_BUTTON, 0, value));   // found, though the add is refused
  EXPECT_EQ(device.GetObject(0)->GetParamCount(), 1);
  EXPECT_TRUE(device.RemoveObjectParam(value));
  // Two by now: the device observer removed earlier and this object observer.
  EXPECT_EQ(journal.destroyed, 2);
  device.Push(0, 0x80);
  EXPECT_TRUE(journal.lines.empty());
  EXPECT_FALSE(device.RemoveObjectParam(value));
}

// An observer's call may take another observer out of the walk and put a
// new one in: the one taken out is not called, and the new one waits for
// the next event, even when it is made where the one taken out was (the
// heap gives the freed place back at once).
TEST(InputDeviceModel, AnObserverAddedWhereOneTakenOutWasWaitsForTheNextEvent) {
  JOURNAL journal;
  PLAIN_DEVICE device({OBJ_KEY});
  // Changes the observer list from inside its own callback, while the device is still walking that
  // list. The flag limits the change to the first event, so the second event shows the settled
  // list.
  struct SWAPPING : NOTING_DEVICE_PARAM {
    using NOTING_DEVICE_PARAM::NOTING_DEVICE_PARAM;
    void OnInput(int32_t type, int32_t index, int32_t value) override {
      NOTING_DEVICE_PARAM::OnInput(type, index, value);
      if (!swapped && swap) swap();
      swapped = true;
    }
    std::function<void()> swap;
    bool swapped = false;
  };
  auto* first = new SWAPPING(&journal, "first");
  auto* second = new NOTING_DEVICE_PARAM(&journal, "second");
  ASSERT_TRUE(device.AddDeviceParam(first));
  ASSERT_TRUE(device.AddDeviceParam(second));
  // Plain addresses are kept because the swap destroys the second observer. They serve the failure
  // message, which tells whether the heap reused the place.
  const void* secondPlace = second;
  const void* newPlace = nullptr;
  first->swap = [&] {
    // A failed ASSERT in this lambda leaves the lambda, not the test; the journal comparisons
    // after Push still run.
    ASSERT_TRUE(device.RemoveDeviceParam(second));
    auto* made = new NOTING_DEVICE_PARAM(&journal, "new");
    newPlace = made;
    ASSERT_TRUE(device.AddDeviceParam(made));
  };
  device.Push(0, 1);
  // The walk began with first and second. During first's call the list became first and new, yet
  // neither second nor new leaves a line for this event.
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"first 10,0,1"}))
      << (newPlace == secondPlace ? "made in the place of the one taken out" : "made elsewhere");
  journal.lines.clear();
  device.Push(0, 0);
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"first 10,0,0", "new 10,0,0"}));
  device.MoveDeviceParamsTo(nullptr);

  // The same for an object's observers.
  auto* value = new NOTING_OBJECT_PARAM(&journal, "value");
  // The object keeps a list of its own, so the same swap is repeated at that level.
  struct SWAPPING_VALUE : NOTING_OBJECT_PARAM {
    using NOTING_OBJECT_PARAM::NOTING_OBJECT_PARAM;
    void OnValue(int32_t v) override {
      NOTING_OBJECT_PARAM::OnValue(v);
      if (!swapped && swap) swap();
      swapped = true;
    }
    std::function<void()> swap;
    bool swapped = false;
  };
  auto* swapping = new SWAPPING_VALUE(&journal, "swapping");
  INPUT_OBJECT_ABC* key = device.GetObject(0);
  ASSERT_TRUE(key->AddObjectParam(swapping));
  ASSERT_TRUE(key->AddObjectParam(value));
  swapping->swap = [&] {
    ASSERT_TRUE(key->RemoveObjectParam(value));
    ASSERT_TRUE(key->AddObjectParam(new NOTING_OBJECT_PARAM(&journal, "new value")));
  };
  journal.lines.clear();
  // Notifying the object directly goes past the device observers, so the journal holds lines of
  // the object's observers alone.
  key->Notify(1);
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"swapping 1"}));
  journal.lines.clear();
  key->Notify(0);
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"swapping 0", "new value 0"}));
}

// The three devices differ in their button counts, 0, 2 and 3, so raising the wanted count narrows
// the matches step by step. Gathering and vibration are then tried on the same list.
TEST(InputDeviceModel, SearchesGatheringAndVibration) {
  PLAIN_LIST list;
  list.AddDevice(new PLAIN_DEVICE({OBJ_KEY, OBJ_KEY}));
  list.AddDevice(new PLAIN_DEVICE({OBJ_REL_X, OBJ_REL_Y, OBJ_BUTTON, OBJ_BUTTON}));
  list.AddDevice(new PLAIN_DEVICE({OBJ_AXIS_X, OBJ_AXIS_Y, OBJ_BUTTON, OBJ_BUTTON, OBJ_BUTTON}));
  INPUT_DEVICE_INFO wanted;
  EXPECT_EQ(list.FindDevice(wanted, 0), 0);
  wanted.SetButtonCount(2);
  EXPECT_EQ(list.FindDevice(wanted, 0), 1);
  // The second argument counts matches to pass over, not devices. With two buttons wanted, devices
  // 1 and 2 match, so 0 gives device 1 and 1 gives device 2.
  EXPECT_EQ(list.FindDevice(wanted, 1), 2);
  EXPECT_EQ(list.CountDevices(wanted), 2);
  std::vector<int32_t> indexes = {7};
  // The matches are appended and the total size is returned: the 7 already there plus devices 1
  // and 2 make 3.
  EXPECT_EQ(list.FindDevices(wanted, indexes), 3);
  EXPECT_EQ(indexes, (std::vector<int32_t>{7, 1, 2}));
  wanted.SetButtonCount(3);
  EXPECT_EQ(list.FindDevice(wanted, 0), 2);
  EXPECT_EQ(list.FindDevice(wanted, 1), -1);  // exactly one covers
  EXPECT_EQ(list.GetDevice(3), nullptr);
  EXPECT_EQ(list.GetDevice(-1), nullptr);

  JOURNAL journal;
  NOTING_DEVICE_PARAM a(&journal, "a"), b(&journal, "b"), c(&journal, "c");
  list.SetDeviceParam(0, &a);
  list.SetDeviceParam(2, &b);
  list.SetDeviceParam(1, &c);
  // Both numbers lie just outside the three devices. The total stays 3 and device 1 keeps its
  // single observer, so a bad target moves nothing.
  for (int32_t n : {-1, 3}) {
    list.GatherDeviceParams(n);
    EXPECT_EQ(list.GetDevice(0)->GetDeviceParamCount() + list.GetDevice(1)->GetDeviceParamCount() +
                  list.GetDevice(2)->GetDeviceParamCount(),
              3);
    EXPECT_EQ(list.GetDevice(1)->GetDeviceParamCount(), 1);
  }
  // The target's own observer c stays at position 0 although it was set last; a from device 0 and
  // b from device 2 follow it.
  list.GatherDeviceParams(1);
  ASSERT_EQ(list.GetDevice(1)->GetDeviceParamCount(), 3);
  EXPECT_EQ(list.GetDevice(1)->GetDeviceParam(1), &a);  // devices taken in list order
  EXPECT_EQ(list.GetDevice(1)->GetDeviceParam(2), &b);

  auto* pad = new PLAIN_DEVICE({OBJ_AXIS_X});
  list.AddDevice(pad);
  EXPECT_TRUE(pad->IsVibrationEnabled());
  pad->EnableVibration(false);
  ASSERT_EQ(pad->vibrations.size(), 1u);
  EXPECT_EQ(pad->vibrations[0].left, 0);
  EXPECT_TRUE(pad->vibrations[0].enabledAtTheTime);  // stopped before the flag is cleared
  EXPECT_FALSE(pad->IsVibrationEnabled());
  EXPECT_TRUE(list.ToggleDeviceFlag(0));
  EXPECT_EQ(list.GetDevice(0)->GetFlags() & INPUT_DEVICE_ABC::FLAG_SPARE, INPUT_DEVICE_ABC::FLAG_SPARE);
  EXPECT_FALSE(list.ToggleDeviceFlag(9));
}

// ---------------------------------------------------------------- the PC back end

// A keyboard, a mouse and pads made by the scripted device, read by FOR_INPUT.
class InputBackEnd : public ::testing::Test {
 protected:
  // The list is created but not initialised, so each test can attach pads or script failures that
  // its Init will meet.
  void SetUp() override { m_list = std::make_unique<FOR_INPUT>(); }
  void TearDown() override {
    // The list must go first: its devices point at the recorders in m_owned. Members are destroyed
    // in reverse order, which would otherwise take the recorders away before the list.
    m_list.reset();
    if (m_manager) RENDER_MANAGER::Release();
    // The flag is static and outlives the fixture, so the value read at construction is put back
    // for the tests that follow.
    RENDER_CONTEXT::SetApplicationActiveFlag(m_activeFlag);
  }

  // Attaches a pad or skips the test.
  int32_t Pad(const char* name, uint16_t product, bool rumble = true) {
    // GTEST_SKIP returns from the function it stands in, so it cannot skip the test from here. The
    // reason is stored in m_skip and each caller checks it before using the pad.
    std::string error;
    const int32_t pad = m_script.AttachPad(name, product, rumble, &error);
    if (pad < 0) m_skip = "no virtual game controller: " + error;
    return pad;
  }

  // Observes every device of the list.
  void Observe() {
    // Needs the devices that Init creates. A device does not own its observers, so m_owned keeps
    // the recorders alive; none of them may also go through RemoveDeviceParam, which would destroy
    // it a first time.
    for (int32_t d = 0; d < m_list->GetDeviceCount(); ++d) {
      auto* param = new RECORDER(this, d);
      m_list->GetDevice(d)->AddDeviceParam(param);
      m_owned.emplace_back(param);
    }
  }
  void Frame() { m_list->Update(); }

  // A display whose context answers active.
  RENDER_CONTEXT* Display() {
    // Noted here so that TearDown releases the render manager in the tests that made one and
    // leaves it alone in the others.
    m_manager = true;
    RENDER_CONTEXT::SetApplicationActiveFlag(true);
    return RENDER_MANAGER::Create(new RENDER_CONTEXT())->GetRenderContext();
  }

  // Adds its device index to each event. The recorders share one list, so the order of delivery
  // across devices can be compared too.
  struct RECORDER : IDEVICE_PARAM {
    RECORDER(InputBackEnd* test, int32_t device) : test(test), device(device) {}
    void OnInput(int32_t type, int32_t index, int32_t value) override {
      test->m_events.push_back({device, type, index, value});
    }
    void OnSignal1() override {}
    void OnSignal2() override {}
    bool IsActive() override { return true; }
    InputBackEnd* test;
    int32_t device;
  };
  struct SEEN {
    int32_t device, type, index, value;
    bool operator==(const SEEN&) const = default;
  };

  TEST::SCRIPTED_INPUT_DEVICE m_script;
  std::unique_ptr<FOR_INPUT> m_list;
  std::vector<std::unique_ptr<RECORDER>> m_owned;
  std::vector<SEEN> m_events;
  std::string m_skip;
  bool m_manager = false;
  bool m_activeFlag = RENDER_CONTEXT::GetApplicationActiveFlag();
};

TEST_F(InputBackEnd, KeyboardIsDeviceZeroAndMouseDeviceOneWithoutAPad) {
  ASSERT_TRUE(m_list->Init());
  ASSERT_EQ(m_list->GetDeviceCount(), 2);
  auto* keyboard = static_cast<INPUT_DEVICE*>(m_list->GetDevice(0));
  auto* mouse = static_cast<INPUT_DEVICE*>(m_list->GetDevice(1));
  EXPECT_EQ(keyboard->GetKind(), DEVICE_KEYBOARD);
  EXPECT_EQ(mouse->GetKind(), DEVICE_MOUSE);
  EXPECT_EQ(keyboard->GetInfo().GetKeyCount(), 256);
  EXPECT_EQ(std::make_tuple(keyboard->GetRelAxisCount(), keyboard->GetAbsAxisCount(), keyboard->GetButtonKeyCount()),
            std::make_tuple(0, 0, 256));
  // The mouse reports 0 here although its record below holds four buttons, so GetButtonKeyCount
  // cannot stand in for the button count of the record.
  EXPECT_EQ(std::make_tuple(mouse->GetRelAxisCount(), mouse->GetAbsAxisCount(), mouse->GetButtonKeyCount()),
            std::make_tuple(3, 0, 0));
  const INPUT_DEVICE_INFO& info = mouse->GetInfo();
  EXPECT_EQ(std::make_tuple(info.GetRelAxisXCount(), info.GetRelAxisYCount(), info.GetRelAxisZCount(),
                            info.GetButtonCount(), info.GetKeyCount()),
            std::make_tuple(1, 1, 1, 4, 0));
  EXPECT_EQ(keyboard->GetName().GetBuffer(), std::string("unknown device name"));
  // A key's position in the keyboard equals its index, so a key number can be used directly to
  // fetch its object.
  EXPECT_EQ(keyboard->GetObject(67)->GetIndex(), 67);
  EXPECT_EQ(keyboard->GetObject(67)->GetName().GetBuffer(), std::string(""));
  EXPECT_FALSE(keyboard->IsAttached());
}

TEST_F(InputBackEnd, OnlyTheFirstOfTwoPadsIsUsed) {
  const int32_t first = Pad("First pad", 0x0101);
  const int32_t second = Pad("Second pad", 0x0202);
  if (!m_skip.empty()) GTEST_SKIP() << m_skip;
  ASSERT_TRUE(m_list->Init());
  ASSERT_EQ(m_list->GetDeviceCount(), 3);
  auto* pad = static_cast<INPUT_DEVICE*>(m_list->GetDevice(2));
  EXPECT_EQ(pad->GetKind(), DEVICE_JOYPAD);
  const INPUT_DEVICE_INFO& info = pad->GetInfo();
  EXPECT_EQ(std::make_tuple(info.GetAxisXCount(), info.GetAxisYCount(), info.GetAxisRxCount(), info.GetAxisRyCount(),
                            info.GetAxisRzCount(), info.GetButtonCount(), info.GetPovCount()),
            std::make_tuple(4, 4, 4, 4, 4, 128, 0));
  // The 20 absolute axes are the five axis kinds of the record with four each. The 128 buttons are
  // again left out of the last count.
  EXPECT_EQ(std::make_tuple(pad->GetRelAxisCount(), pad->GetAbsAxisCount(), pad->GetButtonKeyCount()),
            std::make_tuple(0, 20, 0));
  EXPECT_TRUE(pad->HasTwoMotors());
  EXPECT_TRUE(pad->IsAttached());
  Observe();
  m_script.PadButton(second, 0, true);  // the second pad is not read
  m_script.PadButton(first, 1, true);
  m_script.PadAxis(first, 0, 32767);
  m_script.PadAxis(first, 3, -32768);  // right stick vertical: Ry
  // An axis put at its centre gives no event, so three events are expected. The extremes 32767 and
  // -32768 arrive as 1000 and -1000.
  m_script.PadAxis(first, 2, 0);
  Frame();
  EXPECT_EQ(m_events, (std::vector<SEEN>{{2, OBJ_BUTTON, 1, 0x80}, {2, OBJ_AXIS_X, 0, 1000}, {2, OBJ_AXIS_RY, 0, -1000}}));
  m_script.DetachPad(first);
  // The loss of the pad shows at once, without another frame.
  EXPECT_FALSE(pad->IsAttached());
}

TEST_F(InputBackEnd, AKeyGivesTheDownValueThenZeroWithItsNumber) {
  ASSERT_TRUE(m_list->Init());
  Observe();
  // The key goes down and up before the frame runs. Both changes arrive in order, so a press
  // shorter than a frame is not lost.
  m_script.Tap(0x1E);
  Frame();
  EXPECT_EQ(m_events, (std::vector<SEEN>{{0, OBJ_KEY, 0x1E, 0x80}, {0, OBJ_KEY, 0x1E, 0}}));
}

TEST_F(InputBackEnd, MouseMotionMovesTheVirtualCursorAndReachesObservers) {
  ASSERT_TRUE(m_list->Init());
  Observe();
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The cursor may start anywhere, so the test compares the difference of two readings rather than
  // a fixed position.
  OS::GetVirtualMousePosition(&x0, &y0);
  m_script.MouseMotion(5, 0);
  m_script.MouseButton(1, true);
  m_script.MouseWheel(-1);
  m_script.MouseButton(4, true);  // the fifth button is not an object
  Frame();
  OS::GetVirtualMousePosition(&x1, &y1);
  EXPECT_EQ(x1 - x0, 5);
  EXPECT_EQ(y1 - y0, 0);
  // The zero vertical motion gives no event, and one wheel step back is reported as -120.
  EXPECT_EQ(m_events, (std::vector<SEEN>{{1, OBJ_REL_X, 0, 5}, {1, OBJ_BUTTON, 1, 0x80}, {1, OBJ_REL_Z, 0, -120}}));
}

TEST_F(InputBackEnd, AnOverflowingFrameDeliversNothingAndTheNextFrameReadsAgain) {
  ASSERT_TRUE(m_list->Init());
  Observe();
  for (int i = 0; i < 257; ++i) m_script.Tap(0x10);  // 514 events for 512 places
  Frame();
  // The whole frame is dropped, including the 512 events that would have fitted, rather than just
  // the two in excess.
  EXPECT_TRUE(m_events.empty());
  m_script.Key(0x11, true);
  Frame();
  EXPECT_EQ(m_events, (std::vector<SEEN>{{0, OBJ_KEY, 0x11, 0x80}}));
}

TEST_F(InputBackEnd, NothingIsReadWhileTheApplicationIsInactive) {
  ASSERT_TRUE(m_list->Init());
  Observe();
  RENDER_CONTEXT* context = Display();
  context->SetMinimized(true);
  m_script.Key(0x11, true);
  Frame();
  EXPECT_TRUE(m_events.empty());
  // The key pressed while minimised stayed waiting: the first active frame delivers it without a
  // new press.
  context->SetMinimized(false);
  Frame();
  EXPECT_EQ(m_events, (std::vector<SEEN>{{0, OBJ_KEY, 0x11, 0x80}}));
}

TEST_F(InputBackEnd, ReturnIsSwallowedWhileTheFullScreenToggleIsPending) {
  ASSERT_TRUE(m_list->Init());
  Observe();
  RENDER_CONTEXT* context = Display();
  context->RequestFullScreenSwitch();
  m_script.Tap(INPUT_DEVICE::KEY_RETURN);
  m_script.Key(0x39, true);
  Frame();
  // Both halves of the Return tap are swallowed, while the other key of the same frame passes. The
  // swallowed events do not come back once the request is consumed.
  EXPECT_EQ(m_events, (std::vector<SEEN>{{0, OBJ_KEY, 0x39, 0x80}}));
  context->ConsumeFullScreenSwitchRequest();
  m_events.clear();
  m_script.Key(INPUT_DEVICE::KEY_RETURN, true);
  Frame();
  EXPECT_EQ(m_events, (std::vector<SEEN>{{0, OBJ_KEY, INPUT_DEVICE::KEY_RETURN, 0x80}}));
}

TEST_F(InputBackEnd, F9DownSwitchesTheHighDefinitionTexturesOnceWithTheOverlay) {
  ASSERT_TRUE(m_list->Init());
  Observe();
  // The setting is static and may start either way, so the checks compare with this starting
  // value.
  const bool before = TEXTURE_DX::IsHDEnabled();
  SetTextureOverlayTime(0.0f);
  m_script.Key(INPUT_DEVICE::KEY_F9, true);
  Frame();
  EXPECT_EQ(TEXTURE_DX::IsHDEnabled(), !before);
  EXPECT_EQ(GetTextureOverlayTime(), 1000.0f);
  // The overlay time is cleared again so that a zero after the release proves that key up does not
  // start it a second time.
  SetTextureOverlayTime(0.0f);
  m_script.Key(INPUT_DEVICE::KEY_F9, false);
  Frame();
  EXPECT_EQ(TEXTURE_DX::IsHDEnabled(), !before);
  EXPECT_EQ(GetTextureOverlayTime(), 0.0f);
  EXPECT_EQ(m_events.size(), 2u);  // both still reach the observers
  TEXTURE_DX::ToggleHDTextures(true);
}

TEST_F(InputBackEnd, VibrationMagnitudesDirectionsAndTheRumbleSdlReceives) {
  // The points checked fit (value - 64) * 10000 / 64, held at 10000 from 128 up. For 1 this is
  // -9843.75, rounded to -9844.
  EXPECT_EQ(INPUT_DEVICE::Magnitude(0), -10000);
  EXPECT_EQ(INPUT_DEVICE::Magnitude(1), -9844);
  EXPECT_EQ(INPUT_DEVICE::Magnitude(64), 0);
  EXPECT_EQ(INPUT_DEVICE::Magnitude(128), 10000);
  EXPECT_EQ(INPUT_DEVICE::Magnitude(255), 10000);
  const int32_t pad = Pad("Rumble pad", 0x0303);
  if (!m_skip.empty()) GTEST_SKIP() << m_skip;
  ASSERT_TRUE(m_list->Init());
  auto* device = static_cast<INPUT_DEVICE*>(m_list->GetDevice(2));
  ASSERT_TRUE(device->HasEffect());
  ASSERT_EQ(device->GetForceAxisCount(), 2);
  using RUMBLES = std::vector<std::pair<uint16_t, uint16_t>>;
  // Taking the rumbles empties the record, so the next comparison sees just the call under test.
  m_script.TakeRumbles(pad);
  device->SetVibration(64, 64);  // magnitude 0, direction {0, 0}: both motors at half
  EXPECT_EQ(m_script.TakeRumbles(pad), (RUMBLES{{32768, 32768}}));
  // The magnitude 14142 is the length of the direction vector, the square root of 10000² + 10000².
  device->SetVibration(255, 0);  // direction {10000, -10000}, magnitude 14142
  EXPECT_EQ(m_script.TakeRumbles(pad), (RUMBLES{{65535, 0}}));
  // Magnitude(0) is -10000, not 0, so a pair of zeros has to be told apart from a full negative
  // force for the motors to stop.
  device->SetVibration(0, 0);  // stops
  EXPECT_EQ(m_script.TakeRumbles(pad), (RUMBLES{{0, 0}}));
  device->EnableVibration(false);
  // Drops whatever disabling sent to the pad; after that, a request at full strength must send
  // nothing.
  m_script.TakeRumbles(pad);
  device->SetVibration(255, 255);
  EXPECT_TRUE(m_script.TakeRumbles(pad).empty());
}

TEST_F(InputBackEnd, FailureTextsAndDevicesThatKeepTheirPlace) {
  TEST::LOG_CAPTURE log;
  {
    // The failure is spent on the next call of that kind. A local list takes it, which leaves the
    // fixture's own list uninitialised for the later part.
    m_script.FailNext(CALL::CREATE_SYSTEM, PLATFORM::INPUT_ERR_GENERIC);
    FOR_INPUT list;
    EXPECT_FALSE(list.Init());
    EXPECT_TRUE(log.Contains("[WARNING] : Init, Error while creating DirectInput object"));
  }
  {
    m_script.SetPresence(0, 0);
    FOR_INPUT list;
    EXPECT_FALSE(list.Init());
    EXPECT_TRUE(log.Contains("[WARNING] : No Input Devices !!!! Who  want to play ?"));
    m_script.SetPresence(-1, -1);
  }
  // A keyboard that cannot be created stays uncreated at index 0.
  m_script.FailNext(CALL::CREATE_DEVICE, PLATFORM::INPUT_ERR_GENERIC);
  // Init still succeeds and the failed keyboard keeps its place, so the mouse remains device 1 for
  // callers that use fixed indexes.
  ASSERT_TRUE(m_list->Init());
  ASSERT_EQ(m_list->GetDeviceCount(), 2);
  EXPECT_EQ(m_list->GetDevice(0)->GetFlags() & INPUT_DEVICE_ABC::FLAG_CREATED, 0u);
  EXPECT_NE(m_list->GetDevice(1)->GetFlags() & INPUT_DEVICE_ABC::FLAG_CREATED, 0u);
  EXPECT_FALSE(m_list->GetDevice(0)->Flush());
  Observe();
  m_script.FailNext(CALL::GET_DEVICE_DATA, PLATFORM::INPUT_ERR_INPUT_LOST);
  m_script.MouseMotion(0, 3);
  Frame();
  EXPECT_TRUE(log.Contains("GetDeviceData : Access to the input device has been lost. It must be reacquired."));
  m_script.FailNext(CALL::GET_DEVICE_DATA, PLATFORM::INPUT_ERR_GENERIC);
  Frame();
  EXPECT_TRUE(log.Contains("GetDeviceData : Unknown direct input error!"));
  Frame();
  // The motion queued before the two failing frames arrives once and unchanged, so a failed read
  // loses nothing that was waiting.
  EXPECT_EQ(m_events, (std::vector<SEEN>{{1, OBJ_REL_Y, 0, 3}}));
  m_script.FailNext(CALL::ACQUIRE, PLATFORM::INPUT_ERR_INPUT_LOST);  // passes silently
  m_script.MouseMotion(0, 4);
  log.Clear();
  Frame();
  EXPECT_TRUE(log.Texts().empty());
  EXPECT_TRUE(m_list->GetDevice(1)->Flush());  // drops the waiting motion
  Frame();
  // Still the one earlier event: the motion of 4 was not delivered by the frame whose acquire
  // failed, nor after the flush.
  EXPECT_EQ(m_events.size(), 1u);
}

TEST_F(InputBackEnd, EffectFailuresAreLoggedAndTheEffectStartsAnyway) {
  TEST::LOG_CAPTURE log;
  const int32_t pad = Pad("Failing pad", 0x0404);
  if (!m_skip.empty()) GTEST_SKIP() << m_skip;
  ASSERT_TRUE(m_list->Init());
  auto* device = static_cast<INPUT_DEVICE*>(m_list->GetDevice(2));
  m_script.TakeRumbles(pad);
  m_script.FailNext(CALL::SET_PARAMETERS, PLATFORM::INPUT_ERR_INPUT_LOST);
  device->SetVibration(128, 128);
  EXPECT_TRUE(log.Contains(
      "SetParameter( ) -> Direct Input Error : Access to the input device has been lost. It must be reacquired."));
  // The failure is logged, but one rumble still reaches the pad.
  EXPECT_EQ(m_script.TakeRumbles(pad).size(), 1u);
  log.Clear();
  // This code does not count as a failure, so the same call leaves the log empty.
  m_script.FailNext(CALL::SET_PARAMETERS, PLATFORM::INPUT_TRUNCATED);
  device->SetVibration(128, 128);
  EXPECT_TRUE(log.Texts().empty());
}

TEST_F(InputBackEnd, ExclusiveMouseCapturesThroughRelativeMode) {
  ASSERT_TRUE(m_list->Init());
  m_list->SetDevicesOption(1);
  EXPECT_TRUE(PLATFORM::SCRIPTED_INPUT::IsMouseRelative());
  // Relative mode changes as soon as the option is set; the captured state is asked for after a
  // frame has run, in both directions.
  Frame();
  EXPECT_TRUE(OS::IsMouseCaptured());
  m_list->SetDevicesOption(0);
  EXPECT_FALSE(PLATFORM::SCRIPTED_INPUT::IsMouseRelative());
  Frame();
  EXPECT_FALSE(OS::IsMouseCaptured());
}

}  // namespace
}  // namespace VYN::KCORE
