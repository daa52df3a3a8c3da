// The sample's sounds as the program plays them: the sound data objects
// make-sample stores in the big file, loaded through the object database,
// played as the boot code plays them (the ambience endlessly, the speech
// line once) through the sound service and the real sound manager, and
// rendered by OpenAL Soft's loopback device. The rendered level matches the
// encoded one: the root mean square of the left channel, over a window
// where only the ambience plays and over one where both play, is the level
// computed from the sounds' own samples times the gain that the play
// levels and the default master and group volumes give, within 5 % (Ogg
// Vorbis at 64 kbit/s and OpenAL's resampling) and 10 % with both mixed
// (their start times within a frame of each other).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Sound/SoundManagerAbc.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "Platform/Sources/Audio.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/FakeTime.h"
#include "tools/SampleSound.h"

namespace VYN::TEST {
namespace {

using KSERV::SOUND_DATA;
using SAMPLE::SAMPLE_SOUND;

constexpr int32_t kRate = 44100;
// Frames of one update (10 ms).
constexpr int32_t kStep = 441;

// The gain the sound manager gives a script level with the default master
// and group volumes.
double GainOfLevel(int32_t level) {
  const int32_t scaled = SOUND_DATA::ScaleLevel(level);
  const double v = KCORE::SOUND_MANAGER_ABC::DEFAULT_VOLUME;
  const double x = v * v * scaled;
  double hundredths = -1000.0 * std::log2(128.0 / x);
  hundredths = std::trunc(std::clamp(hundredths, -10000.0, 0.0));
  return std::pow(10.0, hundredths / 2000.0);
}

class SampleSound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitAllClassDescriptors(); }

  void SetUp() override {
    std::string why;
    ASSERT_TRUE(SAMPLE::BuildSampleSounds(m_sounds, &why)) << why;
    FAKE_TIME::Install(0.0f)->UpdateAt(0.0f);
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(true, kRate);
    SOUND_SERVICE::Destroy();
    if (SOUND_SERVICE::Instance()->GetSoundManager() == nullptr) GTEST_SKIP() << "OpenAL Soft's loopback device did not open";
    m_database = std::make_unique<FAKE_DATABASE>();
    for (const SAMPLE_SOUND& sound : m_sounds) {
      m_database->AddObject(SAMPLE::SOUND_TABLE_CLASS, sound.tableId, sound.tableData);
      m_database->AddObject(SAMPLE::SOUND_DATA_CLASS, sound.objectId, sound.objectData);
    }
  }

  void TearDown() override {
    for (int32_t id : m_plays) SOUND_SERVICE::Instance()->StopStatic(id, false);
    m_references.clear();
    SOUND_SERVICE::Destroy();
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(false);
    FILES_MANAGER::FlushReadTasks();
    FILES_MANAGER::Release();
    m_database.reset();
    DATABASE::DeleteDynamicDatabase();
    KCORE::TIME::Release();
  }

  // Loads the sound data by its catalogue id, as the boot code's reference
  // does.
  SOUND_DATA* Load(const SAMPLE_SOUND& sound) {
    m_references.emplace_back(SAMPLE::SOUND_DATA_CLASS, sound.objectId);
    COM_INSTANCE& reference = m_references.back();
    reference.GetCommunicatorNoArgs();
    FILES_MANAGER::FlushReadTasks();
    return reference.GetHandle() != nullptr ? dynamic_cast<SOUND_DATA*>(reference.GetHandle()->GetInstance())
                                            : nullptr;
  }

  // Renders seconds of the left channel, updating the sound service every
  // 10 ms as the frames do.
  static std::vector<float> RenderLeft(double seconds) {
    std::vector<float> left;
    std::vector<float> block(static_cast<size_t>(kStep) * 2);
    auto* device = PLATFORM::AUDIO_DEVICE::GetLastOpened();
    const int32_t steps = static_cast<int32_t>(seconds * kRate / kStep);
    for (int32_t s = 0; s < steps; ++s) {
      SOUND_SERVICE::Instance()->Update();
      if (!device->Render(block.data(), kStep)) break;
      for (int32_t i = 0; i < kStep; ++i) left.push_back(block[static_cast<size_t>(i) * 2]);
    }
    return left;
  }

