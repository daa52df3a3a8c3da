#pragma once
// An object whose data is played through time and loaded as it plays (class
// id 6, abstract): sound data, streamed and blend-shape animations and flow
// dialogs derive from it. Its data is cut into partitions of equal duration
// (the last one shorter); each loaded partition becomes a counted
// KCORE::STREAM_BLOCK made by the derived class. A player holds one block at
// a time: when its time crosses into partition k it takes k's block
// (GetBlock, which requests the partition after it ahead of need) and gives
// back the block it held before (UnloadPartition).
//
// Slave groups: a master streamable owns the partitions and its slaves take
// their data from them. Each partition of a master begins with a table of
// int32 slave offsets, and slave i's data is the sub-range from its offset to
// the next one (the last slave's to the end). The first slave drives the
// master: its requests load the master's partitions; the other slaves never
// ask for anything and receive their blocks when the master's data arrives.
// Blocks point into the master's partition data, so the master keeps a
// partition while any block of the group made from it remains: each member's
// give-back ends only its own block, and the partition goes with the group's
// last block of it. When the driving slave gives a partition back, the
// blocks of it that nobody holds go with it.
//
// Stored form: chunk "STREAMAB" v1:
//   float32 total length, float32 partition length, int32 slave count n,
//   for a dynamic object (every slave is one): int32 class id and int32
//   object id of the offset table, then the class's own header
//   (ReadStreamHeader); then n slave records: int32 class id of the slave and
//   the slave's own payload, in this same form.
// Stored image: the partition part (44 bytes), the slave vector at 44
// (elements: packed ids), the master's packed id at 56, the block vector at
// 60 (blocks live in memory only: not read, written as 0), spare 72, last
// partition 76, look-ahead 80, drives master (byte) 84, all requested
// (byte) 85, total length 88, partition length 92, start offset 96; 100
// bytes. Each streamable kind registers this layout, with its own fields
// after it, under its class id (class 6 itself is abstract: a databank
// passes its objects over).
//
// Slaves are made as new dynamic objects of their class; a class that is not
// a streamable, a slave count that the data cannot hold or records nested
// deeper than MAX_SLAVE_DEPTH are refused (reported) and end the read.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Streaming/CommunicatorPartition.h"

namespace VYN {
namespace KCORE {
class STREAM_BLOCK;
}
namespace KCOM {

class STREAMABLE_PARTITION_WRITER;

class STREAMABLE : public COMMUNICATOR_PARTITION {
 public:
  static constexpr int32_t DEFAULT_LOOK_AHEAD = 2;
  // Levels of slaves below a master that are read, distributed and walked.
  static constexpr int32_t MAX_SLAVE_DEPTH = 8;
  // The class whose presence keeps ReleaseWindow from releasing.
  static constexpr int32_t CLASS_ID_WINDOW_KEEPER = 3000;
  static constexpr uint32_t SLAVES_OFFSET = 44;
  static constexpr uint32_t MASTER_OFFSET = 56;
  static constexpr uint32_t BLOCKS_OFFSET = 60;
  static constexpr uint32_t SPARE_OFFSET = 72;
  static constexpr uint32_t LAST_PARTITION_OFFSET = 76;
  static constexpr uint32_t LOOK_AHEAD_OFFSET = 80;
  static constexpr uint32_t DRIVES_MASTER_OFFSET = 84;
  static constexpr uint32_t ALL_REQUESTED_OFFSET = 85;
  static constexpr uint32_t TOTAL_LENGTH_OFFSET = 88;
  static constexpr uint32_t PARTITION_LENGTH_OFFSET = 92;
  static constexpr uint32_t START_OFFSET_OFFSET = 96;
  static constexpr uint32_t IMAGE_SIZE = 100;

