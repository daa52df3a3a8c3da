/*
 * Holds the single sound service and forwards its calls to a sound manager it owns. Instance
 * builds the service on first use, either through an installed factory or with new followed by
 * Create, and Destroy tears it down. Operations on one play go through two small lookups that turn
 * a play id into a buffer pointer; the pointer is fetched anew for each call and never kept.
 * Commands on the whole system go straight to the manager. A service without a manager stays
 * usable: commands do nothing and queries give 0, false or null.
 */
#include "KernelServ/Sources/Sound/SoundService.h"

#include "KernelCore/Sources/Sound/SoundBuffer.h"
#include "KernelCore/Sources/Sound/SoundDataAbc.h"
#include "KernelCore/Sources/Sound/SoundManagerPc.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN {

namespace {
// Survives Destroy, so a later Instance uses the same factory again until SetFactory replaces it.
SOUND_SERVICE::FACTORY s_soundServiceFactory = nullptr;
SOUND_SERVICE* s_soundService = nullptr;
constexpr float SOUND_SERVICE_NO_VOLUME = 0.0f;
}  // namespace

// Create is called only on the built-in path; a factory has to return a service that is already
// set up as it wants it. If the factory returns null, nothing is stored and the next request calls
// it again.
SOUND_SERVICE* SOUND_SERVICE::Instance() {
  if (s_soundService == nullptr) {
    if (s_soundServiceFactory != nullptr) {
      s_soundService = s_soundServiceFactory();
    } else {
      s_soundService = new SOUND_SERVICE();
      s_soundService->Create();
    }
  }
  return s_soundService;
}

SOUND_SERVICE* SOUND_SERVICE::GetInstancePointer() { return s_soundService; }

// The global pointer is cleared before the delete, so GetInstancePointer already answers null
// while the destructor runs. Without a service this does nothing, since deleting null is allowed.
void SOUND_SERVICE::Destroy() {
  SOUND_SERVICE* instance = s_soundService;
  s_soundService = nullptr;
  delete instance;
}

// Only the next creation is affected: a service that already exists stays in place until Destroy.
void SOUND_SERVICE::SetFactory(FACTORY factory) { s_soundServiceFactory = factory; }

// The sound manager goes first, because Create handed it the memory manager; that one must still
// exist while the sound manager shuts down.
SOUND_SERVICE::~SOUND_SERVICE() {
  delete m_manager;
  m_manager = nullptr;
  delete m_memoryManager;
  m_memoryManager = nullptr;
}

// A second call returns at once, so the existing managers are neither leaked nor replaced. The two
// objects are linked only after both exist, as each needs the other's address.
void SOUND_SERVICE::Create() {
  if (m_manager != nullptr) return;
  m_manager = new KCORE::SOUND_MANAGER_PC();
  m_memoryManager = new KCORE::SOUND_MEMORY_MANAGER_ABC();
  m_memoryManager->SetSoundManager(m_manager);
  m_manager->SetMemoryManager(m_memoryManager);
}

void SOUND_SERVICE::Update() {
  if (m_manager != nullptr) m_manager->Update();
}

// The flag is stored even without a manager, so IsMuted reports the last request and not the state
// of any buffer.
void SOUND_SERVICE::SetMute(bool on) {
  m_muted = on;
  if (m_manager != nullptr) m_manager->SetMute(on);
}

// The data's own id is passed beside the data. Without a manager or data the answer is 0, the same
// value that callers get when nothing was started here.
int32_t SOUND_SERVICE::PlayStreamed(KCORE::SOUND_DATA_ABC* data, int32_t volume, int32_t loops, int32_t startMs) {
  if (m_manager == nullptr || data == nullptr) return 0;
  return m_manager->PlayStreamed(data, data->GetId(), volume, loops, startMs);
}

int32_t SOUND_SERVICE::PlayStatic(KCORE::SOUND_DATA_ABC* data, int32_t volume, int32_t loops, bool release,
                                  int32_t startMs) {
  if (m_manager == nullptr || data == nullptr) return 0;
  return m_manager->PlayStatic(data, data->GetId(), volume, loops, release, startMs);
}

