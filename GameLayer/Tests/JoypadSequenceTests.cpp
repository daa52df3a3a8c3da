// Joypad sequences on the scripted input device: the result of every state,
// tracks (a track added twice, tracks without keys or not ready), validity,
// the stick path of a frame (a right x then right y event giving one
// midpoint; mouse gestures, a release, a press while a gameplay steers),
// the track a button release or a gesture picks, script methods 21 to 33,
// the "JP_SQ_ACT" chunk and the "Stop use" loading event.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/Input/JoypadState.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Sequence/JoypadSequence.h"
#include "GameLayer/Sources/Sequence/JoypadTrack.h"
#include "GameLayer/Sources/UserAction/JoypadDisplayAbc.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Input/InputDeviceAbc.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/InputDeviceFakes.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace {

using SINT::JOYPAD_SEQUENCE_ACTION_ABC;
using SINT::JOYPAD_STATE;
using SINT::JOYPAD_TRACK;
using SINT::MOUSE_STATE;

// A sequence whose input has started when the test says so.
class SEQUENCE_UNDER_TEST : public JOYPAD_SEQUENCE_ACTION_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6551;
  SEQUENCE_UNDER_TEST(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
      : JOYPAD_SEQUENCE_ACTION_ABC(descriptor, handle) {}
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  // Decides between the results 1 and 2 while the state has bit 0x2, so the tests can choose the
  // answer without real input.
  bool IsInputStarted() override { return inputStarted; }
  int32_t GetKind() override { return 0; }
  // Only counts, which shows that Start and Stop each call it once.
  void Reset() override { ++resets; }
  void Stop() override { JOYPAD_SEQUENCE_ACTION_ABC::Stop(); }
  bool inputStarted = false;
  int32_t resets = 0;
};

// Declared ahead because the descriptor below needs its address, while its body in turn names the
// descriptor as a template argument.
void InitSequenceUnderTest(KCOM::CLASS_DESCRIPTOR* descriptor);
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_sequenceUnderTest(VYN_STRING("SEQUENCE_UNDER_TEST"),
                                                            SEQUENCE_UNDER_TEST::CLASS_ID, nullptr,
                                                            static_cast<int32_t>(sizeof(SEQUENCE_UNDER_TEST)),
                                                            &InitSequenceUnderTest, VYN_STRING(""),
                                                            JOYPAD_SEQUENCE_ACTION_ABC::GetClassDescriptor());
void InitSequenceUnderTest(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SEQUENCE_UNDER_TEST, &s_sequenceUnderTest>(descriptor);
}
// Defined after the descriptor because it returns its address.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SEQUENCE_UNDER_TEST::GetClassDescriptor() { return &s_sequenceUnderTest; }
// Its image is the sequence's.
const KCORE::REGISTERED_IMAGE_LAYOUT s_sequenceUnderTestImage(KCORE::IMAGE_FAMILY_CLASS, SEQUENCE_UNDER_TEST::CLASS_ID,
                                                              JOYPAD_SEQUENCE_ACTION_ABC::IMAGE_SIZE,
                                                              "SEQUENCE_UNDER_TEST",
                                                              &JOYPAD_SEQUENCE_ACTION_ABC::BuildImageLayout);

class JoypadSequenceTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A static initialised by a lambda runs once per process, so the class descriptors are not set
    // up again for each test.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    RENDER_MANAGER::Create();
    SINT::INPUT_MANAGER::Instance();
    // The order matters: Pad() takes device 0 and Pointer() device 1.
    m_input = new INSTALLED_FAKE_INPUT({FAKE_INPUT_DEVICE::Pad(true, 12), FAKE_INPUT_DEVICE::Pointer(3)});
    m_joypad.CreateNewFromDescriptor(JOYPAD_STATE::GetClassDescriptor(), VYN_STRING(""));
    m_mouse.CreateNewFromDescriptor(MOUSE_STATE::GetClassDescriptor(), VYN_STRING(""));
  }
  void TearDown() override {
    // The two mouse flags are set through free functions and outlive the fixture; left on, they
    // would change how the next test samples.
    SINT::SetMouseInputMode(false);
    SINT::SetMouseSteering(false);
    // The references are dropped before the input device and the managers go, so that the objects
    // are not held beyond what they were created with.
    m_held.clear();
    m_joypad.Clear();
    m_mouse.Clear();
    SINT::ClearRunningUserActions();
    delete m_input;
    SINT::GAME_CONFIG::DeleteInstance();
    SINT::INPUT_MANAGER::DeleteInstance();
    RENDER_MANAGER::Release();
    // Recording is switched off before the recorder is released; a test that stops early on an
    // ASSERT may have left it on.
    LOADINGS_RECORDER::SetRecording(false);
    LOADINGS_RECORDER::Release();
    DropClassHandles(&s_sequenceUnderTest);
    DropClassHandles(JOYPAD_TRACK::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }

  // The copy in m_held keeps the object alive until TearDown, so callers may use the raw pointer
  // or a temporary reference.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  SEQUENCE_UNDER_TEST* NewSequence() {
    return dynamic_cast<SEQUENCE_UNDER_TEST*>(New(&s_sequenceUnderTest).GetCommunicator(0));
  }
  // A track of keys {code, value}, without prompts.
  COM_INSTANCE Track(std::vector<std::pair<int32_t, int32_t>> keys) {
    COM_INSTANCE track = New(JOYPAD_TRACK::GetClassDescriptor());
    // The empty reference is the key's prompt.
    for (const auto& [code, value] : keys) JOYPAD_TRACK::From(track)->AddKey(code, value, COM_INSTANCE());
    return track;
  }
  JOYPAD_STATE* Joypad() const { return JOYPAD_STATE::From(m_joypad); }
  MOUSE_STATE* Mouse() const { return MOUSE_STATE::From(m_mouse); }
  FAKE_INPUT_DEVICE* Pad() const { return m_input->Device(0); }
  FAKE_INPUT_DEVICE* Pointer() const { return m_input->Device(1); }
  // The snapshots are emptied before the device delivers what was queued, so they hold the events
  // of one frame. Without that, a release from an earlier frame would be found again by
  // FindTrackForButton.
  void Frame() {
    Joypad()->ClearEvents();
    Mouse()->ClearEvents();
    m_input->Frame();
  }
  // Calls a method the way a script does, through the descriptor with a pointer to a reference to
  // the object. The cast is needed because the descriptor takes its arguments as a plain void
  // pointer.
  static void Call(KCOM::COMMUNICATOR* object, int32_t n, const void* arguments, void* result = nullptr) {
    COM_INSTANCE self(object);
    object->GetDescriptor()->CallMethod(n, &self, result, const_cast<void*>(arguments));
  }
  // Turned into pairs, which gtest can compare and print.
  static std::vector<std::pair<float, float>> Samples(const JOYPAD_SEQUENCE_ACTION_ABC& sequence) {
    std::vector<std::pair<float, float>> samples;
    for (const SINT::STICK_SAMPLE& s : sequence.GetSamples()) samples.emplace_back(s.x, s.y);
    return samples;
  }

  // Owned by the fixture: made in SetUp and deleted in TearDown.
  INSTALLED_FAKE_INPUT* m_input = nullptr;
  // The fixture's own snapshots, which the tests hand to SampleStick and the FindTrack methods.
  // Start does not take them as an argument; the test of Start first has the running user actions
  // make theirs.
  COM_INSTANCE m_joypad;
  COM_INSTANCE m_mouse;
  std::vector<COM_INSTANCE> m_held;
};

// The value of a button event that means pressed; the tests queue 0 for the release.
constexpr int32_t kSequenceButtonDown = 0x80;

// ---------------------------------------------------------------- result

