// The save users of SAVE_MONO_FILE: selecting, creating, listing, copying and
// deleting a user's files, and the deferred mode that writes a new user's
// files as one image of the data file followed by one index.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/File/MemoryCardManager.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"
#include "KernelServ/Sources/SaveGame/SaveWriteJob.h"

namespace VYN {

// A user whose creation was cut short has an empty index (its first index
// was never written): nothing of it can be lost, so it is created again.
bool SAVE_MONO_FILE::IsCutShortUser(int64_t indexSize) { return indexSize == 0; }

void SAVE_MONO_FILE::SetCurrentUser(const VYN_STRING& name) {
  if (name == m_user) return;
  if (!name.IsEmpty() && !IsPlainUserName(name)) {
    m_lastResult = RESULT_MISSING;
    CopyResultToOwner();
    return;
  }
  m_user = name;
  ClearIndex();
  ReleaseCurrentGameObject();
  m_currentBuffer->Reset();
  m_currentName->Clear();
  if (name.IsEmpty()) return;

  VYN_STRING indexPath;
  VYN_STRING dataPath;
  UserPath(name, ".idx", indexPath);
  UserPath(name, ".dat", dataPath);
  const bool indexExists = KCORE::HostExists(indexPath.GetBuffer());
  const bool dataExists = KCORE::HostExists(dataPath.GetBuffer());
  const int64_t indexSize = indexExists ? KCORE::HostFileSize(indexPath.GetBuffer()) : -1;
  const int64_t dataSize = dataExists ? KCORE::HostFileSize(dataPath.GetBuffer()) : -1;
  const bool create = !indexExists || IsCutShortUser(indexSize);
  m_lastResult = RESULT_OK;
  if (!create && (indexSize != GetIndexFileSize() || !dataExists || dataSize != DATA_FILE_SIZE)) {
    m_lastResult = RESULT_BAD_FILE;
  } else if (create) {
    // The empty index makes the user exist at once; the data file, then the
    // full index, follow through the queue.
    if (!indexExists) {
      int32_t error = 0;
      KCORE::FILE_ABC* file = MEMORY_CARD_MANAGER::OpenFile(indexPath.GetBuffer(), KCORE::FILE_MODE_WRITE, &error);
      if (file == nullptr) {
        m_lastResult = RESULT_OPEN_FAILED;
        CopyResultToOwner();
        return;
      }
      MEMORY_CARD_MANAGER::CloseFile(file);
    }
    auto job = std::make_unique<SAVE_WRITE_JOB>();
    job->slot = -1;
    job->path = dataPath;
    job->data.PutZeros(DATA_FILE_SIZE);
    Enqueue(std::move(job));
    m_index.clear();
    m_diskIndex.clear();
    m_indexLoaded = true;
    WriteIndex();
  }
  CopyResultToOwner();
}

bool SAVE_MONO_FILE::IsUserExist(const VYN_STRING& name) {
  VYN_STRING path;
  if (!UserPath(name, ".idx", path) || !KCORE::HostExists(path.GetBuffer())) {
    m_lastResult = RESULT_MISSING;
    return false;
  }
  m_lastResult = RESULT_OK;
  return true;
}

bool SAVE_MONO_FILE::DeleteUserSaves(const VYN_STRING& name) {
  VYN_STRING indexPath;
  VYN_STRING dataPath;
  if (!UserPath(name, ".idx", indexPath) || !UserPath(name, ".dat", dataPath)) {
    m_lastResult = RESULT_MISSING;
    CopyResultToOwner();
    return false;
  }
  // Writes still queued would bring the files back.
  WaitQueue();
  const int32_t dataResult = MEMORY_CARD_MANAGER::DeleteFile(dataPath.GetBuffer());
  const int32_t indexResult = MEMORY_CARD_MANAGER::DeleteFile(indexPath.GetBuffer());
  m_lastResult = indexResult != 0 ? indexResult : dataResult;
  CopyResultToOwner();
  m_user.Clear();
  return m_lastResult == RESULT_OK;
}

void SAVE_MONO_FILE::CopyUser(const VYN_STRING& name) {
  // Leaving deferred mode here writes the collected jobs one by one; the
  // index they need follows them.
  if (m_deferred) {
    m_deferred = false;
    m_idle = m_jobs.empty();
    WriteIndex();
  }
  if (name == m_user) return;
  VYN_STRING sources[2];
  VYN_STRING targets[2];
  const char* extensions[2] = {".dat", ".idx"};
  bool named = true;
  for (int i = 0; i < 2; ++i)
    named = named && UserPath(m_user, extensions[i], sources[i]) && UserPath(name, extensions[i], targets[i]);
  // The files are copied as they stand once the queued writes are done; the
  // data goes before the index.
  if (named) WaitQueue();
  if (!named || !KCORE::HostExists(sources[0].GetBuffer()) || !KCORE::HostExists(sources[1].GetBuffer())) {
    m_lastResult = RESULT_MISSING;
    CopyResultToOwner();
    return;
  }
  const int32_t expected[2] = {DATA_FILE_SIZE, GetIndexFileSize()};
  std::unique_ptr<SAVE_WRITE_JOB> jobs[2];
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> bytes;
    int32_t error = 0;
    ReadWholeFile(sources[i], bytes, error);
    m_lastResult = error;
    if (error == 0 && static_cast<int32_t>(bytes.size()) != expected[i]) m_lastResult = RESULT_BAD_FILE;
    if (m_lastResult != 0) {
      CopyResultToOwner();
      return;
    }
    jobs[i] = std::make_unique<SAVE_WRITE_JOB>();
    jobs[i]->slot = -1;
    jobs[i]->path = targets[i];
    jobs[i]->data.PutRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  Enqueue(std::move(jobs[0]));
  Enqueue(std::move(jobs[1]));
  CopyResultToOwner();
}

void SAVE_MONO_FILE::GetFirstUserName(VYN_STRING& out) {
  WaitQueue();
  m_lastResult = RESULT_OK;
  VYN_STRING pattern;
  if (m_owner != nullptr) m_owner->GetProfileFolder(pattern);
  pattern += "*.idx";
  int32_t error = 0;
  MEMORY_CARD_MANAGER::FindFirstFile(out, pattern.GetBuffer(), &error);
  out.Replace(".idx", "");
  CopyResultToOwner();
}

void SAVE_MONO_FILE::GetNextUserName(VYN_STRING& out) {
  WaitQueue();
  m_lastResult = RESULT_OK;
  int32_t error = 0;
  MEMORY_CARD_MANAGER::FindNextFile(out, nullptr, &error);
  out.Replace(".idx", "");
  CopyResultToOwner();
}

void SAVE_MONO_FILE::BeginDeferred() {
  // The running transfer ends first: the jobs are edited while deferred.
  CollectTransfer(true);
  m_deferred = true;
  m_user.Clear();
}

void SAVE_MONO_FILE::FlushDeferred() {
  if (!m_deferred) return;
  // The target is the image of the current user's new data file; the slot
  // jobs of that file are written into it. Other jobs keep their place.
  VYN_STRING dataPath;
  UserPath(m_user, ".dat", dataPath);
  SAVE_WRITE_JOB* target = nullptr;
  for (const auto& job : m_jobs) {
    if (job->slot < 0 && !job->isIndex && !dataPath.IsEmpty() && job->path == dataPath) {
      target = job.get();
      break;
    }
  }
  std::vector<std::unique_ptr<SAVE_WRITE_JOB>> kept;
  for (auto& job : m_jobs) {
    const int64_t end = static_cast<int64_t>(job->slot) * m_slotSize + job->data.GetSize();
    if (target != nullptr && job.get() != target && job->slot >= 0 && job->path == target->path &&
        end <= target->data.GetSize()) {
      std::memcpy(target->data.GetBuffer() + static_cast<size_t>(job->slot) * m_slotSize, job->data.GetBuffer(),
                  static_cast<size_t>(job->data.GetSize()));
      continue;
    }
    kept.push_back(std::move(job));
  }
  m_jobs = std::move(kept);
  m_deferred = false;
  m_idle = m_jobs.empty();
  WriteIndex();
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");
