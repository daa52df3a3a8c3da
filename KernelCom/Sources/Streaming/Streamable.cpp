/*
 * Turns the partitions of a streamed object into blocks for playing and shares them within a group
 * of a master and its slaves. Requests climb from a driving slave to the root, which loads the
 * partition; the data then comes down, each object making its own block and passing ranges of the
 * data to its slaves. Blocks are reference counted, and the root drops a partition's data once no
 * loaded member of the group has a block for it. Groups are built by reading nested slave records
 * from a chunk.
 */
#include "KernelCom/Sources/Streaming/Streamable.h"

#include <algorithm>
#include <cstring>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Streaming/StreamBlock.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCOM {

namespace {

void InitStreamableClass(CLASS_DESCRIPTOR* descriptor) { STREAMABLE::RegisterChunks(descriptor); }

COMMUNICATOR_PARTITION_DESCRIPTOR s_streamableDescriptor(VYN_STRING(""), CLASS_ID_STREAMABLE, nullptr,
                                                         static_cast<int32_t>(sizeof(STREAMABLE)),
                                                         InitStreamableClass, VYN_STRING("a Streamable object"),
                                                         COMMUNICATOR_PARTITION::GetClassDescriptor());

// The class is abstract: each streamable kind destroys its own objects.
int32_t DestructNothing(void*, void*, void*) { return 0; }

// Longest master chain walked (a chain that loops ends the walk).
constexpr int32_t MAX_CHAIN = 64;
// Bytes of the smallest slave record: class id, two lengths, slave count.
constexpr int32_t MIN_SLAVE_RECORD = 16;

int32_t StreamableBytesLeft(KCORE::IO_STREAM& stream) { return stream.GetSize() - stream.GetPos(); }

int32_t StreamableObjectIdOf(const COMMUNICATOR* object) {
  return object->GetHandle() != nullptr ? object->GetHandle()->GetObjectId() : 0;
}

// The streamable a reference points to when it is loaded; never loads.
STREAMABLE* LoadedStreamable(const COM_INSTANCE& reference) {
  COM_HANDLE* handle = reference.GetHandle();
  // IsLoaded is only called on a handle that IsHandleAddress has accepted, so the order of these
  // tests matters.
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle) || !handle->IsLoaded()) return nullptr;
  // Told by the class descriptor (a player asks every frame).
  return IsOfClass(handle->GetInstance(), CLASS_ID_STREAMABLE) ? static_cast<STREAMABLE*>(handle->GetInstance())
                                                                : nullptr;
}

}  // namespace

COMMUNICATOR_PARTITION_DESCRIPTOR* STREAMABLE::GetClassDescriptor() { return &s_streamableDescriptor; }

void STREAMABLE::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<STREAMABLE>;
  // The base class adds its fields first. The resident blocks have no field here: they are made at
  // run time from partition data.
  COMMUNICATOR_PARTITION::BuildImageLayout(layout);
  layout.AddField(FIELDS::Vector<&STREAMABLE::m_slaves, &DATA_BANK_IMAGE::ReferenceElementLayout>(SLAVES_OFFSET));
  layout.AddField(DATA_BANK_IMAGE::ReferenceField<STREAMABLE, &STREAMABLE::m_master>(MASTER_OFFSET));
  layout.AddField(FIELDS::Value<&STREAMABLE::m_spare>(SPARE_OFFSET));
  layout.AddField(FIELDS::Value<&STREAMABLE::m_lastPartition>(LAST_PARTITION_OFFSET));
  layout.AddField(FIELDS::Value<&STREAMABLE::m_lookAhead>(LOOK_AHEAD_OFFSET));
  layout.AddField(FIELDS::Value<&STREAMABLE::m_drivesMaster>(DRIVES_MASTER_OFFSET));
  layout.AddField(FIELDS::Value<&STREAMABLE::m_allRequested>(ALL_REQUESTED_OFFSET));
  layout.AddField(FIELDS::Value<&STREAMABLE::m_totalLength>(TOTAL_LENGTH_OFFSET));
  layout.AddField(FIELDS::Value<&STREAMABLE::m_partitionLength>(PARTITION_LENGTH_OFFSET));
  layout.AddField(FIELDS::Value<&STREAMABLE::m_startOffset>(START_OFFSET_OFFSET));
}

