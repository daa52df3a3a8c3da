// Camera quakes: the channel draws on seeded rand() values (amplitude,
// change interval and period, the period range that can only give 0), the
// phase kept through a new period, the shake added to the owner's pose
// without accumulating, the stop at the duration, the script methods, the
// "CAMQK_FX" reader and the stored image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/ScriptFx/CameraQuakeFx.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace CAMERA_QUAKE_FX_TESTS {

using SINT::CAMERA_QUAKE_FX;
using SINT::SCRIPT_FX_ABC;

// A seed after which the next rand() gives the value.
uint32_t SeedGiving(int32_t value) {
  // Inverts one step of the generator, which computes state = seed * 214013 + 2531011 modulo 2^32
  // and returns bits 16 to 30 of the state. The value must lie in 0 to 32767, since higher bits
  // would be lost from what rand() returns. Only the first rand() after the seed is chosen; the
  // ones after it simply follow from the state.
  constexpr uint32_t kMultiplier = 214013u;
  uint32_t inverse = kMultiplier;
  // Newton's iteration for the inverse modulo 2^32. An odd number is its own inverse modulo 8, so
  // the start has 3 correct bits and each round doubles them: 6, 12, 24, 48. Four rounds already
  // cover the 32 bits, and the unsigned wrap-around is part of the arithmetic.
  for (int i = 0; i < 5; ++i) inverse *= 2u - kMultiplier * inverse;
  // The low 16 bits of the wanted state are free, because rand() drops them; they are left at
  // zero.
  const uint32_t state = static_cast<uint32_t>(value) << 16;
  return (state - 2531011u) * inverse;
}

// Fixture that runs quakes on a fake clock. Objects made through New() stay referenced until
// TearDown, and time moves only when a test calls Frame(), so each expected phase can be worked
// out from the number of frames.
class CameraQuakeFxTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A function-local static runs its initialiser once per process, so the script types and class
    // descriptors are set up by the first test and shared by the later ones. It has to happen
    // before New(), which creates objects from those descriptors.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    // The clock and m_now start from the same value, so the first Frame() is a step of 1000/30,
    // about 33.3 ms, and not a jump from some other time.
    m_time = FAKE_TIME::Install(1000.0f);
    m_time->UpdateAt(1000.0f);
    m_now = 1000.0f;
  }
  void TearDown() override {
    // The running effects are counted globally, so a quake left running would carry over into the
    // next test. Quakes are stopped while their references still hold them; the cameras in the
    // same list give null from From() and are passed over.
    for (const COM_INSTANCE& held : m_held)
      if (CAMERA_QUAKE_FX* quake = CAMERA_QUAKE_FX::From(held)) quake->Stop();
    m_held.clear();
    KCORE::TIME::Release();
    // Checked after the stops above, so a count other than 0 means an effect stayed registered
    // even though its quake was told to stop.
    EXPECT_EQ(SINT::GetRunningScriptFxCount(), 0);
    DATABANK_TEST::TearDown();
  }

  // Creates an object and keeps a second reference in m_held, so the raw pointers that the helpers
  // below return stay usable until TearDown, even when the caller drops the returned reference.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  CAMERA_QUAKE_FX* NewQuake() { return CAMERA_QUAKE_FX::From(New(CAMERA_QUAKE_FX::GetClassDescriptor())); }
  // A quake whose channels all stay still until a test sets one.
  CAMERA_QUAKE_FX* NewStillQuake() {
    // Ranges without width take no value from rand(). With all six channels set this way, the
    // first value after a srand() goes to the channel a test opens up, and channels left alone add
    // nothing to the camera.
    CAMERA_QUAKE_FX* quake = NewQuake();
    for (int32_t channel = 0; channel < CAMERA_QUAKE_FX::CHANNEL_COUNT; ++channel) {
      quake->SetAmplitudeRange(channel, 0.0f, 0.0f);
      quake->SetPeriodRange(channel, 0, 0);
      quake->SetChangeInterval(channel, 0, 0);
    }
    return quake;
  }
  // A script object with a node at the position.
  SINT::SCRIPT_ENTITY_ABC* NewCamera(const COM_INSTANCE*& reference, float x, float y, float z) {
    // The caller gets a pointer into m_cameras, and a later push_back may move the elements. The
    // pointer is therefore good only until the next NewCamera() call; a test that needs two
    // cameras must copy the first reference.
    m_cameras.push_back(New(SINT::SCRIPT_OBJECT::GetClassDescriptor()));
    reference = &m_cameras.back();
    SINT::SCRIPT_OBJECT* object = SINT::SCRIPT_OBJECT::From(*reference);
    EXPECT_NE(object, nullptr);
    // The position is set on the object's node, so one is created when the object does not come
    // with it.
    if (object->GetNode() == nullptr) object->CreateNode();
    EXPECT_NE(object->GetNode(), nullptr);
    object->SetGlobalPosition(POINT3D(x, y, z));
    return object;
  }
  // One frame of 1/30 s, then the walk of the running effects.
  void Frame() {
    // m_now is in milliseconds and is handed over as an absolute time, not as a step. The clock
    // has to be updated before the walk, since the effects advance by the time that passed between
    // two updates.
    m_now += 1000.0f / 30.0f;
    m_time->UpdateAt(m_now);
    SINT::UpdateRunningScriptFx();
  }

  // Given back through KCORE::TIME::Release() in TearDown, so it is not deleted here and must not
  // be used after that.
  FAKE_TIME* m_time = nullptr;
  float m_now = 0.0f;
  std::vector<COM_INSTANCE> m_held;
  std::vector<COM_INSTANCE> m_cameras;
};

