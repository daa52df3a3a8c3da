// make-sample FOLDER: writes the sample data set that `tools/run.sh` plays
// when no game data is named, entirely with the test kit's own writers.
//
//   Sample.ini                 the program's settings (section "INI")
//   BigFile_PC.idx / .dat      the big file: its catalogue and one part,
//                              holding the sample databank (class 7) and its
//                              raw dependencies (class 10)
//   Obj/BOOT.BTC, CLSS*.BTC    boot byte code from the test assembler: a
//                              static constructor that sets up the display
//                              (a zone node with a camera node, a viewport
//                              list and its viewport) and a boot thread
//   Textures/Room.tga          the room's texture, encoded here
//   Sounds/Ambience.ogg        a looping Ogg Vorbis sound, and
//   Sounds/Speech.ogg          one short speech line (SampleSound.h), also
//                              stored as sound data objects of the big file
//   videos/ENG/PC/Intro.mkv    a short FFV1 video (FFmpeg)
//   override.txt               the localisation table (UTF-16LE)
//
// Exits with 0 when every file is written, 1 (with the reason on the
// standard error) otherwise. Two runs give the same files, but for the
// video container's random segment id.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "TestKit/Sources/BigFileWriter.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/TableFileWriter.h"
#include "TestKit/Sources/TextureFileWriter.h"
#include "TestKit/Sources/VideoFileWriter.h"
#include "tools/SampleSound.h"