namespace {
const KCORE::REGISTERED_IMAGE_LAYOUT s_streamableImage(KCORE::IMAGE_FAMILY_CLASS, CLASS_ID_STREAMABLE,
                                                       STREAMABLE::IMAGE_SIZE, "STREAMABLE",
                                                       &STREAMABLE::BuildImageLayout);
}  // namespace

void STREAMABLE::RegisterChunks(CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(nullptr, &DestructNothing);
  descriptor->AddChunkReader("STREAMAB", 1, &STREAMABLE::ReadStreamChunk);
}

STREAMABLE::STREAMABLE(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR_PARTITION(descriptor, handle) {
  // The methods here that change m_blocks also call NoteBlockListChange; new code that edits the
  // list has to do the same.
  NoteBlockListChange();
}

STREAMABLE::~STREAMABLE() {
  NoteBlockListChange();
  // Needs the master and slave references, which it follows to unload the group, so it runs before
  // they are cleared.
  UnloadAll();
  // Taken out first: a slave that goes with its reference finds no list
  // being torn down here.
  std::vector<COM_INSTANCE> slaves;
  slaves.swap(m_slaves);
  slaves.clear();
  m_master.Clear();
}

// ---- virtual operations ----

void STREAMABLE::InstanciateReferences(int32_t value) {
  // Overwrites whatever look-ahead was decoded from an image or set before.
  m_lookAhead = DEFAULT_LOOK_AHEAD;
  COMMUNICATOR_PARTITION::InstanciateReferences(value);
  m_master.InstanciateFromPackedID();
  for (COM_INSTANCE& slave : m_slaves) slave.InstanciateFromPackedID();
}

void STREAMABLE::ReleaseReferences() {
  // Comes before the references are cleared because it walks the group through them. The entries
  // of m_slaves stay in place below, only emptied.
  UnloadAll();
  COMMUNICATOR_PARTITION::ReleaseReferences();
  m_master.Clear();
  for (COM_INSTANCE& slave : m_slaves) slave.Clear();
}

void STREAMABLE::OnPartitionData(int32_t k, float startTime, float endTime, const uint8_t* data, int32_t size) {
  OnPartitionDataAt(k, startTime, endTime, data, size, 0);
}

void STREAMABLE::OnPartitionDataAt(int32_t k, float startTime, float endTime, const uint8_t* data, int32_t size,
                                   int32_t depth) {
  // The object's own block is made from the whole data, slave offsets included, and before those
  // offsets are checked, so a bad offset table costs only the slaves their data. With slaves, the
  // data begins with one int32 offset per slave, counted from the start of the data. For two
  // slaves, 100 bytes and offsets 8 and 40, slave 0 gets 32 bytes from 8 and slave 1 gets 60 bytes
  // from 40.
  AddBlock(CreateBlock(k, startTime, endTime, data, size));
  const int32_t n = GetSlaveCount();
  if (n == 0) return;
  if (depth >= MAX_SLAVE_DEPTH) {
    LogWarning("STREAMABLE : the slaves of %d lie deeper than %d levels; the deeper ones get no data",
               StreamableObjectIdOf(this), MAX_SLAVE_DEPTH);
    return;
  }
  // The product is formed in 64 bits so that a large slave count cannot overflow and pass the
  // test.
  if (data == nullptr || size < 0 || static_cast<int64_t>(n) * 4 > size) {
    LogWarning("STREAMABLE : partition %d of %d has no room for its %d slave offsets; its slaves get no data", k,
               StreamableObjectIdOf(this), n);
    return;
  }
  std::vector<int32_t> offsets(static_cast<size_t>(n));
  // Copied rather than read in place, since a nested slave's data starts wherever its master's
  // offset puts it and need not be aligned for int32.
  std::memcpy(offsets.data(), data, offsets.size() * sizeof(int32_t));
  // Each slave's range must lie in the data and not pass the next one's.
  for (int32_t i = 0; i < n; ++i) {
    // All ranges are checked before any slave is served, so a bad table never leaves the group
    // partly supplied.
    const int32_t next = i + 1 < n ? offsets[static_cast<size_t>(i) + 1] : size;
    const int32_t offset = offsets[static_cast<size_t>(i)];
    if (offset < 0 || offset > next || next > size) {
      LogWarning("STREAMABLE : partition %d of %d gives slave %d the range %d to %d of %d bytes; its slaves get no "
                 "data",
                 k, StreamableObjectIdOf(this), i, offset, next, size);
      return;
    }
  }
  // The slave count is asked again on each pass, so the loop ends early if the list shrinks while
  // a slave handles its data. A slave that is not loaded is skipped without disturbing the ranges
  // of the others.
  for (int32_t i = 0; i < n && i < GetSlaveCount(); ++i) {
    STREAMABLE* slave = GetLoadedSlave(i);
    if (slave == nullptr) continue;
    const int32_t offset = offsets[static_cast<size_t>(i)];
    const int32_t next = i + 1 < n ? offsets[static_cast<size_t>(i) + 1] : size;
    slave->OnPartitionDataAt(k, startTime, endTime, data + offset, next - offset, depth + 1);
  }
}

void STREAMABLE::Preload(int32_t priority, bool urgent) {
  COM_HANDLE* handle = GetHandle();
  if ((handle != nullptr && handle->IsDynamicObject()) || FILES_MANAGER::IsNoPreload()) return;
  const bool hasMaster = !m_master.IsNull();
  STREAMABLE* master = GetLoadedMaster();
  // In a group only the driving slave preloads, through its master; the other slaves get their
  // share when that data is handed down.
  if (hasMaster && (!DrivesMaster() || master == nullptr)) return;
  const int32_t count = GetStreamPartitionCount();
  // At least three partitions are asked for: a look-ahead of 1 gives 3, one of 4 gives 5. The loop
  // also stops at the partition count.
  const int32_t first = std::max(m_lookAhead + 1, 3);
  for (int32_t i = 0; i < first && i < count; ++i) {
    if (hasMaster) {
      master->RequestPartition(i, priority, urgent);
    } else {
      LoadPartition(i, priority, urgent);
    }
  }
}

void STREAMABLE::ResetStreaming() {
  // Resets nothing at this level; the call only climbs from a driving slave to its master and ends
  // at the first object that drives none.
  if (!DrivesMaster()) return;
  if (STREAMABLE* master = GetLoadedMaster()) master->ResetStreaming();
}

// ---- playing ----

int32_t STREAMABLE::GetPartitionIndexAtTime(float time) {
  // With a total of 10, a partition length of 2 and 5 partitions, time 5 gives 2.5 and so
  // partition 2, time 10 gives the last partition, 4, and a negative time gives 0.
  const float total = GetTotalDuration();
  const float length = GetPartitionDuration();
  const int32_t count = GetStreamPartitionCount();
  const int32_t last = std::max(count - 1, 0);
  if (time >= total) return last;
  // The comparisons are negated so that a NaN time or length also ends here with 0 instead of
  // reaching the division.
  if (!(length > 0.0f) || !(time > 0.0f)) return 0;
  const double index = static_cast<double>(time) / static_cast<double>(length);
  if (count > 0 && index >= static_cast<double>(last)) return last;
  // Without partitions the clamp above does not apply, and converting a double beyond the int32
  // range would be undefined.
  if (index >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(index);
}

KCORE::STREAM_BLOCK* STREAMABLE::GetBlock(int32_t k, bool requestAhead, bool& available) {
  // A returned block carries a reference taken for the caller, which ReleaseBlock or
  // UnloadPartition gives back. When the block is not resident, available reports the result of
  // the request, and the block may still be null.
  available = false;
  const int32_t i = FindBlockIndex(k);
  if (i >= 0) {
    KCORE::STREAM_BLOCK* block = m_blocks[static_cast<size_t>(i)];
    block->AddRef();
    available = true;
    if (requestAhead) RequestAhead(k);
    return block;
  }
  // A slave that does not drive its master requests nothing; its block appears when the group's
  // data arrives.
  if (!m_master.IsNull() && !DrivesMaster()) return nullptr;
  available = RequestPartition(k, 0, false);
  // The list is searched again because the request may already have delivered the partition and
  // added its block.
  KCORE::STREAM_BLOCK* block = FindBlock(k);
  if (block != nullptr) block->AddRef();
  if (requestAhead) RequestAhead(k);
  return block;
}

KCORE::STREAM_BLOCK* STREAMABLE::FindBlock(int32_t k) const {
  // Takes no reference, unlike GetBlock, so the pointer is good only while the block stays in the
  // list.
  const int32_t i = FindBlockIndex(k);
  return i >= 0 ? m_blocks[static_cast<size_t>(i)] : nullptr;
}

int32_t STREAMABLE::FindBlockIndex(int32_t k) const {
  // Searched from the back: if two blocks have the same partition index, the one added last is
  // found.
  for (int32_t i = GetResidentBlockCount() - 1; i >= 0; --i)
    if (m_blocks[static_cast<size_t>(i)]->GetPartitionIndex() == k) return i;
  return -1;
}

bool STREAMABLE::ReleaseBlock(int32_t k) {
  const int32_t i = FindBlockIndex(k);
  if (i < 0) return false;
  KCORE::STREAM_BLOCK* block = m_blocks[static_cast<size_t>(i)];
  // With two references one is given back and the block stays; with one or none it is deleted. The
  // result is true only when the block is gone, which tells UnloadPartition to look at the group's
  // data.
  if (block->GetRefCount() > 1) {
    block->Release();
    return false;
  }
  m_blocks.erase(m_blocks.begin() + i);
  NoteBlockListChange();
  delete block;
  return true;
}

void STREAMABLE::UnloadPartition(int32_t k) {
  // An object without a master, or a slave that does not drive, gives up only its own block. The
  // group's data is then looked at only if that block was really deleted.
  if (m_master.IsNull() || !DrivesMaster()) {
    // A block that goes may have been the last of the group's blocks that
    // use the partition.
    if (ReleaseBlock(k)) ReleaseGroupPartition(k);
    return;
  }
  // The driving slave: the partition goes for the group, but only with the
  // blocks that nobody holds any more.
  ReleaseBlock(k);
  // Starts at the direct master and works down through its loaded slaves, this one included.
  if (STREAMABLE* master = GetLoadedMaster()) master->DropUnheldBlocks(k, 0);
  ReleaseGroupPartition(k);
}

void STREAMABLE::DropUnheldBlocks(int32_t k, int32_t depth) {
  const int32_t i = FindBlockIndex(k);
  // Only a block with no references goes, whereas ReleaseBlock also gives up the caller's own. The
  // depth limit below ends the descent even if slaves refer to each other in a loop.
  if (i >= 0 && m_blocks[static_cast<size_t>(i)]->GetRefCount() <= 0) {
    KCORE::STREAM_BLOCK* block = m_blocks[static_cast<size_t>(i)];
    m_blocks.erase(m_blocks.begin() + i);
    NoteBlockListChange();
    delete block;
  }
  if (depth >= MAX_SLAVE_DEPTH) return;
  for (int32_t s = 0; s < GetSlaveCount(); ++s)
    if (STREAMABLE* slave = GetLoadedSlave(s)) slave->DropUnheldBlocks(k, depth + 1);
}

bool STREAMABLE::GroupHasBlock(int32_t k, int32_t depth) const {
  // A block counts even when nobody holds a reference to it; being in the list is enough.
  if (FindBlockIndex(k) >= 0) return true;
  if (depth >= MAX_SLAVE_DEPTH) return false;
  for (int32_t s = 0; s < GetSlaveCount(); ++s)
    if (STREAMABLE* slave = GetLoadedSlave(s))
      if (slave->GroupHasBlock(k, depth + 1)) return true;
  return false;
}

void STREAMABLE::ReleaseGroupPartition(int32_t k) {
  STREAMABLE* root = GetRoot();
  // The root keeps the partition data for the whole group, and the blocks were made from pointers
  // into it, so it is unloaded only when no loaded member has a block for k.
  if (!root->GroupHasBlock(k, 0)) root->UnloadPartitionByKey(k);
}

void STREAMABLE::ReleaseWindow(int32_t k) {
  // Releases nothing while a class with this id is registered.
  if (FindClassDescriptor(CLASS_ID_WINDOW_KEEPER) != nullptr) return;
  const int32_t count = GetStreamPartitionCount();
  if (count <= 0) return;
  // The window wraps round the end of the data: with 10 partitions, a look-ahead of 3 and k = 8 it
  // covers 8, 9, 0 and 1. The 64-bit counter keeps the sum from overflowing, and adding count
  // before the second remainder brings a negative index into range.
  for (int64_t i = k; i <= static_cast<int64_t>(k) + m_lookAhead; ++i)
    UnloadPartition(static_cast<int32_t>(((i % count) + count) % count));
}

void STREAMABLE::RequestAhead(int32_t k) {
  const int32_t count = GetStreamPartitionCount();
  if (count <= 0 || m_lookAhead < 1) return;
  // Only the far end of the window is asked for, so a player moving one partition at a time fills
  // it step by step. With 10 partitions and a look-ahead of 3, k = 5 asks for 7; k = 8 wraps to 0,
  // and partition 1 is then requested as well unless there is only one partition. A look-ahead of
  // 1 gives k itself.
  int64_t ahead = (static_cast<int64_t>(m_lookAhead) + k - 1) % count;
  if (ahead < 0) ahead += count;
  const int32_t p = static_cast<int32_t>(ahead);
  if (m_master.IsNull()) {
    LoadPartition(p, 1, true);
  } else if (DrivesMaster()) {
    RequestPartition(p, 1, true);
  } else {
    return;
  }
  // At the end of the data the start is brought in for a looping player.
  if (p == 0 && count != 1) RequestPartition(1, 1, true);
}

bool STREAMABLE::RequestPartition(int32_t k, int32_t priority, bool urgent) {
  // Climbs to the object without a master and loads there. Each link on the way must be a driving
  // one with a loaded master, otherwise the request is refused; the depth limit ends a chain that
  // loops.
  STREAMABLE* at = this;
  for (int32_t depth = 0; !at->m_master.IsNull(); ++depth) {
    if (!at->DrivesMaster() || depth >= MAX_CHAIN) return false;
    STREAMABLE* master = at->GetLoadedMaster();
    if (master == nullptr) return false;
    at = master;
  }
  return at->LoadPartition(k, priority, urgent);
}

void STREAMABLE::RequestAllPartitions(int32_t priority) {
  // Set whether or not the requests succeed. In a slave that does not drive its master each of
  // them is refused.
  m_allRequested = 1;
  const int32_t count = GetStreamPartitionCount();
  for (int32_t i = 0; i < count; ++i) RequestPartition(i, priority, false);
}

void STREAMABLE::UnloadAll() {
  // This object's blocks go in any case. The climb then goes on only through driving slaves, so a
  // slave that does not drive leaves the rest of the group and the partition data alone.
  ResetStreaming();
  DeleteResidentBlocks();
  STREAMABLE* at = this;
  for (int32_t depth = 0; !at->m_master.IsNull(); ++depth) {
    STREAMABLE* master = at->GetLoadedMaster();
    if (!at->DrivesMaster() || master == nullptr || depth >= MAX_CHAIN) return;
    at = master;
    at->ResetStreaming();
    at->DeleteResidentBlocks();
  }
  for (int32_t s = 0; s < at->GetSlaveCount(); ++s) {
    STREAMABLE* slave = at->GetLoadedSlave(s);
    // A driving slave is passed over because its own UnloadAll would climb back to this object and
    // recurse without end. The others stop after deleting their own blocks.
    if (slave != nullptr && !slave->DrivesMaster()) slave->UnloadAll();
  }
  // The partition data goes after the blocks deleted above, which were made from it.
  at->UnloadAllPartitions();
}

void STREAMABLE::DeleteResidentBlocks() {
  // Deletes the blocks whatever their reference counts, so no caller may go on using one it got
  // earlier. The list is emptied first, so it holds no dead pointers while the blocks are being
  // destroyed.
  std::vector<KCORE::STREAM_BLOCK*> blocks;
  blocks.swap(m_blocks);
  NoteBlockListChange();
  for (KCORE::STREAM_BLOCK* block : blocks) delete block;
}

// ---- lengths ----

STREAMABLE* STREAMABLE::GetRoot() {
  // Follows loaded masters whether or not the links drive. An object whose master is not loaded
  // counts as its own root; a chain that comes back to the start stops there, and other loops end
  // at the depth limit.
  STREAMABLE* at = this;
  for (int32_t depth = 0; depth < MAX_CHAIN; ++depth) {
    STREAMABLE* master = at->GetLoadedMaster();
    if (master == nullptr || master == this) break;
    at = master;
  }
  return at;
}

// While its master is loaded, a slave's own recorded length is ignored in favour of the root's.
float STREAMABLE::GetTotalDuration() { return GetRoot()->m_totalLength; }

float STREAMABLE::GetPartitionDuration() { return GetRoot()->m_partitionLength; }

int32_t STREAMABLE::GetStreamPartitionCount() { return GetRoot()->GetPartitionCount(); }

void STREAMABLE::SetLookAhead(int32_t n) {
  if (n < 1) {
    LogWarning("STREAMABLE::SetLookAhead : %d partitions ahead is refused for %d; 1 is taken", n,
               StreamableObjectIdOf(this));
    n = 1;
  }
  const int32_t count = GetPartitionCount();
  // With 4 partitions a value of 9 becomes 4. While the partition count is still 0 there is no
  // upper bound and n is kept.
  m_lookAhead = count > 0 && n > count ? count : n;
}

// ---- group ----

const COM_INSTANCE* STREAMABLE::GetSlaveHandle(int32_t i) const {
  return i >= 0 && i < GetSlaveCount() ? &m_slaves[static_cast<size_t>(i)] : nullptr;
}

STREAMABLE* STREAMABLE::GetLoadedMaster() const { return LoadedStreamable(m_master); }

STREAMABLE* STREAMABLE::GetLoadedSlave(int32_t i) const {
  return i >= 0 && i < GetSlaveCount() ? LoadedStreamable(m_slaves[static_cast<size_t>(i)]) : nullptr;
}

void STREAMABLE::ReleaseSlaves() {
  // The references are given back when the local list goes out of scope, by which time m_slaves is
  // already empty.
  std::vector<COM_INSTANCE> slaves;
  slaves.swap(m_slaves);
}

// ---- blocks ----

KCORE::STREAM_BLOCK* STREAMABLE::GetResidentBlock(int32_t i) const {
  return i >= 0 && i < GetResidentBlockCount() ? m_blocks[static_cast<size_t>(i)] : nullptr;
}

void STREAMABLE::AddBlock(KCORE::STREAM_BLOCK* block) {
  if (block == nullptr) return;
  // From here on the list owns the block and deletes it.
  m_blocks.push_back(block);
  NoteBlockListChange();
}

// ---- hand-over ----

void STREAMABLE::TransferStreamState(STREAMABLE& other) {
  // Handing over to itself would delete the very blocks to be moved.
  if (&other == this) return;
  // Emptying the other list first means the swap leaves this object with no blocks, so each block
  // keeps a single owner.
  other.DeleteResidentBlocks();
  other.m_blocks.swap(m_blocks);
  NoteBlockListChange();
  other.m_spare = m_spare;
  other.m_lastPartition = m_lastPartition;
  other.m_startOffset = m_startOffset;
  CopyPartitionState(other);
}

void STREAMABLE::ClearStreamData() {
  ClearPartitionState();
  m_master.Clear();
  for (COM_INSTANCE& slave : m_slaves) slave.Clear();
  // Only forgets the pointers and deletes nothing: the blocks must have been handed over before,
  // as TransferStreamState does.
  m_blocks.clear();
  NoteBlockListChange();
}

// ---- "STREAMAB" ----

void STREAMABLE::ReadStreamChunk(KCORE::IO_STREAM* stream, void* instance) {
  // The untyped pointer is first taken as a COMMUNICATOR, which gives dynamic_cast a class from
  // which to check the real type.
  auto* object = dynamic_cast<STREAMABLE*>(static_cast<COMMUNICATOR*>(instance));
  if (object == nullptr) return;
  if (stream == nullptr) {
    LogWarning("STREAMABLE : \"STREAMAB\" of %d has no data; it is not read", StreamableObjectIdOf(object));
    return;
  }
  object->ReadStreamRecord(*stream, 0);
}

bool STREAMABLE::ReadStreamRecord(KCORE::IO_STREAM& stream, int32_t depth) {
  const int32_t objectId = StreamableObjectIdOf(this);
  // A record is the total length, the partition length and the slave count (12 bytes), for a
  // dynamic object also the offset reference and stream header, then for each slave its class id
  // and its own record in the same form. Reading stops at the first flaw, and slaves added up to
  // then stay in the list.
  if (depth > MAX_SLAVE_DEPTH) {
    LogWarning("STREAMABLE : \"STREAMAB\" of %d nests slaves deeper than %d levels", objectId, MAX_SLAVE_DEPTH);
    return false;
  }
  if (StreamableBytesLeft(stream) < 12) {
    LogWarning("STREAMABLE : \"STREAMAB\" of %d is cut short", objectId);
    return false;
  }
  int32_t count = 0;
  stream.GetFloat(m_totalLength);
  stream.GetFloat(m_partitionLength);
  stream.GetInt(count);
  if (GetHandle() != nullptr && GetHandle()->IsDynamicObject()) {
    if (!ReadOffsetReference(stream)) return false;
    ReadStreamHeader(stream);
  }
  // Slaves of an earlier read go before the count is checked, so a refused count leaves none.
  ReleaseSlaves();
  // Bounds the loop by what the stream can hold: 40 bytes left allow at most 2 slaves. Dividing
  // the bytes avoids the overflow that multiplying the count could cause.
  if (count < 0 || count > StreamableBytesLeft(stream) / MIN_SLAVE_RECORD) {
    LogWarning("STREAMABLE : \"STREAMAB\" of %d announces %d slaves in %d bytes", objectId, count,
                  StreamableBytesLeft(stream));
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    if (StreamableBytesLeft(stream) < 4) {
      LogWarning("STREAMABLE : \"STREAMAB\" of %d is cut short at slave %d", objectId, i);
      return false;
    }
    int32_t classId = 0;
    stream.GetInt(classId);
    COMMUNICATOR_DESCRIPTOR* descriptor = FindCommunicatorDescriptor(classId);
    if (descriptor == nullptr || !descriptor->IsKindOf(CLASS_ID_STREAMABLE)) {
      LogWarning("STREAMABLE : slave %d of %d has class %d, which is no streamable class", i, objectId, classId);
      return false;
    }
    COM_INSTANCE slave(descriptor->CreateInstance(nullptr));
    STREAMABLE* object = LoadedStreamable(slave);
    if (object == nullptr) {
      LogWarning("STREAMABLE : slave %d of %d (class %d) could not be made", i, objectId, classId);
      return false;
    }
    m_slaves.push_back(slave);
    object->SetMaster(COM_INSTANCE(this));
    // The first slave drives the master and the others do not, so requests for the group come from
    // one place.
    object->SetDrivesMaster(i == 0);
    // The slave's record follows its class id directly and may contain slaves of its own; its
    // length is not stored ahead, so after a failure the start of the next slave is unknown and
    // the whole read ends.
    if (!object->ReadStreamRecord(stream, depth + 1)) return false;
  }
  return true;
}

}  // namespace VYN::KCOM
