// The sample game's saves, played: a first run on a new profile starts the
// game "Sample" of the user "Sample" and saves it; the next run loads it;
// a damaged save is warned once, naming the user's file, and the game
// starts new without writing over the damaged files (a damaged index, or a
// data file of another size, goes aside with the other file of the pair,
// and the new game's save is made in new files that the next run loads). The checkpoint made in
// the alcove once the dialogue's answer is chosen comes back in a new run:
// the character where it stood, facing the same way, the camera, the
// automaton's state and the answer, and the same frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/Automat/DialogAutomatMovie.h"
#include "GameLayer/Sources/Automat/DialogChoices.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Display/Display.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelServ/Sources/SaveGame/SaveGameManager.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"
#include "tools/SampleGameDialogue.h"
#include "tools/SampleGameDoorwayWalk.h"
#include "tools/SampleGameEnding.h"
#include "tools/SampleGameHero.h"
#include "tools/SampleGameRun.h"
#include "tools/SampleGameSaves.h"
#include "tools/SampleSound.h"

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

// The notices that tell the player of save trouble in the picture.
struct NOTICE {
  const char* name;
  int32_t textId;
  const char* key;
  float y;  // its bottom line, percent of the height
};
const NOTICE kNotices[] = {{"unread", NOTICE_UNREAD_TEXT_ID, NOTICE_UNREAD_KEY, NOTICE_UNREAD_Y},
                           {"unsaved", NOTICE_UNSAVED_TEXT_ID, NOTICE_UNSAVED_KEY, NOTICE_UNSAVED_Y},
                           {"unwritable", NOTICE_UNWRITABLE_TEXT_ID, NOTICE_UNWRITABLE_KEY, NOTICE_UNWRITABLE_Y}};

// After each frame, in the child: the first frame each notice is shown,
// its text, and that frame captured under the notice's name.
void WatchNotices(SAMPLE_GAME_FRAME& f) {
  static std::set<std::string> seen;
  for (const NOTICE& notice : kNotices) {
    SINT::SCRIPT_TEXT* text = SINT::SCRIPT_TEXT::From(COM_INSTANCE(SINT::SCRIPT_TEXT::CLASS_ID, notice.textId));
    if (text == nullptr || !text->IsShown() || !seen.insert(notice.name).second) continue;
    f.Note(notice.name, std::to_string(f.frame));
    f.Note(std::string(notice.name) + " text", text->GetText().ToString().GetBuffer());
    M3D::IHM_ELEMENT_TEXT* element = text->GetElementCount() == 1 ? text->GetElement(0) : nullptr;
    f.Note(std::string(notice.name) + " lines",
           element == nullptr ? "none" : element->IsOverflowing(nullptr) ? "overflowing" : "inside");
    f.Capture(notice.name);
  }
}

// The English line of a notice.
std::string NoticeLine(const NOTICE& notice) {
  for (const DIALOGUE_LINE& line : SaveNoticeLines())
    if (std::strcmp(line.language, "ENG") == 0 && std::strcmp(line.key, notice.key) == 0) return line.text;
  return "";
}

// Which notices the play showed, by name ("" for none), each checked: its
// English text, readable in its band of the frame it first showed in.
std::string NoticesShown(const SAMPLE_GAME_RESULT& run) {
  std::string shown;
  for (const NOTICE& notice : kNotices) {
    if (run.Note(notice.name).empty()) continue;
    shown += (shown.empty() ? "" : " ") + std::string(notice.name);
    EXPECT_EQ(run.Note(std::string(notice.name) + " text"), NoticeLine(notice)) << notice.name;
    // Its lines fit its place on the screen, none cut off.
    EXPECT_EQ(run.Note(std::string(notice.name) + " lines"), "inside") << notice.name;
    const FRAME_IMAGE* frame = run.Captured(notice.name);
    if (frame == nullptr) {
      ADD_FAILURE() << "the " << notice.name << " notice was not captured";
      continue;
    }
    EXPECT_GT(DarkAroundLetters(*frame, notice.y - NOTICE_HEIGHT, notice.y), READABLE_SHARE)
        << "the " << notice.name << " notice is not read in the picture";
  }
  return shown;
}

