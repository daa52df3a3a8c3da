// Effect actions: loaded from their stored chunks (the block and the
// embedded-with-class forms), they start their own effect with the movie's
// camera, measure it and finish with it; a start plays the same effect
// again from its beginning; the embedded form takes only the effect class or
// a class derived from it, class 0 leaves an action that does nothing;
// block sizes are bounded by the bytes left; "FX_CHK"; the stored images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Movie/FxAbc.h"
#include "GameLayer/Sources/Pad/Pad.h"
#include "GameLayer/Sources/ScriptFx/CameraQuakeFx.h"
#include "GameLayer/Sources/ScriptFx/FacialExpressionFx.h"
#include "GameLayer/Sources/ScriptFx/FxActions.h"
#include "GameLayer/Sources/ScriptFx/PadVibrationFx.h"
#include "GameLayer/Sources/ScriptFx/StickInputBackgrndFx.h"
#include "GameLayer/Sources/ScriptFx/StickInputFx.h"
#include "GameLayer/Sources/ScriptFx/WatchFx.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/Input/Input.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/InputDeviceFakes.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace FX_ACTION_TESTS {

using SINT::CAMERA_QUAKE_FX;
using SINT::CAMERA_QUAKE_FX_ACTION;
using SINT::FACIAL_EXPRESSION_FX;
using SINT::FACIAL_EXPRESSION_FXACTION;
using SINT::FX_ABC;
using SINT::FX_ACTION_ABC;
using SINT::PAD_VIBRATION_FX;
using SINT::PAD_VIBRATION_FX_ACTION;
using SINT::SCRIPT_FX_ABC;
using SINT::STICK_INPUT_BACKGRND_FX;
using SINT::STICK_INPUT_BACKGRND_FX_ACTION;
using SINT::STICK_INPUT_FX;
using SINT::STICK_INPUT_FX_ACTION;
using SINT::WATCH_FX;
using SINT::WATCH_FX_ACTION;

// A background effect of a class derived from the stick-input background's
// (test-only class id).
class DERIVED_BACKGROUND : public STICK_INPUT_BACKGRND_FX {
 public:
  static constexpr int32_t CLASS_ID = 6910;
  using STICK_INPUT_BACKGRND_FX::STICK_INPUT_BACKGRND_FX;
};

// Declared ahead of its body because the two depend on each other: the descriptor below takes this
// function's address, and the body names the descriptor as a template argument.
void InitDerivedBackground(KCOM::CLASS_DESCRIPTOR* descriptor);
// The last argument gives the background effect's descriptor as the parent. That link makes this
// class count as derived from it when an embedded chunk names the class by id; the C++ base class
// alone isn't visible to the descriptors.
KCOM::COMMUNICATOR_DESCRIPTOR s_derivedBackground(VYN_STRING("DERIVED_BACKGROUND"), DERIVED_BACKGROUND::CLASS_ID,
                                                  nullptr, static_cast<int32_t>(sizeof(DERIVED_BACKGROUND)),
                                                  &InitDerivedBackground, VYN_STRING(""),
                                                  STICK_INPUT_BACKGRND_FX::GetClassDescriptor());
void InitDerivedBackground(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<DERIVED_BACKGROUND, &s_derivedBackground>(descriptor);
}

// The base effect's chunk: its duration.
std::vector<uint8_t> DurationChunk(int32_t ms) { return BYTES().Int(ms).Get(); }

// A block-form chunk: the byte count, then the effect's stored chunks.
std::vector<uint8_t> Block(const std::vector<uint8_t>& chunks) {
  // The count covers the stored chunks alone, not its own four bytes. A reader that has taken the
  // count therefore finds exactly that many bytes left when nothing follows the block.
  return BYTES().Int(static_cast<int32_t>(chunks.size())).Raw(chunks).Get();
}

