// The sample's saves stopped at any moment: the play is killed (SIGKILL) at
// the n-th stage of the durable writes of the alcove's checkpoint save (the
// stages of KCORE::SetHostWriteStageHook: a temporary flushed, a file
// renamed, bytes written in place, flushed), at each stage a whole save
// goes through (at most kKillMoments of them, drawn from a seeded sequence,
// each once, for a save of more stages); a new run then starts on the
// profile. The save the kill left loads: the checkpoint once its index (or
// the journal of a resave over its own slots) was in place, else the game
// saved before it; no other save is lost, the user's folder holds its two
// files (beside the run's log) and nothing a stopped write left, and
// nothing but the storage's notes of what it cleaned up is warned.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "tools/SampleGameDoorwayWalk.h"
#include "tools/SampleGameRun.h"
#include "tools/SampleGameSaves.h"

namespace VYN::SAMPLE {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kKillMoments = 30;
constexpr uint32_t kKillSeed = 20261215;

fs::path KillProfileOf(const std::string& documents) {
  return fs::path(documents) / "Trelk" / "Tessok Omenwake Profile";
}

// ---- the stages seen in the child ----

enum KILL_FILE_KIND : int32_t { KILL_OTHER_FILE = 0, KILL_INDEX_FILE, KILL_DATA_FILE, KILL_JOURNAL_FILE };

struct KILL_STAGES {
  std::atomic<int32_t> target{0};
  std::atomic<int32_t> count{0};
  // stage * 4 + file kind, in the order reached.
  std::array<std::atomic<int32_t>, 64> seen{};
};

KILL_STAGES& KillStages() {
  static auto* stages = new KILL_STAGES();
  return *stages;
}

int32_t KillFileKind(const std::string& path) {
  auto ends = [&](const char* end) {
    const std::string tail(end);
    return path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (ends(".idx")) return KILL_INDEX_FILE;
  if (ends(".dat")) return KILL_DATA_FILE;
  if (ends(".resave")) return KILL_JOURNAL_FILE;
  return KILL_OTHER_FILE;
}

// Called on the writing thread.
void KillAtWriteStage(int32_t stage, const char* path) {
  KILL_STAGES& stages = KillStages();
  const int32_t n = ++stages.count;
  if (n <= static_cast<int32_t>(stages.seen.size()))
    stages.seen[static_cast<size_t>(n - 1)] = stage * 4 + KillFileKind(path);
  if (n == stages.target.load()) ::kill(::getpid(), SIGKILL);
}

// Counts from here on (killing at the target'th stage; 0: never).
void ArmKill(int32_t target) {
  KillStages().target = target;
  KillStages().count = 0;
  KCORE::SetHostWriteStageHook(&KillAtWriteStage);
}

std::string SeenStages() {
  KILL_STAGES& stages = KillStages();
  std::string text;
  const int32_t n = std::min<int32_t>(stages.count, static_cast<int32_t>(stages.seen.size()));
  for (int32_t i = 0; i < n; ++i) text += std::to_string(stages.seen[static_cast<size_t>(i)].load()) + " ";
  return text;
}

std::vector<int32_t> ParseStages(const std::string& text) {
  std::vector<int32_t> stages;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find(' ', at);
    if (end == std::string::npos) break;
    stages.push_back(std::atoi(text.substr(at, end - at).c_str()));
    at = end + 1;
  }
  return stages;
}

// The first stage (1-based) from which the new save is safe: the journal
// renamed into place, else the last index renamed into place.
int32_t CommitStage(const std::vector<int32_t>& stages) {
  int32_t commit = 0;
  for (size_t i = 0; i < stages.size(); ++i) {
    const int32_t stage = stages[i] / 4, kind = stages[i] % 4;
    if (stage != KCORE::HOST_WRITE_RENAMED) continue;
    if (kind == KILL_JOURNAL_FILE) return static_cast<int32_t>(i) + 1;
    if (kind == KILL_INDEX_FILE) commit = static_cast<int32_t>(i) + 1;
  }
  return commit;
}

bool HasJournal(const std::vector<int32_t>& stages) {
  for (int32_t s : stages)
    if (s % 4 == KILL_JOURNAL_FILE) return true;
  return false;
}

// ---- plays ----

// The walk into the alcove's doorway until the choice opens, then the first
// answer; the checkpoint follows. The stages are counted (and the play
// killed at the target'th) from the first frame; a play that lives notes
// the stages it saw at its last frame.
constexpr int32_t kKillWalkFrames = 330;
SAMPLE_GAME_PLAY KillWalk(const std::string& documents, int32_t target) {
  auto walk = std::make_shared<DOORWAY_WALK>();
  SAMPLE_GAME_PLAY play;
  play.frames = kKillWalkFrames;
  play.documents = documents;
  play.beforeFrame = [walk, target](SAMPLE_GAME_FRAME& f) {
    if (f.frame == 1) ArmKill(target);
    walk->Keys(f);
  };
  play.afterFrame = [walk](SAMPLE_GAME_FRAME& f) {
    walk->Watch(f);
    if (f.frame != kKillWalkFrames) return;
    SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
    if (manager == nullptr) return f.Fail("no save-game manager");
    SAVE_MONO_FILE& storage = manager->GetStorage();
    storage.WaitQueue();
    f.Note("stages", SeenStages());
    for (int32_t i = 0; i < storage.GetEntryCount(); ++i)
      if (storage.GetEntry(i).name == VYN_STRING(SAMPLE_SAVE_NAME))
        f.Note("size", std::to_string(storage.GetEntry(i).size));
  };
  return play;
}

// A start on the profile: which game it took and what the profile holds.
SAMPLE_GAME_RESULT KillStart(const std::string& documents) {
  SAMPLE_GAME_PLAY play;
  play.frames = 3;
  play.documents = documents;
  play.afterFrame = [](SAMPLE_GAME_FRAME& f) {
    if (f.frame != 1) return;
    SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
    if (manager == nullptr) return f.Fail("no save-game manager");
    SAVE_SECTION* section = manager->GetSection(VYN_STRING(CHECKPOINT_SECTION), false);
    f.Note("reached", section != nullptr ? std::to_string(section->GetInt(CHECKPOINT_KEY)) : "none");
    f.Note("filler", manager->GetStorage().IsGameExist(VYN_STRING("Filler")) ? "kept" : "gone");
  };
  return PlaySampleGame(play);
}

// Warnings a start may give after a kill: the storage's notes of what it
// cleaned up or completed.
bool OnlyCleanUpNotes(const SAMPLE_GAME_RESULT& run, std::string& other) {
  for (const std::string& line : run.Messages()) {
    if (line.find("left by a write that was stopped") != std::string::npos) continue;
    if (line.find("that a stopped write of user") != std::string::npos) continue;
    other = line;
    return false;
  }
  return true;
}

std::vector<std::string> ProfileFiles(const std::string& documents) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator at(KillProfileOf(documents), error), end; !error && at != end; at.increment(error))
    if (at->path().extension() != ".log") names.push_back(at->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The profile after a first run: the new game "Sample" saved.
std::string NewGameProfile() {
  const std::string documents = FreshDocuments();
  SAMPLE_GAME_PLAY play;
  play.frames = 3;
  play.documents = documents;
  const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
  EXPECT_TRUE(run.Finished()) << run.Summary();
  return documents;
}

// Adds to the profile's index a save "Filler" over every slot from
// `first` to the last but one (the data file's zeros, with their checksum),
// so that a save needing more than first - (Sample's slots) slots finds no
// free room.
bool AddFiller(const std::string& documents, int32_t first) {
  const std::string index = (KillProfileOf(documents) / (std::string(SAMPLE_SAVE_USER) + ".idx")).string();
  const SAMPLE_GAME_RESULT apart = RunApart([&](APART& a) {
    std::vector<uint8_t> bytes;
    std::vector<SAVE_INDEX_ENTRY> entries;
    if (!KCORE::HostReadFile(index.c_str(), bytes, 1 << 20) ||
        !SAVE_MONO_FILE::ParseIndexImage(bytes.data(), static_cast<int32_t>(bytes.size()), entries, nullptr))
      return a.Fail("the index does not read");
    if (entries.size() != 1 || entries.front().firstSlot != 0 ||
        entries.front().size > static_cast<uint32_t>(SAVE_MONO_FILE::SLOT_SIZE))
      return a.Fail("the new game's save is not one slot at slot 0");
    SAVE_INDEX_ENTRY filler;
    filler.name = "Filler";
    filler.firstSlot = first;
    filler.size = static_cast<uint32_t>((SAVE_MONO_FILE::SLOT_COUNT - 1 - first) * SAVE_MONO_FILE::SLOT_SIZE);
    const std::vector<uint8_t> zeros(filler.size, 0);
    const uint32_t crc = SAVE_MONO_FILE::Checksum(zeros.data(), static_cast<int32_t>(zeros.size()));
    filler.checksum = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc >> 16),
                       static_cast<uint8_t>(crc >> 24)};
    entries.push_back(filler);
    KCORE::MEM_STREAM image(0);
    if (!SAVE_MONO_FILE::BuildIndexImage(entries, image) ||
        !KCORE::HostReplaceFile(index.c_str(), image.GetBuffer(), static_cast<size_t>(image.GetSize())))
      return a.Fail("the index was not written");
  });
  EXPECT_TRUE(apart.Finished()) << apart.Summary();
  return apart.Finished();
}

