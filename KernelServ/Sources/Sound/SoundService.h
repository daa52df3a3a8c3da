#pragma once
// The one object through which the program reaches the sound manager:
// created once at kernel start-up (a SOUND_MANAGER_PC and an empty
// sound-memory manager, each told of the other), updated every frame, muted
// by the ini key NoSound (every later play starts muted while the sound
// system still runs), destroyed at exit. Plays, stops and adjustments by
// play id; an id that names no buffer makes a command do nothing and a query
// answer 0 or false. Streamed operations act on the streaming buffers,
// static ones on the static buffers. Main thread only.
//
// A test may install a factory of its own service (SetFactory); such a
// service has no sound manager unless it creates one.

#include <cstdint>

namespace VYN {
namespace KCORE {
class SOUND_DATA_ABC;
class SOUND_MANAGER_ABC;
class SOUND_MEMORY_MANAGER_ABC;
class STREAM_HANDLE;
}  // namespace KCORE

class SOUND_SERVICE {
 public:
  using FACTORY = SOUND_SERVICE* (*)();

  // The service, created on first request (with its managers unless a
  // factory is installed).
  static SOUND_SERVICE* Instance();
  // The service or null.
  static SOUND_SERVICE* GetInstancePointer();
  // Deletes the sound manager, the memory manager, then the service.
  static void Destroy();
  // What the next Instance creates (null: the real service).
  static void SetFactory(FACTORY factory);

  SOUND_SERVICE() = default;
  virtual ~SOUND_SERVICE();
  SOUND_SERVICE(const SOUND_SERVICE&) = delete;
  SOUND_SERVICE& operator=(const SOUND_SERVICE&) = delete;

  // A new SOUND_MANAGER_PC and memory manager (nothing when they exist).
  void Create();
  KCORE::SOUND_MANAGER_ABC* GetSoundManager() const { return m_manager; }
  KCORE::SOUND_MEMORY_MANAGER_ABC* GetMemoryManager() const { return m_memoryManager; }

  // Per frame.
  virtual void Update();
  // The mute-all flag of the manager and of every buffer.
  virtual void SetMute(bool on);
  bool IsMuted() const { return m_muted; }

  int32_t PlayStreamed(KCORE::SOUND_DATA_ABC* data, int32_t volume, int32_t loops, int32_t startMs);
  int32_t PlayStatic(KCORE::SOUND_DATA_ABC* data, int32_t volume, int32_t loops, bool release, int32_t startMs);
  void StopStreamed(int32_t id);
  void StopStatic(int32_t id, bool release);
  void StopInstancesOf(int32_t objectId);
  void StopAll();
  void PauseStreamed(int32_t id);
  void ResumeStreamed(int32_t id);
  void PauseStatic(int32_t id);
  void ResumeStatic(int32_t id);
  void SetStreamedVolume(int32_t id, int32_t level);
  void SetStaticVolume(int32_t id, int32_t level);
  void SetStreamedPan(int32_t id, int32_t pan);
  void SetStaticPan(int32_t id, int32_t pan);
  int32_t GetStreamedVolume(int32_t id) const;
  int32_t GetStaticVolume(int32_t id) const;
  int32_t GetStreamedPan(int32_t id) const;
  int32_t GetStaticPan(int32_t id) const;
  bool IsStreamedPlaying(int32_t id) const;
  bool IsStaticPlaying(int32_t id) const;
  bool IsStreamedPaused(int32_t id) const;
  bool IsStaticPaused(int32_t id) const;
  void MuteStreamed(int32_t id, bool on);
  void MuteStatic(int32_t id, bool on);
  void SetStreamedMute(bool on);
  // The sound effects' mute (every static buffer, now and later).
  void SetStaticMute(bool on);
  void SetMasterVolume(float volume);
  void SetGroup1Volume(float volume);
  void SetGroup2Volume(float volume);
  void SetGroup3Volume(float volume);
  float GetMasterVolume() const;
  float GetGroup1Volume() const;
  float GetGroup2Volume() const;
  float GetGroup3Volume() const;
  // The streaming buffer of a play, to which stream handles can be attached.
  KCORE::STREAM_HANDLE* FindStreamed(int32_t id) const;
  int32_t GetPlayingCount() const;

 private:
  KCORE::SOUND_MANAGER_ABC* m_manager = nullptr;
  KCORE::SOUND_MEMORY_MANAGER_ABC* m_memoryManager = nullptr;
  bool m_muted = false;
};

}  // namespace VYN
