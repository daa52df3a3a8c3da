// The movie sounds: fades, curves and group-2 ducking of the running
// sounds, level and pan of the mapped sounds from the listener's camera,
// the save and restore of running sounds, and the dump; on sound data stored
// in a databank and played through the sound service on OpenAL Soft's
// loopback device.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/Movie/MovieSounds.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/Streaming/PartitionWriter.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/Mapping.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "Platform/Sources/Audio.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/RestoredInstalls.h"
#include "TestKit/Sources/ScratchSaveFolder.h"
#include "TestKit/Sources/StoredStreamable.h"

namespace VYN::TEST::MOVIE_SOUNDS_TESTS {

using KSERV::SOUND_DATA;
using SINT::SCRIPT_SOUND;

// These tests drive the running and mapped sound lists by hand and read results back from two
// places: the script sound's level, and the volume or pan held by the loaded sound data for its
// play id. The fixture stores three short sounds, installs fresh lists and hands out script sounds
// that it keeps alive until teardown. A typical test plays a sound, advances UpdateRunningSounds
// by a chosen number of milliseconds or calls UpdateSoundListener, then compares truncated integer
// levels. Time moves by these explicit steps, so the expected values do not depend on the speed of
// the machine.
constexpr int32_t kMovieSoundRate = 22050;
// Three sounds of 3 s each.
constexpr int32_t kMovieSoundIds[] = {61, 63, 65};
// Offset table ids, paired by index with kMovieSoundIds: sound 61 is stored with table 62, and so
// on.
constexpr int32_t kMovieSoundTables[] = {62, 64, 66};

class MovieSoundsTest : public DATABANK_TEST {
 protected:
  // Loopback mode is switched on before the sound service is destroyed and created again, because
  // the device is chosen when the service opens it. The sounds are stored even if no device
  // opened; m_hasSound then makes the tests skip themselves.
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    FAKE_TIME::Install(0.0f)->UpdateAt(0.0f);
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(true, 44100);
    SOUND_SERVICE::Destroy();
    m_hasSound = SOUND_SERVICE::Instance()->GetSoundManager() != nullptr;
    for (size_t i = 0; i < std::size(kMovieSoundIds); ++i) StoreSound(kMovieSoundIds[i], kMovieSoundTables[i], 3.0f);
    SINT::InstallMovieSounds();
  }
  // Runs after skipped tests too. The order goes from users to what they use: the lists drop their
  // references, then the script objects go, then the sound service, and last the class handles and
  // the databank. Releasing the databank earlier would leave sounds pointing at data that is gone.
  void TearDown() override {
    SINT::ClearMovieSoundLists();
    SINT::MOVIE_SOUND_LISTS::Install(nullptr);
    m_objects.clear();
    if (SINT::DISPLAY::GetInstancePointer() != nullptr) SINT::DISPLAY::DeleteInstance();
    SOUND_SERVICE::Destroy();
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(false);
    UnloadEverything();
    DropClassHandles(SCRIPT_SOUND::GetClassDescriptor());
    DropClassHandles(SOUND_DATA::GetClassDescriptor());
    DropClassHandles(KSERV::SOUND_OFFSET::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }

  // A mono 16-bit PCM sound of the length, one partition.
  void StoreSound(int32_t objectId, int32_t tableId, float seconds) {
    KCOM::PARTITION_WRITER writer;
    // Two bytes per sample, so 3 s at 22050 Hz gives 132,300 bytes. The same count goes into the
    // header, which has to agree with the partition's contents.
    const int32_t bytes = static_cast<int32_t>(seconds * kMovieSoundRate) * 2;
    std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
    for (int32_t i = 0; i + 1 < bytes; i += 2) {
      // The byte offset i advances by 2, so the phase grows by 0.06 per sample, a tone of about
      // 210 Hz.
      const auto v = static_cast<int16_t>(6000.0 * std::sin(i * 0.03));
      std::memcpy(&pcm[static_cast<size_t>(i)], &v, 2);
    }
    writer.AddPartitionStream(0.0f, seconds)->PutBytes(pcm.data(), bytes);
    STORED_STREAMABLE object{SOUND_DATA::CLASS_ID, objectId, KSERV::SOUND_OFFSET::CLASS_ID, tableId, seconds,
                             seconds, "HEADER", BYTES().Int(0).Int(bytes).Byte(0).Int(kMovieSoundRate).Int(16).Get()};
    ASSERT_TRUE(StoreWrittenStreamable(*m_database, writer, object));
  }

  // A script sound bound by id to the stored sound of that index.
  SCRIPT_SOUND* NewSound(int32_t index = 0) {
    // m_objects holds the reference, so the raw pointer returned stays valid until TearDown. Only
    // the data's id is set here; the data reference stays null until a play or GetSoundData binds
    // it. The index must be 0 to 2.
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNew(SCRIPT_SOUND::CLASS_ID, VYN_STRING("")));
    m_objects.push_back(reference);
    auto* sound = dynamic_cast<SCRIPT_SOUND*>(reference.GetCommunicatorNoArgs());
    if (sound != nullptr) sound->SetSoundDataId(SOUND_DATA::CLASS_ID, kMovieSoundIds[index]);
    return sound;
  }
  // Puts the sound's data in sound group 2 (the data is bound first).
  static void MakeGroup2(SCRIPT_SOUND* sound) {
    // The group is set on the sound data, not on the script sound, so the ducking tests give each
    // sound a different index. A failed assertion here leaves this helper but not the calling
    // test.
    SOUND_DATA* data = sound->GetSoundData();
    ASSERT_NE(data, nullptr);
    data->SetGroup2();
  }
  // What the sound service was given for the sound's instance (the level x
  // 1.4, capped at 127).
  static int32_t ServiceVolume(SCRIPT_SOUND* sound) {
    return sound->GetLoadedSoundData()->GetVolume(sound->GetPlayId());
  }
  // Looked up afresh at each use, since a new play replaces the record and an update can drop it.
  // A negative fadeElapsed in the record means that no fade is running.
  static SINT::RUNNING_SOUND* RecordOf(const SCRIPT_SOUND* sound) {
    return SINT::GetRunningSound(SINT::FindRunningSound(sound));
  }

