// The drivers under the sound layer are quieted before the program's first
// thread starts: the environment they read is never changed while another
// thread may read it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestKit/Sources/CommandRun.h"

namespace VYN::PLATFORM {
namespace {

// Set for the copy of this program that the test starts.
constexpr const char* LEVEL_PROBE_VARIABLE = "VYN_AUDIO_LEVEL_PROBE";

// This program, started again with its environment as a case gives it,
// finds OpenAL's log level set when its first test starts, before any call
// of the sound layer and before any thread: to 0, or to the user's own.
TEST(AudioDrivers, OpenAlsLogLevelIsSetBeforeTheProgramsFirstThread) {
  if (std::getenv(LEVEL_PROBE_VARIABLE) != nullptr) {
    const char* level = std::getenv("ALSOFT_LOGLEVEL");
    std::printf("OpenAL's log level: [%s]\n", level != nullptr ? level : "none");
    return;
  }
  std::error_code error;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
  ASSERT_FALSE(self.empty()) << error.message();
  const std::string filter = std::string("--gtest_filter=") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
  struct CASE {
    const char* level;  // the user's, or null: none
    const char* found;
  } cases[] = {{nullptr, "[0]"}, {"3", "[3]"}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.level != nullptr ? c.level : "none");
    const std::vector<std::string> settings = {
        c.level != nullptr ? std::string("ALSOFT_LOGLEVEL=") + c.level : std::string("ALSOFT_LOGLEVEL"),
        std::string(LEVEL_PROBE_VARIABLE) + "=1"};
    const TEST::COMMAND_RESULT run =
        TEST::RunCommand({self, filter}, std::filesystem::temp_directory_path().string(), settings);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(run.Says(std::string("OpenAL's log level: ") + c.found)) << run.output;
  }
}

}  // namespace
}  // namespace VYN::PLATFORM