// Fixture that sets up a faked keyboard, pad and clock and keeps a reference to each object it
// creates. Tests can work with raw action pointers because those references stay in m_held until
// TearDown. Time moves when a test calls Frame, so durations can be checked by counting frames.
class FxActionTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A function-local static runs this once per process, however many tests use the fixture. The
    // script types come first and the derived class last, so the parent descriptor it refers to
    // has been initialised before it.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      s_derivedBackground.Init();
      return true;
    }();
    (void)ready;
    SINT::INPUT_MANAGER::Instance();
    // The order fixes the device indexes: the keyboard is 0 and the pad is 1. The vibration test
    // reads Device(1), so another device must not be put in front of the pad.
    m_input = new INSTALLED_FAKE_INPUT({FAKE_INPUT_DEVICE::Keyboard(256), FAKE_INPUT_DEVICE::Pad(true, 12)});
    m_time = FAKE_TIME::Install(1000.0f);
    m_time->UpdateAt(1000.0f);
    // Must match the time given to the fake clock, since Frame adds to m_now and sets the clock to
    // the result. A different start value would make the first frame jump.
    m_now = 1000.0f;
    m_config = SINT::GAME_CONFIG::Instance();
  }
  void TearDown() override {
    // Stop comes before the references are dropped, so that an effect still playing leaves the
    // running effects while its action exists. A test that failed halfway is tidied up here too.
    // The list also holds the camera object, which is no action, hence the null test.
    for (const COM_INSTANCE& held : m_held)
      if (FX_ABC* action = FX_ABC::From(held)) action->Stop();
    m_held.clear();
    // The camera was created through New, so m_held had a second reference to it. Both have to be
    // cleared to let it go, and this happens before the singletons are deleted.
    m_camera = COM_INSTANCE();
    SINT::GAME_CONFIG::DeleteInstance();
    KCORE::TIME::Release();
    delete m_input;
    SINT::PAD::SetDefaultJoypadNumber(0);
    SINT::INPUT_MANAGER::DeleteInstance();
    KSERV::INPUT::DeleteInstance();
    // Checked after the stops and releases above: an effect still counted here would carry over
    // into the next test, where other tests expect a count of 0.
    EXPECT_EQ(SINT::GetRunningScriptFxCount(), 0);
    DATABANK_TEST::TearDown();
  }

  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    // The copy in m_held keeps the object for the whole test, even if the caller drops the
    // returned reference. A failed creation is reported but doesn't end the test, so callers check
    // what they derive from the result.
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // A new action of the class that reads the stored chunks.
  FX_ACTION_ABC* Load(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor, const std::vector<uint8_t>& data,
                      bool* complete = nullptr) {
    // Empty data reads no chunk and leaves the action as its class constructs it, with its own
    // default effect; several tests start from that state. The result is null if the object isn't
    // an effect action, which is why callers assert on it first.
    COM_INSTANCE reference = New(descriptor);
    const bool read = reference.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
    if (complete != nullptr) *complete = read;
    return dynamic_cast<FX_ACTION_ABC*>(FX_ABC::From(reference));
  }
  // A script object with a node: the movie's camera.
  const COM_INSTANCE& Camera() {
    // Made on first use and then kept, so repeated calls name the same object and a test can
    // compare an effect's camera with Camera(). It starts at the origin, so a coordinate other
    // than 0 afterwards means that something moved it.
    if (m_camera.IsNull()) {
      m_camera = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
      SINT::SCRIPT_OBJECT* object = SINT::SCRIPT_OBJECT::From(m_camera);
      if (object->GetNode() == nullptr) object->CreateNode();
      object->SetGlobalPosition(POINT3D(0.0f, 0.0f, 0.0f));
    }
    return m_camera;
  }
  // One frame of 1/30 s, then the walk of the running effects.
  void Frame() {
    // The clock moves before the walk, so the effects see the new time in the same frame. Two
    // frames add about 66.7 ms.
    m_now += 1000.0f / 30.0f;
    m_time->UpdateAt(m_now);
    SINT::UpdateRunningScriptFx();
  }
  // Frames until the action is finished (at most limit); answers how many.
  int32_t RunToTheEnd(FX_ABC& action, int32_t limit = 200) {
    // The test comes before the frame, so an action that is already finished answers 0. Reaching
    // the limit isn't reported here: 200 frames are about 6.7 s, and a caller has to check
    // IsFinished itself to tell an end from a timeout.
    int32_t frames = 0;
    while (!action.IsFinished() && frames < limit) {
      Frame();
      ++frames;
    }
    return frames;
  }
  bool Warned(const std::string& text) const { return Logged(text); }

  // Owned by the fixture: created in SetUp and deleted in TearDown, before the input singletons
  // go.
  INSTALLED_FAKE_INPUT* m_input = nullptr;
  FAKE_TIME* m_time = nullptr;
  // Current fake time in milliseconds, the running sum behind Frame.
  float m_now = 0.0f;
  SINT::GAME_CONFIG* m_config = nullptr;
  // References to the objects made by New, including the camera. They are what keeps the pointers
  // returned by Load valid.
  std::vector<COM_INSTANCE> m_held;
  COM_INSTANCE m_camera;
};

