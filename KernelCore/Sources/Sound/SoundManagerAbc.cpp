/*
 * Keeps the playing sounds in two registries and moves them along once per frame. A play takes an
 * id, asks the derived class for a buffer, registers it, sets it up and starts it; Update then
 * services it and deletes it once it is neither playing nor paused. Sound data is let go through a
 * list of deadlines, and compressed blocks pass through a list of decodes that PollDecodes steps
 * and FinishDecode can force to the end. The id counter, the deadlines, the activity flag and the
 * lists of paused buffers are file statics, shared by all managers.
 */
#include "KernelCore/Sources/Sound/SoundManagerAbc.h"

#include <cmath>
#include <cstdint>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Sound/SoundBlock.h"
#include "KernelCore/Sources/Sound/SoundBuffer.h"
#include "KernelCore/Sources/Sound/SoundDataAbc.h"
#include "KernelCore/Sources/Sound/SoundDecoder.h"
#include "KernelCore/Sources/Time/Time.h"

namespace VYN::KCORE {

namespace {

// One pending release: when the main clock has passed time, in milliseconds, ProcessReleases calls
// ReleasePreload on data. The node does not own the data.
struct RELEASE_NODE {
  SOUND_DATA_ABC* data;
  float time;
};

int32_t s_playIdCounter = 0;

// Play ids are positive: past the largest int they start again at 1.
int32_t NextPlayId() {
  // Comparing with INT32_MAX before adding avoids signed overflow. A negative counter, which
  // SetLastPlayId can leave, also restarts at 1.
  s_playIdCounter = s_playIdCounter > 0 && s_playIdCounter < INT32_MAX ? s_playIdCounter + 1 : 1;
  return s_playIdCounter;
}
// The activity state last seen by UpdateActivity, which acts just when the new state differs from
// it.
bool s_applicationActive = true;

// A function-local static is built at its first use, so it does not depend on the initialisation
// order of other statics.
std::list<RELEASE_NODE>& ReleaseList() {
  static std::list<RELEASE_NODE> list;
  return list;
}

// The buffers that UpdateActivity itself paused, so that it resumes these and leaves alone the
// ones paused before. An entry turns null when its buffer is deleted.
std::vector<SOUND_BUFFER_ABC*>& PausedStreamed() {
  static std::vector<SOUND_BUFFER_ABC*> list;
  return list;
}

std::vector<SOUND_BUFFER_FX_ABC*>& PausedStatic() {
  static std::vector<SOUND_BUFFER_FX_ABC*> list;
  return list;
}

float SoundNowMs() {
  TIME* time = TIME::Instance();
  return time != nullptr ? time->GetMainClock().GetElapsedTime() : 0.0f;
}

}  // namespace

SOUND_MANAGER_ABC::SOUND_MANAGER_ABC() = default;

SOUND_MANAGER_ABC::~SOUND_MANAGER_ABC() {
  // Pending decodes are dropped without delivering PCM. Clearing each block's decode owner keeps
  // it from pointing at a manager that is gone.
  for (PENDING_DECODE& pending : m_decodes) {
    pending.decoder->Finish();
    delete pending.decoder;
    pending.block->SetDecodeOwner(nullptr);
  }
  m_decodes.clear();
  for (STREAMED_ENTRY& entry : m_streamed) delete entry.buffer;
  for (STATIC_ENTRY& entry : m_static) delete entry.buffer;
  m_streamed.clear();
  m_static.clear();
  // These lists outlive the manager and would keep pointers to the buffers just deleted. The flag
  // returns to its initial value for the next manager.
  PausedStreamed().clear();
  PausedStatic().clear();
  s_applicationActive = true;
}

int32_t SOUND_MANAGER_ABC::GetLastPlayId() { return s_playIdCounter; }

void SOUND_MANAGER_ABC::SetLastPlayId(int32_t last) { s_playIdCounter = last; }

bool SOUND_MANAGER_ABC::IsApplicationActiveFlag() { return s_applicationActive; }

// ---- plays ----

int32_t SOUND_MANAGER_ABC::PlayStreamed(SOUND_DATA_ABC* data, int32_t key, int32_t volume, int32_t loops,
                                       int32_t startMs) {
  // The id is taken before a buffer exists, so a play that fails still uses one up, and
  // FindStreamed answers null for it.
  const int32_t id = NextPlayId();
  SOUND_BUFFER_ABC* buffer = CreateStreamedBuffer(data, startMs);
  // AddStreamed has already deleted a refused buffer, so there is nothing to free here.
  if (buffer == nullptr || !AddStreamed({buffer, key, id})) return id;
  buffer->SetManager(this);
  const float partition = data->GetPartitionLength();
  const float total = data->GetTotalLength();
  const float start = static_cast<float>(startMs) / 1000.0f;
  int32_t next = 0;
  // Finds the partition that contains the start time: 7500 ms with partitions of 2 s gives 3.75,
  // hence partition 3. A start at or past the total length begins at partition 0.
  if (total > start && partition > 0.0f) {
    const float k = start / partition;
    // The range is tested before the cast because converting a NaN or an oversized float to int is
    // undefined.
    next = k >= 0.0f && k < 2147483647.0f ? static_cast<int32_t>(k) : 0;
  }
  buffer->SetNextPartition(next);
  buffer->SetVolume(volume);
  buffer->SetLoops(loops);
  // The mute setters reach just the buffers registered at that moment, so a new one has to pick up
  // the flags here, before it starts.
  if (m_muteAll || m_streamedMute) buffer->SetMute(true);
  buffer->Play();
  return id;
}

int32_t SOUND_MANAGER_ABC::PlayStatic(SOUND_DATA_ABC* data, int32_t key, int32_t volume, int32_t loops, bool release,
                                     int32_t startMs) {
  const int32_t id = NextPlayId();
  // A sound played once has a known end, so its release can be scheduled now, with its length
  // added. Other loop counts, a keep time of -1 or a play without release instead cancel a pending
  // release, which could otherwise fall due while the data is in use.
  if (release && loops == 1 && data->GetKeepTime() != -1.0f) {
    ScheduleRelease(data, true);
  } else {
    CancelRelease(data);
  }
  SOUND_BUFFER_FX_ABC* buffer = CreateStaticBuffer(data, startMs);
  if (buffer == nullptr) return id;
  buffer->SetManager(this);
  // On refusal the buffer is already deleted and must not be touched again.
  if (!AddStatic({buffer, key, id})) return id;
  buffer->SetVolume(volume);
  buffer->SetLoops(loops);
  if (m_muteAll || m_staticMute) buffer->SetMute(true);
  buffer->Play();
  return id;
}

// Ownership of entry.buffer passes to the manager whatever the answer, so a caller must not use
// the buffer after false.
bool SOUND_MANAGER_ABC::AddStreamed(const STREAMED_ENTRY& entry) {
  if (static_cast<int32_t>(m_streamed.size()) >= GetMaxStreamed()) {
    delete entry.buffer;
    return false;
  }
  m_streamed.push_back(entry);
  return true;
}

bool SOUND_MANAGER_ABC::AddStatic(const STATIC_ENTRY& entry) {
  if (static_cast<int32_t>(m_static.size()) >= GetMaxStatic()) {
    delete entry.buffer;
    return false;
  }
  m_static.push_back(entry);
  return true;
}

// The entry leaves the registry before the buffer is deleted, so a lookup made during the deletion
// no longer finds it. Paused entries are nulled, not erased, which keeps iterators into that list
// valid; UpdateActivity skips the nulls. Later entries move down one index, so callers either
// return or walk backwards.
void SOUND_MANAGER_ABC::RemoveStreamedAt(size_t i) {
  SOUND_BUFFER_ABC* buffer = m_streamed[i].buffer;
  m_streamed.erase(m_streamed.begin() + static_cast<std::ptrdiff_t>(i));
  auto& paused = PausedStreamed();
  for (auto& p : paused) {
    if (p == buffer) p = nullptr;
  }
  delete buffer;
}

// Follows the same order as RemoveStreamedAt, on the static registry and its own paused list.
void SOUND_MANAGER_ABC::RemoveStaticAt(size_t i) {
  SOUND_BUFFER_FX_ABC* buffer = m_static[i].buffer;
  m_static.erase(m_static.begin() + static_cast<std::ptrdiff_t>(i));
  auto& paused = PausedStatic();
  for (auto& p : paused) {
    if (p == buffer) p = nullptr;
  }
  delete buffer;
}

void SOUND_MANAGER_ABC::StopStreamed(int32_t id) {
  for (size_t i = 0; i < m_streamed.size(); ++i) {
    if (m_streamed[i].id != id) continue;
    m_streamed[i].buffer->Stop();
    RemoveStreamedAt(i);
    return;
  }
}

void SOUND_MANAGER_ABC::StopStatic(int32_t id, bool release) {
  for (size_t i = 0; i < m_static.size(); ++i) {
    if (m_static[i].id != id) continue;
    SOUND_DATA_ABC* data = m_static[i].buffer->GetSoundData();
    // The data is reached through the buffer, so this comes before the removal. The length is not
    // added, because the sound ends now and just the keep time has to pass.
    if (release && data != nullptr && data->GetKeepTime() != -1.0f) ScheduleRelease(data, false);
    m_static[i].buffer->Stop();
    RemoveStaticAt(i);
    return;
  }
}

// Several plays may share a key, so both registries are searched to the end. Walking from the last
// entry lets each removal leave the unvisited indices unchanged, and the repeated bound test
// covers a registry that shrank further during a pass. No release is scheduled here, unlike in
// StopStatic.
void SOUND_MANAGER_ABC::StopInstancesOf(int32_t key) {
  for (size_t i = m_streamed.size(); i-- > 0;) {
    if (i >= m_streamed.size() || m_streamed[i].key != key) continue;
    m_streamed[i].buffer->Stop();
    RemoveStreamedAt(i);
  }
  for (size_t i = m_static.size(); i-- > 0;) {
    if (i >= m_static.size() || m_static[i].key != key) continue;
    m_static[i].buffer->Stop();
    RemoveStaticAt(i);
  }
}

void SOUND_MANAGER_ABC::StopAll() {
  for (size_t i = m_streamed.size(); i-- > 0;) {
    if (i >= m_streamed.size()) continue;
    m_streamed[i].buffer->Stop();
    RemoveStreamedAt(i);
  }
  for (size_t i = m_static.size(); i-- > 0;) {
    if (i >= m_static.size()) continue;
    m_static[i].buffer->Stop();
    RemoveStaticAt(i);
  }
}

// ---- lookup and state ----

SOUND_BUFFER_ABC* SOUND_MANAGER_ABC::FindStreamed(int32_t id) const {
  for (const STREAMED_ENTRY& entry : m_streamed) {
    if (entry.id == id) return entry.buffer;
  }
  return nullptr;
}

SOUND_BUFFER_FX_ABC* SOUND_MANAGER_ABC::FindStatic(int32_t id) const {
  for (const STATIC_ENTRY& entry : m_static) {
    if (entry.id == id) return entry.buffer;
  }
  return nullptr;
}

// A buffer that has finished but was not yet removed by Update still counts here, whereas
// IsSounding ignores it.
bool SOUND_MANAGER_ABC::HasStaticBuffer(const SOUND_DATA_ABC* data) const {
  for (const STATIC_ENTRY& entry : m_static) {
    if (entry.buffer->GetSoundData() == data) return true;
  }
  return false;
}

// An unknown id gives 0, which cannot be told apart from a sound whose volume is 0.
int32_t SOUND_MANAGER_ABC::GetStreamedVolume(int32_t id) const {
  SOUND_BUFFER_ABC* buffer = FindStreamed(id);
  return buffer != nullptr ? buffer->GetVolume() : 0;
}

int32_t SOUND_MANAGER_ABC::GetStaticVolume(int32_t id) const {
  SOUND_BUFFER_FX_ABC* buffer = FindStatic(id);
  return buffer != nullptr ? buffer->GetVolume() : 0;
}

// The flag is kept for plays started later; the buffers already registered are told directly.
void SOUND_MANAGER_ABC::SetMute(bool on) {
  m_muteAll = on ? 1 : 0;
  for (STREAMED_ENTRY& entry : m_streamed) entry.buffer->SetMute(on);
  for (STATIC_ENTRY& entry : m_static) entry.buffer->SetMute(on);
}

void SOUND_MANAGER_ABC::SetStreamedMute(bool on) {
  m_streamedMute = on ? 1 : 0;
  for (STREAMED_ENTRY& entry : m_streamed) entry.buffer->SetMute(on);
}

void SOUND_MANAGER_ABC::SetStaticMute(bool on) {
  m_staticMute = on ? 1 : 0;
  for (STATIC_ENTRY& entry : m_static) entry.buffer->SetMute(on);
}

// The new value is stored before the buffers are told, so that an attenuation computed during
// ApplyVolume already uses it. The buffers' own levels stay as they are.
void SOUND_MANAGER_ABC::SetMasterVolume(float volume) {
  m_masterVolume = volume;
  for (STREAMED_ENTRY& entry : m_streamed) entry.buffer->ApplyVolume();
  for (STATIC_ENTRY& entry : m_static) entry.buffer->ApplyVolume();
}

// Buffers outside the group are skipped, since this volume does not enter their attenuation.
void SOUND_MANAGER_ABC::SetGroup1Volume(float volume) {
  m_group1Volume = volume;
  for (STREAMED_ENTRY& entry : m_streamed) {
    if (entry.buffer->IsInGroup1()) entry.buffer->ApplyVolume();
  }
  for (STATIC_ENTRY& entry : m_static) {
    if (entry.buffer->IsInGroup1()) entry.buffer->ApplyVolume();
  }
}

void SOUND_MANAGER_ABC::SetGroup2Volume(float volume) {
  m_group2Volume = volume;
  for (STREAMED_ENTRY& entry : m_streamed) {
    if (entry.buffer->IsInGroup2()) entry.buffer->ApplyVolume();
  }
  for (STATIC_ENTRY& entry : m_static) {
    if (entry.buffer->IsInGroup2()) entry.buffer->ApplyVolume();
  }
}

void SOUND_MANAGER_ABC::SetGroup3Volume(float volume) {
  m_group3Volume = volume;
  for (STREAMED_ENTRY& entry : m_streamed) {
    if (entry.buffer->IsInGroup3()) entry.buffer->ApplyVolume();
  }
  for (STATIC_ENTRY& entry : m_static) {
    if (entry.buffer->IsInGroup3()) entry.buffer->ApplyVolume();
  }
}

int32_t SOUND_MANAGER_ABC::ComputeAttenuation(SOUND_DATA_ABC* data, int32_t level, bool muted) const {
  if (muted || data == nullptr) return VOLUME_SILENT;
  const float m = m_masterVolume;
  // Group 1 wins over 2, and 2 over 3, when several flags are set. Data in no group keeps 0 and is
  // therefore silent.
  float g = 0.0f;
  if (data->IsGroup1()) {
    g = m_group1Volume;
  } else if (data->IsGroup2()) {
    g = m_group2Volume;
  } else if (data->IsGroup3()) {
    g = m_group3Volume;
  }
  if (m == 0.0f || g == 0.0f) return VOLUME_SILENT;
  // With both volumes at 0.75 and level 128, x is 72, and -1000 x log2(128 / 72) gives -830.
  const float x = g * m * static_cast<float>(level);
  // Written as a negation so that a NaN also ends as silence; the logarithm below needs x above 0.
  if (!(x > 0.0f)) return VOLUME_SILENT;
  float db = -1000.0f * std::log2(128.0f / x);
  if (!(db >= -10000.0f)) db = -10000.0f;
  // An x above 128 would amplify; it is held at full level.
  if (db > 0.0f) db = 0.0f;
  return static_cast<int32_t>(db);
}

void SOUND_MANAGER_ABC::ReplaceSoundData(SOUND_DATA_ABC* old, SOUND_DATA_ABC* data) {
  for (STREAMED_ENTRY& entry : m_streamed) {
    if (entry.buffer->GetSoundData() == old) {
      entry.buffer->SetSoundData(data);
      break;
    }
  }
  for (STATIC_ENTRY& entry : m_static) {
    if (entry.buffer->GetSoundData() == old) {
      entry.buffer->SetSoundData(data);
      break;
    }
  }
  for (RELEASE_NODE& node : ReleaseList()) {
    if (node.data == old) {
      // The deadline is kept; just the data it applies to changes.
      node.data = data;
      break;
    }
  }
}

// ---- update ----

void SOUND_MANAGER_ABC::UpdateActivity() {
  // Without a render manager or context the activity is unknown, and the last state stands.
  if (!RENDER_MANAGER::IsCreated()) return;
  RENDER_CONTEXT* context = RENDER_MANAGER::Instance()->GetRenderContext();
  if (context == nullptr) return;
  const bool active = context->IsApplicationActive();
  if (!active && s_applicationActive) {
    PausedStreamed().clear();
    PausedStatic().clear();
    for (STREAMED_ENTRY& entry : m_streamed) {
      // A buffer that is already paused stays off the list, so regaining activity will not resume
      // it.
      if (entry.buffer->IsPaused()) continue;
      entry.buffer->SetPaused(true);
      PausedStreamed().push_back(entry.buffer);
    }
    for (STATIC_ENTRY& entry : m_static) {
      if (entry.buffer->IsPaused()) continue;
      entry.buffer->SetPaused(true);
      PausedStatic().push_back(entry.buffer);
    }
    s_applicationActive = false;
  } else if (active && !s_applicationActive) {
    for (SOUND_BUFFER_ABC* buffer : PausedStreamed()) {
      if (buffer != nullptr) buffer->SetPaused(false);
    }
    for (SOUND_BUFFER_FX_ABC* buffer : PausedStatic()) {
      if (buffer != nullptr) buffer->SetPaused(false);
    }
    PausedStreamed().clear();
    PausedStatic().clear();
    s_applicationActive = true;
  }
}

// Activity comes first, so buffers paused by it are seen as paused below and survive the clean-up.
// Finished buffers are removed before the releases are examined. Decodes come last, so one started
// earlier in the same update gets its first step at once.
void SOUND_MANAGER_ABC::Update() {
  UpdateActivity();
  for (size_t i = m_streamed.size(); i-- > 0;) {
    if (i >= m_streamed.size()) continue;
    SOUND_BUFFER_ABC* buffer = m_streamed[i].buffer;
    if (buffer->IsPlaying() || buffer->IsPaused()) {
      // Streamed buffers are fed even while paused; static ones are updated just while unpaused.
      buffer->Feed();
    } else {
      RemoveStreamedAt(i);
    }
  }
  for (size_t i = m_static.size(); i-- > 0;) {
    if (i >= m_static.size()) continue;
    SOUND_BUFFER_FX_ABC* buffer = m_static[i].buffer;
    if (buffer->IsPlaying() || buffer->IsPaused()) {
      if (!buffer->IsPaused()) buffer->Update();
    } else {
      RemoveStaticAt(i);
    }
  }
  ProcessReleases();
  UpdateSoundMemory();
  if (m_memoryManager != nullptr) m_memoryManager->Update(0);
  PollDecodes();
}

// ---- delayed release ----

void SOUND_MANAGER_ABC::ScheduleRelease(SOUND_DATA_ABC* data, bool addLength) {
  // Keep times and lengths are in seconds and the clock in milliseconds. At 10000 ms, a 2 s sound
  // with a keep time of 3 s is due at 10000 + 3000 + 500 + 2000 = 15500.
  float t = SoundNowMs() + data->GetKeepTime() * 1000.0f + 500.0f;
  if (addLength) t += data->GetTotalLength() * 1000.0f;
  for (RELEASE_NODE& node : ReleaseList()) {
    if (node.data == data) {
      // A deadline can only move later here. If the sound above is stopped at 11000, the new time
      // of 14500 is ignored and 15500 stands.
      if (t > node.time) node.time = t;
      return;
    }
  }
  ReleaseList().push_back({data, t});
}

void SOUND_MANAGER_ABC::CancelRelease(SOUND_DATA_ABC* data) {
  auto& list = ReleaseList();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->data == data) {
      list.erase(it);
      return;
    }
  }
}