  // A script viewport looking from the origin along +z (right is +x).
  COM_INSTANCE NewListener() {
    COM_INSTANCE viewport = SINT::SCRIPT_VIEWPORT::Create();
    COM_INSTANCE camera = SINT::SCRIPT_CAMERA::Create();
    m_objects.push_back(viewport);
    m_objects.push_back(camera);
    SINT::SCRIPT_CAMERA::From(camera)->SetGlobalPosition(POINT3D(0.0f, 0.0f, 0.0f));
    SINT::SCRIPT_VIEWPORT::From(viewport)->SetCamera(camera);
    return viewport;
  }

  // The program's sound lists, put back once the test's are gone.
  RESTORED_INSTALLS<SINT::MOVIE_SOUND_LISTS> m_programSoundLists;
  // Owns the objects of the test. Some tests also rely on back() being the object created last.
  std::vector<COM_INSTANCE> m_objects;
  bool m_hasSound = false;
};

// GTEST_SKIP returns from the function it stands in, so this has to be used directly in the test
// body, before anything that needs a device.
#define REQUIRE_LOOPBACK() \
  if (!m_hasSound) GTEST_SKIP() << "OpenAL Soft's loopback device did not open"

// ---------------------------------------------------------------- fades

TEST_F(MovieSoundsTest, FadesInterpolateTruncatedAndEndOnTheirTarget) {
  REQUIRE_LOOPBACK();
  struct CASE {
    const char* what;
    int32_t fadeIn;        // the sound's fade-in at Play (0: none)
    int32_t level;         // the sound's level at Play
    int32_t fadeMs;        // a fade started after Play (-1: none)
    int32_t target;
    bool fromCurrent;
    float step;            // milliseconds per update
    std::vector<int32_t> levels;  // after each update
  };
  // Each level is start + (target - start) x elapsed / fade time, truncated. In the third case 100
  // falls to 20 over 400 ms, so 100 ms gives 100 - 80 x 100 / 400 = 80. A repeated last value
  // checks that a finished fade holds its target.
  const CASE cases[] = {
      {"1000 ms from 0 to 100", 0, 0, 1000, 100, true, 250.0f, {25, 50, 75, 100, 100}},
      {"a fade from 0 whatever the level", 0, 90, 1000, 100, false, 500.0f, {50, 100}},
      {"downwards from the current level", 0, 100, 400, 20, true, 100.0f, {80, 60, 40, 20}},
      {"0 ms: at once", 0, 40, 0, 77, true, 100.0f, {77, 77}},
      {"a fade-in of 500 from silence", 500, 80, -1, 0, false, 125.0f, {20, 40, 60, 80, 80}},
  };
  for (const CASE& c : cases) {
    SCRIPT_SOUND* sound = NewSound();
    sound->PlayWithFade(false, 1, c.fadeIn, 0, c.level, 0);
    ASSERT_TRUE(sound->IsPlaying()) << c.what;
    ASSERT_TRUE(SINT::HasRunningSound(sound)) << c.what;
    if (c.fadeMs >= 0) SINT::StartSoundFade(sound, c.fadeMs, c.target, c.fromCurrent);
    // A fade of zero length must not wait for an update, nor divide by its length: the level is
    // already the target and the record shows no fade before the first step.
    if (c.fadeMs == 0) {
      EXPECT_EQ(sound->GetLevel(), c.target) << c.what << ": set at once";
      EXPECT_LT(RecordOf(sound)->fadeElapsed, 0.0f) << c.what << ": no fade runs";
    }
    for (size_t i = 0; i < c.levels.size(); ++i) {
      SINT::UpdateRunningSounds(c.step);
      EXPECT_EQ(sound->GetLevel(), c.levels[i]) << c.what << ", update " << i + 1;
      // The service gets the scaled level: 50 becomes 70, 77 becomes 107 after truncation, and 100
      // would become 140 but is capped at 127.
      EXPECT_EQ(ServiceVolume(sound), std::min(127, static_cast<int32_t>(c.levels[i] * 1.4f)))
          << c.what << ", update " << i + 1;
    }
    EXPECT_LT(RecordOf(sound)->fadeElapsed, 0.0f) << c.what << ": the fade ended";
    // Stop through the script sound takes the record away at once; no update is needed in between.
    sound->Stop();
    EXPECT_FALSE(SINT::HasRunningSound(sound)) << c.what;
  }
}

