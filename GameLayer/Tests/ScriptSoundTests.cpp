// Script sounds: their defaults, their script methods on sound data stored
// in a databank and played through the sound service on OpenAL Soft's
// loopback device, the "SND_CHK" chunk, the state record, the hand-over to
// the running-sound list, and their stored image.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/Movie/MovieSounds.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/File/ReadTask.h"
#include "KernelCom/Sources/Streaming/PartitionWriter.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Sound/SoundBuffer.h"
#include "KernelCore/Sources/Sound/SoundManagerAbc.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "Platform/Sources/Audio.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/StoredStreamable.h"

namespace VYN::TEST {
namespace {

using KSERV::SOUND_DATA;
using SINT::SCRIPT_SOUND;

// In samples a second. With 2 bytes a sample, half a second is 11025 samples or 22050 bytes.
constexpr int32_t kRate = 22050;
// Each sound needs two ids, one for its data and one for its table of offsets. The second pair
// gives the tests another sound to switch to, with a different length.
constexpr int32_t kSoundId = 41;
constexpr int32_t kTableId = 42;
constexpr int32_t kOtherSoundId = 43;
constexpr int32_t kOtherTableId = 44;

// What a script sound asks of the running-sound and mapped-sound lists.
class RECORDING_SOUND_LISTS : public SINT::MOVIE_SOUND_LISTS {
 public:
  // Each call is written down as text in the order it arrives and nothing is played or kept, so a
  // test can compare the whole exchange with one list of strings.
  void AddRunningSound(SCRIPT_SOUND*) override { events.push_back("add"); }
  void RemoveRunningSound(SCRIPT_SOUND*) override { events.push_back("remove"); }
  void StartSoundFade(SCRIPT_SOUND*, int32_t from, int32_t to, int32_t ms) override {
    events.push_back("fade " + std::to_string(from) + " " + std::to_string(to) + " " + std::to_string(ms));
  }
  void RemoveMappedSoundOf(SCRIPT_SOUND*) override { events.push_back("unmap"); }
  void PlaySoundAtPoint(float, float, float, float attenuation, SCRIPT_SOUND*) override {
    // The attenuation is cut to a whole number to keep the text simple, so a fraction does not
    // show in the record.
    events.push_back("point " + std::to_string(static_cast<int32_t>(attenuation)));
  }
  void SetSoundListener(const COM_INSTANCE&) override { events.push_back("listener"); }
  std::vector<std::string> events;
};

class ScriptSoundTest : public DATABANK_TEST {
 protected:
  // The order matters: loopback mode is set before the service is destroyed, so that the service
  // created by the next Instance() call opens on the loopback device and not on one left from
  // before. The sounds are stored after that, and the running lists are installed last, once the
  // earlier ones are remembered.
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitClassesOnce();
    FAKE_TIME::Install(0.0f)->UpdateAt(0.0f);
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(true, 44100);
    SOUND_SERVICE::Destroy();
    // Without a sound manager the playing tests are skipped; those on settings, chunks and stored
    // images still run.
    m_hasSound = SOUND_SERVICE::Instance()->GetSoundManager() != nullptr;
    StoreSound(kSoundId, kTableId, 0.5f);
    StoreSound(kOtherSoundId, kOtherTableId, 0.25f);
    // The program's running-sound and mapped-sound lists, as a started
    // program has them (a test may put its own in their place).
    m_installedLists = SINT::MOVIE_SOUND_LISTS::Get();
    SINT::InstallMovieSounds();
  }
  // Also puts the program's lists back over a recording list that a test installed from its own
  // stack, which no longer exists by now.
  void TearDown() override {
    // The sounds go while the program's lists are in place, as they always
    // are in the program: a sound released without them would leave its
    // running record behind, pointing at nothing, for a later play to walk.
    SINT::InstallMovieSounds();
    m_sounds.clear();
    SOUND_SERVICE::Destroy();
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(false);
    UnloadEverything();
    DropClassHandles(SCRIPT_SOUND::GetClassDescriptor());
    DropClassHandles(SOUND_DATA::GetClassDescriptor());
    DropClassHandles(KSERV::SOUND_OFFSET::GetClassDescriptor());
    // Counted after the sounds are released and before the lists are cleared; clearing first would
    // empty them and hide a record left behind.
    EXPECT_EQ(SINT::GetRunningSoundCount(), 0) << "a released sound kept its running record";
    EXPECT_EQ(SINT::GetMappedSoundCount(), 0) << "a released sound kept its mapped record";
    SINT::ClearMovieSoundLists();
    SINT::MOVIE_SOUND_LISTS::Install(m_installedLists);
    DATABANK_TEST::TearDown();
  }

