#pragma once
// A playing instance of a sound. SOUND_BUFFER_ABC is the streaming ring
// buffer (a stream handle: its time moves attached child handles);
// SOUND_BUFFER_FX_ABC the static buffer of a one-partition sound. The _PC
// kinds play through the platform's audio buffers.
//
// Streaming: the ring holds two partitions; each frame Feed writes the next
// partition when at least 1/20 of the ring would stay free ahead of the play
// cursor, counts the bytes played to know the position, drops heard
// partitions (at most one a frame), stops itself 50 ms before the end of the
// final pass. Every partition fills exactly its decoded size of the ring:
// longer PCM is cut, short or missing PCM (a decoder that could not start) is
// padded with silence. Loops: 1 once, n times, 0 endless.
//
// Without an audio device, with a console format (kind 2) or an unusable
// header (rate, bits or partition length), a buffer has no device buffer:
// every operation does nothing and IsPlaying is false. Main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "KernelCore/Sources/Streaming/StreamHandle.h"

namespace VYN {
namespace PLATFORM {
class AUDIO_BUFFER;
class AUDIO_DEVICE;
}  // namespace PLATFORM

namespace KCORE {

class SOUND_BLOCK;
class SOUND_DATA_ABC;
class SOUND_MANAGER_ABC;

class SOUND_BUFFER_ABC : public STREAM_HANDLE {
 public:
  static constexpr int32_t MAX_LEVEL = 127;

  explicit SOUND_BUFFER_ABC(SOUND_DATA_ABC* data);
  ~SOUND_BUFFER_ABC() override;

  virtual void SetVolume(int32_t level) = 0;
  virtual void ApplyVolume() = 0;
  virtual void SetPan(int32_t pan) = 0;
  virtual int32_t GetVolume() = 0;
  virtual int32_t GetPan() = 0;
  virtual void SetMute(bool on) = 0;
  virtual bool WriteData(const uint8_t* bytes, int32_t size) = 0;
  virtual bool CanAccept(int32_t size) = 0;

  // One frame of feeding (see above).
  void Feed();
  // The block of partition n: the current one, or a new reference from the
  // data (null while it loads).
  SOUND_BLOCK* AcquireBlock(int32_t n);
  void QueuePartition(int32_t index, float endTime);
  void DropPlayedPartitions(float t);
  void UnloadAhead();

  SOUND_DATA_ABC* GetSoundData() const { return m_data; }
  void SetSoundData(SOUND_DATA_ABC* data) { m_data = data; }
  int32_t GetLoops() const { return m_loops; }
  void SetLoops(int32_t loops) { m_loops = loops; }
  void SetManager(SOUND_MANAGER_ABC* manager) { m_manager = manager; }
  SOUND_MANAGER_ABC* GetManager() const { return m_manager; }
  int32_t GetNextPartition() const { return m_nextPartition; }
  void SetNextPartition(int32_t n) { m_nextPartition = n; }
  bool IsMuted() const { return m_muted != 0; }
  bool IsInGroup1() const;
  bool IsInGroup2() const;
  bool IsInGroup3() const;
  int32_t GetQueuedCount() const { return static_cast<int32_t>(m_queue.size()); }
  int32_t GetQueuedPartition(int32_t i) const { return m_queue[static_cast<size_t>(i)].index; }

 protected:
  struct QUEUED_PARTITION {
    int32_t index;
    float endTime;
  };
  uint8_t m_muted = 0;
  SOUND_DATA_ABC* m_data;
  int32_t m_nextPartition = -1;
  int32_t m_loops = 1;
  std::deque<QUEUED_PARTITION> m_queue;
  SOUND_MANAGER_ABC* m_manager = nullptr;

 private:
  std::vector<uint8_t> m_padded;
};

class SOUND_BUFFER_PC : public SOUND_BUFFER_ABC {
 public:
  SOUND_BUFFER_PC(SOUND_DATA_ABC* data, PLATFORM::AUDIO_DEVICE* device, int32_t startMs);
  // Stops and releases the device buffer only.
  ~SOUND_BUFFER_PC() override;

  void Play() override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  bool IsPlaying() override;
  void SetVolume(int32_t level) override;
  void ApplyVolume() override;
  void SetPan(int32_t pan) override;
  int32_t GetVolume() override { return m_level; }
  int32_t GetPan() override { return m_pan; }
  void SetMute(bool on) override;
  bool WriteData(const uint8_t* bytes, int32_t size) override;
  bool CanAccept(int32_t size) override;
  // Tracks the play position; the free bytes of the ring.
  int32_t UpdatePlayPosition();

