#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/File/MemoryCardManager.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Crc32.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/SaveGame/SaveGame.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "KernelServ/Sources/SaveGame/SaveWriteJob.h"

namespace VYN {

// The job being written on its own thread. The thread reads only the job's
// bytes and path, which nothing changes until the transfer is collected.
struct SAVE_MONO_FILE::TRANSFER {
  std::thread thread;
  std::atomic<bool> done{false};
  int32_t error = 0;
  // The system's errno of a failed transfer.
  int systemError = 0;
};

namespace {

constexpr int32_t kMainBufferCapacity = 10240;
constexpr int32_t kOptionBufferCapacity = 1024;
constexpr int32_t kBufferGrowStep = 1024;
constexpr int32_t kIndexHeaderBytes = 16;

int32_t TransferError() { return SAVE_MONO_FILE::TransferResult(errno); }

int32_t RunTransfer(const std::string& path, const uint8_t* bytes, int32_t size, int64_t offset, bool whole,
                    bool removes) {
  if (removes) return KCORE::HostDeleteFile(path.c_str()) || !KCORE::HostExists(path.c_str()) ? KCORE::FILE_OK
                                                                                                : TransferError();
  const bool ok = whole ? KCORE::HostReplaceFile(path.c_str(), bytes, static_cast<size_t>(size))
                        : KCORE::HostWriteFileAt(path.c_str(), offset, bytes, static_cast<size_t>(size));
  return ok ? KCORE::FILE_OK : TransferError();
}

int32_t EntryBytes(const SAVE_INDEX_ENTRY& entry) {
  return 12 + entry.name.GetSize() + 4 + static_cast<int32_t>(entry.checksum.size());
}

// "save 'a'" or "saves 'a', 'b'".
std::string NamedSaves(const std::vector<VYN_STRING>& saves) {
  std::string names;
  for (const VYN_STRING& name : saves) names += (names.empty() ? "'" : ", '") + std::string(name.GetBuffer()) + "'";
  return (saves.size() == 1 ? "save " : "saves ") + names;
}

// The saves a job writes, as its messages name them: "save 'a'", the
// saves of a deferred set ("saves 'a', 'b'"), the saves whose delete its
// index makes ("the delete of save 'c'"), or none (a new user's files, a
// copy's).
std::string SavesOf(const SAVE_WRITE_JOB& job) {
  std::string saves;
  if (!job.setSaves.empty() && !(job.setSaves.size() == 1 && job.setSaves.front() == job.saveName)) {
    saves = NamedSaves(job.setSaves);
  } else if (!job.saveName.IsEmpty()) {
    saves = "save '" + std::string(job.saveName.GetBuffer()) + "'";
  }
  if (job.setDeletes.empty()) return saves.empty() ? "no save named" : saves;
  const std::string deletes =
      std::string(job.setDeletes.size() == 1 ? "the delete of " : "the deletes of ") + NamedSaves(job.setDeletes);
  return saves.empty() ? deletes : saves + " and " + deletes;
}

std::vector<uint8_t> ChecksumBytes(uint32_t crc) {
  std::vector<uint8_t> bytes(SAVE_MONO_FILE::CHECKSUM_SIZE);
  SAVE_MONO_FILE::PutWord(bytes.data(), crc);
  return bytes;
}

}  // namespace

SAVE_MONO_FILE::SAVE_MONO_FILE(SAVE_STORAGE_OWNER* owner)
    : m_owner(owner),
      m_mainBuffer(std::make_unique<KCORE::MEM_STREAM>(kMainBufferCapacity)),
      m_optionBuffer(std::make_unique<KCORE::MEM_STREAM>(kOptionBufferCapacity)),
      m_currentBuffer(m_mainBuffer.get()),
      m_currentName(&m_mainName) {
  m_mainBuffer->SetGrowStep(kBufferGrowStep);
  m_optionBuffer->SetGrowStep(kBufferGrowStep);
  m_index.reserve(1024);
}

SAVE_MONO_FILE::~SAVE_MONO_FILE() {
  // Nothing queued is dropped: the writes end before the storage does.
  if (m_deferred) FlushDeferred();
  WaitQueue();
  CollectTransfer(true);
  ClearIndex();
  ReleaseCurrentGameObject();
  KCORE::HostUnlockFolder(m_profileLock);
}

uint32_t SAVE_MONO_FILE::Checksum(const void* bytes, int32_t size) {
  uint32_t crc = 0;
  VYN_CRC32 calculator;
  calculator.ComputeBuffer(static_cast<const uint8_t*>(bytes), size, crc);
  return crc;
}

int32_t SAVE_MONO_FILE::TransferResult(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return KCORE::FILE_ERROR_OPEN;
    default:
      return KCORE::FILE_ERROR_TRANSFER;
  }
}

int32_t SAVE_MONO_FILE::UnreadResult(int error) {
  return TransferResult(error) == KCORE::FILE_ERROR_OPEN ? RESULT_OPEN_FAILED : RESULT_BAD_FILE;
}

void SAVE_MONO_FILE::CopyResultToOwner() {
  // Inside a deferred set its first failure is the answer of every call
  // until the set ends: a later success does not replace it.
  // A refusal inside the set (a selection, a save, a delete) is the set's
  // failure as a failed write is; a load or a list that finds no save
  // answers alone (failed writes are noted as they are collected,
  // NoteSetFailure). Every call records its operation before it answers.
  if (m_inSet && m_setFailure == RESULT_OK && m_operation != OPERATION_LOAD) m_setFailure = m_lastResult;
  if (m_owner != nullptr) m_owner->SetResult(OwnerResultFor(m_lastResult));
}

