// The save users of SAVE_MONO_FILE: selecting, creating, listing, copying and
// deleting a user's files, and the deferred mode that writes a new user's
// files as one image of the data file followed by one index.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/File/MemoryCardManager.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"
#include "KernelServ/Sources/SaveGame/SaveWriteJob.h"

namespace VYN {

// A user whose creation was cut short has an empty index (its first index
// was never written): it is created again, unless its data file holds
// saves (see SetCurrentUser).
bool SAVE_MONO_FILE::IsCutShortUser(int64_t indexSize) { return indexSize == 0; }

namespace {

// Whether a data file holds anything but zeros (a new user's data file is
// all zeros): a file that cannot be read whole counts as holding saves.
bool HoldsSaves(const VYN_STRING& path, int64_t size) {
  if (size <= 0) return false;
  std::vector<uint8_t> bytes;
  if (!KCORE::HostReadFile(path.GetBuffer(), bytes, static_cast<size_t>(SAVE_MONO_FILE::DATA_FILE_SIZE))) return true;
  for (uint8_t byte : bytes)
    if (byte != 0) return true;
  return false;
}

// A temporary of a whole-file write (HostReplaceFile) of the storage's
// files: "<user>.dat", "<user>.idx" or "<user>.resave", then ".~" and five
// letters or digits. A player's own copy ("Sample.dat.backup") is none.
bool IsLeftoverTemporary(const std::string& name) {
  constexpr size_t kTail = 7;
  if (name.size() <= kTail) return false;
  const size_t tail = name.size() - kTail;
  if (name[tail] != '.' || name[tail + 1] != '~') return false;
  for (size_t i = tail + 2; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  const std::string file = name.substr(0, tail);
  for (const char* extension : {".dat", ".idx", ".resave"}) {
    const size_t length = std::strlen(extension);
    if (file.size() > length && file.compare(file.size() - length, length, extension) == 0) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> SAVE_MONO_FILE::AsideNames(const std::vector<VYN_STRING>& paths) {
  std::vector<std::string> names;
  // No bound: a name in use is never renamed over, however many the folder
  // keeps (the folder holds a finite number of them).
  for (int32_t n = 1;; ++n) {
    const std::string suffix = n == 1 ? std::string(".damaged") : ".damaged" + std::to_string(n);
    names.clear();
    bool free = true;
    for (const VYN_STRING& path : paths) {
      names.push_back(KCORE::HostPathWithSuffix(path.GetBuffer(), suffix));
      free = free && KCORE::HostEntryKind(names.back().c_str()) == KCORE::HOST_ENTRY_NONE;
    }
    if (free) break;
  }
  return names;
}

bool SAVE_MONO_FILE::MoveAside(const VYN_STRING& path, const std::string& aside) {
  return KCORE::HostRenameFile(path.GetBuffer(), aside.c_str());
}

bool SAVE_MONO_FILE::KeepFailedSaveAside(const SAVE_INDEX_ENTRY& entry, std::string& said) {
  FAILED_SAVE* failed = nullptr;
  for (FAILED_SAVE& known : m_failedSaves)
    if (known.user == m_user && SameEntry(known.entry, entry)) failed = &known;
  if (failed == nullptr) {
    m_failedSaves.push_back({m_user, entry, {}});
    failed = &m_failedSaves.back();
  }
  if (!failed->keptAs.empty()) {
    said = failed->keptAs;
    return true;
  }
  std::string kept;
  if (!CopyPairAside(&entry, kept)) {
    said = kept;
    return false;
  }
  failed->keptAs = kept;
  said = kept;
  return true;
}

bool SAVE_MONO_FILE::FindKeptPair(const SAVE_INDEX_ENTRY* entry, std::string& dataAside, std::string& indexAside) {
  VYN_STRING dataPath;
  VYN_STRING indexPath;
  VYN_STRING folder;
  if (!UserFiles(m_user, indexPath, dataPath) || m_owner == nullptr) return false;
  std::vector<uint8_t> data;
  std::vector<uint8_t> index;
  if (!KCORE::HostReadFile(dataPath.GetBuffer(), data, static_cast<size_t>(DATA_FILE_SIZE)) ||
      !KCORE::HostReadFile(indexPath.GetBuffer(), index, static_cast<size_t>(GetIndexFileSize())))
    return false;
  const int64_t offset = entry != nullptr ? static_cast<int64_t>(entry->firstSlot) * m_slotSize : 0;
  if (entry != nullptr && offset + entry->size > static_cast<int64_t>(data.size())) return false;
  // The pairs share a number (AsideNames); the folder holds at most as many
  // numbers as it has entries.
  m_owner->GetProfileFolder(folder);
  std::vector<std::string> names;
  KCORE::HostListFolder(folder.IsEmpty() ? "." : folder.GetBuffer(), names);
  for (size_t n = 1; n <= names.size(); ++n) {
    const std::string suffix = n == 1 ? std::string(".damaged") : ".damaged" + std::to_string(n);
    const std::string dataName = KCORE::HostPathWithSuffix(dataPath.GetBuffer(), suffix);
    const std::string indexName = KCORE::HostPathWithSuffix(indexPath.GetBuffer(), suffix);
    if (KCORE::HostEntryKind(dataName.c_str()) != KCORE::HOST_ENTRY_FILE ||
        KCORE::HostEntryKind(indexName.c_str()) != KCORE::HOST_ENTRY_FILE ||
        KCORE::HostFileSize(dataName.c_str()) != static_cast<int64_t>(data.size()))
      continue;
    std::vector<uint8_t> keptIndex;
    std::vector<uint8_t> keptData;
    if (!KCORE::HostReadFile(indexName.c_str(), keptIndex, static_cast<size_t>(GetIndexFileSize()))) continue;
    if (entry == nullptr) {
      if (keptIndex != index) continue;
    } else {
      std::vector<SAVE_INDEX_ENTRY> entries;
      int32_t slotSize = SLOT_SIZE;
      if (!ParseIndexImage(keptIndex.data(), static_cast<int32_t>(keptIndex.size()), entries, nullptr, &slotSize) ||
          slotSize != m_slotSize ||
          std::none_of(entries.begin(), entries.end(),
                       [entry](const SAVE_INDEX_ENTRY& kept) { return SameEntry(kept, *entry); }))
        continue;
    }
    if (!KCORE::HostReadFile(dataName.c_str(), keptData, static_cast<size_t>(DATA_FILE_SIZE)) ||
        keptData.size() != data.size())
      continue;
    const bool same = entry == nullptr ? keptData == data
                                       : std::equal(data.begin() + offset, data.begin() + offset + entry->size,
                                                    keptData.begin() + offset);
    if (!same) continue;
    dataAside = dataName;
    indexAside = indexName;
    return true;
  }
  return false;
}

bool SAVE_MONO_FILE::CopyPairAside(const SAVE_INDEX_ENTRY* entry, std::string& said) {
  // What another program of the game holds is left to it: the copy passes
  // the lock check as every write does.
  if (m_profileBusy || !HoldProfile()) {
    said = "its files are not copied aside while another program of the game uses the profile folder";
    return false;
  }
  VYN_STRING dataPath;
  VYN_STRING indexPath;
  if (!UserFiles(m_user, indexPath, dataPath)) {
    said = "its files cannot be named";
    return false;
  }
  std::string dataAside;
  std::string indexAside;
  // One copy a damage: start after start, the same damage finds its copy.
  if (!FindKeptPair(entry, dataAside, indexAside)) {
    const std::vector<std::string> asides = AsideNames({dataPath, indexPath});
    // Each copy is made whole under a temporary that the next start removes
    // when a stop leaves it, and only then named: no part of a file passes
    // for a copy. The data goes first; a stop while the small index is
    // copied leaves the data's whole copy alone (the next pair takes the
    // number after it).
    const bool dataCopied = KCORE::HostCopyFileAside(dataPath.GetBuffer(), asides[0].c_str());
    if (!dataCopied || !KCORE::HostCopyFileAside(indexPath.GetBuffer(), asides[1].c_str())) {
      const int error = errno;
      said = std::string("its files could not be copied aside (") + KCORE::HostErrorText() +
             "), and the save is not written over until they are";
      // A data file without its index tells nothing alone.
      if (dataCopied) KCORE::HostDeleteFile(asides[0].c_str());
      errno = error;
      return false;
    }
    dataAside = asides[0];
    indexAside = asides[1];
  }
  said = "it is kept as it is in '" + dataAside + "' with its index '" + indexAside +
         "'; to try it again, put both back under their own names";
  return true;
}

bool SAVE_MONO_FILE::EntryPasses(const std::vector<uint8_t>& bytes, const SAVE_INDEX_ENTRY& entry, int32_t slotSize) {
  const int64_t offset = static_cast<int64_t>(entry.firstSlot) * slotSize;
  return entry.checksum.size() == CHECKSUM_SIZE && offset >= 0 &&
         offset + entry.size <= static_cast<int64_t>(bytes.size()) &&
         GetWord(entry.checksum.data()) == Checksum(bytes.data() + offset, static_cast<int32_t>(entry.size));
}

bool SAVE_MONO_FILE::SlotsHoldOnlyZeros(const std::vector<uint8_t>& bytes, const SAVE_INDEX_ENTRY& entry,
                                        int32_t slotSize) {
  const int64_t offset = static_cast<int64_t>(entry.firstSlot) * slotSize;
  if (offset < 0 || offset + entry.size > static_cast<int64_t>(bytes.size())) return false;
  const auto start = bytes.begin() + offset;
  return std::all_of(start, start + entry.size, [](uint8_t byte) { return byte == 0; });
}

bool SAVE_MONO_FILE::DataFileIsOwn(const std::vector<uint8_t>& bytes, const std::vector<SAVE_INDEX_ENTRY>& entries,
                                   int32_t slotSize, std::vector<const SAVE_INDEX_ENTRY*>& failing,
                                   const std::vector<SAVE_INDEX_ENTRY>& marks) {
  bool passes = false;
  for (const SAVE_INDEX_ENTRY& entry : entries) {
    if (EntryPasses(bytes, entry, slotSize)) {
      passes = true;
      continue;
    }
    failing.push_back(&entry);
  }
  // A mark over zeros would take any data file with free slots there for
  // the user's.
  for (const SAVE_INDEX_ENTRY& mark : marks)
    passes = passes || (EntryPasses(bytes, mark, slotSize) && !SlotsHoldOnlyZeros(bytes, mark, slotSize));
  if (passes) return true;
  // Nothing but zeros, or bytes only where the marks lie (a save whose
  // write failed or stopped part way, written after the mark of its slots).
  std::vector<std::pair<int64_t, int64_t>> marked;
  const int64_t end = static_cast<int64_t>(bytes.size());
  for (const SAVE_INDEX_ENTRY& mark : marks) {
    const int64_t at = std::clamp<int64_t>(static_cast<int64_t>(mark.firstSlot) * slotSize, 0, end);
    marked.emplace_back(at, std::min<int64_t>(at + mark.size, end));
  }
  std::sort(marked.begin(), marked.end());
  const auto zeros = [&bytes](int64_t from, int64_t to) {
    return std::all_of(bytes.begin() + from, bytes.begin() + to, [](uint8_t byte) { return byte == 0; });
  };
  int64_t from = 0;
  for (const auto& [at, to] : marked) {
    if (at > from && !zeros(from, at)) return false;
    from = std::max(from, to);
  }
  return zeros(from, end);
}

void SAVE_MONO_FILE::MarkOwnLeftovers(SAVE_WRITE_JOB& index) {
  const std::string indexPath = index.path.GetBuffer();
  if (!index.isIndex || !index.indexEntries.empty() || indexPath.size() < 4 ||
      indexPath.compare(indexPath.size() - 4, 4, ".idx") != 0)
    return;
  // The index it replaces, as it is on disk: the saves it names (or, naming
  // none, its marks) are the bytes the user's saves leave.
  std::vector<uint8_t> bytes;
  std::vector<SAVE_INDEX_ENTRY> named;
  std::vector<SAVE_INDEX_ENTRY> marks;
  int32_t slotSize = SLOT_SIZE;
  if (!KCORE::HostReadFile(indexPath.c_str(), bytes, static_cast<size_t>(GetIndexFileSize())) ||
      !ParseIndexImage(bytes.data(), static_cast<int32_t>(bytes.size()), named, nullptr, &slotSize, &marks))
    return;
  const bool namesSaves = !named.empty();
  if (namesSaves) marks = std::move(named);
  // Counted in the slots the new index counts (the usual ones, when the
  // old slots left no room).
  if (slotSize != index.slotSize && !(index.slotSize == SLOT_SIZE && TakeUsualSlots(marks, slotSize))) return;
  if (marks.empty()) return;
  std::vector<uint8_t> data;
  const std::string dataPath = indexPath.substr(0, indexPath.size() - 4) + ".dat";
  if (!KCORE::HostReadFile(dataPath.c_str(), data, static_cast<size_t>(DATA_FILE_SIZE))) return;
  // The marks of a save still to be written stay: its bytes pass once
  // they are.
  std::vector<SAVE_INDEX_ENTRY> passing = index.indexMarks;
  const size_t own = passing.size();
  // The marks on disk whose bytes no longer pass (a save written part way
  // after the mark of its slots, its write failed or stopped) still lie
  // where the user's bytes do: kept as they are, they go on showing those
  // bytes as the user's, as they did on disk (DataFileIsOwn).
  std::vector<SAVE_INDEX_ENTRY> covering;
  for (SAVE_INDEX_ENTRY& mark : marks) {
    if (EntryPasses(data, mark, index.slotSize))
      passing.push_back(std::move(mark));
    else if (!namesSaves && !SlotsHoldOnlyZeros(data, mark, index.slotSize))
      covering.push_back(std::move(mark));
  }
  // A mark a slot long each for the leftovers: a later save that finds no
  // room beside them goes over some and leaves the others showing the file
  // as the user's (SaveCurrentGame keeps one at least). Slots of zeros show
  // nothing. The marks of a save still to be written stay whole.
  std::vector<SAVE_INDEX_ENTRY> pieces(passing.begin(), passing.begin() + static_cast<std::ptrdiff_t>(own));
  for (size_t i = own; i < passing.size(); ++i) {
    const SAVE_INDEX_ENTRY& mark = passing[i];
    for (uint32_t at = 0; at < mark.size; at += static_cast<uint32_t>(index.slotSize)) {
      SAVE_INDEX_ENTRY piece;
      piece.firstSlot = mark.firstSlot + static_cast<int32_t>(at / static_cast<uint32_t>(index.slotSize));
      piece.size = std::min(mark.size - at, static_cast<uint32_t>(index.slotSize));
      const uint8_t* start = data.data() + static_cast<int64_t>(piece.firstSlot) * index.slotSize;
      piece.checksum.resize(CHECKSUM_SIZE);
      PutWord(piece.checksum.data(), Checksum(start, static_cast<int32_t>(piece.size)));
      if (!SlotsHoldOnlyZeros(data, piece, index.slotSize)) pieces.push_back(std::move(piece));
    }
  }
  pieces.insert(pieces.end(), covering.begin(), covering.end());
  passing.insert(passing.end(), covering.begin(), covering.end());
  if (pieces.size() > own && BuildIndexImage(index.indexEntries, index.data, index.slotSize, &pieces))
    passing = std::move(pieces);
  else if (passing.size() == own || !BuildIndexImage(index.indexEntries, index.data, index.slotSize, &passing))
    return;
  for (SAVE_INDEX_ENTRY& mark : passing) mark.name.Clear();
  index.indexMarks = std::move(passing);
  // The marks show the bytes as the user's own: nothing needs clearing.
  index.clearsData = false;
}

bool SAVE_MONO_FILE::KeepForeignDataFileAside(const std::vector<const SAVE_INDEX_ENTRY*>& failing,
                                              const std::string& what, std::string& said) {
  std::string kept;
  const bool copied = CopyPairAside(nullptr, kept);
  std::string names;
  for (const SAVE_INDEX_ENTRY* entry : failing) {
    names += (names.empty() ? "'" : ", '") + std::string(entry->name.GetBuffer()) + "'";
    if (!copied) continue;
    bool known = false;
    for (FAILED_SAVE& failed : m_failedSaves) {
      if (failed.user != m_user || !SameEntry(failed.entry, *entry)) continue;
      known = true;
      if (failed.keptAs.empty()) failed.keptAs = kept;
    }
    if (!known) m_failedSaves.push_back({m_user, *entry, kept});
  }
  said = what + (failing.empty() ? std::string("the data file holds bytes, but its index names no save")
                                 : "the data file does not hold the saves its index names: " + names +
                                       (failing.size() == 1 ? " fails its" : " fail their") + " check") +
         " (the file may be another user's); " + kept;
  return copied;
}

bool SAVE_MONO_FILE::SettleFailedSave(const VYN_STRING& save) {
  const int32_t i = m_indexLoaded ? FindEntry(save) : -1;
  if (i < 0) return true;
  const SAVE_INDEX_ENTRY& entry = m_index[static_cast<size_t>(i)];
  bool failed = false;
  for (const FAILED_SAVE& known : m_failedSaves)
    failed = failed || (known.user == m_user && SameEntry(known.entry, entry) && known.keptAs.empty());
  std::string said;
  if (!failed || KeepFailedSaveAside(entry, said)) return true;
  m_lastResult = RESULT_OPEN_FAILED;
  LogRefusal(".dat", save, ("the earlier save of the name does not read and " + said +
                            "; this session is not saved")
                               .c_str());
  CopyResultToOwner();
  return false;
}

bool SAVE_MONO_FILE::CheckDataFileHoldsItsSaves(const VYN_STRING& save) {
  // A user whose index names no save is checked too: its data file may be
  // another's, whose saves lie in every slot. Inside a deferred set the file
  // is checked as it is on disk, which nothing of the set has written yet.
  if (m_dataFileChecked) return true;
  VYN_STRING dataPath;
  if (!UserPath(m_user, ".dat", dataPath)) return true;
  // A data file that this program is making anew beside an empty index (a
  // new user's) holds no other's saves: the save queues behind it.
  if (m_diskIndex.empty()) {
    for (const auto& job : m_jobs) {
      if (job->slot >= 0 || job->isIndex || job->removes || job->guardsSave || job->path != dataPath) continue;
      m_dataFileChecked = true;
      return true;
    }
  }
  // The file as the queued writes leave it.
  for (const auto& job : m_jobs) {
    if (job->path != dataPath) continue;
    WaitQueue();
    break;
  }
  // One that does not read is looked at again before the next save; its
  // writes fail with their own reason meanwhile.
  std::vector<uint8_t> bytes;
  if (!KCORE::HostReadFile(dataPath.GetBuffer(), bytes, static_cast<size_t>(DATA_FILE_SIZE))) return true;
  m_dataFileChecked = true;
  std::vector<const SAVE_INDEX_ENTRY*> all;
  const bool own = DataFileIsOwn(bytes, m_diskIndex, m_slotSize, all, m_diskMarks);
  std::vector<const SAVE_INDEX_ENTRY*> failing;
  for (const SAVE_INDEX_ENTRY* entry : all) {
    bool known = false;
    for (const FAILED_SAVE& failed : m_failedSaves)
      known = known || (failed.user == m_user && SameEntry(failed.entry, *entry) && !failed.keptAs.empty());
    if (!known) failing.push_back(entry);
  }
  if (own) {
    if (failing.empty()) return true;
    // The file is the user's: a save goes into slots that hold no other
    // save, and the failing ones are kept aside before a save or delete of
    // their name may free their slots (SettleFailedSave); tried now.
    std::string said;
    const bool kept = KeepFailedSaveAside(*failing.front(), said);
    std::string names;
    for (const SAVE_INDEX_ENTRY* entry : failing) {
      names += (names.empty() ? "'" : ", '") + std::string(entry->name.GetBuffer()) + "'";
      bool known = false;
      for (const FAILED_SAVE& failed : m_failedSaves)
        known = known || (failed.user == m_user && SameEntry(failed.entry, *entry));
      if (!known) m_failedSaves.push_back({m_user, *entry, kept ? said : std::string()});
    }
    LogWarning("Save storage: user '%s', file '%s': %s %s check; %s", m_user.GetBuffer(), dataPath.GetBuffer(),
               names.c_str(), failing.size() == 1 ? "fails its" : "fail their",
               kept ? said.c_str()
                    : (said + "; the other saves are written, the failing ones stay as they are").c_str());
    return true;
  }
  // Nothing shows whose the file is: its bytes are kept aside first.
  if (failing.empty() && !all.empty()) return true;
  std::string said;
  if (KeepForeignDataFileAside(failing, "", said)) {
    LogWarning("Save storage: user '%s', file '%s': %s", m_user.GetBuffer(), dataPath.GetBuffer(), said.c_str());
    return true;
  }
  m_dataFileChecked = false;
  m_lastResult = RESULT_OPEN_FAILED;
  LogRefusal(".dat", save, said.c_str());
  CopyResultToOwner();
  return false;
}

void SAVE_MONO_FILE::SetCurrentUser(const VYN_STRING& name) {
  if (name == m_user) return;
  // Recorded before any answer: a refusal of the selection inside a
  // deferred set is the set's failure, whatever call came before it.
  m_operation = OPERATION_SELECT;
  m_lastResult = RESULT_OK;
  if (!name.IsEmpty() && !IsPlainUserName(name)) {
    m_lastResult = RESULT_MISSING;
    CopyResultToOwner();
    return;
  }
  // Without a profile folder nothing is looked at, locked or made: the
  // user is selected and refused below, saying why.
  VYN_STRING folder;
  std::string noFolder;
  const bool placed = name.IsEmpty() || ProfileFolder(folder, &noFolder);
  // A new user whose name leaves no room for the names made from it would
  // be refused at the first file that cannot be named, run after run.
  if (placed && name.GetSize() > LONGEST_NEW_USER_NAME) {
    VYN_STRING indexPath;
    VYN_STRING dataPath;
    if (!UserFiles(name, indexPath, dataPath) ||
        (!KCORE::HostExists(indexPath.GetBuffer()) && !KCORE::HostExists(dataPath.GetBuffer()))) {
      m_lastResult = RESULT_MISSING;
      LogWarning("Save storage refused (%d) the new user '%s': its name is %d bytes long, at most %d can be saved; "
                 "choose a shorter name to save the game",
                 m_lastResult, name.GetBuffer(), name.GetSize(), LONGEST_NEW_USER_NAME);
      CopyResultToOwner();
      return;
    }
  }
  // Inside a deferred set only a flush writes the index of the user left:
  // its saves of the set would be in no index, and a new user's files never
  // made whole. The set so far is flushed and written, and goes on with the
  // user selected.
  if (m_deferred && !m_user.IsEmpty()) WriteSetSoFar();
  // The user's files are looked at once the writes queued into them (a new
  // user's files, a copy) are done: seen half-made, they would be made anew
  // over the saves queued behind them.
  if (!name.IsEmpty() && placed) {
    VYN_STRING files[3];
    UserFiles(name, files[0], files[1]);
    UserPath(name, ".resave", files[2]);
    for (const auto& job : m_jobs) {
      if (job->path.IsEmpty() || (job->path != files[0] && job->path != files[1] && job->path != files[2])) continue;
      WaitQueue();
      break;
    }
  }
  // One program writes the profile: while another holds it, the user's
  // saves are read but nothing of the folder is written, its temporaries
  // (which may be that program's writes under way) included.
  const bool busy = !name.IsEmpty() && placed && !HoldProfile();
  // The first user of the run: what a stopped write left goes before any
  // of its files is read.
  if (!m_temporariesSwept && !name.IsEmpty() && placed && !busy) {
    m_temporariesSwept = true;
    RemoveLeftoverTemporaries();
  }
  m_user = name;
  m_selectionRefused = RESULT_OK;
  m_profileBusy = busy;
  ClearIndex();
  m_slotSize = SLOT_SIZE;
  ReleaseCurrentGameObject();
  m_currentBuffer->Reset();
  m_currentName->Clear();
  m_journalKept = false;
  if (name.IsEmpty()) {
    ReleaseProfileWhenIdle();
    return;
  }
  if (!placed) {
    m_lastResult = RESULT_OPEN_FAILED;
    LogRefusal(".idx", VYN_STRING(), noFolder.c_str());
    RefuseSelection();
    return;
  }
  if (busy) {
    // The saves load; every save, delete or copy of the user is refused
    // until it is selected again with the folder free.
    m_selectionRefused = RESULT_OPEN_FAILED;
    LogWarning("Save storage: the profile folder '%s' is in use by another program of the game; the saves of user "
               "'%s' are read, but this program saves nothing in it while that one runs (close the other program, "
               "then start this one again to save)",
               KCORE::MapHostPath(folder.GetBuffer()).c_str(), name.GetBuffer());
    m_lastResult = RESULT_OK;
    CopyResultToOwner();
    return;
  }
  if (RefuseUnusableFiles(VYN_STRING()) || !SeparateSharedDataFile()) return;
  // A journal that does not read (or the index it needs), or whose save
  // could not be completed, refuses the user, named with the reason; its
  // files stay as they are for the next start.
  const JOURNAL_OUTCOME journal = CompleteStoppedResave(nullptr, true);
  if (journal == JOURNAL_UNREAD || journal == JOURNAL_KEPT) {
    if (m_lastResult == RESULT_OK) m_lastResult = m_journalResult != RESULT_OK ? m_journalResult : RESULT_BAD_FILE;
    CopyResultToOwner();
    return;
  }

  VYN_STRING indexPath;
  VYN_STRING dataPath;
  UserFiles(name, indexPath, dataPath);
  bool indexExists = KCORE::HostExists(indexPath.GetBuffer());
  bool dataExists = KCORE::HostExists(dataPath.GetBuffer());
  int64_t indexSize = indexExists ? KCORE::HostFileSize(indexPath.GetBuffer()) : -1;
  int64_t dataSize = dataExists ? KCORE::HostFileSize(dataPath.GetBuffer()) : -1;
  m_lastResult = RESULT_OK;
  int32_t startResult = RESULT_OK;
  const std::string indexDamaged =
      "Save index '" + std::string(indexPath.GetBuffer()) + "' of user '" + name.GetBuffer() + "' is damaged";
  if (indexSize == GetIndexFileSize()) {
    // A whole index that does not read would refuse every save, run after
    // run: the pair goes aside and the user starts anew.
    std::vector<uint8_t> bytes;
    std::vector<SAVE_INDEX_ENTRY> entries;
    bool corrupt = false;
    if (!KCORE::HostReadFile(indexPath.GetBuffer(), bytes, static_cast<size_t>(indexSize))) {
      // Bytes that cannot be read are no damage: the user is refused with
      // the system's reason, and its files stay where they are.
      const int error = errno != 0 ? errno : EIO;
      m_lastResult = UnreadResult(error);
      LogRefusal(".idx", VYN_STRING(), std::strerror(error));
      RefuseSelection();
      return;
    }
    int32_t slotSize = SLOT_SIZE;
    const bool sound = ParseIndexImage(bytes.data(), static_cast<int32_t>(bytes.size()), entries, &corrupt, &slotSize);
    if (!sound && corrupt) LogMessage("Idx for user %s is Corrupted", name.GetBuffer());
    // Slots so large that the data file holds no save, and saves that
    // cannot be counted in the usual slots instead: no save could ever be
    // made there.
    const bool roomless = sound && LeavesNoRoom(slotSize) && !TakeUsualSlots(entries, slotSize);
    if (!sound || roomless) {
      const std::string what =
          roomless ? "Save index '" + std::string(indexPath.GetBuffer()) + "' of user '" + name.GetBuffer() +
                         "' counts slots of " + std::to_string(slotSize) + " bytes, which leave its data file room "
                         "for no save"
                   : indexDamaged;
      if (!KeepDamagedFilesAside(".idx", what, false)) {
        RefuseSelection();
        return;
      }
      indexExists = dataExists = false;
      indexSize = dataSize = -1;
    }
  }
  bool create = !indexExists || IsCutShortUser(indexSize);
  if (!create && indexSize != GetIndexFileSize()) {
    // An index of another size is damaged bytes, as one that fails its
    // check is: refused, it would refuse every save run after run. The pair
    // goes aside, its saves kept there, and the user starts anew.
    LogMessage("Save index '%s' of user '%s' holds %lld bytes, %d expected", indexPath.GetBuffer(),
               name.GetBuffer(), static_cast<long long>(indexSize), GetIndexFileSize());
    if (!KeepDamagedFilesAside(".idx", indexDamaged, false)) {
      RefuseSelection();
      return;
    }
    indexExists = dataExists = false;
    indexSize = dataSize = -1;
    create = true;
  }
  if (!create && dataExists && dataSize >= 0 && dataSize != DATA_FILE_SIZE) {
    // A data file of another size cannot hold the saves its index names:
    // damaged bytes, as an index of another size is. Refused, it would
    // refuse every save run after run: the pair goes aside, its saves kept
    // there, and the user starts anew.
    const std::string what = "Save data file '" + std::string(dataPath.GetBuffer()) + "' of user '" +
                             name.GetBuffer() + "' holds " + std::to_string(dataSize) + " bytes, " +
                             std::to_string(DATA_FILE_SIZE) + " expected";
    if (!KeepDamagedFilesAside(".dat", what, false, DataFileBackAgain(dataSize))) {
      RefuseSelection();
      return;
    }
    indexExists = dataExists = false;
    indexSize = dataSize = -1;
    create = true;
  }
  if (!create && !dataExists) {
    // A sound index beside no data file names saves that are gone, as one
    // beside a cut data file does: refused, it would refuse every save run
    // after run. The index goes aside and the user starts anew; the start
    // still answers the missing file.
    const std::string what =
        "Save data file '" + std::string(dataPath.GetBuffer()) + "' of user '" + name.GetBuffer() + "' is missing";
    if (!KeepDamagedFilesAside(".dat", what, false, DataFileBackAgain(-1))) {
      RefuseSelection();
      return;
    }
    indexExists = false;
    indexSize = -1;
    create = true;
    startResult = RESULT_BAD_FILE;
  }
  if (!create && dataSize != DATA_FILE_SIZE) {
    m_lastResult = RESULT_BAD_FILE;
    LogRefusal(".dat", VYN_STRING());
    RefuseSelection();
    return;
  } else if (create) {
    // The new user's data file must not replace saves whose index is gone:
    // they are renamed aside first.
    const bool holdsSaves = dataExists && HoldsSaves(dataPath, dataSize);
    if (holdsSaves) {
      const std::string aside = AsideNames({dataPath}).front();
      const bool moved = MoveAside(dataPath, aside);
      LogWarning("Save index '%s' of user '%s' is %s beside a data file that holds saves; %s", indexPath.GetBuffer(),
                 name.GetBuffer(), indexExists ? "damaged (empty)" : "missing",
                 moved ? (std::string("the data file is kept as '") + aside +
                          "', and the user's saves start anew")
                             .c_str()
                       : "the data file could not be moved aside and is kept; the user is not made anew, this session "
                         "is not saved, and the next start tries again");
      if (!moved) {
        m_lastResult = RESULT_BAD_FILE;
        RefuseSelection();
        return;
      }
    }
    // The empty index makes the user exist at once; the data file, then the
    // full index, follow through the queue.
    if (!indexExists && !KCORE::HostReplaceFile(indexPath.GetBuffer(), nullptr, 0)) {
      const std::string reason = KCORE::HostWhyNotMade(indexPath.GetBuffer(), errno);
      m_lastResult = RESULT_OPEN_FAILED;
      LogRefusal(".idx", VYN_STRING(), reason.c_str());
      RefuseSelection();
      return;
    }
    // A data file of the size that holds nothing (a start that made it and
    // then found the disk full for the index) is the one the user needs:
    // made again, it would want room for two.
    if (holdsSaves || dataSize != DATA_FILE_SIZE) {
      auto job = std::make_unique<SAVE_WRITE_JOB>();
      job->slot = -1;
      job->path = dataPath;
      job->data.PutZeros(DATA_FILE_SIZE);
      Enqueue(std::move(job));
    }
    m_index.clear();
    m_diskIndex.clear();
    m_diskMarks.clear();
    m_indexLoaded = true;
    WriteIndex();
    if (m_lastResult == RESULT_OK) m_lastResult = startResult;
  }
  CopyResultToOwner();
}

bool SAVE_MONO_FILE::HoldProfile() {
  // No folder, nothing to hold: nothing is written.
  VYN_STRING folder;
  if (!ProfileFolder(folder)) return true;
  const char* path = folder.GetBuffer();
  // The lock holds the folder it opened; the files are written by path. A
  // folder renamed away and replaced (a backup put back, a sync tool) is
  // another folder, which another program may hold meanwhile: the lock is
  // taken again on the folder the path names now.
  if (m_profileLock >= 0) {
    if (KCORE::HostLockHoldsFolder(m_profileLock, path)) return true;
    KCORE::HostUnlockFolder(m_profileLock);
    m_profileLock = -1;
  }
  m_profileLock = KCORE::HostLockFolder(path);
  const int error = m_profileLock >= 0 ? 0 : errno != 0 ? errno : EIO;
  // Only a lock that another open holds keeps this program out. One the
  // system cannot give (a file system that keeps no locks, a folder that
  // does not open, an input error) leaves the folder written as it is, its
  // writes failing with their own reasons if they must; said once a reason,
  // for nothing then keeps a second program of the game out. A folder that
  // is not there holds nothing to keep: its writes say why it is missing.
  const bool missing = error == ENOENT || error == ENOTDIR;
  if (error != 0 && error != EWOULDBLOCK && error != m_lockError && !missing)
    LogWarning("Save storage: the profile folder '%s' cannot be locked (%s); this program saves in it without the "
               "lock, so another program of the game started on the same profile is not kept from writing it",
               KCORE::MapHostPath(path).c_str(), std::strerror(error));
  m_lockError = error == EWOULDBLOCK ? 0 : error;
  return error != EWOULDBLOCK;
}

bool SAVE_MONO_FILE::RefusedWhileHeldElsewhere(const VYN_STRING& save) {
  // Without a user nothing is written (its files cannot be named), and no
  // lock is taken for it.
  if (m_user.IsEmpty() || HoldProfile()) return false;
  m_lastResult = RESULT_OPEN_FAILED;
  m_profileBusy = true;
  if (m_selectionRefused == RESULT_OK) m_selectionRefused = m_lastResult;
  LogRefusal(".idx", save,
             "the profile folder was replaced while this program held it, and another program of the game holds the "
             "folder now; this program saves nothing in it (close the other program, then start this one again to "
             "save)");
  CopyResultToOwner();
  return true;
}

void SAVE_MONO_FILE::ReleaseProfileWhenIdle() {
  if (m_profileLock < 0 || !m_user.IsEmpty() || !m_jobs.empty() || m_transfer) return;
  KCORE::HostUnlockFolder(m_profileLock);
  m_profileLock = -1;
}

bool SAVE_MONO_FILE::SeparateSharedDataFile() {
  VYN_STRING dataPath;
  // One of another size is only ever renamed (set aside), which leaves the
  // other names as they are.
  if (!UserPath(m_user, ".dat", dataPath) || KCORE::HostNameCount(dataPath.GetBuffer()) <= 1 ||
      KCORE::HostFileSize(dataPath.GetBuffer()) != DATA_FILE_SIZE)
    return true;
  // Its bytes are read whole, once no queued write goes into them, and put
  // back under the user's name alone: the other names keep the file as it
  // is.
  WaitQueue();
  std::vector<uint8_t> bytes;
  int32_t result = RESULT_OK;
  std::string reason;
  if (ReadWholeFile(dataPath, bytes, result, reason) &&
      KCORE::HostReplaceFile(dataPath.GetBuffer(), bytes.data(), bytes.size())) {
    LogWarning("Save data file '%s' of user '%s' shared its bytes with other names (hard links); it now has a copy "
               "of its own, and the other names keep theirs as they were",
               dataPath.GetBuffer(), m_user.GetBuffer());
    return true;
  }
  if (reason.empty()) reason = KCORE::HostErrorText();
  m_lastResult = RESULT_OPEN_FAILED;
  LogRefusal(".dat", VYN_STRING(),
             ("it shares its bytes with other names (hard links), and a copy of its own could not be made (" +
              reason + "); nothing is written into it")
                 .c_str());
  CopyResultToOwner();
  return false;
}

void SAVE_MONO_FILE::RefuseSelection() {
  m_selectionRefused = m_lastResult != RESULT_OK ? m_lastResult : RESULT_BAD_FILE;
  CopyResultToOwner();
}

bool SAVE_MONO_FILE::RefusedAtSelection(const VYN_STRING& save) {
  if (m_selectionRefused == RESULT_OK) return false;
  m_lastResult = m_selectionRefused;
  VYN_STRING folder;
  std::string noFolder;
  const bool placed = ProfileFolder(folder, &noFolder);
  LogRefusal(".idx", save,
             !placed       ? noFolder.c_str()
             : m_profileBusy ? "another program of the game was using the profile folder when the user was selected, "
                             "and that program alone saves in it"
                           : UserHasFiles() ? "the user's files were refused when it was selected and stay as they are "
                                              "for the next start"
                                            : "the user's files could not be made when it was selected, and the next "
                                              "start tries again");
  CopyResultToOwner();
  return true;
}

std::string SAVE_MONO_FILE::DataFileBackAgain(int64_t dataSize) {
  const std::string size = std::to_string(DATA_FILE_SIZE);
  // Put back as it is, it would go aside again: only its saves' bytes
  // count, at their places in a file of the usual size.
  if (dataSize < 0)
    return "its saves were in the missing data file; to play one of them again, put a whole copy of that file (" +
           size + " bytes) back beside the kept index, both under their own names";
  if (dataSize < DATA_FILE_SIZE) {
    // Made the usual size again with zeros, the file gives back the saves
    // whose bytes lie whole in the part kept; the others would fail their
    // check. The index, sound, tells which.
    const std::string kept = std::to_string(dataSize);
    VYN_STRING indexPath;
    std::vector<uint8_t> bytes;
    std::vector<SAVE_INDEX_ENTRY> entries;
    bool corrupt = false;
    int32_t slotSize = SLOT_SIZE;
    if (!UserPath(m_user, ".idx", indexPath) ||
        !KCORE::HostReadFile(indexPath.GetBuffer(), bytes, static_cast<size_t>(GetIndexFileSize())) ||
        !ParseIndexImage(bytes.data(), static_cast<int32_t>(bytes.size()), entries, &corrupt, &slotSize))
      return "to play again a save that lies whole in its first " + kept +
             " bytes, add zero bytes at the kept data file's end up to " + size +
             " bytes, then put the kept files back under their own names";
    std::string whole, lost;
    int32_t wholeCount = 0;
    for (const SAVE_INDEX_ENTRY& entry : entries) {
      const bool inside = static_cast<int64_t>(entry.firstSlot) * slotSize + entry.size <= dataSize;
      std::string& list = inside ? whole : lost;
      list += (list.empty() ? "'" : ", '") + std::string(entry.name.GetBuffer()) + "'";
      wholeCount += inside ? 1 : 0;
    }
    if (wholeCount == 0)
      return "none of its saves lies whole in its first " + kept + " bytes, so none can be played again";
    return "to play again " + whole + (wholeCount == 1 ? ", which lies" : ", which lie") + " whole in its first " +
           kept + " bytes, add zero bytes at the kept data file's end up to " + size +
           " bytes, then put the kept files back under their own names" +
           (lost.empty() ? std::string() : "; " + lost + " cannot be played again");
  }
  return "to play one of them again, cut the kept data file to its first " + size +
         " bytes, then put the kept files back under their own names";
}

bool SAVE_MONO_FILE::KeepDamagedFilesAside(const char* damaged, const std::string& what, bool withJournal,
                                           const std::string& backAgain) {
  // The data first, the journal before the index: a stop between two
  // renames leaves a sound index beside no data file (or a journal beside
  // neither), which the next selection sets aside in its turn. The files of
  // the set share one aside number.
  struct FILE_ASIDE {
    const char* extension;
    const char* name;  // as the message names it
    bool wanted;
    VYN_STRING path;
    std::string aside;
  };
  FILE_ASIDE files[] = {{".dat", "data file", true, {}, {}},
                        {".resave", "save journal", withJournal, {}, {}},
                        {".idx", "index", true, {}, {}}};
  std::vector<VYN_STRING> present;
  for (FILE_ASIDE& file : files) {
    if (!file.wanted || !UserPath(m_user, file.extension, file.path) ||
        KCORE::HostEntryKind(file.path.GetBuffer()) != KCORE::HOST_ENTRY_FILE)
      file.path.Clear();
    else
      present.push_back(file.path);
  }
  const std::vector<std::string> asides = AsideNames(present);
  size_t next = 0;
  for (FILE_ASIDE& file : files)
    if (!file.path.IsEmpty()) file.aside = asides[next++];
  // Said before the files move, so that a stop between two renames leaves
  // the line that names where the moved ones went.
  std::string said;
  for (const FILE_ASIDE& file : files)
    if (std::strcmp(file.extension, damaged) == 0 && !file.aside.empty()) said = "it is kept as '" + file.aside + "'";
  for (const FILE_ASIDE& file : files) {
    if (!file.wanted || std::strcmp(file.extension, damaged) == 0) continue;
    const std::string part = file.aside.empty() ? std::string("it had no ") + file.name
                                                : "its " + std::string(file.name) +
                                                      (said.empty() ? " is kept as '" : " as '") + file.aside + "'";
    said += (said.empty() ? "" : ", ") + part;
  }
  LogWarning("%s; %s. The user's saves start anew; %s", what.c_str(), said.c_str(),
             backAgain.empty() ? "put back, the index would go aside again, so its saves cannot be played again"
                               : backAgain.c_str());
  for (const FILE_ASIDE& file : files) {
    if (file.path.IsEmpty() || MoveAside(file.path, file.aside)) continue;
    const std::string reason = KCORE::HostErrorText();
    m_lastResult = RESULT_BAD_FILE;
    LogWarning("Save storage: the %s '%s' of user '%s' could not be moved aside (%s); it and the files after it stay "
               "where they are, this session is not saved, and the next start tries again",
               file.name, file.path.GetBuffer(), m_user.GetBuffer(), reason.c_str());
    return false;
  }
  return true;
}

int32_t SAVE_MONO_FILE::RemoveLeftoverTemporaries() {
  VYN_STRING folder;
  if (!ProfileFolder(folder)) return 0;
  // Listed apart from the file search that scripts walk the users with
  // (GetFirstUserName), which a first selection may come in the middle of.
  std::vector<std::string> names;
  KCORE::HostListFolder(folder.GetBuffer(), names);
  int32_t removed = 0;
  for (const std::string& file : names) {
    if (!IsLeftoverTemporary(file)) continue;
    const VYN_STRING path = folder + VYN_STRING(file.c_str());
    if (MEMORY_CARD_MANAGER::DeleteFile(path.GetBuffer()) != 0) continue;
    LogWarning("Save storage: removed '%s', left by a write that was stopped", path.GetBuffer());
    ++removed;
  }
  return removed;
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
  // Its refusals (no such user, a profile another program holds) are a
  // deferred set's failure, as a refused delete of a save is.
  m_operation = OPERATION_DELETE;
  m_lastResult = RESULT_OK;
  VYN_STRING indexPath;
  VYN_STRING dataPath;
  if (!UserFiles(name, indexPath, dataPath)) {
    m_lastResult = RESULT_MISSING;
    CopyResultToOwner();
    return false;
  }
  // Inside a deferred set the user selected is left here, as at a
  // selection: the set so far is written first, its index included, and the
  // writes queued for a deleted user cannot bring its files back.
  if (m_deferred && !m_user.IsEmpty()) WriteSetSoFar();
  // Writes still queued would bring the files back.
  WaitQueue();
  if (!HoldProfile()) {
    m_lastResult = RESULT_OPEN_FAILED;
    LogWarning("Save storage refused (%d) to delete the saves of user '%s': another program of the game is using the "
               "profile folder; the saves stay",
               m_lastResult, name.GetBuffer());
    CopyResultToOwner();
    return false;
  }
  // A journal goes with the saves; anything else in its place is not ours.
  VYN_STRING journalPath;
  if (UserPath(name, ".resave", journalPath) &&
      KCORE::HostEntryKind(journalPath.GetBuffer()) == KCORE::HOST_ENTRY_FILE)
    KCORE::HostDeleteFile(journalPath.GetBuffer());
  // A data file that is there but cannot be removed keeps its index: gone,
  // the index would leave the saves' bytes with nothing naming them, taken
  // for another's at the next user of the name.
  const bool hadData = KCORE::HostExists(dataPath.GetBuffer());
  const int32_t dataResult = MEMORY_CARD_MANAGER::DeleteFile(dataPath.GetBuffer());
  if (hadData && dataResult != RESULT_OK) {
    m_lastResult = dataResult;
    LogWarning("Save storage refused (%d) to delete the saves of user '%s': the data file '%s' could not be removed "
               "(%s); its index stays, and the saves stay as they were",
               m_lastResult, name.GetBuffer(), dataPath.GetBuffer(), KCORE::HostErrorText());
  } else {
    const int32_t indexResult = MEMORY_CARD_MANAGER::DeleteFile(indexPath.GetBuffer());
    m_lastResult = indexResult != 0 ? indexResult : dataResult;
  }
  // The user's saves gone, what they named goes.
  if (m_lastResult == RESULT_OK) ForgetHandleRecordsKeptUnder(UserSavesKey(name).c_str());
  CopyResultToOwner();
  m_user.Clear();
  m_profileBusy = false;
  ReleaseProfileWhenIdle();
  return m_lastResult == RESULT_OK;
}

void SAVE_MONO_FILE::CopyUser(const VYN_STRING& name) {
  // Leaving deferred mode here writes the collected jobs one by one; the
  // index they need follows them. The set ends with the copy: its first
  // failure, the writes the copy waits for included, is the answer after it.
  const bool endsSet = m_inSet;
  m_operation = OPERATION_COPY;
  if (m_deferred) {
    m_deferred = false;
    m_idle = m_jobs.empty();
    WriteIndexOfSet();
  }
  CopyUserFiles(name);
  if (endsSet) EndSet();
}

void SAVE_MONO_FILE::CopyUserFiles(const VYN_STRING& name) {
  if (name == m_user) return;
  m_operation = OPERATION_COPY;
  if (m_profileBusy && RefusedAtSelection(VYN_STRING())) return;
  if (RefusedWhileHeldElsewhere(VYN_STRING())) return;
  VYN_STRING sources[2];
  VYN_STRING targets[2];
  const char* extensions[2] = {".dat", ".idx"};
  bool named = true;
  for (int i = 0; i < 2; ++i)
    named = named && UserPath(m_user, extensions[i], sources[i]) && UserPath(name, extensions[i], targets[i]);
  // The files are copied as they stand once the queued writes are done and
  // a kept journal has completed its save; the data goes before the index.
  if (named) WaitQueue();
  if (!named || !KCORE::HostExists(sources[0].GetBuffer()) || !KCORE::HostExists(sources[1].GetBuffer())) {
    m_lastResult = RESULT_MISSING;
    CopyResultToOwner();
    return;
  }
  if (!SettleKeptJournal(VYN_STRING())) return;
  const int32_t expected[2] = {DATA_FILE_SIZE, GetIndexFileSize()};
  std::unique_ptr<SAVE_WRITE_JOB> jobs[2];
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> bytes;
    int32_t error = 0;
    std::string reason;
    ReadWholeFile(sources[i], bytes, error, reason);
    m_lastResult = error;
    if (error == 0 && static_cast<int32_t>(bytes.size()) != expected[i]) m_lastResult = RESULT_BAD_FILE;
    if (m_lastResult != 0) {
      LogRefusal(extensions[i], VYN_STRING(), error != 0 ? reason.c_str() : nullptr);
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
  // The copies name what the user's saves name.
  CopyHandleRecordsKept(UserSavesKey(m_user).c_str(), UserSavesKey(name).c_str());
  CopyResultToOwner();
}

void SAVE_MONO_FILE::GetFirstUserName(VYN_STRING& out) {
  // A list answers alone, as a load does.
  m_operation = OPERATION_LOAD;
  WaitQueue();
  m_lastResult = RESULT_OK;
  // Without a profile folder there is no user: the empty pattern matches no
  // name.
  VYN_STRING pattern;
  if (ProfileFolder(pattern)) pattern += "*.idx";
  int32_t error = 0;
  MEMORY_CARD_MANAGER::FindFirstFile(out, pattern.GetBuffer(), &error);
  out.Replace(".idx", "");
  CopyResultToOwner();
}

void SAVE_MONO_FILE::GetNextUserName(VYN_STRING& out) {
  // A list answers alone, as a load does.
  m_operation = OPERATION_LOAD;
  WaitQueue();
  m_lastResult = RESULT_OK;
  int32_t error = 0;
  MEMORY_CARD_MANAGER::FindNextFile(out, nullptr, &error);
  out.Replace(".idx", "");
  CopyResultToOwner();
}

void SAVE_MONO_FILE::BeginDeferred() {
  // The queued writes end first: the jobs are edited while deferred, and an
  // index read while deferred (nothing written meanwhile) must name the
  // saves queued before.
  WaitQueue();
  CollectTransfer(true);
  m_deletedInSet.clear();
  if (!m_inSet) {
    m_inSet = true;
    m_setFailure = 0;
    m_setUnkept.clear();
    m_setUndeleted.clear();
  }
  m_deferred = true;
  m_user.Clear();
  m_profileBusy = false;
  ReleaseProfileWhenIdle();
}

void SAVE_MONO_FILE::WriteSetSoFar() {
  QueueDeferredJobs();
  // BeginDeferred waits for the queue: a failure there is the set's
  // (NoteSetFailure), and stays its answer.
  BeginDeferred();
  CopyResultToOwner();
}

void SAVE_MONO_FILE::NoteSetFailure(int32_t result, const SAVE_WRITE_JOB* job) {
  if (!m_inSet || result == RESULT_OK) return;
  if (m_setFailure == RESULT_OK) m_setFailure = result;
  if (job == nullptr) return;
  std::vector<VYN_STRING> names = job->setSaves;
  if (!job->saveName.IsEmpty()) names.push_back(job->saveName);
  const auto add = [job](std::string& list, const VYN_STRING& save) {
    const std::string named = "'" + std::string(save.GetBuffer()) + "' of user '" + job->user.GetBuffer() + "'";
    if (list.find(named) == std::string::npos) list += (list.empty() ? "" : ", ") + named;
  };
  for (const VYN_STRING& save : names) add(m_setUnkept, save);
  for (const VYN_STRING& save : job->setDeletes) add(m_setUndeleted, save);
}

void SAVE_MONO_FILE::EndSet() {
  m_inSet = false;
  if (m_setFailure == RESULT_OK) return;
  // Carried by the queue that follows (Step), the failure stays the result
  // until that queue is empty, as one of its own would.
  if (!m_jobs.empty() || m_transfer) m_queueFailure = m_setFailure;
  m_lastResult = m_setFailure;
  // A refusal was logged with its reason when it was made.
  std::string lost;
  if (!m_setUnkept.empty()) lost = "saves " + m_setUnkept + " were not kept, ";
  if (!m_setUndeleted.empty()) lost += "saves " + m_setUndeleted + " were not deleted (they stay), ";
  if (!lost.empty())
    LogWarning("Save storage: a deferred set of saves failed (%d) while it was written in part; %sand the rest of the "
               "set is written",
               m_setFailure, lost.c_str());
  m_setFailure = RESULT_OK;
  m_setUnkept.clear();
  m_setUndeleted.clear();
  CopyResultToOwner();
}

void SAVE_MONO_FILE::FlushDeferred() {
  if (!m_deferred) return;
  QueueDeferredJobs();
  EndSet();
}

void SAVE_MONO_FILE::QueueDeferredJobs() {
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
  // The saves of the set, which its image and its index hold.
  std::vector<VYN_STRING> saves;
  for (const auto& job : m_jobs)
    if (job->isSave && job->user == m_user) saves.push_back(job->saveName);
  if (target != nullptr) target->setSaves = saves;
  std::vector<std::unique_ptr<SAVE_WRITE_JOB>> kept;
  for (auto& job : m_jobs) {
    const int64_t end = static_cast<int64_t>(job->slot) * job->slotSize + job->data.GetSize();
    if (target != nullptr && job.get() != target && job->slot >= 0 && job->path == target->path &&
        end <= target->data.GetSize()) {
      std::memcpy(target->data.GetBuffer() + static_cast<size_t>(job->slot) * job->slotSize, job->data.GetBuffer(),
                  static_cast<size_t>(job->data.GetSize()));
      continue;
    }
    kept.push_back(std::move(job));
  }
  m_jobs = std::move(kept);
  m_deferred = false;
  m_idle = m_jobs.empty();
  if (WriteIndexOfSet()) m_jobs.back()->setSaves = std::move(saves);
}

bool SAVE_MONO_FILE::WriteIndexOfSet() {
  std::vector<VYN_STRING> deleted;
  deleted.swap(m_deletedInSet);
  if (!WriteIndex()) return false;
  // Its last saves deleted in the set, as a delete outside one: the data
  // file is cleared once the index naming none is on disk.
  m_jobs.back()->clearsData = !deleted.empty() && m_index.empty();
  m_jobs.back()->setDeletes = std::move(deleted);
  return true;
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");
