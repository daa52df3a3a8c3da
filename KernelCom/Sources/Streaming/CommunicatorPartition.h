#pragma once
// A communicator whose bulk data is loaded partition by partition, on demand
// (class id 4). The data lies in numbered partitions behind the object's own
// data in its data file; the object's offset table (an OFFSET_PARTITION)
// says where each one starts and how long it is. Each requested partition
// gets a record, read by its own partition read task; once its data has
// arrived the record holds it in a memory stream and the derived class hears
// of it through OnPartitionData.
//
// Where partition k lies, with P the object's offset in its data file and
// L(k) = offsets[k + 1] - offsets[k]:
//   table without sizes: L(k) bytes at P + offsets[k] + 16, starting with
//     int32 index, float32 start, float32 end; the payload is the rest.
//   table with sizes: L(k) bytes at P + offsets[k] + 2048, read straight
//     into a 64-byte aligned buffer, starting with the 16-byte header {index,
//     start, end, 0}; the payload is the sizes[k] - 16 bytes after it.
// A partition must lie inside the object's catalogue entry; a request for a
// partition outside the table or outside the entry is refused (reported).
//
// Requests on list 0 wait (pumping the read tasks) until the partition has
// arrived; a read that ends without delivering (a failed transfer) ends the
// wait with a failure report and the record goes, so that no caller hangs.
// Lists 1 and 2 never wait.
//
// Stored image: the communicator header (20 bytes), the writer pointer at
// 20 (export only: not read, written as 0), the offset table's packed id at
// 24, the record vector at 28 (records live in memory only: not read,
// written as 0) and the flags at 40; 44 bytes.
//
// Chunks: "PARTITIO" v1 (nothing: the first chunk, which holds the partition
// blocks and is not read by the object read), "PARTOFFS" v1 (class id and
// object id of the offset table) and v2 (the same and two location words
// that the located table must have).

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/Streaming/PartitionRecord.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class MEM_STREAM;
}
namespace KCOM {

class COMMUNICATOR_PARTITION_DESCRIPTOR;
class OFFSET_PARTITION;
class PARTITION_WRITER;
class READ_PARTITION;

class COMMUNICATOR_PARTITION : public COMMUNICATOR {
 public:
  // Flags bit 0: data arrived for a partition that has no record.
  static constexpr uint32_t FLAG_UNEXPECTED_DATA = 0x1;
  // Room between the object's data offset and offsets[0].
  static constexpr int32_t UNSIZED_PARTITION_BASE = 16;
  static constexpr int32_t SIZED_PARTITION_BASE = 2048;
  static constexpr int32_t BUFFER_ALIGNMENT = 64;
  static constexpr uint32_t OFFSET_TABLE_OFFSET = 24;
  static constexpr uint32_t RECORDS_OFFSET = 28;
  static constexpr uint32_t FLAGS_OFFSET = 40;
  static constexpr uint32_t IMAGE_SIZE = 44;

