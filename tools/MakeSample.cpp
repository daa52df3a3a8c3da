// make-sample FOLDER: writes the sample data set that `tools/run.sh` plays
// when no game data is named, entirely with the test kit's own writers.
//
//   Sample.ini                 the program's settings (section "INI")
//   BigFile_PC.idx / .dat      the big file: its catalogue and one part,
//                              holding the sample databank (class 7) with
//                              the scene's objects (SampleScene.h), the
//                              hero's (SampleGameHero.h) and its raw
//                              dependencies (class 10)
//   Obj/BOOT.BTC, CLSS*.BTC    boot byte code from the test assembler
//                              (SampleBoot.h): a static constructor that
//                              loads the sample databank, sets up the
//                              display and a world with the room's and
//                              the alcove's areas (SampleGameWorld.h),
//                              makes the hero and its gameplays, and
//                              selects the save user "Sample" and loads
//                              its save (or makes it); a boot thread that
//                              runs the pieces' steps
//   Textures/Room.tga          the room's texture, encoded here
//   Sounds/Ambience.ogg        a looping Ogg Vorbis sound, and
//   Sounds/Speech.ogg          one short speech line (SampleSound.h), also
//                              stored as sound data objects of the big file
//   videos/ENG/PC/Intro.mkv    a short FFV1 video (FFmpeg)
//   override.txt               the localisation table (UTF-16LE)
//
// Each piece of content has one function below (files, databank objects,
// boot code); MakeSample calls them in turn.
//
// Exits with 0 when every file is written, 1 (with the reason on the
// standard error) otherwise. Two runs give the same files, but for the
// video container's random segment id.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/TerminalText.h"
#include "TestKit/Sources/BigFileWriter.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/TableFileWriter.h"
#include "TestKit/Sources/TextureFileWriter.h"
#include "TestKit/Sources/VideoFileWriter.h"
#include "tools/SampleBoot.h"
#include "tools/SampleContent.h"
#include "tools/SampleGameCameras.h"
#include "tools/SampleGameCutScene.h"
#include "tools/SampleGameHero.h"
#include "tools/SampleGameSaves.h"
#include "tools/SampleGameStreaming.h"
#include "tools/SampleGameWorld.h"
#include "tools/SampleFont.h"
#include "tools/SampleGameDialogue.h"
#include "tools/SampleGameEnding.h"
#include "tools/SampleScene.h"
#include "tools/SampleSound.h"

namespace {

using VYN::SAMPLE::BIG_FILE_OBJECT;
using VYN::SAMPLE::SAMPLE_CONTENT;
using VYN::TEST::BYTE_VECTOR;

// Catalogue ids of the sample's objects.
constexpr int32_t kDatabankId = VYN::SAMPLE::SAMPLE_DATABANK_ID;
constexpr int32_t kRoomTextureRawId = 101;
constexpr int32_t kAmbienceRawId = 102;
constexpr int32_t kSpeechRawId = 103;


bool Fail(const std::string& why) {
  std::fprintf(stderr, "make-sample: %s\n", why.c_str());
  return false;
}

bool WriteBytes(const std::filesystem::path& path, const BYTE_VECTOR& bytes) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return Fail("cannot write " + path.string());
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return (std::fclose(file) == 0 && written) || Fail("cannot write " + path.string());
}

// The room's texture as a 64 x 64 true-colour Targa file (bottom row
// first), the same pixels the databank's texture holds.
BYTE_VECTOR RoomTexture() {
  const std::vector<uint8_t> pixels = VYN::SAMPLE::RoomTexturePixels();
  const size_t row = static_cast<size_t>(VYN::SAMPLE::TEXTURE_SIZE) * 4;
  VYN::TEST::TARGA_FILE targa;
  targa.imageType = 2;
  targa.width = VYN::SAMPLE::TEXTURE_SIZE;
  targa.height = VYN::SAMPLE::TEXTURE_SIZE;
  targa.pixelDepth = 32;
  targa.pixels.reserve(pixels.size());
  for (int32_t y = VYN::SAMPLE::TEXTURE_SIZE - 1; y >= 0; --y)
    targa.pixels.insert(targa.pixels.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y * row),
                        pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
  return targa.Build();
}

