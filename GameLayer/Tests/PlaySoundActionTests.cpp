// The movie's sound play action: the curves that "MSA_CHK" versions 1 to 4
// build over the play time (once the sound data is loaded), the other chunk
// fields, the start of a script sound heard on OpenAL Soft's loopback
// device, the prepared and released marks, the forced load of IsReady, the
// dependencies, the script methods and the stored image; on sound data
// stored as a databank holds it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MovieEvent.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/Movie/MovieSounds.h"
#include "GameLayer/Sources/Movie/PlaySoundAction.h"
#include "GameLayer/Sources/Movie/RunningMovies.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/Streaming/PartitionWriter.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Mapping.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "Platform/Sources/Audio.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/RestoredInstalls.h"
#include "TestKit/Sources/StoredStreamable.h"

namespace VYN::TEST::PLAY_SOUND_ACTION_TESTS {

using KSERV::SOUND_DATA;
using SINT::PLAY_SOUND_ACTION;
using SINT::SCRIPT_SOUND;

// Frames per second of the stored PCM. StoreSound turns seconds into bytes with it: 3 s are 66,150
// samples of two bytes, so 132,300 bytes.
constexpr int32_t kRate = 22050;
// A sound of 3 s and one of 1 s, each one partition; a streamed one of two
// partitions of 0.5 s.
constexpr int32_t kLongSound = 71;
// The sound ids lie two apart because StoreSound gives each sound's offset table the id after it:
// 71 goes with 72, 73 with 74 and 75 with 76. A new sound needs two free ids.
constexpr int32_t kShortSound = 73;
constexpr int32_t kStreamedSound = 75;
constexpr const char* kShortSoundName = "door_creak";

// The chunk bodies of each version.
std::vector<uint8_t> V1(int32_t loops, int32_t level, int32_t fadeIn, int32_t classId, int32_t objectId) {
  // Five 32-bit fields, 20 bytes in all; the test of refused chunks passes 19 to fall one byte
  // short.
  return BYTES().Int(loops).Int(level).Int(fadeIn).Int(classId).Int(objectId).Get();
}
// The version 2 body puts the pan, one flag byte and the fade-out behind the version 1 fields: 20
// + 4 + 1 + 4 = 29 bytes. Because of the single byte, whatever later versions append starts at an
// odd offset. It returns the builder, so that callers can wrap it in Raw and add the fields of
// versions 3 and 4.
BYTES V2(int32_t loops, int32_t level, int32_t fadeIn, int32_t objectId, int32_t pan, bool flag, int32_t fadeOut) {
  BYTES body;
  body.Raw(V1(loops, level, fadeIn, SOUND_DATA::CLASS_ID, objectId)).Int(pan).Byte(flag ? 1 : 0).Int(fadeOut);
  return body;
}
std::vector<uint8_t> Chunk(int32_t version, const std::vector<uint8_t>& body) {
  return OBJECT_DATA().Chunk("MSA_CHK", version, body).Get();
}

// The fixture stores three sounds in the test database and, where it can, runs the sound service
// on a loopback device, so that a test reads back what would be heard. Objects made through New
// stay referenced in m_objects until TearDown, which is why the helpers can hand out plain
// pointers. Nothing advances by itself: sound moves on in Levels, and game time and movies in
// MovieFrames.
class PlaySoundActionTest : public DATABANK_TEST {
 protected:
  // The base class comes first, since StoreSound writes into its m_database. The loopback mode is
  // set before the sound service is destroyed and fetched anew, because the device is opened by
  // the new service and has to be opened in that mode.
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A function-local static runs its initialiser once in the process, at the first test's SetUp;
    // later tests find the class descriptors registered.
    static const bool initialised = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    m_time = FAKE_TIME::Install(0.0f);
    m_time->UpdateAt(0.0f);
    // At 44,100 Hz a frame of 10 ms is 441 samples per channel, the count that Levels renders. The
    // two have to change together.
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(true, 44100);
    SOUND_SERVICE::Destroy();
    // Without a sound manager the tests that listen are skipped, while the others still run, as
    // they need only the stored data.
    m_hasSound = SOUND_SERVICE::Instance()->GetSoundManager() != nullptr;
    StoreSound(kLongSound, {3.0f}, "");
    StoreSound(kShortSound, {1.0f}, kShortSoundName);
    StoreSound(kStreamedSound, {0.5f, 0.5f}, "");
    SINT::InstallMovieSounds();
  }
  // The order goes from users to what they use: movies stop first, then the script sounds while
  // the sound service still exists, then the lists and the references, and the service after them.
  // The handles are dropped and the base class torn down once no test object refers to the data
  // any more.
  void TearDown() override {
    SINT::ClearRunningMovies();
    for (const COM_INSTANCE& held : m_objects)
      if (auto* sound = dynamic_cast<SCRIPT_SOUND*>(held.GetHandle()->GetInstance())) sound->Stop();
    SINT::ClearMovieSoundLists();
    // The test's lists are uninstalled here; m_programSoundLists puts the earlier ones back when
    // the fixture itself is destroyed, which is after TearDown.
    SINT::MOVIE_SOUND_LISTS::Install(nullptr);
    m_objects.clear();
    SOUND_SERVICE::Destroy();
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(false);
    UnloadEverything();
    // Reads that a test queued and did not wait for are finished here, before the handles of their
    // classes are dropped.
    FILES_MANAGER::FlushReadTasks();
    DropClassHandles(PLAY_SOUND_ACTION::GetClassDescriptor());
    DropClassHandles(SINT::PLAY_SHOT_ACTION::GetClassDescriptor());
    DropClassHandles(SCRIPT_SOUND::GetClassDescriptor());
    DropClassHandles(SOUND_DATA::GetClassDescriptor());
    DropClassHandles(KSERV::SOUND_OFFSET::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }

  // Mono 16-bit PCM partitions of the lengths (seconds); the offset table is
  // object id + 1 and bears the name too.
  void StoreSound(int32_t objectId, const std::vector<float>& lengths, const char* name) {
    // Each length becomes one partition, and the partitions follow each other without a gap. The
    // lengths must not be empty, as the first one is also written into the object.
    KCOM::PARTITION_WRITER writer;
    float start = 0.0f;
    int32_t total = 0;
    for (float length : lengths) {
      // Truncating to whole samples before doubling keeps the byte count even: 0.5 s gives 11,025
      // samples and 22,050 bytes.
      const int32_t bytes = static_cast<int32_t>(length * kRate) * 2;
      std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
      for (int32_t i = 0; i + 1 < bytes; i += 2) {
        // The index counts bytes, so the phase grows by 0.1 per sample, a tone of about 350 Hz at
        // this rate. Its peak of 8000 is roughly a quarter of the 16-bit range, loud enough for
        // the 0.02 thresholds of the listening tests.
        const auto v = static_cast<int16_t>(8000.0 * std::sin(i * 0.05));
        std::memcpy(&pcm[static_cast<size_t>(i)], &v, 2);
      }
      // The start is advanced after its use, so the partitions of the streamed sound cover 0 to
      // 0.5 s and 0.5 to 1.0 s.
      writer.AddPartitionStream(start, start + length)->PutBytes(pcm.data(), bytes);
      start += length;
      total += bytes;
    }
    // After the loop, start holds the whole length, here passed next to the length of the first
    // partition: 1.0 and 0.5 for the streamed sound, 3.0 and 3.0 for the long one.
    const STORED_STREAMABLE object{SOUND_DATA::CLASS_ID, objectId, KSERV::SOUND_OFFSET::CLASS_ID, objectId + 1,
                                   start, lengths[0], "HEADER",
                                   BYTES().Int(0).Int(total).Byte(0).Int(kRate).Int(16).Get()};
    std::vector<uint8_t> objectData;
    std::vector<uint8_t> tableData;
    // A failed ASSERT returns from this helper alone. The test is marked as failed, but SetUp
    // carries on without this sound in the database.
    ASSERT_TRUE(BuildWrittenStreamable(writer, object, objectData, tableData));
    m_database->AddObject(KSERV::SOUND_OFFSET::CLASS_ID, objectId + 1, tableData, name);
    m_database->AddObject(SOUND_DATA::CLASS_ID, objectId, objectData, name);
  }

  // Creates an object at run time and keeps a second reference to it in m_objects. Without that
  // copy a caller that takes only the pointer, as NewAction does, would hold nothing that keeps
  // the object.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_objects.push_back(reference);
    return reference;
  }
  PLAY_SOUND_ACTION* NewAction() { return PLAY_SOUND_ACTION::From(New(PLAY_SOUND_ACTION::GetClassDescriptor())); }
  // A new action that read the chunks.
  COM_INSTANCE LoadReference(const std::vector<uint8_t>& chunks) {
    COM_INSTANCE reference = New(PLAY_SOUND_ACTION::GetClassDescriptor());
    // The reader gets the raw bytes with their size, so a body that ends early can be recognised;
    // the chunk tests go through here, with good bodies and refused ones alike.
    reference.GetHandle()->ReadChunksReportMissing(chunks.data(), static_cast<int32_t>(chunks.size()));
    return reference;
  }
  // Drops the reference that LoadReference returns; the pointer stays good until TearDown because
  // New recorded the object in m_objects.
  PLAY_SOUND_ACTION* Load(const std::vector<uint8_t>& chunks) { return PLAY_SOUND_ACTION::From(LoadReference(chunks)); }
  SCRIPT_SOUND* NewSound() { return dynamic_cast<SCRIPT_SOUND*>(New(SCRIPT_SOUND::GetClassDescriptor()).GetCommunicatorNoArgs()); }
  // The stored sound data, loaded with its first partitions.
  static SOUND_DATA* LoadData(int32_t objectId) {
    // This reference ends with the function, so the returned pointer does not hold the data. The
    // tests that call this have already made an action naming the same sound data.
    COM_INSTANCE reference(SOUND_DATA::CLASS_ID, objectId);
    auto* data = dynamic_cast<SOUND_DATA*>(reference.GetCommunicatorNoArgs());
    // Loading the object only queues the reads of its partitions; the flush completes them, so a
    // caller can expect the data of a single partition to be ready.
    FILES_MANAGER::FlushReadTasks();
    return data;
  }
  // Finds the handle by its id without loading the object, which lets a test ask whether something
  // else has loaded it.
  static COM_HANDLE* DataHandle(int32_t objectId) {
    return SOUND_DATA::GetClassDescriptor()->FindHandle(objectId);
  }
  // Counts lines, not occurrences within a line. Lines from earlier steps of the test stay in the
  // list, so a test that expects one more compares with the count from before.
  int32_t CountLogged(const std::string& text) const {
    int32_t n = 0;
    for (const std::string& line : m_failures.Texts())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }
  // Mean absolute left sample of each 10 ms frame of the loopback device,
  // the sound service and the running sounds updated after each.
  static std::vector<float> Levels(int32_t frames) {
    std::vector<float> levels;
    // Room for 10 ms of interleaved stereo: 441 frames of two floats.
    std::vector<float> samples(441 * 2);
    auto* device = PLATFORM::AUDIO_DEVICE::GetLastOpened();
    for (int32_t f = 0; f < frames; ++f) {
      // Rendering comes before the updates, so entry n covers the sound from n x 10 ms to (n + 1)
      // x 10 ms after the call began, and a change made by an update is heard from the next entry
      // on.
      device->Render(samples.data(), 441);
      double sum = 0;
      // The samples alternate left and right, so the index is doubled to pick the left ones.
      // Taking absolute values keeps the two halves of a wave from cancelling out.
      for (int32_t i = 0; i < 441; ++i) sum += std::fabs(samples[static_cast<size_t>(i) * 2]);
      levels.push_back(static_cast<float>(sum / 441));
      SOUND_SERVICE::Instance()->Update();
      // The 10 ms passed here match the length just rendered; the levels that follow the volume
      // curve would otherwise drift from the sound.
      SINT::UpdateRunningSounds(10.0f);
    }
    return levels;
  }

