#pragma once
// The sound resource (class id 1010): a streamable whose partitions carry the
// sound's samples and whose "HEADER" chunk (versions 1 and 2) carries its
// format. One-partition data without a master plays whole through a static
// buffer, every other through a streaming buffer; both through the sound
// service. It keeps a preload count so that a static sound stays loaded while
// something needs it, and it hands its playing buffers over to a copy of
// itself when its loaded instance is replaced. SOUND_OFFSET (class id 1009)
// is the class of its partitions' offset table.
//
// Levels: a game level becomes min(int(level x 1.4), 127); a level whose
// product leaves the int range plays at the buffers' minimum, 1.
// A partition whose decoder cannot start is warned (naming the sound) and
// plays as silence. Main thread only.
//
// Stored image (32-bit layout, 140 bytes): the streamable (100 bytes), the
// sound interface's table word at 100 and keep time at 104, flags 108, kind
// 112, data size 116, stereo 120, release counter 122, rate 124, bits 128,
// single-partition 132, preload count 134, memory handle 136.

#include <cstdint>

#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCom/Sources/Streaming/Streamable.h"
#include "KernelCore/Sources/Sound/SoundDataAbc.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class STREAM_HANDLE;
}  // namespace KCORE

namespace KSERV {

class SOUND_DATA : public KCOM::STREAMABLE, public KCORE::SOUND_DATA_ABC {
 public:
  static constexpr int32_t CLASS_ID = 1010;
  static constexpr int32_t INSTANCE_SIZE = 140;
  static constexpr int32_t MAX_LEVEL = 127;
  static constexpr int32_t DEFAULT_FLAGS = 4;
  static constexpr uint32_t SOUND_TABLE_OFFSET = 100;
  static constexpr uint32_t KEEP_TIME_OFFSET = 104;
  static constexpr uint32_t FLAGS_OFFSET = 108;
  static constexpr uint32_t KIND_OFFSET = 112;
  static constexpr uint32_t DATA_SIZE_OFFSET = 116;
  static constexpr uint32_t STEREO_OFFSET = 120;
  static constexpr uint32_t RELEASE_COUNTER_OFFSET = 122;
  static constexpr uint32_t RATE_OFFSET = 124;
  static constexpr uint32_t BITS_OFFSET = 128;
  static constexpr uint32_t SINGLE_PARTITION_OFFSET = 132;
  static constexpr uint32_t PRELOAD_COUNT_OFFSET = 134;
  static constexpr uint32_t MEMORY_HANDLE_OFFSET = 136;
  static constexpr uint32_t IMAGE_SIZE = 140;

  SOUND_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Stops every instance, cancels the pending release.
  ~SOUND_DATA() override;

  // ---- streamable slots ----
  void OnLoaded() override;
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  KCOM::STREAMABLE_PARTITION_WRITER* CreatePartitionWriter() override;
  KCORE::STREAM_BLOCK* CreateBlock(int32_t k, float startTime, float endTime, const uint8_t* data,
                                   int32_t size) override;
  void ReadStreamHeader(KCORE::IO_STREAM& stream) override;
  void ResetStreaming() override;

  // ---- SOUND_DATA_ABC ----
  const char* GetName() override;
  int32_t GetId() override;
  KCORE::STREAM_BLOCK* GetBlock(int32_t partition, bool requestFollowing, bool& available) override;
  KCORE::STREAM_BLOCK* FindBlock(int32_t partition) const override;
  void UnloadPartition(int32_t partition) override;
  void UnloadFrom(int32_t partition) override;
  void UnloadAll() override;
  int32_t GetPartitionCount() override;
  int32_t GetPreloadCount() override;
  void GetHeader(int32_t& kind, int32_t& dataSize, bool& stereo, int32_t& rate, int32_t& bits) override;
  int32_t GetKind() override { return m_kind; }
  float GetPartitionLength() override;
  float GetTotalLength() override;
  int32_t GetMemoryHandle() override { return m_memoryHandle; }
  void SetMemoryHandle(int32_t handle) override { m_memoryHandle = handle; }
  bool IsFullyResident() override;
  // A read priority outside the files manager's lists is warned and the
  // nearest list used.
  void Preload(int32_t priority, int32_t urgent, int32_t reserved) override;
  using STREAMABLE::Preload;
  void ReleasePreload(bool counted) override;
  void ReleaseAllPreloads() override;
  void ReleaseSoundMemory() override;
  void SwapMemoryHandle(int32_t handle) override;
  void MoveMemoryHandle(int32_t handle) override;
  bool HasReadError() override;
  int32_t GetDataSize() override { return m_dataSize; }
  void AssignMemoryHandle(int32_t handle) override;
  bool IsGroup1() override { return (m_flags & 1) != 0; }
  bool IsGroup2() override { return (m_flags & 2) != 0; }
  bool IsGroup3() override { return (m_flags & 4) != 0; }
  bool IsStereo() override { return m_stereo != 0; }