// A play of a few frames on the documents folder.
SAMPLE_GAME_RESULT PlayOn(const std::string& documents) {
  SAMPLE_GAME_PLAY play;
  play.frames = 3;
  play.documents = documents;
  play.afterFrame = [](SAMPLE_GAME_FRAME& f) {
    NoteCurrentGame(f);
    WatchNotices(f);
  };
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
  EXPECT_EQ(NoticesShown(first), "");

  const SAMPLE_GAME_RESULT second = PlayOn(documents);
  ASSERT_TRUE(second.Finished()) << second.Summary();
  EXPECT_TRUE(second.Messages().empty()) << second.Summary();
  EXPECT_EQ(NoticesShown(second), "");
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
  bool aside;        // the pair is kept aside and a new index made
  bool copied;       // the save fails its check: the pair is copied aside
};

TEST(SampleGameSaves, ADamagedSaveIsWarnedOnceByItsFileAndTheGameStartsNew) {
  const DAMAGED_SAVE cases[] = {
      {"data byte flipped", "Sample.dat", false, 8, false, true},
      {"data cut inside the save", "Sample.dat", true, 40, true, false},
      {"data cut to 1,000 bytes", "Sample.dat", true, 1000, true, false},
      {"index byte flipped", "Sample.idx", false, 100, true, false},
      {"index cut", "Sample.idx", true, 1000, true, false},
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
    // The player is told in the picture.
    EXPECT_EQ(NoticesShown(run), "unread");
    EXPECT_EQ(run.Note("unread"), "1") << "the notice came late";
    // A new game of the same name; the damaged files stay as they were,
    // where they were or, with a damaged index or a data file of another
    // size, aside, and the new game's save then lands in new files that
    // the next run loads.
    EXPECT_TRUE(Logged(run, "EM_NewGame(Sample)")) << run.log;
    EXPECT_EQ(run.Note("game"), SAMPLE_SAVE_NAME);
    const fs::path profile = ProfileOf(documents);
    const std::string kept = c.aside ? ".damaged" : "";
    EXPECT_TRUE(index == GAME_RUN_DETAIL::ReadBytes(profile / ("Sample.idx" + kept))) << "the index was written";
    EXPECT_TRUE(data == GAME_RUN_DETAIL::ReadBytes(profile / ("Sample.dat" + kept))) << "the data was written";
    if (c.copied) {
      // Copied aside before a checkpoint may write over its slots.
      EXPECT_NE(messages.begin()->find("Sample.dat.damaged"), std::string::npos) << *messages.begin();
      EXPECT_TRUE(data == GAME_RUN_DETAIL::ReadBytes(profile / "Sample.dat.damaged")) << "the save was not copied";
      EXPECT_TRUE(index == GAME_RUN_DETAIL::ReadBytes(profile / "Sample.idx.damaged")) << "the index was not copied";
    }
    if (c.aside) {
      EXPECT_NE(messages.begin()->find("Sample.dat.damaged"), std::string::npos) << *messages.begin();
      const SAMPLE_GAME_RESULT next = PlayOn(documents);
      ASSERT_TRUE(next.Finished()) << next.Summary();
      EXPECT_TRUE(next.Messages().empty()) << next.Summary();
      EXPECT_TRUE(Logged(next, "EM_LoadGame(Sample)")) << next.log;
      EXPECT_FALSE(Logged(next, "EM_NewGame(")) << next.log;
      EXPECT_EQ(NoticesShown(next), "");
    }
  }
}

// The profile's disk without room for a new index: the durable writes of
// "Sample.idx" fail as a full disk makes them fail.
int SampleIndexHasNoRoom(const char* path) {
  const std::string written = path;
  const std::string index = "/Sample.idx";
  return written.size() >= index.size() && written.compare(written.size() - index.size(), index.size(), index) == 0
             ? ENOSPC
             : 0;
}

// A profile folder that cannot be written, where a mode without write
// permission does not stop the superuser: no file is made, renamed or
// removed.
int NothingIsMade(int32_t step, const char*) {
  return step == KCORE::HOST_STEP_CREATE || step == KCORE::HOST_STEP_RENAME || step == KCORE::HOST_STEP_REMOVE
             ? EACCES
             : 0;
}

