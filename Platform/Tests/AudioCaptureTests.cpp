// The capture file of the sound output: with VYN_AUDIO_CAPTURE set, the
// device a program opens is OpenAL Soft's loopback device rendering itself
// in real time into the file, so that a whole program's sound can be
// checked without a sound card.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "Platform/Sources/Audio.h"

namespace VYN::PLATFORM {
namespace {

TEST(AudioCapture, ANamedFileReceivesWhatTheDevicePlaysInRealTime) {
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vyn-capture-" + std::to_string(::getpid()) + ".f32");
  ::setenv(AUDIO_DEVICE::CAPTURE_VARIABLE, file.c_str(), 1);
  AUDIO_DEVICE* device = AUDIO_DEVICE::Open();
  ::unsetenv(AUDIO_DEVICE::CAPTURE_VARIABLE);
  if (device == nullptr) GTEST_SKIP() << "OpenAL Soft's loopback device did not open";
  EXPECT_TRUE(device->IsLoopback());
  EXPECT_FALSE(device->Render(nullptr, 0)) << "the device renders itself";

  // A constant mono sound at full volume, looping.
  AUDIO_BUFFER* buffer = device->CreateBuffer(1, 22050, 16, 22050 * 2);
  ASSERT_NE(buffer, nullptr);
  uint8_t* first = nullptr;
  uint8_t* second = nullptr;
  int32_t firstSize = 0, secondSize = 0;
  ASSERT_TRUE(buffer->Lock(0, 0, &first, &firstSize, &second, &secondSize, true));
  const int16_t value = 8192;
  for (int32_t i = 0; i + 1 < firstSize; i += 2) std::memcpy(first + i, &value, 2);
  buffer->Unlock();
  ASSERT_TRUE(buffer->Play(true));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  delete buffer;
  delete device;

  std::vector<float> samples(static_cast<size_t>(std::filesystem::file_size(file) / sizeof(float)));
  std::FILE* in = std::fopen(file.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(std::fread(samples.data(), sizeof(float), samples.size(), in), samples.size());
  std::fclose(in);
  std::filesystem::remove(file);
  // 400 ms of stereo at 44100 Hz, give or take the scheduler.
  EXPECT_GT(samples.size(), 2u * 44100 * 2 / 10);
  EXPECT_LT(samples.size(), 2u * 44100 * 8 / 10);
  size_t loud = 0;
  for (size_t i = 0; i < samples.size(); i += 2)
    if (std::fabs(samples[i] - value / 32768.0f) < 1e-3f) ++loud;
  EXPECT_GT(loud, samples.size() / 4) << "the sound is in the file at its level";
}

}  // namespace
}  // namespace VYN::PLATFORM