namespace {

using VYN::TEST::BYTE_VECTOR;

// Catalogue ids of the sample's objects.
constexpr int32_t kDatabankId = 1;
constexpr int32_t kRoomTextureRawId = 101;
constexpr int32_t kAmbienceRawId = 102;
constexpr int32_t kSpeechRawId = 103;

constexpr int32_t kTextureSize = 64;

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

// The room's texture: a 64 x 64 true-colour Targa, warm stone tiles with
// darker joints, bottom row first.
BYTE_VECTOR RoomTexture() {
  VYN::TEST::TARGA_FILE targa;
  targa.imageType = 2;
  targa.width = kTextureSize;
  targa.height = kTextureSize;
  targa.pixelDepth = 32;
  targa.pixels.reserve(kTextureSize * kTextureSize * 4);
  for (int32_t y = 0; y < kTextureSize; ++y) {
    for (int32_t x = 0; x < kTextureSize; ++x) {
      const bool joint = (x % 16) == 0 || (y % 16) == 0;
      const int32_t grain = ((x * 7 + y * 13) % 11) * 3;
      const uint8_t r = static_cast<uint8_t>(joint ? 60 : 170 + grain);
      const uint8_t g = static_cast<uint8_t>(joint ? 50 : 130 + grain);
      const uint8_t b = static_cast<uint8_t>(joint ? 45 : 95 + grain / 2);
      targa.pixels.insert(targa.pixels.end(), {b, g, r, 255});
    }
  }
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
  for (const char* line : lines)
    for (const char* c = line; *c != '\0'; ++c) bytes.insert(bytes.end(), {static_cast<uint8_t>(*c), 0});
  return bytes;
}

// Engine classes and script methods the boot program calls.
constexpr int32_t kViewportListClass = 2077;
constexpr int32_t kViewportClass = 2032;
constexpr int32_t kDisplayManagerClass = 2051;
constexpr int32_t kNodeClass = 2002;
constexpr int32_t kCameraClass = 2007;
constexpr int32_t kZoneClass = 2010;
constexpr int32_t kNodeAttachChild = 18;
constexpr int32_t kNodeSetEntity = 38;
constexpr int32_t kViewportSetCamera = 25;
constexpr int32_t kListAppend = 16;
constexpr int32_t kViewportSetClearColor = 29;
constexpr int32_t kDisplaySetViewportList = 35;
// The colour the sample's viewport is cleared to (0xAARRGGBB).
constexpr uint32_t kSampleClearColor = 0xFF30405Au;

// The boot program: class 0 ("SampleGame"), its static words holding the
// engine objects it makes. Its static constructor makes a zone node and,
// under it, a camera node; a viewport list with one full-screen viewport
// that looks through the camera and is cleared to the sample's colour; and
// hands the list to the display manager. Its boot thread sleeps.
std::string SampleBootProgram() {
  enum : int32_t { kList, kViewport, kZoneNode, kZone, kCameraNode, kCamera, kStaticWords };
  const auto slot = [](int32_t word) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n"; };
  const auto value = [&](int32_t word) { return slot(word) + "    59.10\n"; };
  const auto create = [&](int32_t word, int32_t classId) {
    return slot(word) + "    59.11\n    60.1 i32 " + std::to_string(classId) + " i32 0\n";
  };
  // A call without result: reference address (or none), pushed arguments.
  const auto call = [](const std::string& reference, int32_t classId, int32_t method, const std::string& arguments,
                       int32_t bytes) {
    return reference + "    59.11\n" + arguments + "    60.0 i32 " + std::to_string(classId) + " i32 " +
           std::to_string(method) + " i32 " + std::to_string(bytes) + "\n";
  };
  const std::string none = "    59.11\n";
  return "boot 0\n"
         "class 0 SampleGame\n"
         "  statics " + std::to_string(4 * kStaticWords) + "\n"
         "  ctor\n" +
         create(kZoneNode, kNodeClass) + create(kZone, kZoneClass) +
         call(slot(kZoneNode), kNodeClass, kNodeSetEntity, value(kZone), 4) +
         create(kCameraNode, kNodeClass) + create(kCamera, kCameraClass) +
         call(slot(kCameraNode), kNodeClass, kNodeSetEntity, value(kCamera), 4) +
         call(slot(kZoneNode), kNodeClass, kNodeAttachChild, value(kCameraNode), 4) +
         create(kList, kViewportListClass) + create(kViewport, kViewportClass) +
         call(slot(kViewport), kViewportClass, kViewportSetCamera, value(kCameraNode), 4) +
         call(slot(kViewport), kViewportClass, kViewportSetClearColor,
              "    59.38 i32 " + std::to_string(static_cast<int32_t>(kSampleClearColor)) + "\n", 4) +
         call(slot(kList), kViewportListClass, kListAppend, value(kViewport), 4) +
         call(none, kDisplayManagerClass, kDisplaySetViewportList, value(kList), 4) +
         "    4.7\n"
         "  dtor\n"
         "    4.7\n"
         "  method 0 entry\n"
         "    59.11\n"
         "    59.12\n"
         "    59.38 i32 1000000\n"
         "    57.0\n"
         "    4.7\n";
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

bool MakeSample(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return Fail("cannot create " + folder.string());

  if (!WriteBytes(folder / "Sample.ini", BYTE_VECTOR(kIni, kIni + std::char_traits<char>::length(kIni)))) return false;

  const BYTE_VECTOR texture = RoomTexture();
  if (!WriteBytes(folder / "Textures" / "Room.tga", texture)) return false;

  std::vector<VYN::SAMPLE::SAMPLE_SOUND> sounds;
  std::string why;
  if (!VYN::SAMPLE::BuildSampleSounds(sounds, &why)) return Fail(why);
  for (const VYN::SAMPLE::SAMPLE_SOUND& sound : sounds)
    if (!WriteBytes(folder / sound.file, sound.ogg)) return false;
  const BYTE_VECTOR& ambience = sounds[0].ogg;
  const BYTE_VECTOR& speech = sounds[1].ogg;

  if (!WriteBytes(folder / "override.txt", Localisation())) return false;

  {
    std::filesystem::create_directories(folder / "videos" / "ENG" / "PC", error);
    VYN::TEST::TEST_VIDEO_SHAPE shape;
    shape.width = 64;
    shape.height = 32;
    shape.frames = 25;
    shape.frameRate = 25;
    std::string why;
    if (!VYN::TEST::WriteTestVideo((folder / "videos" / "ENG" / "PC" / "Intro.mkv").string(), shape, &why))
      return Fail("the video was not written: " + why);
  }

  {
    VYN::TEST::BYTE_CODE_ASSEMBLER assembler;
    if (!assembler.Parse(SampleBootProgram()))
      return Fail("boot program: " + assembler.GetError());
    if (!assembler.WriteFiles((folder / "Obj").string())) return Fail("boot program: " + assembler.GetError());
  }

  {
    VYN::TEST::DATABANK_WRITER databank;
    databank.AddRawDependency(kRoomTextureRawId, texture);
    databank.AddRawDependency(kAmbienceRawId, ambience);
    databank.AddRawDependency(kSpeechRawId, speech);
    VYN::TEST::BIG_FILE_WRITER big((folder / "BigFile_PC").string());
    big.AddObject(VYN::TEST::DATABANK_WRITER::DATA_BANK_CLASS, kDatabankId, databank.Build(), 0, "Sample.dbk");
    for (int32_t raw = 0; raw < databank.GetRawCount(); ++raw)
      big.AddObject(VYN::TEST::DATABANK_WRITER::RAW_CLASS, databank.GetRawObjectId(raw), databank.BuildRaw(raw));
    for (const VYN::SAMPLE::SAMPLE_SOUND& sound : sounds) {
      big.AddObject(VYN::SAMPLE::SOUND_TABLE_CLASS, sound.tableId, sound.tableData);
      big.AddObject(VYN::SAMPLE::SOUND_DATA_CLASS, sound.objectId, sound.objectData);
    }
    if (!big.Write(false, true)) return Fail("the big file was not written");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sample FOLDER\n");
    return 2;
  }
  VYN::FILES_MANAGER_ABC::Init();
  return MakeSample(std::filesystem::absolute(argv[1])) ? 0 : 1;
}