// What keeps a fresh profile's saves from being read or written, and the
// notices the player sees for it.
struct SAVE_TROUBLE {
  const char* name;
  // Made in the profile folder before the play.
  const char* folderInPlace;
  // The index's writes fail from the first frame.
  bool noRoom;
  // Nothing can be made in the folder from the start.
  bool readOnly;
  const char* notices;
};

TEST(SampleGameSaves, TroubleWithTheSaveFilesIsToldInThePicture) {
  const SAVE_TROUBLE cases[] = {
      {"a folder in the index's place", "Sample.idx", false, false, "unread"},
      // A first start: there was never a save to read.
      {"a folder in the data file's place", "Sample.dat", false, false, "unwritable"},
      {"a profile folder that cannot be written", nullptr, false, true, "unwritable"},
      {"no room for the new game's index", nullptr, true, false, "unsaved"},
      {"nothing in the way", nullptr, false, false, ""},
  };
  for (const SAVE_TROUBLE& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string documents = FreshDocuments();
    if (c.folderInPlace != nullptr) fs::create_directories(ProfileOf(documents) / c.folderInPlace);
    SAMPLE_GAME_PLAY play;
    play.frames = 4;
    play.documents = documents;
    if (c.readOnly) play.beforeStart = [] { KCORE::SetHostStepHook(&NothingIsMade); };
    const bool noRoom = c.noRoom;
    play.beforeFrame = [noRoom](SAMPLE_GAME_FRAME& f) {
      if (noRoom && f.frame == 1) KCORE::SetHostWriteFaultHook(&SampleIndexHasNoRoom);
    };
    // The new game's save is written out before the second frame, whose
    // step reads its outcome.
    play.afterFrame = [](SAMPLE_GAME_FRAME& f) {
      if (f.frame == 1)
        if (SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer()) manager->GetStorage().WaitQueue();
      WatchNotices(f);
    };
    const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
    ASSERT_TRUE(run.Finished()) << run.Summary();
    EXPECT_EQ(NoticesShown(run), c.notices) << run.Summary();
  }
}

// What must come back from the checkpoint, read in the play's process: the
// character's place and heading, the place of the camera the screen looks
// through, the automaton's state, the answer the current game holds, and
// whether a choice is open.
struct CHECKPOINT_STATE {
  float x = 0, y = 0, z = 0, heading = 0;
  float cameraX = 0, cameraY = 0, cameraZ = 0;
  std::string state = "-";
  int32_t answer = 0;
  size_t openChoices = 0;
};

std::string Written(const CHECKPOINT_STATE& s) {
  char text[256];
  std::snprintf(text, sizeof text, "%.3f %.3f %.3f %.3f %.3f %.3f %.3f %d %zu %s", s.x, s.y, s.z, s.heading, s.cameraX,
                s.cameraY, s.cameraZ, s.answer, s.openChoices, s.state.c_str());
  return text;
}
CHECKPOINT_STATE Read(const std::string& text) {
  CHECKPOINT_STATE s;
  std::istringstream in(text);
  in >> s.x >> s.y >> s.z >> s.heading >> s.cameraX >> s.cameraY >> s.cameraZ >> s.answer >> s.openChoices >> s.state;
  return s;
}

