// The journal of SAVE_MONO_FILE's re-saves over their own slots
// ("<user>.resave"): its format, its place in the write queue, its
// completion after a stop or a failed write, and what a failed save write
// does to the writes queued behind it.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"
#include "KernelServ/Sources/SaveGame/SaveWriteJob.h"

namespace VYN {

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
  PutWord(words, static_cast<uint32_t>(slot));
  PutWord(words + 4, static_cast<uint32_t>(save.GetSize()));
  PutWord(words + 8, base);
  out.PutRaw(words, 12);
  out.PutRaw(image.GetBuffer(), image.GetSize());
  out.PutRaw(save.GetBuffer(), save.GetSize());
  PutWord(words, Checksum(out.GetBuffer(), out.GetSize()));
  out.PutRaw(words, 4);
}

void SAVE_MONO_FILE::SealResaveJournal(uint32_t base, KCORE::MEM_STREAM& journal) {
  const int32_t size = journal.GetSize();
  if (size < kJournalBaseHeaderBytes + CHECKSUM_SIZE) return;
  uint8_t* bytes = journal.GetBuffer();
  PutWord(bytes + 16, base);
  PutWord(bytes + size - CHECKSUM_SIZE, Checksum(bytes, size - CHECKSUM_SIZE));
}

bool SAVE_MONO_FILE::ParseResaveJournal(const uint8_t* bytes, int64_t size, RESAVE_JOURNAL& out) {
  const int32_t indexSize = (CHECKSUM_SIZE + INDEX_ENTRY_ROOM) * (SLOT_COUNT + 1);
  if (bytes == nullptr || size < 8) return false;
  const bool withBase = std::memcmp(bytes, kJournalMagicWithBase, 8) == 0;
  const int32_t header = withBase ? kJournalBaseHeaderBytes : kJournalHeaderBytes;
  if ((!withBase && std::memcmp(bytes, kJournalMagic, 8) != 0) || size < header + indexSize + CHECKSUM_SIZE ||
      size > header + indexSize + DATA_FILE_SIZE + CHECKSUM_SIZE ||
      GetWord(bytes + size - CHECKSUM_SIZE) != Checksum(bytes, static_cast<int32_t>(size - CHECKSUM_SIZE)))
    return false;
  const int32_t slot = static_cast<int32_t>(GetWord(bytes + 8));
  const int32_t count = static_cast<int32_t>(GetWord(bytes + 12));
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
                      entry.checksum.size() == CHECKSUM_SIZE && GetWord(entry.checksum.data()) == crc);
  if (!named) return false;
  out.slot = slot;
  out.slotSize = slotSize;
  out.hasBase = withBase;
  out.base = withBase ? GetWord(bytes + 16) : 0;
  out.index = index;
  out.data = data;
  out.size = count;
  return true;
}

bool SAVE_MONO_FILE::QueueResaveJournal(SAVE_WRITE_JOB& save, SAVE_WRITE_JOB& index) {
  auto journal = std::make_unique<SAVE_WRITE_JOB>();
  auto removal = std::make_unique<SAVE_WRITE_JOB>();
  if (!UserPath(m_user, ".resave", journal->path)) return false;
  // A user name from older files may leave no room for the journal's name.
  const std::string path = journal->path.GetBuffer();
  const size_t slash = path.find_last_of('/');
  if (path.size() - (slash == std::string::npos ? 0 : slash + 1) > KCORE::HOST_LONGEST_FILE_NAME) return false;
  journal->user = m_user;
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
  return true;
}

