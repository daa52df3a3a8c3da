#pragma once
// A sound data for tests of the sound manager and its buffers: a header,
// lengths and the bytes of each partition held in memory. Blocks are made on
// the first GetBlock of a partition (counted like a streamable's), decodes
// are started through the manager for Ogg Vorbis and ADPCM partitions, and
// every unload, release and reset is recorded.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KernelCore/Sources/Sound/SoundDataAbc.h"

namespace VYN {
namespace KCORE {
class SOUND_BLOCK;
class SOUND_MANAGER_ABC;
}  // namespace KCORE


class FAKE_SOUND_DATA : public KCORE::SOUND_DATA_ABC {
 public:
  FAKE_SOUND_DATA(int32_t kind, bool stereo, int32_t rate, int32_t bits, float partitionLength, float totalLength);
  ~FAKE_SOUND_DATA() override;

  // The bytes of partition k (stored form).
  void SetPartition(int32_t k, std::vector<uint8_t> bytes);
  // 16-bit (or 8-bit) PCM of the constant value for every partition, sized
  // by its duration.
  void FillConstant(int32_t value);
  // Decodes through this manager (null: none).
  void SetDecoder(KCORE::SOUND_MANAGER_ABC* manager) { m_decoder = manager; }
  void SetFlags(int32_t flags) { m_flags = flags; }
  void SetReadError(bool on) { m_readError = on; }
  // Partitions answer "not yet loaded" until MakeAvailable.
  void SetDelayed(bool on) { m_delayed = on; }
  KCORE::SOUND_BLOCK* Resident(int32_t k) const;
  float PartitionDuration(int32_t k) const;

  const char* GetName() override { return "fake sound"; }
  int32_t GetId() override { return 4242; }
  KCORE::STREAM_BLOCK* GetBlock(int32_t partition, bool requestFollowing, bool& available) override;
  KCORE::STREAM_BLOCK* FindBlock(int32_t partition) const override;
  void UnloadPartition(int32_t partition) override;
  void UnloadFrom(int32_t partition) override { unloadFromCalls.push_back(partition); }
  void UnloadAll() override;
  void ResetStreaming() override { ++resets; }
  int32_t GetPartitionCount() override;
  int32_t GetPreloadCount() override { return 2; }
  void GetHeader(int32_t& kind, int32_t& dataSize, bool& stereo, int32_t& rate, int32_t& bits) override;
  int32_t GetKind() override { return m_kind; }
  float GetPartitionLength() override { return m_partitionLength; }
  float GetTotalLength() override { return m_totalLength; }
  int32_t GetMemoryHandle() override { return 0; }
  void SetMemoryHandle(int32_t) override {}
  bool IsFullyResident() override { return false; }
  void Preload(int32_t, int32_t, int32_t) override { ++preloads; }
  void ReleasePreload(bool counted) override { releasePreloads.push_back(counted); }
  void ReleaseAllPreloads() override {}
  void ReleaseSoundMemory() override {}
  void SwapMemoryHandle(int32_t) override {}
  void MoveMemoryHandle(int32_t) override {}
  bool HasReadError() override { return m_readError; }
  int32_t GetDataSize() override { return 0; }
  void AssignMemoryHandle(int32_t) override {}
  bool IsGroup1() override { return (m_flags & 1) != 0; }
  bool IsGroup2() override { return (m_flags & 2) != 0; }
  bool IsGroup3() override { return (m_flags & 4) != 0; }
  bool IsStereo() override { return m_stereo; }

  std::vector<int32_t> unloads;
  std::vector<int32_t> unloadFromCalls;
  std::vector<int32_t> blocksMade;
  std::vector<bool> releasePreloads;
  int32_t resets = 0;
  int32_t preloads = 0;

 private:
  int32_t m_kind;
  bool m_stereo;
  int32_t m_rate;
  int32_t m_bits;
  float m_partitionLength;
  float m_totalLength;
  int32_t m_flags = 4;
  bool m_readError = false;
  bool m_delayed = false;
  KCORE::SOUND_MANAGER_ABC* m_decoder = nullptr;
  std::map<int32_t, std::vector<uint8_t>> m_partitions;
  std::map<int32_t, KCORE::SOUND_BLOCK*> m_blocks;
};


}  // namespace VYN