  static void InitClassesOnce() {
    InitAllClassDescriptorsOnce();
  }

  // A mono 16-bit PCM sound of the length, one partition.
  void StoreSound(int32_t objectId, int32_t tableId, float seconds) {
    KCOM::PARTITION_WRITER writer;
    // The product is cut to whole samples before it is doubled, so the byte count stays even. A
    // quarter second is 5512.5 samples, which gives 5512 samples and 11024 bytes.
    const int32_t bytes = static_cast<int32_t>(seconds * kRate) * 2;
    std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
    // Steps by one 16-bit sample. The sine has an amplitude of 8000, well inside the 16-bit range,
    // so no sample overflows in the cast.
    for (int32_t i = 0; i + 1 < bytes; i += 2) {
      const int16_t v = static_cast<int16_t>(8000.0 * std::sin(i * 0.05));
      std::memcpy(&pcm[static_cast<size_t>(i)], &v, 2);
    }
    writer.AddPartitionStream(0.0f, seconds)->PutBytes(pcm.data(), bytes);
    // The header repeats the byte count, the rate and the 16 bits a sample of the data written
    // above. They must be changed together, or the sound would be read with the wrong length or
    // speed.
    STORED_STREAMABLE object{SOUND_DATA::CLASS_ID, objectId, KSERV::SOUND_OFFSET::CLASS_ID, tableId, seconds,
                             seconds, "HEADER", BYTES().Int(0).Int(bytes).Byte(0).Int(kRate).Int(16).Get()};
    ASSERT_TRUE(StoreWrittenStreamable(*m_database, writer, object));
  }

  // A mono 16-bit PCM sound streamed in partitions of a quarter second.
  void StoreStreamedSound(int32_t objectId, int32_t tableId, int32_t partitions) {
    KCOM::PARTITION_WRITER writer;
    // Integer division: 22050 / 4 gives 5512 samples, so a partition holds 11024 bytes. The
    // content is silence, since the tests on streamed sounds look at reads and not at what is
    // heard.
    const int32_t bytes = kRate / 4 * 2;
    const std::vector<uint8_t> pcm(static_cast<size_t>(bytes), 0);
    for (int32_t i = 0; i < partitions; ++i)
      writer.AddPartitionStream(0.25f * static_cast<float>(i), 0.25f * static_cast<float>(i + 1))
          ->PutBytes(pcm.data(), bytes);
    const float seconds = 0.25f * static_cast<float>(partitions);
    // Unlike a sound stored in one piece, the two lengths differ here: the whole sound and a
    // single partition. Four partitions make 1 second and 0.25 seconds, with 44096 bytes in the
    // header.
    STORED_STREAMABLE object{SOUND_DATA::CLASS_ID, objectId, KSERV::SOUND_OFFSET::CLASS_ID, tableId, seconds,
                             0.25f, "HEADER", BYTES().Int(0).Int(bytes * partitions).Byte(0).Int(kRate).Int(16).Get()};
    ASSERT_TRUE(StoreWrittenStreamable(*m_database, writer, object));
  }
  // Reads of the object's partitions waiting on a priority list.
  static int32_t QueuedReads(int32_t list, const COM_HANDLE* handle) {
    // Walks the linked tasks of one list and counts those that belong to the handle, so reads
    // queued for other objects do not disturb the count. A list without a head counts as 0.
    const KCOM::READ_TASK* head = FILES_MANAGER::GetTopHead(list);
    int32_t count = 0;
    for (const KCOM::READ_TASK* task = head != nullptr ? head->GetFirst() : nullptr; task != nullptr;
         task = task->GetNext())
      count += task->GetHandle() == handle ? 1 : 0;
    return count;
  }
  // Runs the queued reads to their end.
  static void DrainReads() {
    // Returns at the first round that finds each list empty or without a head. The limit of 1000
    // updates keeps a read that never finishes from hanging the test run.
    for (int32_t step = 0; step < 1000; ++step) {
      bool queued = false;
      for (int32_t list = 0; list < FILES_MANAGER::PRIORITY_COUNT; ++list)
        queued = queued || (FILES_MANAGER::GetTopHead(list) != nullptr && !FILES_MANAGER::GetTopHead(list)->IsEmpty());
      if (!queued) return;
      FILES_MANAGER::Update();
    }
  }

