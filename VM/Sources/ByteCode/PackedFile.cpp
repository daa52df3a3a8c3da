/*
 * Loads script classes in groups from one packed file. Open reads the boot part and the group
 * table through a stream, then loads the first group at once. A group passes through two stages:
 * StartRead queues a task that fills the group's buffer, and LoadGroupNow waits for it, parses the
 * buffer with ReadGroup and frees it. RequestGroup and PrefetchClass start only the first stage,
 * so a later LoadGroupNow finds the read under way or done. Tasks hold pointers to groups inside
 * m_entries, so the entries must not be moved or destroyed while a task is attached.
 */
#include "VM/Sources/ByteCode/PackedFile.h"

#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/ByteCode/ByteCodeInput.h"
#include "VM/Sources/Class/ClassVm.h"

namespace VYN::VM {

namespace PackedState {
BYTE_CODE_PACKED_FILE* s_instance = nullptr;
// Set once ReadHeader has accepted the group table; cleared by Release or when the first group
// does not load.
bool s_packedMode = false;
bool s_forced = false;
// Upper bound of files-manager steps while a pending read is cancelled.
constexpr int32_t CANCEL_STEPS = 100000;
}  // namespace PackedState

// m_buffer points into the m_rawBuffer allocation, so only the raw pointer is deleted and both are
// cleared together.
void BYTE_CODE_GROUP::FreeBuffer() {
  delete[] m_rawBuffer;
  m_rawBuffer = nullptr;
  m_buffer = nullptr;
  m_bufferLength = 0;
}

// The link runs both ways: the group's m_pending is set here and cleared by the destructor or
// Detach, so a null m_pending means that no task will write into the group's buffer.
READ_BCGROUP::READ_BCGROUP(KCORE::FILE_ABC* file, BYTE_CODE_GROUP* group) : m_file(file), m_group(group) {
  group->m_pending = this;
}

READ_BCGROUP::~READ_BCGROUP() {
  if (m_group) m_group->m_pending = nullptr;
  delete[] m_ownedBuffer;
}

void READ_BCGROUP::OnRead() {
  // A detached task has no group left to report to.
  if (!m_group) return;
  if (HasData())
    m_group->m_flags |= BYTE_CODE_GROUP::FLAG_DATA_READ;
  else
    m_group->m_readFailed = true;
}

// Hands the buffer from the group to the task, whose destructor then frees it, so a late read
// still writes into live memory. The group's pointers are cleared so that its FreeBuffer cannot
// delete the same block, and m_group is cleared last because the lines before go through it.
void READ_BCGROUP::Detach() {
  if (!m_group) return;
  SetCancelled(true);
  m_ownedBuffer = m_group->m_rawBuffer;
  m_group->m_rawBuffer = nullptr;
  m_group->m_buffer = nullptr;
  m_group->m_bufferLength = 0;
  m_group->m_pending = nullptr;
  m_group = nullptr;
}

BYTE_CODE_PACKED_FILE& BYTE_CODE_PACKED_FILE::Instance() {
  if (!PackedState::s_instance) PackedState::s_instance = new BYTE_CODE_PACKED_FILE();
  return *PackedState::s_instance;
}

void BYTE_CODE_PACKED_FILE::Release() {
  if (PackedState::s_instance) {
    // Must come before the close: for a task that is still queued, FreeGroups sets m_file to null
    // and the file is left open.
    PackedState::s_instance->FreeGroups();
    if (PackedState::s_instance->m_file) FILES_MANAGER_ABC::Close(PackedState::s_instance->m_file);
    delete PackedState::s_instance;
    PackedState::s_instance = nullptr;
  }
  PackedState::s_packedMode = false;
}

void BYTE_CODE_PACKED_FILE::FreeGroups() {
  // Pending reads write into the groups' buffers and read the packed file:
  // cancel them and let the files manager finish them first.
  bool pending = false;
  for (ENTRY& entry : m_entries)
    if (entry.group.m_pending) {
      entry.group.m_pending->SetCancelled(true);
      pending = true;
    }
  // The count is bounded so that shutdown cannot hang on a files manager that makes no progress.
  for (int32_t step = 0; pending && step < PackedState::CANCEL_STEPS; ++step) {
    FILES_MANAGER::Update();
    pending = false;
    for (ENTRY& entry : m_entries) pending = pending || entry.group.m_pending != nullptr;
  }
  for (ENTRY& entry : m_entries) {
    if (entry.group.m_pending) {
      // Still queued (the files manager is not stepping): the task keeps
      // the buffer, and the file stays open for it.
      entry.group.m_pending->Detach();
      // Forgetting the handle keeps Release from closing it; a later StartRead opens the file
      // again.
      m_file = nullptr;
    }
    entry.group.FreeBuffer();
  }
  // Only now does no task point into the entries.
  m_entries.clear();
}

bool BYTE_CODE_PACKED_FILE::IsPackedMode() { return PackedState::s_packedMode; }
void BYTE_CODE_PACKED_FILE::SetForcedPackedMode(bool on) { PackedState::s_forced = on; }
bool BYTE_CODE_PACKED_FILE::IsForcedPackedMode() { return PackedState::s_forced; }

VYN_STRING BYTE_CODE_PACKED_FILE::GetPath() {
  VYN_STRING path;
  path.Format("%s\\BYTECODE.BTC", CLASS_VM::GetByteCodeFolder());
  return path;
}

// Turns a class index into a position in the table, which is what LoadGroupNow, RequestGroup and
// StartRead take. The two are different numbers: a group with id 40 may be at position 3.
int32_t BYTE_CODE_PACKED_FILE::FindEntry(int32_t id) const {
  for (size_t k = 0; k < m_entries.size(); ++k)
    if (m_entries[k].id == id) return static_cast<int32_t>(k);
  return -1;
}

bool BYTE_CODE_PACKED_FILE::Open() {
  KCORE::FILE_STREAM stream;
  const VYN_STRING path = GetPath();
  if (!stream.Open(path.GetBuffer(), KCORE::FILE_STREAM::MODE_READ, KCORE::FILE_STREAM::WINDOW_SIZE, false, false))
    return false;
  const bool header = ReadHeader(stream);
  // The stream serves the header only; groups are read through a separate handle that StartRead
  // opens.
  stream.Close();
  // Named with slashes, as the file layer found it.
  const std::string shown = KCORE::MapHostPath(path.GetBuffer());
  if (!header) {
    LogWarning("%s refused", shown.c_str());
    return false;
  }
  // Entry 0 exists here, because ReadHeader refuses an empty table.
  if (!LoadGroupNow(0)) {
    LogWarning("%s: its first byte-code group (class %d) could not be loaded", shown.c_str(), m_entries[0].id);
    PackedState::s_packedMode = false;
    return false;
  }
  return true;
}

bool BYTE_CODE_PACKED_FILE::ReadHeader(KCORE::IO_STREAM& stream) {
  BYTE_CODE_INPUT start(stream);
  if (!start.Tag(10)) return false;
  if (!CLASS_VM::ReadBootFile(stream)) return false;
  // ReadBootFile has moved the stream by an amount this method does not know; a new reader simply
  // continues from the stream's position.
  BYTE_CODE_INPUT in(stream);
  int32_t count = 0;
  // A table row is three 4-byte values (id, offset, size), hence 12.
  if (!in.Tag(16) || !in.Count(count, 12)) {
    LogWarning("Packed byte code: group table refused (%s)", in.GetError());
    return false;
  }
  if (count == 0) {
    LogWarning("Packed byte code: no byte-code group");
    return false;
  }
  const int32_t fileSize = stream.GetSize();
  std::vector<ENTRY> entries(static_cast<size_t>(count));
  for (ENTRY& entry : entries) {
    if (!in.Int32(entry.id) || !in.Int32(entry.offset) || !in.Int32(entry.size)) {
      LogWarning("Packed byte code: group table truncated");
      return false;
    }
    // The sum is taken in 64 bits: offset and size of 2,000,000,000 each would wrap in 32 bits and
    // could pass the test.
    if (entry.offset < 0 || entry.size < 0 || static_cast<int64_t>(entry.offset) + entry.size > fileSize) {
      LogWarning("Packed byte code: group %d lies outside the file", entry.id);
      return false;
    }
    entry.group.m_id = entry.id;
  }
  // The old groups go only after the whole new table has been accepted, and before the swap, since
  // their tasks point at the old entries.
  FreeGroups();
  m_entries.swap(entries);
  m_fileSize = fileSize;
  PackedState::s_packedMode = true;
  return true;
}

// Queues the read of group k and returns without waiting; false means only that the file could not
// be opened. The caller must make sure that no read is pending for the group, since its buffer is
// freed here.
bool BYTE_CODE_PACKED_FILE::StartRead(int32_t priority, int32_t k) {
  ENTRY& entry = m_entries[static_cast<size_t>(k)];
  if (!m_file) {
    int32_t error = 0;
    m_file = FILES_MANAGER_ABC::Open(GetPath().GetBuffer(), KCORE::FILE_MODE_READ, &error);
    if (!m_file) return false;
  }
  uint32_t alignedOffset = 0, alignedSize = 0;
  FILES_MANAGER_ABC::GetAlignedRange(static_cast<uint32_t>(entry.offset), static_cast<uint32_t>(entry.size),
                                     alignedOffset, alignedSize);
  // The last sector is read only as far as the file goes.
  const int64_t fileSize = m_file->GetSize();
  if (fileSize >= 0 && static_cast<int64_t>(alignedOffset) + alignedSize > fileSize)
    alignedSize = static_cast<uint32_t>(fileSize - alignedOffset);
  BYTE_CODE_GROUP& group = entry.group;
  group.FreeBuffer();
  // A failure left from an earlier read would end the next wait at once.
  group.m_readFailed = false;
  // The 64 spare bytes pay for the alignment step below.
  group.m_rawBuffer = new uint8_t[alignedSize + 64];
  const uintptr_t raw = reinterpret_cast<uintptr_t>(group.m_rawBuffer);
  // Moves up to the next multiple of 64, always by 1 to 64 bytes: address 130 goes to 192 (62
  // bytes on), and address 128 also goes to 192 (64 bytes on).
  group.m_buffer = group.m_rawBuffer + ((raw / 64 + 1) * 64 - raw);
  group.m_bufferLength = static_cast<int32_t>(alignedSize);
  // The constructor sets group.m_pending, so the group counts as pending before the task is
  // queued.
  READ_BCGROUP* task = new READ_BCGROUP(m_file, &group);
  task->Init(static_cast<int32_t>(alignedOffset), static_cast<int32_t>(alignedSize), true);
  task->SetBuffer(group.m_buffer);
  task->SetMayJump(true);
  FILES_MANAGER::AddReadTask(priority, task, true);
  return true;
}

// Blocks until group k is read and parsed. It joins a read that a prefetch has started, uses data
// already held, or starts its own read at priority 0, where prefetches pass 1.
bool BYTE_CODE_PACKED_FILE::LoadGroupNow(int32_t k) {
  if (k < 0 || k >= GetGroupCount()) return false;
  ENTRY& entry = m_entries[static_cast<size_t>(k)];
  BYTE_CODE_GROUP& group = entry.group;
  // Data read earlier and already parsed: the buffer is gone, read again.
  if ((group.m_flags & BYTE_CODE_GROUP::FLAG_DATA_READ) && !group.m_buffer)
    group.m_flags &= ~BYTE_CODE_GROUP::FLAG_DATA_READ;
  if (!group.m_pending && !(group.m_flags & BYTE_CODE_GROUP::FLAG_DATA_READ)) {
    LogWarning("Byte-code group %d read now", entry.id);
    if (!StartRead(0, k)) {
      LogWarning("Byte-code group %d: the packed file cannot be opened", entry.id);
      return false;
    }
  }
  if (!(group.m_flags & BYTE_CODE_GROUP::FLAG_DATA_READ)) {
    LogWarning("Byte-code group %d waited for", entry.id);
    // Steps the files manager until the data is there, the read has failed, or the task has gone
    // without reporting either.
    while (!(group.m_flags & BYTE_CODE_GROUP::FLAG_DATA_READ) && !group.m_readFailed && group.m_pending)
      FILES_MANAGER::Update();
  }
  if (!(group.m_flags & BYTE_CODE_GROUP::FLAG_DATA_READ)) {
    LogWarning("Byte-code group %d: its read failed", entry.id);
    group.FreeBuffer();
    // Reset so that a later call can try again.
    group.m_readFailed = false;
    return false;
  }
  uint32_t alignedOffset = 0, alignedSize = 0;
  FILES_MANAGER_ABC::GetAlignedRange(static_cast<uint32_t>(entry.offset), static_cast<uint32_t>(entry.size),
                                     alignedOffset, alignedSize);
  KCORE::MEM_STREAM stream(group.m_buffer, group.m_bufferLength);
  // The buffer starts at the aligned offset, not at the group. If the range began at 4096 and the
  // group at 5000, parsing would start at byte 904.
  const int32_t start = entry.offset - static_cast<int32_t>(alignedOffset);
  stream.SeekTo(start);
  const bool ok = ReadGroup(group, stream, start + entry.size);
  // Freed whether or not the parse succeeded; FLAG_DATA_READ stays set, which is why the start of
  // this method tests for a missing buffer.
  group.FreeBuffer();
  return ok;
}

// Parses one group: a resident byte, the list of class indices, then one section for each of the
// first count classes in that list. A class that is unknown or does not read is skipped with a
// warning; damage to the framing itself refuses the group.
bool BYTE_CODE_PACKED_FILE::ReadGroup(BYTE_CODE_GROUP& group, KCORE::IO_STREAM& stream, int32_t end) {
  BYTE_CODE_INPUT in(stream, end);
  uint8_t resident = 0;
  int32_t n = 0;
  if (!in.Tag(9) || !in.UInt8(resident) || !in.Count(n, 4)) {
    LogWarning("Byte-code group %d refused (%s)", group.m_id, in.GetError());
    return false;
  }
  std::vector<int32_t> classes(static_cast<size_t>(n));
  // The results need no test: Count has made sure of 4 bytes for each index, and a failure would
  // stick and be caught by the next Tag.
  for (int32_t& index : classes) in.Int32(index);
  int32_t count = 0;
  // A section takes at least 40 bytes: a 19-byte tag, a 4-byte size and a 17-byte closing tag.
  // Section i belongs to classes[i], so more sections than classes would index past the list.
  if (!in.Tag(22) || !in.Count(count, 40) || count > n) {
    // When only count > n is wrong the reader has not failed and its error text is empty.
    LogWarning("Byte-code group %d refused (%s)", group.m_id, in.IsFailed() ? in.GetError() : "section count");
    return false;
  }
  if (resident == 1)
    group.m_flags |= BYTE_CODE_GROUP::FLAG_RESIDENT;
  else
    group.m_flags &= ~BYTE_CODE_GROUP::FLAG_RESIDENT;
  group.m_classes = classes;
  group.m_unused.assign(classes.size(), 0);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t c = classes[static_cast<size_t>(i)];
    int32_t sectionSize = 0;
    if (!in.Tag(19) || !in.Int32(sectionSize) || sectionSize < 0 || sectionSize > in.Left()) {
      LogWarning("Byte-code group %d: class section %d truncated", group.m_id, i);
      return false;
    }
    // Measured from just after the size field, so the closing tag lies outside the section.
    const int32_t sectionEnd = in.GetPos() + sectionSize;
    CLASS_VM* record = CLASS_VM::GetClass(c);
    if (!record) {
      LogWarning("Byte-code group %d: class %d is not in the class table", group.m_id, c);
    } else if (record->IsLoaded()) {
      // The group's own class gets no use from its group, and UnloadGroupOf leaves it out too.
      if (c != group.m_id) CLASS_VM::AddUse(record);
    } else if (!CLASS_VM::ReadClassFile(record, stream, sectionEnd)) {
      LogWarning("Byte-code group %d: class %s skipped", group.m_id, CLASS_VM::GetName(record).GetBuffer());
    } else {
      if (c == group.m_id) record->SetFlag(CLASS_VM::FLAG_GROUP_HEAD, true);
      if (group.m_flags & BYTE_CODE_GROUP::FLAG_RESIDENT)
        record->SetFlag(CLASS_VM::FLAG_RESIDENT, true);
      else if (c != group.m_id)
        CLASS_VM::AddUse(record);
    }
    // Goes to the recorded end however much was consumed, so a skipped class cannot shift the
    // sections after it.
    stream.SeekTo(sectionEnd);
    if (!in.Tag(17)) {
      LogWarning("Byte-code group %d: class section %d truncated", group.m_id, i);
      return false;
    }
  }
  if (!in.Tag(20)) {
    LogWarning("Byte-code group %d truncated", group.m_id);
    return false;
  }
  // Set even when single classes were skipped, so it does not prove that a given class is loaded.
  group.m_flags |= BYTE_CODE_GROUP::FLAG_LOADED;
  // The result is ignored: everything needed has been read, and a missing last tag does not refuse
  // the group.
  in.Tag(7);
  return true;
}

