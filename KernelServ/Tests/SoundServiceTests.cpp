// The sound service and the sound data resource over the real sound manager
// on OpenAL Soft's loopback device.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCore/Sources/Sound/AdpcmConverter.h"
#include "KernelCore/Sources/Sound/SoundBlock.h"
#include "KernelCore/Sources/Sound/SoundBuffer.h"
#include "KernelCore/Sources/Sound/SoundManagerAbc.h"
#include "KernelCore/Sources/Sound/SoundOgg.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Sound/SoundPartitionWriter.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "Platform/Sources/Audio.h"
#include "TestKit/Sources/FakeSoundData.h"
#include "TestKit/Sources/FakeTime.h"

using namespace VYN;
using KSERV::SOUND_DATA;

namespace {

// Keeps each text the log puts out, in order, for as long as it is registered. The search looks
// inside one text at a time, so a phrase split over two outputs is not found.
class LOG_SINK : public KRN::I_OUTPUT {
 public:
  void Output(const char* text, int32_t) override { texts.push_back(text); }
  bool Saw(const char* part) const {
    for (const std::string& t : texts) {
      if (t.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> texts;
};

// Builds a new sound service on the loopback device for each test, under a clock that stands at
// zero. The service is a single shared instance, so both ends of a test destroy it; the sounds a
// test makes live in m_objects until the end.
class SoundServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    FAKE_TIME::Install(0.0f)->UpdateAt(0.0f);
    // The mode is set before the service is built, since building it brings up the sound manager.
    // Destroying any earlier instance first makes sure that Instance builds a new one under this
    // mode.
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(true, 44100);
    SOUND_SERVICE::Destroy();
    m_service = SOUND_SERVICE::Instance();
    if (m_service->GetSoundManager() == nullptr) GTEST_SKIP() << "no sound manager";
    SOUND_DATA::GetClassDescriptor()->Init();
    KSERV::SOUND_OFFSET::GetClassDescriptor()->Init();
    RegisterOutput(&m_log);
  }
  void TearDown() override {
    UnregisterOutput(&m_log);
    // The sounds are let go while the service still exists, because releasing a sound stops its
    // plays through the sound manager.
    m_objects.clear();
    SOUND_SERVICE::Destroy();
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(false);
    DATABASE::DeleteDynamicDatabase();
    KCORE::TIME::Release();
  }

  KCORE::SOUND_MANAGER_ABC& Manager() { return *m_service->GetSoundManager(); }

  // A dynamic sound data of that many partitions over a table of them.
  SOUND_DATA* NewSound(int32_t partitions, float partitionLength, float total) {
    COM_INSTANCE table(KSERV::SOUND_OFFSET::GetClassDescriptor()->CreateInstance());
    std::vector<int32_t> offsets;
    std::vector<int32_t> sizes;
    // A table needs one offset more than it has partitions, the last being the end: two partitions
    // give offsets 0, 16, 32 and sizes 0, 0.
    for (int32_t k = 0; k <= partitions; ++k) offsets.push_back(k * 16);
    for (int32_t k = 0; k < partitions; ++k) sizes.push_back(0);
    static_cast<KCOM::OFFSET_PARTITION*>(table.GetHandle()->GetInstance())->SetTable(offsets, sizes);
    COM_INSTANCE object(SOUND_DATA::GetClassDescriptor()->CreateInstance());
    auto* data = static_cast<SOUND_DATA*>(object.GetHandle()->GetInstance());
    data->SetOffsetTable(table);
    data->SetTotalDuration(total);
    data->SetPartitionDuration(partitionLength);
    // The stored instance keeps the object alive; the caller gets a borrowed pointer that is good
    // until TearDown clears the list.
    m_objects.push_back(object);
    return data;
  }

  // Reads a "HEADER" chunk payload into the data.
  static void ReadHeader(SOUND_DATA* data, int32_t version, int32_t kind, bool stereo, int32_t rate, int32_t bits,
                         int32_t flags = 0) {
    // The fields must go in the order the reader takes them. Version 1 is 4 + 4 + 1 + 4 + 4 = 17
    // bytes and version 2 adds the flags for 21. Flags passed along with version 1 are not
    // written.
    KCORE::MEM_STREAM stream;
    stream.PutInt(kind);
    stream.PutInt(1000);
    stream.PutUChar(stereo ? 1 : 0);
    stream.PutInt(rate);
    stream.PutInt(bits);
    if (version == 2) stream.PutInt(flags);
    stream.SetModeRead();
    stream.Rewind();
    if (version == 1) {
      SOUND_DATA::ReadHeaderV1(&stream, data);
    } else {
      SOUND_DATA::ReadHeaderV2(&stream, data);
    }
  }

  SOUND_SERVICE* m_service = nullptr;
  LOG_SINK m_log;
  std::vector<COM_INSTANCE> m_objects;
};

// ---- service ----

TEST_F(SoundServiceTest, DestroyThenInstanceBuildsAFreshManager) {
  // Both values differ from the 0.75 checked below, so a volume that outlived Destroy would show.
  m_service->SetMasterVolume(0.2f);
  m_service->SetGroup2Volume(0.1f);
  SOUND_SERVICE::Destroy();
  EXPECT_EQ(SOUND_SERVICE::GetInstancePointer(), nullptr);
  m_service = SOUND_SERVICE::Instance();
  ASSERT_NE(m_service->GetSoundManager(), nullptr);
  // The link between the memory manager and the sound manager is checked from both ends, as each
  // holds a pointer to the other.
  EXPECT_EQ(m_service->GetMemoryManager()->GetSoundManager(), m_service->GetSoundManager());
  EXPECT_EQ(m_service->GetSoundManager()->GetMemoryManager(), m_service->GetMemoryManager());
  for (float v : {m_service->GetMasterVolume(), m_service->GetGroup1Volume(), m_service->GetGroup2Volume(),
                  m_service->GetGroup3Volume()})
    EXPECT_FLOAT_EQ(v, 0.75f);
}

TEST_F(SoundServiceTest, NoSoundPlaysEverythingMuted) {
  // Muting does not refuse the play: the sound gets an id, counts as playing and runs with its
  // device buffer at the lowest volume, -10000.
  m_service->SetMute(true);
  FAKE_SOUND_DATA data(0, false, 44100, 16, 0.5f, 1.0f);
  data.FillConstant(1000);
  const int32_t id = m_service->PlayStreamed(&data, 127, 1, 0);
  EXPECT_TRUE(m_service->IsStreamedPlaying(id));
  auto* buffer = static_cast<KCORE::SOUND_BUFFER_PC*>(Manager().FindStreamed(id));
  EXPECT_EQ(buffer->GetDeviceBuffer()->GetVolume(), -10000);
  EXPECT_EQ(m_service->GetPlayingCount(), 1);
}

TEST_F(SoundServiceTest, VolumeChangesKeepTheMutesThatApply) {
  // Only streamed sounds are muted, so the same change of volume must leave one buffer silent and
  // be heard on the other.
  m_service->SetStreamedMute(true);
  FAKE_SOUND_DATA streamed(0, false, 44100, 16, 0.5f, 1.0f);
  FAKE_SOUND_DATA fx(0, false, 44100, 16, 1.0f, 1.0f);
  streamed.FillConstant(1000);
  fx.FillConstant(1000);
  const int32_t s = m_service->PlayStreamed(&streamed, 127, 1, 0);
  const int32_t f = m_service->PlayStatic(&fx, 127, 1, false, 0);
  m_service->SetStreamedVolume(s, 64);
  m_service->SetStaticVolume(f, 64);
  // The service answers with the volume asked for even while the mute holds the device buffer at
  // -10000.
  EXPECT_EQ(m_service->GetStreamedVolume(s), 64);
  auto* streamedBuffer = static_cast<KCORE::SOUND_BUFFER_PC*>(Manager().FindStreamed(s));
  auto* staticBuffer = static_cast<KCORE::SOUND_BUFFER_FX_PC*>(Manager().FindStatic(f));
  EXPECT_EQ(streamedBuffer->GetDeviceBuffer()->GetVolume(), -10000);
  // The value fits 1000 times the base 2 logarithm of volume / 128 times two factors of 0.75, the
  // volumes a new service starts with: 0.5 * 0.75 * 0.75 = 0.28125, which gives -1830.
  EXPECT_EQ(staticBuffer->GetDeviceBuffer()->GetVolume(), -1830);

  // Ids of the other kind, or of no sound, do nothing and answer 0.
  m_service->StopStreamed(f);
  EXPECT_TRUE(m_service->IsStaticPlaying(f));
  EXPECT_EQ(m_service->GetStaticVolume(s), 0);
  EXPECT_EQ(m_service->GetStreamedPan(12345), 0);
  EXPECT_FALSE(m_service->IsStreamedPaused(12345));
  EXPECT_EQ(m_service->FindStreamed(f), nullptr);
  EXPECT_EQ(m_service->FindStreamed(s), Manager().FindStreamed(s));
  m_service->PauseStatic(f);
  EXPECT_TRUE(m_service->IsStaticPaused(f));
  m_service->SetStaticPan(f, -30);
  EXPECT_EQ(m_service->GetStaticPan(f), -30);
  m_service->StopAll();
  EXPECT_EQ(m_service->GetPlayingCount(), 0);
}

// ---- sound data ----

TEST_F(SoundServiceTest, HeaderVersionsSetGroupsAndSinglePartition) {
  SOUND_DATA* one = NewSound(1, 2.0f, 2.0f);
  // Until a header is read the kind is -1, which tells a sound without a header from kind 0.
  EXPECT_EQ(one->GetKind(), -1);
  ReadHeader(one, 1, 0, true, 44100, 16);
  EXPECT_TRUE(one->IsGroup3());
  EXPECT_FALSE(one->IsGroup1());
  EXPECT_TRUE(one->IsSinglePartition());
  EXPECT_TRUE(one->IsStereo());

  SOUND_DATA* two = NewSound(2, 1.0f, 2.0f);
  // Flags 3 is 1 + 2, the bits of group 1 and group 2. Group 3 is where a sound without flags ends
  // up, as the version 1 header above shows.
  ReadHeader(two, 2, 1, false, 22050, 16, 3);
  EXPECT_TRUE(two->IsGroup1());
  EXPECT_TRUE(two->IsGroup2());
  EXPECT_FALSE(two->IsGroup3());
  EXPECT_FALSE(two->IsSinglePartition());
  Manager().SetGroup1Volume(0.375f);
  // By the same reckoning as for a static sound's volume, 127 / 128 * 0.75 * 0.375 is about 0.279,
  // which gives -1841.
  EXPECT_EQ(Manager().ComputeAttenuation(two, 127, false), -1841) << "the volume follows group 1";

  // One partition but a master: streamed.
  SOUND_DATA* slave = NewSound(1, 2.0f, 2.0f);
  // The first sound made in this test becomes the master. It is set before the header is read,
  // because reading the header is what decides whether the sound counts as a single partition.
  slave->SetMaster(m_objects[0]);
  ReadHeader(slave, 1, 0, false, 44100, 16);
  EXPECT_FALSE(slave->IsSinglePartition());
  slave->SetMaster(COM_INSTANCE());

  // A chunk cut short changes nothing.
  KCORE::MEM_STREAM cut;
  // Only the 4 bytes of the kind are there. The 3 must not be kept, so the reader may change the
  // sound only once it has the whole header.
  cut.PutInt(3);
  cut.SetModeRead();
  cut.Rewind();
  SOUND_DATA::ReadHeaderV2(&cut, two);
  EXPECT_EQ(two->GetKind(), 1);
  EXPECT_TRUE(m_log.Saw("cut short"));

  // Setting the group replaces the flags and does not add to them: 3 becomes 2.
  two->SetGroup2();
  EXPECT_EQ(two->GetFlags(), 2);
}

// A damaged offset table ("TBOFFSET" version 3 announcing 254 partitions in
// 12 bytes) is refused with a warning naming the sound table, not a failure
// report; the sound reads its header over the empty table, has no partition
// and plays nothing.
TEST_F(SoundServiceTest, DamagedOffsetTableIsWarnedAndLeavesTheSoundWithoutPartitions) {
  // The switch is shared by the whole program, so its old value is kept and put back before the
  // checks.
  const bool wasActive = OS::IsLogOutputActive();
  OS::SetLogOutputActive(true);
  COM_INSTANCE table(KSERV::SOUND_OFFSET::GetClassDescriptor()->CreateInstance());
  KCORE::MEM_STREAM chunk;
  // The first word is the count, which leaves 8 of the 12 bytes for the table; that is the 8 in
  // the expected warning.
  for (int32_t word : {254, 0, 0}) chunk.PutInt(word);
  chunk.SetModeRead();
  chunk.Rewind();
  KCOM::OFFSET_PARTITION::ReadTableV3(&chunk, table.GetHandle()->GetInstance());
  COM_INSTANCE object(SOUND_DATA::GetClassDescriptor()->CreateInstance());
  auto* data = static_cast<SOUND_DATA*>(object.GetHandle()->GetInstance());
  data->SetOffsetTable(table);
  data->SetTotalDuration(2.0f);
  data->SetPartitionDuration(1.0f);
  m_objects.push_back(object);
  ReadHeader(data, 2, 0, false, 44100, 16);
  // The durations alone would suggest 2.0 / 1.0 = 2 partitions, but the count comes from the
  // table, which stayed empty.
  EXPECT_EQ(data->GetPartitionCount(), 0);
  EXPECT_FALSE(data->IsSinglePartition());
  data->Play(0, 0, 50, 0);
  OS::SetLogOutputActive(wasActive);

  int32_t failures = 0;
  // A failure report is recognised by the call stack it prints; a plain warning has none.
  for (const std::string& text : m_log.texts) failures += text.find("Call-stack") != std::string::npos ? 1 : 0;
  EXPECT_EQ(failures, 0);
  // The text is checked in pieces because the object id that stands between them is not fixed.
  EXPECT_TRUE(m_log.Saw("[WARNING] : OFFSET_PARTITION : the table ") && m_log.Saw("(1009)::") &&
              m_log.Saw("announces 254 partitions in 8 bytes"))
      << (m_log.texts.empty() ? "" : m_log.texts.front());
}

TEST_F(SoundServiceTest, LevelsDurationAndGroups) {
  // The scale is not linear: level 50 gives 70, where a straight line to 127 would give 63. The
  // two extremes make sure that levels far outside 0 to 100 end at 1 and do not overflow.
  const std::pair<int32_t, int32_t> levels[] = {{100, 127}, {50, 70}, {0, 0}, {1, 1}, {INT_MAX, 1}, {INT_MIN, 1}};
  for (auto [level, scaled] : levels) EXPECT_EQ(SOUND_DATA::ScaleLevel(level), scaled) << level;
  SOUND_DATA* data = NewSound(1, 2.5f, 2.5f);
  EXPECT_EQ(data->GetDurationMs(), 2500);
  // Flags 5 include the bit of group 1, so the checks below show that SetGroup2 clears what was
  // there.
  data->SetHeader(0, 0, false, 44100, 16, 5);
  data->SetGroup2();
  EXPECT_FALSE(data->IsGroup1());
  EXPECT_TRUE(data->IsGroup2());
  EXPECT_FALSE(data->IsGroup3());
  EXPECT_FLOAT_EQ(data->GetKeepTime(), 3.0f);
}

TEST_F(SoundServiceTest, OnePartitionPlaysStaticAndSeveralStream) {
  SOUND_DATA* one = NewSound(1, 1.0f, 1.0f);
  ReadHeader(one, 1, 0, false, 44100, 16);
  // One second of 16-bit mono at 44100 is 44100 * 2 = 88200 bytes.
  std::vector<uint8_t> pcm(88200, 0);
  one->OnPartitionData(0, 0.0f, 1.0f, pcm.data(), static_cast<int32_t>(pcm.size()));
  const int32_t fx = one->Play(1, 0, 50, 0);
  ASSERT_NE(Manager().FindStatic(fx), nullptr);
  // Play takes a level from 0 to 100 and the buffer holds the scaled volume, so 50 arrives as 70.
  // SetVolume scales in the same way, and GetVolume answers with the scaled 127 and not the level
  // 100.
  EXPECT_EQ(Manager().FindStatic(fx)->GetVolume(), 70);
  EXPECT_TRUE(one->IsPlaying(fx));
  one->SetVolume(fx, 100);
  EXPECT_EQ(one->GetVolume(fx), 127);
  one->Pause(fx);
  EXPECT_TRUE(one->IsPaused(fx));
  // The object's only instance plays with the release flag.
  EXPECT_GE(KCORE::SOUND_MANAGER_ABC::GetReleaseTime(one), 0.0f);
  one->Stop(fx);
  EXPECT_EQ(Manager().FindStatic(fx), nullptr);

  SOUND_DATA* two = NewSound(2, 0.5f, 1.0f);
  ReadHeader(two, 1, 0, false, 44100, 16);
  // No partition has been delivered yet, but a streamed play still gets its id and its buffer at
  // once.
  const int32_t streamed = two->Play(0, 0, 0, 0);
  ASSERT_NE(Manager().FindStreamed(streamed), nullptr);
  EXPECT_EQ(Manager().FindStreamed(streamed)->GetVolume(), 1) << "level 0 plays at the minimum";
  EXPECT_EQ(two->FindStreamedBuffer(streamed), Manager().FindStreamed(streamed));
  // Static and streamed plays draw their ids from one sequence, so an id names one sound whatever
  // its kind.
  EXPECT_EQ(streamed, fx + 1);
  // Releasing the data stops its instances.
  two->DropPreload();
  EXPECT_EQ(Manager().FindStreamed(streamed), nullptr);
}

TEST_F(SoundServiceTest, PreloadsKeepAStaticSoundLoadedUntilTheLastRelease) {
  SOUND_DATA* data = NewSound(1, 1.0f, 1.0f);
  ReadHeader(data, 1, 0, false, 44100, 16);
  std::vector<uint8_t> pcm(88200, 0);
  // The preloads are asked for before the data arrives. They are counted, not merged, so the block
  // must outlive the first release and go with the second.
  data->Preload(true, 0, 0);
  data->Preload(true, 0, 0);
  data->OnPartitionData(0, 0.0f, 1.0f, pcm.data(), static_cast<int32_t>(pcm.size()));
  ASSERT_NE(data->FindBlock(0), nullptr);
  EXPECT_EQ(data->GetOutstandingPreloads(), 2);
  data->ReleasePreload(true);
  EXPECT_NE(data->FindBlock(0), nullptr);
  data->ReleasePreload(true);
  EXPECT_EQ(data->FindBlock(0), nullptr);
  EXPECT_EQ(data->GetReleaseCount(), 2);
}

TEST_F(SoundServiceTest, BlocksGetTheirDecodedSizeAndTheirDecode) {
  SOUND_DATA* data = NewSound(2, 1.0f, 1.5f);
  ReadHeader(data, 1, 3, true, 22050, 16);
  // One hundred blocks of 72 bytes, each of which decodes to 256 bytes, that is 64 stereo frames
  // of 4 bytes.
  std::vector<uint8_t> adpcm(72 * 100, 0);
  data->OnPartitionData(0, 0.0f, 1.0f, adpcm.data(), static_cast<int32_t>(adpcm.size()));
  auto* block = static_cast<KCORE::SOUND_BLOCK*>(data->FindBlock(0));
  ASSERT_NE(block, nullptr);
  // The size comes from the partition's time and not from the bytes delivered: 1 second * 22050 *
  // 2 channels * 2 bytes = 88200. The data here fills only 100 * 256 = 25600 of it, which is the
  // decoded length checked further down.
  EXPECT_EQ(block->GetDecodedSize(), 88200);
  EXPECT_EQ(block->GetDecodeOwner(), &Manager());
  EXPECT_EQ(Manager().GetPendingDecodeCount(), 1);
  // Delivering the partition only queues its decode; finishing it here makes the decoded length
  // available without waiting.
  Manager().FinishDecode(block);
  EXPECT_EQ(block->GetDecodedLength(), 100 * 256);

  // An Ogg Vorbis partition that is no Ogg Vorbis: warned by name, silent.
  SOUND_DATA* bad = NewSound(2, 1.0f, 2.0f);
  ReadHeader(bad, 1, 1, false, 22050, 16);
  std::vector<uint8_t> junk(5000, 0x55);
  bad->OnPartitionData(1, 1.0f, 2.0f, junk.data(), static_cast<int32_t>(junk.size()));
  // The block is kept although its data is useless, and no decode is left pending for it.
  ASSERT_NE(bad->FindBlock(1), nullptr);
  EXPECT_FALSE(static_cast<KCORE::SOUND_BLOCK*>(bad->FindBlock(1))->HasDecoded());
  EXPECT_TRUE(m_log.Saw("partition 1 cannot be decoded"));
  EXPECT_EQ(Manager().GetPendingDecodeCount(), 0);
}

// When an instance gives up its references while its handle has a copy, the copy takes over the
// running play, the loaded block, the pending release, the keep time and the release count. The
// play goes on under the same id.
TEST_F(SoundServiceTest, AReleasedInstanceHandsItsPlaysOverToItsCopy) {
  SOUND_DATA* first = NewSound(2, 0.5f, 1.0f);
  ReadHeader(first, 1, 0, false, 44100, 16);
  std::vector<uint8_t> pcm(44100, 0);
  first->OnPartitionData(0, 0.0f, 0.5f, pcm.data(), static_cast<int32_t>(pcm.size()));
  first->SetKeepTime(5.0f);
  first->SetReleaseCount(2);
  const int32_t id = first->Play(1, 0, 100, 0);
  // Any release already pending is cancelled and a new one scheduled, so that there is a known one
  // to hand over. A release time of -1 means that none is pending.
  KCORE::SOUND_MANAGER_ABC::CancelRelease(first);
  Manager().ScheduleRelease(first, false);
  COM_HANDLE* handle = first->GetHandle();
  auto* copy = new SOUND_DATA(SOUND_DATA::GetClassDescriptor(), handle);
  handle->AppendCopy(copy);

  first->ReleaseReferences();
  ASSERT_NE(Manager().FindStreamed(id), nullptr);
  EXPECT_EQ(Manager().FindStreamed(id)->GetSoundData(), copy);
  EXPECT_GE(KCORE::SOUND_MANAGER_ABC::GetReleaseTime(copy), 0.0f);
  EXPECT_EQ(KCORE::SOUND_MANAGER_ABC::GetReleaseTime(first), -1.0f);
  EXPECT_NE(copy->FindBlock(0), nullptr);
  EXPECT_EQ(first->FindBlock(0), nullptr);
  EXPECT_FLOAT_EQ(copy->GetKeepTime(), 5.0f);
  EXPECT_EQ(copy->GetReleaseCount(), 2);

  // The copy was made by hand, so it is taken down by hand. Its plays and its pending release must
  // end before it is deleted, or the sound manager would keep a pointer to a deleted object.
  m_service->StopAll();
  KCORE::SOUND_MANAGER_ABC::CancelRelease(copy);
  handle->RemoveCopy(copy);
  delete copy;
}

// ---- writers ----

TEST_F(SoundServiceTest, WriterSizesFollowTheFormat) {
  SOUND_DATA* pcm = NewSound(2, 2.0f, 2.75f);
  pcm->SetHeader(0, 0, true, 44100, 16);
  // The object owns the writer it makes.
  KCOM::STREAMABLE_PARTITION_WRITER* writer = pcm->CreatePartitionWriter();
  auto* plain = dynamic_cast<KSERV::SOUND_PARTITION_WRITER*>(writer);
  ASSERT_NE(plain, nullptr);
  // 44100 * 2 channels * 2 bytes = 176400 bytes a second, and 0.75 of that is 132300.
  EXPECT_EQ(plain->GetBytesPerSecond(), 176400);
  EXPECT_EQ(plain->SourceBytes(0.75f), 132300);
  EXPECT_FALSE(plain->GetCodedFlag());

  struct ADPCM_CASE {
    bool stereo;
    int32_t bytes;
    int32_t empty;
  };
  // Source sizes round up to whole blocks of 64 samples: 22050 / 64 is 344.5, so 345 blocks of 72
  // bytes make 24840, or 12420 with 36 bytes in mono. The size of an empty partition is not
  // rounded to blocks: 22050 * 72 / 64 = 24806.25 is cut to 24806, and the mono size to 12403.
  for (const ADPCM_CASE c : {ADPCM_CASE{true, 24840, 24806}, ADPCM_CASE{false, 12420, 12403}}) {
    KSERV::SOUND_PARTITION_WRITER_ADPCM adpcm(2.0f, 1.0f, COM_INSTANCE(), COM_INSTANCE(), 22050, c.stereo);
    EXPECT_EQ(adpcm.SourceBytes(1.0f), c.bytes);
    EXPECT_EQ(adpcm.EmptyBytes(1.0f), c.empty);
  }

  struct PS2_CASE {
    bool stereo;
    float partition;
    int32_t dataSize;
    int32_t block;
    int32_t last;
  };
  // Two seconds are 44100 samples, and 44100 / 28 * 16 = 25200 bytes for one channel, 50400 for
  // two. The last size is what the data leaves over: 30000 - 25200 = 4800, or a full block when it
  // divides evenly, as 151200 does. The half-second case has block size 0.
  const PS2_CASE consoles[] = {{true, 2.0f, 151200, 50400, 50400},
                               {false, 2.0f, 151200, 25200, 25200},
                               {false, 2.0f, 30000, 25200, 4800},
                               {true, 0.5f, 1000, 0, 0}};
  for (const PS2_CASE& c : consoles) {
    KSERV::SOUND_PARTITION_WRITER_PS2 console(6.0f, c.partition, COM_INSTANCE(), COM_INSTANCE(), 22050, c.dataSize,
                                              false, c.stereo);
    EXPECT_EQ(console.GetBlockSize(), c.block);
    EXPECT_EQ(console.GetLastSize(), c.last);
    KCORE::MEM_STREAM out;
    // The writer has no source here, yet the output must still be exactly one block long, or empty
    // when the block size is 0.
    console.WritePartitionFromSource(out, 0, c.partition);
    EXPECT_EQ(out.GetSize(), c.block);
  }
  EXPECT_TRUE(m_log.Saw("cannot be written"));
}

TEST_F(SoundServiceTest, WritersPadEmptyPartitionsAndZeroShortReads) {
  SOUND_DATA* pcm = NewSound(1, 1.0f, 1.0f);
  pcm->SetHeader(0, 0, false, 8000, 16);
  auto* plain = static_cast<KSERV::SOUND_PARTITION_WRITER*>(pcm->CreatePartitionWriter());
  KCORE::MEM_STREAM out;
  // The 5 bytes put the stream off a 16-byte boundary. The writer fills up to 16 with the
  // character '0' and not with zero bytes, then adds the silence: 0.5 seconds * 8000 * 2 = 8000
  // bytes.
  out.PutZeros(5);
  plain->WriteEmptyPartition(out, 0.5f);
  ASSERT_EQ(out.GetSize(), 16 + 8000);
  EXPECT_EQ(out.GetBuffer()[5], '0');
  EXPECT_EQ(out.GetBuffer()[15], '0');
  EXPECT_EQ(out.GetBuffer()[16], 0);

  // The source holds 3 bytes of the 8 asked for: the rest is zero.
  uint8_t source[3] = {7, 7, 7};
  KCORE::MEM_STREAM in(source, 3);
  // The writer reads from this stream when a partition is written, so the stream must live until
  // then.
  plain->SetSource(&in);
  KCORE::MEM_STREAM written;
  // At 16000 bytes a second this length asks for exactly 8 bytes.
  plain->WritePartitionFromSource(written, 0, 8.0f / 16000.0f);
  ASSERT_EQ(written.GetSize(), 8);
  const uint8_t expected[8] = {7, 7, 7, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(written.GetBuffer(), expected, 8), 0);

  // An empty Ogg Vorbis partition is a stream of silence at 128 kbit/s.
  SOUND_DATA* ogg = NewSound(1, 1.0f, 1.0f);
  ogg->SetHeader(1, 0, true, 44100, 16);
  KCOM::STREAMABLE_PARTITION_WRITER* oggWriter = ogg->CreatePartitionWriter();
  EXPECT_TRUE(oggWriter->GetCodedFlag());
  KCORE::MEM_STREAM encoded;
  static_cast<KSERV::SOUND_PARTITION_WRITER*>(oggWriter)->WriteEmptyPartition(encoded, 0.5f);
  KCORE::MEM_STREAM decoded;
  // Decoding the result shows that the empty partition is a valid stream of its own, which plain
  // zero bytes would not be.
  ASSERT_EQ(KCORE::DecodeOggVorbis(encoded.GetBuffer(), encoded.GetSize(), decoded), 0);
  int32_t channels = 0, rate = 0, bitrate = 0;
  // The parameters are asked for without naming a writer, so they are read here, before the next
  // encoding below can change them.
  KCORE::GetOggEncoderParameters(channels, rate, bitrate);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(bitrate, 128000);
  // Half a second * 44100 * 2 channels * 2 bytes = 88200 bytes.
  EXPECT_EQ(decoded.GetSize(), 88200);
  for (int32_t i = 0; i < decoded.GetSize(); ++i) ASSERT_EQ(decoded.GetBuffer()[i], 0) << i;

  // With a bitrate the source PCM is encoded.
  plain->SetOggEncoding(24000, 0, 8000, 0);
  std::vector<int16_t> tone(8000);
  // A square wave that changes sign every 20 samples, which is 200 Hz at 8000 samples a second.
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000 * ((i / 20) % 2 ? 1 : -1));
  KCORE::MEM_STREAM toneIn(tone.data(), 16000);
  plain->SetSource(&toneIn);
  KCORE::MEM_STREAM toneOut;
  plain->WritePartitionFromSource(toneOut, 0, 1.0f);
  KCORE::MEM_STREAM toneBack;
  ASSERT_EQ(KCORE::DecodeOggVorbis(toneOut.GetBuffer(), toneOut.GetSize(), toneBack), 0);
  // The coding loses detail, so only the length is compared: 8000 samples of 2 bytes must come
  // back in full.
  EXPECT_EQ(toneBack.GetSize(), 16000);
}

}  // namespace
