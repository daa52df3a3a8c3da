// Stick-input backgrounds: the trapezoid and triangle fades, the boxes on
// the display from start to the stop after the duration, the duration of 0
// that stops at once, the input-feedback switch, the stored image.
#include <gtest/gtest.h>

#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/ScriptFx/StickInputBackgrndFx.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/FakeTime.h"

namespace VYN::TEST {
namespace STICK_INPUT_BACKGRND_FX_TESTS {

using SINT::STICK_INPUT_BACKGRND_FX;

// Fixture that gives each test a fake clock, the game configuration and a way to create effects
// whose references it holds. Tests set a duration, call Start, then step the clock and the running
// effects together through Frame, and read the boxes and the display lists to see the result.
class StickInputBackgrndFxTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A function-local static runs its initialiser once per process, so the script types and class
    // descriptors are set up by the first test and not again by later ones.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    m_time = FAKE_TIME::Install(1000.0f);
    m_time->UpdateAt(1000.0f);
    // Must match the time given to the clock, since Frame adds its steps to this copy and passes
    // the sum on.
    m_now = 1000.0f;
    m_config = SINT::GAME_CONFIG::Instance();
  }
  void TearDown() override {
    // The held references go first, while the configuration and the clock still exist; the running
    // count is checked only after all three are released.
    m_held.clear();
    SINT::GAME_CONFIG::DeleteInstance();
    KCORE::TIME::Release();
    EXPECT_EQ(SINT::GetRunningScriptFxCount(), 0);
    DATABANK_TEST::TearDown();
  }
  // The returned pointer is not owned by the caller: the copy of the reference in m_held keeps the
  // effect until TearDown. EXPECT is used because ASSERT cannot return from a function with a
  // result.
  STICK_INPUT_BACKGRND_FX* NewEffect(int32_t duration) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(STICK_INPUT_BACKGRND_FX::GetClassDescriptor(), VYN_STRING("")));
    m_held.push_back(reference);
    STICK_INPUT_BACKGRND_FX* effect = STICK_INPUT_BACKGRND_FX::From(reference);
    effect->SetDuration(duration);
    return effect;
  }
  // One frame at 30 per second, about 33.3 ms. The clock moves before the effects update, so the
  // update sees the new time.
  void Frame() {
    m_now += 1000.0f / 30.0f;
    m_time->UpdateAt(m_now);
    SINT::UpdateRunningScriptFx();
  }
  static bool Listed(const COM_INSTANCE& element) {
    DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
    // Both lists are searched, so a false result means the element is neither under nor over the
    // interface.
    for (const std::vector<COM_INSTANCE>* list : {&manager->GetUnderInterfaces(), &manager->GetOverInterfaces()})
      for (const COM_INSTANCE& entry : *list)
        if (entry == element) return true;
    return false;
  }

  FAKE_TIME* m_time = nullptr;
  float m_now = 0.0f;
  SINT::GAME_CONFIG* m_config = nullptr;
  std::vector<COM_INSTANCE> m_held;
};