bool BYTE_CODE_PACKED_FILE::LoadClassGroup(int32_t classIndex) {
  // Groups are found by the index of their own class; a class that is merely a member of another
  // group is not found here.
  const int32_t k = FindEntry(classIndex);
  if (k < 0) {
    LogWarning("Script class %s (%d) has no byte-code group",
               CLASS_VM::GetName(CLASS_VM::GetClass(classIndex)).GetBuffer(), classIndex);
    return false;
  }
  if (!LoadGroupNow(k)) {
    LogWarning("Byte-code group of script class %d not loaded", classIndex);
    return false;
  }
  // The group may have skipped the class's own section.
  CLASS_VM* record = CLASS_VM::GetClass(classIndex);
  return record && record->IsLoaded();
}

// Starts a background read without parsing. A read under way or data not yet parsed counts as
// success and is not read twice; a group already loaded, with nothing pending or held, answers
// false.
bool BYTE_CODE_PACKED_FILE::RequestGroup(int32_t k) {
  if (k < 0 || k >= GetGroupCount()) return false;
  BYTE_CODE_GROUP& group = m_entries[static_cast<size_t>(k)].group;
  // The flag outlives the buffer, so both are needed to tell waiting data from data already
  // parsed.
  const bool dataHeld = (group.m_flags & BYTE_CODE_GROUP::FLAG_DATA_READ) && group.m_buffer;
  if ((group.m_flags & BYTE_CODE_GROUP::FLAG_LOADED) || group.m_pending || dataHeld) {
    if (group.m_pending || dataHeld) {
      LogWarning("Byte-code group %d already requested", k);
      return true;
    }
    return false;
  }
  return StartRead(1, k);
}