CHECKPOINT_STATE Look() {
  CHECKPOINT_STATE s;
  auto* hero = dynamic_cast<SINT::CHARACTER*>(
      COM_INSTANCE(SINT::CHARACTER::CLASS_ID, HERO_CHARACTER_ID).GetCommunicator(0));
  if (hero != nullptr && hero->GetNode() != nullptr) {
    const POINT3D at = hero->GetGlobalPosition();
    const QUATERNION q = hero->GetGlobalRotation();
    s.x = at.x, s.y = at.y, s.z = at.z;
    s.heading = 2.0f * std::atan2(q.y, q.w) * 57.29578f;
  }
  SINT::DISPLAY* display = SINT::DISPLAY::GetInstancePointer();
  auto* list = display != nullptr
                   ? dynamic_cast<SINT::SCRIPT_VIEWPORT_LIST*>(display->GetViewportList().GetCommunicator(0))
                   : nullptr;
  SINT::SCRIPT_VIEWPORT* viewport = list != nullptr && list->GetViewportCount() > 0 ? list->GetViewportObject(0) : nullptr;
  SINT::SCRIPT_CAMERA* camera = viewport != nullptr ? SINT::SCRIPT_CAMERA::From(viewport->GetCamera()) : nullptr;
  if (M3D::NODE* node = camera != nullptr ? camera->GetNode() : nullptr) {
    const VECTOR at = node->GetGlobalPosition();
    s.cameraX = at.x, s.cameraY = at.y, s.cameraZ = at.z;
  }
  auto* automat = SINT::DIALOG_AUTOMAT::From(COM_INSTANCE(SINT::DIALOG_AUTOMAT::CLASS_ID, DIALOGUE_IDS::AUTOMAT));
  if (SINT::DIALOG_AUTOMAT_MOVIE* state = automat != nullptr ? automat->GetCurrentDialogState() : nullptr)
    s.state = state->GetName().GetBuffer();
  if (SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer())
    if (SAVE_SECTION* section = manager->GetSection(VYN_STRING(CHECKPOINT_SECTION), false))
      s.answer = section->GetInt(STATE_KEY_CHOICE);
  s.openChoices = SINT::DIALOG_CHOICES::GetPendingChoices().size();
  return s;
}

// The current game holds the checkpoint (its flag is 1).
bool CheckpointReached() {
  SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer();
  SAVE_SECTION* section = manager != nullptr ? manager->GetSection(VYN_STRING(CHECKPOINT_SECTION), false) : nullptr;
  return section != nullptr && section->GetInt(CHECKPOINT_KEY) == 1;
}

// Where each bone of the hero is in the world.
std::vector<VECTOR> HeroBones() {
  auto* hero = dynamic_cast<SINT::CHARACTER*>(
      COM_INSTANCE(SINT::CHARACTER::CLASS_ID, HERO_CHARACTER_ID).GetCommunicator(0));
  M3D::SKL_NODE* skeleton = hero != nullptr ? hero->GetSkeletonNode() : nullptr;
  std::vector<VECTOR> bones;
  for (int32_t bone = 0; skeleton != nullptr && bone < skeleton->GetMatrixCount(); ++bone)
    if (const MATRIX* m = skeleton->GetGlobalMatrixPtr(bone)) bones.emplace_back(m->m[3][0], m->m[3][1], m->m[3][2]);
  return bones;
}

std::string WrittenBones(const std::vector<VECTOR>& bones) {
  std::string text;
  char word[48];
  for (const VECTOR& b : bones) {
    std::snprintf(word, sizeof word, "%.3f %.3f %.3f ", b.x, b.y, b.z);
    text += word;
  }
  return text;
}

// The largest distance between a bone of the two poses; a pose with
// another number of bones lies infinitely far.
float PoseDistance(const std::vector<VECTOR>& a, const std::string& written) {
  std::istringstream in(written);
  std::vector<VECTOR> b;
  for (VECTOR v; in >> v.x >> v.y >> v.z;) b.push_back(v);
  if (a.empty() || a.size() != b.size()) return INFINITY;
  float largest = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) {
    const VECTOR d(a[i].x - b[i].x, a[i].y - b[i].y, a[i].z - b[i].z);
    largest = std::max(largest, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
  }
  return largest;
}