// ---------------------------------------------------------------- playing

TEST_F(FxActionTest, ActionsLoadedFromTheirChunksStartMeasureAndFinish) {
  struct CASE {
    const char* what;
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor;
    std::vector<uint8_t> data;
    int32_t kind;
    int32_t effectClass;
    float duration;
  };
  // Each duration is traceable to its data. The quake's 300 sits in SCPT_FX inside the counted
  // block. The stick input stores 50 in the base chunk and 150 and 300 in its own, and the
  // longest, 300, is expected. The pad's 90 and 40 come back as motor values at the end of the
  // test.
  const CASE cases[] = {
      {"quake (block)", CAMERA_QUAKE_FX_ACTION::GetClassDescriptor(),
       OBJECT_DATA().Chunk("CQFX_CHK", 1, Block(OBJECT_DATA().Chunk("SCPT_FX", 1, DurationChunk(300)))), 0,
       CAMERA_QUAKE_FX::CLASS_ID, 300.0f},
      {"pad vibration (block)", PAD_VIBRATION_FX_ACTION::GetClassDescriptor(),
       OBJECT_DATA().Chunk("PADVIB", 1,
                           Block(OBJECT_DATA()
                                     .Chunk("SCPT_FX", 1, DurationChunk(200))
                                     .Chunk("PADVIBFX", 1, BYTES().Int(0).Int(90).Int(0).Int(40).Int(0)))),
       3, PAD_VIBRATION_FX::CLASS_ID, 200.0f},
      {"stick input (embedded), the longer of its times", STICK_INPUT_FX_ACTION::GetClassDescriptor(),
       OBJECT_DATA().Chunk("STIPTAC", 1,
                           EMBEDDED_DATA(STICK_INPUT_FX::CLASS_ID)
                               .Chunk("SCPT_FX", 1, DurationChunk(50))
                               .Chunk("STINPFX", 1, BYTES().Float(150.0f).Float(300.0f).Int(1).Int(-1))
                               .Get()),
       8, STICK_INPUT_FX::CLASS_ID, 300.0f},
      {"stick-input background (embedded)", STICK_INPUT_BACKGRND_FX_ACTION::GetClassDescriptor(),
       OBJECT_DATA().Chunk("STIBKAC", 1,
                           EMBEDDED_DATA(STICK_INPUT_BACKGRND_FX::CLASS_ID).Chunk("SCPT_FX", 1, DurationChunk(250)).Get()),
       8, STICK_INPUT_BACKGRND_FX::CLASS_ID, 250.0f},
      {"facial expression without a character (embedded)", FACIAL_EXPRESSION_FXACTION::GetClassDescriptor(),
       OBJECT_DATA().Chunk("FACEX_AC", 1,
                           EMBEDDED_DATA(FACIAL_EXPRESSION_FX::CLASS_ID).Chunk("SCPT_FX", 1, DurationChunk(200)).Get()),
       6, FACIAL_EXPRESSION_FX::CLASS_ID, 200.0f},
  };
  // Emptied so that the exact comparison after the loop sees just what these five actions send to
  // the pad.
  m_input->Device(1)->vibrations.clear();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    bool complete = false;
    FX_ACTION_ABC* action = Load(c.descriptor, c.data, &complete);
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(complete);
    EXPECT_EQ(action->GetKind(), c.kind);
    // The pointer is kept across Start and the run to the end, so the checks below also show that
    // the effect being played is the one that was loaded, not a copy made on start.
    SCRIPT_FX_ABC* effect = action->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(action->GetEffectReference().GetHandle()->GetClassId(), c.effectClass);
    EXPECT_EQ(action->GetDuration(), c.duration);
    EXPECT_FALSE(action->IsFinished());

    action->Start(Camera(), COM_INSTANCE(), 0.0f);
    EXPECT_TRUE(effect->IsRunning());
    EXPECT_FALSE(action->IsFinished());
    // 1/30 s frames: the effect's own time runs out after duration / 33.3
    // frames (one more for the effects that stop on the update after).
    const int32_t frames = RunToTheEnd(*action);
    // Separates a real end from RunToTheEnd giving up at its limit.
    EXPECT_TRUE(action->IsFinished());
    EXPECT_FALSE(effect->IsRunning());
    // For 250 ms the product is 7.5, cut to 7, so 7 to 9 frames pass. Seven frames reach 233.3 ms
    // and the eighth 266.7 ms. For 200 ms the range is 6 to 8. The upper margin also absorbs
    // rounding in the summed float time.
    EXPECT_GE(frames, static_cast<int32_t>(c.duration * 30.0f / 1000.0f));
    EXPECT_LE(frames, static_cast<int32_t>(c.duration * 30.0f / 1000.0f) + 2);
  }
  // The pad vibration ran the current joypad's motors from the data.
  using VIBRATIONS = std::vector<std::pair<int32_t, int32_t>>;
  // One entry from the start with the loaded strengths and one from the end that sets both motors
  // to 0. Without the second the pad would go on vibrating after the effect. The other four
  // actions must add nothing.
  EXPECT_EQ(m_input->Device(1)->vibrations, (VIBRATIONS{{90, 40}, {0, 0}}));
}

