/*
 * Writes a streamable and its slaves into one memory stream per time partition. WritePartitions
 * marks its writer as the root, gives the slaves writers through WriteSlaves, then runs Write for
 * each partition in time order. Write recurses through WriteSlaveData, so a master and its slaves
 * append to the same stream, and each writer fills in its own offset table once its slaves are
 * done. The root's data comes from WritePartitionData, while a slave's is cut out of its blocks by
 * WriteFromBlocks. The root's offset table is built last, from the finished streams.
 */
#include "KernelCom/Sources/Streaming/StreamablePartitionWriter.h"

#include <algorithm>
#include <cmath>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCom/Sources/Streaming/Streamable.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Streaming/StreamBlock.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCOM {

namespace {

// Times within this of a boundary belong to the partition inside it.
constexpr float TIME_EPSILON = 0.0001f;
// The carried value a slave's range starts with.
constexpr float FIRST_CARRIED_VALUE = 10.0f;
// More partitions than this are taken for a mistake in the lengths.
constexpr float MAX_PARTITIONS = 1048576.0f;

int32_t ObjectIdOf(const COM_INSTANCE& reference) {
  return reference.GetHandle() != nullptr ? reference.GetHandle()->GetObjectId() : 0;
}

}  // namespace

STREAMABLE_PARTITION_WRITER::STREAMABLE_PARTITION_WRITER(float totalLength, float partitionLength,
                                                         const COM_INSTANCE& object, const COM_INSTANCE& offsetTable)
    : PARTITION_WRITER(object, offsetTable), m_totalLength(totalLength), m_partitionLength(partitionLength) {}

STREAMABLE_PARTITION_WRITER::~STREAMABLE_PARTITION_WRITER() {
  // The swap leaves m_slaves empty before the first reference is dropped, so anything a release
  // runs that comes back to this writer finds no slaves.
  std::vector<COM_INSTANCE> slaves;
  slaves.swap(m_slaves);
  slaves.clear();
  m_slaveOffsets.clear();
}

// The count is the quotient rounded up: 10 seconds in 4-second partitions give 2.5, so 3, while 8
// seconds give exactly 2. The negated comparisons also turn a NaN length into 0, and the upper
// limit is checked before the cast to int32.
int32_t STREAMABLE_PARTITION_WRITER::CountPartitions(float totalLength, float partitionLength) {
  if (!(partitionLength > 0.0f) || !(totalLength > 0.0f)) return 0;
  const float quotient = totalLength / partitionLength;
  if (!(quotient < MAX_PARTITIONS)) return 0;
  int32_t count = static_cast<int32_t>(quotient);
  if (quotient > static_cast<float>(count)) ++count;
  return count;
}

STREAMABLE* STREAMABLE_PARTITION_WRITER::GetStreamable() const { return dynamic_cast<STREAMABLE*>(GetCommunicator()); }

STREAMABLE_PARTITION_WRITER* STREAMABLE_PARTITION_WRITER::GetSlaveWriter(int32_t i) const {
  const COM_INSTANCE* slave = GetSlave(i);
  if (slave == nullptr || slave->IsNull()) return nullptr;
  auto* object = dynamic_cast<STREAMABLE*>(slave->GetCommunicator(0));
  return object != nullptr ? dynamic_cast<STREAMABLE_PARTITION_WRITER*>(object->GetWriter()) : nullptr;
}

const COM_INSTANCE* STREAMABLE_PARTITION_WRITER::GetSlave(int32_t i) const {
  return i >= 0 && i < GetSlaveCount() ? &m_slaves[static_cast<size_t>(i)] : nullptr;
}

float STREAMABLE_PARTITION_WRITER::GetStartOffset() const {
  STREAMABLE* object = GetStreamable();
  return object != nullptr ? object->GetStartOffset() : 0.0f;
}

// The end is not cut at the total length: with 10 seconds in 4-second partitions, k = 2 gives 8 to
// 12, whereas WritePartitions ends that partition at 10.
void STREAMABLE_PARTITION_WRITER::GetPartitionTimes(int32_t k, float& startTime, float& endTime) const {
  startTime = static_cast<float>(k) * m_partitionLength;
  endTime = static_cast<float>(k + 1) * m_partitionLength;
}