  // Adds a reference to m_sounds and returns the object behind it. The new sound becomes the one
  // that Reference() and Call work on, so a test with two sounds must make its script calls on the
  // first before it makes the second.
  SCRIPT_SOUND* NewSound() {
    m_sounds.emplace_back();
    EXPECT_TRUE(m_sounds.back().CreateNew(SCRIPT_SOUND::CLASS_ID, VYN_STRING("")));
    return dynamic_cast<SCRIPT_SOUND*>(m_sounds.back().GetCommunicatorNoArgs());
  }
  // The result refers into the vector, so it must not be kept across a NewSound, which may move
  // the elements.
  COM_INSTANCE& Reference() { return m_sounds.back(); }

  // Calls a script method on the last sound made.
  template <typename RESULT = int32_t>
  RESULT Call(int32_t method, EXEC_STACK* arguments = nullptr) {
    // The result starts as zero or false, so a method that writes no result gives that. Its
    // address is passed untyped, so RESULT must be the type the method really writes: bool for the
    // queries, the default int32_t for durations.
    RESULT result{};
    SCRIPT_SOUND::GetClassDescriptor()->CallMethod(method, &Reference(), &result,
                                                   arguments != nullptr ? arguments->GetData() : nullptr);
    return result;
  }

  std::vector<COM_INSTANCE> m_sounds;
  bool m_hasSound = false;
  SINT::MOVIE_SOUND_LISTS* m_installedLists = nullptr;
};

// A sound without data must bear each of these calls: play starts nothing and keeps the play id at
// -1, and the duration is 0.
TEST_F(ScriptSoundTest, ANewSoundHasItsDefaultsAndPlaysNothingWithoutData) {
  SCRIPT_SOUND* sound = NewSound();
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->GetLevel(), 64);
  EXPECT_EQ(sound->GetLoopCount(), 1);
  EXPECT_EQ(sound->GetFadeIn(), 0);
  EXPECT_EQ(sound->GetPlayId(), -1);
  EXPECT_TRUE(sound->IsSound());
  EXPECT_FALSE(Call<bool>(SCRIPT_SOUND::METHOD_IS_PLAYING));
  EXPECT_FALSE(Call<bool>(SCRIPT_SOUND::METHOD_HAS_SOUND_DATA));
  Call(SCRIPT_SOUND::METHOD_PLAY);
  EXPECT_EQ(sound->GetPlayId(), -1) << "nothing to play";
  EXPECT_EQ(Call(SCRIPT_SOUND::METHOD_GET_TOTAL_DURATION), 0);
}

TEST_F(ScriptSoundTest, ASoundBoundByIdPlaysWithItsSettingsAndStops) {
  if (!m_hasSound) GTEST_SKIP() << "OpenAL Soft's loopback device did not open";
  SCRIPT_SOUND* sound = NewSound();
  ASSERT_NE(sound, nullptr);
  EXEC_STACK id;
  // The class id goes first and then the object id, the order in which the method reads them.
  id.PushInt(SOUND_DATA::CLASS_ID).PushInt(kSoundId);
  Call(SCRIPT_SOUND::METHOD_SET_SOUND_DATA_ID, &id);
  EXPECT_FALSE(Call<bool>(SCRIPT_SOUND::METHOD_IS_PLAYING)) << "queries do not load";
  EXPECT_FALSE(sound->IsSoundDataLoaded());

  // The block of PlayWithSettings: bool flag, level, loop count, fade-in.
  EXEC_STACK settings;
  settings.PushBool(true).PushInt(91).PushInt(3).PushInt(0);
  Call(SCRIPT_SOUND::METHOD_PLAY_WITH_SETTINGS, &settings);
  ASSERT_TRUE(sound->IsSoundDataLoaded()) << "the play bound the data by its id";
  // Kept because the second play below replaces the id held by the sound, and the first instance
  // can then be asked about only by its own number.
  const int32_t first = sound->GetPlayId();
  EXPECT_GE(first, 0);
  EXPECT_TRUE(Call<bool>(SCRIPT_SOUND::METHOD_IS_PLAYING));
  EXPECT_EQ(sound->GetLevel(), 91);
  EXPECT_EQ(sound->GetLoopCount(), 3);
  // 91 x 1.4 is 127.4, which ends as 127. The level kept by the script sound stays at 91; only the
  // volume of the playing instance is scaled.
  EXPECT_EQ(sound->GetSoundData()->GetVolume(first), 127) << "91 x 1.4, capped";
  EXPECT_EQ(Call(SCRIPT_SOUND::METHOD_GET_TOTAL_DURATION), 1500) << "500 ms three times";

  // A second play stops the first instance: one play id is held.
  Call(SCRIPT_SOUND::METHOD_PLAY);
  // A new id shows that another instance was started, and the next check that the old one was
  // stopped and not left playing with nobody holding its id.
  EXPECT_NE(sound->GetPlayId(), first);
  EXPECT_FALSE(sound->GetSoundData()->IsPlaying(first));
  EXPECT_TRUE(sound->IsPlaying());

  Call(SCRIPT_SOUND::METHOD_STOP);
  EXPECT_EQ(sound->GetPlayId(), -1);
  EXPECT_FALSE(sound->IsPlaying());
}

