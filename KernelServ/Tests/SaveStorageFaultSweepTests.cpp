// The save storage under a fault at every step: each scenario is run once
// to count the steps by which it changes the profile folder (the file
// layer's writes, flushes, renames, removals and copies), then once per step
// and fault: a stop there (a kill), that one call failing (EIO), a full disk
// from there on (one that fails every creation and write, and one that, as
// a real one does, fails only the writes that grow a file), and a
// read-only folder from there on, but for the runs
// that would leave the files as another run does (RunsSomethingNew). A
// start follows without faults: every save loads with its old or its new
// value, or went aside whole into a file that a message named, and not
// after a refusal of it said the earlier save of the name stays; the next
// save is made and loads. When that start mended or refused something, a
// second start must find the saves and the next one as it left them.
// A family of two faults in one run (TwoFaultScenarios) meets a failed
// data write of its own first, then a stop or one failed call at every
// later step, and checks too that the saves the storage holds in memory
// at the run's end are those a fresh read of the disk finds.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"
#include "KernelServ/Tests/SaveStorageTestSupport.h"
#include "KernelServ/Tests/ServTestSupport.h"

namespace VYN {
namespace {

using TEST::FOLDER_OWNER;
using TEST::STEP_FAULTS;
using TEST::ValueOf;

namespace fs = std::filesystem;

// A save a scenario leaves: its user, name and size, the values it may hold
// after the run (the first is the one before it), and whether it may be
// missing (a save the run makes or deletes).
struct SWEPT_SAVE {
  const char* user;
  const char* name;
  int32_t bytes;
  std::vector<int32_t> values;
  bool mayBeMissing;
  // When not empty: the values it may hold after a run whose storage
  // answered 0 at its end (-2: missing), for a save of the run is kept
  // once it answered so.
  std::vector<int32_t> answered = {};
};

// Saves of this size and more fill a data file.
constexpr int32_t kFillSave = 1024 * 1024;

struct SWEEP_SCENARIO {
  const char* name;
  // Makes the files the run starts from (no faults).
  std::function<void(SAVE_MONO_FILE&, TEST::TEMP_DIR&)> prepare;
  // What runs under the faults.
  std::function<void(SAVE_MONO_FILE&)> run;
  std::vector<SWEPT_SAVE> saves;
  // The name of the save made after the run: a new one, or where the data
  // file has no room for one, the game saved again.
  const char* next = "n";
  // The starts after the run find a small disk: no room for a copy aside
  // nor for a second data file, while indexes and saves fit.
  bool smallDisk = false;
  // The run meets a fault of its own first (FailFirstDataWrite): a stop or
  // a failed call follows at every step after it, and a run that ends has
  // in memory the saves a fresh read of the disk finds.
  bool twoFaults = false;
};

// The sweep's games: filled, so that a save half written over another of
// its name never reads as either.
void MakeSweptGame(SAVE_MONO_FILE& storage, const char* name, int32_t bytes, int32_t value) {
  TEST::MakeGame(storage, name, bytes, value, true);
}

void SaveNow(SAVE_MONO_FILE& storage, const char* name, int32_t bytes, int32_t value) {
  MakeSweptGame(storage, name, bytes, value);
  storage.SaveCurrentGame();
  storage.WaitQueue();
}

void Select(SAVE_MONO_FILE& storage, const char* user) {
  storage.SetCurrentUser(VYN_STRING(user));
  storage.WaitQueue();
}

// x fills the slots before a's: a resave of a finds no free slot and goes
// over its own (in place, or over its slot and the gap after it).
void CrowdedUser(SAVE_MONO_FILE& storage, const char* user, int32_t xSlots) {
  Select(storage, user);
  SaveNow(storage, "x", xSlots * 1024, 7);
  SaveNow(storage, "a", 1000, 1);
}

// A resave of a whose data write found no room: its journal is kept.
void KeptJournal(SAVE_MONO_FILE& storage) {
  CrowdedUser(storage, "ann", 2046);
  KCORE::SetHostWriteFaultHook([](const char* path) {
    const std::string written = path;
    return written.size() >= 8 && written.compare(written.size() - 8, 8, "/ann.dat") == 0 ? ENOSPC : 0;
  });
  SaveNow(storage, "a", 900, 2);
  KCORE::SetHostWriteFaultHook(nullptr);
}

// A deferred set that makes cat, a new user, and saves for her, then
// selects ann and saves for her (the set goes on).
void DeferredSetMakingCat(SAVE_MONO_FILE& storage) {
  storage.BeginDeferred();
  storage.SetCurrentUser(VYN_STRING("cat"));
  MakeSweptGame(storage, "d", 600, 13);
  storage.SaveCurrentGame();
  storage.SetCurrentUser(VYN_STRING("ann"));
  MakeSweptGame(storage, "c", 800, 12);
  storage.SaveCurrentGame();
}

// From now on, every write of cat's index after a write of her data file
// fails (EIO).
void FailCatsIndexAfterItsData() {
  static bool s_dataWritten = false;
  s_dataWritten = false;
  KCORE::SetHostWriteFaultHook([](const char* path) {
    const std::string written = path;
    const auto endsWith = [&](const char* end) {
      const std::string tail = end;
      return written.size() >= tail.size() && written.compare(written.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith("/cat.dat")) s_dataWritten = true;
    return s_dataWritten && endsWith("/cat.idx") ? EIO : 0;
  });
}

// cat's first save, d, made inside a deferred set around her files on
// disk (an index naming no save beside a data file of zeros), with
// failIndex every write of her index after her data failing.
void FirstSaveInsideASet(SAVE_MONO_FILE& storage, bool failIndex) {
  storage.BeginDeferred();
  storage.SetCurrentUser(VYN_STRING("cat"));
  MakeSweptGame(storage, "d", 600, 13);
  storage.SaveCurrentGame();
  if (failIndex) FailCatsIndexAfterItsData();
  storage.FlushDeferred();
  storage.WaitQueue();
  KCORE::SetHostWriteFaultHook(nullptr);
}

void PlainUser(SAVE_MONO_FILE& storage) {
  Select(storage, "ann");
  SaveNow(storage, "a", 3000, 1);
  SaveNow(storage, "b", 500, 2);
}

// The first fault of a two-fault run: the first write of the user's data
// file from FailFirstDataWrite on is answered EIO, half its bytes written
// as a failed write leaves them (in place: the scenario's preparation made
// the user's files). s_firstFaultAfter counts the steps asked before it.
std::string s_firstFaultFile;
std::atomic<bool> s_firstFaulted{false};
std::atomic<int32_t> s_firstFaultAfter{-1};

int FirstDataWriteFails(const char* path) {
  if (s_firstFaulted.load() || !TEST::PathEndsWith(path, s_firstFaultFile)) return 0;
  s_firstFaulted = true;
  s_firstFaultAfter = STEP_FAULTS::Count();
  return EIO;
}

void FailFirstDataWrite(const char* user) {
  s_firstFaultFile = "/" + std::string(user) + ".dat";
  s_firstFaulted = false;
  s_firstFaultAfter = -1;
  KCORE::SetHostWriteFaultHook(&FirstDataWriteFails);
}

std::vector<SWEEP_SCENARIO> Scenarios() {
  const auto plainSaves = [](bool aMayGo, bool bMayGo) {
    return std::vector<SWEPT_SAVE>{{"ann", "a", 3000, {1}, aMayGo}, {"ann", "b", 500, {2}, bMayGo}};
  };
  std::vector<SWEEP_SCENARIO> scenarios;
  scenarios.push_back({"save", [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { PlainUser(s); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         SaveNow(s, "c", 800, 12);
                       },
                       plainSaves(false, false)});
  scenarios.back().saves.push_back({"ann", "c", 800, {12}, true});
  scenarios.push_back({"delete", [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { PlainUser(s); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         s.DeleteGame(VYN_STRING("b"));
                         s.WaitQueue();
                       },
                       plainSaves(false, true)});
  scenarios.push_back({"new user", [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { PlainUser(s); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "cat");
                         SaveNow(s, "d", 100, 13);
                       },
                       plainSaves(false, false)});
  scenarios.back().saves.push_back({"cat", "d", 100, {13}, true});
  scenarios.push_back({"re-save in place", [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { CrowdedUser(s, "ann", 2046); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         SaveNow(s, "a", 900, 2);
                       },
                       {{"ann", "x", 2046 * 1024, {7}, false}, {"ann", "a", 900, {1, 2}, false}}});
  scenarios.back().next = "a";
  scenarios.push_back({"re-save growing", [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { CrowdedUser(s, "ann", 2045); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         SaveNow(s, "a", 2000, 2);
                       },
                       {{"ann", "x", 2045 * 1024, {7}, false}, {"ann", "a", 2000, {1, 2}, false}}});
  scenarios.back().next = "a";
  scenarios.push_back({"completion over a changed index",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR& folder) {
                         KeptJournal(s);
                         std::string index = folder.Read("ann.idx");
                         index[100] = static_cast<char>(index[100] ^ 1);
                         folder.Write("ann.idx", index);
                       },
                       [](SAVE_MONO_FILE& s) { Select(s, "ann"); },
                       {{"ann", "x", 2046 * 1024, {7}, false}, {"ann", "a", 900, {2}, false}}});
  scenarios.back().next = "a";
  scenarios.push_back({"completion over a missing index",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR& folder) {
                         KeptJournal(s);
                         fs::remove(folder.File("ann.idx"));
                       },
                       [](SAVE_MONO_FILE& s) { Select(s, "ann"); },
                       {{"ann", "x", 2046 * 1024, {7}, false}, {"ann", "a", 900, {2}, false}}});
  scenarios.back().next = "a";
  scenarios.push_back({"data file cut",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR& folder) {
                         PlainUser(s);
                         fs::resize_file(folder.File("ann.dat"), 100000);
                       },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         SaveNow(s, "c", 800, 12);
                       },
                       plainSaves(false, false)});
  scenarios.back().saves.push_back({"ann", "c", 800, {12}, true});
  // The saves went with the data file: only the index is kept aside.
  scenarios.push_back({"data file missing",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR& folder) {
                         PlainUser(s);
                         fs::remove(folder.File("ann.dat"));
                       },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         SaveNow(s, "c", 800, 12);
                       },
                       {{"ann", "c", 800, {12}, true}}});
  scenarios.push_back({"user name with a dot",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { CrowdedUser(s, "pl.dat", 2046); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "pl.dat");
                         SaveNow(s, "a", 900, 2);
                       },
                       {{"pl.dat", "x", 2046 * 1024, {7}, false}, {"pl.dat", "a", 900, {1, 2}, false}}});
  scenarios.back().next = "a";
  scenarios.push_back({"two users side by side, slots of two sizes",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR& folder) {
                         PlainUser(s);
                         Select(s, "bob");
                         SaveNow(s, "e", 700, 5);
                         // ann's index counts in slots of 512 bytes, bob's
                         // in slots of 1,024.
                         const std::string bytes = folder.Read("ann.idx");
                         std::vector<SAVE_INDEX_ENTRY> entries;
                         ASSERT_TRUE(SAVE_MONO_FILE::ParseIndexImage(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                                     static_cast<int32_t>(bytes.size()), entries,
                                                                     nullptr));
                         for (SAVE_INDEX_ENTRY& entry : entries) entry.firstSlot *= 2;
                         KCORE::MEM_STREAM image(0);
                         ASSERT_TRUE(SAVE_MONO_FILE::BuildIndexImage(entries, image, 512));
                         folder.Write("ann.idx", std::string(reinterpret_cast<const char*>(image.GetBuffer()),
                                                             static_cast<size_t>(image.GetSize())));
                       },
                       [](SAVE_MONO_FILE& s) {
                         // Each save queued, the other user selected before
                         // its queue ran.
                         s.SetCurrentUser(VYN_STRING("ann"));
                         MakeSweptGame(s, "a", 3000, 11);
                         s.SaveCurrentGame();
                         s.SetCurrentUser(VYN_STRING("bob"));
                         MakeSweptGame(s, "e", 700, 15);
                         s.SaveCurrentGame();
                         s.SetCurrentUser(VYN_STRING("ann"));
                         MakeSweptGame(s, "c", 800, 12);
                         s.SaveCurrentGame();
                         s.WaitQueue();
                       },
                       {{"ann", "a", 3000, {1, 11}, false},
                        {"ann", "b", 500, {2}, false},
                        {"ann", "c", 800, {12}, true},
                        {"bob", "e", 700, {5, 15}, false}}});
  // A re-save kept in its journal by a failed write, then another re-save
  // of the same save in the same run: the journal completes first.
  scenarios.push_back({"re-save twice, the first kept in its journal",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { CrowdedUser(s, "ann", 2046); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         KCORE::SetHostWriteFaultHook([](const char* path) {
                           const std::string written = path;
                           return written.size() >= 8 && written.compare(written.size() - 8, 8, "/ann.dat") == 0
                                      ? ENOSPC
                                      : 0;
                         });
                         SaveNow(s, "a", 900, 2);
                         KCORE::SetHostWriteFaultHook(nullptr);
                         SaveNow(s, "a", 900, 3);
                       },
                       {{"ann", "x", 2046 * 1024, {7}, false}, {"ann", "a", 900, {1, 2, 3}, false}}});
  scenarios.back().next = "a";
  // A user name of the longest length a new user may take, of two-byte
  // letters: its journal's temporary and its aside names reach the limit.
  static const std::string longName = "u" + [] {
    std::string letters;
    for (int i = 0; i < 120; ++i) letters += "\xc3\xa9";
    return letters;
  }();
  scenarios.push_back({"re-save of a user with the longest name",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { CrowdedUser(s, longName.c_str(), 2046); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, longName.c_str());
                         SaveNow(s, "a", 900, 2);
                       },
                       {{longName.c_str(), "x", 2046 * 1024, {7}, false},
                        {longName.c_str(), "a", 900, {1, 2}, false}}});
  scenarios.back().next = "a";
  scenarios.push_back({"completion over a changed index, the longest name",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR& folder) {
                         CrowdedUser(s, longName.c_str(), 2046);
                         const std::string data = longName + ".dat";
                         static std::string s_data;
                         s_data = "/" + data;
                         KCORE::SetHostWriteFaultHook([](const char* path) {
                           const std::string written = path;
                           return written.size() >= s_data.size() &&
                                          written.compare(written.size() - s_data.size(), s_data.size(), s_data) == 0
                                      ? ENOSPC
                                      : 0;
                         });
                         SaveNow(s, "a", 900, 2);
                         KCORE::SetHostWriteFaultHook(nullptr);
                         std::string index = folder.Read(longName + ".idx");
                         index[100] = static_cast<char>(index[100] ^ 1);
                         folder.Write(longName + ".idx", index);
                       },
                       [](SAVE_MONO_FILE& s) { Select(s, longName.c_str()); },
                       {{longName.c_str(), "x", 2046 * 1024, {7}, false},
                        {longName.c_str(), "a", 900, {2}, false}}});
  scenarios.back().next = "a";
  // ann and a user named like ann's data file, each re-saving over its own
  // slots.
  scenarios.push_back({"users ann and ann.dat side by side",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) {
                         CrowdedUser(s, "ann", 2046);
                         CrowdedUser(s, "ann.dat", 2046);
                       },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann.dat");
                         SaveNow(s, "a", 900, 2);
                         Select(s, "ann");
                         SaveNow(s, "a", 900, 3);
                       },
                       {{"ann", "x", 2046 * 1024, {7}, false},
                        {"ann", "a", 900, {1, 3}, false},
                        {"ann.dat", "x", 2046 * 1024, {7}, false},
                        {"ann.dat", "a", 900, {1, 2}, false}}});
  scenarios.back().next = "a";
  // A re-save of a to free slots whose index write finds the disk full: the
  // disk's index still names a's first copy. Then the save grows, and no
  // free slots hold it: it goes over no copy that an index names without a
  // journal.
  scenarios.push_back({"re-save growing after a failed index write",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) {
                         Select(s, "ann");
                         SaveNow(s, "x", 2040 * 1024, 7);
                         SaveNow(s, "a", 2500, 1);
                       },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         KCORE::SetHostWriteFaultHook([](const char* path) {
                           const std::string written = path;
                           return written.size() >= 8 && written.compare(written.size() - 8, 8, "/ann.idx") == 0
                                      ? ENOSPC
                                      : 0;
                         });
                         SaveNow(s, "a", 1500, 2);
                         KCORE::SetHostWriteFaultHook(nullptr);
                         SaveNow(s, "a", 2500, 3);
                       },
                       {{"ann", "x", 2040 * 1024, {7}, false}, {"ann", "a", 2500, {1, 3}, false}}});
  scenarios.back().next = "a";
  // A save queued, then a delete of another save before the queue ran.
  scenarios.push_back({"delete during a queued write", [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { PlainUser(s); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         MakeSweptGame(s, "c", 800, 12);
                         s.SaveCurrentGame();
                         s.DeleteGame(VYN_STRING("b"));
                         s.WaitQueue();
                       },
                       plainSaves(false, true)});
  scenarios.back().saves.push_back({"ann", "c", 800, {12}, true});
  // A new user saves, and another user is selected and the new one again
  // before the queue ran.
  scenarios.push_back({"new user saves, switched away and back", [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { PlainUser(s); },
                       [](SAVE_MONO_FILE& s) {
                         s.SetCurrentUser(VYN_STRING("cat"));
                         MakeSweptGame(s, "d", 100, 13);
                         s.SaveCurrentGame();
                         s.SetCurrentUser(VYN_STRING("ann"));
                         s.SetCurrentUser(VYN_STRING("cat"));
                         s.WaitQueue();
                       },
                       {{"cat", "d", 100, {13}, true}, {"ann", "a", 3000, {1}, false}, {"ann", "b", 500, {2}, false}}});
  // A data file cut: the pair goes aside, then the user fills its new data
  // file and re-saves over its own slots.
  scenarios.push_back({"re-save after a set-aside",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR& folder) {
                         PlainUser(s);
                         fs::resize_file(folder.File("ann.dat"), 100000);
                       },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         // A script stops at a refused selection.
                         if (s.GetLastResult() != 0) return;
                         SaveNow(s, "x", 2046 * 1024, 7);
                         SaveNow(s, "a", 1000, 4);
                         SaveNow(s, "a", 900, 5);
                       },
                       {{"ann", "a", 3000, {1, 4, 5}, false},
                        {"ann", "b", 500, {2}, false},
                        {"ann", "x", 2046 * 1024, {7}, true}}});
  scenarios.back().next = "x";
  // A deferred set around a user whose data file is on disk: the re-save
  // over its own slots is written with its journal at the flush.
  scenarios.push_back({"deferred re-save in place", [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { CrowdedUser(s, "ann", 2046); },
                       [](SAVE_MONO_FILE& s) {
                         s.BeginDeferred();
                         s.SetCurrentUser(VYN_STRING("ann"));
                         MakeSweptGame(s, "a", 900, 2);
                         s.SaveCurrentGame();
                         s.FlushDeferred();
                         s.WaitQueue();
                       },
                       {{"ann", "x", 2046 * 1024, {7}, false}, {"ann", "a", 900, {1, 2}, false}}});
  scenarios.back().next = "a";
  // A deferred set that makes cat, a new user, and saves for her, then
  // selects ann and saves for her: the selection writes the set so far,
  // cat's data file and index with it.
  scenarios.push_back({"deferred set selecting another user", [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { PlainUser(s); },
                       [](SAVE_MONO_FILE& s) {
                         DeferredSetMakingCat(s);
                         s.FlushDeferred();
                         s.WaitQueue();
                       },
                       plainSaves(false, false)});
  scenarios.back().saves.push_back({"ann", "c", 800, {12}, true});
  scenarios.back().saves.push_back({"cat", "d", 600, {13}, true});
  // An index counting the whole data file as one slot: its save is
  // counted in the usual slots, and the next saves are made beside it.
  scenarios.push_back({"slots leaving no room",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR& folder) {
                         Select(s, "ann");
                         SaveNow(s, "a", 3000, 1);
                         s.SetCurrentUser(VYN_STRING());
                         KCORE::MEM_STREAM image(0);
                         const std::string bytes = folder.Read("ann.idx");
                         std::vector<SAVE_INDEX_ENTRY> entries;
                         ASSERT_TRUE(SAVE_MONO_FILE::ParseIndexImage(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                                     static_cast<int32_t>(bytes.size()), entries,
                                                                     nullptr));
                         ASSERT_TRUE(SAVE_MONO_FILE::BuildIndexImage(entries, image, SAVE_MONO_FILE::DATA_FILE_SIZE));
                         folder.Write("ann.idx", std::string(reinterpret_cast<const char*>(image.GetBuffer()),
                                                             static_cast<size_t>(image.GetSize())));
                       },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         SaveNow(s, "b", 500, 2);
                       },
                       {{"ann", "a", 3000, {1}, false}, {"ann", "b", 500, {2}, true}}});
  // A deferred set that makes cat, selects ann (which writes the set so
  // far), deletes bob's saves, selects ann again and saves, and ends with a
  // copy of ann: the set answers its first failure, so a set that answered
  // 0 kept every save.
  scenarios.push_back({"deferred set with selections",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) {
                         PlainUser(s);
                         Select(s, "bob");
                         SaveNow(s, "e", 700, 5);
                       },
                       [](SAVE_MONO_FILE& s) {
                         DeferredSetMakingCat(s);
                         s.DeleteUserSaves(VYN_STRING("bob"));
                         s.SetCurrentUser(VYN_STRING("ann"));
                         MakeSweptGame(s, "b", 500, 14);
                         s.SaveCurrentGame();
                         s.CopyUser(VYN_STRING("dan"));
                         s.WaitQueue();
                       },
                       {{"ann", "a", 3000, {1}, false},
                        {"ann", "b", 500, {2, 14}, false, {14}},
                        {"ann", "c", 800, {12}, true, {12}},
                        {"bob", "e", 700, {5}, true, {-2}},
                        {"cat", "d", 600, {13}, true, {13}},
                        {"dan", "a", 3000, {1}, true, {1}},
                        {"dan", "b", 500, {2, 14}, true, {14}},
                        {"dan", "c", 800, {12}, true, {12}}}});
  // Every save deleted (a new game), then the next save is made at the
  // next start: the bytes the deleted saves left are the user's own.
  scenarios.push_back({"delete every save, then play on", [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { PlainUser(s); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         s.DeleteGame(VYN_STRING("a"));
                         s.WaitQueue();
                         // A script stops at a refused delete.
                         if (s.GetLastResult() != 0) return;
                         s.DeleteGame(VYN_STRING("b"));
                         s.WaitQueue();
                       },
                       plainSaves(true, true)});
  scenarios.back().saves[0].answered = {-2};
  scenarios.back().saves[1].answered = {-2};
  scenarios.back().smallDisk = true;
  // A deferred set that deletes saves of two users, every one in the end,
  // saving and selecting between the deletes: a set that answered 0 kept
  // none, and the bytes they leave are their users' own at the next start.
  scenarios.push_back({"deferred set deleting every save",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) {
                         PlainUser(s);
                         Select(s, "bob");
                         SaveNow(s, "e", 700, 5);
                       },
                       [](SAVE_MONO_FILE& s) {
                         s.BeginDeferred();
                         s.SetCurrentUser(VYN_STRING("ann"));
                         s.DeleteGame(VYN_STRING("a"));
                         MakeSweptGame(s, "c", 800, 12);
                         s.SaveCurrentGame();
                         s.SetCurrentUser(VYN_STRING("bob"));
                         s.DeleteGame(VYN_STRING("e"));
                         s.SetCurrentUser(VYN_STRING("ann"));
                         s.DeleteGame(VYN_STRING("b"));
                         s.DeleteGame(VYN_STRING("c"));
                         s.FlushDeferred();
                         s.WaitQueue();
                       },
                       {{"ann", "a", 3000, {1}, true, {-2}},
                        {"ann", "b", 500, {2}, true, {-2}},
                        {"ann", "c", 800, {12}, true, {-2}},
                        {"bob", "e", 700, {5}, true, {-2}}}});
  scenarios.back().smallDisk = true;
  // A new user's first save on a disk that fills meanwhile.
  scenarios.push_back({"first save on a full disk", [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { PlainUser(s); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "cat");
                         SaveNow(s, "d", 3000, 13);
                       },
                       {{"cat", "d", 3000, {13}, true, {13}},
                        {"ann", "a", 3000, {1}, false},
                        {"ann", "b", 500, {2}, false}}});
  // The last save deleted, on a disk with no room for a copy of the pair
  // aside: whatever step of the delete a stop or a failed call meets, the
  // bytes the save leaves are known as the user's own, and the user saves
  // again at the next start.
  scenarios.push_back({"delete the last save on a small disk",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) {
                         Select(s, "ann");
                         SaveNow(s, "a", 500, 1);
                       },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         s.DeleteGame(VYN_STRING("a"));
                         s.WaitQueue();
                       },
                       {{"ann", "a", 500, {1}, true, {-2}}}});
  scenarios.back().smallDisk = true;
  // The same, then a save of the run: it goes beside the bytes that show
  // the data file is the user's, whatever step a stop or a failed call
  // meets.
  scenarios.push_back({"delete the last save, then save, on a small disk",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) {
                         Select(s, "ann");
                         SaveNow(s, "a", 500, 1);
                       },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         s.DeleteGame(VYN_STRING("a"));
                         s.WaitQueue();
                         // A script stops at a refused delete.
                         if (s.GetLastResult() != 0) return;
                         SaveNow(s, "c", 500, 3);
                       },
                       {{"ann", "a", 500, {1}, true, {-2}}, {"ann", "c", 500, {3}, true, {3}}}});
  scenarios.back().smallDisk = true;
  // The same with saves that each fill more than half the data file: the
  // save of the run finds no room beside the deleted save's bytes and goes
  // over part of them; what is left of them still shows the data file is
  // the user's.
  scenarios.push_back({"delete the last large save, then save another, on a small disk",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) {
                         Select(s, "ann");
                         SaveNow(s, "a", kFillSave + 200 * 1024, 1);
                       },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         s.DeleteGame(VYN_STRING("a"));
                         s.WaitQueue();
                         // A script stops at a refused delete.
                         if (s.GetLastResult() != 0) return;
                         SaveNow(s, "c", kFillSave + 200 * 1024, 3);
                       },
                       {{"ann", "a", kFillSave + 200 * 1024, {1}, true, {-2}},
                        {"ann", "c", kFillSave + 200 * 1024, {3}, true, {3}}}});
  scenarios.back().smallDisk = true;
  // A new user's first save (its files made, an index naming no save
  // beside a data file of zeros) on a disk with no room for a copy of the
  // pair aside: whatever step a stop or a failed call meets, the bytes it
  // leaves are known as the user's own, and the user saves again at the
  // next start.
  scenarios.push_back({"a new user's first save on a small disk",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { Select(s, "cat"); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "cat");
                         SaveNow(s, "d", 600, 13);
                       },
                       {{"cat", "d", 600, {13}, true, {13}}}});
  scenarios.back().smallDisk = true;
  // The same, its index write failing after its data was written: a stop
  // or a failed call at any later step leaves the bytes known as the
  // user's own too.
  scenarios.push_back({"a new user's first save whose index write fails, on a small disk",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { Select(s, "cat"); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "cat");
                         MakeSweptGame(s, "d", 600, 13);
                         FailCatsIndexAfterItsData();
                         s.SaveCurrentGame();
                         s.WaitQueue();
                         KCORE::SetHostWriteFaultHook(nullptr);
                       },
                       {{"cat", "d", 600, {13}, true}}});
  scenarios.back().smallDisk = true;
  // The same two inside a deferred set: the set writes the save's data
  // into the data file on disk, and its index at the flush.
  scenarios.push_back({"a new user's first save inside a deferred set, on a small disk",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { Select(s, "cat"); },
                       [](SAVE_MONO_FILE& s) { FirstSaveInsideASet(s, false); },
                       {{"cat", "d", 600, {13}, true, {13}}}});
  scenarios.back().smallDisk = true;
  // Its index failing, a stop or a failed call at any later step (one
  // while its bytes would be cleared included) leaves them known as the
  // user's own.
  scenarios.push_back({"a new user's first save inside a deferred set whose index write fails, on a small disk",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { Select(s, "cat"); },
                       [](SAVE_MONO_FILE& s) { FirstSaveInsideASet(s, true); },
                       {{"cat", "d", 600, {13}, true}}});
  scenarios.back().smallDisk = true;
  // A new user's first save whose data write fails part way (its bytes
  // half written where its mark lies), then another save: a stop or a
  // failed call at any step of the second leaves the bytes of both known as
  // the user's own.
  scenarios.push_back({"a new user's first save written part way, then another, on a small disk",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { Select(s, "cat"); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "cat");
                         KCORE::SetHostWriteFaultHook([](const char* path) {
                           const std::string written = path;
                           return written.size() >= 8 && written.compare(written.size() - 8, 8, "/cat.dat") == 0
                                      ? EIO
                                      : 0;
                         });
                         SaveNow(s, "d", 3000, 13);
                         KCORE::SetHostWriteFaultHook(nullptr);
                         SaveNow(s, "e", 600, 14);
                       },
                       {{"cat", "d", 3000, {13}, true, {-2}}, {"cat", "e", 600, {14}, true, {14}}}});
  scenarios.back().smallDisk = true;
  // The same with the second save queued before the first was written: it
  // is written after the first failed, where no mark lies.
  scenarios.push_back({"a new user's first save written part way, another queued behind it, on a small disk",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { Select(s, "cat"); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "cat");
                         // The first write of cat's data file fails.
                         static bool s_failed = false;
                         s_failed = false;
                         KCORE::SetHostWriteFaultHook([](const char* path) {
                           const std::string written = path;
                           if (s_failed || written.size() < 8 ||
                               written.compare(written.size() - 8, 8, "/cat.dat") != 0)
                             return 0;
                           s_failed = true;
                           return EIO;
                         });
                         MakeSweptGame(s, "d", 3000, 13);
                         s.SaveCurrentGame();
                         MakeSweptGame(s, "e", 600, 14);
                         s.SaveCurrentGame();
                         s.WaitQueue();
                         KCORE::SetHostWriteFaultHook(nullptr);
                       },
                       {{"cat", "d", 3000, {13}, true}, {"cat", "e", 600, {14}, true}}});
  scenarios.back().smallDisk = true;
  return scenarios;
}