TEST_F(FxActionTest, TheQuakeShakesTheMovieCameraAndAStartPlaysTheSameEffectAgain) {
  const std::vector<uint8_t> data =
      OBJECT_DATA().Chunk("CQFX_CHK", 1, Block(OBJECT_DATA().Chunk("SCPT_FX", 1, DurationChunk(1000))));
  // Both actions read the same bytes, so a difference between them can't come from the data. The
  // 1000 ms are far longer than the four frames run here, so neither quake ends by itself during
  // the checks.
  auto* first = dynamic_cast<CAMERA_QUAKE_FX_ACTION*>(Load(CAMERA_QUAKE_FX_ACTION::GetClassDescriptor(), data));
  auto* second = dynamic_cast<CAMERA_QUAKE_FX_ACTION*>(Load(CAMERA_QUAKE_FX_ACTION::GetClassDescriptor(), data));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  CAMERA_QUAKE_FX* quake = first->GetQuake();
  ASSERT_NE(quake, nullptr);
  // Two actions, two effects.
  EXPECT_NE(second->GetQuake(), quake);
  EXPECT_TRUE(quake->GetCameraReference().IsNull());

  // Joined 500 ms late: the quake plays from its beginning, its full length.
  first->Start(Camera(), COM_INSTANCE(), 500.0f);
  second->Start(Camera(), COM_INSTANCE(), 0.0f);
  EXPECT_EQ(quake->GetCameraReference(), Camera());
  // The 500 passed to Start isn't added to the quake's time, so it still has its full 1000 ms
  // ahead.
  EXPECT_EQ(quake->GetElapsed(), 0.0f);
  Frame();
  Frame();
  const float elapsed = quake->GetElapsed();
  EXPECT_GT(elapsed, 0.0f);
  // Two frames are at most about 67 ms. Had the late start of 500 ms been counted, the value would
  // be far above 100.
  EXPECT_LT(elapsed, 100.0f);
  // The default quake moves the camera along X and Y.
  const POINT3D moved = SINT::SCRIPT_OBJECT::From(Camera())->GetGlobalPosition();
  // Either axis is enough, since a shake can pass through 0 on one of them at the moment it is
  // read.
  EXPECT_TRUE(moved.x != 0.0f || moved.y != 0.0f);

  // Paused with the movie: the quake's time stands.
  first->Pause();
  EXPECT_TRUE(quake->IsPaused());
  Frame();
  // Exact equality is meant: the clock moved a whole frame, and a paused effect must not take up
  // any part of it.
  EXPECT_EQ(quake->GetElapsed(), elapsed);
  first->Resume();
  Frame();
  EXPECT_GT(quake->GetElapsed(), elapsed);

  // Stopping one leaves the other running.
  first->Stop();
  EXPECT_TRUE(first->IsFinished());
  EXPECT_FALSE(quake->IsRunning());
  EXPECT_TRUE(second->GetQuake()->IsRunning());
  EXPECT_FALSE(second->IsFinished());

  // A new start plays the same object from its beginning.
  first->Revert();
  // After Stop the action counts as finished. Revert and Start have to undo that and set the
  // elapsed time back to 0 without making another effect, which the pointer comparison below
  // confirms.
  first->Start(Camera(), COM_INSTANCE(), 0.0f);
  EXPECT_EQ(first->GetQuake(), quake);
  EXPECT_TRUE(quake->IsRunning());
  EXPECT_EQ(quake->GetElapsed(), 0.0f);
  EXPECT_FALSE(first->IsFinished());
  first->Stop();
  second->Stop();
}