bool STREAMABLE_PARTITION_WRITER::WritePartitions() {
  // Writers are constructed as slave writers; clearing the flag makes WriteData take the object's
  // own data instead of its blocks.
  m_slaveWriter = 0;
  const int32_t count = CountPartitions(m_totalLength, m_partitionLength);
  if (count < 1) {
    LogWarning("STREAMABLE_PARTITION_WRITER : %g seconds cut into %g-second partitions give no partition for %d; it "
               "is not written",
               m_totalLength, m_partitionLength, ObjectIdOf(m_object));
    return false;
  }
  m_partitionCount = count;
  // A second run starts over.
  for (PARTITION_ENTRY& entry : m_partitions) delete entry.stream;
  // The entries still point at the streams deleted just above, so they must go before new ones are
  // added.
  m_partitions.clear();

  // Has to come before the loop, because Write leaves out the data of a slave that has no writer
  // yet.
  WriteSlaves();
  for (int32_t k = 0; k < count; ++k) {
    const float start = static_cast<float>(k) * m_partitionLength;
    // The last partition takes the remainder: 10 seconds cut by 4 give a last one from 8 to 10,
    // written with a duration of 2.
    const float end = k == count - 1 ? m_totalLength : start + m_partitionLength;
    KCORE::MEM_STREAM* stream = AddPartitionStream(start, end);
    Write(*stream, k, end - start);
  }
  if (m_slaveWriter == 0) {
    COMMUNICATOR_PARTITION* object = GetCommunicator();
    OFFSET_PARTITION* table = object != nullptr ? object->GetOffsetTable() : nullptr;
    if (table == nullptr) {
      LogWarning("STREAMABLE_PARTITION_WRITER : %d has no offset table to build; it is not written",
                 ObjectIdOf(m_object));
      // The partition streams are already filled at this point, so a false result does not mean
      // that there are none.
      return false;
    }
    table->BuildFromWriter(*this);
  }
  return true;
}

// A slave that already has a writer keeps it, with the lengths set on it. The check against this
// and the depth limit end the recursion when slaves refer back to a master.
void STREAMABLE_PARTITION_WRITER::WriteSlaves(int32_t depth) {
  for (int32_t i = 0; i < GetSlaveCount(); ++i) {
    const COM_INSTANCE& reference = m_slaves[static_cast<size_t>(i)];
    auto* slave = reference.IsNull() ? nullptr : dynamic_cast<STREAMABLE*>(reference.GetCommunicator(0));
    if (slave == nullptr) {
      LogWarning("STREAMABLE_PARTITION_WRITER : slave %d of %d is no streamable; it is left out", i,
                 ObjectIdOf(m_object));
      continue;
    }
    if (slave->GetWriter() == nullptr) {
      STREAMABLE_PARTITION_WRITER* writer = slave->CreatePartitionWriter();
      if (writer == nullptr) continue;
      // A slave writer gets its master's lengths, not the slave's own, because WriteFromBlocks
      // computes the window of partition k from them. They are set before Prepare so that it can
      // use them.
      writer->SetPartitionLength(m_partitionLength);
      writer->SetTotalLength(m_totalLength);
      slave->SetWriter(writer);
      writer->Prepare();
    }
    STREAMABLE_PARTITION_WRITER* writer = GetSlaveWriter(i);
    if (writer != nullptr && writer != this && depth + 1 < MAX_SLAVE_DEPTH) writer->WriteSlaves(depth + 1);
  }
}

void STREAMABLE_PARTITION_WRITER::Write(KCORE::IO_STREAM& stream, int32_t k, float duration, int32_t depth) {
  m_slaveOffsets.clear();
  // The range starts at the current end of the stream: 0 for the root, and behind everything
  // written so far for a slave.
  const int32_t start = stream.GetSize();
  WriteZeroSlaveOffsets(stream);
  WritePartitionHeader(stream, k);
  WriteData(stream, k, duration);
  WriteSlaveData(stream, k, duration, start, depth);
  // The slave table at the start of this range gets its offsets.
  const int32_t end = stream.GetSize();
  stream.SetModeRead();
  stream.SeekTo(start);
  stream.SetModeWrite();
  WriteSlaveOffsets(stream);
  stream.SetModeRead();
  // Back to the end, so that the next slave's range is appended rather than written over this one.
  stream.SeekTo(end);
  stream.SetModeWrite();
}

void STREAMABLE_PARTITION_WRITER::WriteData(KCORE::IO_STREAM& stream, int32_t k, float duration) {
  if (IsSlaveWriter()) {
    WriteFromBlocks(stream, k, duration);
  } else {
    WritePartitionData(stream, k, duration);
  }
}

void STREAMABLE_PARTITION_WRITER::WriteSlaveData(KCORE::IO_STREAM& stream, int32_t k, float duration, int32_t base,
                                                 int32_t depth) {
  for (int32_t i = 0; i < GetSlaveCount(); ++i) {
    // Noted even for a slave that is then left out, so the table keeps one entry per slave and
    // that slave's range is empty. With two slaves the table takes 8 bytes; if header and data
    // take 100, slave 0 starts at 108, and if it writes 40 bytes, slave 1 starts at 148.
    m_slaveOffsets.push_back(stream.GetSize() - base);
    STREAMABLE_PARTITION_WRITER* writer = GetSlaveWriter(i);
    if (writer == nullptr || writer == this || depth + 1 >= MAX_SLAVE_DEPTH) {
      LogWarning("STREAMABLE_PARTITION_WRITER : slave %d of %d has no writer for partition %d; its data is left out",
                 i, ObjectIdOf(m_object), k);
      continue;
    }
    writer->Write(stream, k, duration, depth + 1);
  }
}

