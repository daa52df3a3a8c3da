#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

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

int32_t TransferError() {
  switch (errno) {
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

int32_t RunTransfer(const std::string& path, const uint8_t* bytes, int32_t size, int64_t offset, bool whole,
                    bool removes) {
  if (removes) return KCORE::HostDeleteFile(path.c_str()) || !KCORE::HostExists(path.c_str()) ? KCORE::FILE_OK
                                                                                                : TransferError();
  const bool ok = whole ? KCORE::HostReplaceFile(path.c_str(), bytes, static_cast<size_t>(size))
                        : KCORE::HostWriteFileAt(path.c_str(), offset, bytes, static_cast<size_t>(size));
  return ok ? KCORE::FILE_OK : TransferError();
}

void PutLe32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLe32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}

int32_t EntryBytes(const SAVE_INDEX_ENTRY& entry) {
  return 12 + entry.name.GetSize() + 4 + static_cast<int32_t>(entry.checksum.size());
}

std::vector<uint8_t> ChecksumBytes(uint32_t crc) {
  std::vector<uint8_t> bytes(SAVE_MONO_FILE::CHECKSUM_SIZE);
  PutLe32(bytes.data(), crc);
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
}

uint32_t SAVE_MONO_FILE::Checksum(const void* bytes, int32_t size) {
  uint32_t crc = 0;
  VYN_CRC32 calculator;
  calculator.ComputeBuffer(static_cast<const uint8_t*>(bytes), size, crc);
  return crc;
}

void SAVE_MONO_FILE::CopyResultToOwner() {
  if (m_owner != nullptr) m_owner->SetResult(m_lastResult);
}

bool SAVE_MONO_FILE::IsPlainUserName(const VYN_STRING& name) {
  if (name.IsEmpty() || name.Find("..") >= 0) return false;
  for (int32_t i = 0; i < name.GetSize(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name.GetChar(i));
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

bool SAVE_MONO_FILE::UserPath(const VYN_STRING& user, const char* extension, VYN_STRING& out) {
  out.Clear();
  if (!IsPlainUserName(user) || m_owner == nullptr) return false;
  VYN_STRING folder;
  m_owner->GetProfileFolder(folder);
  const VYN_STRING name = user + VYN_STRING(extension);
  std::string path;
  if (!KCORE::ResolveConfinedPath(folder.IsEmpty() ? "." : folder.GetBuffer(), name.GetBuffer(), path)) return false;
  out = path.c_str();
  return true;
}

// ---- the write queue ----

void SAVE_MONO_FILE::Enqueue(std::unique_ptr<SAVE_WRITE_JOB> job) {
  // A failure of an earlier run of the queue is no longer its result.
  if (m_jobs.empty() && !m_transfer) m_queueFailure = 0;
  m_jobs.push_back(std::move(job));
  m_idle = false;
}

void SAVE_MONO_FILE::StartNextJob() {
  if (m_jobs.empty()) {
    m_idle = true;
    return;
  }
  m_lastResult = 0;
  SAVE_WRITE_JOB& job = *m_jobs.front();
  // The jobs before it are written: the index on disk is the one the
  // journal is made for.
  if (job.guardsSave) SealResaveJournal(IndexFileChecksum(), job.data);
  auto transfer = std::make_unique<TRANSFER>();
  TRANSFER* running = transfer.get();
  const std::string path = job.path.GetBuffer();
  const uint8_t* bytes = job.data.GetBuffer();
  const int32_t size = job.data.GetSize();
  const int64_t offset = static_cast<int64_t>(job.slot < 0 ? 0 : job.slot) * m_slotSize;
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
  if (error == KCORE::FILE_OK) {
    if (job->isIndex) m_diskIndex = job->indexEntries;
    // A failure earlier in the queue stays the result until it is empty.
    if (m_queueFailure != 0) m_lastResult = m_queueFailure;
  } else {
    if (m_queueFailure == 0) m_queueFailure = error;
    const char* reason = systemError != 0 ? std::strerror(systemError) : "unknown error";
    if (error == KCORE::FILE_ERROR_OPEN) {
      VYN_STRING text;
      text.Format("Impossible to create this Savegame :'%s'", job->path.GetBuffer());
      EngineMessageBox(nullptr, text.GetBuffer(), "Error", EMBF_OK);
      LogWarning("Save storage refused (%d) for user '%s', file '%s', save '%s': the file did not open (%s)", error,
                 m_user.GetBuffer(), job->path.GetBuffer(), job->saveName.GetBuffer(), reason);
    } else {
      LogWarning("Save storage refused (%d) for user '%s', file '%s', save '%s': the write failed (%s)", error,
                 m_user.GetBuffer(), job->path.GetBuffer(), job->saveName.GetBuffer(), reason);
    }
    if (job->guardsSave || job->guarded) KeepResaveJournal(*job);
    if (job->guardsSave && !m_jobs.empty() && m_jobs.front()->isSave) {
      // Without its journal the save is not written over its old slots.
      job = std::move(m_jobs.front());
      m_jobs.erase(m_jobs.begin());
    }
    if (job->pairedWithIndex && !m_jobs.empty() && m_jobs.front()->isIndex) m_jobs.erase(m_jobs.begin());
    if (job->isSave) {
      // The index in memory goes back to what the disk still holds.
      const int32_t i = FindEntry(job->placed.name);
      if (i >= 0 && m_index[static_cast<size_t>(i)].firstSlot == job->placed.firstSlot) {
        m_index.erase(m_index.begin() + i);
        if (job->hadPrevious) InsertEntry(job->previous);
      }
    }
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
    if (m_idle) m_queueFailure = 0;
    return m_lastResult;
  }
  if (m_idle) return 0;
  StartNextJob();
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

void SAVE_MONO_FILE::ClearIndex() {
  m_index.clear();
  m_diskIndex.clear();
  m_indexLoaded = false;
}

int32_t SAVE_MONO_FILE::FindEntry(const VYN_STRING& name) const {
  for (size_t i = 0; i < m_index.size(); ++i)
    if (m_index[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

void SAVE_MONO_FILE::InsertEntry(SAVE_INDEX_ENTRY entry) {
  auto at = std::find_if(m_index.begin(), m_index.end(),
                         [&](const SAVE_INDEX_ENTRY& e) { return e.firstSlot > entry.firstSlot; });
  m_index.insert(at, std::move(entry));
}

bool SAVE_MONO_FILE::BuildIndexImage(const std::vector<SAVE_INDEX_ENTRY>& entries, KCORE::MEM_STREAM& out,
                                     int32_t slotSize) {
  const int32_t size = (CHECKSUM_SIZE + INDEX_ENTRY_ROOM) * (SLOT_COUNT + 1);
  std::vector<uint8_t> image(static_cast<size_t>(size), 0);
  PutLe32(&image[0], INDEX_VERSION);
  PutLe32(&image[4], static_cast<uint32_t>(slotSize));
  PutLe32(&image[8], SLOT_COUNT);
  int32_t at = kIndexHeaderBytes;
  int32_t written = 0;
  for (const SAVE_INDEX_ENTRY& entry : entries) {
    // An entry that does not fit would be dropped from the player's saves.
    if (at + EntryBytes(entry) > size - CHECKSUM_SIZE) return false;
    PutLe32(&image[static_cast<size_t>(at)], entry.size);
    PutLe32(&image[static_cast<size_t>(at) + 4], static_cast<uint32_t>(entry.firstSlot));
    PutLe32(&image[static_cast<size_t>(at) + 8], static_cast<uint32_t>(entry.name.GetSize()));
    at += 12;
    std::memcpy(&image[static_cast<size_t>(at)], entry.name.GetBuffer(), static_cast<size_t>(entry.name.GetSize()));
    at += entry.name.GetSize();
    PutLe32(&image[static_cast<size_t>(at)], static_cast<uint32_t>(entry.checksum.size()));
    at += 4;
    if (!entry.checksum.empty()) std::memcpy(&image[static_cast<size_t>(at)], entry.checksum.data(), entry.checksum.size());
    at += static_cast<int32_t>(entry.checksum.size());
    ++written;
  }
  PutLe32(&image[12], static_cast<uint32_t>(written));
  PutLe32(&image[static_cast<size_t>(size - CHECKSUM_SIZE)], Checksum(image.data(), size - CHECKSUM_SIZE));
  out.Reset();
  out.PutRaw(image.data(), size);
  return true;
}

bool SAVE_MONO_FILE::ParseIndexImage(const uint8_t* bytes, int32_t size, std::vector<SAVE_INDEX_ENTRY>& entries,
                                     bool* corrupt, int32_t* slotSizeOut) {
  if (corrupt != nullptr) *corrupt = false;
  if (bytes == nullptr || size != (CHECKSUM_SIZE + INDEX_ENTRY_ROOM) * (SLOT_COUNT + 1)) return false;
  if (corrupt != nullptr) *corrupt = true;
  const int32_t end = size - CHECKSUM_SIZE;
  if (Checksum(bytes, end) != GetLe32(bytes + end)) return false;
  const int32_t version = static_cast<int32_t>(GetLe32(bytes));
  const int32_t slotSize = static_cast<int32_t>(GetLe32(bytes + 4));
  const int32_t slotCount = static_cast<int32_t>(GetLe32(bytes + 8));
  const int32_t count = static_cast<int32_t>(GetLe32(bytes + 12));
  // Another slot size is the index's own; a slot larger than the data file
  // could hold no save.
  if ((version != 1 && version != 2) || slotSize <= 0 || slotSize > DATA_FILE_SIZE || slotCount != SLOT_COUNT)
    return false;
  if (count < 0 || count > (end - kIndexHeaderBytes) / 12) return false;
  std::vector<SAVE_INDEX_ENTRY> read;
  read.reserve(static_cast<size_t>(count));
  int32_t at = kIndexHeaderBytes;
  for (int32_t i = 0; i < count; ++i) {
    if (end - at < 12) return false;
    SAVE_INDEX_ENTRY entry;
    entry.size = GetLe32(bytes + at);
    entry.firstSlot = static_cast<int32_t>(GetLe32(bytes + at + 4));
    const int32_t length = static_cast<int32_t>(GetLe32(bytes + at + 8));
    at += 12;
    if (length < 0 || length > end - at) return false;
    entry.name.Assign(reinterpret_cast<const char*>(bytes + at), length);
    at += length;
    if (version > 1) {
      if (end - at < 4) return false;
      const int32_t checksumSize = static_cast<int32_t>(GetLe32(bytes + at));
      at += 4;
      if (checksumSize < 0 || checksumSize > end - at) return false;
      entry.checksum.assign(bytes + at, bytes + at + checksumSize);
      at += checksumSize;
    }
    // The save must lie inside the data file, in slots and in bytes.
    const int64_t slots = (static_cast<int64_t>(entry.size) + slotSize - 1) / slotSize;
    if (entry.firstSlot < 0 || entry.firstSlot + slots > SLOT_COUNT ||
        static_cast<int64_t>(entry.firstSlot) * slotSize + entry.size > DATA_FILE_SIZE)
      return false;
    read.push_back(std::move(entry));
  }
  // Index order: ascending first slot, equal ones in file order.
  std::stable_sort(read.begin(), read.end(),
                   [](const SAVE_INDEX_ENTRY& a, const SAVE_INDEX_ENTRY& b) { return a.firstSlot < b.firstSlot; });
  entries = std::move(read);
  if (corrupt != nullptr) *corrupt = false;
  if (slotSizeOut != nullptr) *slotSizeOut = slotSize;
  return true;
}

bool SAVE_MONO_FILE::ReadWholeFile(const VYN_STRING& path, std::vector<uint8_t>& out, int32_t& error) {
  out.clear();
  error = KCORE::FILE_OK;
  if (path.IsEmpty() || !KCORE::HostExists(path.GetBuffer())) {
    error = KCORE::FILE_ERROR_OPEN;
    return false;
  }
  KCORE::FILE_ABC* file = MEMORY_CARD_MANAGER::OpenFile(path.GetBuffer(), KCORE::FILE_MODE_READ, &error);
  if (file == nullptr) return false;
  const int32_t size = file->GetSize();
  if (size > 0) {
    out.resize(static_cast<size_t>(size));
    file->Read(out.data(), 0, size, KCORE::FILE_WAIT);
  }
  error = file->GetError();
  MEMORY_CARD_MANAGER::CloseFile(file);
  return true;
}

std::string SAVE_MONO_FILE::NamedPath(const VYN_STRING& user, const char* extension) {
  VYN_STRING path;
  if (UserPath(user, extension, path)) return path.GetBuffer();
  // A path refused on its way still names the file the player looks for.
  VYN_STRING folder;
  if (m_owner != nullptr) m_owner->GetProfileFolder(folder);
  return KCORE::MapHostPath((folder + user + VYN_STRING(extension)).GetBuffer());
}

void SAVE_MONO_FILE::LogRefusal(const char* extension, const VYN_STRING& save, const char* reason) {
  const std::string path = NamedPath(m_user, extension);
  const std::string why = reason != nullptr ? std::string(": ") + reason : std::string();
  // A refusal while the user's files are looked at concerns no save yet.
  if (save.IsEmpty()) {
    LogWarning("Save storage refused (%d) for user '%s', file '%s'%s", m_lastResult, m_user.GetBuffer(), path.c_str(),
               why.c_str());
    return;
  }
  LogWarning("Save storage refused (%d) for user '%s', file '%s', save '%s'%s", m_lastResult, m_user.GetBuffer(),
             path.c_str(), save.GetBuffer(), why.c_str());
}

bool SAVE_MONO_FILE::RefuseUnusableFiles(const VYN_STRING& save) {
  for (const char* extension : {".idx", ".dat", ".resave"}) {
    const std::string path = NamedPath(m_user, extension);
    const KCORE::HOST_ENTRY_KIND kind = KCORE::HostEntryKind(path.c_str());
    if (kind != KCORE::HOST_ENTRY_LINK && kind != KCORE::HOST_ENTRY_OTHER) continue;
    // Written through, a link would change another file; replaced, it would
    // be lost; read, it may never answer (a pipe). Nothing is moved.
    m_lastResult = RESULT_OPEN_FAILED;
    LogRefusal(extension, save, kind == KCORE::HOST_ENTRY_LINK ? "it is a link" : "it is not a regular file");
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
  if (!ReadWholeFile(path, bytes, error)) {
    m_lastResult = error != 0 ? error : RESULT_OPEN_FAILED;
    LogRefusal(".idx", save);
    CopyResultToOwner();
    return false;
  }
  if (m_deferred && bytes.empty()) {
    // A user being created: its index is still to be written.
    m_index.clear();
    m_diskIndex.clear();
    m_indexLoaded = true;
    m_lastResult = RESULT_OK;
    CopyResultToOwner();
    return true;
  }
  if (static_cast<int32_t>(bytes.size()) != GetIndexFileSize() || error != 0) {
    m_lastResult = RESULT_BAD_FILE;
    LogRefusal(".idx", save);
    CopyResultToOwner();
    return false;
  }
  std::vector<SAVE_INDEX_ENTRY> entries;
  bool corrupt = false;
  int32_t slotSize = m_slotSize;
  if (!ParseIndexImage(bytes.data(), static_cast<int32_t>(bytes.size()), entries, &corrupt, &slotSize)) {
    if (corrupt) LogMessage("Idx for user %s is Corrupted", m_user.GetBuffer());
    m_lastResult = RESULT_BAD_FILE;
    LogRefusal(".idx", save);
    CopyResultToOwner();
    return false;
  }
  m_slotSize = slotSize;
  m_index = entries;
  m_diskIndex = std::move(entries);
  m_indexLoaded = true;
  m_lastResult = RESULT_OK;
  CopyResultToOwner();
  return true;
}

bool SAVE_MONO_FILE::WriteIndex() {
  if (m_deferred || !m_indexLoaded) return false;
  auto job = std::make_unique<SAVE_WRITE_JOB>();
  if (!UserPath(m_user, ".idx", job->path)) return false;
  if (!BuildIndexImage(m_index, job->data, m_slotSize)) {
    // An old index whose entries grew in the current form: the file on disk
    // stays as it is.
    LogWarning("Save index of %s would outgrow its file; it is kept as it is", m_user.GetBuffer());
    m_lastResult = RESULT_NO_ROOM;
    return false;
  }
  job->isIndex = true;
  job->indexEntries = m_index;
  Enqueue(std::move(job));
  return true;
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
  for (const auto& job : m_jobs)
    if (job->isIndex) add(job->indexEntries);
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
  if (m_currentGame.IsNull()) return;
  static_cast<KSERV::SAVE_GAME*>(m_currentGame.GetCommunicator(0))->Write(*m_currentBuffer);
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
  m_currentName->Clear();
}

void SAVE_MONO_FILE::FreeCurrentGame() {
  if (m_currentGame.IsNull()) return;
  SerialiseCurrentGame();
  ReleaseCurrentGameObject();
  SAVE_SECTION::DestroyEntryPool();
}

int32_t SAVE_MONO_FILE::SaveCurrentGame() {
  m_lastResult = RESULT_OK;
  m_queueFailure = 0;
  const VYN_STRING name = *m_currentName;
  if (name.IsEmpty()) {
    CopyResultToOwner();
    return m_lastResult;
  }
  if (m_currentGame.IsNull() && !ReadCurrentGameFromBuffer()) return m_lastResult;
  CompleteKeptJournal();
  m_lastResult = RESULT_OK;
  // Without the index of the disk a save could land on slots it uses: an
  // index that does not load refuses the save.
  if (!m_indexLoaded && !LoadIndex(name)) return m_lastResult;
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
  int32_t first = FindFreeSlots(UsedSlots(), n);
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
  if (existing >= 0) {
    job->hadPrevious = true;
    job->previous = m_index[static_cast<size_t>(existing)];
    m_index.erase(m_index.begin() + existing);
  }
  // Written over the slots of the save it replaces, the new data would cost
  // the old save if the process stopped before the new index is in place:
  // a journal holding the new data and index goes first (see
  // CompleteStoppedResave) and is removed once both are written.
  bool overOwnSlots = false;
  if (job->hadPrevious) {
    const int32_t oldFirst = job->previous.firstSlot;
    const int32_t oldCount = GetSlotCount(static_cast<int32_t>(job->previous.size));
    overOwnSlots = first < oldFirst + oldCount && oldFirst < first + n;
  }
  InsertEntry(entry);
  SAVE_WRITE_JOB* queued = job.get();
  Enqueue(std::move(job));
  queued->pairedWithIndex = WriteIndex();
  if (queued->pairedWithIndex) m_jobs.back()->saveName = name;
  if (overOwnSlots && queued->pairedWithIndex) QueueResaveJournal(*queued, *m_jobs.back());
  CopyResultToOwner();
  return m_lastResult;
}

// ---- a re-save over its own slots ----

namespace {

// The first form names no index; the second adds, after the byte count,
// the CRC-32 of the index file it was made over (IndexFileChecksum).
constexpr char kJournalMagic[8] = {'V', 'Y', 'N', 'R', 'S', 'A', 'V', 'E'};
constexpr char kJournalMagicWithBase[8] = {'V', 'Y', 'N', 'R', 'S', 'A', 'V', '2'};
constexpr int32_t kJournalHeaderBytes = 16;
constexpr int32_t kJournalBaseHeaderBytes = 20;

}  // namespace

void SAVE_MONO_FILE::BuildResaveJournal(int32_t slot, uint32_t base, KCORE::MEM_STREAM& image,
                                        KCORE::MEM_STREAM& save, KCORE::MEM_STREAM& out) {
  out.Reset();
  out.PutRaw(kJournalMagicWithBase, 8);
  uint8_t words[12];
  PutLe32(words, static_cast<uint32_t>(slot));
  PutLe32(words + 4, static_cast<uint32_t>(save.GetSize()));
  PutLe32(words + 8, base);
  out.PutRaw(words, 12);
  out.PutRaw(image.GetBuffer(), image.GetSize());
  out.PutRaw(save.GetBuffer(), save.GetSize());
  PutLe32(words, Checksum(out.GetBuffer(), out.GetSize()));
  out.PutRaw(words, 4);
}

void SAVE_MONO_FILE::SealResaveJournal(uint32_t base, KCORE::MEM_STREAM& journal) {
  const int32_t size = journal.GetSize();
  if (size < kJournalBaseHeaderBytes + CHECKSUM_SIZE) return;
  uint8_t* bytes = journal.GetBuffer();
  PutLe32(bytes + 16, base);
  PutLe32(bytes + size - CHECKSUM_SIZE, Checksum(bytes, size - CHECKSUM_SIZE));
}

bool SAVE_MONO_FILE::ParseResaveJournal(const uint8_t* bytes, int64_t size, RESAVE_JOURNAL& out) {
  const int32_t indexSize = (CHECKSUM_SIZE + INDEX_ENTRY_ROOM) * (SLOT_COUNT + 1);
  if (bytes == nullptr || size < 8) return false;
  const bool withBase = std::memcmp(bytes, kJournalMagicWithBase, 8) == 0;
  const int32_t header = withBase ? kJournalBaseHeaderBytes : kJournalHeaderBytes;
  if ((!withBase && std::memcmp(bytes, kJournalMagic, 8) != 0) || size < header + indexSize + CHECKSUM_SIZE ||
      size > header + indexSize + DATA_FILE_SIZE + CHECKSUM_SIZE ||
      GetLe32(bytes + size - CHECKSUM_SIZE) != Checksum(bytes, static_cast<int32_t>(size - CHECKSUM_SIZE)))
    return false;
  const int32_t slot = static_cast<int32_t>(GetLe32(bytes + 8));
  const int32_t count = static_cast<int32_t>(GetLe32(bytes + 12));
  if (count < 0 || header + int64_t{indexSize} + count + CHECKSUM_SIZE != size) return false;
  std::vector<SAVE_INDEX_ENTRY> entries;
  int32_t slotSize = SLOT_SIZE;
  const uint8_t* index = bytes + header;
  if (!ParseIndexImage(index, indexSize, entries, nullptr, &slotSize) || slot < 0 ||
      static_cast<int64_t>(slot) * slotSize + count > DATA_FILE_SIZE)
    return false;
  const uint8_t* data = index + indexSize;
  const uint32_t crc = Checksum(data, count);
  bool named = false;
  for (const SAVE_INDEX_ENTRY& entry : entries)
    named = named || (entry.firstSlot == slot && entry.size == static_cast<uint32_t>(count) &&
                      entry.checksum.size() == CHECKSUM_SIZE && GetLe32(entry.checksum.data()) == crc);
  if (!named) return false;
  out.slot = slot;
  out.slotSize = slotSize;
  out.hasBase = withBase;
  out.base = withBase ? GetLe32(bytes + 16) : 0;
  out.index = index;
  out.data = data;
  out.size = count;
  return true;
}

void SAVE_MONO_FILE::QueueResaveJournal(SAVE_WRITE_JOB& save, SAVE_WRITE_JOB& index) {
  auto journal = std::make_unique<SAVE_WRITE_JOB>();
  auto removal = std::make_unique<SAVE_WRITE_JOB>();
  if (!UserPath(m_user, ".resave", journal->path)) return;
  removal->path = journal->path;
  removal->removes = true;
  journal->guardsSave = true;
  journal->saveName = save.saveName;
  save.guarded = true;
  index.guarded = true;
  // The index it is made for is known once the jobs before it are written
  // (StartNextJob seals it).
  BuildResaveJournal(save.slot, 0, index.data, save.data, journal->data);
  // The journal goes before the save's data; its removal after the index.
  for (size_t i = 0; i < m_jobs.size(); ++i) {
    if (m_jobs[i].get() != &save) continue;
    m_jobs.insert(m_jobs.begin() + static_cast<std::ptrdiff_t>(i), std::move(journal));
    break;
  }
  Enqueue(std::move(removal));
}

uint32_t SAVE_MONO_FILE::IndexFileChecksum() {
  VYN_STRING path;
  std::vector<uint8_t> bytes;
  if (!UserPath(m_user, ".idx", path) ||
      !KCORE::HostReadFile(path.GetBuffer(), bytes, static_cast<size_t>(GetIndexFileSize())) ||
      bytes.size() < CHECKSUM_SIZE)
    return 0;
  // The bytes its own CRC-32 word covers: the CRC of a whole file that ends
  // with its CRC is the same for every file.
  return Checksum(bytes.data(), static_cast<int32_t>(bytes.size()) - CHECKSUM_SIZE);
}

void SAVE_MONO_FILE::KeepResaveJournal(const SAVE_WRITE_JOB& failed) {
  VYN_STRING journalPath;
  if (!UserPath(m_user, ".resave", journalPath)) return;
  // The journal's removal waits for the writes it guards.
  for (size_t i = 0; i < m_jobs.size(); ++i) {
    if (!m_jobs[i]->removes || m_jobs[i]->path != journalPath) continue;
    m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  if (failed.guardsSave) return;
  m_journalKept = true;
  LogWarning("Save storage: '%s' of user '%s' is kept; it completes save '%s' at the next save or start",
             journalPath.GetBuffer(), m_user.GetBuffer(), failed.saveName.GetBuffer());
}

void SAVE_MONO_FILE::CompleteKeptJournal() {
  if (!m_journalKept) return;
  // Completed, it has replaced the index: the next operation reads it.
  if (CompleteStoppedResave()) ClearIndex();
}

bool SAVE_MONO_FILE::CompleteStoppedResave() {
  m_journalKept = false;
  VYN_STRING journalPath;
  VYN_STRING dataPath;
  VYN_STRING indexPath;
  if (!UserPath(m_user, ".resave", journalPath) || !KCORE::HostExists(journalPath.GetBuffer())) return false;
  // A journal of this run is removed by its own queue.
  WaitQueue();
  if (!KCORE::HostExists(journalPath.GetBuffer())) return false;
  UserPath(m_user, ".dat", dataPath);
  UserPath(m_user, ".idx", indexPath);
  std::vector<uint8_t> bytes;
  const int32_t indexSize = GetIndexFileSize();
  KCORE::HostReadFile(journalPath.GetBuffer(), bytes,
                      static_cast<size_t>(kJournalBaseHeaderBytes + indexSize + DATA_FILE_SIZE + CHECKSUM_SIZE));
  RESAVE_JOURNAL journal;
  const bool whole = ParseResaveJournal(bytes.data(), static_cast<int64_t>(bytes.size()), journal) &&
                     KCORE::HostFileSize(dataPath.GetBuffer()) == DATA_FILE_SIZE;
  // Only over the index it was made for (or its own, already written): over
  // any other it would bring back an older save.
  const uint32_t disk = IndexFileChecksum();
  const bool fits = whole && (disk == Checksum(journal.index, indexSize - CHECKSUM_SIZE) ||
                              (journal.hasBase && disk == journal.base));
  // The data first, then the index that names it; a stop in between does
  // it again at the next start.
  const bool done = fits &&
                    KCORE::HostWriteFileAt(dataPath.GetBuffer(), static_cast<int64_t>(journal.slot) * journal.slotSize,
                                           journal.data, static_cast<size_t>(journal.size)) &&
                    KCORE::HostReplaceFile(indexPath.GetBuffer(), journal.index, static_cast<size_t>(indexSize));
  if (done) {
    LogWarning("Save storage: the save that a stopped write of user '%s' left in '%s' was completed",
               m_user.GetBuffer(), journalPath.GetBuffer());
  } else if (!whole) {
    LogWarning("Save storage: '%s' of user '%s' is not a whole save; it is removed and the saves stay as they were",
               journalPath.GetBuffer(), m_user.GetBuffer());
  } else if (!fits) {
    LogWarning("Save storage: '%s' of user '%s' was made for another save index than '%s'; it is removed and the "
               "saves stay as they are",
               journalPath.GetBuffer(), m_user.GetBuffer(), indexPath.GetBuffer());
  } else {
    // The journal stays for the next save or start.
    LogWarning("Save storage: the save that a stopped write of user '%s' left in '%s' could not be completed (%s)",
               m_user.GetBuffer(), journalPath.GetBuffer(), KCORE::HostErrorText());
    m_journalKept = true;
    return false;
  }
  KCORE::HostDeleteFile(journalPath.GetBuffer());
  return done;
}

int32_t SAVE_MONO_FILE::LoadGame(const VYN_STRING& name) {
  WaitQueue();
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
  VYN_STRING path;
  int32_t error = 0;
  KCORE::FILE_ABC* file = nullptr;
  if (UserPath(m_user, ".dat", path) && KCORE::HostExists(path.GetBuffer()))
    file = MEMORY_CARD_MANAGER::OpenFile(path.GetBuffer(), KCORE::FILE_MODE_READ, &error);
  if (file == nullptr) {
    m_lastResult = RESULT_OPEN_FAILED;
    LogRefusal(".dat", name);
    CopyResultToOwner();
    return 0;
  }
  std::vector<uint8_t> bytes(entry.size);
  const int64_t offset = static_cast<int64_t>(entry.firstSlot) * m_slotSize;
  if (offset + entry.size > file->GetSize()) {
    error = KCORE::FILE_ERROR_TRANSFER;
  } else if (entry.size > 0) {
    file->Read(bytes.data(), static_cast<int32_t>(offset), static_cast<int32_t>(entry.size), KCORE::FILE_WAIT);
    error = file->GetError();
  }
  MEMORY_CARD_MANAGER::CloseFile(file);
  if (error != 0) {
    m_lastResult = RESULT_BAD_FILE;
    LogRefusal(".dat", name);
    CopyResultToOwner();
    return 0;
  }
  // Only a save whose checksum matches loads: entries of a version-1 index
  // carry none and are refused as corrupted.
  const bool checked = entry.checksum.size() == CHECKSUM_SIZE &&
                       GetLe32(entry.checksum.data()) == Checksum(bytes.data(), static_cast<int32_t>(bytes.size()));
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
    m_lastResult = RESULT_BAD_FILE;
    LogRefusal(".dat", name);
    CopyResultToOwner();
    return 0;
  }
  ReleaseCurrentGameObject();
  m_currentBuffer->Reset();
  if (!bytes.empty()) m_currentBuffer->PutRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
  *m_currentName = name;
  m_currentGame = loaded;
  static_cast<KSERV::SAVE_GAME*>(m_currentGame.GetCommunicator(0))->SetName(name);
  m_lastResult = RESULT_OK;
  CopyResultToOwner();
  return 1;
}

bool SAVE_MONO_FILE::IsGameExist(const VYN_STRING& name) {
  WaitQueue();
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
  m_lastResult = RESULT_OK;
  WaitQueue();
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
  if (!WriteIndex() && m_lastResult == RESULT_NO_ROOM && i >= 0) InsertEntry(removed);
  CopyResultToOwner();
  return m_lastResult == RESULT_OK;
}

void SAVE_MONO_FILE::GetFirstGameName(VYN_STRING& out) {
  m_iteration = 0;
  if (!m_indexLoaded) LoadIndex();
  if (m_index.empty()) return;
  out = m_index.front().name;
  m_iteration = 1;
}

void SAVE_MONO_FILE::GetNextGameName(VYN_STRING& out) {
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