// The expected offset of a channel: a sine over one period, with phase and period in the same
// unit. A phase of 100 in a period of 400 is a quarter of the cycle, so an amplitude of 10 gives
// 10; at 200 it is back to 0.
float Wave(float phase, float period, float amplitude) {
  return std::sin(phase * 6.2831855f / period) * amplitude;
}

// ---------------------------------------------------------------- draws

TEST_F(CameraQuakeFxTest, TheDefaultsMoveTranslationXAndYOnly) {
  CAMERA_QUAKE_FX* quake = NewQuake();
  VYN::srand(1);
  quake->Start();
  // Indexed by channel: rotation X, Y, Z, then translation X, Y, Z.
  const bool silent[] = {true, true, true, false, false, true};
  for (int32_t channel = 0; channel < CAMERA_QUAKE_FX::CHANNEL_COUNT; ++channel)
    EXPECT_EQ(quake->IsSilent(channel), silent[channel]) << channel;
  EXPECT_EQ(quake->GetCurrentPeriod(CAMERA_QUAKE_FX::ROTATION_Y), 200);  // silent by its amplitude
  EXPECT_EQ(quake->GetCurrentChangeInterval(CAMERA_QUAKE_FX::ROTATION_Y), 1);
  EXPECT_EQ(quake->GetCurrentAmplitude(CAMERA_QUAKE_FX::TRANSLATION_X), 10.0f);
  EXPECT_EQ(quake->GetCurrentAmplitude(CAMERA_QUAKE_FX::TRANSLATION_Y), 5.0f);
  // The upper end of a period range is never drawn: the draw is the minimum plus rand() modulo the
  // width, so a range of 200 to 300 ends at 299.
  EXPECT_GE(quake->GetCurrentPeriod(CAMERA_QUAKE_FX::TRANSLATION_X), 200);
  EXPECT_LE(quake->GetCurrentPeriod(CAMERA_QUAKE_FX::TRANSLATION_X), 299);
  EXPECT_GE(quake->GetCurrentPeriod(CAMERA_QUAKE_FX::TRANSLATION_Y), 300);
  EXPECT_LE(quake->GetCurrentPeriod(CAMERA_QUAKE_FX::TRANSLATION_Y), 399);
  EXPECT_TRUE(quake->IsRunning());
}

