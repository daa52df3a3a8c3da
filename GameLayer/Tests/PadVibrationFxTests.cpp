// Pad vibrations on the input service's scripted joypads: the motors at
// start and stop, the current joypad rather than the effect's number, the
// stop reaching the joypad bound at start, the start refused for a joypad
// that is not connected, the duration, the script methods, "PADVIBFX" and
// the stored image.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/ScriptFx/PadVibrationFx.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/Input/Input.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/InputDeviceFakes.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace PAD_VIBRATION_FX_TESTS {

using SINT::PAD;
using SINT::PAD_VIBRATION_FX;
using SINT::SCRIPT_FX_ABC;
using VIBRATIONS = std::vector<std::pair<int32_t, int32_t>>;

// Runs vibration effects against fake joypads that log the motor values sent to them and compares
// those logs with exact lists. SetUp builds the class descriptors, installs the fake devices and
// then a fake clock; NewEffect makes an effect and Motors gives a joypad's log. Time moves through
// Frame, which steps the clock and then updates the running effects. The last test follows an
// effect's settings through method calls, a chunk and a databank image. TearDown lets the effects
// go while the fake devices still exist, since releasing a running effect writes to the motors.
class PadVibrationFxTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A static local is initialised once, so the descriptors are built for the first test of the
    // process and later SetUp calls skip the lambda.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    SINT::INPUT_MANAGER::Instance();
    // Two joypads after a keyboard.
    m_input = new INSTALLED_FAKE_INPUT(
        {FAKE_INPUT_DEVICE::Keyboard(256), FAKE_INPUT_DEVICE::Pad(true, 12), FAKE_INPUT_DEVICE::Pad(true, 12)});
    m_time = FAKE_TIME::Install(1000.0f);
    m_time->UpdateAt(1000.0f);
    m_now = 1000.0f;
  }
  void TearDown() override {
    m_held.clear();
    KCORE::TIME::Release();
    delete m_input;
    // The default joypad number is static to PAD and would outlast this fixture, so the next test
    // gets 0 again.
    PAD::SetDefaultJoypadNumber(0);
    SINT::GAME_CONFIG::DeleteInstance();
    SINT::INPUT_MANAGER::DeleteInstance();
    KSERV::INPUT::DeleteInstance();
    EXPECT_EQ(SINT::GetRunningScriptFxCount(), 0);
    DATABANK_TEST::TearDown();
  }
  // The reference kept in m_held lets a test use the raw pointer from From(NewEffect()) after the
  // returned temporary is gone. The pointer holds until m_held drops its entry.
  COM_INSTANCE NewEffect() {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(PAD_VIBRATION_FX::GetClassDescriptor(), VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // Device 0 is the keyboard, so joypad 0 is device 1 and joypad 1 is device 2.
  VIBRATIONS& Motors(int32_t joypad) const { return m_input->Device(1 + joypad)->vibrations; }
  void Frame() {
    m_now += 1000.0f / 30.0f;
    m_time->UpdateAt(m_now);
    SINT::UpdateRunningScriptFx();
  }

  INSTALLED_FAKE_INPUT* m_input = nullptr;
  FAKE_TIME* m_time = nullptr;
  float m_now = 0.0f;
  std::vector<COM_INSTANCE> m_held;
};

TEST_F(PadVibrationFxTest, TheCurrentJoypadVibratesFromStartToTheDuration) {
  PAD_VIBRATION_FX* effect = PAD_VIBRATION_FX::From(NewEffect());
  ASSERT_NE(effect, nullptr);
  effect->SetPadNumber(1);  // connected: the effect may start
  effect->SetFirstMotor(120, 7);
  effect->SetSecondMotor(300, 8);  // clamped by the pad
  effect->SetDuration(100);
  Motors(0).clear();
  Motors(1).clear();
  effect->Start();
  EXPECT_TRUE(effect->IsRunning());
  // The current joypad (0), not the effect's number.
  EXPECT_EQ(Motors(0), (VIBRATIONS{{120, 255}}));
  EXPECT_TRUE(Motors(1).empty());
  // 100 ms: the third frame reaches it.
  int32_t frames = 0;
  // The bound of 10 frames turns an effect that fails to end into a failed count instead of an
  // endless loop.
  while (effect->IsRunning() && frames < 10) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(Motors(0), (VIBRATIONS{{120, 255}, {0, 0}}));
  EXPECT_TRUE(Motors(1).empty());
}

TEST_F(PadVibrationFxTest, TheStopReachesTheJoypadBoundAtStart) {
  struct CASE {
    const char* what;
    int32_t numberWhileRunning;  // set by a script between start and stop
  };
  const CASE cases[] = {{"number unchanged", 0}, {"number no longer connected", 5}, {"the other joypad", 1}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    PAD_VIBRATION_FX* effect = PAD_VIBRATION_FX::From(NewEffect());
    effect->SetFirstMotor(50, 0);
    effect->SetSecondMotor(60, 0);
    // No frame is run in this test, so the 10000 ms cannot elapse and the {0, 0} has to come from
    // Stop or from the release.
    effect->SetDuration(10000);
    Motors(0).clear();
    Motors(1).clear();
    effect->Start();
    // There is no joypad 5, and 1 is a different one. A stop that looked the number up again would
    // miss joypad 0 and, for 1, write to the wrong log.
    effect->SetPadNumber(c.numberWhileRunning);
    effect->Stop();
    EXPECT_EQ(Motors(0), (VIBRATIONS{{50, 60}, {0, 0}}));
    EXPECT_TRUE(Motors(1).empty());
    EXPECT_FALSE(effect->IsVibrating());
  }
  // Released while running: the motors stop too.
  PAD_VIBRATION_FX* effect = PAD_VIBRATION_FX::From(NewEffect());
  effect->SetFirstMotor(9, 9);
  effect->SetDuration(10000);
  Motors(0).clear();
  effect->Start();
  // m_held has the last reference here, so dropping it destroys the effect; the raw pointer must
  // not be used after this line.
  m_held.pop_back();
  // The second motor was not set, hence the 0 beside the 9. The second argument of SetFirstMotor
  // does not show in the log.
  EXPECT_EQ(Motors(0), (VIBRATIONS{{9, 0}, {0, 0}}));
}

TEST_F(PadVibrationFxTest, AnUnconnectedPadNumberDoesNotStart) {
  PAD_VIBRATION_FX* effect = PAD_VIBRATION_FX::From(NewEffect());
  effect->SetFirstMotor(100, 0);
  effect->SetPadNumber(2);  // two joypads: 0 and 1
  Motors(0).clear();
  effect->Start();
  EXPECT_FALSE(effect->IsRunning());
  EXPECT_TRUE(effect->IsStopped());
  EXPECT_TRUE(Motors(0).empty());
  // Stopping an effect that did not start must not send {0, 0}, which could cut off a vibration
  // begun by something else.
  effect->Stop();
  EXPECT_TRUE(Motors(0).empty());
}

TEST_F(PadVibrationFxTest, ScriptMethodsChunkAndImage) {
  COM_INSTANCE reference = NewEffect();
  PAD_VIBRATION_FX* effect = PAD_VIBRATION_FX::From(reference);
  const int32_t number = 1;
  const int32_t first[2] = {11, 12};
  const int32_t second[2] = {13, 14};
  // CallMethod takes a pointer to the arguments as they lie in memory: one integer here, two in a
  // row for the motor methods. The casts just remove const.
  reference.CallMethod(PAD_VIBRATION_FX::METHOD_SET_PAD_NUMBER, const_cast<int32_t*>(&number), nullptr);
  reference.CallMethod(PAD_VIBRATION_FX::METHOD_SET_FIRST_MOTOR, const_cast<int32_t*>(first), nullptr);
  reference.CallMethod(PAD_VIBRATION_FX::METHOD_SET_SECOND_MOTOR, const_cast<int32_t*>(second), nullptr);
  EXPECT_EQ(effect->GetPadNumber(), 1);
  ASSERT_NE(effect->GetPad(), nullptr);
  EXPECT_TRUE(effect->GetPad()->IsBound());
  EXPECT_EQ(effect->GetFirstMotor(), 11);
  EXPECT_EQ(effect->GetFirstMotorSecond(), 12);
  EXPECT_EQ(effect->GetSecondMotor(), 13);
  EXPECT_EQ(effect->GetSecondMotorSecond(), 14);

  struct CASE {
    std::vector<uint8_t> data;
    int32_t padNumber;
    int32_t secondMotorSecond;
  };
  // The rows build on each other: the second expects the values read by the first. Its data has
  // four integers instead of five and begins with pad number 1, so a reader that stored values as
  // it went would leave 1 instead of 0.
  const CASE cases[] = {
      {BYTES().Int(0).Int(1).Int(2).Int(3).Int(4).Get(), 0, 4},
      {BYTES().Int(1).Int(1).Int(2).Int(3).Get(), 0, 4},  // cut short: unchanged
  };
  for (const CASE& c : cases) {
    std::vector<uint8_t> data = c.data;
    KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
    PAD_VIBRATION_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(effect));
    EXPECT_EQ(effect->GetPadNumber(), c.padNumber);
    EXPECT_EQ(effect->GetSecondMotorSecond(), c.secondMotorSecond);
  }

  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, PAD_VIBRATION_FX::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), PAD_VIBRATION_FX::IMAGE_SIZE);
  constexpr int32_t kEffectId = 72;
  std::vector<uint8_t> image;
  {
    // The writer and the stored effect end with this block and the image bytes alone go on, so the
    // loaded effect cannot borrow anything from them.
    DATABANK_WRITER imageWriter;
    PAD_VIBRATION_FX stored(PAD_VIBRATION_FX::GetClassDescriptor(), nullptr);
    stored.SetDuration(800);
    stored.SetPadNumber(1);
    stored.SetFirstMotor(200, 3);
    stored.SetSecondMotor(100, 4);
    const int32_t object = imageWriter.AddObject(PAD_VIBRATION_FX::CLASS_ID, kEffectId, &stored);
    ASSERT_GE(object, 0);
    image = imageWriter.Image(object);
    ASSERT_GE(image.size(), PAD_VIBRATION_FX::IMAGE_SIZE);
    int32_t word = 0;
    std::memcpy(&word, &image[PAD_VIBRATION_FX::SECOND_MOTOR_OFFSET], 4);
    EXPECT_EQ(word, 100);
    // Whatever the pad slot holds is not read.
    const uint32_t junk = 0xDEADBEEFu;
    std::memcpy(&image[PAD_VIBRATION_FX::PAD_OFFSET], &junk, 4);
  }
  DATABANK_WRITER writer;
  ASSERT_GE(writer.AddImage(PAD_VIBRATION_FX::CLASS_ID, kEffectId, image), 0);
  // This database object has the class and id of the image. Its 16 zero bytes hold none of the
  // settings expected below, so those come from the databank.
  m_database->AddObject(PAD_VIBRATION_FX::CLASS_ID, kEffectId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kEffectId, PAD_VIBRATION_FX::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<PAD_VIBRATION_FX*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetDuration(), 800);
  EXPECT_EQ(loaded->GetPadNumber(), 1);
  EXPECT_EQ(loaded->GetFirstMotor(), 200);
  EXPECT_EQ(loaded->GetFirstMotorSecond(), 3);
  EXPECT_EQ(loaded->GetSecondMotor(), 100);
  EXPECT_EQ(loaded->GetSecondMotorSecond(), 4);
  // A pad exists although its slot in the image held junk, and loading the effect does not start
  // it.
  EXPECT_NE(loaded->GetPad(), nullptr);
  EXPECT_FALSE(loaded->IsRunning());
}

}  // namespace PAD_VIBRATION_FX_TESTS
}  // namespace VYN::TEST
