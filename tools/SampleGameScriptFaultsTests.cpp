// What a script or its byte code gives the engine never ends the game: the
// sample played with no message box (where a failure report ends the
// program with status 3), once with a byte of its own boot code changed
// and once for each script call of a boot program of the row's own put in
// place of the sample's. Each run plays to its end with status 0, reports
// no failure, and warns once, naming the script or the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "tools/SampleBoot.h"
#include "tools/SampleGameRun.h"
#include "tools/SampleGameStreaming.h"
#include "tools/SampleSound.h"

namespace VYN::SAMPLE {
namespace {

namespace fs = std::filesystem;
using B = SAMPLE_BOOT;
constexpr int32_t kBank = TEST::DATABANK_WRITER::DATA_BANK_CLASS;
constexpr int32_t kSound = SINT::SCRIPT_SOUND::CLASS_ID;

// The offset in the boot file of the priority operand of the sample's
// USE of the alcove's databank (its static constructor queues the read at
// ALCOVE_READ_PRIORITY): where the code of that USE assembled with two
// priorities differs, found in the file. -1 when it is not found once.
int64_t UsePriorityOffset(const std::vector<uint8_t>& file) {
  auto code = [](int32_t priority) {
    std::vector<uint8_t> bytes;
    TEST::BYTE_CODE_ASSEMBLER::AssembleCode("    59.11\n" + B::Word(priority) + "    54.3\n", bytes);
    return bytes;
  };
  const std::vector<uint8_t> use = code(ALCOVE_READ_PRIORITY);
  const std::vector<uint8_t> other = code(ALCOVE_READ_PRIORITY + 0x10);
  if (use.empty() || use.size() != other.size()) return -1;
  const auto operand = std::mismatch(use.begin(), use.end(), other.begin()).first - use.begin();
  const auto at = std::search(file.begin(), file.end(), use.begin(), use.end());
  if (at == file.end() || std::search(at + 1, file.end(), use.begin(), use.end()) != file.end()) return -1;
  return (at - file.begin()) + operand;
}

// A copy of the sample whose boot code's USE priority is `priority`.
bool ChangeUsePriority(const std::string& copy, uint8_t priority, std::string& why) {
  const fs::path boot = fs::path(copy) / "Obj" / "BOOT.BTC";
  std::ifstream in(boot, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const int64_t at = UsePriorityOffset(bytes);
  if (at < 0) {
    why = "the USE of the alcove's databank is not found once in " + boot.string();
    return false;
  }
  bytes[static_cast<size_t>(at)] = priority;
  std::ofstream out(boot, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A copy of the sample whose boot program is one static constructor of
// the row's code.
bool PutBootProgram(const std::string& copy, const std::function<void(SAMPLE_BOOT&)>& code, std::string& why) {
  SAMPLE_BOOT boot;
  code(boot);
  TEST::BYTE_CODE_ASSEMBLER assembler;
  const fs::path folder = fs::path(copy) / "Obj";
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (!assembler.Parse(boot.Program()) || !assembler.WriteFiles(folder.string())) {
    why = "the row's boot program: " + assembler.GetError();
    return false;
  }
  return true;
}

// A script sound of the sample's sound data, its preload count set.
std::string SoundWithPreloadCount(SAMPLE_BOOT& boot, int32_t soundId, int32_t count) {
  const int32_t sound = boot.AddStatic();
  return B::Create(sound, kSound) +
         B::Call(B::Slot(sound), kSound, SINT::SCRIPT_SOUND::METHOD_SET_SOUND_DATA_ID,
                 B::Word(SOUND_DATA_CLASS) + B::Word(soundId), 8) +
         B::Call(B::Slot(sound), kSound, SINT::SCRIPT_SOUND::METHOD_SET_PRELOAD_COUNT, B::Word(count), 4);
}

// A script sound of sound data the script made, which has no partitions.
std::string MadeSoundWithPreloadCount(SAMPLE_BOOT& boot, int32_t count) {
  const int32_t sound = boot.AddStatic(), data = boot.AddStatic();
  return B::Create(sound, kSound) + B::Create(data, SOUND_DATA_CLASS) +
         B::Call(B::Slot(sound), kSound, SINT::SCRIPT_SOUND::METHOD_SET_SOUND_DATA, B::Value(data), 4) +
         B::Call(B::Slot(sound), kSound, SINT::SCRIPT_SOUND::METHOD_SET_PRELOAD_COUNT, B::Word(count), 4);
}

std::string AddDatabase(const std::string& name) {
  return B::Call("", KERNEL::CLASS_ID, KERNEL::METHOD_ADD_DATABASE, B::Text(name), 12);
}

// Method 18 on a databank the script made: never loaded.
std::string SetMadeDatabankPersistent(SAMPLE_BOOT& boot) {
  const int32_t bank = boot.AddStatic();
  return B::Create(bank, kBank) +
         B::Call(B::Slot(bank), kBank, KCOM::DATA_BANK::METHOD_SET_PERSISTANT, B::Word(1), 4);
}

struct FAULT_ROW {
  const char* what;
  // The boot code's USE priority byte set to this (with no boot program).
  int32_t usePriority;
  // The row's own boot program, put in place of the sample's.
  std::function<void(SAMPLE_BOOT&)> boot;
  // The warning, once in the log, and what its line names (the script or
  // the file).
  const char* warned;
  const char* names;
};

int32_t Occurrences(const std::string& text, const std::string& part) {
  int32_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The log's line that holds the part, "" when none.
std::string LineOf(const std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  if (at == std::string::npos) return "";
  const size_t start = text.rfind('\n', at);
  const size_t end = text.find('\n', at);
  return text.substr(start == std::string::npos ? 0 : start + 1, end == std::string::npos ? std::string::npos
                                                                                           : end - (start + 1));
}

TEST(SampleGameScriptFaults, AScriptsValueIsWarnedAndTheGamePlaysOn) {
  const std::vector<FAULT_ROW> rows = {
      {"USE with priority 3", 3, nullptr, "with read priority 3, which names no read list; 2 is taken", "SampleGame"},
      {"USE with priority 255", 255, nullptr, "with read priority 255, which names no read list; 2 is taken",
       "SampleGame"},
      {"adding a databank whose file does not exist", -1,
       [](SAMPLE_BOOT& boot) { boot.Constructor() += AddDatabase("Missing.dbi"); },
       "Missing.dbi does not exist; no databank is added", "Missing.dbi"},
      {"adding a databank of a name too short for one", -1,
       [](SAMPLE_BOOT& boot) { boot.Constructor() += AddDatabase("Obj"); }, "Obj names no databank; none is added",
       "Obj"},
      {"a sound's preload count of 0", -1,
       [](SAMPLE_BOOT& boot) { boot.Constructor() += SoundWithPreloadCount(boot, AMBIENCE_SOUND_ID, 0); },
       "a preload count of 0 is refused; 1 is taken", "SampleGame"},
      {"a sound's preload count below 0", -1,
       [](SAMPLE_BOOT& boot) { boot.Constructor() += SoundWithPreloadCount(boot, AMBIENCE_SOUND_ID, -7); },
       "a preload count of -7 is refused; 1 is taken", "SampleGame"},
      {"a preload count on sound data without partitions", -1,
       [](SAMPLE_BOOT& boot) { boot.Constructor() += MadeSoundWithPreloadCount(boot, 4); },
       "has no partitions; its preload count stays", "SampleGame"},
      {"a databank the script made set persistent, never loaded", -1,
       [](SAMPLE_BOOT& boot) { boot.Constructor() += SetMadeDatabankPersistent(boot); },
       "isn't loaded; nothing is changed", "SampleGame"},
  };
  for (const FAULT_ROW& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string copy = CopySample("script-fault");
    ASSERT_FALSE(copy.empty());
    std::string why;
    if (row.boot) ASSERT_TRUE(PutBootProgram(copy, row.boot, why)) << why;
    else ASSERT_TRUE(ChangeUsePriority(copy, static_cast<uint8_t>(row.usePriority), why)) << why;
    SAMPLE_GAME_PLAY play;
    play.sample = copy;
    play.frames = 8;
    const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
    EXPECT_TRUE(run.Finished()) << run.Summary();
    EXPECT_EQ(run.log.find("Call-stack"), std::string::npos) << "no failure report\n" << run.Summary();
    EXPECT_EQ(run.log.find("Script error"), std::string::npos) << run.Summary();
    EXPECT_EQ(Occurrences(run.log, row.warned), 1) << "warned once: " << row.warned << "\n" << run.Summary();
    EXPECT_NE(LineOf(run.log, row.warned).find(row.names), std::string::npos)
        << "the warning names " << row.names << ": " << LineOf(run.log, row.warned);
  }
}

}  // namespace
}  // namespace VYN::SAMPLE