TEST_F(MovieSoundsTest, AStoppedSoundLosesItsRecordAPausedOneKeepsIt) {
  REQUIRE_LOOPBACK();
  SCRIPT_SOUND* paused = NewSound(0);
  SCRIPT_SOUND* ended = NewSound(1);
  paused->Play();
  ended->Play();
  SINT::StartSoundFade(paused, 1000, 0, true);
  SINT::UpdateRunningSounds(100.0f);
  paused->Pause();
  // Stopped under the list (as an instance that ends by itself).
  ended->GetLoadedSoundData()->Stop(ended->GetPlayId());
  // This update has to tell the two silent sounds apart: the one that ended is dropped, while the
  // paused one keeps its record without its fade time advancing.
  SINT::UpdateRunningSounds(100.0f);
  ASSERT_TRUE(SINT::HasRunningSound(paused));
  EXPECT_FALSE(SINT::HasRunningSound(ended));
  EXPECT_FLOAT_EQ(RecordOf(paused)->fadeElapsed, 100.0f) << "a paused sound's fade holds";
  paused->Resume();
  SINT::UpdateRunningSounds(100.0f);
  EXPECT_FLOAT_EQ(RecordOf(paused)->fadeElapsed, 200.0f);
}

// A second play of a sound replaces its record: curves and fade start again.
TEST_F(MovieSoundsTest, APlayReplacesTheRecordOfTheSound) {
  REQUIRE_LOOPBACK();
  SCRIPT_SOUND* sound = NewSound();
  sound->Play();
  SINT::StartSoundFade(sound, 1000, 10, true);
  SINT::UpdateRunningSounds(300.0f);
  sound->PlayWithFade(false, 1, 0, 0, 70, 0);
  EXPECT_EQ(SINT::GetRunningSoundCount(), 1);
  EXPECT_LT(RecordOf(sound)->fadeElapsed, 0.0f);
  EXPECT_EQ(RecordOf(sound)->position, 0.0);
  // If the old fade had survived the second play, this step would pull the level towards 10. It
  // stays at the 70 given to that play.
  SINT::UpdateRunningSounds(300.0f);
  EXPECT_EQ(sound->GetLevel(), 70);
}