TEST_F(JoypadSequenceTest, TheResultFollowsTheStateInItsOrderOfTests) {
  SEQUENCE_UNDER_TEST* sequence = NewSequence();
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->GetSequenceState(), SINT::SEQUENCE_IDLE);
  struct CASE {
    int32_t state;
    bool inputStarted;
    int32_t result;
  };
  // Bit 0x1 wins over the others paired with it and gives 0. Next 0x2 gives 1, or 2 once input has
  // started, even with 0x20 set. 0x4 and 0x8 give 2, 0x20 gives 3 and 0x10 gives 4. The bits 0x100
  // and 0x200 change nothing, and with no deciding bit the result is 0.
  const CASE cases[] = {
      {0x1, false, 0}, {0x1 | 0x10, false, 0}, {0x1 | 0x2, true, 0}, {0x2, false, 1}, {0x2, true, 2},
      {0x2 | 0x20, false, 1}, {0x4, false, 2}, {0x8, false, 2}, {0x8 | 0x20, false, 2}, {0x10, false, 4},
      {0x10 | 0x100, false, 4}, {0x20, false, 3}, {0x20 | 0x200, false, 3}, {0, false, 0}, {0x300, false, 0},
  };
  for (const CASE& c : cases) {
    sequence->SetSequenceState(c.state);
    sequence->inputStarted = c.inputStarted;
    EXPECT_EQ(sequence->GetResult(), c.result) << std::hex << c.state;
    // Starts at a value that is no result, so a method that writes nothing fails the check.
    int32_t result = -1;
    Call(sequence, JOYPAD_SEQUENCE_ACTION_ABC::METHOD_GET_RESULT, nullptr, &result);
    EXPECT_EQ(result, c.result);
    // Listed in the order of the results 0, 1 and 2, so that predicate p must answer 1 exactly
    // when the result is p. For the results 3 and 4 all three answer 0.
    const int32_t predicates[] = {JOYPAD_SEQUENCE_ACTION_ABC::METHOD_IS_IDLE,
                                  JOYPAD_SEQUENCE_ACTION_ABC::METHOD_IS_WAITING_FOR_INPUT,
                                  JOYPAD_SEQUENCE_ACTION_ABC::METHOD_IS_RECEIVING_INPUT};
    for (int32_t p = 0; p < 3; ++p) {
      // The answer is one byte wide; the 7 shows whether it was written.
      uint8_t answer = 7;
      Call(sequence, predicates[p], nullptr, &answer);
      EXPECT_EQ(answer, c.result == p ? 1 : 0) << std::hex << c.state << " predicate " << p;
    }
  }
}

// ---------------------------------------------------------------- tracks

