/*
 * Plays a sound either by streaming it through a looping ring or from one static buffer filled in
 * Play. For streams, Feed takes the next partition's block, asks CanAccept for room, copies the
 * PCM with WriteData and queues the partition until it has been heard. CanAccept also advances the
 * play position, which drops heard partitions and ends the sound, so Feed has to keep running
 * after the last write. Static sounds rely on Update for their stop time. Loops and manager should
 * be set before Play, and Stop deletes the device buffer, so a stopped instance cannot be resumed.
 */
#include "KernelCore/Sources/Sound/SoundBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KernelCore/Sources/Sound/SoundBlock.h"
#include "KernelCore/Sources/Sound/SoundDataAbc.h"
#include "KernelCore/Sources/Sound/SoundManagerAbc.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "Platform/Sources/Audio.h"

namespace VYN::KCORE {

namespace {

constexpr float EARLY_STOP_SECONDS = 0.05f;

// Level 0 and below become 1; silence is asked for through the mute flag, not through the level.
int32_t ClampLevel(int32_t level) { return level <= 0 ? 1 : (level > SOUND_BUFFER_ABC::MAX_LEVEL ? 127 : level); }

// int(x) of a non-negative value, 0 when it is not one or beyond the int range.
int32_t BufferTruncate(double x) {
  // Written as a negated comparison so that NaN also gives 0.
  if (!(x >= 0.0) || x >= 2147483647.0) return 0;
  return static_cast<int32_t>(x);
}

int32_t RoundUpEven(int32_t n) { return n + (n & 1); }

// The data's header when it can be played; false (warned) otherwise.
bool ReadPlayableHeader(SOUND_DATA_ABC* data, const char* ps2Warning, int32_t& channels, int32_t& rate,
                        int32_t& bits, bool checkPartition) {
  int32_t kind = 0;
  int32_t dataSize = 0;
  bool stereo = false;
  data->GetHeader(kind, dataSize, stereo, rate, bits);
  channels = stereo ? 2 : 1;
  if (kind == SOUND_DATA_ABC::KIND_PS2) {
    // The static buffer passes no text here, because its Play gives the warning itself.
    if (ps2Warning != nullptr) LogWarning("%s", ps2Warning);
    return false;
  }
  const float partition = data->GetPartitionLength();
  // The partition length matters only to streams, whose ring size is derived from it. The negated
  // comparisons also refuse NaN lengths.
  if (!SOUND_DATA_ABC::IsFormatPlayable(rate, bits) || !SOUND_DATA_ABC::IsKindValid(kind) ||
      (checkPartition && !(partition > 0.0f)) || !(data->GetTotalLength() > 0.0f)) {
    LogWarning("Sound %s (%d): unusable header (kind %d, rate %d, bits %d, partition %g s), played silent",
               data->GetName(), data->GetId(), kind, rate, bits, static_cast<double>(partition));
    return false;
  }
  return true;
}


// Stops a device buffer (silenced first), waits until it has stopped, frees
// it.
void ReleaseAudioBuffer(PLATFORM::AUDIO_BUFFER*& buffer) {
  if (buffer == nullptr) return;
  buffer->SetVolume(SOUND_MANAGER_ABC::VOLUME_SILENT);
  buffer->Stop();
  while (buffer->IsPlaying()) {
  }
  delete buffer;
  // The caller's pointer is cleared through the reference, so a destructor running after Stop
  // finds nothing left to free.
  buffer = nullptr;
}

void ApplyAudioVolume(PLATFORM::AUDIO_BUFFER* buffer, SOUND_MANAGER_ABC* manager, SOUND_DATA_ABC* data,
                      int32_t level, bool muted) {
  // Without a manager nothing reaches the device; the level and mute flag stay stored in the
  // buffer until the next ApplyVolume.
  if (buffer == nullptr || manager == nullptr) return;
  buffer->SetVolume(manager->ComputeAttenuation(data, level, muted));
}

// The PCM a block plays: its decoded PCM for compressed kinds (the decode
// completed first when pending), else its raw data.
void BlockPcm(SOUND_MANAGER_ABC* manager, SOUND_DATA_ABC* data, SOUND_BLOCK* block, const uint8_t*& bytes,
              int32_t& n) {
  const int32_t kind = data->GetKind();
  if (manager != nullptr && !manager->IsNativeCompressed() &&
      (kind == SOUND_DATA_ABC::KIND_OGG || kind == SOUND_DATA_ABC::KIND_ADPCM)) {
    // Only a pending decode can be completed. With neither PCM nor an owner the result is whatever
    // the block holds, possibly null, and the callers fill the gap with silence.
    if (!block->HasDecoded() && block->GetDecodeOwner() != nullptr) manager->FinishDecode(block);
    bytes = block->GetDecoded();
    n = block->GetDecodedLength();
  } else {
    bytes = block->GetData();
    n = block->GetDataSize();
  }
}

}  // namespace

// ---- streaming base ----

SOUND_BUFFER_ABC::SOUND_BUFFER_ABC(SOUND_DATA_ABC* data) : m_data(data) {}

SOUND_BUFFER_ABC::~SOUND_BUFFER_ABC() = default;

bool SOUND_BUFFER_ABC::IsInGroup1() const { return m_data != nullptr && m_data->IsGroup1(); }
bool SOUND_BUFFER_ABC::IsInGroup2() const { return m_data != nullptr && m_data->IsGroup2(); }
bool SOUND_BUFFER_ABC::IsInGroup3() const { return m_data != nullptr && m_data->IsGroup3(); }
bool SOUND_BUFFER_FX_ABC::IsInGroup1() const { return m_data != nullptr && m_data->IsGroup1(); }
bool SOUND_BUFFER_FX_ABC::IsInGroup2() const { return m_data != nullptr && m_data->IsGroup2(); }
bool SOUND_BUFFER_FX_ABC::IsInGroup3() const { return m_data != nullptr && m_data->IsGroup3(); }

SOUND_BLOCK* SOUND_BUFFER_ABC::AcquireBlock(int32_t n) {
  auto* current = dynamic_cast<SOUND_BLOCK*>(GetBlock());
  // While the ring is full, Feed asks for the same partition every frame. Returning the held block
  // keeps this to one reference per partition written.
  if (current != nullptr && current->GetPartitionIndex() == n) return current;
  bool available = false;
  STREAM_BLOCK* block = m_data->GetBlock(n, true, available);
  auto* sound = dynamic_cast<SOUND_BLOCK*>(block);
  if (block != nullptr && sound == nullptr) {
    // Not a sound block: give the reference back and play nothing of it.
    m_data->UnloadPartition(n);
    return nullptr;
  }
  if (sound != nullptr) SetBlock(sound);
  return sound;
}

void SOUND_BUFFER_ABC::Feed() {
  if (IsPaused() || m_data == nullptr) return;
  if (m_data->HasReadError()) {
    Stop();
    return;
  }
  const int32_t n = m_nextPartition;
  int32_t room = 0;
  SOUND_BLOCK* block = nullptr;
  if (n != -1) {
    block = AcquireBlock(n);
    if (block == nullptr) return;
    room = std::max(block->GetDecodedSize(), 0);
  }
  // This comes before the test for -1 on purpose: once everything is written, the call with room 0
  // still moves the play position on and stops the sound at its end.
  if (!CanAccept(room)) return;
  if (n == -1) return;
  const uint8_t* bytes = nullptr;
  int32_t available = 0;
  BlockPcm(m_manager, m_data, block, bytes, available);
  // Exactly the partition's decoded size goes into the ring.
  if (available >= room) {
    WriteData(bytes, room);
  } else {
    int32_t channels = 0;
    int32_t dataSize = 0;
    bool stereo = false;
    int32_t rate = 0;
    int32_t bits = 16;
    m_data->GetHeader(channels, dataSize, stereo, rate, bits);
    // Silence is the middle value 0x80 in unsigned 8-bit PCM and 0 in signed 16-bit PCM.
    m_padded.assign(static_cast<size_t>(room), bits == 8 ? 0x80 : 0);
    if (available > 0 && bytes != nullptr) std::memcpy(m_padded.data(), bytes, static_cast<size_t>(available));
    WriteData(m_padded.data(), room);
  }
  QueuePartition(block->GetPartitionIndex(), block->GetEndTime());
  if (n < m_data->GetPartitionCount() - 1) {
    m_nextPartition = n + 1;
  } else {
    // Dropping the held block makes a one-partition sound fetch partition 0 again on the next
    // pass, with a reference of its own for DropPlayedPartitions to give back.
    SetBlock(nullptr);
    // With 2 loops the first pass ends with partition 0 next and 1 loop left, the second with -1,
    // which ends the writing. Starting from 0 the count goes to -1 and further away from 1, so the
    // sound repeats endlessly.
    m_nextPartition = m_loops == 1 ? -1 : 0;
    --m_loops;
  }
}

void SOUND_BUFFER_ABC::QueuePartition(int32_t index, float endTime) { m_queue.push_back({index, endTime}); }

void SOUND_BUFFER_ABC::DropPlayedPartitions(float t) {
  if (m_queue.empty() || m_data == nullptr) return;
  const QUEUED_PARTITION oldest = m_queue.front();
  const float total = m_data->GetTotalLength();
  // The position restarts near 0 on a new pass while the last partition is still queued with an
  // end time near the total. For a 10 s sound in 1 s partitions, position 0.2 becomes 10.2, which
  // is past the end time 10 and lets it be dropped.
  if (oldest.index == m_data->GetPartitionCount() - 1 && total - m_data->GetPartitionLength() > t) t += total;
  if (oldest.endTime < t) {
    m_queue.pop_front();
    if (!m_data->IsFullyResident()) m_data->UnloadPartition(oldest.index);
  }
}

void SOUND_BUFFER_ABC::UnloadAhead() {
  if (m_data == nullptr) return;
  if (!m_queue.empty()) m_data->UnloadFrom(m_queue.front().index);
  m_data->ResetStreaming();
}

// ---- streaming, platform ----

SOUND_BUFFER_PC::SOUND_BUFFER_PC(SOUND_DATA_ABC* data, PLATFORM::AUDIO_DEVICE* device, int32_t startMs)
    : SOUND_BUFFER_ABC(data) {
  if (device == nullptr || data == nullptr) return;
  if (!ReadPlayableHeader(data, "You try to play a sound PS2 on PC!", m_channels, m_rate, m_bits, true)) return;
  const float partition = data->GetPartitionLength();
  m_totalLength = data->GetTotalLength();
  const float start = static_cast<float>(startMs) / 1000.0f;
  m_ringDuration = 2.0f * partition;
  m_remaining = m_totalLength - start;
  // Bytes heard before this pass ends, counted from the start offset: 10 s of 16-bit stereo at
  // 44100 Hz give 1764000.
  m_passBytes = BufferTruncate(static_cast<double>(m_bits / 8) * m_remaining * m_channels * m_rate);
  m_ringSize = 2 * BufferTruncate(static_cast<double>(m_channels) * m_rate * partition * m_bits / 8);
  const int32_t blockAlign = m_channels * m_bits / 8;
  // The ring must hold whole sample frames, or wrapping would split one and shift the channels or
  // bytes after it.
  m_ringSize -= m_ringSize % blockAlign;
  if (m_ringSize <= 0) {
    LogWarning("Sound %s (%d): partitions too short to play", data->GetName(), data->GetId());
    return;
  }
  m_buffer = device->CreateBuffer(m_channels, m_rate, m_bits, m_ringSize);
  if (m_buffer == nullptr) {
    LogWarning("Sound %s (%d): no buffer of %d bytes, played silent", data->GetName(), data->GetId(), m_ringSize);
    return;
  }
  if (m_totalLength > start && start > 0.0f) {
    // The ring is filled from offset 0, so the cursor is set to the start's place inside its own
    // partition. Starting at 2.5 s with 1 s partitions gives k = 2 and 0.5 s, or 88200 bytes in
    // 16-bit stereo at 44100 Hz. This holds only if partition k is the first one fed.
    const int32_t k = BufferTruncate(start / partition);
    const double seconds = static_cast<double>(start) - static_cast<double>(k) * partition;
    m_startOffset = RoundUpEven(BufferTruncate(seconds * m_rate * blockAlign));
    m_buffer->SetCurrentPosition(m_startOffset);
    // The position is read back so that later differences count from where the device really
    // stands.
    m_startOffset = m_buffer->GetCurrentPosition();
    // The position counts from the start: the first pass begins there.
    m_lastPlayCursor = m_startOffset;
    m_passStart = start;
  } else if (!(m_totalLength > start)) {
    // A start at or past the end is ignored and the first pass covers the whole sound.
    m_remaining = m_totalLength;
    m_passBytes = BufferTruncate(static_cast<double>(m_bits / 8) * m_remaining * m_channels * m_rate);
  }
}

SOUND_BUFFER_PC::~SOUND_BUFFER_PC() { ReleaseDeviceBuffer(); }

void SOUND_BUFFER_PC::ReleaseDeviceBuffer() { ReleaseAudioBuffer(m_buffer); }

void SOUND_BUFFER_PC::Play() {
  // The device is not started here, since the ring is still empty; the first successful WriteData
  // does it.
  m_startPending = 1;
  // Two counts run apart: m_loops falls as passes are written, m_loopsLeft as they are heard,
  // which is later.
  m_loopsLeft = m_loops;
}

void SOUND_BUFFER_PC::Stop() {
  if (m_buffer != nullptr) ReleaseDeviceBuffer();
  UnloadAhead();
}

void SOUND_BUFFER_PC::Pause() {
  if (m_buffer != nullptr) m_buffer->Stop();
}

void SOUND_BUFFER_PC::Resume() {
  // Before the first write there is nothing to resume, and WriteData will start the device.
  if (m_buffer != nullptr && !m_startPending) m_buffer->Play(true);
}

bool SOUND_BUFFER_PC::IsPlaying() {
  if (m_buffer == nullptr) return false;
  // A stream still waiting for its first partition counts as playing, so it is not taken for a
  // finished one.
  if (m_startPending) return true;
  return m_buffer->IsPlaying();
}

void SOUND_BUFFER_PC::SetVolume(int32_t level) {
  m_level = ClampLevel(level);
  if (m_buffer == nullptr) return;
  ApplyVolume();
}

void SOUND_BUFFER_PC::ApplyVolume() { ApplyAudioVolume(m_buffer, m_manager, m_data, m_level, m_muted != 0); }

void SOUND_BUFFER_PC::SetPan(int32_t pan) {
  m_pan = pan;
  if (m_buffer != nullptr) m_buffer->SetPan(pan * 100);
}

void SOUND_BUFFER_PC::SetMute(bool on) {
  m_muted = on ? 1 : 0;
  ApplyVolume();
}

void SOUND_BUFFER_PC::Silence(int32_t from, int32_t n) {
  uint8_t* first = nullptr;
  uint8_t* second = nullptr;
  int32_t firstSize = 0;
  int32_t secondSize = 0;
  // The locked range can wrap at the end of the ring, in which case the rest comes back as a
  // second piece. Callers make sure that m_buffer is not null.
  if (n <= 0 || !m_buffer->Lock(from, n, &first, &firstSize, &second, &secondSize)) return;
  const int value = m_bits == 8 ? 0x80 : 0;
  std::memset(first, value, static_cast<size_t>(firstSize));
  if (second != nullptr) std::memset(second, value, static_cast<size_t>(secondSize));
  m_buffer->Unlock();
}

bool SOUND_BUFFER_PC::WriteData(const uint8_t* bytes, int32_t size) {
  if (m_buffer == nullptr || size < 0) return false;
  uint8_t* first = nullptr;
  uint8_t* second = nullptr;
  int32_t firstSize = 0;
  int32_t secondSize = 0;
  const int32_t n = std::min(size, m_ringSize);
  if (!m_buffer->Lock(m_writeCursor, n, &first, &firstSize, &second, &secondSize)) return false;
  if (bytes != nullptr) {
    std::memcpy(first, bytes, static_cast<size_t>(firstSize));
    if (second != nullptr) std::memcpy(second, bytes + firstSize, static_cast<size_t>(secondSize));
  }
  m_buffer->Unlock();
  m_writeCursor += n;
  // In a ring of 1000 bytes, 400 bytes written at 800 fill 200 at the end and 200 at the start,
  // leaving the cursor at 200.
  if (m_writeCursor >= m_ringSize) m_writeCursor -= m_ringSize;
  // After the sound's last partition on the final pass, silence follows.
  if (m_data != nullptr && m_nextPartition == m_data->GetPartitionCount() - 1 && m_loops == 1) {
    const int32_t free = UpdatePlayPosition();
    // UpdatePlayPosition can stop the sound, which deletes the device buffer.
    if (m_buffer == nullptr) return true;
    Silence(m_writeCursor, free);
  }
  if (m_startPending) {
    m_startPending = 0;
    m_buffer->Play(true);
  }
  return true;
}

bool SOUND_BUFFER_PC::CanAccept(int32_t size) {
  if (m_buffer == nullptr) return false;
  const int32_t free = UpdatePlayPosition();
  // The margin keeps the write cursor from catching up with the play cursor. With a ring of 352800
  // bytes and partitions of 176400, the margin is 17640, so the second partition waits until 17640
  // bytes have been played.
  return free - m_ringSize / 20 >= size;
}

int32_t SOUND_BUFFER_PC::UpdatePlayPosition() {
  if (m_buffer == nullptr) return 0;
  const int32_t play = m_buffer->GetCurrentPosition();
  int32_t delta = play - m_lastPlayCursor;
  // A smaller cursor means the ring wrapped once. A full lap between two calls would go unnoticed,
  // so this must run more often than the ring's duration.
  if (delta < 0) delta += m_ringSize;
  m_bytesPlayed += delta;
  m_lastPlayCursor = play;
  if (m_bytesPlayed > m_passBytes) {
    // A count of 0 matches neither branch and the passes go on without end.
    if (m_loopsLeft > 1) {
      --m_loopsLeft;
    } else if (m_loopsLeft == 1) {
      Stop();
      return 0;
    }
    // The old pass length has to be subtracted before it is recomputed, because a first pass begun
    // at an offset is shorter than the later ones.
    m_bytesPlayed -= m_passBytes;
    m_remaining = m_totalLength;
    m_passStart = 0.0f;
    m_passBytes = BufferTruncate(static_cast<double>(m_remaining) * m_rate * (m_bits / 8)) * (m_channels == 2 ? 2 : 1);
  }
  const float bytesPerSecond = static_cast<float>(m_ringSize) / m_ringDuration;
  const float t = static_cast<float>(m_bytesPlayed) / bytesPerSecond;
  const float position = t + m_passStart;
  DropPlayedPartitions(position);
  // The ring loops by itself, so the final pass must be ended before the device runs past the
  // sound: a 10 s pass stops after 9.95 s.
  if (m_remaining < t + EARLY_STOP_SECONDS && m_loopsLeft == 1) {
    Stop();
    return 0;
  }
  SetTime(position);
  // Before the start nothing in the ring is waiting to be heard, wherever the cursor stands. Using
  // -1 makes an empty ring report its size less one byte instead of 0.
  const int32_t c = m_startPending ? -1 : play;
  const int32_t w = m_writeCursor;
  // In a ring of 1000, writing at 600 and playing at 200 leaves 600 free; the reverse leaves 400.
  // Equal cursors count as a full ring.
  return w > c ? m_ringSize - (w - c) : c - w;
}

// ---- static ----

void SOUND_BUFFER_FX_ABC::SetPaused(bool on) {
  m_paused = on ? 1 : 0;
  if (on) {
    Pause();
  } else {
    Resume();
  }
}

SOUND_BUFFER_FX_PC::SOUND_BUFFER_FX_PC(SOUND_DATA_ABC* data, PLATFORM::AUDIO_DEVICE* device, int32_t startMs)
    : SOUND_BUFFER_FX_ABC(data) {
  if (device == nullptr || data == nullptr) return;
  int32_t channels = 1;
  int32_t rate = 0;
  if (!ReadPlayableHeader(data, nullptr, channels, rate, m_bits, false)) return;
  m_length = data->GetTotalLength();
  const int32_t blockAlign = channels * m_bits / 8;
  m_size = BufferTruncate(static_cast<double>(m_length) * channels * rate * m_bits / 8);
  m_size -= m_size % blockAlign;
  m_buffer = m_size > 0 ? device->CreateBuffer(channels, rate, m_bits, m_size) : nullptr;
  if (m_buffer == nullptr) {
    LogWarning("Sound %s (%d): no buffer of %d bytes, played silent", data->GetName(), data->GetId(), m_size);
    return;
  }
  const float start = static_cast<float>(startMs) / 1000.0f;
  if (m_length > start && start > 0.0f) {
    // The buffer holds the whole sound from byte 0, so the start time converts directly, with no
    // partition arithmetic.
    m_buffer->SetCurrentPosition(RoundUpEven(BufferTruncate(static_cast<double>(start) * rate * blockAlign)));
    m_lastPlayCursor = m_buffer->GetCurrentPosition();
  }
}

SOUND_BUFFER_FX_PC::~SOUND_BUFFER_FX_PC() { ReleaseDeviceBuffer(); }

void SOUND_BUFFER_FX_PC::ReleaseDeviceBuffer() { ReleaseAudioBuffer(m_buffer); }

void SOUND_BUFFER_FX_PC::Play() {
  if (m_data != nullptr && m_data->GetKind() == SOUND_DATA_ABC::KIND_PS2) {
    LogWarning("You try to play a PS2 sound on PC!");
    return;
  }
  if (m_buffer == nullptr) return;
  // Three loops of a 2 s sound stop after 6 s. With 0 loops the stop time stays 0, which Update
  // takes as no limit.
  if (m_loops > 0) m_stopTime = static_cast<float>(m_loops) * m_length;
  bool available = false;
  auto* block = dynamic_cast<SOUND_BLOCK*>(m_data->GetBlock(0, false, available));
  const uint8_t* bytes = nullptr;
  int32_t n = 0;
  if (block != nullptr) BlockPcm(m_manager, m_data, block, bytes, n);
  uint8_t* first = nullptr;
  int32_t firstSize = 0;
  if (m_buffer->Lock(0, m_size, &first, &firstSize, nullptr, nullptr, true)) {
    // Missing or short PCM is completed with silence and longer PCM is cut to the buffer.
    const int32_t copy = bytes != nullptr ? std::clamp(n, 0, firstSize) : 0;
    if (copy > 0) std::memcpy(first, bytes, static_cast<size_t>(copy));
    std::memset(first + copy, m_bits == 8 ? 0x80 : 0, static_cast<size_t>(firstSize - copy));
    m_buffer->Unlock();
  }
  // A single pass ends by itself on the device; any other count loops there until Update or Stop
  // ends it.
  m_buffer->Play(m_loops != 1);
}

void SOUND_BUFFER_FX_PC::Stop() { ReleaseDeviceBuffer(); }

void SOUND_BUFFER_FX_PC::Pause() {
  if (m_buffer != nullptr) m_buffer->Stop();
}

void SOUND_BUFFER_FX_PC::Resume() {
  if (m_buffer != nullptr) m_buffer->Play(m_loops != 1);
}

bool SOUND_BUFFER_FX_PC::IsPlaying() { return m_buffer != nullptr && m_buffer->IsPlaying(); }

void SOUND_BUFFER_FX_PC::SetVolume(int32_t level) {
  m_level = ClampLevel(level);
  if (m_buffer == nullptr) return;
  ApplyVolume();
}

void SOUND_BUFFER_FX_PC::ApplyVolume() { ApplyAudioVolume(m_buffer, m_manager, m_data, m_level, m_muted != 0); }

void SOUND_BUFFER_FX_PC::SetPan(int32_t pan) {
  m_pan = pan;
  if (m_buffer != nullptr) m_buffer->SetPan(pan * 100);
}

void SOUND_BUFFER_FX_PC::SetMute(bool on) {
  m_muted = on ? 1 : 0;
  ApplyVolume();
}

void SOUND_BUFFER_FX_PC::Update() {
  if (m_buffer == nullptr) return;
  const int32_t play = m_buffer->GetCurrentPosition();
  int32_t delta = play - m_lastPlayCursor;
  // As in the stream, only one wrap can be seen between calls, so Update must run at least once
  // per buffer length.
  if (delta < 0) delta += m_size;
  m_bytesPlayed += delta;
  m_lastPlayCursor = play;
  if (m_stopTime > 0.0f && m_length > 0.0f &&
      static_cast<float>(m_bytesPlayed) / (static_cast<float>(m_size) / m_length) > m_stopTime) {
    Stop();
  }
}

}  // namespace VYN::KCORE
