/*
 * Feeds small command files to the file parser and checks which lines ran, what the run returned
 * and what was logged. A test writes its bytes into a temporary directory, FILE_PARSER reads them
 * back, and an accepted line reaches Store through a singleton class registered for these tests.
 * Store appends its argument to one static list, so the list shows both which lines ran and in
 * what order. The list outlives a test and has to be cleared before a run whose values are
 * compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelServ/Sources/CommandParser/CommandParser.h"
#include "KernelServ/Sources/FileParser/FileParser.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Tests/ServTestSupport.h"

namespace VYN {
namespace {

std::vector<int32_t>& Values() {
  static std::vector<int32_t> values;
  return values;
}

int32_t Store(void*, void*, void* arguments) {
  KSERV::ARGUMENT_READER reader(arguments);
  Values().push_back(reader.Int());
  return 0;
}

int32_t DoNothing(void*, void*, void*) { return 0; }

void InitSink(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(DoNothing, DoNothing);
  descriptor->AddMethod(7, new METHOD_DESCRIPTOR(), Store);
}

class FileParser : public ::testing::Test {
 protected:
  void SetUp() override {
    TEST::InitClassesOnce();
    // The static runs the registration once per process, in the first SetUp; the descriptor is
    // never deleted, because later tests call through it.
    static KCOM::SINGLETON_DESCRIPTOR* sink = [] {
      auto* d = new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("FILE_SINK"), 3911, nullptr, 4, InitSink, VYN_STRING(),
                                               nullptr);
      d->Init();
      // The 7 has to match the number InitSink gave Store, since the name is tied to the function
      // through it.
      COMMAND_PARSER::DeclareMethod(d, "Store", 7, {KCOM::CLASS_ID_INT_TYPE});
      return d;
    }();
    (void)sink;
    Values().clear();
  }

  int32_t Run(const std::string& bytes) {
    const std::string path = m_dir.Write("commands.txt", bytes);
    return FILE_PARSER::Instance()->Run(path.c_str());
  }

  TEST::TEMP_DIR m_dir;
  TEST::LOG_CAPTURE m_log;
};

TEST_F(FileParser, EveryLineEndingRunsEachLineOnceWithAllItsCharacters) {
  struct CASE {
    const char* name;
    std::string bytes;
  };
  const CASE cases[] = {
      {"CR LF", "FILE_SINK:x.Store(1)\r\nFILE_SINK:x.Store(2)\r\nFILE_SINK:x.Store(3)"},
      {"LF only", "FILE_SINK:x.Store(1)\nFILE_SINK:x.Store(2)\nFILE_SINK:x.Store(3)"},
      {"CR only", "FILE_SINK:x.Store(1)\rFILE_SINK:x.Store(2)\rFILE_SINK:x.Store(3)"},
      {"mixed", "FILE_SINK:x.Store(1)\nFILE_SINK:x.Store(2)\r\nFILE_SINK:x.Store(3)"},
  };
  for (const CASE& c : cases) {
    Values().clear();
    m_log.Clear();
    EXPECT_EQ(Run(c.bytes), 1) << c.name;
    EXPECT_EQ(Values(), (std::vector<int32_t>{1, 2, 3})) << c.name;
    EXPECT_EQ(m_log.Warnings(), 0) << c.name;
  }
}

TEST_F(FileParser, EmptyCommentAndTrailingLinesEachGiveOneBareWarning) {
  EXPECT_EQ(Run("FILE_SINK:x.Store(4)\r\n\r\n; comment\r\nFILE_SINK:x.Store(5)\r\n"), 1);
  EXPECT_EQ(Values(), (std::vector<int32_t>{4, 5}));
  // The empty line, the comment and the empty last line.
  EXPECT_EQ(m_log.BareWarnings(), 3);
  EXPECT_EQ(m_log.Warnings(), 3);
}

TEST_F(FileParser, ABadLineIsSkippedAndTheNextOneRuns) {
  // 18 characters before the digits, 300 digits and the closing bracket make 319, the length the
  // log is expected to name.
  const std::string longLine = "FILE_SINK:x.Store(" + std::string(300, '9') + ")";
  EXPECT_EQ(Run("FILE_SINK:x.Nope(1)\n" + longLine + "\nFILE_SINK:x.Store(6)"), 1);
  EXPECT_EQ(Values(), (std::vector<int32_t>{6}));
  EXPECT_TRUE(m_log.Contains("Command file line of 319"));
}

TEST_F(FileParser, NullPathAndMissingFileAnswerZero) {
  EXPECT_EQ(FILE_PARSER::Instance()->Run(nullptr), 0);
  EXPECT_EQ(m_log.BareWarnings(), 1);
  // Drops the null path's warning, so the zero counts below speak for the missing file alone.
  m_log.Clear();
  EXPECT_EQ(FILE_PARSER::Instance()->Run(m_dir.File("missing.txt").c_str()), 0);
  EXPECT_EQ(m_log.Warnings(), 0);
  EXPECT_EQ(m_log.Failures(), 0);
}

}  // namespace
}  // namespace VYN
