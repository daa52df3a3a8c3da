#pragma once
// The owner of every playing sound. Two registries of playing buffers
// (streamed: several partitions through a ring; static: one partition held
// whole), at most GetMaxStreamed / GetMaxStatic entries each, in insertion
// order; removing an entry deletes its buffer. Every play takes a new id from
// one process-wide counter (first 1, never reused). The manager applies the
// mute flags and the master and group volumes, pauses everything while the
// application is inactive (buffers the game paused stay paused), feeds the
// streaming buffers each frame, releases sound data some time after it
// stopped (the delayed-release list, process-wide) and steps the decodes of
// Ogg Vorbis and ADPCM partitions. A registry at its limit deletes the new
// buffer: the id is still returned but names no sound.
//
// Volume law (both buffer kinds): x = group volume x master volume x level;
// the attenuation is -1000 x log2(128 / x) hundredths of a decibel, clamped
// to [-10000, 0]; muted, or a volume of 0, gives -10000.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

namespace VYN::KCORE {

class SOUND_BLOCK;
class SOUND_BUFFER_ABC;
class SOUND_BUFFER_FX_ABC;
class SOUND_DATA_ABC;
class SOUND_DECODER_ABC;
class SOUND_MANAGER_ABC;

// The hooks of a console's dedicated sound memory: nothing on the PC.
class SOUND_MEMORY_MANAGER_ABC {
 public:
  explicit SOUND_MEMORY_MANAGER_ABC(SOUND_MANAGER_ABC* manager = nullptr) : m_manager(manager) {}
  virtual ~SOUND_MEMORY_MANAGER_ABC() = default;
  virtual void OnMemoryAssigned(SOUND_DATA_ABC* data) {}
  virtual void OnMemoryReleased(SOUND_DATA_ABC* data) {}
  virtual void Update(int32_t value) {}
  void SetSoundManager(SOUND_MANAGER_ABC* manager) { m_manager = manager; }
  SOUND_MANAGER_ABC* GetSoundManager() const { return m_manager; }

 private:
  SOUND_MANAGER_ABC* m_manager;
};

class SOUND_MANAGER_ABC {
 public:
  static constexpr float DEFAULT_VOLUME = 0.75f;
  static constexpr int32_t VOLUME_SILENT = -10000;

  struct STREAMED_ENTRY {
    SOUND_BUFFER_ABC* buffer;
    int32_t key;
    int32_t id;
  };
  struct STATIC_ENTRY {
    SOUND_BUFFER_FX_ABC* buffer;
    int32_t key;
    int32_t id;
  };

  SOUND_MANAGER_ABC();
  SOUND_MANAGER_ABC(const SOUND_MANAGER_ABC&) = delete;
  SOUND_MANAGER_ABC& operator=(const SOUND_MANAGER_ABC&) = delete;
  // Deletes every buffer of both registries and the pending decodes.
  virtual ~SOUND_MANAGER_ABC();

  // Once per frame: activity, streamed then static registry (last to
  // first), delayed releases, sound memory, decodes.
  virtual void Update();
  virtual bool UsesSoundMemory() = 0;
  virtual int32_t AllocateSoundMemory(SOUND_DATA_ABC* data, bool stereo) = 0;
  virtual void ReleaseSoundMemory(int32_t handle, int32_t size, bool stereo) = 0;
  virtual void DiscardSoundMemory(int32_t handle, int32_t size, bool stereo) {}
  virtual void UpdateSoundMemory() = 0;
  virtual void UploadSoundData(SOUND_DATA_ABC* data) = 0;
  // The first streamed and static buffers and release node of old go to
  // data.
  virtual void ReplaceSoundData(SOUND_DATA_ABC* old, SOUND_DATA_ABC* data);
  virtual int32_t GetMaxStreamed() = 0;
  virtual SOUND_BUFFER_ABC* CreateStreamedBuffer(SOUND_DATA_ABC* data, int32_t startMs) = 0;
  virtual int32_t GetMaxStatic() = 0;
  virtual SOUND_BUFFER_FX_ABC* CreateStaticBuffer(SOUND_DATA_ABC* data, int32_t startMs) = 0;

  // ---- plays ----
  int32_t PlayStreamed(SOUND_DATA_ABC* data, int32_t key, int32_t volume, int32_t loops, int32_t startMs);
  int32_t PlayStatic(SOUND_DATA_ABC* data, int32_t key, int32_t volume, int32_t loops, bool release,
                     int32_t startMs);
  void StopStreamed(int32_t id);
  void StopStatic(int32_t id, bool release);
  void StopInstancesOf(int32_t key);
  void StopAll();
  // Append unless the registry is full; false (the buffer deleted) then.
  bool AddStreamed(const STREAMED_ENTRY& entry);
  bool AddStatic(const STATIC_ENTRY& entry);