// Overwrites the zeros of WriteZeroSlaveOffsets in place, which works because WriteSlaveData notes
// exactly one offset per slave.
void STREAMABLE_PARTITION_WRITER::WriteSlaveOffsets(KCORE::IO_STREAM& stream) {
  for (int32_t offset : m_slaveOffsets) stream.PutInt(offset);
}

void STREAMABLE_PARTITION_WRITER::WriteZeroSlaveOffsets(KCORE::IO_STREAM& stream) {
  for (int32_t i = 0; i < GetSlaveCount(); ++i) stream.PutInt(0);
}

void STREAMABLE_PARTITION_WRITER::WriteFromBlocks(KCORE::IO_STREAM& stream, int32_t k, float duration) {
  SetCarriedValue(FIRST_CARRIED_VALUE);
  STREAMABLE* slave = GetStreamable();
  if (slave == nullptr) {
    WriteEmpty(stream, duration);
    return;
  }
  // gap is set when the slave starts or ends inside the window; full is cleared only when it ends
  // there.
  bool gap = false;
  bool full = true;
  // The partition's window on the master's time line, and on the slave's.
  const float windowStart = m_partitionLength * static_cast<float>(k);
  const float windowEnd = windowStart + duration;
  const float offset = slave->GetStartOffset();
  float localStart = 0.0f;
  // For a window of 4 to 8, an offset of 5 gives local times 0 to 3 with a gap in front, and an
  // offset of 1 gives 3 to 7 without one.
  if (offset > windowStart) {
    gap = true;
  } else {
    localStart = windowStart - offset;
  }
  const float localEnd = windowEnd - offset;
  const float slaveLength = slave->GetTotalDuration();
  // The slave has not started yet or is already over, so the whole window is neutral.
  if (offset >= windowEnd || localEnd == 0.0f || localStart >= slaveLength) {
    WriteEmpty(stream, duration);
    return;
  }

  const int32_t first = slave->GetPartitionIndexAtTime(localStart + TIME_EPSILON);
  // Stepping back from the end keeps a window that ends exactly on a boundary out of the next
  // partition: with 2-second slave partitions, a local end of 4 gives partition 1, not 2.
  const int32_t last = slave->GetPartitionIndexAtTime(localEnd - TIME_EPSILON);
  if (first > last) return;
  const int32_t slaveLast = slave->GetStreamPartitionCount() - 1;
  const float slavePartition = slave->GetPartitionDuration();
  float written = 0.0f;
  for (int32_t j = first; j <= last; ++j) {
    bool available = false;
    KCORE::STREAM_BLOCK* block = slave->GetBlock(j, false, available);
    float blockStart = block != nullptr ? block->GetStartTime() : slavePartition * static_cast<float>(j);
    float blockEnd =
        block != nullptr ? block->GetEndTime() : std::min(slavePartition * static_cast<float>(j + 1), slaveLength);
    const float length = j == last ? duration - written : blockEnd - blockStart;
    // Only the part inside the window is used: for local times 3 to 7, a block of 2 to 4 is cut to
    // 3 to 4.
    blockEnd = std::min(blockEnd, localEnd);
    blockStart = std::max(blockStart, localStart);
    if (block == nullptr) {
      // The slave's data is missing here: neutral data keeps the time line.
      LogWarning("STREAMABLE_PARTITION_WRITER : partition %d of slave %d has no block; neutral data is written", j,
                 ObjectIdOf(m_object));
      WriteEmpty(stream, length);
      written += blockEnd - blockStart;
      continue;
    }
    // Compares the end already cut to the window: a slave 6 seconds long with a local end of 7
    // differs by 1, while one that reaches the window's end does not differ.
    if (j == slaveLast && std::fabs(localEnd - blockEnd) > TIME_EPSILON) {
      // The slave's data ends inside this window.
      block->SetCarryValue(GetCarriedValue());
      gap = true;
      full = false;
    }
    block->Write(stream, blockStart, blockEnd, length, gap, full, GetCodedFlag());
    KeepCarryData(block->GetCarryData());
    // Taken back only after Write and only when the slave's data ended early, the same case in
    // which the block was given the value.
    if (gap && !full) SetCarriedValue(block->GetCarryValue());
    written += blockEnd - blockStart;
    // Only the reference taken here is given back.
    slave->UnloadPartition(j);
  }
}

}  // namespace VYN::KCOM
