// The sample game's saves, played: a first run on a new profile starts the
// game "Sample" of the user "Sample" and saves it; the next run loads it;
// a damaged save is warned once, naming the user's file, and the game
// starts new without writing over the damaged files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "tools/SampleGameRun.h"
#include "tools/SampleGameSaves.h"

namespace VYN::SAMPLE {
namespace {

namespace fs = std::filesystem;

// The profile folder of a documents folder (US mode, as the sample's ini
// sets it).
fs::path ProfileOf(const std::string& documents) {
  return fs::path(documents) / "Trelk" / "Tessok Omenwake Profile";
}

// After the first frame, in the child: which game is current and whether it
// holds the checkpoint's section (a loaded or newly saved game does).
void NoteCurrentGame(SAMPLE_GAME_FRAME& f) {
  if (f.frame != 1) return;
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  if (manager == nullptr) {
    f.Fail("no save-game manager");
    return;
  }
  f.Note("user", manager->GetStorage().GetCurrentUser().GetBuffer());
  f.Note("game", manager->GetStorage().GetCurrentGameName().GetBuffer());
  f.Note("section", manager->GetSection(VYN_STRING(CHECKPOINT_SECTION), false) != nullptr ? "held" : "none");
}

// A play of a few frames on the documents folder.
SAMPLE_GAME_RESULT PlayOn(const std::string& documents) {
  SAMPLE_GAME_PLAY play;
  play.frames = 3;
  play.documents = documents;
  play.afterFrame = NoteCurrentGame;
  return PlaySampleGame(play);
}

bool Logged(const SAMPLE_GAME_RESULT& run, const std::string& text) { return run.log.find(text) != std::string::npos; }

TEST(SampleGameSaves, ANewProfileSavesTheNewGameAndTheNextRunLoadsIt) {
  const std::string documents = FreshDocuments();
  const SAMPLE_GAME_RESULT first = PlayOn(documents);
  ASSERT_TRUE(first.Finished()) << first.Summary();
  EXPECT_TRUE(first.Messages().empty()) << first.Summary();
  EXPECT_TRUE(Logged(first, "EM_NewGame(Sample)") && Logged(first, "EM_SaveCurrentGame()")) << first.log;
  EXPECT_EQ(first.Note("user"), SAMPLE_SAVE_USER);
  EXPECT_EQ(first.Note("game"), SAMPLE_SAVE_NAME);
  EXPECT_EQ(first.Note("section"), "held");
  for (const char* file : {"Sample.idx", "Sample.dat"})
    EXPECT_TRUE(fs::exists(ProfileOf(documents) / file)) << file << " was not written";

  const SAMPLE_GAME_RESULT second = PlayOn(documents);
  ASSERT_TRUE(second.Finished()) << second.Summary();
  EXPECT_TRUE(second.Messages().empty()) << second.Summary();
  EXPECT_TRUE(Logged(second, "EM_LoadGame(Sample)")) << second.log;
  EXPECT_FALSE(Logged(second, "EM_NewGame(")) << "the saved game was not taken: " << second.log;
  EXPECT_EQ(second.Note("game"), SAMPLE_SAVE_NAME);
  EXPECT_EQ(second.Note("section"), "held");
}

struct DAMAGED_SAVE {
  const char* name;
  const char* file;  // the damaged file of the profile folder
  bool cut;          // cut to `at` bytes, else the byte at `at` flipped
  uint64_t at;
};

TEST(SampleGameSaves, ADamagedSaveIsWarnedOnceByItsFileAndTheGameStartsNew) {
  const DAMAGED_SAVE cases[] = {
      {"data byte flipped", "Sample.dat", false, 8},
      {"data cut inside the save", "Sample.dat", true, 40},
      {"index byte flipped", "Sample.idx", false, 100},
      {"index cut", "Sample.idx", true, 1000},
  };
  const std::string made = FreshDocuments();
  const SAMPLE_GAME_RESULT first = PlayOn(made);
  ASSERT_TRUE(first.Finished()) << first.Summary();
  for (const DAMAGED_SAVE& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string documents = FreshDocuments();
    fs::copy(made, documents, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const fs::path damaged = ProfileOf(documents) / c.file;
    ASSERT_TRUE(c.cut ? CutFile(damaged.string(), c.at) : FlipFileByte(damaged.string(), c.at));
    const std::vector<uint8_t> index = GAME_RUN_DETAIL::ReadBytes(ProfileOf(documents) / "Sample.idx");
    const std::vector<uint8_t> data = GAME_RUN_DETAIL::ReadBytes(ProfileOf(documents) / "Sample.dat");

    const SAMPLE_GAME_RESULT run = PlayOn(documents);
    ASSERT_TRUE(run.Finished()) << run.Summary();
    // The log and the terminal show the same message.
    const std::vector<std::string> all = run.Messages();
    const std::set<std::string> messages(all.begin(), all.end());
    ASSERT_EQ(messages.size(), 1u) << run.Summary();
    EXPECT_NE(messages.begin()->find(c.file), std::string::npos) << *messages.begin();
    EXPECT_NE(messages.begin()->find("user 'Sample'"), std::string::npos) << *messages.begin();
    // A new game of the same name; the damaged files stay as they were.
    EXPECT_TRUE(Logged(run, "EM_NewGame(Sample)")) << run.log;
    EXPECT_EQ(run.Note("game"), SAMPLE_SAVE_NAME);
    EXPECT_TRUE(index == GAME_RUN_DETAIL::ReadBytes(ProfileOf(documents) / "Sample.idx")) << "the index was written";
    EXPECT_TRUE(data == GAME_RUN_DETAIL::ReadBytes(ProfileOf(documents) / "Sample.dat")) << "the data was written";
  }
}

}  // namespace
}  // namespace VYN::SAMPLE
