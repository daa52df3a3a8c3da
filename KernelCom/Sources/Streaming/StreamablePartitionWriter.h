#pragma once
// Cuts a streamable's data into its time partitions when it is exported.
// The writer run on the root (WritePartitions) makes one partition stream per
// partition; each partition starts with a table of int32 slave offsets, then
// the root's own header and data, then each slave's data (written by the
// slave's own writer, with its own slave table when it has slaves). Every
// table holds offsets from the start of the range its owner receives when the
// partition is played (the partition for the root, its own sub-range for a
// slave), which is how STREAMABLE hands the ranges out. Once the streams are
// filled the root's offset table is rebuilt from them.
//
// Slave writers write their part from the slave's loaded blocks
// (WriteFromBlocks): the part of the slave's own time line that falls into
// the master's partition window, with neutral data where the slave has none.
// The derived writers (one per streamable kind) write the data, a partition
// header and neutral data.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/Streaming/PartitionWriter.h"

namespace VYN::KCOM {

class STREAMABLE;

class STREAMABLE_PARTITION_WRITER : public PARTITION_WRITER {
 public:
  // Slave writers are nested at most this deep.
  static constexpr int32_t MAX_SLAVE_DEPTH = 8;

  STREAMABLE_PARTITION_WRITER(float totalLength, float partitionLength, const COM_INSTANCE& object,
                              const COM_INSTANCE& offsetTable);
  // Gives back the references to the slaves (one each: a slave goes when
  // nobody else holds it).
  ~STREAMABLE_PARTITION_WRITER() override;

  // ---- virtual operations ----
  // Cuts the object into its partitions (the writer it runs on is the root).
  // False (reported, nothing written) when the lengths give no partition.
  virtual bool WritePartitions();
  // The data of partition k, d seconds long.
  virtual void WritePartitionData(KCORE::IO_STREAM& stream, int32_t k, float duration) = 0;
  virtual void WritePartitionHeader(KCORE::IO_STREAM& stream, int32_t k) = 0;
  // Neutral data (silence, rest pose) for a duration.
  virtual void WriteEmpty(KCORE::IO_STREAM& stream, float duration) = 0;
  // A slave writer's part of partition k, from the slave's loaded blocks.
  virtual void WriteFromBlocks(KCORE::IO_STREAM& stream, int32_t k, float duration);
  virtual void Prepare() {}
  virtual float GetCarriedValue() { return 0.0f; }
  virtual void SetCarriedValue(float value) {}
  virtual void KeepCarryData(const void* data) {}

  // ---- steps ----
  // Writers for the slaves that have none (depth levels below the root).
  void WriteSlaves(int32_t depth = 0);
  // Partition k of this writer's object and its slaves into stream.
  void Write(KCORE::IO_STREAM& stream, int32_t k, float duration, int32_t depth = 0);
  // From the blocks for a slave writer, the object's own data otherwise.
  void WriteData(KCORE::IO_STREAM& stream, int32_t k, float duration);
  // Each slave's part, its offset (from base) noted first.
  void WriteSlaveData(KCORE::IO_STREAM& stream, int32_t k, float duration, int32_t base, int32_t depth);
  void WriteSlaveOffsets(KCORE::IO_STREAM& stream);
  void WriteZeroSlaveOffsets(KCORE::IO_STREAM& stream);
  // start = k x partition length, end = (k + 1) x partition length.
  void GetPartitionTimes(int32_t k, float& startTime, float& endTime) const;

  // ---- accessors ----
  bool IsSlaveWriter() const { return m_slaveWriter != 0; }
  void SetTotalLength(float seconds) { m_totalLength = seconds; }
  float GetTotalLength() const { return m_totalLength; }
  void SetPartitionLength(float seconds) { m_partitionLength = seconds; }
  float GetPartitionLength() const { return m_partitionLength; }
  int32_t GetStreamPartitionCount() const { return m_partitionCount; }
  void SetCodedFlag(bool on) { m_codedFlag = on ? 1 : 0; }
  bool GetCodedFlag() const { return m_codedFlag != 0; }
  // The object's start offset on its master's time line (0 without object).
  float GetStartOffset() const;
  int32_t GetSlaveCount() const { return static_cast<int32_t>(m_slaves.size()); }
  // Null outside 0 .. count - 1.
  const COM_INSTANCE* GetSlave(int32_t i) const;
  void AddSlave(const COM_INSTANCE& slave) { m_slaves.push_back(slave); }
  const std::vector<int32_t>& GetSlaveOffsets() const { return m_slaveOffsets; }

  // The number of partitions of a total length cut into partition lengths
  // (the last one shorter); 0 when they give none.
  static int32_t CountPartitions(float totalLength, float partitionLength);

 protected:
  // The object as a streamable (loaded when needed), or null.
  STREAMABLE* GetStreamable() const;
  // The writer attached to slave i, or null.
  STREAMABLE_PARTITION_WRITER* GetSlaveWriter(int32_t i) const;

 private:
  uint8_t m_slaveWriter = 1;
  float m_totalLength;
  float m_partitionLength;
  int32_t m_partitionCount = 0;
  uint8_t m_codedFlag = 0;
  std::vector<int32_t> m_slaveOffsets;
  std::vector<COM_INSTANCE> m_slaves;
};

}  // namespace VYN::KCOM