// The frame step takes the game time step; while the render window exists
// and is inactive nothing advances, and the fade resumes where it was.
TEST_F(MovieSoundsTest, TheFrameStepHoldsWhileTheApplicationIsInactive) {
  REQUIRE_LOOPBACK();
  FAKE_TIME* time = FAKE_TIME::Install(1000.0f);
  time->UpdateAt(1000.0f);
  SCRIPT_SOUND* sound = NewSound();
  sound->PlayWithFade(false, 0, 0, 0, 0, 0);
  // The fade is long so that one frame cannot finish it. Even 50 ms would raise the level by just
  // 127 x 50 / 100000 = 0.06, which truncates to 0, so the test reads the elapsed time instead of
  // the level.
  SINT::StartSoundFade(sound, 100000, 127, true);
  time->UpdateAt(1050.0f);
  const float step = SINT::GetGameTimeStepMs();
  ASSERT_GT(step, 0.0f);
  RENDER_MANAGER::Create();
  RENDER_MANAGER::Instance()->GetRenderContext()->SetMinimized(true);
  SINT::UpdateMovieSounds();
  EXPECT_FLOAT_EQ(RecordOf(sound)->fadeElapsed, 0.0f);
  // With the render manager gone, the application counts as active again. The next update adds the
  // step once: the time that passed while minimized is not made up afterwards.
  RENDER_MANAGER::Release();
  SINT::UpdateMovieSounds();
  EXPECT_FLOAT_EQ(RecordOf(sound)->fadeElapsed, step);
}

// ---------------------------------------------------------------- curves

TEST_F(MovieSoundsTest, CurvesAreFollowedOverThePlayPositionAndRestartWhenItWraps) {
  REQUIRE_LOOPBACK();
  SCRIPT_SOUND* sound = NewSound();
  MAPPING volume;
  // The curves run over the relative position, 0 at the start and 1 at the end. The volume rises
  // in a straight line through the key at the middle, and the pan goes from -1 (left) to 1
  // (right).
  volume.Reset(0.0f, 1.0f);
  volume.AddKey(0.5f, 0.5f);
  MAPPING pan;
  pan.Reset(-1.0f, 1.0f);
  sound->PlayWithCurves(false, 0, &volume, &pan, 0);
  ASSERT_TRUE(sound->IsPlaying());
  EXPECT_EQ(sound->GetLevel(), 0) << "the volume curve at 0";
  // Curve copies: the caller's curves may go.
  volume.Reset(1.0f, 1.0f);
  // The 3,000 ms sound in steps of 750 ms: the curves are read at the
  // position before each step.
  struct STEP {
    int32_t level;
    int32_t pan;
  };
  // At 750 of 3,000 ms the volume is 0.25 x 127 = 31.75, cut to 31, and the pan is -1 + 2 x 0.25 =
  // -0.5, given as -50. The fifth update still reads the curves at their end, 3,000 ms. The step
  // then passes the end and the position restarts at 0, not at the 750 ms left over, otherwise the
  // sixth level would be 31 again.
  const STEP steps[] = {{0, -100}, {31, -50}, {63, 0}, {95, 50}, {127, 100}, {0, -100}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    SINT::UpdateRunningSounds(750.0f);
    EXPECT_EQ(sound->GetLevel(), steps[i].level) << "update " << i + 1;
    EXPECT_EQ(sound->GetLoadedSoundData()->GetPan(sound->GetPlayId()), steps[i].pan) << "update " << i + 1;
  }
  // A volume curve takes precedence over a fade.
  SINT::StartSoundFade(sound, 100, 120, true);
  // The fade's 100 ms would be over within this step and leave 120. The 31 is the volume curve at
  // 750 ms, one step after the restart.
  SINT::UpdateRunningSounds(750.0f);
  EXPECT_EQ(sound->GetLevel(), 31);
}

// ---------------------------------------------------------------- ducking