TEST_F(StickInputBackgrndFxTest, TheBoxesFadeAsATrapezoidOrATriangle) {
  // Results are whole numbers with the fraction cut off: at 199 ms of 1,000 the rise gives 199 x
  // 255 / 200 = 253.7, so 253.
  struct CASE {
    int32_t duration;
    float time;
    int32_t alpha;
  };
  const CASE cases[] = {
      // 1,000 ms: up over 200 ms, 255 until 800, down to 0 at 1,000.
      {1000, 0.0f, 0}, {1000, 100.0f, 127}, {1000, 199.0f, 253}, {1000, 500.0f, 255},
      {1000, 800.0f, 255}, {1000, 900.0f, 127}, {1000, 1000.0f, 0}, {1000, 1100.0f, 0},
      // 400 ms or less: full at half the duration; the way down uses 255.5.
      {400, 100.0f, 127}, {400, 200.0f, 255}, {400, 300.0f, 127}, {400, 399.0f, 1}, {400, -50.0f, 0},
      {100, 50.0f, 255}, {100, 75.0f, 127},
      // No duration: nothing shown.
      {0, 10.0f, 0}, {-5, 10.0f, 0},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(STICK_INPUT_BACKGRND_FX::ComputeAlpha(c.duration, c.time), c.alpha) << c.duration << " " << c.time;
}

TEST_F(StickInputBackgrndFxTest, TheBoxesShowFromStartUntilTheTimePassesTheDuration) {
  m_config->SetInputFeedbackFlag(true);
  STICK_INPUT_BACKGRND_FX* effect = NewEffect(1000);
  // The boxes do not exist until Start makes them.
  EXPECT_EQ(effect->GetBox(0), nullptr);
  effect->Start();
  ASSERT_NE(effect->GetBox(0), nullptr);
  ASSERT_NE(effect->GetBox(1), nullptr);
  EXPECT_EQ(effect->GetBox(0)->GetColor().GetA(), 0);
  EXPECT_EQ(effect->GetBox(1)->GetColor().GetR(), 127);
  EXPECT_TRUE(Listed(effect->GetBoxReference(0)));
  EXPECT_TRUE(Listed(effect->GetBoxReference(1)));
  int32_t frames = 0;
  while (effect->IsRunning() && frames < 100) {
    // Read before the frame, because an update works with the time reached so far and only then
    // moves it on. The first update therefore still has time 0 and alpha 0.
    const float time = effect->GetTime();
    Frame();
    ++frames;
    // The update that finds the time past the duration stops it.
    EXPECT_EQ(effect->IsRunning(), !(time > 1000.0f)) << time;
    if (effect->IsRunning()) {
      EXPECT_EQ(effect->GetBox(0)->GetColor().GetA(), STICK_INPUT_BACKGRND_FX::ComputeAlpha(1000, time)) << time;
      EXPECT_EQ(effect->GetBox(1)->GetColor().GetA(), STICK_INPUT_BACKGRND_FX::ComputeAlpha(1000, time)) << time;
    }
  }
  // Thirty steps of 33.3 ms only reach about 1,000, which is not yet past the duration, so at
  // least a 31st update is needed to stop.
  EXPECT_GT(frames, 30);
  EXPECT_FALSE(Listed(effect->GetBoxReference(0)));
  EXPECT_FALSE(Listed(effect->GetBoxReference(1)));
  // The boxes are kept for the next start.
  const COM_INSTANCE first = effect->GetBoxReference(0);
  effect->Start();
  EXPECT_EQ(effect->GetBoxReference(0), first);
  EXPECT_EQ(effect->GetTime(), 0.0f);
  effect->Stop();
  // A stopped effect reports -1, which keeps it apart from one just started at 0.
  EXPECT_EQ(effect->GetTime(), -1.0f);
}

TEST_F(StickInputBackgrndFxTest, WithoutADurationItStopsAtItsFirstUpdate) {
  for (int32_t duration : {0, -40}) {
    STICK_INPUT_BACKGRND_FX* effect = NewEffect(duration);
    effect->Start();
    Frame();
    EXPECT_FALSE(effect->IsRunning()) << duration;
    EXPECT_FALSE(Listed(effect->GetBoxReference(0)));
    // The box can still be read here because stopping takes it off the display without dropping
    // it.
    EXPECT_EQ(effect->GetBox(0)->GetColor().GetA(), 0);
  }
}

TEST_F(StickInputBackgrndFxTest, TheFeedbackSwitchOffKeepsTheBoxesOffTheDisplay) {
  m_config->SetInputFeedbackFlag(false);
  STICK_INPUT_BACKGRND_FX* effect = NewEffect(1000);
  effect->Start();
  // The switch affects only what is displayed; the effect itself still runs.
  EXPECT_TRUE(effect->IsRunning());
  EXPECT_FALSE(Listed(effect->GetBoxReference(0)));
  EXPECT_FALSE(Listed(effect->GetBoxReference(1)));
  effect->Stop();
}

TEST_F(StickInputBackgrndFxTest, TheImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, STICK_INPUT_BACKGRND_FX::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), STICK_INPUT_BACKGRND_FX::IMAGE_SIZE);
  constexpr int32_t kEffectId = 73;
  std::vector<uint8_t> image;
  {
    DATABANK_WRITER imageWriter;
    STICK_INPUT_BACKGRND_FX stored(STICK_INPUT_BACKGRND_FX::GetClassDescriptor(), nullptr);
    stored.SetDuration(600);
    stored.SetTime(42.5f);
    const int32_t object = imageWriter.AddObject(STICK_INPUT_BACKGRND_FX::CLASS_ID, kEffectId, &stored);
    ASSERT_GE(object, 0);
    image = imageWriter.Image(object);
    // Guards the writes below, which index the image directly at the box offsets.
    ASSERT_GE(image.size(), STICK_INPUT_BACKGRND_FX::IMAGE_SIZE);
    // Whatever the box slots hold is not read.
    for (uint32_t offset : {STICK_INPUT_BACKGRND_FX::FIRST_BOX_OFFSET, STICK_INPUT_BACKGRND_FX::SECOND_BOX_OFFSET})
      for (uint32_t i = 0; i < 4; ++i) image[offset + i] = 0xEE;
  }
  DATABANK_WRITER writer;
  // The altered bytes go into a second writer, so the load below starts from them and not from the
  // stored object.
  ASSERT_GE(writer.AddImage(STICK_INPUT_BACKGRND_FX::CLASS_ID, kEffectId, image), 0);
  m_database->AddObject(STICK_INPUT_BACKGRND_FX::CLASS_ID, kEffectId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kEffectId, STICK_INPUT_BACKGRND_FX::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  // The cast gives null for a missing instance as well as for one of another class, so the next
  // check covers both.
  auto* loaded = dynamic_cast<STICK_INPUT_BACKGRND_FX*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetDuration(), 600);
  EXPECT_EQ(loaded->GetTime(), 42.5f);
  // Null references show that the 0xEE bytes were ignored; a loaded effect has no boxes yet.
  EXPECT_TRUE(loaded->GetBoxReference(0).IsNull());
  EXPECT_TRUE(loaded->GetBoxReference(1).IsNull());
}

}  // namespace STICK_INPUT_BACKGRND_FX_TESTS
}  // namespace VYN::TEST