// The localisation table: one "CODE KEY TEXT" line per text, UTF-16LE with
// a byte-order mark.
BYTE_VECTOR Localisation() {
  const char* const lines[] = {
      "ENG SAMPLE_TITLE Sample room\n",
      "ENG SAMPLE_SPEECH The lamps are lit.\n",
      "FRA SAMPLE_TITLE Salle d'exemple\n",
      "FRA SAMPLE_SPEECH Les lampes sont allumees.\n",
  };
  BYTE_VECTOR bytes = {0xFF, 0xFE};
  const auto add = [&bytes](const std::string& line) {
    for (char c : line) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0});
  };
  for (const char* line : lines) add(line);
  // The start movie's subtitle.
  add(std::string("ENG ") + VYN::SAMPLE::INTRO_KEY + " " + VYN::SAMPLE::INTRO_TEXT_ENG + "\n");
  add(std::string("FRA ") + VYN::SAMPLE::INTRO_KEY + " " + VYN::SAMPLE::INTRO_TEXT_FRA + "\n");
  for (const auto* lines : {&VYN::SAMPLE::DialogueLines(), &VYN::SAMPLE::SaveNoticeLines()})
    for (const VYN::SAMPLE::DIALOGUE_LINE& line : *lines)
      add(std::string(line.language) + " " + line.key + " " + line.text + "\n");
  return bytes;
}

// The world (SampleGameWorld.h): the display, the world, its areas and the
// scene's objects they hold.
bool AddWorld(SAMPLE_CONTENT& content) {
  std::string why;
  return VYN::SAMPLE::AddGameWorld(content, &why) || Fail("the world: " + why);
}

// The interface's font (SampleFont.h), the game configuration's fonts.
bool AddFont(SAMPLE_CONTENT& content) {
  std::string why;
  return VYN::SAMPLE::AddSampleFont(content, &why) || Fail("the font: " + why);
}

// The hero (SampleGameHero.h): the player's character and its gameplays.
bool AddHero(SAMPLE_CONTENT& content) {
  std::string why;
  return VYN::SAMPLE::AddGameHero(content, &why) || Fail("the hero: " + why);
}

// The camera system that follows the character and cuts between the
// room's shot and the alcove's (SampleGameCameras.h).
bool AddCameras(SAMPLE_CONTENT& content) {
  std::string why;
  return VYN::SAMPLE::AddGameCameras(content, &why) || Fail("the cameras: " + why);
}

// The start movie (SampleGameCutScene.h).
bool AddCutScene(SAMPLE_CONTENT& content) {
  std::string why;
  return VYN::SAMPLE::AddGameCutScene(content, &why) || Fail("the start movie: " + why);
}

// The alcove's databank streamed in behind the loading screen
// (SampleGameStreaming.h).
bool AddStreaming(SAMPLE_CONTENT& content) {
  std::string why;
  return VYN::SAMPLE::AddGameStreaming(content, &why) || Fail("the streaming: " + why);
}

// The dialogue at the doorway (SampleGameDialogue.h).
bool AddDialogue(const std::filesystem::path& folder, SAMPLE_CONTENT& content) {
  std::string why;
  return VYN::SAMPLE::AddGameDialogue(content, folder.string(), &why) || Fail("the dialogue: " + why);
}

// The end after the answer: the closing shot, the fade to black and the
// quit (SampleGameEnding.h).
bool AddEnding(SAMPLE_CONTENT& content) {
  std::string why;
  return VYN::SAMPLE::AddGameEnding(content, &why) || Fail("the end: " + why);
}

// The player's saves: the new game or the checkpoint's load, and the
// checkpoint (SampleGameSaves.h).
bool AddSaves(SAMPLE_CONTENT& content) {
  std::string why;
  return VYN::SAMPLE::AddGameSaves(content, &why) || Fail("the saves: " + why);
}

const char* const kIni =
    "[INI]\r\n"
    "Bigfile=BigFile_PC\r\n"
    "DataVersion=PC\r\n"
    "DatabaseConnect=0\r\n"
    "NoMessageBox=1\r\n"
    "ScriptOutput=1\r\n"
    "Shadows=1\r\n"
    "USMode=1\r\n"
    "ForceLanguage=ENG\r\n";

// ---- the content pieces: each writes its files, adds its objects to the
// databank and its code to the boot program ----