TEST_F(FxActionTest, AnEffectThatRefusesToStartLeavesItsActionFinished) {
  // A watch without watcher is refused (warned, naming the effect).
  FX_ACTION_ABC* action =
      Load(WATCH_FX_ACTION::GetClassDescriptor(),
           OBJECT_DATA().Chunk("WATCH_AC", 1, Block(OBJECT_DATA().Chunk("SCPT_FX", 1, DurationChunk(500)))));
  ASSERT_NE(action, nullptr);
  ASSERT_NE(dynamic_cast<WATCH_FX*>(action->GetEffect()), nullptr);
  EXPECT_EQ(action->GetKind(), FX_ABC::KIND_WATCH);
  EXPECT_EQ(action->GetDuration(), 500.0f);
  EXPECT_FALSE(action->IsFinished());
  action->Start(Camera(), COM_INSTANCE(), 0.0f);
  // No frame has run since Start, so the 500 ms can't have elapsed: the action is finished because
  // its effect isn't running. A movie waiting for this action would otherwise wait for an effect
  // that never began.
  EXPECT_TRUE(action->IsFinished());
  EXPECT_FALSE(action->GetEffect()->IsRunning());
  EXPECT_EQ(SINT::GetRunningScriptFxCount(), 0);
  EXPECT_TRUE(Warned("WATCH_FX"));
}

// ---------------------------------------------------------------- refused data

TEST_F(FxActionTest, TheEmbeddedFormTakesOnlyTheEffectClassOrOneDerivedFromIt) {
  // The chunk holds the body alone, without the STIBKAC tag around it, because the test hands it
  // straight to the reader. Replaced with class 0 means that the reference must change to null.
  struct CASE {
    const char* what;
    std::vector<uint8_t> chunk;
    bool replaced;  // a new effect of effectClass (0: none)
    int32_t effectClass;
  };
  // The refused cases fail at different points: the class isn't the right kind, the id isn't
  // registered, two chunks are counted where one follows, a chunk has no reader, or a single byte
  // is too short for the class id. The sibling case shows that sharing a more distant base isn't
  // enough.
  const CASE cases[] = {
      {"its class", EMBEDDED_DATA(STICK_INPUT_BACKGRND_FX::CLASS_ID).Chunk("SCPT_FX", 1, DurationChunk(90)).Get(),
       true, STICK_INPUT_BACKGRND_FX::CLASS_ID},
      {"a derived class", EMBEDDED_DATA(DERIVED_BACKGROUND::CLASS_ID).Chunk("SCPT_FX", 1, DurationChunk(90)).Get(),
       true, DERIVED_BACKGROUND::CLASS_ID},
      {"class 0", BYTES().Int(0).Get(), true, 0},
      {"another effect class", EMBEDDED_DATA(PAD_VIBRATION_FX::CLASS_ID).Chunk("SCPT_FX", 1, DurationChunk(90)).Get(),
       false, 0},
      {"the stick-input prompt, a sibling", EMBEDDED_DATA(STICK_INPUT_FX::CLASS_ID).Get(), false, 0},
      {"no class at all", EMBEDDED_DATA(6929).Get(), false, 0},
      {"fewer chunks than counted", BYTES().Int(STICK_INPUT_BACKGRND_FX::CLASS_ID).Int(2).Raw(BYTES().Tag("SCPT_FX").Int(1).Int(90)).Get(),
       false, 0},
      {"a chunk without reader", EMBEDDED_DATA(STICK_INPUT_BACKGRND_FX::CLASS_ID).Chunk("NOSUCH", 1, DurationChunk(90)).Get(),
       false, 0},
      {"cut short", BYTES().Byte(1).Get(), false, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // A new action for each case gives it a fresh default effect, so an exchange made by one case
    // can't hide a refusal in the next.
    FX_ACTION_ABC* action = Load(STICK_INPUT_BACKGRND_FX_ACTION::GetClassDescriptor(), {});
    ASSERT_NE(action, nullptr);
    // Copied by value, so it still names the first effect after the reader has exchanged the
    // action's own reference.
    const COM_INSTANCE before = action->GetEffectReference();
    ASSERT_FALSE(before.IsNull());
    // The cases are const and the stream is given a non-const pointer, so it works on a copy. The
    // vector has to outlive the stream, which refers to its bytes.
    std::vector<uint8_t> bytes = c.chunk;
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    FX_ACTION_ABC::ReadEffectChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(action));
    if (!c.replaced) {
      // Refused: the effect made with the action stays.
      EXPECT_EQ(action->GetEffectReference(), before);
      EXPECT_TRUE(Warned("\"STIBKAC\""));
      continue;
    }
    EXPECT_NE(action->GetEffectReference(), before);
    // Class 0 is a valid choice and not a refusal: the default effect is taken away and nothing
    // replaces it. The remaining checks need an effect, so the case ends here.
    if (c.effectClass == 0) {
      EXPECT_TRUE(action->GetEffectReference().IsNull());
      continue;
    }
    ASSERT_NE(action->GetEffect(), nullptr);
    EXPECT_EQ(action->GetEffectReference().GetHandle()->GetClassId(), c.effectClass);
    // The 90 comes from the chunk nested in the embedded object, so the new effect was also filled
    // from the data, not merely created.
    EXPECT_EQ(action->GetDuration(), 90.0f);
  }
}

