#pragma once
// What the sound manager, the buffers and the decoders see of a sound data:
// its header (format kind, data size, stereo, rate, bits, group flags), its
// time partitions and their blocks, its preloads and the console sound-memory
// hooks (nothing on the PC). The sound data resource implements it.
//
// Format kinds: 0 PCM (8-bit unsigned or 16-bit signed, interleaved), 1 Ogg
// Vorbis (each partition a complete stream), 2 a console ADPCM (never played
// here), 3 4-bit IMA ADPCM in blocks of 64 samples. The keep time (seconds,
// 3.0; -1 disables) is how long a static sound stays loaded after it stopped.

#include <cstdint>

namespace VYN::KCORE {

class STREAM_BLOCK;

class SOUND_DATA_ABC {
 public:
  static constexpr int32_t KIND_PCM = 0;
  static constexpr int32_t KIND_OGG = 1;
  static constexpr int32_t KIND_PS2 = 2;
  static constexpr int32_t KIND_ADPCM = 3;
  static constexpr float DEFAULT_KEEP_TIME = 3.0f;

  SOUND_DATA_ABC() = default;
  SOUND_DATA_ABC(const SOUND_DATA_ABC&) = delete;
  SOUND_DATA_ABC& operator=(const SOUND_DATA_ABC&) = delete;
  virtual ~SOUND_DATA_ABC() = default;

  virtual const char* GetName() = 0;
  virtual int32_t GetId() = 0;
  // The block with a reference added, loading it when absent.
  virtual STREAM_BLOCK* GetBlock(int32_t partition, bool requestFollowing, bool& available) = 0;
  virtual STREAM_BLOCK* FindBlock(int32_t partition) const = 0;
  virtual void UnloadPartition(int32_t partition) = 0;
  // Unloads partitions p .. p + preload count, wrapping around the count.
  virtual void UnloadFrom(int32_t partition) = 0;
  virtual void UnloadAll() = 0;
  virtual void ResetStreaming() = 0;
  virtual int32_t GetPartitionCount() = 0;
  virtual int32_t GetPreloadCount() = 0;
  virtual void GetHeader(int32_t& kind, int32_t& dataSize, bool& stereo, int32_t& rate, int32_t& bits) = 0;
  virtual int32_t GetKind() = 0;
  virtual float GetPartitionLength() = 0;
  virtual float GetTotalLength() = 0;
  virtual int32_t GetMemoryHandle() = 0;
  virtual void SetMemoryHandle(int32_t handle) = 0;
  virtual bool IsFullyResident() = 0;
  // Read priority (the list its first partitions are read on: 0 reads them
  // at once and waits), urgent flag, a value only a shared master takes.
  virtual void Preload(int32_t priority, int32_t urgent, int32_t reserved) = 0;
  virtual void ReleasePreload(bool counted) = 0;
  virtual void ReleaseAllPreloads() = 0;
  virtual void ReleaseSoundMemory() = 0;
  virtual void SwapMemoryHandle(int32_t handle) = 0;
  virtual void MoveMemoryHandle(int32_t handle) = 0;
  virtual bool HasReadError() = 0;
  virtual int32_t GetDataSize() = 0;
  virtual void AssignMemoryHandle(int32_t handle) = 0;
  virtual bool IsGroup1() = 0;
  virtual bool IsGroup2() = 0;
  virtual bool IsGroup3() = 0;
  virtual bool IsStereo() = 0;

  float GetKeepTime() const { return m_keepTime; }
  void SetKeepTime(float seconds) { m_keepTime = seconds; }

  static bool IsKindValid(int32_t kind) { return kind >= 0 && kind <= 3; }
  // Bytes of PCM (or of stored ADPCM when played natively) of a partition of
  // duration seconds; 0 for other kinds and for unusable values.
  static int32_t ComputeDecodedSize(int32_t kind, bool stereo, int32_t rate, int32_t bits, float duration,
                                    bool nativeCompressed);
  // True when rate and bits can be played (rate above 0, bits 8 or 16).
  static bool IsFormatPlayable(int32_t rate, int32_t bits);

 private:
  float m_keepTime = DEFAULT_KEEP_TIME;
};

}  // namespace VYN::KCORE