TEST(SampleGameSaves, TheAlcovesCheckpointComesBackAsItWasInANewRun) {
  // The walk into the doorway until the choice opens; Return a few frames
  // later picks the first answer, and the checkpoint is saved once its
  // speech line, subtitle and gesture are over. The look comes a little
  // later, while the figure stands, before the closing movie (the figure
  // stands ENDING_STILL_MS first); the game then ends by itself.
  constexpr int32_t kLookAfter = 60;
  constexpr int32_t kLimit = 700;
  // The loaded game is looked at from the frame after the loading screen.
  constexpr int32_t kLoadedLook = 20;
  // Frames of one loop of the figure's standing breath (2 s), and how far
  // apart (units) two poses may lie to count as one.
  constexpr int32_t kBreathFrames = 2000 / SAMPLE_FRAME_STEP_MS;
  constexpr float kSamePose = 0.5f;
  static_assert(kLookAfter < static_cast<int32_t>(ENDING_STILL_MS) / SAMPLE_FRAME_STEP_MS);
  static_assert(kLoadedLook + kBreathFrames < static_cast<int32_t>(ENDING_STILL_MS) / SAMPLE_FRAME_STEP_MS);
  const std::string documents = FreshDocuments();
  auto walk = std::make_shared<DOORWAY_WALK>();
  auto saved = std::make_shared<int32_t>(0);
  SAMPLE_GAME_PLAY play;
  play.frames = kLimit;
  play.endsByItself = true;
  play.documents = documents;
  play.sound = true;
  play.beforeFrame = [walk](SAMPLE_GAME_FRAME& f) { walk->Keys(f); };
  play.afterFrame = [walk, saved](SAMPLE_GAME_FRAME& f) {
    const bool wasOpen = walk->opened > 0;
    walk->Watch(f);
    if (!wasOpen && walk->opened > 0) f.Note("opened", std::to_string(f.frame));
    if (*saved == 0 && CheckpointReached()) {
      *saved = f.frame;
      f.Note("saved", std::to_string(f.frame));
    }
    if (*saved > 0 && f.frame == *saved + kLookAfter) {
      f.Note("look", Written(Look()));
      f.Note("look pose", WrittenBones(HeroBones()));
      f.Capture("look");
    }
  };
  const SAMPLE_GAME_RESULT first = PlaySampleGame(play);
  ASSERT_TRUE(first.Finished()) << first.Summary();
  EXPECT_TRUE(first.Messages().empty()) << first.Summary();
  ASSERT_NE(first.Note("opened"), "") << "the walk never opened the choice";
  ASSERT_NE(first.Note("saved"), "") << "no checkpoint was saved (the choice opened at frame " << first.Note("opened")
                                     << ")";
  ASSERT_NE(first.Note("look"), "") << "the play ended before the look after the checkpoint";
  const CHECKPOINT_STATE made = Read(first.Note("look"));
  EXPECT_EQ(made.state, "Answer1");
  EXPECT_EQ(made.answer, 1);

  // The loaded game is looked at once the figure stands in the pose it had
  // at the first look: the phase of its standing breath is no part of a
  // checkpoint. One loop of the breath is enough to come to that pose.
  SAMPLE_GAME_PLAY again;
  again.frames = kLoadedLook + kBreathFrames;
  again.documents = documents;
  again.sound = true;
  const std::string pose = first.Note("look pose");
  auto looked = std::make_shared<bool>(false);
  again.afterFrame = [pose, looked](SAMPLE_GAME_FRAME& f) {
    if (*looked || f.frame < kLoadedLook) return;
    const float apart = PoseDistance(HeroBones(), pose);
    if (apart > kSamePose && f.frame < kLoadedLook + kBreathFrames) return;
    *looked = true;
    f.Note("look", Written(Look()));
    f.Note("pose apart", std::to_string(apart));
    f.Capture("look");
  };
  const SAMPLE_GAME_RESULT second = PlaySampleGame(again);
  ASSERT_TRUE(second.Finished()) << second.Summary();
  EXPECT_TRUE(second.Messages().empty()) << second.Summary();
  const CHECKPOINT_STATE loaded = Read(second.Note("look"));
  EXPECT_LE(std::atof(second.Note("pose apart").c_str()), kSamePose) << "the figure never stood as it did";
  EXPECT_NEAR(loaded.x, made.x, 1.0f);
  EXPECT_NEAR(loaded.y, made.y, 1.0f);
  EXPECT_NEAR(loaded.z, made.z, 1.0f);
  EXPECT_NEAR(loaded.heading, made.heading, 0.5f);
  EXPECT_NEAR(loaded.cameraX, made.cameraX, 1.0f);
  EXPECT_NEAR(loaded.cameraY, made.cameraY, 1.0f);
  EXPECT_NEAR(loaded.cameraZ, made.cameraZ, 1.0f);
  EXPECT_EQ(loaded.state, made.state);
  EXPECT_EQ(loaded.answer, made.answer);
  EXPECT_EQ(loaded.openChoices, 0u) << "the loaded game asks again";
  // The new game began with the opening line; the resumed one goes on
  // with the ambience, and no opening line.
  std::vector<SAMPLE_SOUND> sounds;
  std::string why;
  ASSERT_TRUE(BuildSampleSounds(sounds, &why)) << why;
  ASSERT_EQ(sounds.size(), 2u);
  const SAMPLE_SOUND& opening = sounds[1];
  EXPECT_GT(SoundLikeness(first.sound, opening.pcm, SOUND_RATE, 0.0, 1.0), 0.8) << "the new game has no opening line";
  EXPECT_GT(SoundRms(second.sound, 0, 0.0, FrameTime(again.frames)), 0.001) << "the resumed game is silent";
  EXPECT_LT(SoundLikeness(second.sound, opening.pcm, SOUND_RATE, 0.0, FrameTime(again.frames) - opening.seconds), 0.3)
      << "the resumed game plays the opening line again";
  const FRAME_IMAGE* a = first.Captured("look");
  const FRAME_IMAGE* b = second.Captured("look");
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_FALSE(FramesDiffer(ReducedFrame(*a), ReducedFrame(*b))) << "the loaded frame is not the saved one";
}