float SOUND_MANAGER_ABC::GetReleaseTime(const SOUND_DATA_ABC* data) {
  for (const RELEASE_NODE& node : ReleaseList()) {
    if (node.data == data) return node.time;
  }
  return -1.0f;
}

int32_t SOUND_MANAGER_ABC::GetReleaseCount() { return static_cast<int32_t>(ReleaseList().size()); }

bool SOUND_MANAGER_ABC::IsSounding(const SOUND_DATA_ABC* data) {
  for (STREAMED_ENTRY& entry : m_streamed)
    if (entry.buffer->GetSoundData() == data && (entry.buffer->IsPlaying() || entry.buffer->IsPaused())) return true;
  for (STATIC_ENTRY& entry : m_static)
    if (entry.buffer->GetSoundData() == data && (entry.buffer->IsPlaying() || entry.buffer->IsPaused())) return true;
  return false;
}

void SOUND_MANAGER_ABC::ProcessReleases() {
  const float now = SoundNowMs();
  auto& list = ReleaseList();
  for (auto it = list.begin(); it != list.end();) {
    // The time of a sound played once counts from the request, and its
    // start may come late (its data still on the way, or frames slower
    // than the output): while one of its buffers still plays, the release
    // waits as long again as after a stop.
    if (it->time < now && IsSounding(it->data)) {
      it->time = now + it->data->GetKeepTime() * 1000.0f + 500.0f;
      ++it;
    } else if (it->time < now) {
      SOUND_DATA_ABC* data = it->data;
      // The pointer is copied and the node erased before the release call, so no iterator is in
      // use while that call may alter the list.
      it = list.erase(it);
      data->ReleasePreload(true);
      // The release may have changed the list: start again from its head.
      it = list.begin();
    } else {
      ++it;
    }
  }
}