bool BYTE_CODE_PACKED_FILE::PrefetchClass(const VYN_STRING& guidText) {
  CLASS_VM* record = CLASS_VM::FindByGuid(guidText);
  if (!record) {
    LogWarning("Prefetch of byte code: no script class %s", guidText.GetBuffer());
    // An unknown class is not reported as a failure; false is kept for a known class whose group
    // cannot be requested.
    return true;
  }
  if (record->IsLoaded()) return true;
  const int32_t k = FindEntry(record->GetClassIndex());
  if (k < 0 || !RequestGroup(k)) {
    LogWarning("Prefetch of byte code: script class %s has no group to read", guidText.GetBuffer());
    return false;
  }
  LogMessage("Prefetch of byte code: %s", guidText.GetBuffer());
  return true;
}

bool BYTE_CODE_PACKED_FILE::UnloadGroupOf(int32_t classIndex) {
  const int32_t k = FindEntry(classIndex);
  if (k < 0) {
    LogWarning("Script class %d has no byte-code group to unload", classIndex);
    return false;
  }
  BYTE_CODE_GROUP& group = m_entries[static_cast<size_t>(k)].group;
  if (!CLASS_VM::GetClass(group.m_id)) {
    LogWarning("Byte-code group %d names no script class", group.m_id);
    return false;
  }
  // A group that was only prefetched has loaded no classes, so there is nothing to release.
  if (group.m_flags & BYTE_CODE_GROUP::FLAG_LOADED)
    for (int32_t member : group.m_classes)
      if (member != group.m_id) CLASS_VM::Release(CLASS_VM::GetClass(member));
  // With both flags cleared, RequestGroup and LoadGroupNow will read the group from the file
  // again.
  group.m_flags &= ~(BYTE_CODE_GROUP::FLAG_DATA_READ | BYTE_CODE_GROUP::FLAG_LOADED);
  return true;
}

}  // namespace VYN::VM