bool SAVE_MONO_FILE::SealFrontJournal() {
  SAVE_WRITE_JOB& journal = *m_jobs.front();
  int unread = 0;
  const uint32_t base = IndexFileChecksum(journal.user, &unread);
  if (unread == 0) {
    SealResaveJournal(base, journal.data);
    return true;
  }
  // Made for no known index, the journal would be dropped at the next start
  // as made for another one, after the save's old slots were written over.
  std::unique_ptr<SAVE_WRITE_JOB> refused = std::move(m_jobs.front());
  m_jobs.erase(m_jobs.begin());
  const int32_t result = UnreadResult(unread);
  if (m_queueFailure == 0) m_queueFailure = result;
  m_lastResult = result;
  const std::string index = NamedPath(refused->user, ".idx");
  LogWarning("Save storage refused (%d) for user '%s', file '%s', save '%s': %s; the save is not written over its "
             "own slots and the earlier one stays",
             result, refused->user.GetBuffer(), index.c_str(), refused->saveName.GetBuffer(), std::strerror(unread));
  NoteSetFailure(result, refused.get());
  AfterFailedWrite(std::move(refused));
  CopyResultToOwner();
  return false;
}

const char* SAVE_MONO_FILE::JournalPlaceTaken() {
  const std::string path = NamedPath(m_user, ".resave");
  switch (KCORE::HostEntryKind(path.c_str())) {
    case KCORE::HOST_ENTRY_NONE:
    case KCORE::HOST_ENTRY_FILE: return nullptr;
    case KCORE::HOST_ENTRY_LINK: return "it is a link";
    case KCORE::HOST_ENTRY_FOLDER: return "it is a folder";
    default: return "it is not a regular file";
  }
}

bool SAVE_MONO_FILE::ReadIndexFile(const VYN_STRING& user, std::vector<uint8_t>& bytes, int& unreadError) {
  unreadError = 0;
  bytes.clear();
  VYN_STRING path;
  if (!UserPath(user, ".idx", path)) return false;
  if (KCORE::HostReadFile(path.GetBuffer(), bytes, static_cast<size_t>(GetIndexFileSize()))) return true;
  // An index that is there but does not read is told apart from a missing
  // or oversized one.
  const int error = errno;
  const int64_t size = KCORE::HostFileSize(path.GetBuffer());
  if (size >= 0 && size <= GetIndexFileSize()) unreadError = error != 0 ? error : EIO;
  return false;
}

uint32_t SAVE_MONO_FILE::IndexFileChecksum(const VYN_STRING& user, int* unreadError) {
  std::vector<uint8_t> bytes;
  int unread = 0;
  const bool read = ReadIndexFile(user, bytes, unread);
  if (unreadError != nullptr) *unreadError = unread;
  if (!read || bytes.size() < CHECKSUM_SIZE) return 0;
  // The bytes its own CRC-32 word covers: the CRC of a whole file that ends
  // with its CRC is the same for every file.
  return Checksum(bytes.data(), static_cast<int32_t>(bytes.size()) - CHECKSUM_SIZE);
}