TEST_F(ScriptSoundTest, SettingOtherDataWhilePlayingStopsTheInstance) {
  if (!m_hasSound) GTEST_SKIP() << "OpenAL Soft's loopback device did not open";
  SCRIPT_SOUND* sound = NewSound();
  sound->SetSoundDataId(SOUND_DATA::CLASS_ID, kSoundId);
  sound->Play();
  const int32_t id = sound->GetPlayId();
  SOUND_DATA* data = sound->GetSoundData();
  ASSERT_TRUE(data->IsPlaying(id));
  // Held here: the sound's reference was the data's only one, and the data
  // is asked after the sound let go of it.
  const COM_INSTANCE first = sound->GetSoundDataReference();
  COM_INSTANCE other(SOUND_DATA::CLASS_ID, kOtherSoundId);
  EXEC_STACK arguments;
  arguments.PushComInstance(other);
  Call(SCRIPT_SOUND::METHOD_SET_SOUND_DATA, &arguments);
  EXPECT_FALSE(data->IsPlaying(id));
  // This differs from a stop, which sets the id to -1. Whoever reads the play id after a change of
  // data must ask whether the sound is playing, not whether the id is valid.
  EXPECT_EQ(sound->GetPlayId(), id) << "the play id keeps its value";
  EXPECT_EQ(sound->GetSoundDataReference(), other);
}

// The preload count is capped by the sound's partitions; a preload binds
// the sound data and counts one more preload of it.
TEST_F(ScriptSoundTest, PreloadsBindTheDataAndTheCountIsCappedByItsPartitions) {
  SCRIPT_SOUND* sound = NewSound();
  sound->SetSoundDataId(SOUND_DATA::CLASS_ID, kSoundId);
  EXEC_STACK count;
  // Five is asked for, but the half-second sound is stored as one partition, so the data ends with
  // a count of 1. The call also binds the data, which until then was known only by its id.
  count.PushInt(5);
  Call(SCRIPT_SOUND::METHOD_SET_PRELOAD_COUNT, &count);
  ASSERT_TRUE(sound->IsSoundDataLoaded());
  SOUND_DATA* data = sound->GetSoundData();
  EXPECT_EQ(data->GetPreloadCount(), 1) << "one partition";
  // Taken after the bind, as loading may itself have asked for a preload; the check below then
  // sees only what the script's call adds.
  const int32_t before = data->GetOutstandingPreloads();
  EXEC_STACK priority;
  priority.PushInt(2);
  Call(SCRIPT_SOUND::METHOD_PRELOAD, &priority);
  EXPECT_EQ(data->GetOutstandingPreloads(), before + 1);
  EXPECT_TRUE(Call<bool>(SCRIPT_SOUND::METHOD_IS_READY));
}

// A preload reads the first partitions on the priority list the script
// names; a priority past the lists is warned and the nearest list used.
TEST_F(ScriptSoundTest, APreloadReadsOnTheListItsPriorityNames) {
  // The priority is used directly as the number of the list. Priority 7 lies past the last one, so
  // list 2 is used and one warning is given.
  const struct {
    int32_t priority, list;
    bool warned;
  } cases[] = {{1, 1, false}, {2, 2, false}, {7, 2, true}};
  int32_t objectId = 60;
  // Uses the ids 60 to 65, a pair of data and table for each case. A fresh sound for each case
  // means that no partition has been read by the one before.
  for (int32_t i = 0; i < 3; ++i) StoreStreamedSound(objectId + 2 * i, objectId + 2 * i + 1, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "priority " << c.priority);
    // Loaded without its own preload, so that the script's is the first.
    FILES_MANAGER::SetNoPreload(true);
    SCRIPT_SOUND* sound = NewSound();
    sound->SetSoundDataId(SOUND_DATA::CLASS_ID, objectId);
    SOUND_DATA* data = sound->GetSoundData();
    // Switched back before the assertion that may leave the test, so a failure here does not keep
    // preloads off for the tests that follow.
    FILES_MANAGER::SetNoPreload(false);
    ASSERT_NE(data, nullptr);
    // Clears what loading may have reported, so the warning counted below belongs to the preload
    // call alone.
    m_failures.Clear();
    EXEC_STACK priority;
    priority.PushInt(c.priority);
    Call(SCRIPT_SOUND::METHOD_PRELOAD, &priority);
    // Of the sound's 4 partitions, 3 are expected on the named list and none on the others, so a
    // read queued twice or on a second list would show as well.
    for (int32_t list = 0; list < FILES_MANAGER::PRIORITY_COUNT; ++list)
      EXPECT_EQ(QueuedReads(list, data->GetHandle()), list == c.list ? 3 : 0) << "list " << list;
    EXPECT_EQ(m_failures.Warnings(), c.warned ? 1 : 0);
    EXPECT_EQ(m_failures.Failures(), 0);
    // Finishes the reads now, so that none is still waiting for this sound when the next case
    // counts or when the fixture unloads.
    DrainReads();
    objectId += 2;
  }
}