TEST_F(FxActionTest, AnActionWithoutEffectDoesNothingLastsNothingAndIsFinished) {
  FX_ACTION_ABC* action = Load(STICK_INPUT_FX_ACTION::GetClassDescriptor(),
                               OBJECT_DATA().Chunk("STIPTAC", 1, BYTES().Int(0)));
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(action->GetEffectReference().IsNull());
  EXPECT_EQ(action->GetEffect(), nullptr);
  EXPECT_EQ(action->GetDuration(), 0.0f);
  EXPECT_TRUE(action->IsFinished());
  // With no effect to pass them on to, these calls must return without using the null pointer. The
  // unfinished state must not appear either: a start with nothing to play stays finished.
  action->Start(Camera(), COM_INSTANCE(), 0.0f);
  action->Pause();
  action->Resume();
  Frame();
  action->Stop();
  action->Prepare(1);
  action->AddDependencies(nullptr);
  EXPECT_TRUE(action->IsFinished());
  EXPECT_EQ(SINT::GetRunningScriptFxCount(), 0);
  // Released references leave the same.
  FX_ACTION_ABC* quake = Load(CAMERA_QUAKE_FX_ACTION::GetClassDescriptor(), {});
  // This action did have an effect, made with it. After the release it must behave like one loaded
  // with class 0, so code that holds an action can't take the effect for granted.
  quake->ReleaseReferences();
  EXPECT_TRUE(quake->GetEffectReference().IsNull());
  quake->Start(Camera(), COM_INSTANCE(), 0.0f);
  EXPECT_EQ(quake->GetDuration(), 0.0f);
  EXPECT_TRUE(quake->IsFinished());
}

TEST_F(FxActionTest, BlockSizesAreBoundedByTheBytesLeft) {
  const std::vector<uint8_t> chunks = OBJECT_DATA().Chunk("SCPT_FX", 1, DurationChunk(640));
  const int32_t size = static_cast<int32_t>(chunks.size());
  // The expected 0 is the duration of the effect made with the action, so a refused block and an
  // empty one both leave it as it was.
  struct CASE {
    const char* what;
    std::vector<uint8_t> chunk;
    int32_t duration;  // 0: unchanged
  };
  // The bound is tight: size is accepted and size + 1, one byte more than is left, is refused. The
  // largest int would overflow if it were added to a position, so it tests that the comparison
  // survives it. Two bytes can't hold a count. The trailing 77 lies outside the block and doesn't
  // disturb it.
  const CASE cases[] = {
      {"exact", BYTES().Int(size).Raw(chunks).Get(), 640},
      {"with bytes after it", BYTES().Int(size).Raw(chunks).Int(77).Get(), 640},
      {"negative", BYTES().Int(-1).Raw(chunks).Get(), 0},
      {"past the end", BYTES().Int(size + 1).Raw(chunks).Get(), 0},
      {"huge", BYTES().Int(0x7FFFFFFF).Raw(chunks).Get(), 0},
      {"no count", BYTES().Byte(4).Byte(0).Get(), 0},
      {"empty", BYTES().Int(0).Get(), 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    FX_ACTION_ABC* action = Load(PAD_VIBRATION_FX_ACTION::GetClassDescriptor(), {});
    ASSERT_NE(action, nullptr);
    std::vector<uint8_t> bytes = c.chunk;
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    FX_ACTION_ABC::ReadEffectChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(action));
    EXPECT_EQ(action->GetDuration(), static_cast<float>(c.duration));
    // A refused block leaves the action with its effect, unlike an embedded class 0, which removes
    // it.
    EXPECT_NE(action->GetEffect(), nullptr);
  }
  EXPECT_TRUE(Warned("\"PADVIB\" block of -1 bytes"));
  // A chunk without reader inside the block is the data's fault: a warning,
  // never a failure report; what came before it is kept.
  const int32_t failures = m_failures.Failures();
  bool complete = true;
  FX_ACTION_ABC* action =
      Load(PAD_VIBRATION_FX_ACTION::GetClassDescriptor(),
           OBJECT_DATA().Chunk("PADVIB", 1,
                               Block(OBJECT_DATA().Chunk("SCPT_FX", 1, DurationChunk(640)).Chunk("NOSUCH", 1, {}))),
           &complete);
  EXPECT_EQ(m_failures.Failures(), failures);
  // The six-letter tag appears padded with underscores to eight characters in the message, so a
  // search for the short name followed by a space would miss it.
  EXPECT_TRUE(Warned("has no reader of chunk NOSUCH__ version 1"));
  EXPECT_EQ(action->GetDuration(), 640.0f);
}