// Two faults in one run: a save's data write answered EIO (the first
// fault, part of each run), then a stop or a failed call at every later
// step. On a small disk no pair goes aside: the bytes each fault leaves are
// known as their user's own, every save answered as saved loads, and the
// user saves again at the next start.
std::vector<SWEEP_SCENARIO> TwoFaultScenarios() {
  std::vector<SWEEP_SCENARIO> scenarios;
  const auto newUserCat = [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) {
    PlainUser(s);
    Select(s, "cat");
  };
  // A new user's first save (marked before its data) fails, and is saved
  // again.
  scenarios.push_back({"first save, then saved again", newUserCat,
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "cat");
                         FailFirstDataWrite("cat");
                         SaveNow(s, "d", 3000, 13);
                         SaveNow(s, "d", 3000, 14);
                       },
                       {{"cat", "d", 3000, {13, 14}, true, {14}}}});
  // A re-save into free slots fails, then a new save.
  scenarios.push_back({"re-save, then another save", [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) { PlainUser(s); },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         FailFirstDataWrite("ann");
                         SaveNow(s, "a", 3000, 11);
                         SaveNow(s, "c", 800, 12);
                       },
                       {{"ann", "a", 3000, {1, 11}, false},
                        {"ann", "b", 500, {2}, false},
                        {"ann", "c", 800, {12}, true, {12}}}});
  // The last save deleted (its bytes cleared), then a save whose data
  // write fails, then another.
  scenarios.push_back({"delete the last save, then two saves",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) {
                         Select(s, "ann");
                         SaveNow(s, "a", 500, 1);
                       },
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "ann");
                         s.DeleteGame(VYN_STRING("a"));
                         s.WaitQueue();
                         // A script stops at a refused delete.
                         if (s.GetLastResult() != 0) return;
                         FailFirstDataWrite("ann");
                         SaveNow(s, "c", 3000, 3);
                         SaveNow(s, "e", 600, 5);
                       },
                       {{"ann", "a", 500, {1}, true, {-2}},
                        {"ann", "c", 3000, {3}, true, {-2}},
                        {"ann", "e", 600, {5}, true, {5}}}});
  // A new user's first save inside a deferred set, written at the flush,
  // fails; then a save outside the set.
  scenarios.push_back({"deferred set, then a save", newUserCat,
                       [](SAVE_MONO_FILE& s) {
                         s.BeginDeferred();
                         s.SetCurrentUser(VYN_STRING("cat"));
                         MakeSweptGame(s, "d", 3000, 13);
                         s.SaveCurrentGame();
                         FailFirstDataWrite("cat");
                         s.FlushDeferred();
                         s.WaitQueue();
                         SaveNow(s, "e", 600, 14);
                       },
                       {{"cat", "d", 3000, {13}, true}, {"cat", "e", 600, {14}, true, {14}}}});
  // A new user's saves queued, another user selected before they are
  // written: the first fails, the second is written for its own user.
  scenarios.push_back({"a new user's saves queued, another user selected before they are written", newUserCat,
                       [](SAVE_MONO_FILE& s) {
                         s.SetCurrentUser(VYN_STRING("cat"));
                         FailFirstDataWrite("cat");
                         MakeSweptGame(s, "d", 3000, 13);
                         s.SaveCurrentGame();
                         MakeSweptGame(s, "e", 600, 14);
                         s.SaveCurrentGame();
                         s.SetCurrentUser(VYN_STRING("ann"));
                         s.WaitQueue();
                       },
                       {{"cat", "d", 3000, {13}, true},
                        {"cat", "e", 600, {14}, true},
                        {"ann", "a", 3000, {1}, false},
                        {"ann", "b", 500, {2}, false}}});
  // Two users with saves, each saving with the other selected between:
  // the first user's save fails.
  scenarios.push_back({"two users saving in turn",
                       [](SAVE_MONO_FILE& s, TEST::TEMP_DIR&) {
                         PlainUser(s);
                         Select(s, "bob");
                         SaveNow(s, "e", 700, 5);
                       },
                       [](SAVE_MONO_FILE& s) {
                         s.SetCurrentUser(VYN_STRING("ann"));
                         FailFirstDataWrite("ann");
                         MakeSweptGame(s, "c", 3000, 12);
                         s.SaveCurrentGame();
                         s.SetCurrentUser(VYN_STRING("bob"));
                         MakeSweptGame(s, "f", 700, 15);
                         s.SaveCurrentGame();
                         s.SetCurrentUser(VYN_STRING("ann"));
                         MakeSweptGame(s, "g", 800, 16);
                         s.SaveCurrentGame();
                         s.WaitQueue();
                       },
                       {{"ann", "a", 3000, {1}, false},
                        {"ann", "b", 500, {2}, false},
                        {"ann", "c", 3000, {12}, true},
                        {"ann", "g", 800, {16}, true},
                        {"bob", "e", 700, {5}, false},
                        {"bob", "f", 700, {15}, true}}});
  // A new user's first save fails; another user is selected and the new
  // one again, who saves.
  scenarios.push_back({"first save, switched away and back, then another save", newUserCat,
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "cat");
                         FailFirstDataWrite("cat");
                         SaveNow(s, "d", 3000, 13);
                         Select(s, "ann");
                         Select(s, "cat");
                         SaveNow(s, "e", 600, 14);
                       },
                       {{"cat", "d", 3000, {13}, true}, {"cat", "e", 600, {14}, true, {14}}}});
  // A new user's first save fails, the player deletes it and saves
  // another.
  scenarios.push_back({"first save, deleted, then another save", newUserCat,
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "cat");
                         FailFirstDataWrite("cat");
                         SaveNow(s, "d", 3000, 13);
                         s.DeleteGame(VYN_STRING("d"));
                         s.WaitQueue();
                         SaveNow(s, "e", 600, 14);
                       },
                       {{"cat", "d", 3000, {13}, true}, {"cat", "e", 600, {14}, true, {14}}}});
  // A new user's first save fails, then a deferred set saves two others.
  scenarios.push_back({"first save, then a deferred set", newUserCat,
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "cat");
                         FailFirstDataWrite("cat");
                         SaveNow(s, "d", 3000, 13);
                         s.BeginDeferred();
                         s.SetCurrentUser(VYN_STRING("cat"));
                         MakeSweptGame(s, "e", 600, 14);
                         s.SaveCurrentGame();
                         MakeSweptGame(s, "f", 700, 15);
                         s.SaveCurrentGame();
                         s.FlushDeferred();
                         s.WaitQueue();
                       },
                       {{"cat", "d", 3000, {13}, true},
                        {"cat", "e", 600, {14}, true, {14}},
                        {"cat", "f", 700, {15}, true, {15}}}});
  // A new user's saves queued behind the first, which fails: the player
  // goes on saving once the queue is written.
  scenarios.push_back({"first save with another queued behind it, then a third", newUserCat,
                       [](SAVE_MONO_FILE& s) {
                         Select(s, "cat");
                         FailFirstDataWrite("cat");
                         MakeSweptGame(s, "d", 3000, 13);
                         s.SaveCurrentGame();
                         MakeSweptGame(s, "e", 600, 14);
                         s.SaveCurrentGame();
                         s.WaitQueue();
                         SaveNow(s, "f", 700, 15);
                       },
                       {{"cat", "d", 3000, {13}, true},
                        {"cat", "e", 600, {14}, true},
                        {"cat", "f", 700, {15}, true, {15}}}});
  for (SWEEP_SCENARIO& scenario : scenarios) {
    scenario.smallDisk = true;
    scenario.twoFaults = true;
  }
  return scenarios;
}