bool SAVE_MONO_FILE::IsPlainUserName(const VYN_STRING& name) {
  if (name.IsEmpty() || name.Find("..") >= 0) return false;
  for (int32_t i = 0; i < name.GetSize(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name.GetChar(i));
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

bool SAVE_MONO_FILE::ProfileFolder(VYN_STRING& folder, std::string* whyNone) {
  folder.Clear();
  if (m_owner != nullptr) m_owner->GetProfileFolder(folder);
  if (!folder.IsEmpty()) return true;
  if (whyNone != nullptr)
    *whyNone = m_owner != nullptr ? m_owner->WhyNoProfileFolder() : std::string("there is no profile folder");
  return false;
}

bool SAVE_MONO_FILE::UserPath(const VYN_STRING& user, const char* extension, VYN_STRING& out) {
  out.Clear();
  VYN_STRING folder;
  if (!IsPlainUserName(user) || !ProfileFolder(folder)) return false;
  const VYN_STRING name = user + VYN_STRING(extension);
  std::string path;
  if (!KCORE::ResolveConfinedPath(folder.GetBuffer(), name.GetBuffer(), path)) return false;
  out = path.c_str();
  return true;
}

bool SAVE_MONO_FILE::UserFiles(const VYN_STRING& user, VYN_STRING& indexPath, VYN_STRING& dataPath) {
  const bool index = UserPath(user, ".idx", indexPath);
  return UserPath(user, ".dat", dataPath) && index;
}

// ---- the write queue ----

void SAVE_MONO_FILE::Enqueue(std::unique_ptr<SAVE_WRITE_JOB> job) {
  // A failure of an earlier run of the queue is no longer its result.
  if (m_jobs.empty() && !m_transfer) m_queueFailure = 0;
  job->user = m_user;
  job->slotSize = m_slotSize;
  m_jobs.push_back(std::move(job));
  m_idle = false;
}

void SAVE_MONO_FILE::StartNextJob() {
  // Each write goes into the folder this program holds: one taken by
  // another program meanwhile (the folder replaced under its path) is
  // written by that one alone. The jobs before a journal are written: the
  // index on disk is the one it is made for.
  while (!m_jobs.empty() && (!WriteIntoHeldProfile() || (m_jobs.front()->guardsSave && !SealFrontJournal()))) {
  }
  if (m_jobs.empty()) {
    m_idle = true;
    return;
  }
  // A save whose mark the index on disk lacks (it was queued behind the
  // first save an index would name, whose write then failed) is marked
  // first.
  MarkSaveAboutToBeWritten();
  m_lastResult = 0;
  SAVE_WRITE_JOB& job = *m_jobs.front();
  // The index on disk it replaces is known once the jobs before it are
  // written.
  MarkOwnLeftovers(job);
  auto transfer = std::make_unique<TRANSFER>();
  TRANSFER* running = transfer.get();
  const std::string path = job.path.GetBuffer();
  const uint8_t* bytes = job.data.GetBuffer();
  const int32_t size = job.data.GetSize();
  const int64_t offset = static_cast<int64_t>(job.slot < 0 ? 0 : job.slot) * job.slotSize;
  const bool whole = job.slot < 0;
  const bool removes = job.removes;
  running->thread = std::thread([running, path, bytes, size, offset, whole, removes] {
    running->error = RunTransfer(path, bytes, size, offset, whole, removes);
    running->systemError = running->error != KCORE::FILE_OK ? errno : 0;
    running->done.store(true, std::memory_order_release);
  });
  m_transfer = std::move(transfer);
  CopyResultToOwner();
}

void SAVE_MONO_FILE::ClearDataFileAfter(const SAVE_WRITE_JOB& index) {
  const std::string indexPath = index.path.GetBuffer();
  if (indexPath.size() < 4 || indexPath.compare(indexPath.size() - 4, 4, ".idx") != 0) return;
  // Written in place (a full disk lets it through), before any write queued
  // behind the index: those go into slots the index calls free.
  auto job = std::make_unique<SAVE_WRITE_JOB>();
  job->slot = 0;
  job->slotSize = index.slotSize;
  job->user = index.user;
  job->path = (indexPath.substr(0, indexPath.size() - 4) + ".dat").c_str();
  job->data.PutZeros(DATA_FILE_SIZE);
  job->clearing = true;
  m_jobs.insert(m_jobs.begin(), std::move(job));
  m_idle = false;
}

bool SAVE_MONO_FILE::WriteIntoHeldProfile() {
  // Also without a lock now (the folder was away at the last look, so none
  // was taken): another program may have taken the folder since.
  if (HoldProfile()) return true;
  // Refused like a write that did not open: the saves stay as the folder
  // at the path has them.
  std::unique_ptr<SAVE_WRITE_JOB> refused = std::move(m_jobs.front());
  m_jobs.erase(m_jobs.begin());
  const int32_t result = RESULT_OPEN_FAILED;
  if (m_queueFailure == 0) m_queueFailure = result;
  NoteSetFailure(result, refused.get());
  m_lastResult = result;
  LogWarning("Save storage refused (%d) for user '%s', file '%s', %s: the profile folder was replaced while this "
             "program held it, and another program of the game holds the folder now; this program saves nothing in "
             "it (close the other program, then start this one again to save)",
             result, refused->user.GetBuffer(), refused->path.GetBuffer(), SavesOf(*refused).c_str());
  m_profileBusy = m_profileBusy || refused->user == m_user;
  if (refused->user == m_user && m_selectionRefused == RESULT_OK) m_selectionRefused = result;
  AfterFailedWrite(std::move(refused));
  CopyResultToOwner();
  return false;
}

bool SAVE_MONO_FILE::CollectTransfer(bool block) {
  if (!m_transfer) return true;
  if (!block && !m_transfer->done.load(std::memory_order_acquire)) return false;
  m_transfer->thread.join();
  const int32_t error = m_transfer->error;
  const int systemError = m_transfer->systemError;
  m_transfer.reset();
  std::unique_ptr<SAVE_WRITE_JOB> job = std::move(m_jobs.front());
  m_jobs.erase(m_jobs.begin());
  m_lastResult = error;
  if (error != KCORE::FILE_OK && job->removes) {
    // The journal of a save that is written: the save stands, and the
    // journal, made for the index now on disk, is completed again (to the
    // same bytes) or dropped as made for another index. Left past the next
    // index of its user, it would be made for an index no longer there,
    // which a damaged index could not tell: it is kept, and settled (or
    // the save, delete or copy refused) before that index is written; the
    // journal of another user at that user's selection.
    const char* reason = systemError != 0 ? std::strerror(systemError) : "unknown error";
    LogWarning("Save storage: '%s' of user '%s' could not be removed (%s); the save is written and the file is "
               "settled before the user's next save or at the next start",
               job->path.GetBuffer(), job->user.GetBuffer(), reason);
    if (job->user == m_user) {
      m_journalKept = true;
      m_journalResult = TransferResult(systemError != 0 ? systemError : EIO);
      m_journalReason = std::string("it could not be removed (") + reason + ")";
    }
    m_lastResult = m_queueFailure;
  } else if (error == KCORE::FILE_OK) {
    if (job->isIndex && job->user == m_user) {
      m_diskIndex = job->indexEntries;
      m_diskMarks = job->indexMarks;
    }
    if (job->clearsData && job->indexEntries.empty()) ClearDataFileAfter(*job);
    // A failure earlier in the queue stays the result until it is empty.
    if (m_queueFailure != 0) m_lastResult = m_queueFailure;
  } else {
    if (m_queueFailure == 0) m_queueFailure = error;
    NoteSetFailure(error, job.get());
    const char* reason = systemError != 0 ? std::strerror(systemError) : "unknown error";
    // What follows for the player.
    const char* follows = job->guardsSave || job->isSave || job->isIndex
                              ? "this game is not saved, and the earlier save of the name stays"
                              : "the user's files are not made; they are made again at the next start";
    if (job->isIndex && job->saveName.IsEmpty() && job->setSaves.empty() && job->setDeletes.empty())
      follows = "no game was being saved, and the index on disk stays as it was";
    if (job->deletesSave) follows = "the save is not deleted, and stays as the index on disk names it";
    if (!job->setDeletes.empty())
      follows = job->setSaves.empty()
                    ? "the saves are not deleted, and stay as the index on disk names them"
                    : "the set's saves are not saved and its deleted saves are not deleted: the saves stay as the "
                      "index on disk names them";
    if (job->clearing)
      follows = "the bytes of the deleted saves stay in the data file, which is copied aside before the next save "
                "into it";
    if (job->guarded) follows = "the save is kept in its journal and completed at the next save or start";
    if (error == KCORE::FILE_ERROR_OPEN) {
      VYN_STRING text;
      text.Format("Impossible to create this Savegame :'%s'", job->path.GetBuffer());
      EngineMessageBox(nullptr, text.GetBuffer(), "Error", EMBF_OK);
      LogWarning("Save storage refused (%d) for user '%s', file '%s', %s: the file did not open (%s); %s", error,
                 job->user.GetBuffer(), job->path.GetBuffer(), SavesOf(*job).c_str(), reason, follows);
    } else {
      LogWarning("Save storage refused (%d) for user '%s', file '%s', %s: the write failed (%s); %s", error,
                 job->user.GetBuffer(), job->path.GetBuffer(), SavesOf(*job).c_str(), reason, follows);
    }
    AfterFailedWrite(std::move(job));
  }
  CopyResultToOwner();
  return true;
}

int32_t SAVE_MONO_FILE::Step() {
  if (m_deferred) return 0;
  if (m_transfer) {
    if (!CollectTransfer(false)) return 0;
    StartNextJob();
    // A failure stays the result while the queue runs on, and once it is
    // empty, so that a script waiting for the save reads it.
    if (m_queueFailure != 0) {
      m_lastResult = m_queueFailure;
      CopyResultToOwner();
    }
    if (m_idle) {
      m_queueFailure = 0;
      ReleaseProfileWhenIdle();
    }
    return m_lastResult;
  }
  if (m_idle) return 0;
  StartNextJob();
  // A failure that the queue carries from its start (a deferred set's)
  // stays the result.
  if (m_queueFailure != 0) {
    m_lastResult = m_queueFailure;
    CopyResultToOwner();
  }
  // The queue empties there when it refuses its jobs before any is written.
  if (m_idle) ReleaseProfileWhenIdle();
  return m_lastResult;
}

void SAVE_MONO_FILE::WaitQueue() {
  while (!IsSaveFinish()) {
    Step();
    if (m_transfer && !m_transfer->done.load(std::memory_order_acquire))
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// ---- the index ----

void SAVE_MONO_FILE::ReadIndexAgainWhileBusy() {
  if (m_profileBusy) ClearIndex();
}

void SAVE_MONO_FILE::ClearIndex() {
  m_index.clear();
  m_diskIndex.clear();
  m_diskMarks.clear();
  m_indexLoaded = false;
  m_dataFileChecked = false;
}

int32_t SAVE_MONO_FILE::FindEntry(const VYN_STRING& name) const {
  for (size_t i = 0; i < m_index.size(); ++i)
    if (m_index[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

void SAVE_MONO_FILE::InsertInOrder(std::vector<SAVE_INDEX_ENTRY>& entries, SAVE_INDEX_ENTRY entry) {
  auto at = std::find_if(entries.begin(), entries.end(),
                         [&](const SAVE_INDEX_ENTRY& e) { return e.firstSlot > entry.firstSlot; });
  entries.insert(at, std::move(entry));
}

void SAVE_MONO_FILE::InsertEntry(SAVE_INDEX_ENTRY entry) { InsertInOrder(m_index, std::move(entry)); }

bool SAVE_MONO_FILE::BuildIndexImage(const std::vector<SAVE_INDEX_ENTRY>& entries, KCORE::MEM_STREAM& out,
                                     int32_t slotSize, const std::vector<SAVE_INDEX_ENTRY>* marks) {
  const int32_t size = (CHECKSUM_SIZE + INDEX_ENTRY_ROOM) * (SLOT_COUNT + 1);
  std::vector<uint8_t> image(static_cast<size_t>(size), 0);
  PutWord(&image[0], INDEX_VERSION);
  PutWord(&image[4], static_cast<uint32_t>(slotSize));
  PutWord(&image[8], SLOT_COUNT);
  int32_t at = kIndexHeaderBytes;
  int32_t written = 0;
  // The marks follow the saves, as entries without a name.
  std::vector<const SAVE_INDEX_ENTRY*> all;
  for (const SAVE_INDEX_ENTRY& entry : entries) all.push_back(&entry);
  std::vector<SAVE_INDEX_ENTRY> unnamed;
  if (marks != nullptr) {
    unnamed = *marks;
    for (SAVE_INDEX_ENTRY& mark : unnamed) mark.name.Clear();
    for (const SAVE_INDEX_ENTRY& mark : unnamed) all.push_back(&mark);
  }
  for (const SAVE_INDEX_ENTRY* each : all) {
    const SAVE_INDEX_ENTRY& entry = *each;
    // An entry that does not fit would be dropped from the player's saves.
    if (at + EntryBytes(entry) > size - CHECKSUM_SIZE) return false;
    PutWord(&image[static_cast<size_t>(at)], entry.size);
    PutWord(&image[static_cast<size_t>(at) + 4], static_cast<uint32_t>(entry.firstSlot));
    PutWord(&image[static_cast<size_t>(at) + 8], static_cast<uint32_t>(entry.name.GetSize()));
    at += 12;
    if (entry.name.GetSize() > 0)
      std::memcpy(&image[static_cast<size_t>(at)], entry.name.GetBuffer(), static_cast<size_t>(entry.name.GetSize()));
    at += entry.name.GetSize();
    PutWord(&image[static_cast<size_t>(at)], static_cast<uint32_t>(entry.checksum.size()));
    at += 4;
    if (!entry.checksum.empty()) std::memcpy(&image[static_cast<size_t>(at)], entry.checksum.data(), entry.checksum.size());
    at += static_cast<int32_t>(entry.checksum.size());
    ++written;
  }
  PutWord(&image[12], static_cast<uint32_t>(written));
  PutWord(&image[static_cast<size_t>(size - CHECKSUM_SIZE)], Checksum(image.data(), size - CHECKSUM_SIZE));
  out.Reset();
  out.PutRaw(image.data(), size);
  return true;
}

bool SAVE_MONO_FILE::ParseIndexImage(const uint8_t* bytes, int32_t size, std::vector<SAVE_INDEX_ENTRY>& entries,
                                     bool* corrupt, int32_t* slotSizeOut, std::vector<SAVE_INDEX_ENTRY>* marks) {
  if (corrupt != nullptr) *corrupt = false;
  if (bytes == nullptr || size != (CHECKSUM_SIZE + INDEX_ENTRY_ROOM) * (SLOT_COUNT + 1)) return false;
  if (corrupt != nullptr) *corrupt = true;
  const int32_t end = size - CHECKSUM_SIZE;
  if (Checksum(bytes, end) != GetWord(bytes + end)) return false;
  const int32_t version = static_cast<int32_t>(GetWord(bytes));
  const int32_t slotSize = static_cast<int32_t>(GetWord(bytes + 4));
  const int32_t slotCount = static_cast<int32_t>(GetWord(bytes + 8));
  const int32_t count = static_cast<int32_t>(GetWord(bytes + 12));
  // Another slot size is the index's own; a slot larger than the data file
  // could hold no save.
  if ((version != 1 && version != 2) || slotSize <= 0 || slotSize > DATA_FILE_SIZE || slotCount != SLOT_COUNT)
    return false;
  if (count < 0 || count > (end - kIndexHeaderBytes) / 12) return false;
  std::vector<SAVE_INDEX_ENTRY> read;
  std::vector<SAVE_INDEX_ENTRY> unnamed;
  read.reserve(static_cast<size_t>(count));
  int32_t at = kIndexHeaderBytes;
  for (int32_t i = 0; i < count; ++i) {
    if (end - at < 12) return false;
    SAVE_INDEX_ENTRY entry;
    entry.size = GetWord(bytes + at);
    entry.firstSlot = static_cast<int32_t>(GetWord(bytes + at + 4));
    const int32_t length = static_cast<int32_t>(GetWord(bytes + at + 8));
    at += 12;
    if (length < 0 || length > end - at) return false;
    entry.name.Assign(reinterpret_cast<const char*>(bytes + at), length);
    at += length;
    if (version > 1) {
      if (end - at < 4) return false;
      const int32_t checksumSize = static_cast<int32_t>(GetWord(bytes + at));
      at += 4;
      if (checksumSize < 0 || checksumSize > end - at) return false;
      entry.checksum.assign(bytes + at, bytes + at + checksumSize);
      at += checksumSize;
    }
    // The save must lie inside the data file, in slots and in bytes.
    const int64_t slots = (static_cast<int64_t>(entry.size) + slotSize - 1) / slotSize;
    const bool inside = entry.firstSlot >= 0 && entry.firstSlot + slots <= SLOT_COUNT &&
                        static_cast<int64_t>(entry.firstSlot) * slotSize + entry.size <= DATA_FILE_SIZE;
    // No save is made without a name: an entry without one is no save (the
    // zeros after the last entry of an index whose count says more), or,
    // with bytes and a checksum, the mark of a deleted save's bytes.
    if (entry.name.IsEmpty()) {
      if (inside && entry.size > 0 && entry.checksum.size() == CHECKSUM_SIZE) unnamed.push_back(std::move(entry));
      continue;
    }
    if (!inside) return false;
    read.push_back(std::move(entry));
  }
  // Index order: ascending first slot, equal ones in file order.
  std::stable_sort(read.begin(), read.end(),
                   [](const SAVE_INDEX_ENTRY& a, const SAVE_INDEX_ENTRY& b) { return a.firstSlot < b.firstSlot; });
  // No save lies inside another's slots: written, one would overwrite the
  // other.
  int64_t taken = 0;
  for (const SAVE_INDEX_ENTRY& entry : read) {
    const int64_t slots = (static_cast<int64_t>(entry.size) + slotSize - 1) / slotSize;
    if (slots == 0) continue;
    if (entry.firstSlot < taken) return false;
    taken = entry.firstSlot + slots;
  }
  // Nor do two saves share a name: the one found first would hide the
  // other, and a save of the name would go on loading the older one.
  std::set<std::string> names;
  for (const SAVE_INDEX_ENTRY& entry : read)
    if (!names.insert(std::string(entry.name.GetBuffer(), static_cast<size_t>(entry.name.GetSize()))).second)
      return false;
  entries = std::move(read);
  if (marks != nullptr) *marks = std::move(unnamed);
  if (corrupt != nullptr) *corrupt = false;
  if (slotSizeOut != nullptr) *slotSizeOut = slotSize;
  return true;
}

bool SAVE_MONO_FILE::ReadWholeFile(const VYN_STRING& path, std::vector<uint8_t>& out, int32_t& result,
                                   std::string& reason) {
  out.clear();
  result = RESULT_OK;
  reason.clear();
  const int64_t size = path.IsEmpty() ? -1 : KCORE::HostFileSize(path.GetBuffer());
  if (size < 0 || size >= KCORE::FILE_MAX_SIZE) {
    const int error = size >= 0 ? EFBIG : KCORE::HostIsDirectory(path.GetBuffer()) ? EISDIR : ENOENT;
    result = RESULT_OPEN_FAILED;
    reason = std::strerror(error);
    return false;
  }
  if (KCORE::HostReadFile(path.GetBuffer(), out, static_cast<size_t>(size))) return true;
  // A file that grew since its size was taken does not read this time.
  const int error = errno != 0 ? errno : EIO;
  result = UnreadResult(error);
  reason = std::strerror(error);
  return false;
}

std::string SAVE_MONO_FILE::NamedPath(const VYN_STRING& user, const char* extension) {
  // The path as the player looks for it, also when UserPath refuses it (a
  // link on the way), and without UserPath's warning.
  // "" without a profile folder: there is no such file.
  VYN_STRING folder;
  if (!ProfileFolder(folder)) return std::string();
  return KCORE::MapHostPath((folder + user + VYN_STRING(extension)).GetBuffer());
}

const char* SAVE_MONO_FILE::WhatFollows(OPERATION operation, bool hasFiles) {
  switch (operation) {
    case OPERATION_SELECT:
      return hasFiles ? "the user's saves are not used and this session is not saved; its files stay as they are for "
                        "the next start"
                      : "this session is not saved, and the next start tries again";
    case OPERATION_SAVE: return "this game is not saved, and the earlier saves stay as they are";
    case OPERATION_LOAD: return "the save is not loaded and stays as it is";
    case OPERATION_DELETE: return "the save is not deleted";
    case OPERATION_COPY: return "the user is not copied";
    default: return nullptr;
  }
}

bool SAVE_MONO_FILE::UserHasFiles() {
  for (const char* extension : {".idx", ".dat", ".resave"}) {
    const std::string path = NamedPath(m_user, extension);
    if (!path.empty() && KCORE::HostEntryKind(path.c_str()) != KCORE::HOST_ENTRY_NONE) return true;
  }
  return false;
}

void SAVE_MONO_FILE::LogRefusal(const char* extension, const VYN_STRING& save, const char* reason) {
  const std::string path = NamedPath(m_user, extension);
  std::string why = reason != nullptr ? std::string(": ") + reason : std::string();
  // A refused selection of a user without files leaves none to stay.
  const bool hasFiles = m_operation != OPERATION_SELECT || UserHasFiles();
  if (const char* follows = WhatFollows(m_operation, hasFiles))
    why += std::string(reason != nullptr ? "; " : ": ") + follows;
  // Without a profile folder no file is named.
  const std::string file = path.empty() ? std::string() : ", file '" + path + "'";
  // A refusal while the user's files are looked at concerns no save yet.
  if (save.IsEmpty()) {
    LogWarning("Save storage refused (%d) for user '%s'%s%s", m_lastResult, m_user.GetBuffer(), file.c_str(),
               why.c_str());
    return;
  }
  LogWarning("Save storage refused (%d) for user '%s'%s, save '%s'%s", m_lastResult, m_user.GetBuffer(), file.c_str(),
             save.GetBuffer(), why.c_str());
}

bool SAVE_MONO_FILE::RefuseUnusableFiles(const VYN_STRING& save) {
  // The journal's place is looked at by the journal's own code: what is no
  // journal there is left alone, and the saves play on without it.
  for (const char* extension : {".idx", ".dat"}) {
    const std::string path = NamedPath(m_user, extension);
    const KCORE::HOST_ENTRY_KIND kind = path.empty() ? KCORE::HOST_ENTRY_NONE : KCORE::HostEntryKind(path.c_str());
    if (kind == KCORE::HOST_ENTRY_NONE || kind == KCORE::HOST_ENTRY_FILE) continue;
    // Written through, a link would change another file; replaced, it would
    // be lost; read, it may never answer (a pipe); a folder holds no bytes
    // of the user's saves. Nothing is moved.
    m_lastResult = RESULT_OPEN_FAILED;
    LogRefusal(extension, save,
               kind == KCORE::HOST_ENTRY_LINK     ? "it is a link"
               : kind == KCORE::HOST_ENTRY_FOLDER ? "it is a folder"
                                                  : "it is not a regular file");
    CopyResultToOwner();
    return true;
  }
  return false;
}

bool SAVE_MONO_FILE::LoadIndex(const VYN_STRING& save) {
  if (!m_deferred) WaitQueue();
  if (RefuseUnusableFiles(save)) return false;
  VYN_STRING path;
  if (!UserPath(m_user, ".idx", path)) {
    m_lastResult = RESULT_MISSING;
    CopyResultToOwner();
    return false;
  }
  std::vector<uint8_t> bytes;
  int32_t error = 0;
  std::string reason;
  if (!ReadWholeFile(path, bytes, error, reason)) {
    // A missing index is said as before; one that does not read with the
    // system's reason.
    m_lastResult = error;
    LogRefusal(".idx", save, KCORE::HostExists(path.GetBuffer()) ? reason.c_str() : nullptr);
    CopyResultToOwner();
    return false;
  }
  if (m_deferred && bytes.empty()) {
    // A user being created: its index is still to be written.
    m_index.clear();
    m_diskIndex.clear();
    m_diskMarks.clear();
    m_indexLoaded = true;
    m_lastResult = RESULT_OK;
    CopyResultToOwner();
    return true;
  }
  if (static_cast<int32_t>(bytes.size()) != GetIndexFileSize()) {
    m_lastResult = RESULT_BAD_FILE;
    LogRefusal(".idx", save);
    CopyResultToOwner();
    return false;
  }
  std::vector<SAVE_INDEX_ENTRY> entries;
  std::vector<SAVE_INDEX_ENTRY> marks;
  bool corrupt = false;
  int32_t slotSize = m_slotSize;
  if (!ParseIndexImage(bytes.data(), static_cast<int32_t>(bytes.size()), entries, &corrupt, &slotSize, &marks)) {
    if (corrupt) LogMessage("Idx for user %s is Corrupted", m_user.GetBuffer());
    m_lastResult = RESULT_BAD_FILE;
    LogRefusal(".idx", save);
    CopyResultToOwner();
    return false;
  }
  if (LeavesNoRoom(slotSize) && TakeUsualSlots(entries, slotSize)) {
    // The saves stay where they are; the next index counts them in the
    // usual slots, which leave room for more.
    LogWarning("Save index '%s' of user '%s' counts slots of %d bytes, which leave its data file room for no save; "
               "its saves are counted in slots of %d bytes from the next save on",
               path.GetBuffer(), m_user.GetBuffer(), slotSize, SLOT_SIZE);
    // Marks that cannot be counted so show nothing.
    if (!TakeUsualSlots(marks, slotSize)) marks.clear();
    slotSize = SLOT_SIZE;
  }
  m_slotSize = slotSize;
  m_index = entries;
  m_diskIndex = std::move(entries);
  m_diskMarks = std::move(marks);
  m_indexLoaded = true;
  m_lastResult = RESULT_OK;
  CopyResultToOwner();
  return true;
}

bool SAVE_MONO_FILE::WriteIndex(bool evenDeferred) {
  // Another program of the game writes the profile's indexes meanwhile; a
  // kept journal completes only over the index it was made for.
  if ((m_deferred && !evenDeferred) || !m_indexLoaded || m_profileBusy || m_journalKept) return false;
  auto job = std::make_unique<SAVE_WRITE_JOB>();
  if (!UserPath(m_user, ".idx", job->path)) return false;
  if (!BuildIndexImage(m_index, job->data, m_slotSize)) {
    // An old index whose entries grew in the current form: the file on disk
    // stays as it is.
    LogWarning("Save index of %s would outgrow its file; it is kept as it is, and this change of the saves is not made",
               m_user.GetBuffer());
    m_lastResult = RESULT_NO_ROOM;
    return false;
  }
  job->isIndex = true;
  job->indexEntries = m_index;
  Enqueue(std::move(job));
  return true;
}

bool SAVE_MONO_FILE::QueueSaveMark(const SAVE_INDEX_ENTRY& entry, const SAVE_WRITE_JOB* before) {
  // The mark goes into the index of the save's own user, counted in its
  // slots: the selected user's, or that of a save queued before its user
  // was left.
  const VYN_STRING user = before != nullptr ? before->user : m_user;
  const int32_t slotSize = before != nullptr ? before->slotSize : m_slotSize;
  if (m_profileBusy || (user == m_user && (!m_indexLoaded || m_journalKept))) return false;
  auto job = std::make_unique<SAVE_WRITE_JOB>();
  if (!UserPath(user, ".idx", job->path)) return false;
  job->indexMarks.push_back(entry);
  job->indexMarks.back().name.Clear();
  if (!BuildIndexImage({}, job->data, slotSize, &job->indexMarks)) return false;
  job->isIndex = true;
  job->marksSave = true;
  job->saveName = entry.name;
  if (before == nullptr) {
    Enqueue(std::move(job));
    return true;
  }
  job->user = user;
  job->slotSize = slotSize;
  m_jobs.insert(m_jobs.begin(), std::move(job));
  m_idle = false;
  return true;
}

void SAVE_MONO_FILE::MarkSaveAboutToBeWritten() {
  const SAVE_WRITE_JOB& save = *m_jobs.front();
  if (!save.isSave) return;
  // The index on disk of the save's own user: the selected user's is
  // known; another's (the save was queued before its user was left) is
  // read.
  const std::vector<SAVE_INDEX_ENTRY>* named = &m_diskIndex;
  const std::vector<SAVE_INDEX_ENTRY>* marks = &m_diskMarks;
  int32_t slotSize = m_slotSize;
  std::vector<SAVE_INDEX_ENTRY> otherNamed;
  std::vector<SAVE_INDEX_ENTRY> otherMarks;
  if (save.user != m_user) {
    std::vector<uint8_t> bytes;
    int unread = 0;
    if (!ReadIndexFile(save.user, bytes, unread) ||
        !ParseIndexImage(bytes.data(), static_cast<int32_t>(bytes.size()), otherNamed, nullptr, &slotSize,
                         &otherMarks))
      return;
    named = &otherNamed;
    marks = &otherMarks;
  } else if (!m_indexLoaded) {
    return;
  }
  if (!named->empty() || save.slotSize != slotSize) return;
  for (const SAVE_INDEX_ENTRY& mark : *marks)
    if (mark.firstSlot == save.placed.firstSlot && mark.size == save.placed.size &&
        mark.checksum == save.placed.checksum)
      return;
  QueueSaveMark(save.placed, &save);
}

bool SAVE_MONO_FILE::LeavesNoRoom(int32_t slotSize) {
  // A save takes a slot at least, and ends before the last usable one; the
  // slots before that one hold a save of a usual size (tiny slots, of which
  // there are no more than SLOT_COUNT, would refuse every such save).
  if (slotSize <= 0) return true;
  const int64_t usable = std::min(SLOT_COUNT, DATA_FILE_SIZE / slotSize);
  return usable < 2 || (usable - 1) * slotSize < int64_t{LARGE_SAVE_SLOTS} * SLOT_SIZE;
}

bool SAVE_MONO_FILE::TakeUsualSlots(std::vector<SAVE_INDEX_ENTRY>& entries, int32_t slotSize) {
  for (const SAVE_INDEX_ENTRY& entry : entries)
    if (static_cast<int64_t>(entry.firstSlot) * slotSize % SLOT_SIZE != 0) return false;
  // Saves that did not share a slot of the old size share none of the
  // usual one: each starts where a slot does, past the end of the one
  // before.
  for (SAVE_INDEX_ENTRY& entry : entries)
    entry.firstSlot = static_cast<int32_t>(static_cast<int64_t>(entry.firstSlot) * slotSize / SLOT_SIZE);
  return true;
}

bool SAVE_MONO_FILE::IntoDeferredImage() {
  if (!m_deferred) return false;
  VYN_STRING dataPath;
  if (!UserPath(m_user, ".dat", dataPath)) return false;
  for (const auto& job : m_jobs)
    if (job->slot < 0 && !job->isIndex && !job->removes && !job->guardsSave && job->path == dataPath) return true;
  return false;
}

int32_t SAVE_MONO_FILE::UsableSlotCount() const { return std::min(m_slotCount, DATA_FILE_SIZE / m_slotSize); }

std::vector<std::pair<int32_t, int32_t>> SAVE_MONO_FILE::UsedSlots(const VYN_STRING* except) const {
  std::vector<std::pair<int32_t, int32_t>> used;
  auto add = [&](const std::vector<SAVE_INDEX_ENTRY>& entries) {
    for (const SAVE_INDEX_ENTRY& entry : entries)
      if (except == nullptr || entry.name != *except)
        used.emplace_back(entry.firstSlot, GetSlotCount(static_cast<int32_t>(entry.size)));
  };
  add(m_index);
  add(m_diskIndex);
  // Another user's queued index names slots of another data file (counted
  // in its own slot size).
  for (const auto& job : m_jobs)
    if (job->isIndex && job->user == m_user) add(job->indexEntries);
  return used;
}

int32_t SAVE_MONO_FILE::FindFreeSlots(std::vector<std::pair<int32_t, int32_t>> used, int32_t n) {
  std::sort(used.begin(), used.end());
  int32_t candidate = 0;
  for (const auto& [first, count] : used) {
    if (first >= candidate + n) break;
    candidate = std::max(candidate, first + count);
  }
  return candidate;
}

// ---- games ----

void SAVE_MONO_FILE::ReleaseCurrentGameObject() { m_currentGame.Clear(); }

bool SAVE_MONO_FILE::ReadCurrentGameFromBuffer() {
  const bool created = m_currentGame.IsNull();
  if (created) {
    COM_HANDLE* handle = KSERV::SAVE_GAME::GetDescriptor()->CreateInstance(nullptr);
    m_currentGame = COM_INSTANCE(handle);
    if (m_currentGame.IsNull()) return false;
  }
  auto* game = static_cast<KSERV::SAVE_GAME*>(m_currentGame.GetCommunicator(0));
  m_currentBuffer->SetModeRead();
  m_currentBuffer->Rewind();
  const bool read = game->Read(*m_currentBuffer);
  if (!read) {
    if (created) ReleaseCurrentGameObject();
    m_lastResult = RESULT_BAD_FILE;
  } else {
    game->SetName(*m_currentName);
  }
  CopyResultToOwner();
  return read;
}

void SAVE_MONO_FILE::SerialiseCurrentGame() {
  m_currentBuffer->Reset();
  if (m_currentGame.IsNull()) {
    ForgetHandleRecordsKeptFor(BufferKey().c_str());
    return;
  }
  static_cast<KSERV::SAVE_GAME*>(m_currentGame.GetCommunicator(0))->Write(*m_currentBuffer);
  // A script's saved word, read back from the buffer later in the run,
  // names no later object while the buffer holds it.
  KeepHandleRecordsNamedIn(BufferKey().c_str(), m_currentBuffer->GetBuffer(), m_currentBuffer->GetSize());
}

std::string SAVE_MONO_FILE::BufferKey() const {
  char key[48];
  std::snprintf(key, sizeof key, "buffer %p", static_cast<const void*>(m_currentBuffer));
  return key;
}

std::string SAVE_MONO_FILE::UserSavesKey(const VYN_STRING& user) const {
  char key[48];
  std::snprintf(key, sizeof key, "save %p ", static_cast<const void*>(this));
  // The user's name, then a byte no name holds.
  return key + std::string(user.GetBuffer() != nullptr ? user.GetBuffer() : "") + '\x01';
}

std::string SAVE_MONO_FILE::SaveKey(const VYN_STRING& name) const {
  return UserSavesKey(m_user) + (name.GetBuffer() != nullptr ? name.GetBuffer() : "");
}

int32_t SAVE_MONO_FILE::NewGame(const VYN_STRING& name) {
  SAVE_SECTION::CreateEntryPool();
  m_currentGame = COM_INSTANCE(KSERV::SAVE_GAME::GetDescriptor()->CreateInstance(nullptr));
  if (!m_currentGame.IsNull()) static_cast<KSERV::SAVE_GAME*>(m_currentGame.GetCommunicator(0))->SetName(name);
  *m_currentName = name;
  SerialiseCurrentGame();
  return 1;
}

COM_INSTANCE SAVE_MONO_FILE::GetCurrentGame() {
  if (m_currentName->IsEmpty()) {
    ReleaseCurrentGameObject();
  } else if (m_currentGame.IsNull()) {
    // A read, which answers alone as a load does.
    m_operation = OPERATION_LOAD;
    ReadCurrentGameFromBuffer();
  }
  return m_currentGame;
}

void SAVE_MONO_FILE::SetCurrentGameName(const VYN_STRING& name) {
  *m_currentName = name;
  if (!m_currentGame.IsNull()) static_cast<KSERV::SAVE_GAME*>(m_currentGame.GetCommunicator(0))->SetName(name);
}

void SAVE_MONO_FILE::ClearCurrentGame() {
  ReleaseCurrentGameObject();
  m_currentBuffer->Reset();
  ForgetHandleRecordsKeptFor(BufferKey().c_str());
  m_currentName->Clear();
}

void SAVE_MONO_FILE::FreeCurrentGame() {
  if (m_currentGame.IsNull()) return;
  SerialiseCurrentGame();
  ReleaseCurrentGameObject();
  SAVE_SECTION::DestroyEntryPool();
}

int32_t SAVE_MONO_FILE::SaveCurrentGame() {
  m_operation = OPERATION_SAVE;
  m_lastResult = RESULT_OK;
  m_queueFailure = 0;
  const VYN_STRING name = *m_currentName;
  if (name.IsEmpty()) {
    CopyResultToOwner();
    return m_lastResult;
  }
  if (m_currentGame.IsNull() && !ReadCurrentGameFromBuffer()) return m_lastResult;
  if (RefusedAtSelection(name) || RefusedWhileHeldElsewhere(name)) return m_lastResult;
  // A data file linked to other names during the run (a backup made by
  // linking) gets a copy of its own before this save goes into it.
  if (!SeparateSharedDataFile()) return m_lastResult;
  if (!SettleKeptJournal(name)) return m_lastResult;
  if (!SettleFailedSave(name)) return m_lastResult;
  m_lastResult = RESULT_OK;
  // Without the index of the disk a save could land on slots it uses: an
  // index that does not load refuses the save.
  if (!m_indexLoaded && !LoadIndex(name)) return m_lastResult;
  if (!CheckDataFileHoldsItsSaves(name)) return m_lastResult;
  SerialiseCurrentGame();
  const int32_t size = m_currentBuffer->GetSize();
  if (size > LARGE_SAVE_SLOTS * m_slotSize)
    LogMessage("Your savegame %s is bigger than %d slots (%d bytes). It's huge, check that you realy need that place.",
               name.GetBuffer(), LARGE_SAVE_SLOTS, size);
  const int32_t n = GetSlotCount(size);

  SAVE_INDEX_ENTRY entry;
  entry.size = static_cast<uint32_t>(size);
  entry.name = name;
  entry.checksum = ChecksumBytes(Checksum(m_currentBuffer->GetBuffer(), size));
  // The index must still fit its file with this entry in place of any old
  // one of the name.
  const int32_t existing = FindEntry(name);
  int32_t indexBytes = kIndexHeaderBytes + EntryBytes(entry);
  for (size_t i = 0; i < m_index.size(); ++i)
    if (static_cast<int32_t>(i) != existing) indexBytes += EntryBytes(m_index[i]);
  // Free slots first, so that the old copy stays whole until the new index
  // is in place. Without room there the save takes its own slots: in place
  // when they suffice, else the first gap that freeing them leaves.
  const int32_t usable = UsableSlotCount();
  // The slots that the marks of the index on disk name hold the bytes that
  // show the data file is the user's until this save's index is in place:
  // written over, a stop before that index would leave them unknown. They
  // are taken only when no other free slots hold the save.
  std::vector<std::pair<int32_t, int32_t>> used = UsedSlots();
  for (const SAVE_INDEX_ENTRY& mark : m_diskMarks)
    used.emplace_back(mark.firstSlot, GetSlotCount(static_cast<int32_t>(mark.size)));
  int32_t first = FindFreeSlots(used, n);
  // Without room beside them all, the save keeps one mark whole where it can.
  for (size_t i = 0; first + n >= usable && i < m_diskMarks.size(); ++i) {
    std::vector<std::pair<int32_t, int32_t>> keeping = UsedSlots();
    keeping.emplace_back(m_diskMarks[i].firstSlot, GetSlotCount(static_cast<int32_t>(m_diskMarks[i].size)));
    first = FindFreeSlots(std::move(keeping), n);
  }
  if (first + n >= usable) first = FindFreeSlots(UsedSlots(), n);
  if (first + n >= usable && existing >= 0) {
    const SAVE_INDEX_ENTRY& old = m_index[static_cast<size_t>(existing)];
    first = GetSlotCount(static_cast<int32_t>(old.size)) >= n ? old.firstSlot : FindFreeSlots(UsedSlots(&name), n);
  }
  if (indexBytes > GetIndexFileSize() - CHECKSUM_SIZE || first + n >= usable) {
    m_lastResult = RESULT_NO_ROOM;
    CopyResultToOwner();
    return m_lastResult;
  }
  entry.firstSlot = first;
  // Written over slots that an index gives a save of the name (the one in
  // memory, the one on disk, which still names an earlier copy after a
  // failed index write, or one queued), the new data would cost that copy
  // if the process stopped or the index write failed before the new index
  // is in place: a journal holding the new data and index goes first (see
  // CompleteStoppedResave) and is removed once both are written.
  bool overOwnSlots = false;
  for (const auto& [usedFirst, usedCount] : UsedSlots())
    overOwnSlots = overOwnSlots || (first < usedFirst + usedCount && usedFirst < first + n);
  // Deferred, a save over the slots of a data file on disk is written with
  // its index and journal when the set is flushed, as at any other time;
  // only a data file that the set makes anew takes it into its image.
  const bool journaled = overOwnSlots && !IntoDeferredImage();
  // What holds the journal's place is not replaced: without a journal the
  // old save is not written over.
  const char* taken = journaled ? JournalPlaceTaken() : nullptr;
  if (taken != nullptr) {
    m_lastResult = RESULT_OPEN_FAILED;
    LogRefusal(".resave", name,
               (std::string(taken) + "; the save would be written over its own slots without a journal").c_str());
    CopyResultToOwner();
    return m_lastResult;
  }

  auto job = std::make_unique<SAVE_WRITE_JOB>();
  if (!UserPath(m_user, ".dat", job->path)) {
    m_lastResult = RESULT_MISSING;
    CopyResultToOwner();
    return m_lastResult;
  }
  job->slot = first;
  job->data.PutRaw(m_currentBuffer->GetBuffer(), size);
  job->isSave = true;
  job->saveName = name;
  job->placed = entry;
  // The file's game names what the buffer's does, in place of what a save
  // of the name named before.
  KeepHandleRecordsNamedIn(SaveKey(name).c_str(), m_currentBuffer->GetBuffer(), size);
  if (existing >= 0) {
    job->hadPrevious = true;
    job->previous = m_index[static_cast<size_t>(existing)];
    m_index.erase(m_index.begin() + existing);
  }
  // The first save an index will name: while the index on disk names
  // none, its bytes written before its index is in place would show the
  // data file as another user's at the next start (after a stop, or a
  // failed index write and a stop while the bytes are cleared). An index
  // marking its slots goes first, inside a deferred set too (queued in the
  // set's order, before the save's data), unless the set makes the data
  // file anew: its image is written whole before any index.
  if (existing < 0 && m_index.empty() && !IntoDeferredImage()) QueueSaveMark(entry);
  InsertEntry(entry);
  SAVE_WRITE_JOB* queued = job.get();
  Enqueue(std::move(job));
  queued->pairedWithIndex = WriteIndex(journaled);
  if (queued->pairedWithIndex) m_jobs.back()->saveName = name;
  if (journaled &&
      !(queued->pairedWithIndex && QueueResaveJournal(*queued, *m_jobs.back()))) {
    // Without its journal (or its index) the save is not written over its
    // old slots: its jobs are taken back before anything is written.
    RestorePrevious(m_index, *queued);
    const bool noJournal = queued->pairedWithIndex;
    m_jobs.resize(m_jobs.size() - (noJournal ? 2 : 1));
    m_idle = m_jobs.empty();
    if (m_lastResult == RESULT_OK) {
      m_lastResult = noJournal ? RESULT_OPEN_FAILED : RESULT_MISSING;
      LogRefusal(noJournal ? ".resave" : ".idx", name,
                 "it cannot be named in the profile folder; the save would be written over its own slots without a "
                 "journal");
    }
    CopyResultToOwner();
    return m_lastResult;
  }
  CopyResultToOwner();
  return m_lastResult;
}

int32_t SAVE_MONO_FILE::LoadGame(const VYN_STRING& name) {
  m_operation = OPERATION_LOAD;
  WaitQueue();
  ReadIndexAgainWhileBusy();
  CompleteKeptJournal();
  if (name == *m_currentName) {
    if (!name.IsEmpty()) {
      if (m_currentGame.IsNull()) ReadCurrentGameFromBuffer();
      if (!m_currentGame.IsNull()) static_cast<KSERV::SAVE_GAME*>(m_currentGame.GetCommunicator(0))->PrepareForRead();
      m_lastResult = RESULT_OK;
      CopyResultToOwner();
      return 0;
    }
    ReleaseCurrentGameObject();
  }
  if (!m_indexLoaded && !LoadIndex(name)) {
    // The index's refusal was logged.
    m_lastResult = RESULT_BAD_FILE;
    CopyResultToOwner();
    return 0;
  }
  const int32_t i = FindEntry(name);
  if (i < 0) {
    m_lastResult = RESULT_BAD_FILE;
    LogRefusal(".idx", name);
    CopyResultToOwner();
    return 0;
  }
  const SAVE_INDEX_ENTRY entry = m_index[static_cast<size_t>(i)];
  std::vector<uint8_t> bytes(entry.size);
  int32_t error = 0;
  // Inside a deferred set, a save of the set is still in its queued write:
  // its slots on disk do not hold it yet.
  const SAVE_WRITE_JOB* queued = nullptr;
  for (const auto& job : m_jobs)
    if (job->isSave && job->user == m_user && SameEntry(job->placed, entry) &&
        job->data.GetSize() == static_cast<int32_t>(entry.size))
      queued = job.get();
  if (queued != nullptr) {
    if (entry.size > 0) std::memcpy(bytes.data(), queued->data.GetBuffer(), entry.size);
  } else {
    VYN_STRING path;
    KCORE::FILE_ABC* file = nullptr;
    if (UserPath(m_user, ".dat", path) && KCORE::HostExists(path.GetBuffer()))
      file = MEMORY_CARD_MANAGER::OpenFile(path.GetBuffer(), KCORE::FILE_MODE_READ, &error);
    if (file == nullptr) {
      m_lastResult = RESULT_OPEN_FAILED;
      LogRefusal(".dat", name);
      CopyResultToOwner();
      return 0;
    }
    const int64_t offset = static_cast<int64_t>(entry.firstSlot) * m_slotSize;
    if (offset + entry.size > file->GetSize()) {
      error = KCORE::FILE_ERROR_TRANSFER;
    } else if (entry.size > 0) {
      file->Read(bytes.data(), static_cast<int32_t>(offset), static_cast<int32_t>(entry.size), KCORE::FILE_WAIT);
      error = file->GetError();
    }
    MEMORY_CARD_MANAGER::CloseFile(file);
  }
  if (error != 0) {
    m_lastResult = RESULT_BAD_FILE;
    LogRefusal(".dat", name);
    CopyResultToOwner();
    return 0;
  }
  // Only a save whose checksum matches loads: entries of a version-1 index
  // carry none and are refused as corrupted.
  const bool checked = entry.checksum.size() == CHECKSUM_SIZE &&
                       GetWord(entry.checksum.data()) == Checksum(bytes.data(), static_cast<int32_t>(bytes.size()));
  // The game is read into a new object; the current one changes only when
  // the whole save was read.
  COM_INSTANCE loaded;
  if (checked) {
    loaded = COM_INSTANCE(KSERV::SAVE_GAME::GetDescriptor()->CreateInstance(nullptr));
    SAVE_SECTION::CreateEntryPool();
    KCORE::MEM_STREAM view(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (loaded.IsNull() || !static_cast<KSERV::SAVE_GAME*>(loaded.GetCommunicator(0))->Read(view)) loaded.Clear();
  }
  if (loaded.IsNull()) {
    LogMessage("SaveGame %s Corrupted", entry.name.GetBuffer());
    // Its bytes are copied aside before a save of the name may free its
    // slots for others.
    std::string kept;
    KeepFailedSaveAside(entry, kept);
    m_lastResult = RESULT_BAD_FILE;
    LogRefusal(".dat", name, ("the save does not read; " + kept).c_str());
    CopyResultToOwner();
    return 0;
  }
  ReleaseCurrentGameObject();
  m_currentBuffer->Reset();
  if (!bytes.empty()) m_currentBuffer->PutRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
  KeepHandleRecordsNamedIn(BufferKey().c_str(), m_currentBuffer->GetBuffer(), m_currentBuffer->GetSize());
  *m_currentName = name;
  m_currentGame = loaded;
  static_cast<KSERV::SAVE_GAME*>(m_currentGame.GetCommunicator(0))->SetName(name);
  m_lastResult = RESULT_OK;
  CopyResultToOwner();
  return 1;
}

bool SAVE_MONO_FILE::IsGameExist(const VYN_STRING& name) {
  m_operation = OPERATION_LOAD;
  WaitQueue();
  ReadIndexAgainWhileBusy();
  m_lastResult = RESULT_OK;
  if (!m_indexLoaded) LoadIndex(name);
  if (!name.IsEmpty() && name == *m_currentName) return true;
  if (m_indexLoaded && FindEntry(name) >= 0) {
    m_lastResult = RESULT_OK;
    CopyResultToOwner();
    return true;
  }
  m_lastResult = RESULT_MISSING;
  CopyResultToOwner();
  return false;
}

bool SAVE_MONO_FILE::DeleteGame(const VYN_STRING& name) {
  m_operation = OPERATION_DELETE;
  m_lastResult = RESULT_OK;
  WaitQueue();
  if (RefusedAtSelection(name) || RefusedWhileHeldElsewhere(name)) return false;
  if (!SettleKeptJournal(name)) return false;
  if (!SettleFailedSave(name)) return false;
  // An index that does not load is never replaced by one rebuilt from
  // memory: its saves would be lost.
  if (!m_indexLoaded && !LoadIndex(name)) return false;
  // The current game goes with its save, whether it is held as an object or
  // only serialised.
  if (!name.IsEmpty() && name == *m_currentName) ClearCurrentGame();
  const int32_t i = FindEntry(name);
  SAVE_INDEX_ENTRY removed;
  if (i >= 0) {
    removed = m_index[static_cast<size_t>(i)];
    m_index.erase(m_index.begin() + i);
  }
  // An index that cannot be written keeps the save, in memory as on disk.
  const bool written = WriteIndex();
  if (!written && m_lastResult == RESULT_NO_ROOM && i >= 0) InsertEntry(removed);
  // The last save deleted: the data file holds only what the user's saves
  // left, cleared once the index naming none is on disk.
  if (written && i >= 0) {
    m_jobs.back()->saveName = name;
    m_jobs.back()->deletesSave = true;
    m_jobs.back()->clearsData = m_index.empty();
  }
  // Inside a deferred set the index is written with the set's.
  if (m_deferred && i >= 0) m_deletedInSet.push_back(name);
  // A deleted save lets go of the records it named.
  if (m_lastResult == RESULT_OK) ForgetHandleRecordsKeptFor(SaveKey(name).c_str());
  CopyResultToOwner();
  return m_lastResult == RESULT_OK;
}

void SAVE_MONO_FILE::GetFirstGameName(VYN_STRING& out) {
  m_iteration = 0;
  m_operation = OPERATION_LOAD;
  ReadIndexAgainWhileBusy();
  if (!m_indexLoaded) LoadIndex();
  if (m_index.empty()) return;
  out = m_index.front().name;
  m_iteration = 1;
}

void SAVE_MONO_FILE::GetNextGameName(VYN_STRING& out) {
  m_operation = OPERATION_LOAD;
  out.Clear();
  if (!m_indexLoaded) LoadIndex();
  if (m_iteration < static_cast<int32_t>(m_index.size())) out = m_index[static_cast<size_t>(m_iteration++)].name;
}

void SAVE_MONO_FILE::SelectBuffer(KCORE::MEM_STREAM* buffer, VYN_STRING* name) {
  // The game object belongs to the buffer it came from: it is kept there.
  if (!m_currentGame.IsNull()) {
    SerialiseCurrentGame();
    ReleaseCurrentGameObject();
  }
  m_currentBuffer = buffer;
  m_currentName = name;
  m_lastResult = RESULT_OK;
}

int32_t SAVE_MONO_FILE::SwapSaveForOption() {
  SelectBuffer(m_optionBuffer.get(), &m_optionName);
  return 0;
}

int32_t SAVE_MONO_FILE::RestoreSaveAfterOption() {
  SelectBuffer(m_mainBuffer.get(), &m_mainName);
  return 0;
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");