// Each case gives width to only one of the three ranges, so the seeded value is sure to reach the
// draw being tested, whichever order the channel draws in.
TEST_F(CameraQuakeFxTest, DrawsFollowTheRandomValues) {
  // The first rand() of the draw is the given value; a range without width
  // takes no value.
  struct CASE {
    const char* what;
    float amplitudeMin, amplitudeMax;
    int32_t intervalBase, intervalRange;
    int32_t periodMin, periodMax;
    int32_t value;
    float amplitude;
    int32_t interval;
    int32_t period;  // -99: any non-zero value of the range
  };
  // An amplitude is min + (max - min) * rand / 32767, so both ends can occur. An interval is base
  // + rand % range: 5 + 13 % 10 = 8. A period is min + rand % (max - min): 200 + 150 % 100 = 250.
  // With 300 and 200 the width is -100, and 150 % -100 is 50 in C++, which gives 350. With -1 and
  // 1, the value 1 gives -1 + 1 % 2 = 0, which is refused; the only other result is -1.
  const CASE cases[] = {
      {"amplitude at rand 0", 2.0f, 6.0f, 0, 0, 100, 100, 0, 2.0f, 0, 100},
      {"amplitude at rand 32767", 2.0f, 6.0f, 0, 0, 100, 100, 32767, 6.0f, 0, 100},
      {"amplitude below its minimum", 6.0f, 2.0f, 0, 0, 100, 100, 32767, 2.0f, 0, 100},
      {"interval", 3.0f, 3.0f, 5, 10, 100, 100, 13, 3.0f, 8, 100},
      {"period", 3.0f, 3.0f, 0, 0, 200, 300, 150, 3.0f, 0, 250},
      {"period, maximum below minimum", 3.0f, 3.0f, 0, 0, 300, 200, 150, 3.0f, 0, 350},
      {"period, a zero is drawn again", 3.0f, 3.0f, 0, 0, -1, 1, 1, 3.0f, 0, -1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // A new quake for each case, so no period or phase from the previous draw is left over.
    CAMERA_QUAKE_FX* quake = NewStillQuake();
    quake->SetAmplitudeRange(CAMERA_QUAKE_FX::ROTATION_Z, c.amplitudeMin, c.amplitudeMax);
    quake->SetChangeInterval(CAMERA_QUAKE_FX::ROTATION_Z, c.intervalBase, c.intervalRange);
    quake->SetPeriodRange(CAMERA_QUAKE_FX::ROTATION_Z, c.periodMin, c.periodMax);
    VYN::srand(SeedGiving(c.value));
    quake->DrawChannel(CAMERA_QUAKE_FX::ROTATION_Z);
    EXPECT_EQ(quake->GetCurrentAmplitude(CAMERA_QUAKE_FX::ROTATION_Z), c.amplitude);
    EXPECT_EQ(quake->GetCurrentChangeInterval(CAMERA_QUAKE_FX::ROTATION_Z), c.interval);
    EXPECT_EQ(quake->GetCurrentPeriod(CAMERA_QUAKE_FX::ROTATION_Z), c.period);
    EXPECT_FALSE(quake->IsSilent(CAMERA_QUAKE_FX::ROTATION_Z));
  }
}

TEST_F(CameraQuakeFxTest, APeriodRangeThatCanOnlyGiveZeroSilencesTheChannelUntilItChanges) {
  // Widths of 1 and -1 both give a remainder of 0 for any rand(), so with a minimum of 0 the draw
  // can never leave zero. Drawing again until the period differs from zero would not end, so
  // Start() has to recognise the range and silence the channel instead.
  for (int32_t maximum : {1, -1}) {
    CAMERA_QUAKE_FX* quake = NewStillQuake();
    quake->SetAmplitudeRange(CAMERA_QUAKE_FX::TRANSLATION_Z, 4.0f, 4.0f);
    quake->SetPeriodRange(CAMERA_QUAKE_FX::TRANSLATION_Z, 0, maximum);
    quake->Start();  // comes back
    EXPECT_TRUE(quake->IsSilent(CAMERA_QUAKE_FX::TRANSLATION_Z)) << maximum;
    quake->Stop();
    // 100 to 200 cannot give zero, so the next Start() must clear the silent flag again; the flag
    // belongs to the draw and does not stick to the channel.
    quake->SetPeriodRange(CAMERA_QUAKE_FX::TRANSLATION_Z, 100, 200);
    quake->Start();
    EXPECT_FALSE(quake->IsSilent(CAMERA_QUAKE_FX::TRANSLATION_Z)) << maximum;
    EXPECT_NE(quake->GetCurrentPeriod(CAMERA_QUAKE_FX::TRANSLATION_Z), 0);
    quake->Stop();
  }
}

// The phase is a time within the period, so a new period has to scale it by new / old to stay at
// the same point of the sine; otherwise the camera would jump at each draw.
TEST_F(CameraQuakeFxTest, ANewPeriodKeepsThePointOfTheCycle) {
  CAMERA_QUAKE_FX* quake = NewStillQuake();
  const int32_t channel = CAMERA_QUAKE_FX::TRANSLATION_Y;
  quake->SetPhaseTime(channel, 50.0f);
  // With an old period of 0 there is no ratio to scale by, so the phase is left alone.
  quake->SetCurrentPeriod(channel, 100);  // from 0: the phase stays
  EXPECT_EQ(quake->GetPhaseTime(channel), 50.0f);
  // 50 of 100 is half a cycle, and half of 300 is 150.
  quake->SetCurrentPeriod(channel, 300);
  EXPECT_EQ(quake->GetPhaseTime(channel), 150.0f);
  // A fixed period is taken as it is and keeps the phase.
  quake->SetPeriodRange(channel, 120, 120);
  // The amplitude range also has no width, so in the seeded draw further down the value 40 goes to
  // the period.
  quake->SetAmplitudeRange(channel, 1.0f, 1.0f);
  quake->DrawChannel(channel);
  EXPECT_EQ(quake->GetCurrentPeriod(channel), 120);
  EXPECT_EQ(quake->GetPhaseTime(channel), 150.0f);
  // A drawn period scales it.
  quake->SetPeriodRange(channel, 200, 300);
  // 200 + 40 % 100 = 240, twice the fixed 120, so the phase goes from 150 to 300. It may exceed
  // the period, as the sine repeats.
  VYN::srand(SeedGiving(40));
  quake->DrawChannel(channel);
  EXPECT_EQ(quake->GetCurrentPeriod(channel), 240);
  EXPECT_FLOAT_EQ(quake->GetPhaseTime(channel), 300.0f);
}

// ---------------------------------------------------------------- shake

TEST_F(CameraQuakeFxTest, TheShakeFollowsTheOwnersPoseWithoutAccumulating) {
  // The quake has to tell its own offset from a move by the owner. If the camera is where the
  // quake left it, the last offset is taken back before the new one is added; if the owner has set
  // a new position, that becomes the base. The steps run on one quake, so an error that adds up
  // would show in the later ones.
  const COM_INSTANCE* cameraReference = nullptr;
  SINT::SCRIPT_ENTITY_ABC* camera = NewCamera(cameraReference, 1.0f, 2.0f, 3.0f);
  CAMERA_QUAKE_FX* quake = NewStillQuake();
  quake->SetAmplitudeRange(CAMERA_QUAKE_FX::TRANSLATION_X, 10.0f, 10.0f);
  quake->SetPeriodRange(CAMERA_QUAKE_FX::TRANSLATION_X, 400, 400);
  quake->SetAmplitudeRange(CAMERA_QUAKE_FX::ROTATION_Y, 30.0f, 30.0f);
  quake->SetPeriodRange(CAMERA_QUAKE_FX::ROTATION_Y, 1000, 1000);
  quake->SetCamera(*cameraReference);
  quake->SetDuration(100000);
  quake->Start();

  struct STEP {
    const char* what;
    float ownerX;  // < 0: the owner leaves the camera alone
    float baseX;
  };
  const STEP steps[] = {
      {"first frame", -1.0f, 1.0f},
      {"owner still", -1.0f, 1.0f},
      {"owner still again", -1.0f, 1.0f},
      {"owner moved", 5.0f, 5.0f},
      {"owner still after the move", -1.0f, 5.0f},
  };
  for (const STEP& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.ownerX >= 0.0f) camera->SetGlobalPosition(POINT3D(step.ownerX, 2.0f, 3.0f));
    Frame();
    // Both moving channels start at phase 0, have fixed periods and advance by the same frame
    // time, so this one phase also serves for the rotation further down.
    const float phase = quake->GetPhaseTime(CAMERA_QUAKE_FX::TRANSLATION_X);
    EXPECT_GT(phase, 0.0f);
    const POINT3D position = camera->GetGlobalPosition();
    // The offset goes along the camera's turned X axis, taken back along
    // last frame's axis: it stays about the wave, never adds up.
    const float dx = position.x - step.baseX;
    const float dz = position.z - 3.0f;
    // Rotation about Y turns the camera's X axis within the XZ plane, so only the length of the
    // offset in that plane is compared, not its X part. The tolerance is wide because the axis
    // used to take the offset back differs slightly from the one used to add it.
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), std::fabs(Wave(phase, 400.0f, 10.0f)), 0.05f);
    EXPECT_NEAR(position.y, 2.0f, 0.0001f);
    // The orientation is this frame's turn about Y on the owner's pose
    // (identity), never the sum of the frames'.
    const QUATERNION expected(VECTOR(0.0f, 1.0f, 0.0f), Wave(phase, 1000.0f, 30.0f) * 0.01745329f);
    // Amplitudes of rotation are in degrees, hence the factor pi / 180 in the expected turn.
    const QUATERNION orientation = camera->GetGlobalRotation();
    // A quaternion and its negative describe the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(std::fabs(orientation.Dot(expected)), 1.0f, 0.0001f);
  }
}