  // ---- lookup and state ----
  SOUND_BUFFER_ABC* FindStreamed(int32_t id) const;
  SOUND_BUFFER_FX_ABC* FindStatic(int32_t id) const;
  bool HasStaticBuffer(const SOUND_DATA_ABC* data) const;
  int32_t GetStreamedVolume(int32_t id) const;
  int32_t GetStaticVolume(int32_t id) const;
  int32_t GetStreamedCount() const { return static_cast<int32_t>(m_streamed.size()); }
  int32_t GetStaticCount() const { return static_cast<int32_t>(m_static.size()); }
  const STREAMED_ENTRY& GetStreamedEntry(int32_t i) const { return m_streamed[static_cast<size_t>(i)]; }
  const STATIC_ENTRY& GetStaticEntry(int32_t i) const { return m_static[static_cast<size_t>(i)]; }

  void SetMute(bool on);
  void SetStreamedMute(bool on);
  // The sound effects' mute: every static buffer, and those started while
  // it is set.
  void SetStaticMute(bool on);
  bool IsMuted() const { return m_muteAll != 0; }
  bool IsStreamedMuted() const { return m_streamedMute != 0; }
  bool IsStaticMuted() const { return m_staticMute != 0; }
  void SetMasterVolume(float volume);
  void SetGroup1Volume(float volume);
  void SetGroup2Volume(float volume);
  void SetGroup3Volume(float volume);
  float GetMasterVolume() const { return m_masterVolume; }
  float GetGroup1Volume() const { return m_group1Volume; }
  float GetGroup2Volume() const { return m_group2Volume; }
  float GetGroup3Volume() const { return m_group3Volume; }
  bool IsNativeCompressed() const { return m_nativeCompressed != 0; }
  // The attenuation of a level for the data (volume law above).
  int32_t ComputeAttenuation(SOUND_DATA_ABC* data, int32_t level, bool muted) const;

  // ---- delayed release (process-wide list) ----
  void ScheduleRelease(SOUND_DATA_ABC* data, bool addLength);
  static void CancelRelease(SOUND_DATA_ABC* data);
  void ProcessReleases();
  // True while a buffer of this manager plays the data (or is paused).
  bool IsSounding(const SOUND_DATA_ABC* data);
  // The release time of the data (ms of the main clock), -1 when absent.
  static float GetReleaseTime(const SOUND_DATA_ABC* data);
  static int32_t GetReleaseCount();

  // ---- decoding ----
  bool StartDecode(SOUND_BLOCK* block, int32_t kind, int32_t channels, int32_t rate);
  void PollDecodes();
  void FinishDecode(SOUND_BLOCK* block);
  void CancelDecode(SOUND_BLOCK* block);
  int32_t GetPendingDecodeCount() const { return static_cast<int32_t>(m_decodes.size()); }

  void SetMemoryManager(SOUND_MEMORY_MANAGER_ABC* manager) { m_memoryManager = manager; }
  SOUND_MEMORY_MANAGER_ABC* GetMemoryManager() const { return m_memoryManager; }

  // The last play id handed out (0 before the first play).
  static int32_t GetLastPlayId();
  // The next play id becomes last + 1, or 1 past the largest int.
  static void SetLastPlayId(int32_t last);
  static bool IsApplicationActiveFlag();

 protected:
  void SetNativeCompressed(bool on) { m_nativeCompressed = on ? 1 : 0; }

 private:
  struct PENDING_DECODE {
    SOUND_BLOCK* block;
    SOUND_DECODER_ABC* decoder;
  };
  void UpdateActivity();
  // The decode's output becomes the block's PCM; the decoder goes.
  void CompleteDecode(std::list<PENDING_DECODE>::iterator it);
  void RemoveStreamedAt(size_t i);
  void RemoveStaticAt(size_t i);

  std::vector<STREAMED_ENTRY> m_streamed;
  std::vector<STATIC_ENTRY> m_static;
  uint8_t m_muteAll = 0;
  uint8_t m_streamedMute = 0;
  uint8_t m_staticMute = 0;
  uint8_t m_nativeCompressed = 1;
  std::list<PENDING_DECODE> m_decodes;
  float m_masterVolume = DEFAULT_VOLUME;
  float m_group1Volume = DEFAULT_VOLUME;
  float m_group2Volume = DEFAULT_VOLUME;
  float m_group3Volume = DEFAULT_VOLUME;
  SOUND_MEMORY_MANAGER_ABC* m_memoryManager = nullptr;
};

}  // namespace VYN::KCORE