// A small disk: a copy aside, or a second data file, finds no room.
int SmallDisk(int32_t step, const char* path) {
  const std::string written = path;
  return (step == KCORE::HOST_STEP_CREATE || step == KCORE::HOST_STEP_WRITE) &&
                 (written.find(".damaged") != std::string::npos || written.find(".dat.~") != std::string::npos)
             ? ENOSPC
             : 0;
}

const char* ModeName(STEP_FAULTS::MODE mode) {
  switch (mode) {
    case STEP_FAULTS::STOP_THERE: return "stopped";
    case STEP_FAULTS::FAIL_THERE: return "one failed call";
    case STEP_FAULTS::FULL_FROM_THERE: return "a full disk";
    case STEP_FAULTS::GROWING_FULL_FROM_THERE: return "a full disk letting writes inside a file through";
    case STEP_FAULTS::READ_ONLY_FROM_THERE: return "a read-only folder";
    default: return "no fault";
  }
}

// Whether a path is a temporary of a whole-file write ("<file>.~XXXXX").
bool IsTemporary(const std::string& path) {
  if (path.size() < 8 || path[path.size() - 7] != '.' || path[path.size() - 6] != '~') return false;
  for (size_t i = path.size() - 5; i < path.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(path[i]))) return false;
  return true;
}