TEST_F(CameraQuakeFxTest, AnUnmovedCameraOscillatesAboutItsPose) {
  // Translation only: the position is the pose plus this frame's wave.
  const COM_INSTANCE* cameraReference = nullptr;
  SINT::SCRIPT_ENTITY_ABC* camera = NewCamera(cameraReference, 0.0f, 0.0f, 0.0f);
  CAMERA_QUAKE_FX* quake = NewStillQuake();
  quake->SetAmplitudeRange(CAMERA_QUAKE_FX::TRANSLATION_Y, 5.0f, 5.0f);
  quake->SetPeriodRange(CAMERA_QUAKE_FX::TRANSLATION_Y, 300, 300);
  quake->SetCamera(*cameraReference);
  quake->SetDuration(100000);
  quake->Start();
  // Twelve frames are 400 ms, more than one period of 300, so the wave is followed through both
  // signs and into its second cycle.
  for (int frame = 0; frame < 12; ++frame) {
    Frame();
    const float phase = quake->GetPhaseTime(CAMERA_QUAKE_FX::TRANSLATION_Y);
    EXPECT_NEAR(camera->GetGlobalPosition().y, Wave(phase, 300.0f, 5.0f), 0.001f) << frame;
    EXPECT_EQ(camera->GetGlobalPosition().x, 0.0f);
  }
  // Stopping leaves the last pose.
  const float last = camera->GetGlobalPosition().y;
  quake->Stop();
  // Another frame after the stop shows that the quake no longer touches the camera, neither moving
  // it on nor putting it back.
  Frame();
  EXPECT_EQ(camera->GetGlobalPosition().y, last);
}