  // Frames of 10 ms of game time, each running the movies, then rendering
  // the loopback device (Levels); the level of each.
  std::vector<float> MovieFrames(int32_t frames) {
    std::vector<float> levels;
    for (int32_t f = 0; f < frames; ++f) {
      // The time lives in the fixture, so a second call goes on where the first stopped. It is
      // advanced before use: the first frame of a test runs at 10 ms, not at 0.
      m_now += 10.0f;
      m_time->UpdateAt(m_now);
      // Movies run before the rendering, so a sound that an event starts in this frame can already
      // be heard in the level of the same frame.
      SINT::UpdateMovies();
      levels.push_back(Levels(1)[0]);
    }
    return levels;
  }

  // The program's sound lists, put back once the test's are gone.
  RESTORED_INSTALLS<SINT::MOVIE_SOUND_LISTS> m_programSoundLists;
  // The references that keep the tests' objects alive. TearDown also walks this list to find the
  // script sounds it has to stop.
  std::vector<COM_INSTANCE> m_objects;
  FAKE_TIME* m_time = nullptr;
  // Game time in milliseconds, advanced by MovieFrames and by nothing else.
  float m_now = 0.0f;
  bool m_hasSound = false;
  const VYN_STRING m_text = VYN_STRING("English");
  const VYN_STRING m_voice = VYN_STRING("English");
  // A reference to nothing, passed for the arguments of Start, Prepare and IsReady that a test
  // does not use.
  COM_INSTANCE m_none;
};

// GTEST_SKIP returns from the function it stands in, so the macro belongs directly in a test body,
// ahead of the first use of the device; inside a helper it would leave only the helper.
#define REQUIRE_LOOPBACK() \
  if (!m_hasSound) GTEST_SKIP() << "OpenAL Soft's loopback device did not open"

// ---------------------------------------------------------------- curves

TEST_F(PlaySoundActionTest, OldChunksBuildTheCurvesOverThePlayTime) {
  using KEYS = std::vector<std::pair<float, float>>;
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> body;
    // The values at the two ends of the volume curve. The keys hold just the points between them,
    // as pairs of position and value, with the position as a fraction of the play time.
    float first, last;
    KEYS keys;
    float pan;
  };
  // A level is divided by 127, the highest one, to give a curve value.
  const float level100 = 100.0f / 127.0f;
  const float level64 = 64.0f / 127.0f;
  // Positions come from the play time in milliseconds. Ten loops of 1 s are 10,000 ms, so a
  // fade-in of 1,000 ends at 0.1 and a fade-out of 2,000 begins at 8,000 / 10,000 = 0.8. On the 3
  // s sound a fade-in of 1,500 ends at 0.5 and a fade-out of 750 begins at 2,250 / 3,000 = 0.75.
  // Fades of 600 and 500 add up to 1,100 ms, more than the 1,000 there are, and the curve stays
  // flat. Pan is divided by 100 and clamped to -1.0 and 1.0.
  const CASE cases[] = {
      {"level 127 without fades: constant 1.0", 1, V1(1, 127, 0, SOUND_DATA::CLASS_ID, kLongSound), 1.0f, 1.0f, {},
       0.0f},
      {"fade-in 600 + fade-out 500 over 1,000 ms: constant at the level", 2, V2(1, 64, 600, kShortSound, 0, true, 500),
       level64, level64, {}, 0.0f},
      {"fade-in 1,000, fade-out 2,000 over 10 loops of 1 s", 2, V2(10, 127, 1000, kShortSound, 0, true, 2000), 0.0f,
       0.0f, {{0.1f, 1.0f}, {0.8f, 1.0f}}, 0.0f},
      {"a fade-in alone", 2, V2(1, 100, 1500, kLongSound, 0, true, 0), 0.0f, level100, {{0.5f, level100}}, 0.0f},
      {"a fade-out alone", 2, V2(1, 100, 0, kLongSound, 0, true, 750), level100, 0.0f, {{0.75f, level100}}, 0.0f},
      {"a negative fade-out: constant", 2, V2(1, 100, 1000, kLongSound, 0, true, -1), level100, level100, {}, 0.0f},
      {"an endless loop (play time 0): constant", 2, V2(0, 100, 1000, kLongSound, 0, true, 1000), level100, level100,
       {}, 0.0f},
      {"pan -100: -1.0 throughout", 2, V2(1, 127, 0, kLongSound, -100, true, 0), 1.0f, 1.0f, {}, -1.0f},
      {"pan 250 clamped to 1.0", 2, V2(1, 127, 0, kLongSound, 250, true, 0), 1.0f, 1.0f, {}, 1.0f},
      {"a level above 127 clamped to 1.0", 1, V1(1, 300, 0, SOUND_DATA::CLASS_ID, kLongSound), 1.0f, 1.0f, {}, 0.0f},
      // 2,200,000 loops of 1 s are 2.2e9 ms, beyond 32 bits: the fade-in
      // still lands at 1e6 / 2.2e9 of the play time.
      {"a play time beyond 32 bits", 2, V2(2200000, 127, 1000000, kShortSound, 0, true, 0), 0.0f, 1.0f,
       {{1.0e6f / 2.2e9f, 1.0f}}, 0.0f},
      {"version 3 builds as version 2", 3, BYTES().Raw(V2(1, 100, 1500, kLongSound, 0, true, 0)).Float(0.0f).Get(),
       0.0f, level100, {{0.5f, level100}}, 0.0f},
      {"version 4 builds as version 2", 4,
       BYTES().Raw(V2(1, 127, 0, kLongSound, -50, true, 0)).Float(0.0f).Int(-1).Int(-1).Float(1.0f).Get(), 1.0f,
       1.0f, {}, -0.5f},
  };
  for (const CASE& c : cases) {
    PLAY_SOUND_ACTION* action = Load(Chunk(c.version, c.body));
    ASSERT_NE(action, nullptr) << c.what;
    ASSERT_FALSE(action->GetSoundData().IsNull()) << c.what;
    // The curves wait for the sound data.
    if (!action->GetSoundData().GetHandle()->IsLoaded()) {
      // Cases share their sound data and every action stays referenced, so a later case can find
      // its data in memory. Its curves are then built by the reading itself and this branch is
      // skipped; the checks below hold for both ways.
      EXPECT_TRUE(action->AreCurvesPending()) << c.what;
      // Asking for the communicator loads the object. The build that follows takes the length from
      // it, which is what the curves were waiting for.
      action->GetSoundData().GetCommunicatorNoArgs();
      EXPECT_TRUE(action->BuildPendingCurves()) << c.what;
    }
    EXPECT_FALSE(action->AreCurvesPending()) << c.what;
    const MAPPING& volume = action->GetVolumeCurve();
    EXPECT_FLOAT_EQ(volume.GetFirstValue(), c.first) << c.what;
    EXPECT_FLOAT_EQ(volume.GetLastValue(), c.last) << c.what;
    ASSERT_EQ(volume.GetKeyCount(), static_cast<int32_t>(c.keys.size())) << c.what;
    for (size_t k = 0; k < c.keys.size(); ++k) {
      // Point 0 is the start of the curve, so the first key is point 1.
      EXPECT_FLOAT_EQ(volume.GetPointX(static_cast<int32_t>(k) + 1), c.keys[k].first) << c.what << ", key " << k;
      EXPECT_FLOAT_EQ(volume.GetPointValue(static_cast<int32_t>(k) + 1), c.keys[k].second) << c.what << ", key " << k;
    }
    const MAPPING& pan = action->GetPanCurve();
    // The pan of an old chunk is a single number, so its curve has no keys and the same value at
    // both ends.
    EXPECT_EQ(pan.GetKeyCount(), 0) << c.what;
    EXPECT_FLOAT_EQ(pan.GetFirstValue(), c.pan) << c.what;
    EXPECT_FLOAT_EQ(pan.GetLastValue(), c.pan) << c.what;
  }
  // The worked example over its 10 s: up to 127 over the first second,
  // held, down to 0 over the last two.
  PLAY_SOUND_ACTION* example = Load(Chunk(2, V2(10, 127, 1000, kShortSound, 0, true, 2000)));
  ASSERT_TRUE(example->BuildPendingCurves());
  // Halfway up the fade-in, which spans 0 to 0.1, the value is 0.5; the position 0.9 is likewise
  // halfway between 0.8 and 1.0. That check has a tolerance because those positions have no exact
  // form as floats.
  EXPECT_FLOAT_EQ(example->GetVolumeCurve().Evaluate(0.05f), 0.5f);
  EXPECT_FLOAT_EQ(example->GetVolumeCurve().Evaluate(0.5f), 1.0f);
  EXPECT_NEAR(example->GetVolumeCurve().Evaluate(0.9f), 0.5f, 1e-6f);
}