  static double Rms(const std::vector<float>& samples, double from, double to) {
    const auto a = static_cast<size_t>(from * kRate);
    const auto b = std::min(samples.size(), static_cast<size_t>(to * kRate));
    double sum = 0.0;
    for (size_t i = a; i < b; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
  }

  std::vector<SAMPLE_SOUND> m_sounds;
  std::unique_ptr<FAKE_DATABASE> m_database;
  std::vector<COM_INSTANCE> m_references;
  std::vector<int32_t> m_plays;
};

TEST_F(SampleSound, TheStoredSoundsLoadAsSinglePartitionOggVorbisData) {
  for (const SAMPLE_SOUND& sound : m_sounds) {
    SOUND_DATA* data = Load(sound);
    ASSERT_NE(data, nullptr) << sound.file;
    EXPECT_EQ(data->GetKind(), 1) << sound.file;
    EXPECT_TRUE(data->IsSinglePartition()) << sound.file;
    EXPECT_TRUE(data->IsReady()) << sound.file << ": its load preloaded it";
    EXPECT_EQ(data->GetDurationMs(), static_cast<int32_t>(sound.seconds * 1000.0f)) << sound.file;
    EXPECT_EQ(data->GetDataSize(), static_cast<int32_t>(sound.ogg.size())) << sound.file;
  }
}

TEST_F(SampleSound, TheRenderedLevelsMatchTheEncodedSounds) {
  ASSERT_EQ(m_sounds.size(), 2u);
  const SAMPLE_SOUND& ambience = m_sounds[0];
  const SAMPLE_SOUND& speech = m_sounds[1];
  SOUND_DATA* ambienceData = Load(ambience);
  SOUND_DATA* speechData = Load(speech);
  ASSERT_NE(ambienceData, nullptr);
  ASSERT_NE(speechData, nullptr);
  m_plays.push_back(ambienceData->Play(ambience.loops, 0, ambience.level, 0));
  m_plays.push_back(speechData->Play(speech.loops, 0, speech.level, 0));

  const std::vector<float> left = RenderLeft(4.0);
  ASSERT_GE(left.size(), static_cast<size_t>(3.9 * kRate));

  const double ambienceGain = GainOfLevel(ambience.level);
  const double speechGain = GainOfLevel(speech.level);
  // The ambience alone, from after the speech line ended: its loop covers
  // whole periods, so the level of any stretch is the level of the whole.
  const double ambienceWanted = SAMPLE::RmsOf(ambience.pcm, 0, ambience.pcm.size()) * ambienceGain;
  const double ambienceGot = Rms(left, 1.5, 3.9);
  EXPECT_NEAR(ambienceGot, ambienceWanted, 0.05 * ambienceWanted) << "the ambience alone";
  EXPECT_TRUE(ambienceData->IsPlaying(m_plays[0])) << "the ambience loops";
  EXPECT_FALSE(speechData->IsPlaying(m_plays[1])) << "the speech line played once";

  // Both, while the speech line plays: the mix computed from the samples.
  const size_t from = static_cast<size_t>(0.2 * SAMPLE::SOUND_RATE);
  const size_t to = static_cast<size_t>(1.0 * SAMPLE::SOUND_RATE);
  std::vector<int16_t> mix;
  for (size_t i = from; i < to; ++i) {
    const double v = ambience.pcm[i % ambience.pcm.size()] * ambienceGain + speech.pcm[i] * speechGain;
    mix.push_back(static_cast<int16_t>(std::lround(v)));
  }
  const double mixWanted = SAMPLE::RmsOf(mix, 0, mix.size());
  const double mixGot = Rms(left, 0.2, 1.0);
  EXPECT_NEAR(mixGot, mixWanted, 0.10 * mixWanted) << "the ambience and the speech line";

  // Not silent, and never beyond the sum of both peaks.
  float peak = 0.0f;
  for (float v : left) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.05f);
  EXPECT_LE(peak, static_cast<float>(SAMPLE::SOUND_LEVEL * (ambienceGain + speechGain) * 1.1));
  std::printf("ambience rms %.4f (wanted %.4f), mix rms %.4f (wanted %.4f), peak %.4f\n", ambienceGot, ambienceWanted,
              mixGot, mixWanted, peak);
}

}  // namespace
}  // namespace VYN::TEST