TEST_F(CameraQuakeFxTest, TheDurationStopsTheQuakeBeforeItMovesTheCamera) {
  const COM_INSTANCE* cameraReference = nullptr;
  SINT::SCRIPT_ENTITY_ABC* camera = NewCamera(cameraReference, 7.0f, 0.0f, 0.0f);
  CAMERA_QUAKE_FX* quake = NewQuake();
  quake->SetCamera(*cameraReference);
  // The time is compared with the duration before the frame is added, so a duration of 0 is
  // already over at the first frame and the camera stays exactly at 7.
  quake->SetDuration(0);
  quake->Start();
  Frame();
  EXPECT_FALSE(quake->IsRunning());
  EXPECT_TRUE(quake->IsStopped());
  EXPECT_EQ(camera->GetGlobalPosition().x, 7.0f);

  // 100 ms: three frames move it, the fourth finds the time over.
  quake->SetDuration(100);
  quake->Start();
  int32_t frames = 0;
  // The limit of 10 ends the loop if the quake fails to stop, so the test fails on the count and
  // does not hang.
  while (quake->IsRunning() && frames < 10) {
    Frame();
    ++frames;
  }
  // Before the four frames the elapsed time is 0, 33.3, 66.7 and 100 ms; only the last reaches the
  // duration.
  EXPECT_EQ(frames, 4);
  EXPECT_GE(quake->GetElapsed(), 100.0f - 0.01f);
}

TEST_F(CameraQuakeFxTest, WithoutACameraNothingAdvancesAndTheQuakeRunsOn) {
  CAMERA_QUAKE_FX* quake = NewQuake();
  // With a camera this duration would end the quake at the first frame. Without one the duration
  // is not looked at and neither elapsed time nor phase moves, so a quake started before its
  // camera is set loses nothing.
  quake->SetDuration(0);
  quake->Start();
  for (int frame = 0; frame < 3; ++frame) Frame();
  EXPECT_TRUE(quake->IsRunning());
  EXPECT_EQ(quake->GetElapsed(), 0.0f);
  EXPECT_EQ(quake->GetPhaseTime(CAMERA_QUAKE_FX::TRANSLATION_X), 0.0f);
  EXPECT_EQ(quake->GetTarget(), nullptr);
}

TEST_F(CameraQuakeFxTest, AChangeIntervalDrawsTheChannelAgainWhenDue) {
  const COM_INSTANCE* cameraReference = nullptr;
  NewCamera(cameraReference, 0.0f, 0.0f, 0.0f);
  CAMERA_QUAKE_FX* quake = NewStillQuake();
  quake->SetAmplitudeRange(CAMERA_QUAKE_FX::TRANSLATION_X, 1.0f, 9.0f);
  quake->SetPeriodRange(CAMERA_QUAKE_FX::TRANSLATION_X, 100, 100);
  quake->SetAmplitudeRange(CAMERA_QUAKE_FX::TRANSLATION_Z, 1.0f, 9.0f);
  quake->SetPeriodRange(CAMERA_QUAKE_FX::TRANSLATION_Z, 100, 100);
  // A frame is 33.3 ms: the first leaves 33.3, below 50, and the second reaches 66.7.
  quake->SetChangeInterval(CAMERA_QUAKE_FX::TRANSLATION_Z, 50, 0);  // due at the second frame
  quake->SetCamera(*cameraReference);
  quake->SetDuration(100000);
  VYN::srand(SeedGiving(0));
  quake->Start();
  const float firstX = quake->GetCurrentAmplitude(CAMERA_QUAKE_FX::TRANSLATION_X);
  Frame();
  // Phase and time since the draw both start at 0 and grow by the same frame time, so they are
  // equal until the first new draw.
  EXPECT_EQ(quake->GetTimeSinceDraw(CAMERA_QUAKE_FX::TRANSLATION_Z), quake->GetPhaseTime(CAMERA_QUAKE_FX::TRANSLATION_Z));
  Frame();
  // The new draw sets the count back to 0 and does not carry over the 16.7 ms beyond the interval.
  EXPECT_EQ(quake->GetTimeSinceDraw(CAMERA_QUAKE_FX::TRANSLATION_Z), 0.0f);
  for (int frame = 0; frame < 20; ++frame) Frame();
  // Base 0, range 0: never due.
  EXPECT_EQ(quake->GetCurrentAmplitude(CAMERA_QUAKE_FX::TRANSLATION_X), firstX);
  // 22 frames of 33.3 ms make about 733 ms since the draw in Start().
  EXPECT_GT(quake->GetTimeSinceDraw(CAMERA_QUAKE_FX::TRANSLATION_X), 700.0f);
}

