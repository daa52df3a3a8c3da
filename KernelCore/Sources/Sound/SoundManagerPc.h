#pragma once
// The sound manager over the platform's audio device (OpenAL Soft): it lists
// the output devices, opens the default one (the loopback device in tests),
// and keeps two silent looping keep-alive buffers for its whole life. With no
// device listed, or one that does not open, it logs "No sound driver
// detected!" and runs without a device: its buffers then play nothing. Every compressed partition is
// decoded to PCM (never played natively).

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Sound/SoundManagerAbc.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace PLATFORM {
class AUDIO_BUFFER;
class AUDIO_DEVICE;
}  // namespace PLATFORM

namespace KCORE {

struct SOUND_DEVICE_RECORD {
  uint8_t* guidField;  // points at guid
  uint8_t guid[16];
  VYN_STRING description;
  VYN_STRING module;
};

class SOUND_MANAGER_PC : public SOUND_MANAGER_ABC {
 public:
  static constexpr int32_t MAX_BUFFERS = 48;

  SOUND_MANAGER_PC();
  ~SOUND_MANAGER_PC() override;

  bool UsesSoundMemory() override { return false; }
  int32_t AllocateSoundMemory(SOUND_DATA_ABC* data, bool stereo) override { return 0; }
  void ReleaseSoundMemory(int32_t handle, int32_t size, bool stereo) override {}
  void UpdateSoundMemory() override {}
  void UploadSoundData(SOUND_DATA_ABC* data) override {}
  int32_t GetMaxStreamed() override { return MAX_BUFFERS; }
  SOUND_BUFFER_ABC* CreateStreamedBuffer(SOUND_DATA_ABC* data, int32_t startMs) override;
  int32_t GetMaxStatic() override { return MAX_BUFFERS; }
  SOUND_BUFFER_FX_ABC* CreateStaticBuffer(SOUND_DATA_ABC* data, int32_t startMs) override;

  int32_t GetDeviceCount() const { return static_cast<int32_t>(m_devices.size()); }
  const SOUND_DEVICE_RECORD* GetDevice(int32_t i) const { return m_devices[static_cast<size_t>(i)]; }
  PLATFORM::AUDIO_DEVICE* GetAudioDevice() const { return m_device; }
  bool HasKeepAliveBuffers() const { return m_keepAlive16 != nullptr && m_keepAlive8 != nullptr; }
  // Appends a record unless the description names a device that is skipped.
  void AddDevice(const char* description, const char* module);

 private:
  bool Init();
  bool CreateKeepAliveBuffers();
  void ReleaseKeepAliveBuffers();
  void ReleaseDevice();
  void EnumerateDevices();

  std::vector<SOUND_DEVICE_RECORD*> m_devices;
  PLATFORM::AUDIO_DEVICE* m_device = nullptr;
  PLATFORM::AUDIO_BUFFER* m_keepAlive16 = nullptr;
  PLATFORM::AUDIO_BUFFER* m_keepAlive8 = nullptr;
};

}  // namespace KCORE
}  // namespace VYN