TEST_F(MovieSoundsTest, ASecondGroup2SoundDucksTheFirstAndItsEndRestoresIt) {
  REQUIRE_LOOPBACK();
  SCRIPT_SOUND* first = NewSound(0);
  SCRIPT_SOUND* second = NewSound(1);
  SCRIPT_SOUND* other = NewSound(2);
  MakeGroup2(first);
  MakeGroup2(second);
  first->PlayWithFade(false, 0, 0, 0, 100, 0);
  other->PlayWithFade(false, 0, 0, 0, 90, 0);
  SINT::UpdateRunningSounds(100.0f);
  EXPECT_EQ(first->GetLevel(), 100) << "no duck: the only group-2 sound";

  // Starting another group-2 sound is what begins the duck. Half of the 2,000 ms takes the first
  // sound from 100 to 100 - 90 / 2 = 55.
  second->PlayWithFade(false, 0, 0, 0, 120, 0);
  // Down to 10 over 2,000 ms.
  for (const int32_t expected : {55, 10, 10}) {
    SINT::UpdateRunningSounds(1000.0f);
    EXPECT_EQ(first->GetLevel(), expected);
  }
  EXPECT_EQ(second->GetLevel(), 120) << "the newest one plays on";
  EXPECT_EQ(other->GetLevel(), 90) << "other groups do not duck";

  // Stopping the newest group-2 sound starts a fade back on the one before it, to the level it had
  // before the duck: from 10, half way is 10 + 90 / 2 = 55.
  second->Stop();
  for (const int32_t expected : {55, 100}) {
    SINT::UpdateRunningSounds(1000.0f);
    EXPECT_EQ(first->GetLevel(), expected) << "back to its level over 2,000 ms";
  }
}

TEST_F(MovieSoundsTest, StoppingAGroup2SoundThatIsNotTheLastRestoresNothing) {
  REQUIRE_LOOPBACK();
  SCRIPT_SOUND* first = NewSound(0);
  SCRIPT_SOUND* second = NewSound(1);
  MakeGroup2(first);
  MakeGroup2(second);
  first->PlayWithFade(false, 0, 0, 0, 100, 0);
  second->PlayWithFade(false, 0, 0, 0, 100, 0);
  SINT::UpdateRunningSounds(2000.0f);
  ASSERT_EQ(first->GetLevel(), 10);
  // The sound stopped here is the ducked one, and the newest was never lowered. A restoring fade
  // on it would show as a fadeElapsed of zero or more even though its level stayed at 100.
  first->Stop();
  SINT::UpdateRunningSounds(1000.0f);
  EXPECT_EQ(second->GetLevel(), 100);
  EXPECT_LT(RecordOf(second)->fadeElapsed, 0.0f);
}

// ---------------------------------------------------------------- mapped sounds

TEST_F(MovieSoundsTest, MappedSoundsTakeLevelAndPanFromTheListenersCamera) {
  REQUIRE_LOOPBACK();
  const COM_INSTANCE listener = NewListener();
  SINT::SetSoundListener(listener);
  ASSERT_EQ(SINT::GetSoundListener(), listener);
  struct CASE {
    float x, y, z, attenuation;
    int32_t level, pan;
  };
  // The levels fit 127 / (1 + attenuation x (distance / 100)^2), truncated: a distance of 200
  // gives 127 / 5 = 25, and 100 with an attenuation of 3 gives 127 / 4 = 31. Pan depends on the
  // side alone, so a sound straight behind is centred like one ahead.
  const CASE cases[] = {
      {0.0f, 0.0f, 100.0f, 1.0f, 63, 0},    // ahead
      {0.0f, 0.0f, -100.0f, 1.0f, 63, 0},   // behind
      {100.0f, 0.0f, 0.0f, 1.0f, 63, 20},   // to the right
      {-100.0f, 0.0f, 0.0f, 1.0f, 63, -20}, // to the left
      {0.0f, 0.0f, 200.0f, 1.0f, 25, 0},    // 127 / 5
      {0.0f, 100.0f, 0.0f, 3.0f, 31, 0},    // 127 / 4, above
      {0.0f, 0.0f, 0.0f, 1.0f, 127, 0},     // at the listener
  };
  for (const CASE& c : cases) {
    SCRIPT_SOUND* sound = NewSound();
    sound->PlayAtPoint(false, 0, c.x, c.y, c.z, c.attenuation);
    ASSERT_TRUE(SINT::HasMappedSound(sound)) << c.x << " " << c.y << " " << c.z;
    EXPECT_LE(ServiceVolume(sound), 1) << "started at level 0";
    // Level and pan are worked out here, not at the play. Until this call a mapped sound is
    // silent, so a sound is not heard at full level before its place is known.
    SINT::UpdateSoundListener();
    EXPECT_EQ(sound->GetLevel(), c.level) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(sound->GetLoadedSoundData()->GetPan(sound->GetPlayId()), c.pan) << c.x << " " << c.y << " " << c.z;
    sound->Stop();
    SINT::UpdateSoundListener();
    EXPECT_FALSE(SINT::HasMappedSound(sound)) << "a stopped sound loses its record";
  }
  // Mapped onto a script entity (here a script camera), the sound follows
  // the entity's place.
  COM_INSTANCE entity = SINT::SCRIPT_CAMERA::Create();
  m_objects.push_back(entity);
  SINT::SCRIPT_CAMERA::From(entity)->SetGlobalPosition(POINT3D(-100.0f, 0.0f, 0.0f));
  SCRIPT_SOUND* following = NewSound();
  following->PlayMapped(false, 0, entity, 1.0f, 0);
  SINT::UpdateSoundListener();
  EXPECT_EQ(following->GetLevel(), 63);
  EXPECT_EQ(following->GetLoadedSoundData()->GetPan(following->GetPlayId()), -20);
  // The place is read from the entity at each listener update, so moving it needs no new play: the
  // level drops from 63 to 25 and the pan returns to the centre.
  SINT::SCRIPT_CAMERA::From(entity)->SetGlobalPosition(POINT3D(0.0f, 0.0f, 200.0f));
  SINT::UpdateSoundListener();
  EXPECT_EQ(following->GetLevel(), 25);
  EXPECT_EQ(following->GetLoadedSoundData()->GetPan(following->GetPlayId()), 0);
  following->Stop();

  // Anything but a script viewport leaves the listener as it is; without
  // attenuation nothing is mapped.
  SINT::SetSoundListener(m_objects.back());
  // The object just passed was the last one made, the sound called following, so it is valid but
  // no viewport.
  EXPECT_EQ(SINT::GetSoundListener(), listener);
  SCRIPT_SOUND* unmapped = NewSound();
  unmapped->PlayAtPoint(false, 0, 1.0f, 2.0f, 3.0f, 0.0f);
  EXPECT_FALSE(SINT::HasMappedSound(unmapped));
}