// ---------------------------------------------------------------- methods and data

TEST_F(CameraQuakeFxTest, ScriptMethodsSetTheParameters) {
  COM_INSTANCE reference = New(CAMERA_QUAKE_FX::GetClassDescriptor());
  CAMERA_QUAKE_FX* quake = CAMERA_QUAKE_FX::From(reference);
  ASSERT_NE(quake, nullptr);
  // Each method takes one block of twelve values, a pair for each of the six channels. All the
  // values within a block differ, so a swapped pair or a shifted channel shows up.
  float amplitudes[12];
  int32_t periods[12];
  int32_t intervals[12];
  for (int32_t i = 0; i < 12; ++i) {
    amplitudes[i] = 1.5f * static_cast<float>(i);
    periods[i] = 100 + i;
    intervals[i] = 200 + i;
  }
  reference.CallMethod(CAMERA_QUAKE_FX::METHOD_SET_AMPLITUDES, amplitudes, nullptr);
  reference.CallMethod(CAMERA_QUAKE_FX::METHOD_SET_PERIODS, periods, nullptr);
  reference.CallMethod(CAMERA_QUAKE_FX::METHOD_SET_CHANGE_INTERVALS, intervals, nullptr);
  for (int32_t channel = 0; channel < CAMERA_QUAKE_FX::CHANNEL_COUNT; ++channel) {
    EXPECT_EQ(quake->GetAmplitudeMin(channel), amplitudes[2 * channel]);
    EXPECT_EQ(quake->GetAmplitudeMax(channel), amplitudes[2 * channel + 1]);
    EXPECT_EQ(quake->GetPeriodMin(channel), periods[2 * channel]);
    EXPECT_EQ(quake->GetPeriodMax(channel), periods[2 * channel + 1]);
    EXPECT_EQ(quake->GetChangeIntervalBase(channel), intervals[2 * channel]);
    EXPECT_EQ(quake->GetChangeIntervalRange(channel), intervals[2 * channel + 1]);
  }

  auto setCamera = [&](const COM_INSTANCE& object) {
    uint8_t block[4];
    // The argument block holds the reference as its 4-byte word; memcpy copies it without needing
    // the block to be aligned.
    const uint32_t word = object.GetWord();
    std::memcpy(block, &word, 4);
    reference.CallMethod(CAMERA_QUAKE_FX::METHOD_SET_CAMERA, block, nullptr);
  };
  const COM_INSTANCE* cameraReference = nullptr;
  NewCamera(cameraReference, 0.0f, 0.0f, 0.0f);
  setCamera(*cameraReference);
  EXPECT_EQ(quake->GetCameraReference(), *cameraReference);
  EXPECT_EQ(quake->GetTarget(), cameraReference->GetCommunicatorNoArgs());
  // A refused object leaves the camera set before in place, whereas a null reference, passed next,
  // is accepted and clears it.
  setCamera(reference);  // no script entity: refused
  EXPECT_EQ(quake->GetCameraReference(), *cameraReference);
  setCamera(COM_INSTANCE());
  EXPECT_TRUE(quake->GetCameraReference().IsNull());

  // The base's methods reach the quake.
  reference.CallMethod(SCRIPT_FX_ABC::METHOD_START, nullptr, nullptr);
  EXPECT_TRUE(quake->IsRunning());
  reference.CallMethod(SCRIPT_FX_ABC::METHOD_STOP, nullptr, nullptr);
  EXPECT_FALSE(quake->IsRunning());
}