// A checkpoint the disk has no room for is a warning naming the user, the
// file and the reason; the game plays on to its end, and the next run
// loads the earlier save whole.
// Save trouble all along, the game played to its checkpoint: a folder in
// the index's place tells the player at the start that the saved game was
// not read, and at the checkpoint that the session is not kept (the folder
// stays as it was); a profile folder where nothing can be made tells at the
// start that this session will not be kept, and the checkpoint's failed
// save does not tell it again (nor send the player to a log file that
// could not be made there).
struct CHECKPOINT_TROUBLE {
  const char* name;
  bool folderInIndexsPlace;
  bool nothingIsMade;
  const char* notices;
};

TEST(SampleGameSaves, TroubleAllAlongIsToldAtTheStartAndAtTheCheckpointOnce) {
  const CHECKPOINT_TROUBLE cases[] = {
      {"a folder in the index's place", true, false, "unread unsaved"},
      {"a profile folder where nothing can be made", false, true, "unwritable"},
  };
  for (const CHECKPOINT_TROUBLE& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string documents = FreshDocuments();
    const fs::path index = ProfileOf(documents) / "Sample.idx";
    if (c.folderInIndexsPlace) fs::create_directories(index);
    auto walk = std::make_shared<DOORWAY_WALK>();
    SAMPLE_GAME_PLAY play;
    play.frames = 700;
    play.endsByItself = true;
    play.documents = documents;
    if (c.nothingIsMade) play.beforeStart = [] { KCORE::SetHostStepHook(&NothingIsMade); };
    play.beforeFrame = [walk](SAMPLE_GAME_FRAME& f) { walk->Keys(f); };
    auto made = std::make_shared<bool>(false);
    play.afterFrame = [walk, made](SAMPLE_GAME_FRAME& f) {
      walk->Watch(f);
      if (!*made && CheckpointReached()) {
        *made = true;
        f.Note("checkpoint frame", std::to_string(f.frame));
      }
      WatchNotices(f);
    };
    const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
    ASSERT_TRUE(run.Finished()) << run.Summary();
    ASSERT_NE(run.Note("checkpoint frame"), "") << run.Summary();
    EXPECT_EQ(NoticesShown(run), c.notices) << run.Summary();
    if (c.folderInIndexsPlace) {
      EXPECT_EQ(run.Note("unread"), "1");
      EXPECT_GT(run.NoteNumber("unsaved"), run.NoteNumber("checkpoint frame"));
      EXPECT_TRUE(fs::is_directory(index));
    }
  }
}