TEST_F(MovieSoundsTest, AMappedSoundWithoutAPlaceLosesItsRecordAndStopsAPausedOneStays) {
  REQUIRE_LOOPBACK();
  SINT::SetSoundListener(NewListener());
  // An object that is no script entity gives the record no place.
  COM_INSTANCE target(SINT::ADDRESS::GetClassDescriptor()->CreateInstance());
  m_objects.push_back(target);
  SCRIPT_SOUND* lost = NewSound(0);
  // A record is made although the target has no place; that is found out at the next listener
  // update, which removes the record and stops the sound.
  lost->PlayMapped(false, 0, target, 1.0f, 0);
  ASSERT_TRUE(SINT::HasMappedSound(lost));
  SCRIPT_SOUND* paused = NewSound(1);
  paused->PlayAtPoint(false, 0, 0.0f, 0.0f, 50.0f, 1.0f);
  paused->Pause();
  SINT::UpdateSoundListener();
  EXPECT_FALSE(SINT::HasMappedSound(lost));
  EXPECT_FALSE(lost->IsPlaying()) << "removing the record stopped it";
  EXPECT_TRUE(SINT::HasMappedSound(paused));
  // Removing the records of an object stops its sounds; the lists' clear
  // leaves them playing.
  SCRIPT_SOUND* followed = NewSound(2);
  followed->PlayMapped(false, 0, target, 1.0f, 0);
  SINT::RemoveMappedSounds(target);
  EXPECT_FALSE(followed->IsPlaying());
  // Resumed before the clear, since a paused sound does not count as playing and could not show
  // that the clear left it alone.
  paused->Resume();
  SINT::ClearMovieSoundLists();
  EXPECT_EQ(SINT::GetMappedSoundCount(), 0);
  EXPECT_EQ(SINT::GetRunningSoundCount(), 0);
  EXPECT_TRUE(paused->IsPlaying());
  EXPECT_TRUE(SINT::GetSoundListener().IsNull()) << "no reference is kept past the clear-all";
}

// ---------------------------------------------------------------- save and restore