// The reader has to check the whole chunk before it stores anything, so that bad data cannot leave
// a quake with half of its parameters replaced.
TEST_F(CameraQuakeFxTest, TheChunkSetsTheParametersOrNothing) {
  auto chunk = [](float amplitude) {
    BYTES bytes;
    // Index 5 is the last of the rotation amplitudes, the maximum of rotation Z; the other floats
    // stay finite, so it alone decides whether the chunk is accepted.
    for (int32_t i = 0; i < 12; ++i) bytes.Float(i == 5 ? amplitude : static_cast<float>(i));
    // The first twelve integers are the periods, 1000 to 1011, the other twelve the change
    // intervals, 1012 to 1023. A value minus 1000 therefore tells its place in the chunk.
    for (int32_t i = 0; i < 24; ++i) bytes.Int(1000 + i);
    return bytes.Get();
  };
  std::vector<uint8_t> whole = chunk(55.0f);
  // One byte short, so the last integer is incomplete.
  std::vector<uint8_t> cutShort(whole.begin(), whole.end() - 1);
  struct CASE {
    const char* what;
    std::vector<uint8_t> data;
    float amplitudeMax2;
    int32_t periodMax0;
  };
  const CASE cases[] = {
      {"whole", whole, 55.0f, 1003},
      {"cut short", cutShort, 55.0f, 1003},
      {"no number", chunk(std::numeric_limits<float>::quiet_NaN()), 55.0f, 1003},
      {"infinite", chunk(std::numeric_limits<float>::infinity()), 55.0f, 1003},
  };
  // One quake serves all the cases, so the whole chunk has to come first: the chunks with a bad
  // number must leave the 55 it stored.
  CAMERA_QUAKE_FX* quake = NewQuake();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data = c.data;
    KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
    CAMERA_QUAKE_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(quake));
    EXPECT_EQ(quake->GetAmplitudeMax(CAMERA_QUAKE_FX::ROTATION_Z), c.amplitudeMax2);
    // Minima of the rotations, then their maxima, then the translations'.
    EXPECT_EQ(quake->GetPeriodMin(CAMERA_QUAKE_FX::ROTATION_X), 1000);
    // The periods are grouped by three, not in pairs: the rotation minima take 1000 to 1002, so
    // the maximum of rotation X is 1003. Pairs would put 1001 here.
    EXPECT_EQ(quake->GetPeriodMax(CAMERA_QUAKE_FX::ROTATION_X), c.periodMax0);
    EXPECT_EQ(quake->GetPeriodMin(CAMERA_QUAKE_FX::TRANSLATION_Z), 1008);
    EXPECT_EQ(quake->GetPeriodMax(CAMERA_QUAKE_FX::TRANSLATION_Z), 1011);
    EXPECT_EQ(quake->GetChangeIntervalBase(CAMERA_QUAKE_FX::ROTATION_X), 1012);
    EXPECT_EQ(quake->GetChangeIntervalRange(CAMERA_QUAKE_FX::TRANSLATION_Z), 1023);
  }
  // Through the class's registered reader, with the base's duration.
  std::vector<uint8_t> bytes = EMBEDDED_DATA(CAMERA_QUAKE_FX::CLASS_ID)
                                   .Chunk("SCPT_FX", 1, BYTES().Int(1500))
                                   .Chunk("CAMQK_FX", 1, whole)
                                   .Get();
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  COM_INSTANCE read;
  ASSERT_TRUE(read.ReadEmbedded(stream, SCRIPT_FX_ABC::CLASS_ID));
  ASSERT_NE(CAMERA_QUAKE_FX::From(read), nullptr);
  EXPECT_EQ(CAMERA_QUAKE_FX::From(read)->GetDuration(), 1500);
  EXPECT_EQ(CAMERA_QUAKE_FX::From(read)->GetAmplitudeMax(CAMERA_QUAKE_FX::ROTATION_Z), 55.0f);
}

// Two makings of the same quake give the same image: the byte a channel
// block leaves after its silent flags is written as zero, whatever the
// memory the quake was made in held before.
TEST_F(CameraQuakeFxTest, AnImageCarriesNothingOfTheMemoryTheQuakeWasMadeIn) {
  for (const uint8_t before : {uint8_t{0x00}, uint8_t{0xFF}}) {
    alignas(CAMERA_QUAKE_FX) unsigned char room[sizeof(CAMERA_QUAKE_FX)];
    std::memset(room, before, sizeof(room));
    // Building in a prefilled buffer fixes what the memory held before: a byte the constructor and
    // the image writer both leave alone would come out as 0xFF in the second round.
    auto* quake = ::new (static_cast<void*>(room)) CAMERA_QUAKE_FX(CAMERA_QUAKE_FX::GetClassDescriptor(), nullptr);
    DATABANK_WRITER imageWriter;
    const int32_t object = imageWriter.AddObject(CAMERA_QUAKE_FX::CLASS_ID, 72, quake);
    // Placement new needs the destructor to be called by hand. It stands before the first ASSERT,
    // which returns from the test on failure and would otherwise skip it; the image has been taken
    // by then.
    quake->~CAMERA_QUAKE_FX();
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = imageWriter.Image(object);
    ASSERT_GE(image.size(), CAMERA_QUAKE_FX::IMAGE_SIZE);
    // The three silent flags take one byte each, so the byte at offset 3 from them is the one no
    // field writes.
    for (const uint32_t block : {CAMERA_QUAKE_FX::ROTATION_CHANNELS_OFFSET, CAMERA_QUAKE_FX::TRANSLATION_CHANNELS_OFFSET})
      EXPECT_EQ(image[block + offsetof(CAMERA_QUAKE_FX::CHANNELS, silent) + 3], 0) << "block at " << block << ", memory "
                                                                                  << int{before};
  }
}