void SOUND_SERVICE::StopStreamed(int32_t id) {
  if (m_manager != nullptr) m_manager->StopStreamed(id);
}

void SOUND_SERVICE::StopStatic(int32_t id, bool release) {
  if (m_manager != nullptr) m_manager->StopStatic(id, release);
}

void SOUND_SERVICE::StopInstancesOf(int32_t objectId) {
  if (m_manager != nullptr) m_manager->StopInstancesOf(objectId);
}

void SOUND_SERVICE::StopAll() {
  if (m_manager != nullptr) m_manager->StopAll();
}

namespace {
// Accepts a null manager, so callers need a single null test that covers both a missing manager
// and an unknown id.
KCORE::SOUND_BUFFER_ABC* ServiceStreamedBuffer(KCORE::SOUND_MANAGER_ABC* manager, int32_t id) {
  return manager != nullptr ? manager->FindStreamed(id) : nullptr;
}
KCORE::SOUND_BUFFER_FX_ABC* ServiceStaticBuffer(KCORE::SOUND_MANAGER_ABC* manager, int32_t id) {
  return manager != nullptr ? manager->FindStatic(id) : nullptr;
}
}  // namespace

void SOUND_SERVICE::PauseStreamed(int32_t id) {
  if (auto* buffer = ServiceStreamedBuffer(m_manager, id)) buffer->SetPaused(true);
}

void SOUND_SERVICE::ResumeStreamed(int32_t id) {
  if (auto* buffer = ServiceStreamedBuffer(m_manager, id)) buffer->SetPaused(false);
}

void SOUND_SERVICE::PauseStatic(int32_t id) {
  if (auto* buffer = ServiceStaticBuffer(m_manager, id)) buffer->SetPaused(true);
}

void SOUND_SERVICE::ResumeStatic(int32_t id) {
  if (auto* buffer = ServiceStaticBuffer(m_manager, id)) buffer->SetPaused(false);
}

// The mute is set again after the new level when the manager's overall or streamed mute is on, so
// a volume change under either of them ends with a muted buffer. m_manager needs no test of its
// own here: a buffer was found, so the manager exists.
void SOUND_SERVICE::SetStreamedVolume(int32_t id, int32_t level) {
  auto* buffer = ServiceStreamedBuffer(m_manager, id);
  if (buffer == nullptr) return;
  buffer->SetVolume(level);
  if (m_manager->IsMuted() || m_manager->IsStreamedMuted()) buffer->SetMute(true);
}

// Same order as for streamed plays, level first and mute second, but tested against the static
// mute.
void SOUND_SERVICE::SetStaticVolume(int32_t id, int32_t level) {
  auto* buffer = ServiceStaticBuffer(m_manager, id);
  if (buffer == nullptr) return;
  buffer->SetVolume(level);
  if (m_manager->IsMuted() || m_manager->IsStaticMuted()) buffer->SetMute(true);
}

void SOUND_SERVICE::SetStreamedPan(int32_t id, int32_t pan) {
  if (auto* buffer = ServiceStreamedBuffer(m_manager, id)) buffer->SetPan(pan);
}

void SOUND_SERVICE::SetStaticPan(int32_t id, int32_t pan) {
  if (auto* buffer = ServiceStaticBuffer(m_manager, id)) buffer->SetPan(pan);
}

// 0 is the answer for an unknown id as well as for a buffer at level 0; callers that must tell
// them apart need another query.
int32_t SOUND_SERVICE::GetStreamedVolume(int32_t id) const {
  auto* buffer = ServiceStreamedBuffer(m_manager, id);
  return buffer != nullptr ? buffer->GetVolume() : 0;
}

int32_t SOUND_SERVICE::GetStaticVolume(int32_t id) const {
  auto* buffer = ServiceStaticBuffer(m_manager, id);
  return buffer != nullptr ? buffer->GetVolume() : 0;
}