// Whether a fault of the mode before the step (of the steps the run without
// faults asked, counted from 1) leaves the files in a way that no other run
// of the sweep does.
// - A stop before a flush leaves them as a stop before the step after it
//   (a stop does not undo bytes written, it only keeps them from the disk).
// - A flush that fails after a rename is of the folder, which changes
//   nothing; one of a whole-file write's temporary fails the write as the
//   failed write before it does (the temporary removed, the file as it
//   was). The flush of a file written in place, or of a copy, is run.
// - A full disk or a read-only folder from a step of a kind they do not
//   fail (for the full disk of writes that grow a file, a write inside a
//   file's bytes too) acts from the next one they fail; after the last of
//   those nothing fails at all, which is run once.
bool RunsSomethingNew(STEP_FAULTS::MODE mode, const std::vector<STEP_FAULTS::STEP>& asked, int32_t at) {
  const int32_t steps = static_cast<int32_t>(asked.size());
  const auto kindAt = [&](int32_t n) { return asked[static_cast<size_t>(n - 1)].kind; };
  if (mode == STEP_FAULTS::STOP_THERE) return at == steps || kindAt(at) != KCORE::HOST_STEP_FLUSH;
  if (mode == STEP_FAULTS::FAIL_THERE) {
    if (kindAt(at) != KCORE::HOST_STEP_FLUSH || at == 1) return true;
    const STEP_FAULTS::STEP& before = asked[static_cast<size_t>(at - 2)];
    const std::string& path = asked[static_cast<size_t>(at - 1)].path;
    return !(before.kind == KCORE::HOST_STEP_RENAME ||
             (before.kind == KCORE::HOST_STEP_WRITE && before.path == path && IsTemporary(path)));
  }
  const auto fails = [&](int32_t n) {
    const int32_t kind = kindAt(n);
    switch (mode) {
      case STEP_FAULTS::FULL_FROM_THERE: return kind == KCORE::HOST_STEP_CREATE || kind == KCORE::HOST_STEP_WRITE;
      case STEP_FAULTS::GROWING_FULL_FROM_THERE:
        return kind == KCORE::HOST_STEP_WRITE && asked[static_cast<size_t>(n - 1)].grows;
      default:
        return kind == KCORE::HOST_STEP_CREATE || kind == KCORE::HOST_STEP_RENAME || kind == KCORE::HOST_STEP_REMOVE;
    }
  };
  if (fails(at)) return true;
  for (int32_t n = at + 1; n <= steps; ++n)
    if (fails(n)) return false;
  return at == 1 || fails(at - 1);
}