TEST_F(CameraQuakeFxTest, TheImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, CAMERA_QUAKE_FX::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), CAMERA_QUAKE_FX::IMAGE_SIZE);
  constexpr int32_t kQuakeId = 71;
  std::vector<uint8_t> image;
  {
    DATABANK_WRITER imageWriter;
    CAMERA_QUAKE_FX quake(CAMERA_QUAKE_FX::GetClassDescriptor(), nullptr);
    quake.SetDuration(2500);
    quake.SetAmplitudeRange(CAMERA_QUAKE_FX::ROTATION_Z, 1.25f, 2.5f);
    quake.SetPeriodRange(CAMERA_QUAKE_FX::TRANSLATION_Z, 111, 222);
    quake.SetChangeInterval(CAMERA_QUAKE_FX::ROTATION_Y, 33, 44);
    // The old period is 0, so setting it scales no phase; the phase set next belongs to another
    // channel and is not affected either.
    quake.SetCurrentPeriod(CAMERA_QUAKE_FX::TRANSLATION_Y, 321);
    quake.SetPhaseTime(CAMERA_QUAKE_FX::ROTATION_X, 12.5f);
    const int32_t object = imageWriter.AddObject(CAMERA_QUAKE_FX::CLASS_ID, kQuakeId, &quake);
    ASSERT_GE(object, 0);
    image = imageWriter.Image(object);
    ASSERT_GE(image.size(), CAMERA_QUAKE_FX::IMAGE_SIZE);
    float value = 0.0f;
    // The stored bytes are checked at fixed offsets, because writing and reading back alone would
    // not notice a field that moved on both sides alike. The sixth float of the amplitudes is the
    // maximum of rotation Z.
    std::memcpy(&value, &image[CAMERA_QUAKE_FX::AMPLITUDES_OFFSET + 4 * 5], 4);
    EXPECT_EQ(value, 2.5f);
    int32_t word = 0;
    std::memcpy(&word, &image[CAMERA_QUAKE_FX::TRANSLATION_PERIODS_OFFSET + 4 * 5], 4);
    EXPECT_EQ(word, 222);
    // The current periods begin 36 bytes into the channel block at 4 bytes a channel, so
    // translation Y is the second.
    std::memcpy(&word, &image[CAMERA_QUAKE_FX::TRANSLATION_CHANNELS_OFFSET + 36 + 4], 4);
    EXPECT_EQ(word, 321);
    std::memcpy(&value, &image[CAMERA_QUAKE_FX::LAST_ORIENTATION_OFFSET + 12], 4);
    EXPECT_EQ(value, 1.0f);  // w of the identity
  }
  DATABANK_WRITER writer;
  // Only the bytes go into the second writer; the quake they came from is already destroyed, so
  // what is read below can come only from the image.
  ASSERT_GE(writer.AddImage(CAMERA_QUAKE_FX::CLASS_ID, kQuakeId, image), 0);
  m_database->AddObject(CAMERA_QUAKE_FX::CLASS_ID, kQuakeId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kQuakeId, CAMERA_QUAKE_FX::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* quake = dynamic_cast<CAMERA_QUAKE_FX*>(handle->GetInstance());
  ASSERT_NE(quake, nullptr);
  EXPECT_EQ(quake->GetDuration(), 2500);
  EXPECT_EQ(quake->GetAmplitudeMin(CAMERA_QUAKE_FX::ROTATION_Z), 1.25f);
  EXPECT_EQ(quake->GetAmplitudeMax(CAMERA_QUAKE_FX::ROTATION_Z), 2.5f);
  EXPECT_EQ(quake->GetPeriodMin(CAMERA_QUAKE_FX::TRANSLATION_Z), 111);
  EXPECT_EQ(quake->GetPeriodMax(CAMERA_QUAKE_FX::TRANSLATION_Z), 222);
  EXPECT_EQ(quake->GetChangeIntervalBase(CAMERA_QUAKE_FX::ROTATION_Y), 33);
  EXPECT_EQ(quake->GetChangeIntervalRange(CAMERA_QUAKE_FX::ROTATION_Y), 44);
  EXPECT_EQ(quake->GetCurrentPeriod(CAMERA_QUAKE_FX::TRANSLATION_Y), 321);
  EXPECT_EQ(quake->GetPhaseTime(CAMERA_QUAKE_FX::ROTATION_X), 12.5f);
  // Not set by the test: these show that the defaults survive the trip, and that a loaded quake
  // waits for Start().
  EXPECT_TRUE(quake->GetLastOrientation().IsIdentity());
  EXPECT_TRUE(quake->GetCameraReference().IsNull());
  EXPECT_FALSE(quake->IsRunning());
}

}  // namespace CAMERA_QUAKE_FX_TESTS
}  // namespace VYN::TEST