TEST_F(MovieSoundsTest, ASaveMidFadeRestoresTheLevelAndFadesOnOverTheTimeLeft) {
  REQUIRE_LOOPBACK();
  SCRIPT_SOUND* sound = NewSound(1);
  GUID identifier;
  identifier.Set(0x11111111u, 0x22223333u, 0x44445555u, 0x66667777u);
  sound->SetGuid(identifier);
  SCRIPT_SOUND* anonymous = NewSound(2);
  anonymous->Play();
  sound->PlayWithFade(false, 2, 0, 0, 0, 0);
  SINT::StartSoundFade(sound, 1000, 100, true);
  // The fade has run 400 of its 1,000 ms, so the level is 40 and 600 ms remain. These are the
  // values the restore has to reproduce.
  SINT::UpdateRunningSounds(400.0f);
  ASSERT_EQ(sound->GetLevel(), 40);

  KCORE::MEM_STREAM block;
  SINT::SaveMovieSounds(block);
  // A count of 4 bytes, then 48 bytes for the record: 16 for the identifier, seven integers (28)
  // and one float (4). A sound without an identifier could not be found again, so it is left out.
  EXPECT_EQ(block.GetSize(), 4 + 48) << "only the sound with an identifier";

  // A new session: the sound is idle and bound to nothing.
  sound->Stop();
  // Both the reference and the id are cleared and the level is set to another value, so that the
  // data, the loop count and the level checked below have to come from the block.
  sound->SetSoundData(COM_INSTANCE());
  sound->SetSoundDataId(0, 0);
  sound->SetLevel(64);
  SINT::ClearMovieSoundLists();

  block.SetModeRead();
  block.Rewind();
  SINT::RestoreMovieSounds(block);
  ASSERT_TRUE(sound->IsPlaying());
  EXPECT_EQ(sound->GetSoundDataReference().GetHandle()->GetObjectId(), kMovieSoundIds[1]);
  EXPECT_EQ(sound->GetLoopCount(), 2);
  EXPECT_EQ(sound->GetLevel(), 40) << "at its saved level";
  ASSERT_NE(RecordOf(sound), nullptr);
  EXPECT_EQ(RecordOf(sound)->fadeTime, 600) << "the time that was left";
  // The restored fade starts from the saved 40 and has 600 ms to reach 100, so 300 ms gives 40 +
  // 60 x 300 / 600 = 70.
  SINT::UpdateRunningSounds(300.0f);
  EXPECT_EQ(sound->GetLevel(), 70);
  SINT::UpdateRunningSounds(300.0f);
  EXPECT_EQ(sound->GetLevel(), 100);
}

// Through a world's state in the current save game: the block follows the
// world's record; a key that was never saved restarts nothing.
TEST_F(MovieSoundsTest, AWorldsStateCarriesTheRunningSounds) {
  REQUIRE_LOOPBACK();
  SCRATCH_SAVE_FOLDER scratch;
  // The scratch folder is entered before the game is created and left after the manager is
  // deleted, so the slot is written and read inside it.
  scratch.Enter("vyn-movie-sounds-");
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::Instance();
  manager->GetStorage().SetCurrentUser(VYN_STRING("player"));
  ASSERT_EQ(manager->GetStorage().NewGame(VYN_STRING("slot")), 1);
  COM_INSTANCE worldReference;
  ASSERT_TRUE(worldReference.CreateNewFromDescriptor(SINT::WORLD::GetClassDescriptor(), VYN_STRING("")));
  m_objects.push_back(worldReference);
  SINT::WORLD* world = SINT::WORLD::From(worldReference);
  SCRIPT_SOUND* sound = NewSound(0);
  GUID identifier;
  identifier.Set(5u, 6u, 7u, 8u);
  sound->SetGuid(identifier);
  sound->PlayWithFade(false, 0, 0, 0, 90, 0);
  world->SaveState(VYN_STRING("world"), 1);
  ASSERT_NE(manager->GetSection(VYN_STRING("world"), false), nullptr);
  sound->Stop();
  // Clearing the lists as well as stopping the sound means that the running record found at the
  // end was built by LoadState.
  SINT::ClearMovieSoundLists();

  world->LoadState(VYN_STRING("world"), 99);
  EXPECT_FALSE(sound->IsPlaying()) << "a missing key restores nothing";
  world->LoadState(VYN_STRING("world"), 1);
  EXPECT_TRUE(sound->IsPlaying());
  EXPECT_EQ(sound->GetLevel(), 90);
  EXPECT_TRUE(SINT::HasRunningSound(sound));
  SAVE_GAME_MANAGER::DeleteInstance();
  scratch.Leave();
}

