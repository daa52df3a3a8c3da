// Facial expressions on a character in a world with a blend shape under its
// node: the blend requests over time (weight over the fade-in, 0 over the
// fade-out once fade-in + hold has passed, the stop strictly past the
// duration), fade-in only for version-1 data, the weight kept by an early
// stop, the effect without a character, the release that stops it, the
// durations SetTimes gives, "FACEX_FX" 1 and 2 and the stored image.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/Behaviors/EntityBehaviors/BlendShapeBehaviors.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/BlendShapeController.h"
#include "3DEngine/Sources/Behavior/Controllers/EntityControllers/EntityControllerFactory.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/BlendShape/BlendShape.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptFx/FacialExpressionFx.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/CharacterMotionFakes.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/SampleCharacterBuilder.h"

namespace VYN::TEST {
namespace FACIAL_EXPRESSION_FX_TESTS {

using SINT::CHARACTER;
using SINT::FACIAL_EXPRESSION_FX;

// The blend request a channel last received: target weight and blend time
// in seconds; none when it received none.
struct REQUEST {
  bool made = false;
  float weight = 0.0f;
  // In seconds, while the effect's own times are in milliseconds: a fade-in of 100 shows up here
  // as 0.1.
  float seconds = 0.0f;
};

// Fixture that drives effects by a fake clock. Tests call Character only when they need one, so
// TearDown has to cope with a fixture that has no character, world or shape node.
class FacialExpressionFxTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // Run once per process, since gtest makes a new fixture for each test; the hooks and the clock
    // below are set up anew each time.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    SINT::InstallScriptEntityHooks();
    m_motion = std::make_unique<INSTALLED_CHARACTER_MOTION_LINK>();
    m_time = FAKE_TIME::Install(1000.0f);
    // The clock and m_now start from the same 1000 ms, so the first Frame is an ordinary step of
    // 33.3 ms and not a jump from 0.
    m_time->UpdateAt(1000.0f);
    m_now = 1000.0f;
  }
  // Takes things down from the outside in: effects stop while their character still exists, the
  // character leaves the world while the world is still held, and the hooks, collision manager and
  // clock go last.
  void TearDown() override {
    // Some tests end with an effect still running, and dropping the references alone is not relied
    // on to take it out of the running effects.
    for (const COM_INSTANCE& held : m_held)
      if (FACIAL_EXPRESSION_FX* effect = FACIAL_EXPRESSION_FX::From(held)) effect->Stop();
    // Undoes by hand what Character did by hand: the shape node comes off the character's node and
    // the character is told that it has left the world.
    if (CHARACTER* character = m_character.IsNull() ? nullptr : CHARACTER::From(m_character)) {
      character->GetNode()->RemoveChild(m_shapeNode);
      character->OnRemovedFromWorld();
    }
    m_held.clear();
    m_shapeNode.Clear();
    m_character.Clear();
    m_world.Clear();
    // The character was created from the figure's catalog, so its reference is cleared before the
    // figure is released.
    ReleaseLiveSampleCharacter(m_figure);
    m_motion.reset();
    SINT::UninstallScriptEntityHooks();
    // Tests that made no world may have no collision manager, so its pointer is checked before it
    // is destroyed.
    if (M3D::COLLISION_MANAGER::GetInstancePointer() != nullptr) M3D::COLLISION_MANAGER::DestroyInstance();
    KCORE::TIME::Release();
    // The running effects are counted outside the fixture, so one left over here would be walked
    // by the next test's frames.
    EXPECT_EQ(SINT::GetRunningScriptFxCount(), 0);
    DATABANK_TEST::TearDown();
  }