void CopyProfile(const std::string& from, const std::string& to) {
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The stages (1-based) a kill stops the save at: every one of count, or,
// past kKillMoments, that many drawn from the seeded sequence, each once
// (a kill at a stage leaves the files as another kill there does).
std::vector<int32_t> KillMoments(int32_t count) {
  std::vector<int32_t> moments;
  if (count <= kKillMoments) {
    for (int32_t n = 1; n <= count; ++n) moments.push_back(n);
    return moments;
  }
  std::set<int32_t> drawn;
  uint32_t state = kKillSeed;
  while (static_cast<int32_t>(drawn.size()) < kKillMoments) {
    state = state * 214013u + 2531011u;
    const int32_t n = 1 + static_cast<int32_t>((state >> 16) & 0x7FFF) % count;
    if (drawn.insert(n).second) moments.push_back(n);
  }
  return moments;
}

// Kills the walk at the moments of the checkpoint's save on copies of the
// profile, each followed by a start.
void KillTheCheckpointSave(const std::string& made, bool overOwnSlots) {
  const std::string dry = FreshDocuments();
  CopyProfile(made, dry);
  const SAMPLE_GAME_RESULT whole = PlaySampleGame(KillWalk(dry, 0));
  ASSERT_TRUE(whole.Finished()) << whole.Summary();
  const std::vector<int32_t> stages = ParseStages(whole.Note("stages"));
  ASSERT_FALSE(stages.empty()) << "the walk saved nothing";
  ASSERT_EQ(HasJournal(stages), overOwnSlots) << whole.Note("stages");
  const int32_t commit = CommitStage(stages);
  ASSERT_GT(commit, 0) << whole.Note("stages");
  std::set<std::string> outcomes;
  for (const int32_t n : KillMoments(static_cast<int32_t>(stages.size()))) {
    SCOPED_TRACE("killed at stage " + std::to_string(n) + " of " + std::to_string(stages.size()));
    const std::string documents = FreshDocuments();
    CopyProfile(made, documents);
    const SAMPLE_GAME_RESULT killed = PlaySampleGame(KillWalk(documents, n));
    ASSERT_EQ(killed.signal, SIGKILL) << killed.Summary();
    const SAMPLE_GAME_RESULT start = KillStart(documents);
    ASSERT_TRUE(start.Finished()) << start.Summary();
    std::string other;
    EXPECT_TRUE(OnlyCleanUpNotes(start, other)) << other;
    EXPECT_EQ(start.Note("reached"), n >= commit ? "1" : "0") << "the last complete save did not load";
    if (overOwnSlots) EXPECT_EQ(start.Note("filler"), "kept");
    EXPECT_EQ(ProfileFiles(documents), (std::vector<std::string>{"Sample.dat", "Sample.idx"}));
    outcomes.insert(start.Note("reached"));
  }
  EXPECT_EQ(outcomes.size(), 2u) << "no kill fell on both sides of the moment the save is safe";
}

TEST(SampleGameSaveKills, AKillDuringTheCheckpointsSaveLeavesTheLastCompleteSave) {
  const std::string made = NewGameProfile();
  KillTheCheckpointSave(made, false);
}

TEST(SampleGameSaveKills, AKillDuringTheCheckpointsResaveOverItsOwnSlotsLeavesTheLastCompleteSave) {
  const std::string made = NewGameProfile();
  // The checkpoint's size in slots, from a save of it that runs through.
  const std::string measured = FreshDocuments();
  CopyProfile(made, measured);
  const SAMPLE_GAME_RESULT whole = PlaySampleGame(KillWalk(measured, 0));
  ASSERT_TRUE(whole.Finished()) << whole.Summary();
  const int32_t slots = (std::atoi(whole.Note("size").c_str()) + SAVE_MONO_FILE::SLOT_SIZE - 1) /
                        SAVE_MONO_FILE::SLOT_SIZE;
  ASSERT_GT(slots, 0);
  // The new game's save lies at slot 0 in one slot; the filler leaves a gap
  // one slot short of the checkpoint after it.
  ASSERT_TRUE(AddFiller(made, slots));
  KillTheCheckpointSave(made, true);
}

}  // namespace
}  // namespace VYN::SAMPLE