  COMMUNICATOR_PARTITION(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Drops every record, deletes an attached writer and releases the offset
  // table reference.
  ~COMMUNICATOR_PARTITION() override;

  // ---- virtual operations ----
  // After a raw load: the offset table from its packed id, no records; a
  // databank object's handle is located in its database (where the
  // partitions are read), "Missing DATA" shown when it cannot be.
  void InstanciateReferences(int32_t value) override;
  // Drops every record.
  void ReleaseReferences() override;
  // The data of one partition, from its read task (size bytes at buffer).
  virtual void OnPartitionRead(READ_PARTITION* task, const uint8_t* buffer, int32_t size);
  // A partition's payload has arrived (empty here).
  virtual void OnPartitionData(int32_t k, float startTime, float endTime, const uint8_t* data, int32_t size) {}

  // ---- partitions ----
  // Requests partition k on read list priority (0, 1 or 2); list 0 waits
  // until it has arrived. True when the partition is loaded or its read is
  // queued; false when the request is refused or the wait failed.
  bool LoadPartition(int32_t k, int32_t priority, bool urgent);
  // The offset table's count (the table is loaded when needed); 0 without.
  int32_t GetPartitionCount();
  // The offset table, loaded when needed; null without (or of another kind).
  OFFSET_PARTITION* GetOffsetTable();
  bool IsPartitionLoaded(int32_t k) const;
  // Partition 0 loaded and, when there are several, partition 1 too.
  bool AreFirstPartitionsLoaded();
  bool HasSeveralRecords() const { return m_records.size() >= 2; }
  // Position of k's record, -1 when none.
  int32_t FindLoadedRecord(int32_t k) const;
  void UnloadPartitionByKey(int32_t k);
  // Drops the record at that position: its data freed, a pending read
  // cancelled (the read then owns and frees its buffer and never delivers).
  void UnloadPartitionAt(int32_t position);
  // Every record, last first.
  void UnloadAllPartitions();
  // The stream of k's record (null when none or not arrived) and its times.
  KCORE::MEM_STREAM* GetPartitionInfo(int32_t k, float& startTime, float& endTime) const;
  KCORE::MEM_STREAM* GetPartitionStream(int32_t k) const;
  void MarkBlockMade(int32_t k);
  void MarkPartitionUsed(int32_t k);

  // ---- records by position (positions outside give 0, null or false) ----
  int32_t GetRecordCount() const { return static_cast<int32_t>(m_records.size()); }
  int32_t GetRecordPartition(int32_t position) const;
  bool IsRecordLoaded(int32_t position) const;
  bool IsRecordBlockMade(int32_t position) const;
  bool IsRecordUsed(int32_t position) const;
  KCORE::MEM_STREAM* GetRecordStream(int32_t position) const;
  float GetRecordStartTime(int32_t position) const;
  float GetRecordEndTime(int32_t position) const;

  // ---- offset table ----
  void SetOffsetTable(const COM_INSTANCE& table) { m_offsetTable = table; }
  const COM_INSTANCE& GetOffsetTableReference() const { return m_offsetTable; }
  COM_INSTANCE& GetOffsetTableReference() { return m_offsetTable; }
  // int32 class id, int32 object id; bound only for a stored object (own
  // object id above 0). False when the stream is cut short.
  bool ReadOffsetReference(KCORE::IO_STREAM& stream);
  // The same with two location words that the located table must have.
  bool ReadCheckedOffsetReference(KCORE::IO_STREAM& stream);

  // ---- export ----
  // Attaches the writer (the object owns it); a different writer attached
  // before is deleted.
  void SetWriter(PARTITION_WRITER* writer);
  PARTITION_WRITER* GetWriter() const { return m_writer; }
  void DeleteWriter();

  // ---- state ----
  void SetUnexpectedDataFlag(bool on);
  uint32_t GetPartitionFlags() const { return m_flags; }
  // Copies the records (field by field) and the flags into other, another
  // instance of the same object. Records whose read is pending are not
  // handed over: the read is cancelled and the record dropped, and the
  // receiver asks again when it needs the partition.
  void CopyPartitionState(COMMUNICATOR_PARTITION& other);
  // Releases the offset-table reference and empties the records without
  // freeing anything (they now belong to the instance that received them).
  void ClearPartitionState();

  // Bytes of the engine heap held by the aligned buffers of all records.
  static int32_t GetStreamingMemory();

  // The chunk readers.
  static void ReadPartitionChunk(KCORE::IO_STREAM* stream, void* instance);
  static void ReadOffsetsV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadOffsetsV2(KCORE::IO_STREAM* stream, void* instance);
  // Construct and destruct callbacks and the readers.
  static void RegisterChunks(CLASS_DESCRIPTOR* descriptor);
  // The descriptor of the class (the parent of the streamable classes).
  static COMMUNICATOR_PARTITION_DESCRIPTOR* GetClassDescriptor();
  // The image fields of the class (derived classes add theirs after them).
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 protected:
  PARTITION_RECORD* FindRecord(int32_t k);
  const PARTITION_RECORD* FindRecord(int32_t k) const;

 private:
  // "%s(%d)::%s(%d) Partition %d" of the object and k.
  VYN_STRING MakeLoadingName(int32_t k) const;
  // Pumps the read tasks until k's record is loaded; false (reported, the
  // record dropped) when its read ended without data or the record went.
  bool WaitForPartition(int32_t k);
  // Drops a record whose read is known to be gone (its data never came).
  void ForgetRecordAt(size_t position);

  PARTITION_WRITER* m_writer = nullptr;
  COM_INSTANCE m_offsetTable;
  std::vector<PARTITION_RECORD> m_records;
  uint32_t m_flags = 0;
};

}  // namespace KCOM
}  // namespace VYN