TEST_F(PlaySoundActionTest, ThePlayTimeIsTheTruncatedLengthTimesTheLoopsIn64Bits) {
  struct CASE {
    float seconds;
    int32_t loops;
    int64_t expected;
  };
  // The length is cut to whole milliseconds before it is multiplied: 2.9995 s gives 2,999 ms, and
  // twice that is 5,998, not 5,999. For the same reason 0.4 ms becomes 0 and stays 0 over 1,000
  // loops. A length that is no number or far out of range counts as 0, a negative loop count gives
  // a negative time, and 2,200,000 loops of 1 s exceed the 32-bit limit of 2,147,483,647.
  const CASE cases[] = {
      {3.0f, 1, 3000},          {2.9995f, 2, 5998},       {1.0f, 2200000, 2200000000LL},
      {1.0f, 0, 0},             {1.0f, -3, -3000},        {std::nanf(""), 5, 0},
      {1.0e30f, 2, 0},          {0.0004f, 1000, 0},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(PLAY_SOUND_ACTION::ComputePlayTime(c.seconds, c.loops), c.expected) << c.seconds << " x " << c.loops;
}

// Reading the chunk never loads the sound data: the curves are built when
// something loads it (here the duration, which needs the length anyway).
TEST_F(PlaySoundActionTest, TheChunkReaderDoesNotLoadTheSoundData) {
  PLAY_SOUND_ACTION* action = Load(Chunk(2, V2(2, 127, 1000, kLongSound, 0, true, 1000)));
  ASSERT_NE(action, nullptr);
  // The handle exists because the action refers to the data, although the object behind it has not
  // been read.
  COM_HANDLE* data = DataHandle(kLongSound);
  ASSERT_NE(data, nullptr);
  EXPECT_FALSE(data->IsLoaded());
  EXPECT_TRUE(action->AreCurvesPending());
  EXPECT_FLOAT_EQ(action->GetVolumeCurve().GetFirstValue(), 0.5f) << "the default until then";
  // A false result means the curves are still waiting. The call only looks whether the data is
  // there, so it can be repeated at no cost.
  EXPECT_FALSE(action->BuildPendingCurves()) << "nothing is loaded by asking";
  EXPECT_FALSE(data->IsLoaded());

  // The duration needs no script sound, hence the null. It loads the data, finds 3 s x 2 loops =
  // 6,000 ms and builds the waiting curves on the way.
  EXPECT_FLOAT_EQ(action->GetDuration(nullptr), 6000.0f);
  EXPECT_TRUE(data->IsLoaded());
  EXPECT_FALSE(action->AreCurvesPending());
  EXPECT_FLOAT_EQ(action->GetVolumeCurve().GetPointX(1), 1000.0f / 6000.0f);
  // The fade-out of 1,000 ms begins at 6,000 - 1,000 = 5,000 ms. It spans the whole play time
  // once, at the end of the second loop, and is not repeated in each.
  EXPECT_FLOAT_EQ(action->GetVolumeCurve().GetPointX(2), 5000.0f / 6000.0f);
}

// ---------------------------------------------------------------- other fields

TEST_F(PlaySoundActionTest, ChunkFieldsOfEachVersion) {
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> body;
    int32_t loops;
    bool flag;
    float releaseDelay;
    bool hasTarget;
    float attenuation;
  };
  // The flag is false here because the default is true; with true, the test could not tell a flag
  // that was read from one left alone.
  const std::vector<uint8_t> v2 = V2(3, 100, 0, kLongSound, 0, false, 0);
  // Three loops against the four of version 1 show which body was read. Any negative release delay
  // is expected to come back as -1, shown with -0.5. In the last case the negative id leaves the
  // map target empty, but the attenuation behind it is still read as 2.5.
  const CASE cases[] = {
      {"version 1 keeps the flag and delay defaults", 1, V1(4, 100, 0, SOUND_DATA::CLASS_ID, kLongSound), 4, true,
       -1.0f, false, 0.0f},
      {"version 2 reads the flag", 2, v2, 3, false, -1.0f, false, 0.0f},
      {"version 3 reads the release delay", 3, BYTES().Raw(v2).Float(2.5f).Get(), 3, false, 2.5f, false, 0.0f},
      {"a release delay of -0.5 is stored as -1", 3, BYTES().Raw(v2).Float(-0.5f).Get(), 3, false, -1.0f, false,
       0.0f},
      {"version 4 reads the map target", 4,
       BYTES().Raw(v2).Float(0.0f).Int(SOUND_DATA::CLASS_ID).Int(kShortSound).Float(2.5f).Get(), 3, false, 0.0f, true,
       2.5f},
      {"a negative id gives no map target", 4, BYTES().Raw(v2).Float(0.0f).Int(SOUND_DATA::CLASS_ID).Int(-1).Float(2.5f).Get(),
       3, false, 0.0f, false, 2.5f},
  };
  for (const CASE& c : cases) {
    PLAY_SOUND_ACTION* action = Load(Chunk(c.version, c.body));
    ASSERT_NE(action, nullptr) << c.what;
    EXPECT_EQ(action->GetKind(), SINT::ACTION_ABC::KIND_SOUND) << c.what;
    EXPECT_EQ(action->GetLoopCount(), c.loops) << c.what;
    EXPECT_EQ(action->GetFlag(), c.flag) << c.what;
    EXPECT_FLOAT_EQ(action->GetReleaseDelay(), c.releaseDelay) << c.what;
    EXPECT_EQ(!action->GetMapTarget().IsNull(), c.hasTarget) << c.what;
    EXPECT_FLOAT_EQ(action->GetAttenuation(), c.attenuation) << c.what;
    // Comparing handles checks which object is named without loading it.
    EXPECT_EQ(action->GetSoundData().GetHandle(), DataHandle(kLongSound)) << c.what;
  }
}