// ---- decoding ----

bool SOUND_MANAGER_ABC::StartDecode(SOUND_BLOCK* block, int32_t kind, int32_t channels, int32_t rate) {
  // False means that no decode is pending: the block is null, the kind has no decoder here, or the
  // decoder refused the data.
  if (block == nullptr) return false;
  SOUND_DECODER_ABC* decoder = nullptr;
  if (kind == SOUND_DATA_ABC::KIND_OGG) {
    decoder = new SOUND_DECODER_OGG(block->GetDecodedSize());
  } else if (kind == SOUND_DATA_ABC::KIND_ADPCM) {
    decoder = new SOUND_DECODER_ADPCM(block->GetDecodedSize());
    // Must precede Start, which fails for ADPCM while channels and rate are unset. Ogg Vorbis
    // takes both from its own headers.
    decoder->SetFormat(channels, rate);
  } else {
    return false;
  }
  // The decoder reads the block's bytes in place, so they must stay loaded until the decode
  // completes or is cancelled.
  decoder->SetSource(block->GetData(), block->GetDataSize());
  if (!decoder->Start()) {
    decoder->Finish();
    delete decoder;
    return false;
  }
  block->SetDecodeOwner(this);
  m_decodes.push_back({block, decoder});
  return true;
}

// Both pointers are copied out because erasing the node invalidates the iterator. SetDecoded has
// to run before the decoder is deleted, since the output belongs to the decoder.
void SOUND_MANAGER_ABC::CompleteDecode(std::list<PENDING_DECODE>::iterator it) {
  SOUND_DECODER_ABC* decoder = it->decoder;
  SOUND_BLOCK* block = it->block;
  m_decodes.erase(it);
  decoder->Finish();
  block->SetDecoded(decoder->GetOutputData(), decoder->GetOutputSize());
  block->SetDecodeOwner(nullptr);
  delete decoder;
}

