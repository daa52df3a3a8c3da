#pragma once
// One loaded partition of a streamed object, as a player sees it: the
// partition's index, its time window and its data. A block does not copy the
// data: it points into the partition data held by the object that loaded the
// partition, and is only valid while that data is.
//
// Blocks are counted: a new block has no reference; every player that takes
// it adds one and gives it back when it moves on. The streamed object deletes
// a block when its last reference is given back. Each streamed kind (sound,
// streamed animation, blend shapes) derives its own block and knows how to
// write a time range of it when partitioned data is exported again.
// Main thread only.

#include <cstdint>

namespace VYN::KCORE {

class IO_STREAM;

class STREAM_BLOCK {
 public:
  // Index -1, times 0, no data.
  STREAM_BLOCK();
  explicit STREAM_BLOCK(int32_t partitionIndex);
  STREAM_BLOCK(int32_t partitionIndex, float startTime, float endTime, const uint8_t* data, int32_t size);
  STREAM_BLOCK(const STREAM_BLOCK&) = delete;
  STREAM_BLOCK& operator=(const STREAM_BLOCK&) = delete;
  virtual ~STREAM_BLOCK();

  // Writes the block's data between the times start and end (seconds, on the
  // block's own time line) as duration seconds of output. gap: the range does
  // not start where the previous one ended; full: the range is complete;
  // raw: the output is in the coded sample format. Returns the bytes the
  // block stands for.
  virtual int32_t Write(IO_STREAM& stream, float start, float end, float duration, bool gap, bool full,
                        bool raw) = 0;
  // A value and a buffer carried from one exported partition into the next
  // (0.0 and null here).
  virtual void SetCarryValue(float value) {}
  virtual float GetCarryValue() { return 0.0f; }
  virtual const void* GetCarryData() { return nullptr; }

  int32_t GetPartitionIndex() const { return m_partitionIndex; }
  void SetPartitionIndex(int32_t index) { m_partitionIndex = index; }
  float GetStartTime() const { return m_startTime; }
  float GetEndTime() const { return m_endTime; }
  const uint8_t* GetData() const { return m_data; }
  int32_t GetDataSize() const { return m_size; }
  // Moves the start of the data n bytes on (n is not checked here).
  void Consume(int32_t n) {
    m_data += n;
    m_size -= n;
  }

  int32_t GetRefCount() const { return m_refCount; }
  void AddRef() { ++m_refCount; }
  // Count - 1; a count of 0 stays 0 (reported). Never deletes the block.
  void Release();

 private:
  int32_t m_partitionIndex;
  int32_t m_refCount = 0;
  float m_startTime;
  float m_endTime;
  const uint8_t* m_data;
  int32_t m_size;
};

}  // namespace VYN::KCORE