TEST_F(PlaySoundActionTest, Version5StoresItsCurvesAndWritesBackTheSame) {
  // The values differ from the defaults where the test checks a change: two loops instead of one,
  // a delay of 1.5 instead of -1, and curves that are not flat. A field that was dropped or read
  // in the wrong order would show.
  PLAY_SOUND_ACTION* source = NewAction();
  MAPPING volume;
  volume.Reset(0.25f, 0.0f);
  volume.AddKey(0.3f, 0.75f);
  volume.AddKey(0.6f, 0.5f);
  MAPPING pan;
  pan.Reset(-0.5f, 0.5f);
  source->SetCurves(volume, pan);
  source->SetLoopCount(2);
  source->SetReleaseDelay(1.5f);
  source->SetSoundData(COM_INSTANCE(SOUND_DATA::CLASS_ID, kShortSound));
  KCORE::MEM_STREAM stream;
  source->WriteChunk(stream);
  // The bytes are copied out of the stream, so the body can be wrapped as a version 5 chunk and
  // read by a second action.
  const std::vector<uint8_t> body(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());

  PLAY_SOUND_ACTION* action = Load(Chunk(5, body));
  ASSERT_NE(action, nullptr);
  // Version 5 brings its curves along, so nothing has to wait for the length of the sound, and the
  // data further down is still not loaded.
  EXPECT_FALSE(action->AreCurvesPending());
  EXPECT_EQ(action->GetLoopCount(), 2);
  EXPECT_FLOAT_EQ(action->GetReleaseDelay(), 1.5f);
  EXPECT_TRUE(action->GetFlag());
  EXPECT_TRUE(action->GetMapTarget().IsNull());
  EXPECT_EQ(action->GetSoundData().GetHandle(), DataHandle(kShortSound));
  EXPECT_FALSE(DataHandle(kShortSound)->IsLoaded());
  ASSERT_EQ(action->GetVolumeCurve().GetKeyCount(), 2);
  // The positions are the two ends, both volume keys and points between them, so the shape is
  // compared and not just the stored numbers.
  for (float x : {0.0f, 0.15f, 0.3f, 0.45f, 0.6f, 0.8f, 1.0f}) {
    EXPECT_FLOAT_EQ(action->GetVolumeCurve().Evaluate(x), volume.Evaluate(x)) << x;
    EXPECT_FLOAT_EQ(action->GetPanCurve().Evaluate(x), pan.Evaluate(x)) << x;
  }
}