  STREAMABLE(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // UnloadAll, then the lists and references go.
  ~STREAMABLE() override;

  // ---- virtual operations ----
  // After a raw load: look-ahead 2, the partition part, then the master and
  // slave references from their packed ids.
  void InstanciateReferences(int32_t value) override;
  // Every partition and block dropped (UnloadAll), master and slaves
  // released.
  void ReleaseReferences() override;
  // Makes k's block and hands the slaves their sub-ranges.
  void OnPartitionData(int32_t k, float startTime, float endTime, const uint8_t* data, int32_t size) override;
  // Requests the first partitions (see Preload).
  virtual void Preload(int32_t priority, bool urgent);
  // The writer of this kind of data.
  virtual STREAMABLE_PARTITION_WRITER* CreatePartitionWriter() = 0;
  // Called first by UnloadAll: forwards to a loaded master this object
  // drives; derived classes stop their playback here.
  virtual void ResetStreaming();
  // A new block over the partition's data, or null.
  virtual KCORE::STREAM_BLOCK* CreateBlock(int32_t k, float startTime, float endTime, const uint8_t* data,
                                           int32_t size) = 0;
  // The class's own header inside "STREAMAB" (nothing here).
  virtual void ReadStreamHeader(KCORE::IO_STREAM& stream) {}

  // ---- playing ----
  // The partition under time t (seconds): the last one from the total
  // length on, never below 0.
  int32_t GetPartitionIndexAtTime(float time);
  // k's block with one reference added, loading k when needed (a slave that
  // does not drive its master never loads: null, available false).
  // available: the partition is there (its block may still be null).
  KCORE::STREAM_BLOCK* GetBlock(int32_t k, bool requestAhead, bool& available);
  // The resident block of k, no reference added, nothing loaded.
  KCORE::STREAM_BLOCK* FindBlock(int32_t k) const;
  // Gives back one reference to k's block.
  void UnloadPartition(int32_t k);
  // Gives back partitions k .. k + look-ahead (modulo the count).
  void ReleaseWindow(int32_t k);
  // Requests partition (look-ahead + k - 1) mod count on list 1 (and 1 when
  // that wraps to 0).
  void RequestAhead(int32_t k);
  // Loads k through the root of the driving chain (nothing for a slave that
  // does not drive its master). True when the partition is loaded or its
  // read queued.
  bool RequestPartition(int32_t k, int32_t priority, bool urgent);
  void RequestAllPartitions(int32_t priority);
  // Every block and partition of the object dropped (and of the masters it
  // drives, and of their other slaves).
  void UnloadAll();
  void DeleteResidentBlocks();

  // ---- lengths, through the master chain ----
  float GetTotalDuration();
  float GetPartitionDuration();
  int32_t GetStreamPartitionCount();
  void SetTotalDuration(float seconds) { m_totalLength = seconds; }
  void SetPartitionDuration(float seconds) { m_partitionLength = seconds; }
  void SetStartOffset(float seconds) { m_startOffset = seconds; }
  float GetStartOffset() const { return m_startOffset; }
  // n partitions ahead stay requested; lowered to the object's partition
  // count when larger. Below 1 is warned and taken as 1.
  void SetLookAhead(int32_t n);
  int32_t GetLookAhead() const { return m_lookAhead; }

  // ---- group ----
  void SetMaster(const COM_INSTANCE& master) { m_master = master; }
  const COM_INSTANCE& GetMasterHandle() const { return m_master; }
  // Null outside 0 .. count - 1.
  const COM_INSTANCE* GetSlaveHandle(int32_t i) const;
  int32_t GetSlaveCount() const { return static_cast<int32_t>(m_slaves.size()); }
  void AddSlave(const COM_INSTANCE& slave) { m_slaves.push_back(slave); }
  // The loaded master, null without one (never loads it).
  STREAMABLE* GetLoadedMaster() const;
  // Slave i when loaded, else null (never loads it).
  STREAMABLE* GetLoadedSlave(int32_t i) const;
  void SetDrivesMaster(bool on) { m_drivesMaster = on ? 1 : 0; }
  bool DrivesMaster() const { return m_drivesMaster != 0; }
  bool IsAllRequested() const { return m_allRequested != 0; }

  // ---- blocks ----
  // Rises whenever a block joins or leaves any streamable's resident list,
  // and when a streamable is made or goes: a player that found its block
  // resident may keep it without searching again while the figure stands.
  static uint32_t GetBlockListGeneration() { return s_blockListGeneration; }
  int32_t GetResidentBlockCount() const { return static_cast<int32_t>(m_blocks.size()); }
  KCORE::STREAM_BLOCK* GetResidentBlock(int32_t i) const;
  // Appends a non-null block.
  void AddBlock(KCORE::STREAM_BLOCK* block);
  void SetLastPartition(int32_t k) { m_lastPartition = k; }
  int32_t GetLastPartition() const { return m_lastPartition; }
  int32_t GetSpare() const { return m_spare; }

  // ---- hand-over between two instances of one object ----
  // Moves the blocks, the partition records and the stream state into the
  // other instance (which gives up any of its own first).
  void TransferStreamState(STREAMABLE& other);
  // Releases the offset table, master and slave references and empties the
  // block and record lists without freeing anything.
  void ClearStreamData();

  // "STREAMAB" v1.
  static void ReadStreamChunk(KCORE::IO_STREAM* stream, void* instance);
  // Destruct callback and the reader (the class is abstract: nothing
  // constructs it).
  static void RegisterChunks(CLASS_DESCRIPTOR* descriptor);
  // The descriptor of the class (the streamable kinds' parent).
  static COMMUNICATOR_PARTITION_DESCRIPTOR* GetClassDescriptor();
  // The image fields of every streamable (the kinds add theirs after them).
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 protected:
  // Reads this object's "STREAMAB" payload (slaves included, depth levels
  // below the top); false when the read had to stop.
  bool ReadStreamRecord(KCORE::IO_STREAM& stream, int32_t depth);

 private:
  // Finds k's block, the most recent first; -1 when none.
  int32_t FindBlockIndex(int32_t k) const;
  // Gives back one reference to k's block of this object; the last one
  // deletes the block. True when a block was deleted.
  bool ReleaseBlock(int32_t k);
  // The object at the top of the master chain (this without master).
  STREAMABLE* GetRoot();
  // True when a member of the group under this object has a block of k.
  bool GroupHasBlock(int32_t k, int32_t depth) const;
  // Deletes the blocks of k under this object that nobody holds.
  void DropUnheldBlocks(int32_t k, int32_t depth);
  // The root drops its record of k when no block of the group uses it.
  void ReleaseGroupPartition(int32_t k);
  void OnPartitionDataAt(int32_t k, float startTime, float endTime, const uint8_t* data, int32_t size,
                         int32_t depth);
  void ReleaseSlaves();

  static void NoteBlockListChange() { ++s_blockListGeneration; }

  static inline uint32_t s_blockListGeneration = 0;
  std::vector<COM_INSTANCE> m_slaves;
  COM_INSTANCE m_master;
  std::vector<KCORE::STREAM_BLOCK*> m_blocks;
  int32_t m_spare = 0;
  int32_t m_lastPartition = -1;
  int32_t m_lookAhead = DEFAULT_LOOK_AHEAD;
  uint8_t m_drivesMaster = 0;
  uint8_t m_allRequested = 0;
  float m_totalLength = 0.0f;
  float m_partitionLength = 0.0f;
  float m_startOffset = 0.0f;
};

}  // namespace KCOM
}  // namespace VYN