void SAVE_MONO_FILE::KeepResaveJournal(const SAVE_WRITE_JOB& failed) {
  VYN_STRING journalPath;
  if (!UserPath(failed.user, ".resave", journalPath)) return;
  // The journal's removal waits for the writes it guards.
  for (size_t i = 0; i < m_jobs.size(); ++i) {
    if (!m_jobs[i]->removes || m_jobs[i]->path != journalPath) continue;
    m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  if (failed.guardsSave) return;
  // A journal of another user is completed when that user is selected.
  if (failed.user == m_user) m_journalKept = true;
  LogWarning("Save storage: '%s' of user '%s' is kept; it completes save '%s' at the next save or start",
             journalPath.GetBuffer(), failed.user.GetBuffer(), failed.saveName.GetBuffer());
}

void SAVE_MONO_FILE::CompleteKeptJournal() {
  // Nothing is written into a folder another program holds.
  if (!m_journalKept || m_profileBusy || !HoldProfile()) return;
  // Completed, it has replaced the index (also when it could not be removed
  // after): the next operation reads it.
  if (CompleteStoppedResave(nullptr) != JOURNAL_NONE) ClearIndex();
}

bool SAVE_MONO_FILE::SettleKeptJournal(const VYN_STRING& save) {
  if (!m_journalKept) return true;
  if (CompleteStoppedResave(&save) != JOURNAL_NONE) ClearIndex();
  if (!m_journalKept) return true;
  // Another index written now would leave the journal made for an index
  // no longer on disk, and the save it completes would be lost.
  CopyResultToOwner();
  return false;
}

SAVE_MONO_FILE::JOURNAL_OUTCOME SAVE_MONO_FILE::KeepUnreadJournal(const char* extension, int error,
                                                                  const VYN_STRING* refusedSave) {
  m_journalKept = true;
  m_journalResult = UnreadResult(error);
  m_journalReason = std::strerror(error);
  m_lastResult = m_journalResult;
  LogRefusal(extension, refusedSave != nullptr ? *refusedSave : VYN_STRING(), m_journalReason.c_str());
  return JOURNAL_UNREAD;
}

SAVE_MONO_FILE::JOURNAL_OUTCOME SAVE_MONO_FILE::CompleteStoppedResave(const VYN_STRING* refusedSave,
                                                                       bool atSelection) {
  m_journalKept = false;
  const std::string named = NamedPath(m_user, ".resave");
  if (KCORE::HostEntryKind(named.c_str()) == KCORE::HOST_ENTRY_NONE) return JOURNAL_NONE;
  // A journal of this run is removed by its own queue.
  WaitQueue();
  if (KCORE::HostEntryKind(named.c_str()) == KCORE::HOST_ENTRY_NONE) return JOURNAL_NONE;
  // Whatever holds the journal's place is no journal of ours: a pipe may
  // never answer a read, and a link leads to another file.
  if (const char* why = JournalPlaceTaken()) {
    LogWarning("Save storage: '%s' of user '%s' is no save journal (%s); it is left alone and the saves are used "
               "without it",
               named.c_str(), m_user.GetBuffer(), why);
    return JOURNAL_NONE;
  }
  VYN_STRING journalPath;
  VYN_STRING dataPath;
  VYN_STRING indexPath;
  if (!UserPath(m_user, ".resave", journalPath)) return JOURNAL_NONE;
  UserFiles(m_user, indexPath, dataPath);
  std::vector<uint8_t> bytes;
  const int32_t indexSize = GetIndexFileSize();
  const int64_t most = kJournalBaseHeaderBytes + int64_t{indexSize} + DATA_FILE_SIZE + CHECKSUM_SIZE;
  // A journal too large to be one is broken; one that does not read is kept
  // for a later try, the user refused meanwhile.
  if (KCORE::HostFileSize(journalPath.GetBuffer()) <= most &&
      !KCORE::HostReadFile(journalPath.GetBuffer(), bytes, static_cast<size_t>(most)))
    return KeepUnreadJournal(".resave", errno != 0 ? errno : EIO, refusedSave);
  RESAVE_JOURNAL journal;
  if (!ParseResaveJournal(bytes.data(), static_cast<int64_t>(bytes.size()), journal)) {
    // Not whole, it completes nothing; but its bytes may be all that is left
    // of a save whose slots it was written over: it is kept aside.
    const std::string aside = AsideNames({journalPath}).front();
    if (MoveAside(journalPath, aside)) {
      LogWarning("Save storage: '%s' of user '%s' is not a whole save; it is kept as '%s' and the saves stay as they "
                 "were",
                 journalPath.GetBuffer(), m_user.GetBuffer(), aside.c_str());
    } else {
      const std::string reason = KCORE::HostErrorText();
      LogWarning("Save storage: '%s' of user '%s' is not a whole save and could not be moved aside (%s); it stays "
                 "where it is and the saves are used as they were",
                 journalPath.GetBuffer(), m_user.GetBuffer(), reason.c_str());
    }
    return JOURNAL_DROPPED;
  }
  // The index it goes over. One that does not read tells nothing: the
  // journal waits for it.
  std::vector<uint8_t> index;
  int unread = 0;
  const bool indexRead = ReadIndexFile(m_user, index, unread);
  if (unread != 0) return KeepUnreadJournal(".idx", unread, refusedSave);
  std::vector<SAVE_INDEX_ENTRY> entries;
  std::vector<SAVE_INDEX_ENTRY> marks;
  int32_t indexSlotSize = SLOT_SIZE;
  const bool indexSound = indexRead && ParseIndexImage(index.data(), static_cast<int32_t>(index.size()), entries,
                                                       nullptr, &indexSlotSize, &marks);
  // Over a sound index only the one it was made for (or its own, already
  // written): over any other it would bring back an older save.
  const uint32_t disk = indexSound ? Checksum(index.data(), indexSize - CHECKSUM_SIZE) : 0;
  if (indexSound && disk != Checksum(journal.index, indexSize - CHECKSUM_SIZE) &&
      !(journal.hasBase && disk == journal.base)) {
    LogWarning("Save storage: '%s' of user '%s' was made for another save index than '%s'; it is removed and the "
               "saves stay as they are",
               journalPath.GetBuffer(), m_user.GetBuffer(), indexPath.GetBuffer());
    return RemoveSettledJournal(journalPath, refusedSave) ? JOURNAL_DROPPED : JOURNAL_KEPT;
  }
  // A data file or an index that is a link or not a regular file (a folder
  // put in its place) is never written through nor moved: the journal waits.
  if (RefuseUnusableFiles(refusedSave != nullptr ? *refusedSave : VYN_STRING())) {
    m_journalKept = true;
    m_journalResult = m_lastResult;
    m_journalReason = "a file of the user is not a regular file";
    return JOURNAL_KEPT;
  }
  // A data file of another size (or none) holds no save the journal could
  // complete: the journal may hold the only copy of its save, and is never
  // dropped.
  const int64_t dataSize = KCORE::HostFileSize(dataPath.GetBuffer());
  if (dataSize != DATA_FILE_SIZE) {
    const std::string data = NamedPath(m_user, ".dat");
    if (atSelection) {
      const std::string what =
          "Save data file '" + data + "' of user '" + m_user.GetBuffer() + "' " +
          (dataSize < 0 ? std::string("is missing")
                        : "holds " + std::to_string(dataSize) + " bytes, " + std::to_string(DATA_FILE_SIZE) +
                              " expected") +
          ", beside the save journal '" + journalPath.GetBuffer() + "'";
      if (KeepDamagedFilesAside(".dat", what, true, DataFileBackAgain(dataSize))) return JOURNAL_SET_ASIDE;
      // Said by the line that could not move them.
      m_journalKept = true;
      m_journalResult = RESULT_BAD_FILE;
      m_journalReason = "the data file could not be moved aside";
      return JOURNAL_KEPT;
    } else {
      m_journalReason = dataSize < 0 ? "the data file is missing" : "the data file is of another size";
    }
    m_journalKept = true;
    m_journalResult = RESULT_BAD_FILE;
    m_lastResult = RESULT_BAD_FILE;
    LogRefusal(".resave", refusedSave != nullptr ? *refusedSave : VYN_STRING(),
               ("the save it holds could not be completed (" + m_journalReason + "); it is kept").c_str());
    return JOURNAL_KEPT;
  }
  std::string keptAside;
  // A data file swapped with another user's holds that user's saves where
  // the journal writes: when its bytes do not show it is the user's (no
  // save of the index passes), it is copied aside with the index first.
  bool dataFileKept = true;
  std::vector<uint8_t> data;
  std::vector<const SAVE_INDEX_ENTRY*> failing;
  if (indexSound && KCORE::HostReadFile(dataPath.GetBuffer(), data, static_cast<size_t>(DATA_FILE_SIZE)) &&
      !DataFileIsOwn(data, entries, indexSlotSize, failing, marks)) {
    std::string said;
    dataFileKept = KeepForeignDataFileAside(
        failing, "before the save journal '" + std::string(journalPath.GetBuffer()) + "' completes its save, ", said);
    if (dataFileKept)
      LogWarning("Save storage: user '%s', file '%s': %s", m_user.GetBuffer(), dataPath.GetBuffer(), said.c_str());
    else
      keptAside = said;
  }
  // The data first, then the index that names it; a stop in between does
  // it again at the next start. Over a damaged or missing index, the
  // journal's own checked index completes the save.
  const bool done =
      dataFileKept &&
      (indexSound ? KCORE::HostWriteFileAt(dataPath.GetBuffer(), static_cast<int64_t>(journal.slot) * journal.slotSize,
                                           journal.data, static_cast<size_t>(journal.size)) &&
                        KCORE::HostReplaceFile(indexPath.GetBuffer(), journal.index, static_cast<size_t>(indexSize))
                  : CompleteOverDamagedIndex(journal, journalPath,
                                             indexRead || KCORE::HostExists(indexPath.GetBuffer()), keptAside));
  if (!done) {
    // The journal stays for the next save or start, and at a selection the
    // user is refused with its files as they are.
    const int error = errno != 0 ? errno : EIO;
    m_journalKept = true;
    m_journalResult = TransferResult(error);
    m_journalReason = std::strerror(error);
    if (!keptAside.empty()) m_journalReason += "; " + keptAside;
    if (refusedSave == nullptr) {
      LogWarning("Save storage: the save that a stopped write of user '%s' left in '%s' could not be completed (%s); "
                 "the journal is kept with the user's files as they are and %s",
                 m_user.GetBuffer(), journalPath.GetBuffer(), m_journalReason.c_str(),
                 atSelection ? "the user is refused: this session is not saved, and the next start tries again"
                             : "completes the save at the next save or start");
    } else {
      m_lastResult = m_journalResult;
      LogRefusal(".resave", *refusedSave,
                 ("the save it holds could not be completed first (" + m_journalReason +
                  "); the saves stay as they are")
                     .c_str());
    }
    return JOURNAL_KEPT;
  }
  if (indexSound)
    LogWarning("Save storage: the save that a stopped write of user '%s' left in '%s' was completed",
               m_user.GetBuffer(), journalPath.GetBuffer());
  // Kept, its index replaced, it completes again to the same bytes.
  return RemoveSettledJournal(journalPath, refusedSave) ? JOURNAL_COMPLETED : JOURNAL_KEPT;
}

bool SAVE_MONO_FILE::RemoveSettledJournal(const VYN_STRING& journalPath, const VYN_STRING* refusedSave) {
  if (KCORE::HostDeleteFile(journalPath.GetBuffer()) ||
      KCORE::HostEntryKind(journalPath.GetBuffer()) == KCORE::HOST_ENTRY_NONE)
    return true;
  // Left beside the index written next, it would be made for an index no
  // longer on disk, and over a damaged one would bring back what that index
  // changed: no index of the user is written while it stays.
  const int error = errno != 0 ? errno : EIO;
  m_journalKept = true;
  m_journalResult = TransferResult(error);
  m_journalReason = std::string("it could not be removed (") + std::strerror(error) + ")";
  m_lastResult = m_journalResult;
  if (refusedSave != nullptr)
    LogRefusal(".resave", *refusedSave, (m_journalReason + "; the saves stay as they are").c_str());
  else
    LogWarning("Save storage: '%s' of user '%s' %s; it is kept, and the user's saves are refused until it goes",
               journalPath.GetBuffer(), m_user.GetBuffer(), m_journalReason.c_str());
  return false;
}

bool SAVE_MONO_FILE::CompleteOverDamagedIndex(const RESAVE_JOURNAL& journal, const VYN_STRING& journalPath,
                                             bool indexExists, std::string& keptAside) {
  keptAside.clear();
  VYN_STRING dataPath;
  VYN_STRING indexPath;
  if (!UserFiles(m_user, indexPath, dataPath)) return false;
  // The damaged index and the data file as they were are kept for a repair
  // by hand: the journal's save goes over slots that index may name. The
  // copy is on the disk before its source is written over, and the pair
  // shares one aside number.
  const std::vector<std::string> asides =
      indexExists ? AsideNames({dataPath, indexPath}) : AsideNames({dataPath});
  const std::string& dataCopy = asides[0];
  if (!KCORE::HostCopyFileAside(dataPath.GetBuffer(), dataCopy.c_str())) return false;
  keptAside = "its data file as it was is copied as '" + dataCopy + "'";
  const std::string indexAside = indexExists ? asides[1] : std::string();
  if (indexExists) {
    if (!MoveAside(indexPath, indexAside)) return false;
    keptAside += " and its damaged index is kept as '" + indexAside + "'";
  }
  if (!KCORE::HostWriteFileAt(dataPath.GetBuffer(), static_cast<int64_t>(journal.slot) * journal.slotSize,
                              journal.data, static_cast<size_t>(journal.size)) ||
      !KCORE::HostReplaceFile(indexPath.GetBuffer(), journal.index, static_cast<size_t>(GetIndexFileSize())))
    return false;
  const std::string kept = indexExists ? "is damaged; it is kept as '" + indexAside + "'" : std::string("is missing");
  LogWarning("Save index '%s' of user '%s' %s, its data file copied as '%s', and the save that '%s' held was "
             "completed with the index it holds",
             indexPath.GetBuffer(), m_user.GetBuffer(), kept.c_str(), dataCopy.c_str(), journalPath.GetBuffer());
  return true;
}

// ---- a failed save write and the writes queued behind it ----

bool SAVE_MONO_FILE::SameEntry(const SAVE_INDEX_ENTRY& a, const SAVE_INDEX_ENTRY& b) {
  return a.name == b.name && a.firstSlot == b.firstSlot && a.size == b.size && a.checksum == b.checksum;
}

bool SAVE_MONO_FILE::RestorePrevious(std::vector<SAVE_INDEX_ENTRY>& entries, const SAVE_WRITE_JOB& save) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!SameEntry(entries[i], save.placed)) continue;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    if (save.hadPrevious) InsertInOrder(entries, save.previous);
    return true;
  }
  return false;
}