TEST_F(FxActionTest, TheKindComesFromTheClassUnlessTheKindChunkSaysOtherwise) {
  struct CASE {
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor;
    std::vector<uint8_t> data;
    int32_t kind;
  };
  // With empty data the kind is the one the class sets. The FX_CHK case turns a quake action into
  // kind 6, so code can't deduce the class from the kind. One byte is too short for the stored
  // int, and the class's kind has to survive the failed read.
  const CASE cases[] = {
      {CAMERA_QUAKE_FX_ACTION::GetClassDescriptor(), {}, FX_ABC::KIND_CAMERA_QUAKE},
      {PAD_VIBRATION_FX_ACTION::GetClassDescriptor(), {}, FX_ABC::KIND_PAD_VIBRATION},
      {STICK_INPUT_FX_ACTION::GetClassDescriptor(), {}, FX_ABC::KIND_STICK_INPUT},
      {STICK_INPUT_BACKGRND_FX_ACTION::GetClassDescriptor(), {}, FX_ABC::KIND_STICK_INPUT},
      {WATCH_FX_ACTION::GetClassDescriptor(), {}, FX_ABC::KIND_WATCH},
      {FACIAL_EXPRESSION_FXACTION::GetClassDescriptor(), {}, FX_ABC::KIND_FACIAL_EXPRESSION},
      {CAMERA_QUAKE_FX_ACTION::GetClassDescriptor(), OBJECT_DATA().Chunk("FX_CHK", 1, BYTES().Int(6)), 6},
      // Cut short: unchanged.
      {PAD_VIBRATION_FX_ACTION::GetClassDescriptor(), OBJECT_DATA().Chunk("FX_CHK", 1, BYTES().Byte(6)),
       FX_ABC::KIND_PAD_VIBRATION},
  };
  for (const CASE& c : cases) {
    FX_ACTION_ABC* action = Load(c.descriptor, c.data);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetKind(), c.kind) << c.descriptor->GetClassId();
    EXPECT_TRUE(action->GetDescriptor()->IsKindOf(FX_ABC::CLASS_ID));
  }
  // The base makes nothing by itself.
  EXPECT_TRUE(FX_ABC::GetClassDescriptor()->IsAbstract());
}

// ---------------------------------------------------------------- stored images