TEST_F(MovieSoundsTest, DamagedSavedSoundsRestoreNothingWrong) {
  REQUIRE_LOOPBACK();
  SCRIPT_SOUND* sound = NewSound();
  GUID identifier;
  identifier.Set(1u, 2u, 3u, 4u);
  sound->SetGuid(identifier);
  GUID unknown;
  unknown.Set(9u, 9u, 9u, 9u);
  // A saved record's bytes, as SaveMovieSounds writes them.
  auto record = [](const GUID& id, int32_t classId, int32_t objectId, float elapsed) {
    KCORE::MEM_STREAM stream;
    id.Write(stream);
    stream.PutInt(50).PutInt(1).PutInt(classId).PutInt(objectId).PutInt(0).PutInt(50).PutInt(1000);
    stream.PutFloat(elapsed);
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.GetSize()));
    stream.SetModeRead();
    stream.Rewind();
    stream.GetBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
  };
  // The count is given apart from the records, so that it can disagree with them.
  auto block = [](int32_t count, const std::vector<uint8_t>& records) {
    std::vector<uint8_t> bytes = BYTES().Int(count).Get();
    bytes.insert(bytes.end(), records.begin(), records.end());
    return bytes;
  };
  const std::vector<uint8_t> other = record(identifier, 2117, kMovieSoundIds[0], -1.0f);
  const std::vector<uint8_t> whole = record(identifier, SOUND_DATA::CLASS_ID, kMovieSoundIds[0], -1.0f);
  struct CASE {
    const char* what;
    std::vector<uint8_t> block;
  };
  // Apart from its count, the negative-count case holds a complete, valid record, so reading even
  // one record would start the sound. The cut record is one byte short of 48. In the last case the
  // identifier matches a living sound, but the class is not that of sound data, so nothing may be
  // bound.
  const CASE cases[] = {
      {"empty", {}},
      {"a count without records", BYTES().Int(1000000).Get()},
      {"a negative count", block(-5, whole)},
      {"a record cut short", block(1, std::vector<uint8_t>(whole.begin(), whole.begin() + 47))},
      {"an identifier no sound has", block(1, record(unknown, SOUND_DATA::CLASS_ID, kMovieSoundIds[0], 10.0f))},
      {"an id of another class", block(1, other)},
  };
  for (const CASE& c : cases) {
    KCORE::MEM_STREAM stream;
    // Nothing is written for the empty case, where data() may be null.
    if (!c.block.empty()) stream.PutBytes(c.block.data(), static_cast<int32_t>(c.block.size()));
    stream.SetModeRead();
    stream.Rewind();
    SINT::RestoreMovieSounds(stream);
    EXPECT_FALSE(sound->IsPlaying()) << c.what;
    // NewSound set just an id, so the reference is still null unless a restore bound something.
    // The same sound serves all cases, so a wrong restore would show here.
    EXPECT_TRUE(sound->GetSoundDataReference().IsNull()) << c.what;
    EXPECT_EQ(SINT::GetRunningSoundCount(), 0) << c.what;
  }
}

// ---------------------------------------------------------------- dump

TEST_F(MovieSoundsTest, TheDumpDescribesBothListsWithSixFieldsALine) {
  REQUIRE_LOOPBACK();
  SINT::SetSoundListener(NewListener());
  SCRIPT_SOUND* running = NewSound(0);
  running->PlayWithFade(false, 3, 0, 0, 45, 0);
  SCRIPT_SOUND* mapped = NewSound(1);
  // Mapped sounds start at level 0 and keep their stored level until the
  // listener's update.
  mapped->PlayAtPoint(false, 2, 0.0f, 0.0f, 10.0f, 1.0f);
  // A paused sound does not count as playing, so its line reads both Stopped and Paused.
  mapped->Pause();
  VYN_STRING text;
  SINT::DumpMovieSounds("> ", text);
  // The first heading lists the running sounds and the second those placed by PlayAtPoint; each
  // sound appears in one list. The last two fields are the level and the loop count: 45 and 3 as
  // given to the play, then the untouched level 64 and 2.
  EXPECT_EQ(std::string(text.GetBuffer()),
            "> "
            " -> Mapped sounds (1) :\n"
            ">  (Playing) (Not paused) (FX) (45) (3)\n"
            "> "
            " -> 3D sounds (1) :\n"
            ">  (Stopped) (Paused) (FX) (64) (2)\n");
}

}  // namespace VYN::TEST::MOVIE_SOUNDS_TESTS