void SAVE_MONO_FILE::ForgetUnwrittenSave(const SAVE_WRITE_JOB& save) {
  // The index in memory goes back to what the disk still holds.
  if (save.user == m_user) RestorePrevious(m_index, save);
  // The writes queued behind it were made while the index named its new
  // copy: their indexes name the copy it replaced instead, and a later save
  // of the same name replaces that one.
  bool rebuilt = true;
  for (const auto& job : m_jobs) {
    if (job->user != save.user) continue;
    if (job->isIndex && RestorePrevious(job->indexEntries, save)) {
      const int32_t slotSize = job->data.GetSize() >= 8 ? static_cast<int32_t>(GetWord(job->data.GetBuffer() + 4))
                                                        : job->slotSize;
      rebuilt = rebuilt && BuildIndexImage(job->indexEntries, job->data, slotSize);
    }
    if (job->isSave && job->hadPrevious && SameEntry(job->previous, save.placed)) {
      job->hadPrevious = save.hadPrevious;
      job->previous = save.hadPrevious ? save.previous : SAVE_INDEX_ENTRY();
    }
  }
  // A journal holds the index written after its save: it is made again.
  for (size_t i = 0; i + 1 < m_jobs.size(); ++i) {
    SAVE_WRITE_JOB& journal = *m_jobs[i];
    SAVE_WRITE_JOB& data = *m_jobs[i + 1];
    if (!journal.guardsSave || journal.user != save.user || !data.isSave) continue;
    const auto index = std::find_if(m_jobs.begin() + static_cast<std::ptrdiff_t>(i) + 2, m_jobs.end(),
                                    [](const auto& job) { return job->isIndex; });
    if (index != m_jobs.end()) BuildResaveJournal(data.slot, 0, (*index)->data, data.data, journal.data);
  }
  // An index that no longer fits its file is not written at all.
  if (!rebuilt) CancelQueuedSaves(save.user);
}