// Whatever is refused leaves the action as it was (or without sound data),
// with a warning; nothing is read past the chunk.
TEST_F(PlaySoundActionTest, RefusedChunksAndSoundDataOfAnotherClass) {
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> body;
    const char* warning;
    bool keepsDefaults;  // else: read, without sound data
  };
  // A complete version 4 body of 45 bytes; its case drops the last byte, which cuts into the
  // attenuation.
  const std::vector<uint8_t> v4 =
      BYTES().Raw(V2(3, 100, 0, kLongSound, 0, false, 0)).Float(0.0f).Int(-1).Int(-1).Float(1.0f).Get();
  KCORE::MEM_STREAM stream;
  NewAction()->WriteChunk(stream);
  std::vector<uint8_t> v5(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
  // A curve announcing more keys than the chunk holds.
  std::vector<uint8_t> v5Keys = v5;
  // The body ends with the key count of its last curve. Written as little-endian 16, it promises
  // keys for which no bytes follow, and the reader has to notice this before it reads them.
  std::memcpy(&v5Keys[v5Keys.size() - 4], "\x10\x00\x00\x00", 4);
  // Each body of zeros for versions 1 to 3 is one byte short: 19 of 20, 28 of 29 and 32 of 33. So
  // the size check is tried right at its limit. The last case is complete but names an object of
  // the wrong class.
  const CASE cases[] = {
      {"version 1 cut short", 1, std::vector<uint8_t>(19, 0), "cut short", true},
      {"version 2 cut short", 2, std::vector<uint8_t>(28, 0), "cut short", true},
      {"version 3 cut short", 3, std::vector<uint8_t>(32, 0), "cut short", true},
      {"version 4 cut short", 4, std::vector<uint8_t>(v4.begin(), v4.end() - 1), "cut short", true},
      {"version 5 cut short in its fields", 5, std::vector<uint8_t>(28, 0), "cut short", true},
      {"version 5 with a curve of too many keys", 5, v5Keys, "cut short in its curves", true},
      {"a script sound named as sound data", 1, V1(4, 127, 0, SCRIPT_SOUND::CLASS_ID, 1), "which is not sound data",
       false},
  };
  for (const CASE& c : cases) {
    // Several cases give a warning with the same text, so each is measured against the count
    // before it: one load, one more line.
    const int32_t before = CountLogged(c.warning);
    PLAY_SOUND_ACTION* action = Load(Chunk(c.version, c.body));
    ASSERT_NE(action, nullptr) << c.what;
    EXPECT_EQ(CountLogged(c.warning), before + 1) << c.what;
    EXPECT_TRUE(action->GetSoundData().IsNull()) << c.what;
    // A chunk cut short is refused as a whole, so the loop count stays at its default of 1. The
    // wrong class costs only the sound data; the 4 loops from the same chunk are kept.
    EXPECT_EQ(action->GetLoopCount(), c.keepsDefaults ? 1 : 4) << c.what;
    // Without sound data there is no length to wait for, so the curves are not left pending and
    // the default of 0.5 stays in force.
    EXPECT_FALSE(action->AreCurvesPending()) << c.what;
    EXPECT_FLOAT_EQ(action->GetVolumeCurve().Evaluate(0.5f), 0.5f) << c.what << ": the default curve";
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------- playing

TEST_F(PlaySoundActionTest, StartPlaysTheSoundDataOnTheScriptSoundAndItIsHeard) {
  REQUIRE_LOOPBACK();
  PLAY_SOUND_ACTION* action = Load(Chunk(3, BYTES().Raw(V2(1, 127, 0, kLongSound, 0, false, 0)).Float(0.0f).Get()));
  SCRIPT_SOUND* sound = NewSound();
  ASSERT_NE(action, nullptr);
  ASSERT_NE(sound, nullptr);
  // Below 1e-6 counts as silence and above 0.02 as sound throughout these tests. This first
  // reading makes sure that what is heard later comes from the action.
  EXPECT_TRUE(Levels(3).back() < 1e-6f) << "silence before";
  action->Start(sound, m_none, m_none, 0.0f, m_none);
  ASSERT_TRUE(sound->IsPlaying());
  EXPECT_EQ(sound->GetSoundDataReference().GetHandle(), DataHandle(kLongSound));
  // The factor 1.4 that the service applies would turn level 127 into about 178; the volume
  // reported stays at 127.
  EXPECT_EQ(sound->GetLoadedSoundData()->GetVolume(sound->GetPlayId()), 127) << "the volume curve at its start";
  EXPECT_TRUE(sound->GetFlag()) << "the flag byte 0 plays with flag 1";
  EXPECT_TRUE(SINT::HasRunningSound(sound)) << "the running sounds follow the curves";
  EXPECT_FALSE(action->IsFinished(sound));
  // Entry 10 lies 100 ms after the start, which leaves the device time to get going.
  const std::vector<float> heard = Levels(20);
  EXPECT_GT(heard[10], 0.02f);

  action->Pause(sound);
  EXPECT_TRUE(sound->IsPaused());
  // The last of ten frames is taken, so sound that was already on its way when the pause came has
  // run out.
  EXPECT_LT(Levels(10).back(), 1e-6f) << "paused";
  action->Resume(sound);
  EXPECT_GT(Levels(10).back(), 0.02f);

  // The mark is set by hand, since no Prepare ran here; otherwise the check after Stop would pass
  // without Stop doing anything.
  action->SetPrepared(true);
  action->Stop(sound);
  EXPECT_FALSE(sound->IsPlaying());
  EXPECT_FALSE(action->IsPrepared()) << "Stop clears the prepared byte";
  EXPECT_TRUE(action->IsFinished(sound));
  EXPECT_LT(Levels(10).back(), 1e-6f);
}

// An action whose curves were never built or read plays at 0.5 x 127 with
// pan 0, and quieter than one at 127.
TEST_F(PlaySoundActionTest, AnActionMadeAtRunTimePlaysAtLevel63) {
  REQUIRE_LOOPBACK();
  // The default curve value of 0.5 gives 0.5 x 127 = 63.5, cut to level 63. The service then gets
  // 63 x 1.4 = 88.2, cut to 88.
  PLAY_SOUND_ACTION* action = NewAction();
  action->SetSoundData(COM_INSTANCE(SOUND_DATA::CLASS_ID, kLongSound));
  SCRIPT_SOUND* sound = NewSound();
  action->Start(sound, m_none, m_none, 0.0f, m_none);
  ASSERT_TRUE(sound->IsPlaying());
  // 63 x 1.4 for the sound service.
  EXPECT_EQ(sound->GetLoadedSoundData()->GetVolume(sound->GetPlayId()), 88);
  EXPECT_EQ(sound->GetLoadedSoundData()->GetPan(sound->GetPlayId()), 0);
  EXPECT_FALSE(sound->GetFlag()) << "the default flag byte 1 plays with flag 0";
  // The same script sound plays both actions, so the quiet one is measured and stopped before the
  // loud one starts; together they could not be told apart.
  const float half = Levels(15).back();
  action->Stop(sound);

  PLAY_SOUND_ACTION* loud = Load(Chunk(1, V1(1, 127, 0, SOUND_DATA::CLASS_ID, kLongSound)));
  loud->Start(sound, m_none, m_none, 0.0f, m_none);
  const float full = Levels(15).back();
  EXPECT_GT(half, 0.0f);
  // The volumes are 127 and 88, a ratio of about 1.44. The factor 1.2 leaves a margin and still
  // tells the two apart.
  EXPECT_GT(full, half * 1.2f);
}

// The offset starts the sound that far in: 2,500 ms into a 3 s sound, it
// ends about half a second later.
TEST_F(PlaySoundActionTest, TheOffsetStartsTheSoundThatFarIn) {
  REQUIRE_LOOPBACK();
  PLAY_SOUND_ACTION* action = Load(Chunk(1, V1(1, 127, 0, SOUND_DATA::CLASS_ID, kLongSound)));
  SCRIPT_SOUND* sound = NewSound();
  action->Start(sound, m_none, m_none, 2500.9f, m_none);
  // About 500 ms of the sound are left, so it should end near entry 50. Entry 20 lies well before
  // that and entry 80 well after, and the test does not depend on the exact frame of the end.
  const std::vector<float> heard = Levels(100);
  EXPECT_GT(heard[20], 0.02f);
  EXPECT_LT(heard[80], 1e-6f);
  EXPECT_TRUE(action->IsFinished(sound));
}

// The fade-in of an old chunk is heard rising along the volume curve.
TEST_F(PlaySoundActionTest, TheFadeInRisesAlongTheCurve) {
  REQUIRE_LOOPBACK();
  // On the 3 s sound the curve rises until 1,000 ms, holds until 2,000 ms and falls to the end.
  PLAY_SOUND_ACTION* action = Load(Chunk(2, V2(1, 127, 1000, kLongSound, 0, true, 1000)));
  SCRIPT_SOUND* sound = NewSound();
  action->Start(sound, m_none, m_none, 0.0f, m_none);
  EXPECT_EQ(sound->GetLevel(), 0);
  // These 150 frames end at 1,500 ms, in the held stretch, so the level has reached 127 within one
  // step. Entries 20 and 60 lie on the rise and entry 140 in the held part, which gives three
  // growing levels.
  const std::vector<float> heard = Levels(150);
  EXPECT_NEAR(sound->GetLevel(), 127, 1) << "at the end of the fade-in";
  EXPECT_LT(heard[20], heard[60]);
  EXPECT_LT(heard[60], heard[140]);
}

// A map target maps the sound onto it instead of the curves.
TEST_F(PlaySoundActionTest, AMapTargetMapsTheSound) {
  REQUIRE_LOOPBACK();
  COM_INSTANCE target = SINT::SCRIPT_CAMERA::Create();
  // The camera is not made through New, so it is added to the list by hand to stay referenced
  // until TearDown.
  m_objects.push_back(target);
  PLAY_SOUND_ACTION* action = NewAction();
  action->SetSoundData(COM_INSTANCE(SOUND_DATA::CLASS_ID, kLongSound));
  action->SetMapTarget(target, 2.0f);
  SCRIPT_SOUND* sound = NewSound();
  action->Start(sound, m_none, m_none, 0.0f, m_none);
  EXPECT_TRUE(sound->IsPlaying());
  EXPECT_TRUE(SINT::HasMappedSound(sound));
  // The count is an ASSERT so that the entry at index 0 is not looked up in an empty list.
  ASSERT_GT(SINT::GetMappedSoundCount(), 0);
  EXPECT_FLOAT_EQ(SINT::GetMappedSound(0)->attenuation, 2.0f);
  action->Stop(sound);
}

// Without a script sound, or without sound data of its own, the action does
// nothing: ready, finished, 0 ms long.
TEST_F(PlaySoundActionTest, WithoutItsSoundOrItsTargetTheActionDoesNothing) {
  REQUIRE_LOOPBACK();
  // A script sound that holds sound data of its own.
  SCRIPT_SOUND* sound = NewSound();
  // The script sound keeps this id apart from its reference: the reference is still null after
  // Start, yet the later Play finds the sound.
  sound->SetSoundDataId(SOUND_DATA::CLASS_ID, kShortSound);
  PLAY_SOUND_ACTION* empty = NewAction();
  empty->Start(sound, m_none, m_none, 0.0f, m_none);
  EXPECT_FALSE(sound->IsPlaying());
  EXPECT_TRUE(sound->GetSoundDataReference().IsNull()) << "nothing was given to the script sound";
  EXPECT_TRUE(empty->IsFinished(sound));
  EXPECT_TRUE(empty->IsReady(m_text, m_voice, m_none));
  EXPECT_FLOAT_EQ(empty->GetDuration(sound), 0.0f);
  // With no sound data there is nothing to prepare: the call returns false and leaves no mark, so
  // the release after it has nothing to hand back either.
  EXPECT_FALSE(empty->Prepare(1, m_text, m_voice, m_none, 1));
  EXPECT_FALSE(empty->IsPrepared());
  EXPECT_FALSE(empty->ReleasePreparedSound());
  // A sound playing on its own is not the action's business.
  sound->Play();
  // An action without sound data counts as finished even while the script sound it is given plays,
  // and its Stop leaves that sound running.
  EXPECT_TRUE(empty->IsFinished(sound));
  empty->Stop(sound);
  EXPECT_TRUE(sound->IsPlaying());
  sound->Stop();

  PLAY_SOUND_ACTION* action = Load(Chunk(1, V1(1, 127, 0, SOUND_DATA::CLASS_ID, kLongSound)));
  // These calls have to accept a missing script sound, and such a sound counts as finished, so
  // nothing waits for it.
  action->Start(nullptr, m_none, m_none, 0.0f, m_none);
  action->Pause(nullptr);
  action->Resume(nullptr);
  action->Stop(nullptr);
  EXPECT_TRUE(action->IsFinished(nullptr));
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------- preloads

TEST_F(PlaySoundActionTest, PrepareMarksOnceAndReleaseHandsThePreloadBack) {
  PLAY_SOUND_ACTION* action = Load(Chunk(2, V2(1, 127, 500, kLongSound, 0, true, 0)));
  // Not loaded: marked without a preload.
  EXPECT_TRUE(action->Prepare(1, m_text, m_voice, m_none, 1));
  // The mark is set although nothing was preloaded; Prepare does not load the object just to
  // preload it.
  EXPECT_TRUE(action->IsPrepared());
  EXPECT_FALSE(DataHandle(kLongSound)->IsLoaded());
  EXPECT_FALSE(action->Prepare(1, m_text, m_voice, m_none, 1)) << "prepared already";
  // The movie's marking of a second action on the same sound data.
  PLAY_SOUND_ACTION* second = Load(Chunk(2, V2(1, 127, 500, kLongSound, 0, true, 0)));
  // Set from outside, the mark has the same effect as a Prepare of its own: the next Prepare
  // refuses. This is how one preload can serve several actions.
  second->SetPrepared(true);
  EXPECT_FALSE(second->Prepare(1, m_text, m_voice, m_none, 1));

  // Loaded: asked to preload, once.
  SOUND_DATA* data = LoadData(kLongSound);
  ASSERT_NE(data, nullptr);
  // Loading may leave preloads of its own, so the checks compare with this count and not with
  // zero.
  const int32_t preloads = data->GetOutstandingPreloads();
  // Stop clears the mark even without a script sound. Prepare refuses while the mark is set, so
  // without this step the next call would not reach the data that is now loaded.
  action->Stop(nullptr);
  EXPECT_FALSE(action->IsPrepared());
  EXPECT_TRUE(action->Prepare(1, m_text, m_voice, m_none, 1));
  EXPECT_EQ(data->GetOutstandingPreloads(), preloads + 1);
  EXPECT_FALSE(action->AreCurvesPending()) << "built once the data was found loaded";
  EXPECT_FALSE(action->Prepare(1, m_text, m_voice, m_none, 1));
  EXPECT_EQ(data->GetOutstandingPreloads(), preloads + 1);

  // Prepare and release form a pair: the first raised the count by one and this takes it back
  // down. The released mark makes a second call return false, so the count cannot sink below where
  // it began.
  EXPECT_TRUE(action->ReleasePreparedSound());
  EXPECT_TRUE(action->IsPreloadReleased());
  EXPECT_EQ(data->GetOutstandingPreloads(), preloads);
  EXPECT_FALSE(action->ReleasePreparedSound()) << "released already";
  EXPECT_EQ(data->GetOutstandingPreloads(), preloads);
  PLAY_SOUND_ACTION* unprepared = Load(Chunk(1, V1(1, 127, 0, SOUND_DATA::CLASS_ID, kLongSound)));
  EXPECT_FALSE(unprepared->ReleasePreparedSound());
}

TEST_F(PlaySoundActionTest, IsReadyForcesTheLoadOfSoundDataThatNothingPreloaded) {
  const std::string forced = "Forceload a non preloading Sound (0::" + std::to_string(kLongSound) + ")";
  PLAY_SOUND_ACTION* action = Load(Chunk(2, V2(1, 127, 500, kLongSound, 0, true, 0)));
  SOUND_DATA* data = LoadData(kLongSound);
  ASSERT_NE(data, nullptr);
  // Data in memory is simply ready, and no load is forced. This is checked first, so the log line
  // further down can only come from the unloading.
  ASSERT_TRUE(data->IsReady());
  EXPECT_TRUE(action->IsReady(m_text, m_voice, m_none));
  EXPECT_EQ(CountLogged("Forceload"), 0);

  // Takes the partitions out of memory but leaves the object itself, so IsReady finds the data
  // loaded and yet unable to play.
  data->UnloadAll();
  ASSERT_FALSE(data->IsReady());
  // The condition that parts this test from the next one: with several records, IsReady would wait
  // and not force a load.
  ASSERT_FALSE(data->HasSeveralRecords());
  const int32_t preloads = data->GetOutstandingPreloads();
  // The first question answers no and starts the read as well. Once the flush has completed it,
  // the second answers yes without another log line.
  EXPECT_FALSE(action->IsReady(m_text, m_voice, m_none));
  EXPECT_EQ(CountLogged(forced), 1);
  EXPECT_EQ(data->GetOutstandingPreloads(), preloads + 1) << "a preload was forced";
  FILES_MANAGER::FlushReadTasks();
  EXPECT_TRUE(action->IsReady(m_text, m_voice, m_none));
  EXPECT_EQ(CountLogged(forced), 1);
}

// Streamed data whose partitions are on their way (two records or more) is
// waited for: no forced load, no log line.
TEST_F(PlaySoundActionTest, IsReadyWaitsForPartitionsOnTheirWay) {
  PLAY_SOUND_ACTION* action = NewAction();
  action->SetSoundData(COM_INSTANCE(SOUND_DATA::CLASS_ID, kStreamedSound));
  SOUND_DATA* data = LoadData(kStreamedSound);
  ASSERT_NE(data, nullptr);
  ASSERT_FALSE(data->IsSinglePartition());
  data->UnloadAll();
  // Requests both partitions and does not flush, so their records exist while the bytes are still
  // missing. A flush before IsReady is asked would make the data ready and leave nothing to wait
  // for.
  data->RequestAllPartitions(1);
  ASSERT_TRUE(data->HasSeveralRecords());
  ASSERT_FALSE(data->IsReady());
  const int32_t preloads = data->GetOutstandingPreloads();
  EXPECT_FALSE(action->IsReady(m_text, m_voice, m_none));
  EXPECT_EQ(CountLogged("Forceload"), 0);
  EXPECT_EQ(data->GetOutstandingPreloads(), preloads);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_TRUE(action->IsReady(m_text, m_voice, m_none));
}

TEST_F(PlaySoundActionTest, ReleasePreparedUnloadsTheLoadedPartitionsOnly) {
  PLAY_SOUND_ACTION* action = NewAction();
  action->SetSoundData(COM_INSTANCE(SOUND_DATA::CLASS_ID, kLongSound));
  // The data is named but not in memory. Loading it just to release it would be wasted work, so
  // the handle has to stay unloaded.
  action->ReleasePrepared(m_text, m_voice, m_none);
  EXPECT_FALSE(DataHandle(kLongSound)->IsLoaded()) << "nothing is loaded to be released";
  SOUND_DATA* data = LoadData(kLongSound);
  ASSERT_TRUE(data->IsReady());
  action->SetPrepared(true);
  action->ReleasePrepared(m_text, m_voice, m_none);
  EXPECT_FALSE(data->IsReady());
  EXPECT_EQ(data->GetResidentBlockCount(), 0);
  // The release empties the partitions and leaves the prepared mark alone; of the calls tested
  // here it is Stop that clears the mark.
  EXPECT_TRUE(action->IsPrepared());
}

// ---------------------------------------------------------------- dependencies

TEST_F(PlaySoundActionTest, DependenciesAreTheDatabankSoundData) {
  // With a name and without: the sound data comes first; an offset table
  // that no lookup by its name finds adds nothing and reports nothing.
  for (int32_t objectId : {kShortSound, kLongSound}) {
    PLAY_SOUND_ACTION* action = NewAction();
    action->SetSoundData(COM_INSTANCE(SOUND_DATA::CLASS_ID, objectId));
    COM_INSTANCE holder = New(KCOM::GetCommunicatorContainerDescriptor());
    auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(holder.GetCommunicatorNoArgs());
    ASSERT_NE(container, nullptr);
    // Counts all reported lines, whatever their text, so that any new warning at all makes the
    // check fail.
    const size_t lines = m_failures.Texts().size();
    action->AddDependencies(container);
    EXPECT_EQ(m_failures.Texts().size(), lines) << objectId << ": nothing reported";
    ASSERT_GE(container->GetChildCount(), 1) << objectId;
    EXPECT_EQ(container->GetChild(0).GetHandle(), DataHandle(objectId)) << objectId;
    // Whether an offset table was found is left open, so there may be one child or more; any child
    // after the first has to be an offset table.
    for (int32_t i = 1; i < container->GetChildCount(); ++i)
      EXPECT_EQ(container->GetChild(i).GetHandle()->GetClassId(), KSERV::SOUND_OFFSET::CLASS_ID) << objectId;
  }
  // Run-time sound data and none at all add nothing.
  COM_INSTANCE runtime = New(SOUND_DATA::GetClassDescriptor());
  // One container serves all three calls below, so its count of zero at the end covers both
  // actions that are given it. The call with a null container has to return without touching it.
  PLAY_SOUND_ACTION* action = NewAction();
  action->SetSoundData(runtime);
  COM_INSTANCE holder = New(KCOM::GetCommunicatorContainerDescriptor());
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(holder.GetCommunicatorNoArgs());
  action->AddDependencies(container);
  NewAction()->AddDependencies(container);
  NewAction()->AddDependencies(nullptr);
  EXPECT_EQ(container->GetChildCount(), 0);
}

// ---------------------------------------------------------------- methods

TEST_F(PlaySoundActionTest, ScriptMethods) {
  PLAY_SOUND_ACTION* action = NewAction();
  COM_INSTANCE self(action);
  // Calls a method by its number, as a script would, with the arguments as packed bytes. The cast
  // is needed because CallMethod takes a pointer that is not const.
  auto call = [&](int32_t n, const std::vector<uint8_t>& arguments, int32_t* result) {
    action->GetDescriptor()->CallMethod(n, &self, result, const_cast<uint8_t*>(arguments.data()));
  };
  int32_t result = 0;
  call(PLAY_SOUND_ACTION::METHOD_SET_LOOP_COUNT, BYTES().Int(7).Get(), nullptr);
  // The getters are passed one integer too, though the result does not depend on it here.
  call(PLAY_SOUND_ACTION::METHOD_GET_LOOP_COUNT, BYTES().Int(0).Get(), &result);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(action->GetLoopCount(), 7);
  // The obsolete ones change nothing; 18 to 21 warn.
  result = 12345;
  call(PLAY_SOUND_ACTION::METHOD_SET_OBSOLETE_ID, BYTES().Int(3).Get(), nullptr);
  // The result was set to 12345 beforehand, so a getter that wrote anything, even 0, would be
  // noticed.
  call(PLAY_SOUND_ACTION::METHOD_GET_OBSOLETE_ID, BYTES().Int(0).Get(), &result);
  EXPECT_EQ(result, 12345) << "no result is set";
  EXPECT_EQ(CountLogged("Obsolote"), 0);
  for (int32_t n = PLAY_SOUND_ACTION::METHOD_SET_OBSOLETE1; n <= PLAY_SOUND_ACTION::METHOD_GET_OBSOLETE2; ++n)
    call(n, BYTES().Int(5).Get(), &result);
  // One line for each of the four numbers. The search is exact, so the text here has to keep the
  // spelling of the logged message.
  EXPECT_EQ(CountLogged("Obsolote"), 4);
  EXPECT_EQ(m_failures.Failures(), 0) << "warnings, not failure reports";
  EXPECT_EQ(action->GetLoopCount(), 7);
  int32_t count = 0;
  const KSERV::SCRIPT_METHOD_SIGNATURE* signatures = PLAY_SOUND_ACTION::GetMethodSignatures(count);
  ASSERT_EQ(count, 8);
  EXPECT_EQ(signatures[0].number, 16);
  // Eight signatures from 16 to 23 leave no gap, so a method's place in the table is its number
  // minus 16.
  EXPECT_EQ(signatures[7].number, 23);
}

// ---------------------------------------------------------------- stored image

TEST_F(PlaySoundActionTest, TheStoredImageRoundTripsAndARawLoadClearsThePreloadMarks) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, PLAY_SOUND_ACTION::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  // Ties the described layout to the size that the class states; the offsets read from the image
  // below rely on it.
  EXPECT_EQ(layout->GetImageSize(), PLAY_SOUND_ACTION::IMAGE_SIZE);
  constexpr int32_t kActionId = 91;
  constexpr int32_t kWrongId = 92;
  constexpr int32_t kScriptSoundId = 93;
  MAPPING volume;
  // Each curve gets its own limits and its own number of keys, so curves that were swapped or
  // limits that were lost would show after loading.
  volume.SetClamp(true, true, 0.0f, 1.0f);
  volume.Reset(0.0f, 0.25f);
  volume.AddKey(0.2f, 1.0f);
  volume.AddKey(0.7f, 0.5f);
  MAPPING pan;
  pan.SetClamp(true, true, -1.0f, 1.0f);
  pan.Reset(-1.0f, 0.5f);
  pan.AddKey(0.5f, 0.0f);
  DATABANK_WRITER writer;
  {
    // This action lives only inside the block and is gone before the bank is loaded, so the values
    // checked later can come only from the stored image.
    PLAY_SOUND_ACTION action(PLAY_SOUND_ACTION::GetClassDescriptor(), nullptr);
    action.SetLoopCount(3);
    action.SetCurves(volume, pan);
    action.SetReleaseDelay(0.75f);
    // Both marks are set to show that the raw load clears them: they belong to a preload that was
    // running when the image was written.
    action.SetPrepared(true);
    action.SetPreloadReleased(true);
    action.SetSoundData(COM_INSTANCE(SOUND_DATA::CLASS_ID, kShortSound));
    action.SetMapTarget(COM_INSTANCE(SOUND_DATA::CLASS_ID, kLongSound), 4.5f);
    const int32_t object = writer.AddObject(PLAY_SOUND_ACTION::CLASS_ID, kActionId, &action);
    ASSERT_GE(object, 0);
    // This refers to bytes inside the writer, so everything is read from it before the next object
    // is added.
    const std::vector<uint8_t>& image = writer.Image(object);
    // The curves' keys lie after the object's own bytes.
    ASSERT_GT(image.size(), PLAY_SOUND_ACTION::IMAGE_SIZE);
    int32_t loops = 0;
    float delay = 0.0f;
    float attenuation = 0.0f;
    std::memcpy(&loops, &image[PLAY_SOUND_ACTION::LOOP_COUNT_OFFSET], 4);
    std::memcpy(&delay, &image[PLAY_SOUND_ACTION::RELEASE_DELAY_OFFSET], 4);
    std::memcpy(&attenuation, &image[PLAY_SOUND_ACTION::ATTENUATION_OFFSET], 4);
    EXPECT_EQ(loops, 3);
    EXPECT_FLOAT_EQ(delay, 0.75f);
    EXPECT_FLOAT_EQ(attenuation, 4.5f);
    EXPECT_EQ(image[PLAY_SOUND_ACTION::FLAG_OFFSET], 1);
    EXPECT_EQ(image[PLAY_SOUND_ACTION::PREPARED_OFFSET], 1);
    float first = 0.0f;
    // The first value lies 12 bytes into the curve. Reading it from the image checks the place of
    // the pan curve without the loader's help.
    std::memcpy(&first, &image[PLAY_SOUND_ACTION::PAN_CURVE_OFFSET + 12], 4);
    EXPECT_FLOAT_EQ(first, -1.0f) << "the pan curve's first value";
    // An action whose stored sound data is a script sound.
    const int32_t wrong = writer.AddObject(PLAY_SOUND_ACTION::CLASS_ID, kWrongId, &action);
    // Overwrites the stored reference with the packed class and id of a script sound. The setters
    // are not used for this, because the check under test is the one made at load time.
    writer.SetWord(wrong, PLAY_SOUND_ACTION::SOUND_DATA_OFFSET,
                   PACKED_COM_ID::Pack(SCRIPT_SOUND::CLASS_ID, kScriptSoundId).GetValue());
  }
  // These entries make the ids known to the database. Their sixteen zero bytes are not what the
  // objects are made from: the loop count of 3 and the curves come from the bank's image.
  m_database->AddObject(PLAY_SOUND_ACTION::CLASS_ID, kActionId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(PLAY_SOUND_ACTION::CLASS_ID, kWrongId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(SCRIPT_SOUND::CLASS_ID, kScriptSoundId, std::vector<uint8_t>(16, 0));
  // The bank stays referenced until the end of the test, while the objects loaded from it are
  // examined.
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);

  COM_HANDLE* handle = PLAY_SOUND_ACTION::GetClassDescriptor()->FindHandle(kActionId);
  ASSERT_NE(handle, nullptr);
  // Only takes what is already there: storing and loading the bank must have made the instance,
  // without a read of its own.
  auto* loaded = dynamic_cast<PLAY_SOUND_ACTION*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetKind(), SINT::ACTION_ABC::KIND_SOUND);
  EXPECT_EQ(loaded->GetLoopCount(), 3);
  EXPECT_FLOAT_EQ(loaded->GetReleaseDelay(), 0.75f);
  EXPECT_TRUE(loaded->GetFlag());
  EXPECT_FALSE(loaded->IsPrepared()) << "cleared by the raw load";
  EXPECT_FALSE(loaded->IsPreloadReleased()) << "cleared by the raw load";
  EXPECT_EQ(loaded->GetSoundData().GetHandle(), DataHandle(kShortSound));
  EXPECT_EQ(loaded->GetMapTarget().GetHandle(), DataHandle(kLongSound));
  EXPECT_FLOAT_EQ(loaded->GetAttenuation(), 4.5f);
  ASSERT_EQ(loaded->GetVolumeCurve().GetKeyCount(), 2);
  ASSERT_EQ(loaded->GetPanCurve().GetKeyCount(), 1);
  for (float x : {0.0f, 0.1f, 0.2f, 0.5f, 0.7f, 0.9f, 1.0f}) {
    EXPECT_FLOAT_EQ(loaded->GetVolumeCurve().Evaluate(x), volume.Evaluate(x)) << x;
    EXPECT_FLOAT_EQ(loaded->GetPanCurve().Evaluate(x), pan.Evaluate(x)) << x;
  }
  // The limits came back too: a key set above them is clamped.
  MAPPING copy = loaded->GetVolumeCurve();
  // The change is made on a copy, so the loaded action keeps its curve. The value 3.0 comes back
  // as the upper limit 1.0.
  copy.SetKeyValue(1, 3.0f);
  EXPECT_FLOAT_EQ(copy.GetPointValue(1), 1.0f);

  COM_HANDLE* wrongHandle = PLAY_SOUND_ACTION::GetClassDescriptor()->FindHandle(kWrongId);
  ASSERT_NE(wrongHandle, nullptr);
  auto* wrongAction = dynamic_cast<PLAY_SOUND_ACTION*>(wrongHandle->GetInstance());
  // A wrong reference does not stop the load: the action exists, has no sound data, and a warning
  // says why.
  ASSERT_NE(wrongAction, nullptr);
  EXPECT_TRUE(wrongAction->GetSoundData().IsNull());
  EXPECT_TRUE(Logged("not sound data"));
}

// ---------------------------------------------------------------- in a movie

// A movie of two sound events of 1 s on their script sounds, at 0 and at
// 1,500 ms: each is heard on the loopback device from its time, silence
// lies between them, and the movie ends once the second has ended.
TEST_F(PlaySoundActionTest, AMoviesSoundsAreHeardEachAtItsTime) {
  REQUIRE_LOOPBACK();
  SINT::MOVIE* movie = SINT::MOVIE::From(New(SINT::MOVIE::GetClassDescriptor()));
  ASSERT_NE(movie, nullptr);
  const float starts[] = {0.0f, 1500.0f};
  for (int32_t i = 0; i < 2; ++i) {
    const COM_INSTANCE sound = New(SCRIPT_SOUND::GetClassDescriptor());
    // The first event has the flag set and the second has it clear, so both kinds of action are
    // played by the movie.
    const COM_INSTANCE action = LoadReference(Chunk(2, V2(1, 127, 0, kShortSound, 0, i == 0, 0)));
    movie->AddEvent(sound, COM_ID(-1, i + 1), starts[i], action);
  }
  ASSERT_EQ(movie->GetEventCount(), 2);
  // The movie lasts until its last event ends: 1,500 ms plus the 1,000 ms of the short sound.
  EXPECT_FLOAT_EQ(movie->ComputeDuration(), 2500.0f);
  auto soundOf = [&](int32_t event) { return dynamic_cast<SCRIPT_SOUND*>(movie->GetEvent(event)->GetPlayable()); };
  ASSERT_NE(soundOf(0), nullptr);
  ASSERT_NE(soundOf(1), nullptr);

  movie->Play(COM_INSTANCE(), false);
  // 320 frames are 3,200 ms, 700 ms more than the movie lasts, which leaves room to see that it
  // ends. Entry n is heard at about n x 10 ms, so entries 120 and 140 fall into the gap between
  // 1,000 and 1,500 ms, and entry 270 after the end.
  const std::vector<float> heard = MovieFrames(320);
  // The first sound from the start for 1 s.
  EXPECT_GT(heard[20], 0.02f);
  EXPECT_GT(heard[90], 0.02f);
  EXPECT_LT(heard[120], 1e-6f) << "between the two";
  EXPECT_LT(heard[140], 1e-6f) << "between the two";
  // The second from 1,500 ms for 1 s.
  EXPECT_GT(heard[160], 0.02f);
  EXPECT_GT(heard[240], 0.02f);
  EXPECT_LT(heard[270], 1e-6f);
  EXPECT_FALSE(movie->IsPlaying()) << "ended with its last sound";
  EXPECT_FALSE(soundOf(0)->IsPlaying());
  EXPECT_FALSE(soundOf(1)->IsPlaying());
}

// A movie whose "MOV_EVT" 2 chunk holds four sound events, three on one
// sound data: the latest of each sound data (the first of equal starts)
// keeps its data 0 s after its end, the others none; preparing one action
// marks every action on its sound data, which preloads once, and the
// release hands that preload back once.
TEST_F(PlaySoundActionTest, TheMovieSharesThePreloadMarksAndReleaseDelaysOfOneSoundData) {
  // An object stored inside a chunk is written as its class id, the size of its own chunks and
  // then those chunks.
  auto embedded = [](int32_t classId, const std::vector<uint8_t>& chunks) {
    return BYTES().Int(classId).Int(static_cast<int32_t>(chunks.size())).Raw(chunks).Get();
  };
  const std::vector<uint8_t> sound =
      embedded(SCRIPT_SOUND::CLASS_ID, OBJECT_DATA().Chunk("MPA_CHK", 1, BYTES().Int(5)).Get());
  struct EVENT {
    float start;
    int32_t data;
    float releaseDelay;
  };
  // The release delays are what each action should end up with. For the short sound the latest
  // start is 2,000 ms, which two events share, so the first of them gets 0 and the other keeps -1
  // like the one at 0 ms. The long sound has a single event, which is therefore its latest.
  const EVENT events[] = {{0.0f, kShortSound, -1.0f},
                          {2000.0f, kShortSound, 0.0f},
                          {2000.0f, kShortSound, -1.0f},
                          {500.0f, kLongSound, 0.0f}};
  BYTES list;
  list.Int(4);
  // Every action is stored with a release delay of 3.0, a value that appears in no expectation, so
  // the delays found afterwards were set by the movie and not read from the chunk.
  for (const EVENT& e : events)
    list.Float(e.start).Int(-1).Int(5).Raw(
        embedded(PLAY_SOUND_ACTION::CLASS_ID, Chunk(3, BYTES().Raw(V2(1, 127, 0, e.data, 0, true, 0)).Float(3.0f))));
  const std::vector<uint8_t> chunks =
      OBJECT_DATA().Chunk("MOV_ENT", 1, BYTES().Int(1).Raw(sound).Get()).Chunk("MOV_EVT", 2, list.Get()).Get();
  const COM_INSTANCE reference = New(SINT::MOVIE::GetClassDescriptor());
  reference.GetHandle()->ReadChunksReportMissing(chunks.data(), static_cast<int32_t>(chunks.size()));
  SINT::MOVIE* movie = SINT::MOVIE::From(reference);
  ASSERT_NE(movie, nullptr);
  ASSERT_EQ(movie->GetEventCount(), 4);
  auto action = [&](int32_t i) { return PLAY_SOUND_ACTION::From(movie->GetEvent(i)->GetActionObject()); };
  for (int32_t i = 0; i < 4; ++i) {
    ASSERT_NE(action(i), nullptr) << i;
    EXPECT_FLOAT_EQ(action(i)->GetReleaseDelay(), events[i].releaseDelay) << "event " << i;
  }

  SOUND_DATA* data = LoadData(kShortSound);
  ASSERT_NE(data, nullptr);
  // The baseline is taken after loading, so the later differences count only what the movie asked
  // for.
  const int32_t preloads = data->GetOutstandingPreloads();
  movie->PreloadSoundEvents(1, 1);
  for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(action(i)->IsPrepared()) << "event " << i;
  // A second preload would also have to be handed back, and the release returns one per sound
  // data. The marks are what keeps the two counts equal.
  EXPECT_EQ(data->GetOutstandingPreloads(), preloads + 1) << "one preload for the three actions";

  movie->ReleaseSoundPreloads();
  for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(action(i)->IsPreloadReleased()) << "event " << i;
  EXPECT_EQ(data->GetOutstandingPreloads(), preloads) << "handed back once";
  // A second release finds all actions marked as released and must leave the count alone.
  movie->ReleaseSoundPreloads();
  EXPECT_EQ(data->GetOutstandingPreloads(), preloads);
}

// A movie whose actions are stored objects out of memory (a databank going
// away releases its objects before the movie): releasing the sound preloads
// reads none of them again, and an action of another class is not loaded
// to learn that it is no sound action.
TEST_F(PlaySoundActionTest, ReleasingPreloadsReadsNoActionAgain) {
  // Both handles are created without an object behind them, as if the stored actions had left
  // memory. Any attempt to read them would show in the handles. The ids need to differ only within
  // a class, so 71 may also be the id of a sound.
  COM_HANDLE* shot = m_database->CreateObjectHandle(SINT::PLAY_SHOT_ACTION::CLASS_ID, 71, VYN_STRING(""),
                                                    SINT::PLAY_SHOT_ACTION::GetClassDescriptor());
  COM_HANDLE* sound =
      m_database->CreateObjectHandle(PLAY_SOUND_ACTION::CLASS_ID, 72, VYN_STRING(""), PLAY_SOUND_ACTION::GetClassDescriptor());
  ASSERT_NE(shot, nullptr);
  ASSERT_NE(sound, nullptr);
  const COM_INSTANCE shotAction(shot);
  const COM_INSTANCE soundAction(sound);
  const COM_INSTANCE reference = New(SINT::MOVIE::GetClassDescriptor());
  SINT::MOVIE* movie = SINT::MOVIE::From(reference);
  ASSERT_NE(movie, nullptr);
  // The flag is cleared before the events are added and the default flags are put back at the end
  // of the test.
  movie->SetFlags(SINT::MOVIE::DEFAULT_FLAGS & ~SINT::MOVIE::FLAG_KEEP_DURATION);
  movie->AddEvent(COM_INSTANCE(), COM_ID(-1, 1), 0.0f, shotAction);
  movie->AddEvent(COM_INSTANCE(), COM_ID(-1, 2), 100.0f, soundAction);
  ASSERT_EQ(movie->GetEventCount(), 2);

  // The answer for the shot action is null, and the checks below show that it was given without
  // loading the object.
  EXPECT_EQ(PLAY_SOUND_ACTION::From(shotAction), nullptr);
  movie->ReleaseSoundPreloads();
  EXPECT_EQ(shot->GetInstance(), nullptr);
  EXPECT_EQ(sound->GetInstance(), nullptr);
  // A read that was merely queued would not show as an instance yet, so the queue is checked as
  // well.
  EXPECT_FALSE(shot->IsReadQueued());
  EXPECT_FALSE(sound->IsReadQueued());
  EXPECT_EQ(m_failures.Warnings(), 0);
  EXPECT_EQ(m_failures.Failures(), 0);
  movie->SetFlags(SINT::MOVIE::DEFAULT_FLAGS);
}

}  // namespace VYN::TEST::PLAY_SOUND_ACTION_TESTS