  // m_held keeps the effect alive for the raw pointer returned, and gives TearDown the list of
  // effects to stop.
  FACIAL_EXPRESSION_FX* NewEffect() {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(FACIAL_EXPRESSION_FX::GetClassDescriptor(), VYN_STRING("")));
    m_held.push_back(reference);
    return FACIAL_EXPRESSION_FX::From(reference);
  }
  // A character of the sample figure in a new world, with a blend shape on
  // a node under its own.
  const COM_INSTANCE& Character() {
    // The builder puts its reason into this string, which is printed only if the build fails.
    std::string why;
    EXPECT_TRUE(BuildLiveSampleCharacter(m_figure, 4, &why)) << why;
    m_character = CHARACTER::Create(m_figure.catalog);
    CHARACTER* character = CHARACTER::From(m_character);
    m_shapeNode = COM_INSTANCE(M3D::NODE::GetClassDescriptor()->CreateInstance());
    M3D::NODE::From(m_shapeNode)
        ->SetEntityReference(COM_INSTANCE(M3D::BLEND_SHAPE::GetClassDescriptor()->CreateInstance()));
    EXPECT_TRUE(character->GetNode()->AttachChild(m_shapeNode, false));
    EXPECT_TRUE(m_world.CreateNewFromDescriptor(SINT::WORLD::GetClassDescriptor(), VYN_STRING("")));
    // The character gets the world's id before it is told that it was added. m_world keeps the
    // reference to the world up to TearDown.
    character->SetWorldId(m_world.GetHandle()->GetComId());
    character->OnAddedToWorld();
    EXPECT_TRUE(character->IsInWorld());
    return m_character;
  }
  // Reads the request back from the engine side: the blend shape controller of the shape node,
  // then the interpolation of the channel. If either is missing, made stays false, which tells
  // "nothing asked" apart from a request for weight 0.
  REQUEST LastRequest(int32_t channel) const {
    REQUEST request;
    M3D::BLEND_SHAPE_CONTROLLER* controller =
        M3D::ENTITY_CONTROLLER_FACTORY::FindBlendShapeController(M3D::NODE::From(m_shapeNode), 0);
    auto* interpolation = controller != nullptr
                              ? dynamic_cast<M3D::BLEND_SHAPE_INTERPOLATION*>(controller->FindInterpolation(channel))
                              : nullptr;
    if (interpolation == nullptr) return request;
    request.made = true;
    request.weight = interpolation->GetTargetValue();
    request.seconds = interpolation->GetEndTime();
    return request;
  }
  // One frame of 1/30 s, then the walk of the running effects.
  void Frame() {
    // The clock moves before the effects are walked, so they see the new time in the same frame.
    // After n frames n * 33.3 ms have passed since the start.
    m_now += 1000.0f / 30.0f;
    m_time->UpdateAt(m_now);
    SINT::UpdateRunningScriptFx();
  }

  LIVE_SAMPLE_CHARACTER m_figure;
  std::unique_ptr<INSTALLED_CHARACTER_MOTION_LINK> m_motion;
  FAKE_TIME* m_time = nullptr;
  float m_now = 0.0f;
  COM_INSTANCE m_character;
  COM_INSTANCE m_shapeNode;
  COM_INSTANCE m_world;
  std::vector<COM_INSTANCE> m_held;
};

TEST_F(FacialExpressionFxTest, TheChannelBlendsInHoldsAndBlendsOutOverTime) {
  // The state expected at one frame. Frames count from Start and not from the previous step, so
  // the steps of a case must be in rising order.
  struct STEP {
    int32_t frame;  // frames of 1/30 s since Start
    bool fadingOut;
    float weight;
    float seconds;
    bool running;
  };
  struct CASE {
    const char* what;
    int32_t fadeIn, hold, fadeOut;
    std::vector<STEP> steps;
  };
  // Frame 9 is at 300 ms and frame 10 at 333.3, on either side of 310; frame 18 is at 600 and
  // frame 19 at 633.3, around 610. In the second case frame 6 is at 200 ms and frame 7 at 233.3,
  // around 210. Its hold of -1 takes the fade-out of 300 out of the duration.
  const CASE cases[] = {
      // Duration 610: the fade-out request once 310 ms have passed (frame
      // 10), the stop strictly past 610 (frame 19).
      {"fade-in, hold and fade-out",
       100,
       210,
       300,
       {{0, false, 0.8f, 0.1f, true},
        {9, false, 0.8f, 0.1f, true},
        {10, true, 0.0f, 0.3f, true},
        {18, true, 0.0f, 0.3f, true},
        {19, true, 0.0f, 0.3f, false}}},
      // No hold: the weight only blends in, kept after the stop (frame 7,
      // strictly past 210 ms).
      {"fade-in only", 210, -1, 300, {{0, false, 0.8f, 0.21f, true}, {6, false, 0.8f, 0.21f, true},
                                      {7, false, 0.8f, 0.21f, false}}},
  };
  // Both cases use channel 0 of the same character. The first leaves a request for weight 0 there,
  // so the second passes its frame 0 step only if Start itself makes a new request.
  Character();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    FACIAL_EXPRESSION_FX* effect = NewEffect();
    effect->SetCharacter(m_character);
    effect->SetChannel(0);
    effect->SetWeight(0.8f);
    effect->SetTimes(c.fadeIn, c.hold, c.fadeOut);
    effect->Start();
    int32_t frame = 0;
    // The frame counter runs on through the steps: for 9 and then 10 just one more frame is
    // played.
    for (const STEP& step : c.steps) {
      while (frame < step.frame) {
        Frame();
        ++frame;
      }
      SCOPED_TRACE(step.frame);
      // Stopping does not reset this flag: in the first case it is still true at frame 19, when
      // the effect no longer runs.
      EXPECT_EQ(effect->IsFadingOut(), step.fadingOut);
      const REQUEST request = LastRequest(0);
      ASSERT_TRUE(request.made);
      EXPECT_FLOAT_EQ(request.weight, step.weight);
      // The time was converted from milliseconds to seconds, so a small tolerance is allowed.
      EXPECT_NEAR(request.seconds, step.seconds, 1e-5f);
      EXPECT_EQ(effect->IsRunning(), step.running);
    }
  }
}

