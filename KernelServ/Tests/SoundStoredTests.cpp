// Sound data stored like a databank's objects (partitions, offset table,
// "STREAMAB" record and "HEADER" chunk): loaded, preloaded after its load,
// and played through the real sound manager on OpenAL Soft's loopback device.
#include <cmath>

#include "KernelCom/Tests/PartitionTestSupport.h"
#include "KernelCore/Sources/Sound/AdpcmConverter.h"
#include "KernelCore/Sources/Sound/SoundBlock.h"
#include "KernelCore/Sources/Sound/SoundManagerAbc.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "Platform/Sources/Audio.h"
#include "TestKit/Sources/FakeTime.h"

namespace VYN::TEST {
namespace {

using KSERV::SOUND_DATA;

// The loopback device is opened at the same rate as the stored data, so 441 rendered frames are
// exactly 10 ms of the sound and a level index times 10 ms is a place in it.
constexpr int32_t STORED_RATE = 44100;

class SoundStoredTest : public PARTITION_TEST {
 protected:
  // Loopback mode is set before the old service goes and Instance() makes the next one, so that
  // the new sound manager opens the loopback device. Without a manager the skip returns at once,
  // and the class descriptor is not initialised.
  void SetUp() override {
    PARTITION_TEST::SetUp();
    FAKE_TIME::Install(0.0f)->UpdateAt(0.0f);
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(true, STORED_RATE);
    SOUND_SERVICE::Destroy();
    if (SOUND_SERVICE::Instance()->GetSoundManager() == nullptr) GTEST_SKIP() << "no sound manager";
    SOUND_DATA::GetClassDescriptor()->Init();
  }
  // The service goes first, while loopback mode still holds. Pending reads are then finished
  // before links and handles are dropped, so no read ends on an object that is gone.
  void TearDown() override {
    SOUND_SERVICE::Destroy();
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(false);
    FILES_MANAGER::FlushReadTasks();
    BreakLinks(SOUND_DATA::GetClassDescriptor());
    DropHandles(SOUND_DATA::GetClassDescriptor());
    PARTITION_TEST::TearDown();
    KCORE::TIME::Release();
  }

  // A stored sound whose partitions are the payloads.
  COM_INSTANCE StoreSound(int32_t objectId, const std::vector<std::vector<uint8_t>>& payloads, float length,
                          float total, int32_t kind, bool stereo) {
    const PARTITION_AREA area = UnsizedArea(payloads, length);
    // The offset is there to keep the table's id apart from the sound's: sound 1 gets table 901,
    // sound 2 gets table 902.
    const int32_t tableId = 900 + objectId;
    StoreTable(tableId, TableV3(area.offsets, area.sizes));
    const BYTES header = BYTES().Int(kind).Int(0).Raw({static_cast<uint8_t>(stereo ? 1 : 0)}).Int(STORED_RATE).Int(16).Int(4);
    StoreObject(SOUND_DATA::CLASS_ID, objectId, area, tableId,
                OBJECT_DATA().Chunk("STREAMAB", 1, StreamRecord(total, length, 0)).Chunk("HEADER", 2, header));
    COM_INSTANCE reference(SOUND_DATA::CLASS_ID, objectId);
    // Asking for the communicator starts the load, and flushing the read tasks completes it, so
    // callers may check the loaded state at once.
    reference.GetCommunicatorNoArgs();
    FILES_MANAGER::FlushReadTasks();
    return reference;
  }

  static SOUND_DATA* Sound(const COM_INSTANCE& reference) {
    return dynamic_cast<SOUND_DATA*>(reference.GetHandle()->GetInstance());
  }