TEST_F(ScriptSoundTest, AFadeInStartsAtItsStartLevelAndHandsTheFadeToTheRunningList) {
  if (!m_hasSound) GTEST_SKIP() << "OpenAL Soft's loopback device did not open";
  RECORDING_SOUND_LISTS lists;
  // The recording list is a local, so from here until TearDown puts the program's lists back
  // nothing may release the sound. The sound lives in m_sounds for that reason.
  SINT::MOVIE_SOUND_LISTS::Install(&lists);
  SCRIPT_SOUND* sound = NewSound();
  sound->SetSoundDataId(SOUND_DATA::CLASS_ID, kSoundId);
  // Plays once, fading from level 0 to 100 over 500 ms. The sound starts the instance at 0 and
  // leaves the change over time to the list, which is why the fade shows up as an event after the
  // add.
  sound->PlayWithFade(false, 1, 500, 0, 100, 0);
  EXPECT_EQ(sound->GetLevel(), 0) << "the stored level follows the fade";
  EXPECT_EQ(sound->GetSoundData()->GetVolume(sound->GetPlayId()), 1) << "level 0 plays at the buffers' minimum";
  EXPECT_EQ(lists.events, (std::vector<std::string>{"add", "fade 0 100 500"}));
  lists.events.clear();
  Call(SCRIPT_SOUND::METHOD_STOP);
  EXPECT_EQ(lists.events, (std::vector<std::string>{"remove"}));
}

// The identifier: set from four words or from its text, read back as text.
TEST_F(ScriptSoundTest, TheIdentifierIsSetAndReadAsText) {
  SCRIPT_SOUND* sound = NewSound();
  EXEC_STACK words;
  // The first word fills the first group, and the second is split in two: 0x11223344 reads as
  // 1122-3344. The third, 0x55667788, spans the next dash as 5566-7788, and the fourth ends the
  // text. It needs the cast because 0x99AABBCC is above the largest int32_t.
  words.PushInt(0x0A0B0C0D).PushInt(0x11223344).PushInt(0x55667788).PushInt(static_cast<int32_t>(0x99AABBCC));
  Call(SCRIPT_SOUND::METHOD_SET_GUID, &words);
  // The method builds the string in the memory it is given, so raw aligned storage is passed and
  // not a finished string, which would be built over and leak. For the same reason Call is not
  // used here.
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  SCRIPT_SOUND::GetClassDescriptor()->CallMethod(SCRIPT_SOUND::METHOD_GET_GUID_TEXT, &Reference(), storage, nullptr);
  auto* text = std::launder(reinterpret_cast<VYN_STRING*>(storage));
  EXPECT_STREQ(text->GetBuffer(), "0A0B0C0D-1122-3344-5566-778899AABBCC");
  // The block holds a view of the caller's text, which lives on.
  const VYN_STRING identifier("00000001-0002-0003-0405-060708090A0B");
  EXEC_STACK other;
  other.PushString(identifier);
  Call(SCRIPT_SOUND::METHOD_SET_GUID_TEXT, &other);
  EXPECT_EQ(sound->GetGuid().data1, 1u);
  EXPECT_EQ(sound->GetGuid().data4[7], 0x0B);
  // Nothing destroys an object in raw storage, so the string built by the method is ended by hand.
  text->~VYN_STRING();
}