// Whether a line refuses a save of the user and name saying that the
// earlier save of the name stays.
bool SaysTheEarlierSaveStays(const std::string& line, const SWEPT_SAVE& save) {
  return line.find("for user '" + std::string(save.user) + "'") != std::string::npos &&
         line.find("save '" + std::string(save.name) + "'") != std::string::npos &&
         (line.find("the earlier save of the name stays") != std::string::npos ||
          line.find("the earlier one stays") != std::string::npos);
}

// What a step does, for a full disk or a read-only folder from there on:
// its kind and the file it changes, named without its folder and without
// the random part of a temporary's name. The first step of each such
// call begins a run of those faults; a later one of the same call (the
// same file's write of a later save) goes down the path that the first
// took, and its call fails there with EIO and is stopped at.
std::string CallOf(const STEP_FAULTS::STEP& step) {
  std::string name = step.path.substr(step.path.find_last_of('/') + 1);
  if (IsTemporary(name)) name.resize(name.size() - 7);
  return std::to_string(step.kind) + " " + name;
}

// The log of a child that stops: written to a file before it ends.
TEST::LOG_CAPTURE* s_childLog = nullptr;
std::string s_childLogFile;

void WriteChildLog() {
  std::ofstream out(s_childLogFile);
  if (s_childLog != nullptr)
    for (const std::string& text : s_childLog->Texts()) out << text << '\n';
}