  // Mean absolute left sample over frames of 10 ms, updating the sound
  // service after each.
  static std::vector<float> Levels(int32_t frames) {
    std::vector<float> levels;
    // Rendered samples are interleaved left and right, hence two floats per frame and the index i
    // * 2 for the left one.
    std::vector<float> samples(441 * 2);
    auto* device = PLATFORM::AUDIO_DEVICE::GetLastOpened();
    for (int32_t f = 0; f < frames; ++f) {
      device->Render(samples.data(), 441);
      double sum = 0;
      for (int32_t i = 0; i < 441; ++i) sum += std::fabs(samples[static_cast<size_t>(i) * 2]);
      levels.push_back(static_cast<float>(sum / 441));
      SOUND_SERVICE::Instance()->Update();
    }
    return levels;
  }
};

// A constant level makes the mean of a rendered frame a direct measure of which partition is
// playing. With an odd byte count the last byte stays zero.
std::vector<uint8_t> Constant(int32_t bytes, int16_t value) {
  std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
  for (int32_t i = 0; i + 1 < bytes; i += 2) std::memcpy(&pcm[static_cast<size_t>(i)], &value, 2);
  return pcm;
}

// At 2 bytes per sample, 22050 bytes are 11025 samples or 0.25 s. Level 10 (from 0.10 s) therefore
// falls in the first partition, level 35 (from 0.35 s) in the second, and level 50 starts just as
// the 0.5 s are over.
TEST_F(SoundStoredTest, AStoredStreamedSoundLoadsPreloadsAndPlaysItsPartitionsInOrder) {
  // Two partitions of 0.25 s, mono 16-bit.
  COM_INSTANCE reference = StoreSound(1, {Constant(22050, 8000), Constant(22050, 24000)}, 0.25f, 0.5f, 0, false);
  SOUND_DATA* sound = Sound(reference);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->GetPartitionCount(), 2);
  EXPECT_FALSE(sound->IsSinglePartition());
  EXPECT_TRUE(sound->IsReady()) << "its load preloaded the first partitions";
  auto* first = static_cast<KCORE::SOUND_BLOCK*>(sound->FindBlock(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetDataSize(), 22050);
  EXPECT_EQ(first->GetDecodedSize(), 22050);

  const int32_t id = sound->Play(1, 0, 91, 0);  // 91 x 1.4 = 127
  EXPECT_EQ(sound->GetVolume(id), 127);
  SOUND_SERVICE::Instance()->Update();
  const std::vector<float> levels = Levels(60);
  const float gain = 0.379703f;
  EXPECT_NEAR(levels[10], 8000.0f / 32768.0f * gain, 2e-3f);
  EXPECT_NEAR(levels[35], 24000.0f / 32768.0f * gain, 2e-3f);
  EXPECT_LT(levels[50], 1e-6f) << "ended";
  EXPECT_FALSE(sound->IsPlaying(id));
}

TEST_F(SoundStoredTest, AStoredAdpcmSoundDecodesItsOnlyPartitionAndPlaysItStatic) {
  std::vector<int16_t> pcm(64 * 100);
  // The sine has a period of about 90 samples, so a 10 ms frame spans nearly five periods and its
  // mean absolute value comes close to 2/pi, or 0.6366, of the peak.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(12000 * std::sin(i * 0.07));
  KCORE::ADPCM_WAVE_FORMAT format{};
  KCORE::ADPCM_CONVERTER::BuildAdpcmFormat(format, 1, STORED_RATE, 64);
  KCORE::ADPCM_CONVERTER encoder;
  ASSERT_TRUE(encoder.Open(format, KCORE::ADPCM_CONVERTER::MODE_ENCODE));
  // 100 blocks of 36 bytes hold 64 samples apiece. The 6400 samples decode to 12800 bytes, which
  // is the decoded length expected below.
  std::vector<uint8_t> adpcm(100 * 36);
  // Whatever the encoder prints is caught and dropped, to keep it out of the test output.
  testing::internal::CaptureStdout();
  encoder.Convert(reinterpret_cast<const uint8_t*>(pcm.data()), adpcm.data(), 100);
  testing::internal::GetCapturedStdout();
  const float length = 6400.0f / STORED_RATE;
  COM_INSTANCE reference = StoreSound(2, {adpcm}, length, length, 3, false);
  SOUND_DATA* sound = Sound(reference);
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(sound->IsSinglePartition());
  auto* block = static_cast<KCORE::SOUND_BLOCK*>(sound->FindBlock(0));
  ASSERT_NE(block, nullptr);
  EXPECT_NE(block->GetDecodeOwner(), nullptr) << "decoding started when the partition came";
  const int32_t id = sound->Play(1, 0, 91, 0);
  // Decoding may still be under way before Play; once Play has returned, the whole block must be
  // decoded.
  EXPECT_TRUE(block->HasDecoded());
  EXPECT_EQ(block->GetDecodedLength(), 12800);
  const std::vector<float> levels = Levels(20);
  EXPECT_NEAR(levels[5], 12000.0f / 32768.0f * 0.6366f * 0.379703f, 4e-3f);
  EXPECT_LT(levels[17], 1e-6f) << "0.145 s long";
  EXPECT_FALSE(sound->IsPlaying(id));
}

}  // namespace
}  // namespace VYN::TEST