// Another program of the game holds the profile folder all along, and
// writes Runtime.log there: this one plays, saves nothing there, and tells
// the player so at its start (within the first frames), whether there was
// never a save or an earlier save loads; the log says why.
TEST(SampleGameSaves, AProfileHeldByAnotherProgramIsToldAtTheStart) {
  for (const bool earlierSave : {false, true}) {
    SCOPED_TRACE(earlierSave ? "an earlier save loads" : "there was never a save");
    const std::string documents = FreshDocuments();
    const fs::path profile = ProfileOf(documents);
    fs::create_directories(profile);
    if (earlierSave) ASSERT_TRUE(PlayOn(documents).Finished());
    const std::string index = earlierSave ? GAME_RUN_DETAIL::ReadText(profile / "Sample.idx") : std::string();
    const int held = KCORE::HostLockFolder(profile.string().c_str());
    ASSERT_GE(held, 0);
    const int otherLog = KCORE::HostOpenHeldFile((profile / "Runtime.log").string().c_str());
    ASSERT_GE(otherLog, 0);
    const SAMPLE_GAME_RESULT run = PlayOn(documents);
    KCORE::HostCloseHeldFile(otherLog);
    KCORE::HostUnlockFolder(held);
    ASSERT_TRUE(run.Finished()) << run.Summary();
    EXPECT_EQ(NoticesShown(run), "unwritable");
    EXPECT_TRUE(Logged(run, "is in use by another program of the game")) << run.log;
    if (earlierSave) {
      EXPECT_TRUE(Logged(run, "EM_LoadGame(Sample)")) << run.log;
      EXPECT_EQ(GAME_RUN_DETAIL::ReadText(profile / "Sample.idx"), index);
    } else {
      EXPECT_FALSE(fs::exists(profile / "Sample.idx"));
    }
  }
}

TEST(SampleGameSaves, ACheckpointWithoutRoomIsWarnedAndTheEarlierSaveLoadsInTheNextRun) {
  const std::string documents = FreshDocuments();
  auto walk = std::make_shared<DOORWAY_WALK>();
  SAMPLE_GAME_PLAY play;
  play.frames = 700;
  play.endsByItself = true;
  play.documents = documents;
  // The new game's save at the start has room; the disk is full once the
  // choice that leads to the checkpoint is open, and the new game's save
  // (queued, on a loaded machine maybe not yet written) has reached the
  // disk.
  auto full = std::make_shared<bool>(false);
  play.beforeFrame = [walk, full](SAMPLE_GAME_FRAME& f) {
    if (walk->opened > 0 && !*full) {
      if (SAVE_GAME_MANAGER* manager = SAVE_GAME_MANAGER::GetInstancePointer()) manager->GetStorage().WaitQueue();
      KCORE::SetHostWriteFaultHook(&SampleIndexHasNoRoom);
      *full = true;
    }
    walk->Keys(f);
  };
  auto made = std::make_shared<bool>(false);
  play.afterFrame = [walk, made](SAMPLE_GAME_FRAME& f) {
    walk->Watch(f);
    if (!*made && CheckpointReached()) {
      *made = true;
      f.Note("checkpoint", "made");
      f.Note("checkpoint frame", std::to_string(f.frame));
    }
    WatchNotices(f);
  };
  const SAMPLE_GAME_RESULT first = PlaySampleGame(play);
  ASSERT_TRUE(first.Finished()) << first.Summary();
  ASSERT_EQ(first.Note("checkpoint"), "made") << first.Summary();
  // The player sees that this session is not kept.
  EXPECT_EQ(NoticesShown(first), "unsaved");
  EXPECT_GT(first.NoteNumber("unsaved"), first.NoteNumber("checkpoint frame"));
  const fs::path index = ProfileOf(documents) / "Sample.idx";
  const std::vector<std::string> all = first.Messages();
  const std::set<std::string> messages(all.begin(), all.end());
  ASSERT_EQ(messages.size(), 1u) << first.Summary();
  const std::string& message = *messages.begin();
  EXPECT_NE(message.find("user 'Sample', file '" + index.string() + "'"), std::string::npos) << message;
  EXPECT_NE(message.find(std::strerror(ENOSPC)), std::string::npos) << message;

  const SAMPLE_GAME_RESULT second = PlayOn(documents);
  ASSERT_TRUE(second.Finished()) << second.Summary();
  EXPECT_TRUE(second.Messages().empty()) << second.Summary();
  EXPECT_TRUE(Logged(second, "EM_LoadGame(Sample)")) << second.log;
  EXPECT_FALSE(Logged(second, "EM_NewGame(")) << "the earlier save was lost: " << second.log;
  EXPECT_EQ(NoticesShown(second), "");
}
}  // namespace
}  // namespace VYN::SAMPLE
