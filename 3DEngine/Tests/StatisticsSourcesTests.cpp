// The statistics overlay's script-machine and sound pages as the engine's
// sources fill them: the script machine's memory figures, and the buffers
// that the sound service's manager plays on OpenAL Soft's loopback device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayStatistics.h"
#include "3DEngine/Sources/Display/StatisticsSources.h"
#include "KernelCore/Sources/Sound/SoundDataAbc.h"
#include "KernelCore/Sources/Sound/SoundBuffer.h"
#include "KernelCore/Sources/Sound/SoundManagerAbc.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "Platform/Sources/Audio.h"
#include "TestKit/Sources/FakeSoundData.h"
#include "TestKit/Sources/FakeTime.h"
#include "VM/Sources/ByteCode/MapFile.h"
#include "VM/Sources/Scheduler/DynamicAllocator.h"

namespace VYN::M3D {
namespace {

// The static sound uses this rate and the streamed one half of it, 11025, so a page that listed
// the wrong buffer would show the wrong frequency.
constexpr int32_t kStatisticsRate = 22050;

// Puts the process-wide state that the pages read (sources, clock, sound service, script
// allocator, map names) into a known state for each test, and takes it down again. The exact
// figures below depend on that: a name or block left by another test would be added to them.
class StatisticsSourcesPages : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallStatisticsSources();
    FAKE_TIME::Install(0.0f)->UpdateAt(0.0f);
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(true, 44100);
    // A service left from earlier goes after loopback mode is set, so the next Instance() call
    // comes with that mode on.
    SOUND_SERVICE::Destroy();
  }
  void TearDown() override {
    // The pointer may be null when there is no service, and so may the manager when its device did
    // not open.
    if (SOUND_SERVICE* service = SOUND_SERVICE::GetInstancePointer())
      if (KCORE::SOUND_MANAGER_ABC* manager = service->GetSoundManager()) manager->StopAll();
    SOUND_SERVICE::Destroy();
    // The manager was given raw pointers to these sounds, so they are freed after it has stopped
    // and its service is gone.
    m_sounds.clear();
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(false);
    VM::DYNAMIC_ALLOCATOR::FreeAll();
    VM::MAP_FILE::Instance().Clear();
    STATISTICS_SOURCES::Install(nullptr);
    KCORE::TIME::Release();
  }
  // Half a second of constant 16-bit PCM in partitions of the length.
  FAKE_SOUND_DATA* Sound(bool stereo, int32_t rate, float partition) {
    // The vector owns each sound through a pointer, so the address returned stays valid when later
    // calls make the vector grow.
    m_sounds.push_back(std::make_unique<FAKE_SOUND_DATA>(0, stereo, rate, 16, partition, 0.5f));
    m_sounds.back()->FillConstant(1000);
    return m_sounds.back().get();
  }

  std::vector<std::unique_ptr<FAKE_SOUND_DATA>> m_sounds;
};

TEST_F(StatisticsSourcesPages, TheScriptPageReadsTheScriptMachine) {
  const std::string name(3000, 'N');
  VM::MAP_FILE::Instance().AddClass(VYN_STRING(name.c_str()));
  ASSERT_NE(VM::DYNAMIC_ALLOCATOR::Allocate(5000), nullptr);
  const STATISTICS_SOURCES::SCRIPT_MACHINE figures = STATISTICS_SOURCES::Get().GetScriptMachine();
  // The figure counts the 3000 characters without a terminating zero.
  EXPECT_EQ(figures.mapNameBytes, 3000);
  EXPECT_EQ(figures.dynamicAllocator, 5000);
  // The memory page's script lines: no boot file has set the stack size,
  // so a thread's stack is the default 16384 bytes and 1000 more.
  EXPECT_EQ(STATISTICS_SOURCES::Get().GetMemory().vmDefaultStack, 16384 + 1000);
}

TEST_F(StatisticsSourcesPages, TheSoundPageListsTheManagersStreamedAndStaticBuffers) {
  KCORE::SOUND_MANAGER_ABC* manager = SOUND_SERVICE::Instance()->GetSoundManager();
  if (manager == nullptr) GTEST_SKIP() << "OpenAL Soft's loopback device did not open";
  STATISTICS_SOURCES& sources = STATISTICS_SOURCES::Get();
  // Both lists start empty, so the single entries found further down come from this test's two
  // Play calls.
  EXPECT_TRUE(sources.GetStreamBuffers().empty());
  EXPECT_TRUE(sources.GetEffectBuffers().empty());
  FAKE_SOUND_DATA* effect = Sound(true, kStatisticsRate, 0.5f);
  // Half a second in partitions of 0.125 s makes four partitions, where the static sound fits in
  // one.
  FAKE_SOUND_DATA* stream = Sound(false, kStatisticsRate / 2, 0.125f);
  ASSERT_GE(manager->PlayStatic(effect, 7, 100, 1, false, 0), 0);
  ASSERT_GE(manager->PlayStreamed(stream, 9, 90, 1, 0), 0);

  const std::vector<STATISTICS_SOURCES::SOUND_BUFFER> effects = sources.GetEffectBuffers();
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].name, "fake sound");
  EXPECT_EQ(effects[0].objectId, 4242);
  EXPECT_EQ(effects[0].frequency, kStatisticsRate);
  EXPECT_TRUE(effects[0].stereo);
  // The volume is compared with what the playing buffer reports, so the test fixes no scale for
  // it.
  EXPECT_EQ(effects[0].volume, manager->GetStaticEntry(0).buffer->GetVolume());
  EXPECT_FALSE(effects[0].sharesMasterPartitions);
  const std::vector<STATISTICS_SOURCES::SOUND_BUFFER> streams = sources.GetStreamBuffers();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].frequency, kStatisticsRate / 2);
  EXPECT_FALSE(streams[0].stereo);
  EXPECT_EQ(streams[0].volume, manager->GetStreamedEntry(0).buffer->GetVolume());
}

}  // namespace
}  // namespace VYN::M3D