TEST_F(FxActionTest, StoredImagesRoundTripAndBindTheirEffect) {
  // The six classes share one image size, so a concrete action stores nothing beyond the fields of
  // the common base. A field added to one of them would change its layout and fail here.
  for (int32_t classId : {CAMERA_QUAKE_FX_ACTION::CLASS_ID, PAD_VIBRATION_FX_ACTION::CLASS_ID,
                          STICK_INPUT_FX_ACTION::CLASS_ID, STICK_INPUT_BACKGRND_FX_ACTION::CLASS_ID,
                          WATCH_FX_ACTION::CLASS_ID, FACIAL_EXPRESSION_FXACTION::CLASS_ID}) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, classId);
    ASSERT_NE(layout, nullptr) << classId;
    EXPECT_EQ(layout->GetImageSize(), FX_ACTION_ABC::IMAGE_SIZE);
  }
  // The same ids are used for the images in the bank and for the database entries further down;
  // the two sides have to agree for the handles to be found.
  constexpr int32_t kQuakeId = 81;
  constexpr int32_t kActionId = 82;
  constexpr int32_t kWrongActionId = 83;
  constexpr int32_t kPadId = 84;
  DATABANK_WRITER writer;
  {
    CAMERA_QUAKE_FX quake(CAMERA_QUAKE_FX::GetClassDescriptor(), nullptr);
    // A value to recognise later: read back through the loaded action, 420 shows that the action
    // reached this stored quake.
    quake.SetDuration(420);
    ASSERT_GE(writer.AddObject(CAMERA_QUAKE_FX::CLASS_ID, kQuakeId, &quake), 0);
    PAD_VIBRATION_FX pad(PAD_VIBRATION_FX::GetClassDescriptor(), nullptr);
    ASSERT_GE(writer.AddObject(PAD_VIBRATION_FX::CLASS_ID, kPadId, &pad), 0);

    CAMERA_QUAKE_FX_ACTION action(CAMERA_QUAKE_FX_ACTION::GetClassDescriptor(), nullptr);
    // A quake action has kind 0 by default, so a 5 after loading can only come from the stored
    // image.
    action.SetKind(5);
    const int32_t object = writer.AddObject(CAMERA_QUAKE_FX_ACTION::CLASS_ID, kActionId, &action);
    ASSERT_GE(object, 0);
    std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_EQ(image.size(), FX_ACTION_ABC::IMAGE_SIZE);
    int32_t kind = 0;
    // Copied out byte by byte because the image is a plain byte vector, and reading an int through
    // a cast pointer would depend on its alignment.
    std::memcpy(&kind, &image[FX_ABC::KIND_OFFSET], 4);
    EXPECT_EQ(kind, 5);
    // The effect is stored as one word that packs its class and object id. Written here by hand,
    // it points the image at the quake in the same bank, and loading has to turn it back into a
    // reference.
    writer.SetWord(object, FX_ACTION_ABC::EFFECT_OFFSET,
                   PACKED_COM_ID::Pack(CAMERA_QUAKE_FX::CLASS_ID, kQuakeId).GetValue());
    // An action whose stored effect is of another class.
    const int32_t wrong = writer.AddObject(CAMERA_QUAKE_FX_ACTION::CLASS_ID, kWrongActionId, &action);
    writer.SetWord(wrong, FX_ACTION_ABC::EFFECT_OFFSET, PACKED_COM_ID::Pack(PAD_VIBRATION_FX::CLASS_ID, kPadId).GetValue());
  }
  // These entries carry zero bytes, so the kind 5 and the duration 420 checked below can't be read
  // from them and must come from the bank.
  m_database->AddObject(CAMERA_QUAKE_FX::CLASS_ID, kQuakeId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(PAD_VIBRATION_FX::CLASS_ID, kPadId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(CAMERA_QUAKE_FX_ACTION::CLASS_ID, kActionId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(CAMERA_QUAKE_FX_ACTION::CLASS_ID, kWrongActionId, std::vector<uint8_t>(16, 0));
  // Held to the end of the test, because the objects looked up below come from this bank.
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);

  COM_HANDLE* handle = FindHandle(kActionId, CAMERA_QUAKE_FX_ACTION::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<CAMERA_QUAKE_FX_ACTION*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetKind(), 5);
  ASSERT_NE(loaded->GetQuake(), nullptr);
  // Comparing handles shows that the action is bound to the stored quake itself and not to a
  // default effect made with the action.
  EXPECT_EQ(loaded->GetEffectReference().GetHandle(), FindHandle(kQuakeId, CAMERA_QUAKE_FX::CLASS_ID));
  EXPECT_EQ(loaded->GetDuration(), 420.0f);

  COM_HANDLE* wrongHandle = FindHandle(kWrongActionId, CAMERA_QUAKE_FX_ACTION::CLASS_ID);
  ASSERT_NE(wrongHandle, nullptr);
  auto* wrongAction = dynamic_cast<CAMERA_QUAKE_FX_ACTION*>(wrongHandle->GetInstance());
  ASSERT_NE(wrongAction, nullptr);
  // A stored reference to a pad vibration is dropped, leaving null. This differs from a refused
  // chunk, where the effect made with the action stays. The action then counts as finished, as it
  // does with class 0.
  EXPECT_TRUE(wrongAction->GetEffectReference().IsNull());
  EXPECT_TRUE(wrongAction->IsFinished());
  EXPECT_TRUE(Warned("is not a class 4143 effect"));
}

}  // namespace FX_ACTION_TESTS
}  // namespace VYN::TEST