TEST_F(FacialExpressionFxTest, AnEarlyStopKeepsTheWeightAndAReleaseStops) {
  Character();
  FACIAL_EXPRESSION_FX* effect = NewEffect();
  effect->SetCharacter(m_character);
  effect->SetWeight(0.5f);
  effect->SetTimes(100, 100, 100);
  effect->Start();
  Frame();
  // Stopped after 33.3 ms, still within the 100 ms fade-in and well before the fade-out would
  // start at 200.
  effect->Stop();
  // 12 more frames are 400 ms, past both the fade-out start at 200 and the end at 300. If the
  // stopped effect were still walked, the weight asked for would have become 0.
  for (int32_t i = 0; i < 12; ++i) Frame();
  EXPECT_FALSE(effect->IsFadingOut());
  EXPECT_FLOAT_EQ(LastRequest(0).weight, 0.5f);

  effect->Start();
  EXPECT_TRUE(effect->IsRunning());
  // Releasing the references has to stop a running effect as well as clear its character, so that
  // no later frame works on an effect without its references.
  effect->ReleaseReferences();
  EXPECT_FALSE(effect->IsRunning());
  EXPECT_TRUE(effect->GetCharacter().IsNull());
}

// The timing does not depend on a character: the effect passes through its fade-out and ends by
// itself, and the missing character is not reported as a failure.
TEST_F(FacialExpressionFxTest, WithoutACharacterTheEffectRunsItsTimeAndAsksNothing) {
  FACIAL_EXPRESSION_FX* effect = NewEffect();
  effect->SetTimes(50, 50, 50);
  effect->Start();
  int32_t frames = 0;
  // The limit of 20 frames turns an effect that does not end into a failed check instead of an
  // endless loop.
  while (effect->IsRunning() && frames < 20) {
    Frame();
    ++frames;
  }
  // Frame 4 is at 133.3 ms and frame 5 at 166.7, the first past 50 + 50 + 50.
  EXPECT_EQ(frames, 5);  // strictly past 150 ms
  EXPECT_TRUE(effect->IsFadingOut());
  EXPECT_EQ(m_failures.Failures(), 0);
}

// The duration is the sum of the three times, but a hold or fade-out of -1 leaves just the
// fade-in: 100, -1, 300 gives 100. A value of 0 still counts as given. A sum too large for 32 bits
// stops at the maximum instead of wrapping to a negative duration.
TEST_F(FacialExpressionFxTest, SetTimesGivesTheDuration) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct CASE {
    int32_t fadeIn, hold, fadeOut, duration;
  };
  const CASE cases[] = {
      {100, 200, 300, 600}, {100, -1, 300, 100}, {100, 200, -1, 100},
      {100, 0, 0, 100},     {-1, -1, -1, -1},    {kMax, kMax, kMax, kMax},
  };
  FACIAL_EXPRESSION_FX* effect = NewEffect();
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fadeIn << " " << c.hold << " " << c.fadeOut);
    effect->SetTimes(c.fadeIn, c.hold, c.fadeOut);
    EXPECT_EQ(effect->GetDuration(), c.duration);
    // The hold is kept as passed, even where it does not enter the duration.
    EXPECT_EQ(effect->GetHold(), c.hold);
  }
}