bool WriteSettings(const std::filesystem::path& folder) {
  return WriteBytes(folder / "Sample.ini", BYTE_VECTOR(kIni, kIni + std::char_traits<char>::length(kIni)));
}

// The room's texture as a file, and as a raw dependency of the databank.
bool AddTextureFile(const std::filesystem::path& folder, SAMPLE_CONTENT& content) {
  const BYTE_VECTOR texture = RoomTexture();
  if (!WriteBytes(folder / "Textures" / "Room.tga", texture)) return false;
  content.databank.AddRawDependency(kRoomTextureRawId, texture);
  return true;
}

// The ambience and the speech line (SampleSound.h): files, raw
// dependencies of the databank, sound data objects of the big file, and
// the boot code that plays them.
bool AddSounds(const std::filesystem::path& folder, SAMPLE_CONTENT& content) {
  std::vector<VYN::SAMPLE::SAMPLE_SOUND> sounds;
  std::string why;
  if (!VYN::SAMPLE::BuildSampleSounds(sounds, &why)) return Fail(why);
  for (const VYN::SAMPLE::SAMPLE_SOUND& sound : sounds) {
    if (!WriteBytes(folder / sound.file, sound.ogg)) return false;
    content.bigFileObjects.push_back({VYN::SAMPLE::SOUND_TABLE_CLASS, sound.tableId, sound.tableData});
    content.bigFileObjects.push_back({VYN::SAMPLE::SOUND_DATA_CLASS, sound.objectId, sound.objectData});
  }
  content.databank.AddRawDependency(kAmbienceRawId, sounds[0].ogg);
  content.databank.AddRawDependency(kSpeechRawId, sounds[1].ogg);
  // They start once the opening load is over: the loading screen mutes
  // the sound while it is up.
  // The opening line is for a new game: a game resumed from the checkpoint
  // (the saves piece sets the word) goes on with the ambience alone.
  if (content.game.resumed < 0) content.game.resumed = content.boot.AddStatic();
  std::vector<int32_t> words;
  VYN::SAMPLE::AddSoundBootCode(content.boot, sounds, &content.afterLoading, content.game.resumed, &words);
  content.game.ambience = words[0];
  return true;
}

bool WriteVideo(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder / "videos" / "ENG" / "PC", error);
  VYN::TEST::TEST_VIDEO_SHAPE shape;
  shape.width = 64;
  shape.height = 32;
  shape.frames = 25;
  shape.frameRate = 25;
  std::string why;
  if (!VYN::TEST::WriteTestVideo((folder / "videos" / "ENG" / "PC" / "Intro.mkv").string(), shape, &why))
    return Fail("the video was not written: " + why);
  return true;
}

// ---- what the pieces made ----

bool WriteBootProgram(const std::filesystem::path& folder, const SAMPLE_CONTENT& content) {
  VYN::TEST::BYTE_CODE_ASSEMBLER assembler;
  if (!assembler.Parse(content.boot.Program())) return Fail("boot program: " + assembler.GetError());
  if (!assembler.WriteFiles((folder / "Obj").string())) return Fail("boot program: " + assembler.GetError());
  return true;
}

bool WriteBigFile(const std::filesystem::path& folder, const SAMPLE_CONTENT& content) {
  const VYN::TEST::DATABANK_WRITER& databank = content.databank;
  VYN::TEST::BIG_FILE_WRITER big((folder / "BigFile_PC").string());
  big.AddObject(VYN::TEST::DATABANK_WRITER::DATA_BANK_CLASS, kDatabankId, databank.Build(), 0, "Sample.dbk");
  for (int32_t raw = 0; raw < databank.GetRawCount(); ++raw)
    big.AddObject(VYN::TEST::DATABANK_WRITER::RAW_CLASS, databank.GetRawObjectId(raw), databank.BuildRaw(raw));
  const VYN::TEST::DATABANK_WRITER& alcove = content.alcoveDatabank;
  if (alcove.GetObjectCount() > 0) {
    big.AddObject(VYN::TEST::DATABANK_WRITER::DATA_BANK_CLASS, VYN::SAMPLE::ALCOVE_DATABANK_ID, alcove.Build(), 0,
                  "Alcove.dbk");
    for (int32_t raw = 0; raw < alcove.GetRawCount(); ++raw)
      big.AddObject(VYN::TEST::DATABANK_WRITER::RAW_CLASS, alcove.GetRawObjectId(raw), alcove.BuildRaw(raw));
  }
  for (const BIG_FILE_OBJECT& object : content.bigFileObjects) big.AddObject(object.classId, object.objectId, object.data);
  if (!big.Write(false, true)) return Fail("the big file was not written");
  return true;
}