TEST_F(JoypadSequenceTest, ATrackIsTakenOnceAndOnlyWithKeysAndReady) {
  SEQUENCE_UNDER_TEST* sequence = NewSequence();
  const COM_INSTANCE track = Track({{3, 0}});
  // The return value is the index of the new track, or -1 when it is refused.
  EXPECT_EQ(sequence->AddTrack(track), 0);
  const int32_t warnings = m_failures.Warnings();
  EXPECT_EQ(sequence->AddTrack(track), -1);
  EXPECT_EQ(sequence->GetTrackCount(), 1);
  EXPECT_EQ(sequence->AddTrack(Track({})), -1);
  // The track is ready when made; changing the code of its key -1 afterwards is what makes it
  // unready.
  const COM_INSTANCE unready = Track({{-1, 2}});
  JOYPAD_TRACK::From(unready)->SetKeyCode(0, 4);
  EXPECT_EQ(sequence->AddTrack(unready), -1);
  // One warning for each refusal: the duplicate, the track without keys and the unready one.
  EXPECT_EQ(m_failures.Warnings(), warnings + 3);
  // Method 22 adds, 30 counts, 31 counts the keys of a track.
  const COM_INSTANCE second = Track({{-2, 5}, {1, 0}});
  uint32_t word = second.GetWord();
  int32_t index = -9;
  Call(sequence, JOYPAD_SEQUENCE_ACTION_ABC::METHOD_ADD_TRACK, &word, &index);
  EXPECT_EQ(index, 1);
  Call(sequence, JOYPAD_SEQUENCE_ACTION_ABC::METHOD_ADD_TRACK, &word, &index);
  EXPECT_EQ(index, -1);
  int32_t count = 0;
  Call(sequence, JOYPAD_SEQUENCE_ACTION_ABC::METHOD_GET_TRACK_COUNT, nullptr, &count);
  EXPECT_EQ(count, 2);
  // Pairs of a track index and the expected key count. The indices 2 and -1 lie outside the two
  // tracks and answer -1, which cannot be mistaken for a count.
  for (const auto& [track, keys] : {std::pair{1, 2}, std::pair{0, 1}, std::pair{2, -1}, std::pair{-1, -1}}) {
    int32_t answer = -9;
    Call(sequence, JOYPAD_SEQUENCE_ACTION_ABC::METHOD_GET_TRACK_KEY_COUNT, &track, &answer);
    EXPECT_EQ(answer, keys) << track;
  }
  EXPECT_EQ(sequence->IndexOfTrack(second), 1);
  // Removing a track moves the later ones down, so an index kept by a caller is out of date
  // afterwards. Index 3 is outside the list and removes nothing.
  sequence->RemoveTrack(0);
  EXPECT_EQ(sequence->IndexOfTrack(second), 0);
  sequence->RemoveTrack(3);
  EXPECT_EQ(sequence->GetTrackCount(), 1);
  // Refusals are warnings; none of them may count as a failure.
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(JoypadSequenceTest, ValidityNeedsTracksAReasonableRadiusAndReadyTracks) {
  SEQUENCE_UNDER_TEST* sequence = NewSequence();
  VYN_STRING error;
  EXPECT_FALSE(sequence->IsValid(error)) << "no track";
  sequence->AddTrack(Track({{1, 0}}));
  EXPECT_TRUE(sequence->IsValid(error));
  // This setter stores 120 without complaint, and IsValid is what rejects it. The script method is
  // stricter: it refuses 0 and 50, while a radius of 0 is valid here.
  sequence->SetDeadZoneRadius(120.0f);
  EXPECT_FALSE(sequence->IsValid(error));
  sequence->SetDeadZoneRadius(0.0f);
  EXPECT_TRUE(sequence->IsValid(error));
  // The track is changed after it was accepted, so IsValid has to ask each time whether the tracks
  // are ready and cannot rely on the check made by AddTrack.
  JOYPAD_TRACK::From(sequence->GetTrackReference(0))->AddKey(-1, 3, COM_INSTANCE());
  JOYPAD_TRACK::From(sequence->GetTrackReference(0))->SetKeyCode(1, 2);
  EXPECT_FALSE(sequence->IsValid(error)) << "a track not ready";
  // The verdict is in the return value alone; the error text stays empty even on false.
  EXPECT_TRUE(error.IsEmpty());
}

// ---------------------------------------------------------------- sampling

TEST_F(JoypadSequenceTest, ARightXThenRightYEventMakeOneMoveWithOneMidpoint) {
  SEQUENCE_UNDER_TEST* sequence = NewSequence();
  // Axis values are ten times the stick's, and y changes its sign: 600 becomes x 60, -800 becomes
  // y 80.
  Pad()->Queue(KCORE::OBJ_AXIS_RZ, 0, 600);   // right x 60
  Pad()->Queue(KCORE::OBJ_AXIS_RY, 0, -800);  // right y 80 (upwards)
  Pad()->Queue(KCORE::OBJ_AXIS_X, 0, 1000);   // the left stick is not sampled
  Pad()->Queue(KCORE::OBJ_AXIS_RY, 0, 0);     // right y 0 alone
  Frame();
  ASSERT_TRUE(sequence->SampleStick(Joypad(), Mouse()));
  // The path begins at the stored position (0, 0). The x event waits for the y event behind it, so
  // both form one move to (60, 80) with the midpoint (30, 40). Taken singly they would bend the
  // path through (60, 0). The last y event has no partner and keeps x at 60: midpoint (60, 40),
  // end (60, 0).
  const std::vector<std::pair<float, float>> expected = {{0, 0}, {30, 40}, {60, 80}, {60, 40}, {60, 0}};
  EXPECT_EQ(Samples(*sequence), expected);
  EXPECT_EQ(sequence->GetStickX(), 60.0f);
  EXPECT_EQ(sequence->GetStickY(), 0.0f);
  // The next frame starts from the stored position.
  Frame();
  ASSERT_TRUE(sequence->SampleStick(Joypad(), Mouse()));
  // Without events the path is just its starting point, and sampling still answers true.
  EXPECT_EQ(Samples(*sequence), (std::vector<std::pair<float, float>>{{60, 0}}));
}

TEST_F(JoypadSequenceTest, AMouseGestureRunsFromPressToRelease) {
  SINT::SetMouseInputMode(true);
  // Fixed here because the sensitivity belongs to the shared configuration. The expected values
  // below come from the same conversion functions, so the test checks the path and not the scale.
  SINT::GAME_CONFIG::Instance()->SetMouseSensitivity(50.0f, 50.0f);
  SEQUENCE_UNDER_TEST* sequence = NewSequence();
  // Movements before the press draw nothing.
  Pointer()->Queue(KCORE::OBJ_REL_X, 0, 40);
  Pointer()->Queue(KCORE::OBJ_BUTTON, 0, kSequenceButtonDown);
  Pointer()->Queue(KCORE::OBJ_REL_X, 0, 100);
  Pointer()->Queue(KCORE::OBJ_REL_Y, 0, -200);  // upwards
  Frame();
  ASSERT_TRUE(sequence->SampleStick(Joypad(), Mouse()));
  EXPECT_TRUE(sequence->IsMouseButtonHeld());
  const float x = SINT::MouseToStickX(100.0f);
  const float y = SINT::MouseToStickY(200.0f);
  // The press puts the gesture at the centre, so the 40 moved before it does not count. Each
  // movement then adds one point, without the midpoints a stick move gets, and the upward -200
  // counts as +200.
  EXPECT_EQ(Samples(*sequence), (std::vector<std::pair<float, float>>{{0, 0}, {x, 0}, {x, y}}));
  // Far beyond the rim: brought back onto it.
  Pointer()->Queue(KCORE::OBJ_REL_X, 0, 5000);
  Frame();
  ASSERT_TRUE(sequence->SampleStick(Joypad(), Mouse()));
  // The stored position opens the frame's path and the movement adds one more point.
  ASSERT_EQ(sequence->GetSamples().size(), 2u);
  const SINT::STICK_SAMPLE rim = sequence->GetSamples()[1];
  // The rim is at radius 100, so the squared distance is 10000; the tolerance allows for rounding
  // when the point is scaled back.
  EXPECT_NEAR(rim.x * rim.x + rim.y * rim.y, 10000.0f, 1.0f);
  // The release ends it: no samples, false.
  Pointer()->Queue(KCORE::OBJ_REL_X, 0, 10);
  Pointer()->Queue(KCORE::OBJ_BUTTON, 0, 0);
  Pointer()->Queue(KCORE::OBJ_REL_X, 0, 10);
  Frame();
  EXPECT_FALSE(sequence->SampleStick(Joypad(), Mouse()));
  EXPECT_TRUE(sequence->GetSamples().empty());
  EXPECT_FALSE(sequence->IsMouseButtonHeld());
}

TEST_F(JoypadSequenceTest, APressWhileAGameplaySteersStartsNoGesture) {
  SINT::SetMouseInputMode(true);
  SEQUENCE_UNDER_TEST* sequence = NewSequence();
  // Set before the press arrives, as the flag matters at the moment the press is sampled.
  SINT::SetMouseSteering(true);
  Pointer()->Queue(KCORE::OBJ_BUTTON, 0, kSequenceButtonDown);
  Pointer()->Queue(KCORE::OBJ_REL_X, 0, 100);
  Frame();
  ASSERT_TRUE(sequence->SampleStick(Joypad(), Mouse()));
  EXPECT_FALSE(sequence->IsMouseButtonHeld());
  // Sampling still succeeds with the resting position; the refused press merely draws nothing.
  EXPECT_EQ(Samples(*sequence), (std::vector<std::pair<float, float>>{{0, 0}}));
  // Movements go on being ignored until a press is taken.
  SINT::SetMouseSteering(false);
  Pointer()->Queue(KCORE::OBJ_REL_X, 0, 100);
  Frame();
  ASSERT_TRUE(sequence->SampleStick(Joypad(), Mouse()));
  EXPECT_EQ(sequence->GetSamples().size(), 1u);
  // A release and a new press in one frame: the release ends the sampling with false, whatever is
  // queued behind it.
  Pointer()->Queue(KCORE::OBJ_BUTTON, 0, 0);
  Pointer()->Queue(KCORE::OBJ_BUTTON, 0, kSequenceButtonDown);
  Pointer()->Queue(KCORE::OBJ_REL_X, 0, 100);
  Frame();
  EXPECT_FALSE(sequence->SampleStick(Joypad(), Mouse())) << "the release comes first";
  // This press is the first event of its frame and is taken: the starting point and one movement
  // make two samples.
  Pointer()->Queue(KCORE::OBJ_BUTTON, 0, kSequenceButtonDown);
  Pointer()->Queue(KCORE::OBJ_REL_X, 0, 100);
  Frame();
  ASSERT_TRUE(sequence->SampleStick(Joypad(), Mouse()));
  EXPECT_TRUE(sequence->IsMouseButtonHeld());
  EXPECT_EQ(sequence->GetSamples().size(), 2u);
}

// ---------------------------------------------------------------- picking a track

TEST_F(JoypadSequenceTest, AReleasedButtonOrAGesturePicksItsTrack) {
  SEQUENCE_UNDER_TEST* sequence = NewSequence();
  // The order gives the indices expected below: 0 for the move right, 1 for button 3, 2 for the
  // move up.
  sequence->AddTrack(Track({{-2, 2}}));  // a move to the right
  sequence->AddTrack(Track({{3, 0}}));   // button 3
  sequence->AddTrack(Track({{-2, 1}}));  // a move up
  // No release: -1; a press alone is no release.
  Pad()->Queue(KCORE::OBJ_BUTTON, 0, kSequenceButtonDown);  // button 3 after the default remap
  Frame();
  // Three kinds of answer: -1 when no button was released, -2 when the released button starts no
  // track, otherwise the track's index.
  EXPECT_EQ(sequence->FindTrackForButton(Joypad(), -1, 0), -1);
  // A release of another button, then of button 3.
  Pad()->Queue(KCORE::OBJ_BUTTON, 1, kSequenceButtonDown);
  Pad()->Queue(KCORE::OBJ_BUTTON, 1, 0);
  Frame();
  const int32_t other = sequence->FindTrackForButton(Joypad(), -1, 0);
  EXPECT_EQ(other, -2);
  // A release that fits no track is passed on as -2.
  EXPECT_EQ(sequence->FindTrackForInput(Joypad()), -2);
  Pad()->Queue(KCORE::OBJ_BUTTON, 0, 0);
  Frame();
  EXPECT_EQ(sequence->FindTrackForButton(Joypad(), -1, 0), 1);
  // The same release gives -2 when the second argument is 0 instead of -1.
  EXPECT_EQ(sequence->FindTrackForButton(Joypad(), 0, 0), -2);
  EXPECT_EQ(sequence->FindTrackForInput(Joypad()), 1);
  // A push upwards of the right stick: the third track.
  Pad()->Queue(KCORE::OBJ_AXIS_RY, 0, -900);
  Frame();
  // The gesture is read from the sampled path, so SampleStick has to run before FindTrackForInput.
  // The frame holds no release, which leaves the choice to the stick.
  ASSERT_TRUE(sequence->SampleStick(Joypad(), Mouse()));
  EXPECT_EQ(sequence->FindTrackForInput(Joypad()), 2);
  // Back to the centre: a move no track starts with.
  Pad()->Queue(KCORE::OBJ_AXIS_RY, 0, 0);
  Frame();
  ASSERT_TRUE(sequence->SampleStick(Joypad(), Mouse()));
  // The stick moves down from 90 to 0. A gesture without a track answers -1, unlike the -2 for a
  // button.
  EXPECT_EQ(sequence->FindTrackForInput(Joypad()), -1);
}

// ---------------------------------------------------------------- script, chunk, stop

TEST_F(JoypadSequenceTest, SettersRefuseRadiiAndSensitivitiesOutOfRange) {
  SEQUENCE_UNDER_TEST* sequence = NewSequence();
  // Both 0 and 50 are refused, as are values beyond them; a refusal leaves the initial 45 in
  // place.
  for (const float radius : {0.0f, 50.0f, -3.0f, 70.0f}) {
    Call(sequence, JOYPAD_SEQUENCE_ACTION_ABC::METHOD_SET_DEAD_ZONE_RADIUS, &radius);
    EXPECT_EQ(sequence->GetDeadZoneRadius(), 45.0f) << radius;
  }
  const float radius = 30.0f;
  Call(sequence, JOYPAD_SEQUENCE_ACTION_ABC::METHOD_SET_DEAD_ZONE_RADIUS, &radius);
  EXPECT_EQ(sequence->GetDeadZoneRadius(), 30.0f);
  SINT::GAME_CONFIG* config = SINT::GAME_CONFIG::Instance();
  // One value that is not positive refuses the pair: the 20 beside it is not stored either, and
  // both stay at 50.
  for (const auto& [x, y] : {std::pair{0.0f, 20.0f}, std::pair{20.0f, -1.0f}, std::pair{-4.0f, -4.0f}}) {
    const float both[] = {x, y};
    Call(sequence, JOYPAD_SEQUENCE_ACTION_ABC::METHOD_SET_MOUSE_SENSITIVITY, both);
    EXPECT_EQ(config->GetMouseSensitivityX(), 50.0f);
    EXPECT_EQ(config->GetMouseSensitivityY(), 50.0f);
  }
  // Static: no object needed; half of each value is kept.
  const float both[] = {30.0f, 80.0f};
  // The null in place of the object shows that the method works on the shared configuration only.
  // The stored values are 30 / 2 = 15 and 80 / 2 = 40.
  sequence->GetDescriptor()->CallMethod(JOYPAD_SEQUENCE_ACTION_ABC::METHOD_SET_MOUSE_SENSITIVITY, nullptr, nullptr,
                                        const_cast<float*>(both));
  EXPECT_EQ(config->GetMouseSensitivityX(), 15.0f);
  EXPECT_EQ(config->GetMouseSensitivityY(), 40.0f);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(JoypadSequenceTest, TheChunkReadsTheRadiusAndTheEmbeddedTracks) {
  // One key with code 2, the number looked for after the read.
  const std::vector<uint8_t> track =
      EMBEDDED_DATA(JOYPAD_TRACK::CLASS_ID).Chunk("JP_TRCK", 1, BYTES().Int(1).Int(2).Int(0).Int(0).Int(0)).Get();
  struct CASE {
    int32_t version;
    std::vector<uint8_t> bytes;
    float radius;
    int32_t tracks;
    bool warned;
  };
  // The data is the radius, a count and the embedded tracks. Version 1 has to read past the radius
  // but does not keep it, so 45 stays. An empty track keeps its place in the list. With a count of
  // 400 the radius is kept and no track is made; when the data ends before the count, not even the
  // radius is taken.
  const CASE cases[] = {
      {1, BYTES().Float(30.0f).Int(2).Raw(track).Int(0).Get(), 45.0f, 2, false},
      {2, BYTES().Float(30.0f).Int(2).Raw(track).Int(0).Get(), 30.0f, 2, false},
      {2, BYTES().Float(30.0f).Int(400).Raw(track).Get(), 30.0f, 0, true},
      {2, BYTES().Float(30.0f).Int(2).Raw(track).Raw(EMBEDDED_DATA(SEQUENCE_UNDER_TEST::CLASS_ID).Get()).Get(), 30.0f,
       1, true},
      {2, BYTES().Float(30.0f).Get(), 45.0f, 0, true},
  };
  for (const CASE& c : cases) {
    SEQUENCE_UNDER_TEST* sequence = NewSequence();
    // A track already there, with code 1: the read must replace the list and not add to it, even
    // when the chunk is refused.
    sequence->AddTrack(Track({{1, 0}}));
    const int32_t warnings = m_failures.Warnings();
    // A copy, because the table is const and the stream is given a pointer to bytes it could write
    // to.
    std::vector<uint8_t> bytes = c.bytes;
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    sequence->ReadChunk(stream, c.version);
    EXPECT_EQ(sequence->GetDeadZoneRadius(), c.radius) << c.version;
    ASSERT_EQ(sequence->GetTrackCount(), c.tracks) << c.version;
    // Code 2 belongs to the track from the data; code 1 would mean that the earlier track
    // survived.
    if (c.tracks > 0) EXPECT_EQ(JOYPAD_TRACK::From(sequence->GetTrackReference(0))->GetKeyCode(0), 2);
    if (c.tracks > 1) EXPECT_TRUE(sequence->GetTrackReference(1).IsNull());
    EXPECT_EQ(m_failures.Warnings() > warnings, c.warned) << c.version;
  }
}

TEST_F(JoypadSequenceTest, StartRunsFromTheSnapshotsStickAndStopRecordsTheStopOfAStoredSequence) {
  SEQUENCE_UNDER_TEST* sequence = NewSequence();
  sequence->AddTrack(Track({{1, 0}}));
  // Has to come before the device's frame, otherwise there is no snapshot to receive the axis
  // event that Start looks for.
  SINT::UpdateRunningUserActions();  // makes the snapshots
  Pad()->Queue(KCORE::OBJ_AXIS_RZ, 0, -500);
  m_input->Frame();
  sequence->Start();
  EXPECT_EQ(sequence->GetSequenceState(), SINT::SEQUENCE_RUNNING);
  // Start takes over the stick's current position, -500 / 10 = -50, so the path does not begin
  // with a jump from the centre.
  EXPECT_EQ(sequence->GetStickX(), -50.0f);
  EXPECT_EQ(sequence->resets, 1);
  EXPECT_GE(SINT::FindRunningUserAction(sequence->GetHandle()), 0);
  // Made from data, a sequence keeps its paused bit (a bare user action
  // clears it).
  sequence->SetPaused(true);
  sequence->InstanciateReferences(0);
  EXPECT_TRUE(sequence->IsPaused());
  sequence->SetPaused(false);
  // Switched on only now, so the recorder's events begin with this Stop.
  LOADINGS_RECORDER::SetRecording(true);
  sequence->Stop();
  EXPECT_EQ(sequence->resets, 2);
  for (const LOADING_EVENT& event : LOADINGS_RECORDER::Instance()->GetEvents())
    EXPECT_NE(event._nType, LOADINGS_RECORDER::STOP_USE) << "a run-time sequence";
  // One from a databank records its stop (its loading is recorded too).
  constexpr int32_t kStoredId = 61;
  // The object has no chunks. What counts is that it is loaded by its id from the database, unlike
  // the one made by NewSequence.
  m_database->AddObject(SEQUENCE_UNDER_TEST::CLASS_ID, kStoredId, OBJECT_DATA().Get());
  COM_INSTANCE stored(COM_ID(SEQUENCE_UNDER_TEST::CLASS_ID, kStoredId));
  auto* databank = dynamic_cast<SEQUENCE_UNDER_TEST*>(stored.GetCommunicator(0));
  ASSERT_NE(databank, nullptr);
  // Filters by type because loading the object leaves events of its own in the same list.
  const auto stops = [] {
    std::vector<COM_ID> ids;
    for (const LOADING_EVENT& event : LOADINGS_RECORDER::Instance()->GetEvents())
      if (event._nType == LOADINGS_RECORDER::STOP_USE) ids.push_back(event._Id);
    return ids;
  };
  EXPECT_TRUE(stops().empty());
  databank->Stop();
  EXPECT_EQ(stops(), std::vector<COM_ID>{COM_ID(SEQUENCE_UNDER_TEST::CLASS_ID, kStoredId)});
  LOADINGS_RECORDER::SetRecording(false);
  // With recording off, Stop adds no event and the count stays at 1.
  databank->Stop();
  EXPECT_EQ(stops().size(), 1u);
}

// ---------------------------------------------------------------- stored image

TEST_F(JoypadSequenceTest, ADerivedSequencesImageRoundTripsThroughADatabankKeepingItsPause) {
  constexpr int32_t kSequenceId = 71;
  constexpr int32_t kTrackId = 72;
  // A stored track of one key.
  m_database->AddObject(JOYPAD_TRACK::CLASS_ID, kTrackId,
                        OBJECT_DATA().Chunk("JP_TRCK", 1, BYTES().Int(1).Int(2).Int(0).Int(0).Int(0)).Get());
  // Held to the end of the test, so that the track's handle can be compared with the one the
  // loaded sequence refers to.
  const COM_INSTANCE track(COM_ID(JOYPAD_TRACK::CLASS_ID, kTrackId));
  DATABANK_WRITER writer;
  {
    // A local object without a handle: only its image is wanted, and the block ends before the
    // databank is stored.
    SEQUENCE_UNDER_TEST sequence(&s_sequenceUnderTest, nullptr);
    ASSERT_EQ(sequence.AddTrack(track), 0);
    sequence.SetSequenceState(SINT::SEQUENCE_COMPLETED);
    sequence.SetDeadZoneRadius(30.0f);
    sequence.SetPaused(true);
    const int32_t object = writer.AddObject(SEQUENCE_UNDER_TEST::CLASS_ID, kSequenceId, &sequence);
    ASSERT_GE(object, 0);
    // Checked first because the copy below reads at a fixed offset inside the image.
    ASSERT_GE(writer.Image(object).size(), JOYPAD_SEQUENCE_ACTION_ABC::IMAGE_SIZE);
    float radius = 0.0f;
    // Copied byte by byte, since a float inside a byte vector need not be aligned.
    std::memcpy(&radius, &writer.Image(object)[JOYPAD_SEQUENCE_ACTION_ABC::DEAD_ZONE_OFFSET], 4);
    EXPECT_EQ(radius, 30.0f);
    // The image is written by now; the local gives up its reference to the track before it is
    // destroyed.
    sequence.ReleaseReferences();
  }
  // The database entry holds only zero bytes, so the radius of 30 and the track found later must
  // come from the databank's image.
  m_database->AddObject(SEQUENCE_UNDER_TEST::CLASS_ID, kSequenceId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kSequenceId, SEQUENCE_UNDER_TEST::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* sequence = dynamic_cast<SEQUENCE_UNDER_TEST*>(handle->GetInstance());
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->GetSequenceState(), SINT::SEQUENCE_COMPLETED);
  // The result is worked out from the state, so this shows that the restored bits still mean the
  // same.
  EXPECT_EQ(sequence->GetResult(), SINT::SEQUENCE_RESULT_COMPLETED);
  EXPECT_EQ(sequence->GetDeadZoneRadius(), 30.0f);
  EXPECT_TRUE(sequence->IsPaused());
  ASSERT_EQ(sequence->GetTrackCount(), 1);
  // The same handle, not merely an equal track: the reference in the image was resolved to the
  // object already loaded.
  EXPECT_EQ(sequence->GetTrackReference(0).GetHandle(), track.GetHandle());
}

}  // namespace
}  // namespace VYN::TEST