  // ---- game-facing ----
  // The play id (loops: 1 once, n times, 0 endless).
  int32_t Play(int32_t loops, int32_t ignored, int32_t level, int32_t startMs);
  void Stop(int32_t id);
  void Pause(int32_t id);
  void Resume(int32_t id);
  void SetPan(int32_t id, int32_t pan);
  int32_t GetPan(int32_t id);
  int32_t GetVolume(int32_t id);
  void SetVolume(int32_t id, int32_t level);
  bool IsPlaying(int32_t id);
  bool IsPaused(int32_t id);
  int32_t GetDurationMs();
  bool IsReady();
  bool IsSinglePartition() const { return m_singlePartition != 0; }
  KCORE::STREAM_HANDLE* FindStreamedBuffer(int32_t id);
  void SetGroup1() { m_flags = (m_flags & ~7) | 1; }
  void SetGroup2() { m_flags = (m_flags & ~7) | 2; }
  void SetGroup3() { m_flags = (m_flags & ~7) | 4; }
  int32_t GetReleaseCount() const { return m_releaseCounter; }
  void SetReleaseCount(int32_t count) { m_releaseCounter = static_cast<int16_t>(count); }
  int32_t GetOutstandingPreloads() const { return m_preloadCount; }
  void DropPreload();

  // ---- header ----
  void SetHeader(int32_t kind, int32_t dataSize, bool stereo, int32_t rate, int32_t bits);
  void SetHeader(int32_t kind, int32_t dataSize, bool stereo, int32_t rate, int32_t bits, int32_t flags);
  void GetHeader(int32_t& kind, int32_t& dataSize, bool& stereo, int32_t& rate, int32_t& bits, int32_t& flags);
  int32_t GetFlags() const { return m_flags; }
  void WriteHeaderV1(KCORE::IO_STREAM& stream) const;
  void WriteHeaderV2(KCORE::IO_STREAM& stream) const;
  // The chunk readers (a chunk cut short changes nothing).
  static void ReadHeaderV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadHeaderV2(KCORE::IO_STREAM* stream, void* instance);
  // The decoded size of a partition of that duration.
  int32_t ComputeDecodedSize(float duration);
  // min(int(level x 1.4), 127); 1 when the product leaves the int range.
  static int32_t ScaleLevel(int32_t level);

  static KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // Where data lies in partition k's bytes (0 when it cannot be told).
  int32_t PartitionOffsetOf(int32_t k, const uint8_t* data) const;
  // Marks single-partition data after a header was read.
  void AfterHeader();
  // Release flag of a static play: no further instance of the object.
  bool IsLastInstance() const;
  // The loaded instance of the object when it is another one, else null.
  SOUND_DATA* OtherInstance() const;
  void StopInstances();
  void UnloadPreloaded();

  int32_t m_flags = DEFAULT_FLAGS;
  int32_t m_kind = -1;
  int32_t m_dataSize = 0;
  uint8_t m_stereo = 0;
  int16_t m_releaseCounter = 0;
  int32_t m_rate = 0;
  int32_t m_bits = 0;
  uint8_t m_singlePartition = 0;
  int16_t m_preloadCount = 0;
  int32_t m_memoryHandle = 0;
};

// The offset table of sound partitions: an OFFSET_PARTITION under its own
// class id.
class SOUND_OFFSET : public KCOM::OFFSET_PARTITION {
 public:
  static constexpr int32_t CLASS_ID = 1009;
  using OFFSET_PARTITION::OFFSET_PARTITION;
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

}  // namespace KSERV
}  // namespace VYN