// As with the volume, 0 may mean a pan of 0 or no such buffer.
int32_t SOUND_SERVICE::GetStreamedPan(int32_t id) const {
  auto* buffer = ServiceStreamedBuffer(m_manager, id);
  return buffer != nullptr ? buffer->GetPan() : 0;
}

int32_t SOUND_SERVICE::GetStaticPan(int32_t id) const {
  auto* buffer = ServiceStaticBuffer(m_manager, id);
  return buffer != nullptr ? buffer->GetPan() : 0;
}

bool SOUND_SERVICE::IsStreamedPlaying(int32_t id) const {
  auto* buffer = ServiceStreamedBuffer(m_manager, id);
  return buffer != nullptr && buffer->IsPlaying();
}

bool SOUND_SERVICE::IsStaticPlaying(int32_t id) const {
  auto* buffer = ServiceStaticBuffer(m_manager, id);
  return buffer != nullptr && buffer->IsPlaying();
}

// False also covers a play that no longer has a buffer, so "not paused" does not imply "playing".
bool SOUND_SERVICE::IsStreamedPaused(int32_t id) const {
  auto* buffer = ServiceStreamedBuffer(m_manager, id);
  return buffer != nullptr && buffer->IsPaused();
}

bool SOUND_SERVICE::IsStaticPaused(int32_t id) const {
  auto* buffer = ServiceStaticBuffer(m_manager, id);
  return buffer != nullptr && buffer->IsPaused();
}

void SOUND_SERVICE::MuteStreamed(int32_t id, bool on) {
  if (auto* buffer = ServiceStreamedBuffer(m_manager, id)) buffer->SetMute(on);
}

void SOUND_SERVICE::MuteStatic(int32_t id, bool on) {
  if (auto* buffer = ServiceStaticBuffer(m_manager, id)) buffer->SetMute(on);
}

void SOUND_SERVICE::SetStreamedMute(bool on) {
  if (m_manager != nullptr) m_manager->SetStreamedMute(on);
}

void SOUND_SERVICE::SetStaticMute(bool on) {
  if (m_manager != nullptr) m_manager->SetStaticMute(on);
}

void SOUND_SERVICE::SetMasterVolume(float volume) {
  if (m_manager != nullptr) m_manager->SetMasterVolume(volume);
}

void SOUND_SERVICE::SetGroup1Volume(float volume) {
  if (m_manager != nullptr) m_manager->SetGroup1Volume(volume);
}

void SOUND_SERVICE::SetGroup2Volume(float volume) {
  if (m_manager != nullptr) m_manager->SetGroup2Volume(volume);
}

void SOUND_SERVICE::SetGroup3Volume(float volume) {
  if (m_manager != nullptr) m_manager->SetGroup3Volume(volume);
}

// The four volume getters read from the manager each time, as the service keeps no copy; a volume
// set while there is no manager is therefore lost.
float SOUND_SERVICE::GetMasterVolume() const { return m_manager != nullptr ? m_manager->GetMasterVolume() : SOUND_SERVICE_NO_VOLUME; }
float SOUND_SERVICE::GetGroup1Volume() const { return m_manager != nullptr ? m_manager->GetGroup1Volume() : SOUND_SERVICE_NO_VOLUME; }
float SOUND_SERVICE::GetGroup2Volume() const { return m_manager != nullptr ? m_manager->GetGroup2Volume() : SOUND_SERVICE_NO_VOLUME; }
float SOUND_SERVICE::GetGroup3Volume() const { return m_manager != nullptr ? m_manager->GetGroup3Volume() : SOUND_SERVICE_NO_VOLUME; }

// The buffer is returned as its STREAM_HANDLE base, which needs the full buffer type included
// above. Null means that no streamed play has this id.
KCORE::STREAM_HANDLE* SOUND_SERVICE::FindStreamed(int32_t id) const { return ServiceStreamedBuffer(m_manager, id); }

// Adds the manager's two counts, so 2 streamed and 3 static give 5.
int32_t SOUND_SERVICE::GetPlayingCount() const {
  return m_manager != nullptr ? m_manager->GetStreamedCount() + m_manager->GetStaticCount() : 0;
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");