  bool HasDeviceBuffer() const { return m_buffer != nullptr; }
  PLATFORM::AUDIO_BUFFER* GetDeviceBuffer() const { return m_buffer; }
  int32_t GetRingSize() const { return m_ringSize; }
  int32_t GetWriteCursor() const { return m_writeCursor; }
  int32_t GetBytesPlayed() const { return m_bytesPlayed; }
  int32_t GetPassBytes() const { return m_passBytes; }
  int32_t GetStartOffset() const { return m_startOffset; }
  bool IsStartPending() const { return m_startPending != 0; }

 private:
  void ReleaseDeviceBuffer();
  void Silence(int32_t from, int32_t n);

  PLATFORM::AUDIO_BUFFER* m_buffer = nullptr;
  int32_t m_writeCursor = 0;
  int32_t m_level = MAX_LEVEL;
  int32_t m_pan = 0;
  int32_t m_ringSize = 0;
  int32_t m_bytesPlayed = 0;
  int32_t m_lastPlayCursor = 0;
  float m_remaining = 0.0f;
  uint8_t m_startPending = 0;
  float m_ringDuration = 0.0f;
  int32_t m_passBytes = 0;
  int32_t m_loopsLeft = 1;
  // Format and lengths read at creation.
  int32_t m_channels = 1;
  int32_t m_rate = 0;
  int32_t m_bits = 16;
  float m_totalLength = 0.0f;
  // Seconds of the sound before the current pass's first byte (the start
  // offset during the first pass, 0 after).
  float m_passStart = 0.0f;
  int32_t m_startOffset = 0;
};

class SOUND_BUFFER_FX_ABC {
 public:
  explicit SOUND_BUFFER_FX_ABC(SOUND_DATA_ABC* data) : m_data(data) {}
  SOUND_BUFFER_FX_ABC(const SOUND_BUFFER_FX_ABC&) = delete;
  SOUND_BUFFER_FX_ABC& operator=(const SOUND_BUFFER_FX_ABC&) = delete;
  virtual ~SOUND_BUFFER_FX_ABC() = default;

  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual bool IsPlaying() = 0;
  virtual void SetVolume(int32_t level) = 0;
  virtual void ApplyVolume() = 0;
  virtual int32_t GetVolume() = 0;
  virtual void SetPan(int32_t pan) = 0;
  virtual int32_t GetPan() = 0;
  virtual void SetMute(bool on) = 0;
  virtual void Update() = 0;

  // Stores the flag, then Pause when true, Resume when false.
  void SetPaused(bool on);
  bool IsPaused() const { return m_paused != 0; }
  bool IsMuted() const { return m_muted != 0; }
  SOUND_DATA_ABC* GetSoundData() const { return m_data; }
  void SetSoundData(SOUND_DATA_ABC* data) { m_data = data; }
  int32_t GetLoops() const { return m_loops; }
  void SetLoops(int32_t loops) { m_loops = loops; }
  void SetManager(SOUND_MANAGER_ABC* manager) { m_manager = manager; }
  SOUND_MANAGER_ABC* GetManager() const { return m_manager; }
  bool IsInGroup1() const;
  bool IsInGroup2() const;
  bool IsInGroup3() const;

 protected:
  uint8_t m_muted = 0;
  uint8_t m_paused = 0;
  SOUND_DATA_ABC* m_data;
  int32_t m_loops = 0;
  SOUND_MANAGER_ABC* m_manager = nullptr;
};

class SOUND_BUFFER_FX_PC : public SOUND_BUFFER_FX_ABC {
 public:
  SOUND_BUFFER_FX_PC(SOUND_DATA_ABC* data, PLATFORM::AUDIO_DEVICE* device, int32_t startMs);
  ~SOUND_BUFFER_FX_PC() override;

  void Play() override;
  void Stop() override;
  void Pause() override;
  void Resume() override;
  bool IsPlaying() override;
  void SetVolume(int32_t level) override;
  void ApplyVolume() override;
  int32_t GetVolume() override { return m_level; }
  void SetPan(int32_t pan) override;
  int32_t GetPan() override { return m_pan; }
  void SetMute(bool on) override;
  void Update() override;

  bool HasDeviceBuffer() const { return m_buffer != nullptr; }
  PLATFORM::AUDIO_BUFFER* GetDeviceBuffer() const { return m_buffer; }
  int32_t GetBufferSize() const { return m_size; }
  float GetStopTime() const { return m_stopTime; }

 private:
  void ReleaseDeviceBuffer();

  PLATFORM::AUDIO_BUFFER* m_buffer = nullptr;
  int32_t m_size = 0;
  int32_t m_level = SOUND_BUFFER_ABC::MAX_LEVEL;
  int32_t m_pan = 0;
  float m_stopTime = 0.0f;
  float m_length = 0.0f;
  int32_t m_bytesPlayed = 0;
  int32_t m_lastPlayCursor = 0;
  int32_t m_bits = 16;
};

}  // namespace KCORE
}  // namespace VYN