TEST_F(ScriptSoundTest, StaticMethodsReachTheSoundService) {
  EXEC_STACK volume;
  volume.PushFloat(0.5f);
  // These methods are static, so they are called with no object at all: the reference passed is
  // null and the effect is seen on the shared service.
  SCRIPT_SOUND::GetClassDescriptor()->CallMethod(SCRIPT_SOUND::METHOD_SET_GROUP2_VOLUME, nullptr, nullptr,
                                                 volume.GetData());
  float got = 0.0f;
  SCRIPT_SOUND::GetClassDescriptor()->CallMethod(SCRIPT_SOUND::METHOD_GET_GROUP2_VOLUME, nullptr, &got, nullptr);
  // The value can come back only where a sound manager exists to hold it. The mute below belongs
  // to the service itself and is checked either way.
  if (m_hasSound) EXPECT_FLOAT_EQ(got, 0.5f);
  EXEC_STACK on;
  on.PushBool(true);
  SCRIPT_SOUND::GetClassDescriptor()->CallMethod(SCRIPT_SOUND::METHOD_MUTE_ALL, nullptr, nullptr, on.GetData());
  // The mute is left on. It does not reach the next test, because the service is destroyed both in
  // TearDown and in SetUp.
  EXPECT_TRUE(SOUND_SERVICE::Instance()->IsMuted());
}

// Muting the sound effects mutes the playing non-streamed sounds and those
// started while it is set; unmuting lets them be heard again.
TEST_F(ScriptSoundTest, MutingTheSoundEffectsMutesPlayingAndLaterStaticSounds) {
  if (!m_hasSound) GTEST_SKIP() << "OpenAL Soft's loopback device did not open";
  SCRIPT_SOUND* first = NewSound();
  first->SetSoundDataId(SOUND_DATA::CLASS_ID, kSoundId);
  first->Play();
  KCORE::SOUND_MANAGER_ABC* manager = SOUND_SERVICE::Instance()->GetSoundManager();
  EXEC_STACK on;
  on.PushBool(true);
  SCRIPT_SOUND::GetClassDescriptor()->CallMethod(SCRIPT_SOUND::METHOD_MUTE_SOUND_EFFECTS, nullptr, nullptr,
                                                 on.GetData());
  EXPECT_TRUE(manager->IsStaticMuted());
  // The buffers are looked up by play id, so this sees the state of the playing instance and not
  // only the manager's flag.
  EXPECT_TRUE(manager->FindStatic(first->GetPlayId())->IsMuted());
  SCRIPT_SOUND* later = NewSound();
  later->SetSoundDataId(SOUND_DATA::CLASS_ID, kOtherSoundId);
  later->Play();
  EXPECT_TRUE(manager->FindStatic(later->GetPlayId())->IsMuted()) << "started while muted";
  EXEC_STACK off;
  off.PushBool(false);
  SCRIPT_SOUND::GetClassDescriptor()->CallMethod(SCRIPT_SOUND::METHOD_MUTE_SOUND_EFFECTS, nullptr, nullptr,
                                                 off.GetData());
  EXPECT_FALSE(manager->FindStatic(first->GetPlayId())->IsMuted());
  EXPECT_FALSE(manager->FindStatic(later->GetPlayId())->IsMuted());
}

// "SND_CHK": the object id names the data (1 or more), 0 leaves none; a
// chunk cut short changes nothing.
TEST_F(ScriptSoundTest, TheChunkSetsTheSettingsAndTheData) {
  // The level expected doubles as the sign of whether the chunk was taken: 90 comes from the chunk
  // and 64 is the default of a new sound.
  struct CASE {
    int32_t classId;
    int32_t objectId;
    int32_t bytes;
    bool data;
    int32_t level;
  };
  const int32_t kSound = SOUND_DATA::CLASS_ID;
  // A reference of another class than the sound data's is refused (warned).
  for (const CASE& c : {CASE{kSound, kSoundId, 20, true, 90}, CASE{kSound, 0, 20, false, 90},
                        CASE{kSound, kSoundId, 19, false, 64}, CASE{1002, kSoundId, 20, false, 90}}) {
    SCRIPT_SOUND* sound = NewSound();
    // Five 4-byte values, 20 bytes: class id, object id, loop count, then 250, and the level. In
    // the row of 19 bytes only the last value is cut, yet the loop count, which is complete, must
    // stay at 1 too, so the chunk is taken whole or not at all.
    std::vector<uint8_t> bytes = BYTES().Int(c.classId).Int(c.objectId).Int(2).Int(250).Int(90).Get();
    bytes.resize(static_cast<size_t>(c.bytes));
    KCORE::MEM_STREAM stream;
    stream.PutBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing leaves the stream at its end, so it is turned to reading and rewound before the
    // chunk is read.
    stream.SetModeRead();
    stream.Rewind();
    SCRIPT_SOUND::ReadChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(sound));
    EXPECT_EQ(!sound->GetSoundDataReference().IsNull(), c.data) << c.objectId << " " << c.bytes;
    EXPECT_EQ(sound->GetLevel(), c.level) << c.objectId << " " << c.bytes;
    EXPECT_EQ(sound->GetLoopCount(), c.bytes == 20 ? 2 : 1);
    KCORE::MEM_STREAM written;
    sound->WriteChunk(written);
    if (c.bytes == 20) EXPECT_EQ(written.GetSize(), 20);
  }
}

