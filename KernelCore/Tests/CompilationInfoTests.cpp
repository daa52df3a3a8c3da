/*
 * Checks the list of build records: how records join and leave it, how their dates are parsed,
 * packed and compared, how they are grouped by project, and how a source path is cut down to its
 * project's part. It also checks the class token of the root object. Records made inside a test
 * join the same process-wide list as the engine's own, so the tests compare with a count and head
 * taken beforehand, or look only at the front. One test reads the source tree from disk and so
 * needs the sources when it runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/VirtualObject.h"
#include "TestKit/Sources/SourceTree.h"

namespace VYN {
namespace {

// Even a September date takes only 28 characters, so 64 bytes hold the whole text and a failed
// comparison is not the result of a cut.
std::string DateText(const COMPILATION_INFO& record) {
  char text[64];
  record.GetDateText(text, sizeof(text));
  return text;
}

// The build's date and time come from one file, BuildStamp.cpp: a file
// that takes the compiler's date of its own differs from the others
// whenever the two were compiled on different days (a compiler cache keeps
// objects from earlier days), and a test that compares such dates fails by
// the calendar. No other source of the tree names the compiler's date or
// time.
TEST(CompilationInfo, TheBuildsDateIsStampedInOneFile) {
  namespace fs = std::filesystem;
  // Spelled in two pieces, so that this file does not name them.
  const std::string names[] = {std::string("__DA") + "TE__", std::string("__TI") + "ME__"};
  const fs::path root = TEST::SourceTreePath("");
  const fs::path stamp = fs::path("KernelCore/Sources/Tools/BuildStamp.cpp");
  std::vector<std::string> found;
  int32_t read = 0;
  for (fs::recursive_directory_iterator at(root), end; at != end; ++at) {
    const std::string name = at->path().filename().string();
    // Build folders and the repository's own are not the tree's sources.
    if (at->is_directory() && (name.rfind("build", 0) == 0 || name.rfind(".", 0) == 0)) {
      // A plain continue would skip only the folder's own entry and still walk into it; this call
      // keeps the iterator out of the whole subtree. The test is on the start of the name, so
      // "build-debug" is skipped too.
      at.disable_recursion_pending();
      continue;
    }
    const std::string extension = at->path().extension().string();
    if (!at->is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".c")) continue;
    // The stamp file's path is written relative to the root, so the two can be equal only after
    // this step. The same short form names the offender in the failure text.
    const fs::path relative = at->path().lexically_relative(root);
    if (relative == stamp) continue;
    std::ifstream in(at->path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    ++read;
    // This is a plain text search: a macro named in a comment or a string counts as well.
    for (const std::string& macro : names)
      if (text.find(macro) != std::string::npos) found.push_back(relative.string() + ": " + macro);
  }
  // A root with few or no sources would leave the list of finds empty and let the test pass
  // without having looked at anything.
  EXPECT_GT(read, 100) << "the source tree was not found at " << root;
  EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

// Creates no record of its own, so whatever it finds was registered before it ran. An index equal
// to the count and an index of -1 must both give null.
TEST(CompilationInfo, EngineSourcesRegisteredAtStartUp) {
  ASSERT_GT(COMPILATION_INFO::GetCount(), 0);
  bool foundLog = false;
  for (int32_t i = 0; i < COMPILATION_INFO::GetCount(); ++i) {
    EXPECT_NE(COMPILATION_INFO::GetAt(i), nullptr);
    if (std::strcmp(COMPILATION_INFO::GetPathAt(i), ".\\Sources\\Tools\\Log") == 0) {
      foundLog = true;
      EXPECT_STREQ(COMPILATION_INFO::GetSystemAt(i), "ARN");
      EXPECT_STREQ(COMPILATION_INFO::GetProjectAt(i), "KernelCore");
      EXPECT_GE(COMPILATION_INFO::GetAt(i)->GetYear(), 124);  // built in 2024 or later
    }
  }
  EXPECT_TRUE(foundLog);
  const int32_t count = COMPILATION_INFO::GetCount();
  EXPECT_EQ(COMPILATION_INFO::GetAt(count), nullptr);
  EXPECT_EQ(COMPILATION_INFO::GetAt(-1), nullptr);
  EXPECT_EQ(COMPILATION_INFO::GetProjectAt(count), nullptr);
  // Starts as "x", so the empty text below shows that a bad index still writes to the buffer
  // instead of leaving it alone.
  char text[16] = "x";
  COMPILATION_INFO::GetDateTextAt(count, text, sizeof(text));
  EXPECT_STREQ(text, "");
}

TEST(CompilationInfo, NewRecordsGoInFrontAndLeaveWhenDestroyed) {
  const int32_t count = COMPILATION_INFO::GetCount();
  const COMPILATION_INFO* head = COMPILATION_INFO::GetAt(0);
  {
    // Both records live only in this block. The second is made last and so stands at index 0, with
    // the former head pushed back to index 2.
    COMPILATION_INFO first("ARN", "TestProject", ".\\A", "Jan 1 2020", "1:2:3");
    COMPILATION_INFO second("ARN", "TestProject", ".\\B", "Jan 1 2020", "1:2:3");
    EXPECT_EQ(COMPILATION_INFO::GetCount(), count + 2);
    EXPECT_EQ(COMPILATION_INFO::GetAt(0), &second);
    EXPECT_EQ(COMPILATION_INFO::GetAt(1), &first);
    EXPECT_EQ(COMPILATION_INFO::GetAt(2), head);
  }
  // The block's end destroyed second and then first, and each has to unlink itself: a record left
  // in the list would point to dead stack memory.
  EXPECT_EQ(COMPILATION_INFO::GetCount(), count);
  EXPECT_EQ(COMPILATION_INFO::GetAt(0), head);
}

TEST(CompilationInfo, DateAndTimeAreParsedAndFormatted) {
  COMPILATION_INFO record("ARN", "KernelCore", ".\\Sources\\Tools\\Log", "Mar 14 2016", "20:17:23");
  // Years count from 1900 and months from 0, so 116 is 2016 and 2 is March; the day stays as
  // written.
  EXPECT_EQ(record.GetYear(), 116);
  EXPECT_EQ(record.GetMonth(), 2);
  EXPECT_EQ(record.GetDay(), 14);
  // Day starts at bit 0, month at bit 5, year at bit 9, hour at bit 17 and minute at bit 22. The
  // sum is 14 + 64 + 59392 + 2621440 + 71303168 = 73984078. The 23 seconds have no place in it, so
  // two times within one minute pack alike.
  EXPECT_EQ(record.GetPackedDate(), 14u | (2u << 5) | (116u << 9) | (20u << 17) | (17u << 22));
  EXPECT_EQ(DateText(record), "14 March 2016 - 20:17:23");
  struct CASE {
    const char* date;
    const char* time;
    const char* text;
  };
  const CASE cases[] = {
      {"dec  5 1999", "7:05:09", "05 December 1999 - 07:05:09"},  // the compiler pads the day
      {"Foo 3 2001", "0:0:0", "03 January 2001 - 00:00:00"},       // an unknown month gives January
      {"", "", "00 January 1900 - 00:00:00"},
      {"Mar", "12", "00 March 1900 - 12:00:00"},  // missing fields stay 0
  };
  for (const CASE& c : cases) {
    COMPILATION_INFO other("ARN", "P", ".\\X", c.date, c.time);
    EXPECT_EQ(DateText(other), c.text) << c.date;
  }
  // Eight bytes take seven characters and the terminator, so "14 March 2016" is cut after "14
  // Marc".
  char small[8];
  COMPILATION_INFO::FormatDate(small, sizeof(small), 116, 2, 14, 20, 17, 23);
  EXPECT_STREQ(small, "14 Marc");
}

// The largest unit that differs decides. The record of 31 December 2015 has a later month, day and
// time than the base and still comes before it, and 1 April at midnight comes after 14 March at
// 20:17.
TEST(CompilationInfo, CompareGoesFieldByField) {
  COMPILATION_INFO base("ARN", "P", ".\\X", "Mar 14 2016", "20:17:23");
  COMPILATION_INFO secondLater("ARN", "P", ".\\X", "Mar 14 2016", "20:17:24");
  COMPILATION_INFO yearEarlier("ARN", "P", ".\\X", "Dec 31 2015", "23:59:59");
  COMPILATION_INFO monthLater("ARN", "P", ".\\X", "Apr 1 2016", "0:0:0");
  EXPECT_EQ(COMPILATION_INFO::Compare(base, base), 0);
  EXPECT_EQ(COMPILATION_INFO::Compare(secondLater, base), 1);
  EXPECT_EQ(COMPILATION_INFO::Compare(base, secondLater), -1);
  EXPECT_EQ(COMPILATION_INFO::Compare(base, yearEarlier), 1);
  EXPECT_EQ(COMPILATION_INFO::Compare(monthLater, base), 1);
}

// Input beyond a field's width is dropped: the seventeen-letter project name loses its Q, and a
// path of 300 characters reads back as 256. The four-letter system name survives whole.
TEST(CompilationInfo, FixedWidthTextsKeepNoTerminatorButReadSafely) {
  COMPILATION_INFO record("ARNX", "ABCDEFGHIJKLMNOPQ", std::string(300, 'p').c_str(), "Jan 1 2020", "0:0:0");
  EXPECT_STREQ(record.GetSystem(), "ARNX");
  EXPECT_STREQ(record.GetProject(), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(std::strlen(record.GetPath()), 256u);
}

// Names are compared with case, so "zztesta" is a project apart from "ZzTestA". As new records go
// in front, a project's place is set by its latest record.
TEST(CompilationInfo, ProjectsAreTheDistinctNamesFromTheHead) {
  COMPILATION_INFO a1("ARN", "ZzTestA", ".\\1", "Mar 14 2016", "20:17:23");
  COMPILATION_INFO b1("ARN", "ZzTestB", ".\\2", "Mar 14 2016", "20:17:23");
  COMPILATION_INFO a2("XYZ", "ZzTestA", ".\\3", "Mar 15 2016", "08:00:00");
  COMPILATION_INFO b2("ARN", "ZzTestB", ".\\4", "Mar 13 2016", "08:00:00");
  COMPILATION_INFO lower("ARN", "zztesta", ".\\5", "Mar 13 2016", "08:00:00");
  // From the head: lower, b2 (ZzTestB), a2 (ZzTestA).
  EXPECT_STREQ(COMPILATION_INFO::GetProjectName(0), "zztesta");
  EXPECT_STREQ(COMPILATION_INFO::GetProjectName(1), "ZzTestB");
  EXPECT_STREQ(COMPILATION_INFO::GetProjectName(2), "ZzTestA");
  EXPECT_EQ(COMPILATION_INFO::GetProjectRecord(1), &b2);
  // A system is given where the project's records agree: both of ZzTestB say ARN, while those of
  // ZzTestA say ARN and XYZ and so give null.
  EXPECT_STREQ(COMPILATION_INFO::GetProjectSystem(1), "ARN");
  EXPECT_EQ(COMPILATION_INFO::GetProjectSystem(2), nullptr);
  char text[64];
  // The date is the latest among the project's records, not the one of its first record: b2 stands
  // first with 13 March, but b1 supplies 14 March.
  COMPILATION_INFO::GetProjectDateText(1, text, sizeof(text));
  EXPECT_STREQ(text, "14 March 2016 - 20:17:23");
  COMPILATION_INFO::GetProjectDateText(2, text, sizeof(text));
  EXPECT_STREQ(text, "15 March 2016 - 08:00:00");
  const int32_t projects = COMPILATION_INFO::GetProjectCount();
  EXPECT_GE(projects, 4);  // the three above and the engine's own
  EXPECT_EQ(COMPILATION_INFO::GetProjectName(projects), nullptr);
}

// The kept part starts at a folder named exactly Sources, so MySources does not count, and with no
// such folder only the file name stays. Just the file's own extension goes; the dot in "c.d" is
// kept.
TEST(CompilationInfo, SourcePathsAreKeptRelativeToTheirProject) {
  struct CASE {
    const char* file;
    const char* path;
  };
  const CASE cases[] = {
      {"/work/main/KernelCore/Sources/Tools/Log.cpp", ".\\Sources\\Tools\\Log"},
      {"KernelCore/Sources/Memory/VirtualObject.cpp", ".\\Sources\\Memory\\VirtualObject"},
      {"/a/Sources/b/MySources/c.d/File.cpp", ".\\Sources\\b\\MySources\\c.d\\File"},
      {"/tmp/Loose.cpp", ".\\Loose"},
      {"Plain", ".\\Plain"},
  };
  for (const CASE& c : cases) {
    char text[256];
    MakeCompilationPath(c.file, text, sizeof(text));
    EXPECT_STREQ(text, c.path) << c.file;
  }
}

// ---- the root object ----

class SHAPE_A : public VIRTUAL_OBJECT {
 public:
  explicit SHAPE_A(int value) : m_value(value) {}
  virtual int Kind() const { return 1; }
  int m_value;
};

// Adds no field, so both classes have the same data and an object can change between their tokens.
// The result carries m_value to show that the override reads the object's own data.
class SHAPE_B : public SHAPE_A {
 public:
  explicit SHAPE_B(int value) : SHAPE_A(value) {}
  int Kind() const override { return 2 * 1000 + m_value; }
};

// Kept out of line so that the call is looked up through the object. Inlined next to the object's
// creation, it could be bound to SHAPE_A directly and the stamped token would go unnoticed.
__attribute__((noinline)) int KindThroughBase(const SHAPE_A* shape) { return shape->Kind(); }

TEST(VirtualObject, StampedTokenGivesTheBehaviourOfItsClass) {
  VIRTUAL_OBJECT::CLASS_TOKEN tokenB;
  {
    SHAPE_B prototype(0);
    // The token belongs to the class and not to this prototype, so it is still usable after the
    // block has destroyed the object.
    tokenB = prototype.GetVTable();
  }
  std::unique_ptr<SHAPE_A> object(new SHAPE_A(7));
  VIRTUAL_OBJECT::CLASS_TOKEN tokenA = object->GetVTable();
  EXPECT_NE(tokenA, tokenB);
  EXPECT_EQ(KindThroughBase(object.get()), 1);
  object->SetVTable(tokenB);
  EXPECT_EQ(object->GetVTable(), tokenB);
  EXPECT_EQ(KindThroughBase(object.get()), 2007) << "the data is kept";
  // Puts the object's own token back before the unique_ptr destroys it.
  object->SetVTable(tokenA);
  EXPECT_EQ(KindThroughBase(object.get()), 1);
}

}  // namespace
}  // namespace VYN