bool MakeSample(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return Fail("cannot create " + folder.string());
  SAMPLE_CONTENT content;
  return AddWorld(content) && WriteSettings(folder) && AddTextureFile(folder, content) && AddSounds(folder, content) &&
         WriteBytes(folder / "override.txt", Localisation()) && WriteVideo(folder) && AddHero(content) &&
         AddCameras(content) && AddFont(content) && AddCutScene(content) && AddDialogue(folder, content) &&
         AddEnding(content) && AddStreaming(content) && AddSaves(content) && WriteBootProgram(folder, content) &&
         WriteBigFile(folder, content);
}

constexpr const char* kUsage =
    "Usage: make-sample FOLDER\n"
    "\n"
    "Writes the sample data set that tools/run.sh plays into FOLDER (made when\n"
    "missing): its ini file, big file, boot byte code, texture, sounds, video and\n"
    "localisation table. Two runs give the same files. An existing FOLDER is an\n"
    "empty one or a sample written before (its Sample.ini), whose files are\n"
    "written again: never a folder of other files.\n"
    "\n"
    "Options:\n"
    "  -h, --help   print this text and exit with status 0\n"
    "\n"
    "Exit status:\n"
    "  0  every file is written\n"
    "  1  a file could not be written (the reason on the standard error)\n"
    "  2  the command line is wrong (an unknown option, no FOLDER, an empty or\n"
    "     blank one, more than one, a FOLDER that is a file or holds other files)\n";

}  // namespace

int main(int argc, char** argv) {
  // The command line first: its usage and its mistakes end the run before
  // anything is made.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  std::string mistake = argc != 2 ? "one FOLDER is wanted" : "";
  for (int i = 1; i < argc && mistake.empty(); ++i)
    if (argv[i][0] == '-') mistake = std::string("unknown option ") + argv[i];
  if (const char* lacks = mistake.empty() ? VYN::ArgumentLacks(argv[1]) : nullptr)
    mistake = std::string("FOLDER is ") + lacks;
  // The mistake in lines of at most 80 columns, the folder whole on one.
  const auto refuse = [](const VYN::TERMINAL_TEXT& what) {
    std::fprintf(stderr, "%s\n", VYN::TERMINAL_TEXT("make-sample: ").Append(what).Lines().c_str());
    std::fputs("Usage: make-sample FOLDER   (make-sample --help tells more)\n", stderr);
    return 2;
  };
  if (!mistake.empty()) return refuse(VYN::TERMINAL_TEXT(mistake));
  // The folder named from the current one, which may be gone: said, never
  // thrown.
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::absolute(argv[1], error);
  if (error) {
    std::fprintf(stderr, "%s\n",
                 VYN::TERMINAL_TEXT("make-sample: ")
                     .Name(argv[1])
                     .Words(" cannot be named from the current folder (" + error.message() + ")")
                     .Lines()
                     .c_str());
    return 1;
  }
  // The sample's files (Obj/, Sounds/, the big file...) replace what a
  // folder holds under their names: an existing FOLDER is an empty one or a
  // sample written before, never a game's or a user's folder.
  const std::filesystem::file_status status = std::filesystem::status(folder, error);
  if (std::filesystem::exists(status)) {
    if (!std::filesystem::is_directory(status))
      return refuse(VYN::TERMINAL_TEXT("FOLDER ").Name(argv[1]).Words(" is no folder"));
    const bool empty = std::filesystem::is_empty(folder, error);
    if (!error && !empty && !std::filesystem::exists(folder / "Sample.ini", error))
      return refuse(VYN::TERMINAL_TEXT("FOLDER ").Name(argv[1]).Words(" holds other files, not a sample"));
  }
  // The terminal shows the engine's warnings and failure reports, not its
  // messages, as the program's does.
  VYN::SetTerminalLevel(1);
  VYN::FILES_MANAGER_ABC::Init();
  VYN::InitAllClassDescriptors();
  return MakeSample(folder) ? 0 : 1;
}