TEST_F(ScriptSoundTest, TheStateRecordRestoresSettingsWithoutRestarting) {
  if (!m_hasSound) GTEST_SKIP() << "OpenAL Soft's loopback device did not open";
  SCRIPT_SOUND* sound = NewSound();
  sound->SetSoundDataId(SOUND_DATA::CLASS_ID, kSoundId);
  // With a fade of 0 ms the level is 70 at once, so the record holds that value and not a step of
  // a fade in progress.
  sound->PlayWithFade(false, 4, 0, 0, 70, 0);
  GUID identifier;
  identifier.Set(1, 2, 3, 4);
  sound->SetGuid(identifier);
  KCORE::MEM_STREAM record;
  sound->WriteState(record);
  // One byte, four 4-byte values and the 16-byte identifier: 33 bytes in all.
  EXPECT_EQ(record.GetSize(), 1 + 4 * 4 + 16);

  SCRIPT_SOUND* copy = NewSound();
  record.SetModeRead();
  record.Rewind();
  copy->ReadState(record);
  EXPECT_EQ(copy->GetLevel(), 70);
  EXPECT_EQ(copy->GetLoopCount(), 4);
  EXPECT_TRUE(copy->GetGuid() == identifier);
  EXPECT_EQ(copy->GetSoundDataId(), COM_ID(SOUND_DATA::CLASS_ID, kSoundId));
  EXPECT_FALSE(copy->GetSoundDataReference().IsNull());
  // The original was playing when its state was written, so this shows that the record brings back
  // the settings and the data but not the playing.
  EXPECT_EQ(copy->GetPlayId(), -1) << "not restarted";

  // An id of another class than the sound data's binds nothing.
  KCORE::MEM_STREAM other;
  // Written by hand in the order of the record: the byte, the level, the loop count, the class id
  // and the object id, and then the identifier.
  other.PutUChar(0).PutInt(33).PutInt(2).PutInt(1002).PutInt(kSoundId);
  identifier.Write(other);
  other.SetModeRead();
  other.Rewind();
  SCRIPT_SOUND* refused = NewSound();
  refused->ReadState(other);
  EXPECT_EQ(refused->GetLevel(), 33);
  EXPECT_TRUE(refused->GetSoundDataReference().IsNull());
  // The refused id is not kept either, so a later play cannot try to bind it. The level before it
  // in the record is still taken over.
  EXPECT_EQ(refused->GetSoundDataId(), COM_ID());
}

