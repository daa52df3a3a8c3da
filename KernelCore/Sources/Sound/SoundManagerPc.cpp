/*
 * Lists the output devices, opens one, starts two silent loops on it, and hands that device to
 * each sound buffer it creates. The constructor needs this order because Init tries to open a
 * device only when the list is not empty. The list is otherwise just a record: the open call takes
 * no entry from it. m_device stays null when the open fails, and new sound buffers are then given
 * that null pointer.
 */
#include "KernelCore/Sources/Sound/SoundManagerPc.h"

#include <cstring>
#include <string>

#include "KernelCore/Sources/Sound/SoundBuffer.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "Platform/Sources/Audio.h"

namespace VYN::KCORE {

namespace {
constexpr const char* SKIPPED_DEVICE = "DIGI96/8 Out";
constexpr const char* LOOPBACK_DEVICE = "OpenAL Soft loopback";
}  // namespace

SOUND_MANAGER_PC::SOUND_MANAGER_PC() {
  EnumerateDevices();
  Init();
  SetNativeCompressed(false);
}

SOUND_MANAGER_PC::~SOUND_MANAGER_PC() {
  // The base then deletes the buffers (their sound data may be gone already).
  ReleaseDevice();
  // The vector holds owning raw pointers, so clearing it alone would leak the records.
  for (SOUND_DEVICE_RECORD* record : m_devices) delete record;
  m_devices.clear();
}

void SOUND_MANAGER_PC::AddDevice(const char* description, const char* module) {
  // This is a substring test: a longer name such as "DIGI96/8 Out (2)" is skipped too, and uses up
  // no number.
  if (description == nullptr || std::strstr(description, SKIPPED_DEVICE) != nullptr) return;
  auto* record = new SOUND_DEVICE_RECORD();
  // A device has no GUID here: its number in the list stands in its place.
  std::memset(record->guid, 0, sizeof(record->guid));
  // Counted before the push: with two records listed, the third gets 3 in its first four guid
  // bytes.
  const uint32_t number = static_cast<uint32_t>(m_devices.size()) + 1;
  std::memcpy(record->guid, &number, sizeof(number));
  // Points into the record itself, so a copied record would still point at the original's guid.
  record->guidField = record->guid;
  record->description = VYN_STRING(description);
  record->module = VYN_STRING(module != nullptr ? module : "");
  m_devices.push_back(record);
}

void SOUND_MANAGER_PC::EnumerateDevices() {
  if (PLATFORM::AUDIO_DEVICE::IsLoopbackMode()) {
    // The one fixed entry gets Init past its empty-list test without asking for real outputs.
    AddDevice(LOOPBACK_DEVICE, "openal");
    return;
  }
  for (const std::string& name : PLATFORM::AUDIO_DEVICE::ListOutputDevices()) AddDevice(name.c_str(), "openal");
}

bool SOUND_MANAGER_PC::Init() {
  // Listed or not, a device that does not open leaves the game silent: the
  // same words say so.
  if (m_devices.empty()) {
    LogMessage("No sound driver detected!");
    return false;
  }
  m_device = PLATFORM::AUDIO_DEVICE::Open();
  if (m_device == nullptr) {
    LogMessage("No sound driver detected!");
    ReleaseDevice();
    return false;
  }
  CreateKeepAliveBuffers();
  return true;
}

bool SOUND_MANAGER_PC::CreateKeepAliveBuffers() {
  // 10 ms each: 16-bit stereo, then 8-bit mono, silent and looping.
  m_keepAlive16 = m_device->CreateBuffer(2, 44100, 16, 1764);
  if (m_keepAlive16 == nullptr) return false;
  m_keepAlive8 = m_device->CreateBuffer(1, 44100, 8, 441);
  // The first buffer then stays allocated but never plays, until ReleaseKeepAliveBuffers deletes
  // it.
  if (m_keepAlive8 == nullptr) return false;
  for (PLATFORM::AUDIO_BUFFER* buffer : {m_keepAlive16, m_keepAlive8}) {
    uint8_t* first = nullptr;
    int32_t size = 0;
    if (buffer->Lock(0, buffer->GetSize(), &first, &size, nullptr, nullptr, true)) {
      std::memset(first, 0, static_cast<size_t>(size));
      buffer->Unlock();
    }
    buffer->SetVolume(VOLUME_SILENT);
    buffer->Play(true);
  }
  return true;
}

void SOUND_MANAGER_PC::ReleaseKeepAliveBuffers() {
  // Loops over the members' addresses so that each is nulled after its delete, which makes a
  // repeated call harmless.
  for (PLATFORM::AUDIO_BUFFER** buffer : {&m_keepAlive16, &m_keepAlive8}) {
    if (*buffer == nullptr) continue;
    (*buffer)->Stop();
    delete *buffer;
    *buffer = nullptr;
  }
}

void SOUND_MANAGER_PC::ReleaseDevice() {
  ReleaseKeepAliveBuffers();
  delete m_device;
  m_device = nullptr;
}

SOUND_BUFFER_ABC* SOUND_MANAGER_PC::CreateStreamedBuffer(SOUND_DATA_ABC* data, int32_t startMs) {
  return new SOUND_BUFFER_PC(data, m_device, startMs);
}

SOUND_BUFFER_FX_ABC* SOUND_MANAGER_PC::CreateStaticBuffer(SOUND_DATA_ABC* data, int32_t startMs) {
  return new SOUND_BUFFER_FX_PC(data, m_device, startMs);
}

}  // namespace VYN::KCORE