class SaveStorageFaultSweep : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { TEST::InitClassesOnce(); }

  // The serialised bytes of a save holding the value.
  std::string GameBytes(const char* name, int32_t bytes, int32_t value) {
    SAVE_MONO_FILE scratch(&m_sideOwner);
    MakeSweptGame(scratch, name, bytes, value);
    scratch.FreeCurrentGame();
    KCORE::MEM_STREAM& buffer = scratch.GetCurrentBuffer();
    return std::string(reinterpret_cast<const char*>(buffer.GetBuffer()), static_cast<size_t>(buffer.GetSize()));
  }

  void CopyFolder(const TEST::TEMP_DIR& from, const TEST::TEMP_DIR& to) {
    for (const auto& file : fs::directory_iterator(to.Path())) fs::remove_all(file.path());
    for (const auto& file : fs::directory_iterator(from.Path()))
      fs::copy_file(file.path(), fs::path(to.Path()) / file.path().filename());
  }

  // Runs the scenario's run with the fault; answers whether the fault was
  // reached (the step exists). The run's log lines are added to log.
  bool RunWithFault(const SWEEP_SCENARIO& scenario, STEP_FAULTS::MODE mode, int32_t at,
                    std::vector<std::string>& log) {
    TEST::LOG_CAPTURE capture;
    m_answeredOk = false;
    m_memoryUser.clear();
    if (mode != STEP_FAULTS::STOP_THERE) {
      bool reached = false;
      {
        std::optional<STEP_FAULTS> faults(std::in_place, mode, at);
        SAVE_MONO_FILE storage(&m_owner);
        scenario.run(storage);
        storage.WaitQueue();
        KCORE::SetHostWriteFaultHook(nullptr);
        reached = STEP_FAULTS::Reached();
        m_answeredOk = storage.GetLastResult() == 0 && m_owner.Result() == 0;
        faults.reset();
        // The current user's saves as the storage holds them once the run
        // ended, for the next start's read of the disk.
        if (scenario.twoFaults) {
          m_memoryUser = storage.GetCurrentUser().GetBuffer();
          if (!m_memoryUser.empty()) m_memory = TEST::Listed(storage);
        }
      }
      log.insert(log.end(), capture.Texts().begin(), capture.Texts().end());
      return reached;
    }
    s_childLog = &capture;
    s_childLogFile = m_side.File("child.log");
    fs::remove(s_childLogFile);
    const pid_t child = ::fork();
    if (child == 0) {
      {
        STEP_FAULTS faults(mode, at, &WriteChildLog);
        SAVE_MONO_FILE storage(&m_owner);
        scenario.run(storage);
        storage.WaitQueue();
      }
      WriteChildLog();
      ::_exit(7);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    s_childLog = nullptr;
    std::ifstream in(s_childLogFile);
    for (std::string line; std::getline(in, line);) log.push_back(line);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Where a save lies in a folder: its index's slot size and entry, and
  // its bytes (empty when the index does not name it).
  struct PLACED_SAVE {
    int32_t slotSize = 0;
    SAVE_INDEX_ENTRY entry;
    std::string bytes;
  };
  static PLACED_SAVE Placed(const TEST::TEMP_DIR& folder, const SWEPT_SAVE& save) {
    PLACED_SAVE placed;
    const std::string index = folder.Read(std::string(save.user) + ".idx");
    std::vector<SAVE_INDEX_ENTRY> entries;
    if (!SAVE_MONO_FILE::ParseIndexImage(reinterpret_cast<const uint8_t*>(index.data()),
                                         static_cast<int32_t>(index.size()), entries, nullptr, &placed.slotSize))
      return placed;
    for (const SAVE_INDEX_ENTRY& entry : entries) {
      if (entry.name != VYN_STRING(save.name)) continue;
      placed.entry = entry;
      std::ifstream data(folder.File(std::string(save.user) + ".dat"), std::ios::binary);
      placed.bytes.resize(entry.size);
      data.seekg(static_cast<std::streamoff>(entry.firstSlot) * placed.slotSize);
      if (!data.read(placed.bytes.data(), static_cast<std::streamsize>(entry.size))) placed.bytes.clear();
    }
    return placed;
  }

  // The saves that fill a data file as the model folder holds them, where
  // a copy of it loads them through the storage.
  void KeepFillSaves(const SWEEP_SCENARIO& scenario) {
    TEST::LOG_CAPTURE quiet;
    CopyFolder(m_model, m_folder);
    SAVE_MONO_FILE storage(&m_owner);
    for (const SWEPT_SAVE& save : scenario.saves) {
      if (save.bytes < kFillSave) continue;
      PLACED_SAVE placed = Placed(m_model, save);
      if (placed.bytes.empty()) continue;
      Select(storage, save.user);
      storage.ClearCurrentGame();
      if (storage.LoadGame(VYN_STRING(save.name)) != 1 || ValueOf(storage) != save.values.front()) continue;
      m_fillSaves.emplace_back(save.user, std::move(placed));
    }
  }

  // A save that fills a data file is the costliest load of the sweep: one
  // whose index entry, slot size and bytes are those it had in the model
  // folder loads as it did there (a load reads nothing else), and is not
  // read through the storage again.
  bool FillSaveAsInTheModel(const SWEPT_SAVE& save) {
    if (save.bytes < kFillSave) return false;
    for (const auto& [user, model] : m_fillSaves) {
      if (user != save.user || model.entry.name != VYN_STRING(save.name)) continue;
      const PLACED_SAVE now = Placed(m_folder, save);
      return now.slotSize == model.slotSize && now.entry.firstSlot == model.entry.firstSlot &&
             now.entry.size == model.entry.size && now.entry.checksum == model.entry.checksum &&
             now.bytes == model.bytes;
    }
    return false;
  }

  // One start: every save of the scenario checked (counted in checked), a
  // save that does not load looked for in the files set aside. With
  // saveNext, the scenario's next save of the first user is made first;
  // it must load.
  // Answers whether the start logged a line (it mended or refused
  // something).
  bool Start(const SWEEP_SCENARIO& scenario, std::vector<std::string>& log, bool saveNext, const std::string& trace) {
    SCOPED_TRACE(trace);
    TEST::LOG_CAPTURE capture;
    struct SMALL_DISK {
      explicit SMALL_DISK(bool on) {
        if (on) KCORE::SetHostStepHook(&SmallDisk);
      }
      ~SMALL_DISK() { KCORE::SetHostStepHook(nullptr); }
    } smallDisk(scenario.smallDisk);
    {
      SAVE_MONO_FILE storage(&m_owner);
      if (saveNext && !m_memoryUser.empty()) {
        Select(storage, m_memoryUser.c_str());
        EXPECT_EQ(TEST::Listed(storage), m_memory)
            << "the saves of user '" << m_memoryUser << "' in memory at the run's end and on disk";
      }
      std::string user;
      for (const SWEPT_SAVE& save : scenario.saves) {
        if (user != save.user) {
          user = save.user;
          Select(storage, save.user);
        }
        // Saved again at the first start.
        if (!saveNext && user == scenario.saves.front().user && std::string(save.name) == scenario.next) continue;
        ++m_checked;
        if (FillSaveAsInTheModel(save)) continue;
        storage.ClearCurrentGame();
        int32_t value = -2;
        if (storage.IsGameExist(VYN_STRING(save.name)))
          value = storage.LoadGame(VYN_STRING(save.name)) == 1 ? ValueOf(storage) : -3;
        bool allowed = false;
        // A run that answered 0 kept what it was asked to.
        if (m_answeredOk && !save.answered.empty()) {
          for (const int32_t v : save.answered) allowed = allowed || v == value;
          if (allowed) continue;
          ++m_lost;
          ADD_FAILURE() << "save '" << save.name << "' of user '" << save.user << "' answers " << value
                        << " after a run that answered 0";
          continue;
        }
        for (const int32_t v : save.values) allowed = allowed || v == value;
        if (allowed || (value == -2 && save.mayBeMissing)) continue;
        // Not in the files: whole in a file set aside, which a message
        // named.
        std::string found;
        for (const auto& file : fs::directory_iterator(m_folder.Path())) {
          const std::string name = file.path().filename().string();
          if (name.find(".damaged") == std::string::npos) continue;
          const std::string bytes = m_folder.Read(name);
          for (const int32_t v : save.values)
            if (bytes.find(GameBytes(save.name, save.bytes, v)) != std::string::npos) found = file.path().string();
        }
        if (found.empty()) {
          ++m_lost;
          ADD_FAILURE() << "save '" << save.name << "' of user '" << save.user << "' is lost (it answers " << value
                        << ")";
          continue;
        }
        std::vector<std::string> lines = log;
        lines.insert(lines.end(), capture.Texts().begin(), capture.Texts().end());
        const auto namedAt = std::find_if(lines.begin(), lines.end(),
                                          [&](const std::string& line) { return line.find(found) != std::string::npos; });
        EXPECT_TRUE(namedAt != lines.end()) << "save '" << save.name << "' went aside into " << found
                                            << ", which no message names";
        // A refusal that said the earlier save of the name stays keeps it
        // where it loads: it goes aside only as files set aside before.
        const auto promisedAt = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
          return SaysTheEarlierSaveStays(line, save);
        });
        if (promisedAt < namedAt) {
          ++m_lost;
          ADD_FAILURE() << "save '" << save.name << "' of user '" << save.user << "' went aside into " << found
                        << " after a refusal said it stays: " << *promisedAt;
          continue;
        }
        ++m_aside;
      }
      Select(storage, scenario.saves.front().user);
      if (saveNext) {
        MakeSweptGame(storage, scenario.next, 600, 99);
        EXPECT_EQ(storage.SaveCurrentGame(), 0) << "the next save is refused";
        storage.WaitQueue();
        EXPECT_EQ(storage.GetLastResult(), 0) << "the next save failed";
      }
      storage.ClearCurrentGame();
      EXPECT_EQ(storage.LoadGame(VYN_STRING(scenario.next)), 1) << "the next save does not load";
      EXPECT_EQ(ValueOf(storage), 99);
    }
    log.insert(log.end(), capture.Texts().begin(), capture.Texts().end());
    return !capture.Texts().empty();
  }

  // Runs the scenario without a fault to count its steps, then with each
  // fault at each step, and starts after each run.
  void Sweep(const SWEEP_SCENARIO& scenario) {
    SCOPED_TRACE(scenario.name);
    {
      TEST::LOG_CAPTURE quiet;
      SAVE_MONO_FILE storage(&m_modelOwner);
      scenario.prepare(storage, m_model);
    }
    KeepFillSaves(scenario);
    // The steps of the run without a fault.
    int32_t steps = 0;
    std::vector<STEP_FAULTS::STEP> asked;
    {
      CopyFolder(m_model, m_folder);
      TEST::LOG_CAPTURE quiet;
      STEP_FAULTS count(STEP_FAULTS::COUNT_ONLY, 0);
      SAVE_MONO_FILE storage(&m_owner);
      scenario.run(storage);
      storage.WaitQueue();
      KCORE::SetHostWriteFaultHook(nullptr);
      steps = STEP_FAULTS::Count();
      asked = STEP_FAULTS::Asked();
    }
    ASSERT_GT(steps, 0);
    ASSERT_EQ(static_cast<int32_t>(asked.size()), steps);
    // A two-fault run's second fault comes after its first.
    const int32_t firstAt = scenario.twoFaults ? s_firstFaultAfter.load() + 1 : 1;
    ASSERT_GT(firstAt, 0) << "the run's own fault is not met";
    std::vector<STEP_FAULTS::MODE> modes = {STEP_FAULTS::STOP_THERE, STEP_FAULTS::FAIL_THERE};
    if (!scenario.twoFaults)
      modes.insert(modes.end(), {STEP_FAULTS::FULL_FROM_THERE, STEP_FAULTS::GROWING_FULL_FROM_THERE,
                                 STEP_FAULTS::READ_ONLY_FROM_THERE});
    int32_t runs = 0;
    for (const STEP_FAULTS::MODE mode : modes) {
      std::set<std::string> calls;
      for (int32_t at = firstAt; at <= steps; ++at) {
        if (!RunsSomethingNew(mode, asked, at)) continue;
        if (mode != STEP_FAULTS::STOP_THERE && mode != STEP_FAULTS::FAIL_THERE &&
            !calls.insert(CallOf(asked[static_cast<size_t>(at - 1)])).second)
          continue;
        const std::string trace = std::string(ModeName(mode)) + " at step " + std::to_string(at);
        CopyFolder(m_model, m_folder);
        std::vector<std::string> log;
        RunWithFault(scenario, mode, at, log);
        ++runs;
        // A first start that said nothing found whole saves only, and made
        // the next one as any save is made: a second start would check that
        // save again. One that mended or refused something is followed by
        // another, which must find the saves and the next one as it left them.
        const bool mended = Start(scenario, log, true, trace + ", first start");
        if (mended) Start(scenario, log, false, trace + ", second start");
        ++(mended ? m_secondStarts : m_firstStartsOnly);
        if (HasFailure()) return;
      }
    }
    std::cout << "[ SWEEP    ] " << scenario.name << ": " << steps << " steps, " << runs << " runs, " << m_checked
              << " saves checked, " << m_aside << " found aside, " << m_lost << " lost; " << m_secondStarts
              << " runs started twice" << std::endl;
    RecordProperty("steps", steps);
    RecordProperty("runs", runs);
    RecordProperty("checked", m_checked);
    RecordProperty("lost", m_lost);
  }

  TEST::TEMP_DIR m_folder{"/dev/shm"};
  TEST::TEMP_DIR m_model{"/dev/shm"};
  TEST::TEMP_DIR m_side{"/dev/shm"};
  FOLDER_OWNER m_owner{m_folder.Path()};
  FOLDER_OWNER m_modelOwner{m_model.Path()};
  FOLDER_OWNER m_sideOwner{m_side.Path()};
  // The run answered 0 (its storage's result and its owner's).
  bool m_answeredOk = false;
  // The user selected at the end of a run that ended, and its saves as the
  // storage listed them (the value each loaded, -2: none).
  std::string m_memoryUser;
  std::map<std::string, int32_t> m_memory;
  int32_t m_checked = 0;
  int32_t m_aside = 0;
  int32_t m_lost = 0;
  std::vector<std::pair<std::string, PLACED_SAVE>> m_fillSaves;
  int32_t m_secondStarts = 0;
  int32_t m_firstStartsOnly = 0;
};

TEST_P(SaveStorageFaultSweep, EverySaveLoadsOrWentAsideNamedAndTheNextSaveIsMade) {
  Sweep(Scenarios()[static_cast<size_t>(GetParam())]);
}

// A scenario's name as a test's.
template <std::vector<SWEEP_SCENARIO> (*LIST)()>
std::string ScenarioName(const ::testing::TestParamInfo<int>& info) {
  std::string name = LIST()[static_cast<size_t>(info.param)].name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SaveStorageFaultSweep, ::testing::Range(0, static_cast<int>(Scenarios().size())),
                         ScenarioName<Scenarios>);

class SaveStorageTwoFaultSweep : public SaveStorageFaultSweep {};

TEST_P(SaveStorageTwoFaultSweep, EverySaveAnsweredAsSavedLoadsAndTheNextSaveIsMade) {
  Sweep(TwoFaultScenarios()[static_cast<size_t>(GetParam())]);
}

INSTANTIATE_TEST_SUITE_P(TwoFaults, SaveStorageTwoFaultSweep,
                         ::testing::Range(0, static_cast<int>(TwoFaultScenarios().size())),
                         ScenarioName<TwoFaultScenarios>);

}  // namespace
}  // namespace VYN