// The record goes into the current save game's section and comes back;
// without a current save game nothing is written or read.
TEST_F(ScriptSoundTest, TheStateIsSavedInTheCurrentSaveGamesSection) {
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof(previous)), nullptr);
  // The process id in the name keeps test runs at the same time out of each other's folder. Files
  // written relative to the working directory land here and go with the folder at the end.
  const std::string folder = ::testing::TempDir() + "vyn-script-sound-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chdir(folder.c_str()), 0);
  const char* hadUser = std::getenv("VYN_PLATFORM_USER");
  // Copied into a string before the variable is set, since the pointer from getenv may no longer
  // be good after a setenv.
  const std::string oldUser = hadUser != nullptr ? hadUser : "";
  ::setenv("VYN_PLATFORM_USER", "Ann", 1);

  SCRIPT_SOUND* sound = NewSound();
  sound->SetLevel(45);
  sound->SetLoopCount(2);
  sound->SaveState(VYN_STRING("sounds"), 3);  // no save game yet: nothing
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::Instance();
  EXPECT_EQ(manager->GetSection(VYN_STRING("sounds"), false), nullptr);
  // A user and then a new game are needed before a section can exist. The same SaveState call that
  // did nothing above now creates it.
  manager->GetStorage().SetCurrentUser(VYN_STRING("player"));
  ASSERT_EQ(manager->GetStorage().NewGame(VYN_STRING("slot")), 1);
  sound->SaveState(VYN_STRING("sounds"), 3);
  ASSERT_NE(manager->GetSection(VYN_STRING("sounds"), false), nullptr);

  SCRIPT_SOUND* copy = NewSound();
  copy->LoadState(VYN_STRING("sounds"), 3);
  EXPECT_EQ(copy->GetLevel(), 45);
  EXPECT_EQ(copy->GetLoopCount(), 2);
  SCRIPT_SOUND* other = NewSound();
  // The section exists but holds the state under key 3 only. Asking for key 4 leaves the sound at
  // its defaults.
  other->LoadState(VYN_STRING("sounds"), 4);
  EXPECT_EQ(other->GetLevel(), SCRIPT_SOUND::DEFAULT_LEVEL) << "no entry of that key";

  // The manager goes first, while the folder and the user it worked with are still in place.
  SAVE_GAME_MANAGER::DeleteInstance();
  // A variable that was not set before is removed again; setting it to an empty text would not be
  // the same for code that tests whether it exists.
  if (hadUser != nullptr) {
    ::setenv("VYN_PLATFORM_USER", oldUser.c_str(), 1);
  } else {
    ::unsetenv("VYN_PLATFORM_USER");
  }
  // Leaves the folder before it is deleted, so the process is not left in a working directory that
  // no longer exists.
  ASSERT_EQ(::chdir(previous), 0);
  std::filesystem::remove_all(folder);
}

TEST_F(ScriptSoundTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_SOUND::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), 112u);
  constexpr int32_t kScriptSoundId = 77;
  DATABANK_WRITER writer;
  {
    SCRIPT_SOUND sound(SCRIPT_SOUND::GetClassDescriptor(), nullptr);
    sound.SetSoundData(COM_INSTANCE(m_database->CreateObjectHandle(SOUND_DATA::CLASS_ID, kSoundId, EmptyVynString(),
                                                                    SOUND_DATA::GetClassDescriptor())));
    // The id names another sound than the reference set just above. They are stored as separate
    // fields, and the different numbers, 43 and 41, would show if one were loaded in place of the
    // other.
    sound.SetSoundDataId(SOUND_DATA::CLASS_ID, kOtherSoundId);
    // Not the default of 1, so a loop count that was left out of the image would be noticed after
    // loading.
    sound.SetLoopCount(0);
    sound.SetLevel(33);
    sound.SetMovieIdentity(COM_ID(-1, 9));
    sound.SetInSceneBeforeMovie(true);
    GUID identifier;
    identifier.Set(0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00);
    sound.SetGuid(identifier);
    const int32_t object = writer.AddObject(SCRIPT_SOUND::CLASS_ID, kScriptSoundId, &sound);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), 112u);
    int32_t word = 0;
    std::memcpy(&word, &image[SCRIPT_SOUND::LEVEL_OFFSET], 4);
    EXPECT_EQ(word, 33);
    // The identity is stored as two 4-byte words, and the offset plus 4 reaches the second, the 9
    // of COM_ID(-1, 9).
    std::memcpy(&word, &image[SCRIPT_SOUND::MOVIE_IDENTITY_OFFSET + 4], 4);
    EXPECT_EQ(word, 9);
    sound.SetSoundData(COM_INSTANCE());
  }
  m_database->AddObject(SCRIPT_SOUND::CLASS_ID, kScriptSoundId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kScriptSoundId, SCRIPT_SOUND::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* sound = dynamic_cast<SCRIPT_SOUND*>(handle->GetInstance());
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->GetLevel(), 33);
  EXPECT_EQ(sound->GetLoopCount(), 0);
  EXPECT_EQ(sound->GetSoundDataId(), COM_ID(SOUND_DATA::CLASS_ID, kOtherSoundId));
  EXPECT_EQ(sound->GetMovieIdentity(), COM_ID(-1, 9));
  EXPECT_TRUE(sound->IsInSceneBeforeMovie());
  ASSERT_NE(sound->GetSoundDataReference().GetHandle(), nullptr);
  EXPECT_EQ(sound->GetSoundDataReference().GetHandle()->GetObjectId(), kSoundId);
  uint32_t w[4] = {};
  sound->GetGuid().GetWords(&w[0], &w[1], &w[2], &w[3]);
  // The last of the four words is looked at, with a value unlike the others, so a shortened
  // identifier or one with its words out of order would fail here.
  EXPECT_EQ(w[3], 0xDDEEFF00u);
}

}  // namespace
}  // namespace VYN::TEST