void SAVE_MONO_FILE::CancelQueuedSaves(const VYN_STRING& user) {
  std::vector<std::unique_ptr<SAVE_WRITE_JOB>> kept;
  std::vector<std::unique_ptr<SAVE_WRITE_JOB>> cancelled;
  for (auto& job : m_jobs) {
    const bool ofSaves = job->isSave || job->isIndex || job->guardsSave || job->removes;
    (ofSaves && job->user == user ? cancelled : kept).push_back(std::move(job));
  }
  m_jobs = std::move(kept);
  if (cancelled.empty()) return;
  // The index in memory forgets them, the last first.
  std::string names;
  for (auto job = cancelled.rbegin(); job != cancelled.rend(); ++job) {
    if (!(*job)->isSave) continue;
    if (user == m_user) RestorePrevious(m_index, **job);
    names = "'" + std::string((*job)->saveName.GetBuffer()) + "'" + (names.empty() ? "" : ", ") + names;
  }
  if (!names.empty())
    LogWarning("Save storage: the writes of save %s of user '%s' queued behind the failed one are cancelled; the "
               "saves stay as the index names them",
               names.c_str(), user.GetBuffer());
}

void SAVE_MONO_FILE::ForgetUnmadeDataFile(const SAVE_WRITE_JOB& image) {
  const std::string data = image.path.GetBuffer();
  if (data.size() < 4 || data.compare(data.size() - 4, 4, ".dat") != 0) return;
  const VYN_STRING indexPath = (data.substr(0, data.size() - 4) + ".idx").c_str();
  // Written now, the index would name saves in a data file that is not
  // there: it stays as it was (a new user's stays empty, and the user is
  // made anew when next selected), and nothing is written into the file.
  std::vector<std::unique_ptr<SAVE_WRITE_JOB>> kept;
  for (auto& job : m_jobs)
    if (job->path != indexPath && (job->path != image.path || job->removes)) kept.push_back(std::move(job));
  m_jobs = std::move(kept);
  VYN_STRING own;
  if (UserPath(m_user, ".dat", own) && own == image.path) ClearIndex();
}