// Gives each pending decode one step per call: 36000 bytes of ADPCM at 3600 a step finish on the
// tenth. The iterator moves on before CompleteDecode erases the current node, and a std::list
// keeps the others valid.
void SOUND_MANAGER_ABC::PollDecodes() {
  for (auto it = m_decodes.begin(); it != m_decodes.end();) {
    auto current = it++;
    if (current->decoder->DecodeBuffer()) CompleteDecode(current);
  }
}

// Runs the remaining steps in one go, for a caller that needs the PCM now, so it can take long on
// a large block. A block without a pending decode is left as it is.
void SOUND_MANAGER_ABC::FinishDecode(SOUND_BLOCK* block) {
  for (auto it = m_decodes.begin(); it != m_decodes.end(); ++it) {
    if (it->block != block) continue;
    while (!it->decoder->DecodeBuffer()) {
    }
    CompleteDecode(it);
    return;
  }
}

// Discards the partial output, so SetDecoded is not called and the block gets no PCM from this
// decode. Use it before the block's bytes go away, because the decoder still points at them.
void SOUND_MANAGER_ABC::CancelDecode(SOUND_BLOCK* block) {
  for (auto it = m_decodes.begin(); it != m_decodes.end(); ++it) {
    if (it->block != block) continue;
    it->decoder->Finish();
    delete it->decoder;
    m_decodes.erase(it);
    block->SetDecodeOwner(nullptr);
    return;
  }
}

}  // namespace VYN::KCORE
