// The sound manager and its buffers on OpenAL Soft's loopback device: every
// test renders real samples, 10 ms a frame, with the manager's update after
// each frame, and measures what was heard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Sound/AdpcmConverter.h"
#include "KernelCore/Sources/Sound/SoundBlock.h"
#include "KernelCore/Sources/Sound/SoundBuffer.h"
#include "KernelCore/Sources/Sound/SoundManagerPc.h"
#include "KernelCore/Sources/Streaming/StreamHandle.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "Platform/Sources/Audio.h"
#include "TestKit/Sources/FakeSoundData.h"
#include "TestKit/Sources/FakeTime.h"

using namespace VYN;
using namespace VYN::KCORE;

namespace {

// At this rate a 10 ms frame is exactly 441 samples, so sample positions and the fake clock stay
// in step however many frames run.
constexpr int32_t LOOPBACK_RATE = 44100;
constexpr int32_t FRAME_SAMPLES = 441;  // 10 ms
// Linear gain of a sound played at level 127. The device buffer then reports a volume of -841, in
// hundredths of a decibel, so -8.41 dB. A constant sample v is heard at v / 32768 times this gain;
// 16384 gives about 0.19.
constexpr float DEFAULT_GAIN = 0.379703f;  // 10^(-841 / 2000)

// A child whose controls do nothing. It is attached to a buffer so that a test can read back the
// time the buffer gives it.
class CHILD_HANDLE : public STREAM_HANDLE {
 public:
  void Play() override {}
  void Stop() override {}
  void Pause() override {}
  void Resume() override {}
  bool IsPlaying() override { return false; }
};

// Keeps a copy of each text sent to the log, whatever its level, so a test can look for a warning
// by a part of its wording. It has to stay registered no longer than it lives.
class WARNING_SINK : public KRN::I_OUTPUT {
 public:
  void Output(const char* text, int32_t level) override { texts.push_back(text); }
  bool Saw(const char* part) const {
    for (const std::string& t : texts) {
      if (t.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::string> texts;
};

// The rendered output split by channel, one float per sample, with times counted from the start of
// the Run that returned it.
struct HEARD {
  std::vector<float> left;
  std::vector<float> right;
  // Mean absolute value over [from, to) seconds.
  float Level(const std::vector<float>& channel, float from, float to) const {
    const size_t a = static_cast<size_t>(from * LOOPBACK_RATE);
    // The end is clamped to what was rendered, and an empty window measures 0 rather than dividing
    // by zero.
    const size_t b = std::min(channel.size(), static_cast<size_t>(to * LOOPBACK_RATE));
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += std::fabs(channel[i]);
    return b > a ? static_cast<float>(sum / static_cast<double>(b - a)) : 0.0f;
  }
  // First and last sample above the threshold, in seconds (-1 when none).
  float FirstAbove(float threshold) const {
    for (size_t i = 0; i < left.size(); ++i) {
      if (std::fabs(left[i]) > threshold) return static_cast<float>(i) / LOOPBACK_RATE;
    }
    return -1.0f;
  }
  float LastAbove(float threshold) const {
    // The index is unsigned, so it is tested before it is decremented; a plain i >= 0 condition
    // would never end.
    for (size_t i = left.size(); i-- > 0;) {
      if (std::fabs(left[i]) > threshold) return static_cast<float>(i) / LOOPBACK_RATE;
    }
    return -1.0f;
  }
};

// A device that does not open (a name OpenAL does not know), listed or
// not: the manager says so in the words of a machine without sound and runs
// without a device.
TEST(SoundManagerStart, ADeviceThatDoesNotOpenIsNoSoundDriver) {
  WARNING_SINK sink;
  RegisterOutput(&sink);
  // With loopback off, the manager takes the path that opens an output device by name, which is
  // the one that has to fail here.
  PLATFORM::AUDIO_DEVICE::SetLoopbackMode(false);
  PLATFORM::AUDIO_DEVICE::SetOutputDeviceName("no such output device");
  {
    // The inner scope destroys the manager while the sink is still registered and the failing name
    // still set, so its release without a device is exercised too.
    SOUND_MANAGER_PC manager;
    EXPECT_EQ(manager.GetAudioDevice(), nullptr);
  }
  PLATFORM::AUDIO_DEVICE::SetOutputDeviceName("");
  UnregisterOutput(&sink);
  EXPECT_TRUE(sink.Saw("No sound driver detected!"));
}

// Builds a manager on the loopback device with a fake clock for each test. Nothing runs in real
// time: sound advances when Run renders it and the clock when UpdateAt is called, so a test can
// also move one without the other.
class SoundManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The clock is installed and the loopback mode chosen before the manager is made, because the
    // manager opens its device in its constructor and the mode could no longer affect it
    // afterwards.
    m_time = FAKE_TIME::Install(0.0f);
    m_time->UpdateAt(0.0f);
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(true, LOOPBACK_RATE);
    m_manager = std::make_unique<SOUND_MANAGER_PC>();
    // A skip here keeps the test body from running, so the bodies can use the device without
    // checking it for null. TearDown still runs.
    if (m_manager->GetAudioDevice() == nullptr) GTEST_SKIP() << "OpenAL Soft's loopback device could not be opened";
  }
  void TearDown() override {
    // The manager goes first, while the clock and the sounds it may still be playing exist. The
    // loopback mode is static and is turned off so that it does not carry over to later tests.
    m_manager.reset();
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(false);
    RENDER_MANAGER::Release();
    TIME::Release();
  }

  // seconds of output, 10 ms a frame, the manager updated after each frame.
  HEARD Run(float seconds, const std::function<void(int32_t)>& perFrame = nullptr) {
    HEARD heard;
    // Rounds to the nearest frame, since a product such as seconds * 100 can fall just short of a
    // whole number in floating point and truncation would lose a frame.
    const int32_t frames = static_cast<int32_t>(std::lround(seconds * 100.0f));
    // The device renders interleaved stereo, two floats per sample, even when the sound itself is
    // mono.
    std::vector<float> samples(FRAME_SAMPLES * 2);
    for (int32_t f = 0; f < frames; ++f) {
      // Rendering comes before the clock and the update, so a change made before Run may reach the
      // output one frame late if it takes effect in Update. perFrame comes last: what it does in
      // frame f is heard from (f + 1) * 10 ms on.
      m_manager->GetAudioDevice()->Render(samples.data(), FRAME_SAMPLES);
      for (int32_t i = 0; i < FRAME_SAMPLES; ++i) {
        heard.left.push_back(samples[static_cast<size_t>(i) * 2]);
        heard.right.push_back(samples[static_cast<size_t>(i) * 2 + 1]);
      }
      m_now += 10.0f;
      m_time->UpdateAt(m_now);
      m_manager->Update();
      if (perFrame) perFrame(f);
    }
    return heard;
  }

  // A 16-bit mono sound whose partition k holds the constant values[k]. The
  // fixture keeps it too: sounds still playing at the end of a test are
  // stopped by the manager's release, after the test's own copies are gone.
  std::shared_ptr<FAKE_SOUND_DATA> Sound(float partition, float total, const std::vector<int16_t>& values,
                                         bool stereo = false) {
    auto data = std::make_shared<FAKE_SOUND_DATA>(0, stereo, LOOPBACK_RATE, 16, partition, total);
    m_sounds.push_back(data);
    for (int32_t k = 0; k < data->GetPartitionCount(); ++k) {
      // The size is computed from this partition's own duration, so a last partition shorter than
      // the others gets fewer bytes.
      const int32_t size = SOUND_DATA_ABC::ComputeDecodedSize(0, stereo, LOOPBACK_RATE, 16, data->PartitionDuration(k), false);
      std::vector<uint8_t> bytes(static_cast<size_t>(size));
      // The values repeat when there are more partitions than values, so a single value fills the
      // whole sound.
      const int16_t v = values[static_cast<size_t>(k) % values.size()];
      // Copies the constant as 16-bit samples; the i + 1 bound keeps the two-byte write inside the
      // buffer if the size is odd.
      for (int32_t i = 0; i + 1 < size; i += 2) std::memcpy(&bytes[static_cast<size_t>(i)], &v, 2);
      data->SetPartition(k, std::move(bytes));
    }
    data->SetDecoder(m_manager.get());
    return data;
  }

  FAKE_TIME* m_time = nullptr;
  // Fake time in milliseconds. It carries on from one Run to the next, so release times in a test
  // count from its start.
  float m_now = 0.0f;
  std::vector<std::shared_ptr<FAKE_SOUND_DATA>> m_sounds;
  // Declared after m_sounds and so destroyed before it, which keeps the sounds alive for a manager
  // that still plays them.
  std::unique_ptr<SOUND_MANAGER_PC> m_manager;
};

TEST_F(SoundManagerTest, KeepAliveBuffersAndTheDeviceList) {
  EXPECT_TRUE(m_manager->HasKeepAliveBuffers());
  ASSERT_EQ(m_manager->GetDeviceCount(), 1);
  EXPECT_STREQ(m_manager->GetDevice(0)->description.GetBuffer(), "OpenAL Soft loopback");
  // Adding a device under this name leaves the list as it was, with the loopback device as its one
  // entry.
  m_manager->AddDevice("RME DIGI96/8 Out", "x");
  EXPECT_EQ(m_manager->GetDeviceCount(), 1);
  EXPECT_FALSE(m_manager->IsNativeCompressed());
  // The keep-alive buffers must not be audible: with no sound started, no sample may rise above
  // 1e-6.
  const HEARD silence = Run(0.05f);
  EXPECT_EQ(silence.LastAbove(1e-6f), -1.0f);
}

TEST_F(SoundManagerTest, StaticSoundPlaysAtTheDefaultAttenuation) {
  auto data = Sound(1.0f, 1.0f, {16384});
  const int32_t id = m_manager->PlayStatic(data.get(), 7, 127, 1, false, 0);
  auto* buffer = static_cast<SOUND_BUFFER_FX_PC*>(m_manager->FindStatic(id));
  ASSERT_NE(buffer, nullptr);
  ASSERT_TRUE(buffer->HasDeviceBuffer());
  EXPECT_EQ(buffer->GetDeviceBuffer()->GetVolume(), -841);
  const HEARD heard = Run(0.3f);
  // 16384 / 32768 is 0.5, so each channel should measure about 0.19. A mono sound reaches both
  // sides at the full gain rather than being split between them. The window leaves out the first
  // 50 ms to avoid the start.
  EXPECT_NEAR(heard.Level(heard.left, 0.05f, 0.25f), 0.5f * DEFAULT_GAIN, 1e-3f);
  EXPECT_NEAR(heard.Level(heard.right, 0.05f, 0.25f), 0.5f * DEFAULT_GAIN, 1e-3f);
}

TEST_F(SoundManagerTest, StaticLoopsStopAfterTheirLengths) {
  struct CASE {
    int32_t loops;
    float heardFor;
  };
  // A loop count is the total number of passes, not of repeats: 0.2 s played with 3 loops is heard
  // for 0.6 s. The tolerance of 0.03 s is three frames.
  for (const CASE c : {CASE{1, 0.2f}, CASE{3, 0.6f}}) {
    auto data = Sound(0.2f, 0.2f, {20000});
    const int32_t id = m_manager->PlayStatic(data.get(), 7, 127, c.loops, false, 0);
    const HEARD heard = Run(1.0f);
    EXPECT_NEAR(heard.LastAbove(0.01f), c.heardFor, 0.03f) << c.loops;
    EXPECT_EQ(m_manager->FindStatic(id), nullptr) << "deleted once it stopped";
  }
}

// Follows a streamed sound from its pending start to its deletion. The two partitions have
// different levels, so the measured level tells which one is being heard.
TEST_F(SoundManagerTest, TwoPartitionsStreamInOrderAndEndFiftyMillisecondsEarly) {
  auto data = Sound(0.5f, 1.0f, {8000, 24000});
  const int32_t id = m_manager->PlayStreamed(data.get(), 9, 127, 1, 0);
  auto* buffer = static_cast<SOUND_BUFFER_PC*>(m_manager->FindStreamed(id));
  ASSERT_NE(buffer, nullptr);
  EXPECT_TRUE(buffer->IsStartPending());
  // The ring holds two partitions: 0.5 s of 16-bit mono is 44100 bytes, and twice that is 88200.
  EXPECT_EQ(buffer->GetRingSize(), 2 * 44100);
  m_manager->Update();  // writes partition 0 and starts
  EXPECT_FALSE(buffer->IsStartPending());
  bool sawBufferGone = false;
  // The buffer is looked up by id in each frame, since the manager deletes it once it has stopped
  // and the pointer taken above is then no longer valid.
  const HEARD heard = Run(1.3f, [&](int32_t) { sawBufferGone = sawBufferGone || m_manager->FindStreamed(id) == nullptr; });
  const float a = 8000.0f / 32768.0f * DEFAULT_GAIN;
  const float b = 24000.0f / 32768.0f * DEFAULT_GAIN;
  EXPECT_NEAR(heard.Level(heard.left, 0.05f, 0.45f), a, 2e-3f);
  EXPECT_NEAR(heard.Level(heard.left, 0.55f, 0.9f), b, 2e-3f);
  // The sound lasts 1.0 s but is stopped 50 ms before its end, so the last audible sample lies
  // near 0.95 s.
  EXPECT_NEAR(heard.LastAbove(0.01f), 0.95f, 0.02f);
  EXPECT_TRUE(sawBufferGone);
  EXPECT_EQ(m_manager->GetStreamedCount(), 0);
  ASSERT_GE(data->blocksMade.size(), 2u);
  EXPECT_EQ(data->blocksMade[0], 0);
  EXPECT_EQ(data->blocksMade[1], 1);
  // The first partition to be unloaded is the first one played.
  EXPECT_EQ(data->unloads.front(), 0);
}

TEST_F(SoundManagerTest, StreamedLoopsFeedTheSoundThatManyTimes) {
  struct CASE {
    int32_t loops;
    float end;
  };
  // The 50 ms are cut from the last pass alone: n passes of 1 s end at n - 0.05 s, so three end at
  // 2.95 s and not at 2.85 s.
  for (const CASE c : {CASE{1, 0.95f}, CASE{2, 1.95f}, CASE{3, 2.95f}}) {
    auto data = Sound(0.5f, 1.0f, {8000, 24000});
    const int32_t id = m_manager->PlayStreamed(data.get(), 9, 127, c.loops, 0);
    m_manager->Update();
    const HEARD heard = Run(3.3f);
    EXPECT_NEAR(heard.LastAbove(0.01f), c.end, 0.02f) << c.loops;
    // The second half of every pass is partition 1.
    for (int32_t pass = 0; pass < c.loops; ++pass) {
      EXPECT_NEAR(heard.Level(heard.left, pass + 0.6f, pass + 0.85f), 24000.0f / 32768.0f * DEFAULT_GAIN, 2e-3f)
          << c.loops << " pass " << pass;
    }
    EXPECT_EQ(m_manager->FindStreamed(id), nullptr);
  }
}

TEST_F(SoundManagerTest, APausedStreamKeepsItsPlaceAndEndsThatMuchLater) {
  auto data = Sound(0.5f, 1.0f, {8000, 24000});
  const int32_t id = m_manager->PlayStreamed(data.get(), 9, 127, 1, 0);
  m_manager->Update();
  SOUND_BUFFER_ABC* buffer = m_manager->FindStreamed(id);
  // Frame 29 ends at 0.30 s and frame 79 at 0.80 s, so the stream is silent for half a second in
  // between.
  const HEARD heard = Run(2.0f, [&](int32_t frame) {
    if (frame == 29) buffer->SetPaused(true);
    if (frame == 79) buffer->SetPaused(false);
  });
  EXPECT_LT(heard.Level(heard.left, 0.32f, 0.78f), 1e-6f);
  // Partition 0 had 0.2 s left when it was paused, so its level returns from 0.8 s to 1.0 s. The
  // end moves from 0.95 s to 1.45 s, the length of the pause.
  EXPECT_NEAR(heard.Level(heard.left, 0.82f, 0.98f), 8000.0f / 32768.0f * DEFAULT_GAIN, 2e-3f);
  EXPECT_NEAR(heard.LastAbove(0.01f), 1.45f, 0.03f);
}

TEST_F(SoundManagerTest, AStartAtTwoAndAHalfSecondsBeginsHalfwayIntoPartitionTwo) {
  auto data = Sound(1.0f, 4.0f, {4000, 8000, 12000, 20000});
  // The start position is in milliseconds. With partitions of 1 s, 2500 falls in partition 2 with
  // 0.5 s already gone, and 0.5 * 44100 samples * 2 bytes gives the start offset of 44100 bytes.
  const int32_t id = m_manager->PlayStreamed(data.get(), 9, 127, 1, 2500);
  auto* buffer = static_cast<SOUND_BUFFER_PC*>(m_manager->FindStreamed(id));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->GetNextPartition(), 2);
  EXPECT_EQ(buffer->GetStartOffset(), 44100);  // 0.5 s of 16-bit mono
  m_manager->Update();
  const HEARD heard = Run(1.8f);
  ASSERT_FALSE(data->blocksMade.empty());
  EXPECT_EQ(data->blocksMade[0], 2);
  const float third = 12000.0f / 32768.0f * DEFAULT_GAIN;
  const float fourth = 20000.0f / 32768.0f * DEFAULT_GAIN;
  EXPECT_NEAR(heard.Level(heard.left, 0.05f, 0.45f), third, 2e-3f);
  EXPECT_NEAR(heard.Level(heard.left, 0.55f, 1.4f), fourth, 2e-3f);
  // Of the 4 s, 1.5 s remain after the start position; less the 50 ms cut at the end, that is 1.45
  // s.
  EXPECT_NEAR(heard.LastAbove(0.01f), 1.45f, 0.02f);
}

TEST_F(SoundManagerTest, EndlessLoopsRestartTheChildTimesAtZero) {
  auto data = Sound(0.25f, 0.5f, {6000, 18000});
  // A loop count of 0 means endless.
  const int32_t id = m_manager->PlayStreamed(data.get(), 9, 127, 0, 0);
  SOUND_BUFFER_ABC* buffer = m_manager->FindStreamed(id);
  ASSERT_NE(buffer, nullptr);
  CHILD_HANDLE child;
  // The child is slaved so that it takes its time from the buffer it is added to.
  child.SetSlaved(true);
  buffer->AddChild(&child);
  m_manager->Update();
  std::vector<float> times;
  const HEARD heard = Run(1.6f, [&](int32_t) { times.push_back(child.GetTime()); });
  ASSERT_NE(m_manager->FindStreamed(id), nullptr) << "still playing";
  int32_t restarts = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    // The child's time falling is the sign of a new pass. It has to drop from near the sound's
    // length of 0.5 s to near 0, not run on past it. In 1.6 s the sound wraps at about 0.5, 1.0
    // and 1.5 s, and two of these are required.
    if (times[i] < times[i - 1]) {
      ++restarts;
      EXPECT_LT(times[i], 0.05f);
      EXPECT_GT(times[i - 1], 0.45f);
    }
  }
  EXPECT_GE(restarts, 2);
  // Partitions cycle 0, 1, 0, 1 ... and the sound never stops.
  ASSERT_GE(data->unloads.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(data->unloads[i], static_cast<int32_t>(i % 2));
  EXPECT_GT(heard.Level(heard.left, 1.3f, 1.6f), 0.05f);
  // 0.8 to 0.95 s lies in the second half of the second pass, which is partition 1 again.
  EXPECT_NEAR(heard.Level(heard.left, 0.8f, 0.95f), 18000.0f / 32768.0f * DEFAULT_GAIN, 2e-3f);
}

TEST_F(SoundManagerTest, PanFiftyAttenuatesTheLeftByFiftyDecibels) {
  auto data = Sound(1.0f, 1.0f, {16384});
  const int32_t id = m_manager->PlayStatic(data.get(), 7, 127, 1, false, 0);
  auto* buffer = static_cast<SOUND_BUFFER_FX_PC*>(m_manager->FindStatic(id));
  buffer->SetPan(50);
  // The device takes the pan in hundredths of a decibel, so 50 becomes 5000, while the buffer goes
  // on reporting its own unit.
  EXPECT_EQ(buffer->GetDeviceBuffer()->GetPan(), 5000);
  EXPECT_EQ(buffer->GetPan(), 50);
  const HEARD heard = Run(0.2f);
  const float right = heard.Level(heard.right, 0.05f, 0.15f);
  EXPECT_NEAR(right, 0.5f * DEFAULT_GAIN, 1e-3f);
  // 50 dB is a factor of 10^(-50 / 20) = 10^-2.5, about 0.0032. The right side keeps its full
  // level, so a positive pan turns down the left alone.
  EXPECT_NEAR(heard.Level(heard.left, 0.05f, 0.15f) / right, std::pow(10.0f, -2.5f), 2e-4f);
}

// Two sounds tell the two kinds of pause apart: one paused by the manager when the application
// becomes inactive, the other by the game. Coming back must resume the first and leave the second
// alone.
TEST_F(SoundManagerTest, InactiveApplicationPausesAndResumesButGamePausedStaysPaused) {
  RENDER_MANAGER::Create();
  RENDER_CONTEXT* context = RENDER_MANAGER::Instance()->GetRenderContext();
  // Minimizing has to count as inactive even with this flag set. The flag is static, so it is
  // turned off again at the end of the test.
  RENDER_CONTEXT::SetAlwaysActive(true);
  auto data = Sound(2.0f, 2.0f, {16000});
  auto other = Sound(2.0f, 2.0f, {16000});
  const int32_t playing = m_manager->PlayStatic(data.get(), 1, 127, 1, false, 0);
  const int32_t gamePaused = m_manager->PlayStatic(other.get(), 2, 127, 1, false, 0);
  m_manager->FindStatic(gamePaused)->SetPaused(true);
  Run(0.1f);
  context->SetMinimized(true);
  // The first frame is rendered before the manager's update notices the minimized state, so the
  // silence is measured from 0.05 s on.
  HEARD heard = Run(0.2f);
  EXPECT_FALSE(SOUND_MANAGER_ABC::IsApplicationActiveFlag());
  EXPECT_TRUE(m_manager->FindStatic(playing)->IsPaused());
  EXPECT_LT(heard.Level(heard.left, 0.05f, 0.2f), 1e-6f);
  context->SetMinimized(false);
  heard = Run(0.2f);
  EXPECT_TRUE(SOUND_MANAGER_ABC::IsApplicationActiveFlag());
  EXPECT_FALSE(m_manager->FindStatic(playing)->IsPaused());
  EXPECT_TRUE(m_manager->FindStatic(gamePaused)->IsPaused());
  // One sound is heard again, not two.
  EXPECT_NEAR(heard.Level(heard.left, 0.05f, 0.2f), 16000.0f / 32768.0f * DEFAULT_GAIN, 2e-3f);
  RENDER_CONTEXT::SetAlwaysActive(false);
}

TEST_F(SoundManagerTest, MutesAndGroupVolumes) {
  // Set before anything plays: the stream started below must come up already muted, at the
  // device's lowest volume of -10000.
  m_manager->SetStreamedMute(true);
  auto streamedData = Sound(0.5f, 1.0f, {16000});
  auto staticData = Sound(1.0f, 1.0f, {16000});
  const int32_t streamed = m_manager->PlayStreamed(streamedData.get(), 1, 127, 1, 0);
  const int32_t fx = m_manager->PlayStatic(staticData.get(), 2, 127, 1, false, 0);
  // Streamed and static plays draw their ids from the same counter.
  EXPECT_EQ(fx, streamed + 1) << "play ids follow one another";
  auto* streamedBuffer = static_cast<SOUND_BUFFER_PC*>(m_manager->FindStreamed(streamed));
  auto* staticBuffer = static_cast<SOUND_BUFFER_FX_PC*>(m_manager->FindStatic(fx));
  EXPECT_EQ(streamedBuffer->GetDeviceBuffer()->GetVolume(), -10000);
  EXPECT_EQ(staticBuffer->GetDeviceBuffer()->GetVolume(), -841);
  m_manager->SetStreamedMute(false);
  EXPECT_EQ(streamedBuffer->GetDeviceBuffer()->GetVolume(), -841);
  // The effects' mute takes the static buffers only, and those started
  // while it is set.
  m_manager->SetStaticMute(true);
  EXPECT_EQ(staticBuffer->GetDeviceBuffer()->GetVolume(), -10000);
  EXPECT_EQ(streamedBuffer->GetDeviceBuffer()->GetVolume(), -841);
  const int32_t later = m_manager->PlayStatic(staticData.get(), 3, 127, 1, false, 0);
  EXPECT_TRUE(m_manager->FindStatic(later)->IsMuted());
  m_manager->SetStaticMute(false);
  EXPECT_EQ(staticBuffer->GetDeviceBuffer()->GetVolume(), -841);
  m_manager->StopStatic(later, false);

  // Group 2 takes a new volume; group 3 keeps its own.
  streamedData->SetFlags(2);
  m_manager->SetGroup2Volume(0.375f);
  EXPECT_EQ(streamedBuffer->GetDeviceBuffer()->GetVolume(), -1841);
  EXPECT_EQ(staticBuffer->GetDeviceBuffer()->GetVolume(), -841);
  m_manager->SetMasterVolume(0.0f);
  EXPECT_EQ(staticBuffer->GetDeviceBuffer()->GetVolume(), -10000);
  // The master volume is restored first, so the silence checked next comes from the missing group
  // and not from a master of zero.
  m_manager->SetMasterVolume(0.75f);
  staticData->SetFlags(0);
  m_manager->SetGroup3Volume(0.75f);
  // Applied on the buffer itself, so the check does not depend on whether setting the volume of
  // group 3 reaches a sound that no longer belongs to it.
  staticBuffer->ApplyVolume();
  EXPECT_EQ(staticBuffer->GetDeviceBuffer()->GetVolume(), -10000) << "in no group";

  m_manager->SetMute(true);
  EXPECT_EQ(streamedBuffer->GetDeviceBuffer()->GetVolume(), -10000);
  const HEARD heard = Run(0.2f);
  EXPECT_EQ(heard.LastAbove(1e-6f), -1.0f);
}

TEST_F(SoundManagerTest, VolumeLevelsAreClamped) {
  auto data = Sound(1.0f, 1.0f, {1000});
  const int32_t id = m_manager->PlayStatic(data.get(), 1, 127, 1, false, 0);
  SOUND_BUFFER_FX_ABC* buffer = m_manager->FindStatic(id);
  // Levels are kept within 1 to 127: 0 and -5 are stored as 1, 200 as 127, and 64 as it is.
  for (auto [level, stored] : {std::pair{0, 1}, {-5, 1}, {200, 127}, {64, 64}}) {
    buffer->SetVolume(level);
    EXPECT_EQ(buffer->GetVolume(), stored);
  }
}

TEST_F(SoundManagerTest, PlayIdsPastTheLargestIntStartAgainAtOne) {
  const auto sound = Sound(0.1f, 0.2f, {100});
  // The counter is static and stands one below the largest value, so the first play takes
  // INT32_MAX and the next has to wrap. It wraps to 1, so neither 0 nor a negative number is
  // handed out.
  SOUND_MANAGER_ABC::SetLastPlayId(INT32_MAX - 1);
  EXPECT_EQ(m_manager->PlayStreamed(sound.get(), 1, 127, 1, 0), INT32_MAX);
  EXPECT_EQ(m_manager->PlayStatic(sound.get(), 2, 127, 1, false, 0), 1);
  EXPECT_NE(m_manager->FindStreamed(INT32_MAX), nullptr);
  m_manager->StopAll();
}

// At most 48 streamed buffers exist at once. The 49th play still uses up an id and returns it, but
// no buffer stands behind that id, so a caller has to expect FindStreamed to return null.
TEST_F(SoundManagerTest, TheFortyNinthPlayNamesNoSound) {
  std::vector<std::shared_ptr<FAKE_SOUND_DATA>> sounds;
  int32_t last = 0;
  for (int32_t i = 0; i < 49; ++i) {
    sounds.push_back(Sound(0.1f, 0.2f, {100}));
    last = m_manager->PlayStreamed(sounds.back().get(), i, 127, 1, 0);
  }
  EXPECT_EQ(m_manager->GetStreamedCount(), 48);
  EXPECT_EQ(m_manager->FindStreamed(last), nullptr);
  EXPECT_NE(m_manager->FindStreamed(last - 1), nullptr);
  EXPECT_EQ(last, SOUND_MANAGER_ABC::GetLastPlayId());
  // The number given as the second argument of a play identifies its instances. Sound 3 was played
  // once, so one buffer goes.
  m_manager->StopInstancesOf(3);
  EXPECT_EQ(m_manager->GetStreamedCount(), 47);
  m_manager->StopAll();
  EXPECT_EQ(m_manager->GetStreamedCount(), 0);
}

TEST_F(SoundManagerTest, DelayedReleaseAfterKeepTimeAndLength) {
  auto data = Sound(0.5f, 0.5f, {100});
  m_manager->PlayStatic(data.get(), 1, 127, 1, true, 0);
  // now 0 + 3 s keep + 0.5 s + 0.5 s length.
  EXPECT_FLOAT_EQ(SOUND_MANAGER_ABC::GetReleaseTime(data.get()), 4000.0f);
  Run(1.0f);
  // Playing again cancels; stopping with the release flag schedules anew.
  const int32_t again = m_manager->PlayStatic(data.get(), 1, 127, 2, true, 0);
  EXPECT_EQ(SOUND_MANAGER_ABC::GetReleaseTime(data.get()), -1.0f);
  m_manager->StopStatic(again, true);
  EXPECT_FLOAT_EQ(SOUND_MANAGER_ABC::GetReleaseTime(data.get()), 1000.0f + 3500.0f);
  // The clock reaches 4400 ms, just short of the release at 4500 ms; the next 0.2 s take it past.
  Run(3.4f);
  EXPECT_TRUE(data->releasePreloads.empty());
  Run(0.2f);
  ASSERT_EQ(data->releasePreloads.size(), 1u);
  EXPECT_TRUE(data->releasePreloads[0]);
  EXPECT_EQ(SOUND_MANAGER_ABC::GetReleaseTime(data.get()), -1.0f);
}

// A sound played once whose frames come slower than it plays (one frame of
// ten seconds before any of it was rendered): it is heard whole, and its
// data released only its keep time after it ended.
TEST_F(SoundManagerTest, ASoundPlayedOnceIsHeardWholeHoweverSlowTheFrames) {
  auto data = Sound(0.5f, 0.5f, {8000});
  m_manager->PlayStatic(data.get(), 1, 127, 1, true, 0);
  // Moves the clock without rendering. The release booked at the start, 4000 ms by the sum in the
  // test above, is long past at 10000 ms, yet the device has not played a single sample, so the
  // update must put it off.
  m_now += 10000.0f;
  m_time->UpdateAt(m_now);
  m_manager->Update();
  EXPECT_TRUE(data->releasePreloads.empty()) << "released before it was heard";
  const HEARD heard = Run(1.0f);
  EXPECT_GT(heard.Level(heard.left, 0.0f, 0.45f), 0.05f);
  EXPECT_NEAR(heard.LastAbove(0.01f), 0.5f, 0.05f);
  EXPECT_TRUE(data->releasePreloads.empty());
  // The sound ends near 10500 ms on the fake clock and its keep time of 3 s counts from there;
  // this run ends at 14500 ms.
  Run(3.5f);
  EXPECT_EQ(data->releasePreloads.size(), 1u);
}

TEST_F(SoundManagerTest, AdpcmPartitionsAreDecodedAFrameAtATimeOrAtOnceWhenNeeded) {
  // 1 s of a mono tone, encoded.
  std::vector<int16_t> pcm(64 * 690);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(10000 * std::sin(i * 0.05));
  ADPCM_WAVE_FORMAT format{};
  ADPCM_CONVERTER::BuildAdpcmFormat(format, 1, LOOPBACK_RATE, 64);
  ADPCM_CONVERTER encoder;
  ASSERT_TRUE(encoder.Open(format, ADPCM_CONVERTER::MODE_ENCODE));
  std::vector<uint8_t> adpcm(690 * 36);
  // Captures and drops whatever the encoder prints.
  testing::internal::CaptureStdout();
  encoder.Convert(reinterpret_cast<const uint8_t*>(pcm.data()), adpcm.data(), 690);
  testing::internal::GetCapturedStdout();
  // The exact length of the blocks, so that the decoded size computed from it matches the 690 *
  // 128 bytes checked below.
  const float length = 690.0f * 64.0f / LOOPBACK_RATE;
  FAKE_SOUND_DATA data(3, false, LOOPBACK_RATE, 16, length, length);
  data.SetPartition(0, adpcm);
  data.SetDecoder(m_manager.get());
  bool available = false;
  // Asking for the block queues its decoding but does not wait for it.
  data.GetBlock(0, false, available);
  EXPECT_EQ(m_manager->GetPendingDecodeCount(), 1);
  // One poll decodes 3600 bytes, or 100 blocks. The 24840 bytes need seven polls, so the job is
  // still pending after the first.
  m_manager->PollDecodes();
  EXPECT_EQ(m_manager->GetPendingDecodeCount(), 1) << "3600 bytes a step";
  EXPECT_FALSE(data.Resident(0)->HasDecoded());
  // The play needs the PCM now.
  m_manager->PlayStatic(&data, 1, 127, 1, false, 0);
  EXPECT_EQ(m_manager->GetPendingDecodeCount(), 0);
  ASSERT_TRUE(data.Resident(0)->HasDecoded());
  EXPECT_EQ(data.Resident(0)->GetDecodedLength(), 690 * 128);
  const HEARD heard = Run(0.5f);
  // 0.6366 is 2 / pi, the mean absolute value of a sine with peak 1, which is what Level measures
  // for a tone.
  EXPECT_NEAR(heard.Level(heard.left, 0.1f, 0.4f), 10000.0f / 32768.0f * 0.6366f * DEFAULT_GAIN, 3e-3f);
}

// A play that cannot work still returns an id and creates a buffer, but one without a device
// buffer. It never plays, and the next update removes it.
TEST_F(SoundManagerTest, UnusableHeadersPlayNothingAndWarn) {
  WARNING_SINK sink;
  RegisterOutput(&sink);
  struct CASE {
    int32_t kind;
    int32_t rate;
    int32_t bits;
    float partition;
    const char* warning;
  };
  const CASE cases[] = {{0, 0, 16, 1.0f, "unusable header"},
                        {0, LOOPBACK_RATE, 12, 1.0f, "unusable header"},
                        {0, LOOPBACK_RATE, 16, 0.0f, "unusable header"},
                        {2, LOOPBACK_RATE, 16, 1.0f, "You try to play a sound PS2 on PC!"}};
  for (const CASE& c : cases) {
    FAKE_SOUND_DATA data(c.kind, false, c.rate, c.bits, c.partition, 2.0f);
    const int32_t id = m_manager->PlayStreamed(&data, 1, 127, 1, 0);
    auto* buffer = static_cast<SOUND_BUFFER_PC*>(m_manager->FindStreamed(id));
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(buffer->HasDeviceBuffer());
    EXPECT_FALSE(buffer->IsPlaying());
    EXPECT_TRUE(sink.Saw(c.warning)) << c.warning;
    m_manager->Update();
    EXPECT_EQ(m_manager->FindStreamed(id), nullptr);
  }
  // A length no memory could hold.
  for (float seconds : {2000.0f, 1.0e6f}) {
    FAKE_SOUND_DATA huge(0, true, LOOPBACK_RATE, 16, seconds, seconds);
    const int32_t hugeId = m_manager->PlayStatic(&huge, 1, 127, 1, false, 0);
    EXPECT_FALSE(static_cast<SOUND_BUFFER_FX_PC*>(m_manager->FindStatic(hugeId))->HasDeviceBuffer());
    EXPECT_TRUE(sink.Saw("no buffer of")) << seconds;
    // Cleared so that the second length has to produce a warning of its own.
    sink.texts.clear();
    m_manager->Update();
  }
  FAKE_SOUND_DATA ps2(2, false, LOOPBACK_RATE, 16, 1.0f, 1.0f);
  m_manager->PlayStatic(&ps2, 1, 127, 1, false, 0);
  // Static and streamed plays word this warning differently, and the tests match both texts as
  // they stand.
  EXPECT_TRUE(sink.Saw("You try to play a PS2 sound on PC!"));
  UnregisterOutput(&sink);
}

TEST_F(SoundManagerTest, MissingPcmIsPlayedAsSilenceOfThePartitionsSize) {
  // Partition 0 holds only a tenth of its PCM; partition 1 is whole.
  auto data = Sound(0.5f, 1.0f, {16000, 16000});
  // 4410 bytes are 0.05 s, against 44100 for the whole partition.
  std::vector<uint8_t> shortPcm(4410, 0x40);
  data->SetPartition(0, shortPcm);
  m_manager->PlayStreamed(data.get(), 1, 127, 1, 0);
  m_manager->Update();
  const HEARD heard = Run(1.0f);
  EXPECT_GT(heard.Level(heard.left, 0.0f, 0.04f), 0.05f);
  // The missing part is filled with silence rather than skipped, so partition 1 still begins at
  // 0.5 s.
  EXPECT_LT(heard.Level(heard.left, 0.1f, 0.45f), 1e-6f);
  EXPECT_NEAR(heard.Level(heard.left, 0.55f, 0.9f), 16000.0f / 32768.0f * DEFAULT_GAIN, 2e-3f);
}

}  // namespace