void SAVE_MONO_FILE::AfterFailedWrite(std::unique_ptr<SAVE_WRITE_JOB> job) {
  // A write behind a journal that is on disk: the journal stays.
  const bool journalKept = job->guarded;
  if (job->guardsSave || job->guarded) KeepResaveJournal(*job);
  if (job->guardsSave && !m_jobs.empty() && m_jobs.front()->isSave) {
    // Without its journal the save is not written over its old slots.
    job = std::move(m_jobs.front());
    m_jobs.erase(m_jobs.begin());
  }
  if (job->marksSave && !m_jobs.empty() && m_jobs.front()->isSave) {
    // Without the mark of its slots the save is not written.
    job = std::move(m_jobs.front());
    m_jobs.erase(m_jobs.begin());
  }
  if (job->pairedWithIndex && !m_jobs.empty() && m_jobs.front()->isIndex) m_jobs.erase(m_jobs.begin());
  if (job->isSave) ForgetUnwrittenSave(*job);
  // The index of a save whose data is written failed, and the one on disk
  // names no save: the save's bytes are cleared, or they would make the
  // data file look like another user's to the next save's check.
  // A later index of the user queued names the saves written before it.
  bool laterIndex = false;
  for (const auto& queued : m_jobs) laterIndex = laterIndex || (queued->isIndex && queued->user == job->user);
  // Marks on disk show the file as the user's whatever the free slots hold.
  if (job->isIndex && !job->saveName.IsEmpty() && job->user == m_user && m_indexLoaded && m_diskIndex.empty() &&
      m_diskMarks.empty() && !m_deferred && !m_journalKept && !laterIndex)
    ClearDataFileAfter(*job);
  if (job->slot < 0 && !job->isIndex && !job->removes && !job->guardsSave) ForgetUnmadeDataFile(*job);
  // While the journal waits, no index of its user is written: the writes of
  // its user's saves queued behind it are cancelled.
  if (journalKept) CancelQueuedSaves(job->user);
  // Once no index of the user is queued, the index in memory is the one on
  // disk: a save whose index was not written is not saved, as its refusal
  // said, and the copy the disk names is the one loaded, listed and kept
  // from being written over (a kept journal completes its own save).
  if (job->user != m_user || !m_indexLoaded || m_deferred || m_journalKept) return;
  for (const auto& queued : m_jobs)
    if (queued->isIndex && queued->user == m_user) return;
  m_index = m_diskIndex;
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");