TEST_F(FacialExpressionFxTest, BothChunkVersionsAndTheStoredImage) {
  const COM_INSTANCE& character = Character();
  const COM_ID id = character.GetHandle()->GetComId();
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> data;
    bool character;
    int32_t channel;
    int32_t fadeIn, hold, fadeOut, duration;
  };
  // The part both versions share: the character's class id and object id, the channel and the
  // weight. Version 2 puts the three times after it.
  const auto common = [&](int32_t classId, int32_t objectId) {
    return BYTES().Int(classId).Int(objectId).Int(3).Float(0.25f);
  };
  // The cases run in order on one effect, so a row for refused data expects the values of the row
  // before. The short version 2 data carries ids of 0 and two of three times, yet character and
  // times stay: nothing may be stored before all of it is read. With class id 0 or another class
  // the character is cleared but the rest is taken.
  const CASE cases[] = {
      {"version 1: the fade-in is the duration", 1, common(id.GetClassId(), id.GetObjectId()).Get(), true, 3, 400,
       -1, -1, 400},
      {"version 2: the three times", 2, common(id.GetClassId(), id.GetObjectId()).Int(100).Int(50).Int(25).Get(),
       true, 3, 100, 50, 25, 175},
      {"version 2 cut short: nothing changes", 2, common(0, 0).Int(1).Int(2).Get(), true, 3, 100, 50, 25, 175},
      {"ids of 0 name nothing", 2, common(0, 9).Int(10).Int(-1).Int(5).Get(), false, 3, 10, -1, 5, 10},
      {"a class that is no character", 2, common(FACIAL_EXPRESSION_FX::CLASS_ID, 1).Int(1).Int(1).Int(1).Get(),
       false, 3, 1, 1, 1, 3},
      {"version 1 cut short", 1, BYTES().Int(1).Int(2).Get(), false, 3, 1, 1, 1, 3},
  };
  FACIAL_EXPRESSION_FX* effect = NewEffect();
  // Version 1 data has no times of its own; the duration set here is what the first case turns
  // into the fade-in.
  effect->SetDuration(400);
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // The case table is const, so the stream reads from a copy.
    std::vector<uint8_t> data = c.data;
    KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
    if (c.version == 1)
      FACIAL_EXPRESSION_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(effect));
    else
      FACIAL_EXPRESSION_FX::ReadChunkV2(&stream, static_cast<KCOM::COMMUNICATOR*>(effect));
    EXPECT_EQ(effect->GetCharacter() == character, c.character);
    EXPECT_EQ(effect->GetChannel(), c.channel);
    EXPECT_EQ(effect->GetFadeIn(), c.fadeIn);
    EXPECT_EQ(effect->GetHold(), c.hold);
    EXPECT_EQ(effect->GetFadeOut(), c.fadeOut);
    EXPECT_EQ(effect->GetDuration(), c.duration);
  }
  EXPECT_EQ(effect->GetWeight(), 0.25f);
  // Short data and ids that name no character are tolerated without counting as failures.
  EXPECT_EQ(m_failures.Failures(), 0);

  const KCORE::IMAGE_LAYOUT* layout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, FACIAL_EXPRESSION_FX::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), FACIAL_EXPRESSION_FX::IMAGE_SIZE);
  constexpr int32_t kEffectId = 74;
  std::vector<uint8_t> image;
  {
    DATABANK_WRITER imageWriter;
    // A stack object without a handle is enough to make an image from; it never starts, so it does
    // not join the running effects.
    FACIAL_EXPRESSION_FX stored(FACIAL_EXPRESSION_FX::GetClassDescriptor(), nullptr);
    stored.SetChannel(6);
    stored.SetWeight(0.75f);
    stored.SetTimes(300, 400, 500);
    const int32_t index = imageWriter.AddObject(FACIAL_EXPRESSION_FX::CLASS_ID, kEffectId, &stored);
    ASSERT_GE(index, 0);
    // Copied out because the writer ends with this block, while the image is stored through a
    // second writer below.
    image = imageWriter.Image(index);
    ASSERT_GE(image.size(), FACIAL_EXPRESSION_FX::IMAGE_SIZE);
    int32_t word = 0;
    // Reads the hold straight from its offset, so a wrong position in the image shows here and is
    // not masked by a load that makes the same mistake.
    std::memcpy(&word, &image[FACIAL_EXPRESSION_FX::HOLD_OFFSET], 4);
    EXPECT_EQ(word, 400);
  }
  DATABANK_WRITER writer;
  ASSERT_GE(writer.AddImage(FACIAL_EXPRESSION_FX::CLASS_ID, kEffectId, image), 0);
  // The database needs an entry under this id and class for FindHandle to look up after the store.
  m_database->AddObject(FACIAL_EXPRESSION_FX::CLASS_ID, kEffectId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kEffectId, FACIAL_EXPRESSION_FX::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<FACIAL_EXPRESSION_FX*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetChannel(), 6);
  EXPECT_EQ(loaded->GetWeight(), 0.75f);
  EXPECT_EQ(loaded->GetFadeIn(), 300);
  EXPECT_EQ(loaded->GetHold(), 400);
  EXPECT_EQ(loaded->GetFadeOut(), 500);
  // 300 + 400 + 500, so the duration has to come through the image along with the three times.
  EXPECT_EQ(loaded->GetDuration(), 1200);
  EXPECT_TRUE(loaded->GetCharacter().IsNull());
  EXPECT_FALSE(loaded->IsRunning());
}

}  // namespace FACIAL_EXPRESSION_FX_TESTS
}  // namespace VYN::TEST
