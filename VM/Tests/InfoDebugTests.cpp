/*
 * Checks how debug records map byte code offsets to source lines, how they survive being written
 * to class and boot images, and how class loading picks them up. The search tests call the lookup
 * functions on records built by hand. The image tests write to memory, read back and compare, then
 * damage the bytes and expect a refusal. The file tests repeat this on disk and through the class
 * loader, where the debug GUID, the class table, the break points and the record pool are static
 * state shared between calls. For that reason they clear the tables they touch and measure the
 * pool against a starting count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "VM/Sources/Debug/BreakPoint.h"
#include "VM/Sources/Debug/InfoDebug.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN {
namespace {

using VM::ATTRIBUTE_INFO;
using VM::CLASS_DEBUG_INFO;
using VM::DEBUG_GUID;
using VM::INFO_DEBUG;
using VM::LINE_ENTRY;
using VM::VARIABLE_INFO;
using TEST::VM_FILES_TEST;
using TEST::VM_LOG_CAPTURE;

// Sixteen different bytes, so a byte lost or moved on the way through an image makes the
// comparison fail.
const DEBUG_GUID kGuid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Builds a record with a source name and line entries. Its variables stay at their default, so
// tests that need them set them afterwards.
INFO_DEBUG Record(const char* source, std::vector<LINE_ENTRY> lines) {
  INFO_DEBUG record;
  record.sourceName = source;
  record.lines = std::move(lines);
  return record;
}

// The index found is that of the last entry whose offset is not above the one asked for. With
// entries at 0 and 12, offset 11 still belongs to entry 0, while 12 begins entry 1 and is the only
// one of the two that counts as a line start. Offsets past the last entry stay with it, so 500
// gives 1. A negative offset, an empty record and a null record all give -1.
TEST(InfoDebugSearch, FindLineIndexAndLineStarts) {
  const INFO_DEBUG record = Record("a.vs", {{0, 10}, {12, 11}});
  const INFO_DEBUG empty;
  struct CASE {
    const INFO_DEBUG* record;
    int32_t offset;
    int32_t index;
    bool start;
  };
  const CASE cases[] = {
      {&record, 0, 0, true},   {&record, 11, 0, false}, {&record, 12, 1, true},
      {&record, 500, 1, false}, {&record, -1, -1, false}, {&empty, 0, -1, false},
      {&empty, 7, -1, false},  {nullptr, 0, -1, false},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(INFO_DEBUG::FindLineIndex(c.record, c.offset), c.index) << c.offset;
    EXPECT_EQ(INFO_DEBUG::IsLineStart(c.record, c.offset), c.start) << c.offset;
  }
}

TEST(InfoDebugSearch, FindCodeAddressPicksTheLineOrTheNextLineWithCode) {
  uint8_t codeA[64] = {};
  uint8_t codeB[64] = {};
  const INFO_DEBUG a = Record("a.vs", {{0, 10}, {4, 12}});
  const INFO_DEBUG b = Record("a.vs", {{0, 20}, {8, 12}});
  const INFO_DEBUG other = Record("b.vs", {{0, 11}});
  const std::vector<INFO_DEBUG::CODE_BLOCK> blocks = {{codeA, &a}, {codeB, &other}, {codeB, &b}};
  struct CASE {
    const char* name;
    int32_t line;
    const uint8_t* address;
    int32_t lineAfter;
  };
  const CASE cases[] = {
      {"a.vs", 10, codeA, 10},      {"a.vs", 11, codeA + 4, 12}, {"a.vs", 12, codeA + 4, 12},
      {"a.vs", 13, codeB, 20},      {"a.vs", 21, nullptr, 21},   {"b.vs", 11, codeB, 11},
      {"A.VS", 10, nullptr, 10},    {"c.vs", 1, nullptr, 1},
  };
  for (const CASE& c : cases) {
    // The search writes through this pointer, so each case works on a copy and keeps its original
    // line for the failure message.
    int32_t line = c.line;
    EXPECT_EQ(INFO_DEBUG::FindCodeAddress(blocks, c.name, &line), c.address) << c.name << " " << c.line;
    EXPECT_EQ(line, c.lineAfter) << c.name << " " << c.line;
  }
  // The loaded blocks keep no records: nothing is found, the line stays.
  int32_t line = 10;
  EXPECT_EQ(INFO_DEBUG::FindCodeAddress("a.vs", &line), nullptr);
  EXPECT_EQ(line, 10);
}

TEST(InfoDebugFiles, ClassImageRoundTrip) {
  INFO_DEBUG first = Record("Scripts\\Door.vs", {{0, 10}, {8, 10}, {12, 11}});
  VARIABLE_INFO variable;
  variable.word0 = 1;
  variable.word1 = -2;
  variable.word2 = 3;
  variable.name = "count";
  variable.type.name = "int";
  variable.type.wordA = 7;
  variable.type.wordB = 8;
  variable.type.dimensions = {4, 5};
  variable.flag = 1;
  first.variables = {variable};
  // A null entry still takes a method slot, which keeps the later indexes and the method count
  // right.
  const std::vector<const INFO_DEBUG*> methods = {&first, nullptr};

  const std::vector<uint8_t> image = INFO_DEBUG::WriteClassImage(kGuid, methods);
  ASSERT_FALSE(image.empty());
  std::vector<INFO_DEBUG> read;
  DEBUG_GUID guid{};
  // The caller passes the number of methods it expects, and it has to equal the number in the
  // image.
  ASSERT_TRUE(INFO_DEBUG::ReadClassImage(image.data(), image.size(), 2, &read, &guid));
  EXPECT_EQ(guid, kGuid);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].sourceName, "Scripts\\Door.vs");
  EXPECT_EQ(read[0].lines, (std::vector<LINE_ENTRY>{{0, 10}, {12, 11}}));
  EXPECT_EQ(read[0].variables, std::vector<VARIABLE_INFO>{variable});
  // A method written without a record reads back empty.
  EXPECT_EQ(read[1], INFO_DEBUG());

  // A wrong method count loads nothing.
  VM_LOG_CAPTURE log;
  EXPECT_FALSE(INFO_DEBUG::ReadClassImage(image.data(), image.size(), 3, &read, &guid, "CLSS0001.dbi"));
  // The vector held two records from the successful read, so a refused read also clears what was
  // there before.
  EXPECT_TRUE(read.empty());
}

TEST(InfoDebugFiles, BootImageRoundTrip) {
  ATTRIBUTE_INFO attribute;
  attribute.word0 = 4;
  attribute.word1 = 5;
  attribute.name = "m_open";
  attribute.type.name = "bool";
  attribute.type.dimensions = {3};
  attribute.flag = 1;
  // The second class has no attributes and must still come back as an entry of its own.
  const std::vector<CLASS_DEBUG_INFO> classes = {{"DOOR", {attribute}}, {"EMPTY", {}}};
  const std::vector<uint8_t> image = INFO_DEBUG::WriteBootImage(kGuid, classes);
  std::vector<CLASS_DEBUG_INFO> read;
  DEBUG_GUID guid{};
  ASSERT_TRUE(INFO_DEBUG::ReadBootImage(image.data(), image.size(), &read, &guid));
  EXPECT_EQ(read, classes);
  EXPECT_EQ(guid, kGuid);
}

TEST(InfoDebugFiles, DamagedImagesAreRefusedWithoutReadingPastTheEnd) {
  const INFO_DEBUG record = Record("a.vs", {{0, 1}, {4, 2}});
  const std::vector<uint8_t> image = INFO_DEBUG::WriteClassImage(kGuid, {&record});
  VM_LOG_CAPTURE log;
  std::vector<INFO_DEBUG> read;
  // Every truncation is refused (the end tag alone may be missing).
  for (size_t size = 0; size + 8 < image.size(); ++size) {
    std::vector<uint8_t> cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
    // The largest cut tried is nine bytes short of the full image, since the loop ends before the
    // last eight bytes could be the only ones gone.
    EXPECT_FALSE(INFO_DEBUG::ReadClassImage(cut.data(), cut.size(), 1, &read, nullptr)) << size;
  }
  // The entry count sits after the header, section words, method index, chunk
  // head and the 4-byte name length and 4-byte name.
  const size_t countAt = 40 + 8 + 4 + 8 + 4 + 4 + 4 + 8 + 4 + 4 + 4 + 4;
  // The sum above comes to 96: the name length is at 88, the four name bytes at 92 and the count
  // at 96. Reading back 2 proves the offset before the tests below overwrite bytes relative to it;
  // a change in the layout fails here first.
  int32_t count = 0;
  std::memcpy(&count, image.data() + countAt, 4);
  ASSERT_EQ(count, 2);
  // One entry more than the image holds, a count whose byte size would overflow 32 bits, and a
  // negative count.
  for (int32_t bad : {3, 0x7FFFFFFF, -1}) {
    std::vector<uint8_t> changed = image;
    std::memcpy(changed.data() + countAt, &bad, 4);
    EXPECT_FALSE(INFO_DEBUG::ReadClassImage(changed.data(), changed.size(), 1, &read, nullptr)) << bad;
  }
  // A name length over 255 bytes is refused even when the bytes are there.
  const INFO_DEBUG longName = Record(std::string(300, 'x').c_str(), {});
  // The writer keeps the same limit and returns an empty image for a name of 300 characters.
  EXPECT_TRUE(INFO_DEBUG::WriteClassImage(kGuid, {&longName}).empty());
  std::vector<uint8_t> changed = image;
  const int32_t longLength = 256;
  // The length becomes 256, one over the limit, and 300 bytes are inserted at the start of the
  // name, so the refusal can't be put down to missing name bytes.
  std::memcpy(changed.data() + countAt - 8, &longLength, 4);
  changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(countAt - 4), 300, 'x');
  EXPECT_FALSE(INFO_DEBUG::ReadClassImage(changed.data(), changed.size(), 1, &read, nullptr));
  // A wrong marker or kind.
  changed = image;
  changed[0] = 'X';
  EXPECT_FALSE(INFO_DEBUG::ReadClassImage(changed.data(), changed.size(), 1, &read, nullptr));
  // A boot image without classes, offered to the class reader with a method count of 0.
  const std::vector<uint8_t> boot = INFO_DEBUG::WriteBootImage(kGuid, {});
  EXPECT_FALSE(INFO_DEBUG::ReadClassImage(boot.data(), boot.size(), 0, &read, nullptr));
  EXPECT_GT(log.Warnings(), 0);
}

// Adds nothing to the base, which supplies the folder, the file helpers and the captured log used
// below.
class InfoDebugFileTest : public VM_FILES_TEST {};

TEST_F(InfoDebugFileTest, ClassAndBootFilesInTheByteCodeFolder) {
  // The class index is padded with zeros to four digits.
  EXPECT_EQ(INFO_DEBUG::GetClassPath(7), m_folder + "\\CLSS0007.dbi");
  EXPECT_EQ(INFO_DEBUG::GetBootPath(), m_folder + "\\Boot.dbi");
  const INFO_DEBUG record = Record("a.vs", {{0, 3}});
  ASSERT_TRUE(INFO_DEBUG::WriteClassFile(INFO_DEBUG::GetClassPath(7).c_str(), kGuid, {&record}));
  std::vector<INFO_DEBUG> read;
  ASSERT_TRUE(INFO_DEBUG::ReadClassFile(INFO_DEBUG::GetClassPath(7).c_str(), 1, &read, nullptr));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], record);
  VM_LOG_CAPTURE log;
  // A file that does not exist is an ordinary case: the read fails but logs no warning, unlike a
  // damaged image.
  EXPECT_FALSE(INFO_DEBUG::ReadClassFile(INFO_DEBUG::GetClassPath(8).c_str(), 1, &read, nullptr));
  EXPECT_EQ(log.Warnings(), 0);

  const std::vector<CLASS_DEBUG_INFO> classes = {{"DOOR", {}}};
  ASSERT_TRUE(INFO_DEBUG::WriteBootFile(INFO_DEBUG::GetBootPath().c_str(), kGuid, classes));
  std::vector<CLASS_DEBUG_INFO> readClasses;
  ASSERT_TRUE(INFO_DEBUG::ReadBootFile(INFO_DEBUG::GetBootPath().c_str(), &readClasses, nullptr));
  EXPECT_EQ(readClasses, classes);
}

// Class 0 has two methods, the other two have one each. The debug files written by the test agree
// or disagree with these counts on purpose.
const char* const THREE_CLASSES = R"(
boot 0
class 0 First
  method 0 entry
    4.7
  method 1
    4.7
class 1 Second
  method 0
    4.7
class 2 Third
  method 0
    4.7
)";

TEST_F(InfoDebugFileTest, AClassLoadReadsItsDebugFileWhileTheFlagIsOn) {
  Files(THREE_CLASSES);
  ASSERT_TRUE(VM::CLASS_VM::LoadBoot());
  // The two GUIDs differ so that the current one tells which debug file was taken last.
  const DEBUG_GUID first = {9, 9, 9};
  const DEBUG_GUID other = {7, 7, 7};
  const INFO_DEBUG record = Record("first.vs", {{0, 4}});
  // Two entries for the two methods of class 0, the second without a record.
  WriteFile("CLSS0000.dbi", INFO_DEBUG::WriteClassImage(first, {&record, nullptr}));
  // Class 1 has one method, its file three.
  WriteFile("CLSS0001.dbi", INFO_DEBUG::WriteClassImage(other, {nullptr, nullptr, nullptr}));
  WriteFile("CLSS0002.dbi", INFO_DEBUG::WriteClassImage(other, {nullptr}));
  // A break point at an explicit address keeps it when the others resolve.
  static const uint8_t code[4] = {};
  int32_t line = 0;
  VM::BREAK_POINT_MANAGER::Clear();
  VM::BREAK_POINT_MANAGER::Add("", &line, 0, 0, code);
  // The pool is shared by the whole program, so only the difference from this count means
  // anything.
  const int32_t pooled = INFO_DEBUG::GetPool()->GetAllocatedCount();

  VM::CLASS_VM::SetDebugInfoLoading(true);
  ASSERT_TRUE(VM::CLASS_VM::Load(0));
  EXPECT_EQ(INFO_DEBUG::GetDebugGuid(), first);
  // Blocks keep no records: every record went back to the pool.
  EXPECT_EQ(INFO_DEBUG::GetPool()->GetAllocatedCount(), pooled);
  EXPECT_EQ(VM::BREAK_POINT_MANAGER::GetData(0)->address, code);
  EXPECT_EQ(m_log.Warnings(), 0);

  // A wrong method count: the class loads without debug information.
  ASSERT_TRUE(VM::CLASS_VM::Load(1));
  // The refused file must not replace the GUID either, and the class load itself still succeeds
  // with a single warning.
  EXPECT_EQ(INFO_DEBUG::GetDebugGuid(), first);
  EXPECT_EQ(m_log.Warnings(), 1);

  // With the flag off nothing is read.
  VM::CLASS_VM::SetDebugInfoLoading(false);
  ASSERT_TRUE(VM::CLASS_VM::Load(2));
  EXPECT_EQ(INFO_DEBUG::GetDebugGuid(), first);
  VM::CLASS_VM::SetDebugInfoLoading(true);
  // Read on its own, the same file is taken.
  EXPECT_TRUE(INFO_DEBUG::ReadClassFile(2));
  EXPECT_EQ(INFO_DEBUG::GetDebugGuid(), other);
  // A class without code has no debug information to read.
  EXPECT_FALSE(INFO_DEBUG::ReadClassFile(5));

  // The class file written back from the loaded blocks: empty chunks.
  ASSERT_TRUE(INFO_DEBUG::WriteClassFile(first, 0));
  std::vector<INFO_DEBUG> read;
  ASSERT_TRUE(INFO_DEBUG::ReadClassFile(INFO_DEBUG::GetClassPath(0).c_str(), 2, &read, nullptr));
  EXPECT_EQ(read, std::vector<INFO_DEBUG>(2));
  VM::BREAK_POINT_MANAGER::Clear();
}

TEST_F(InfoDebugFileTest, TheClassTableIsEditedAndGoesThroughTheBootFile) {
  INFO_DEBUG::ClearClasses();
  VM::TYPE_INFO type;
  type.name = "int";
  type.dimensions = {2};
  // The result is the index of the class, not of the attribute: both HERO attributes give 0, and
  // DOOR, added when first named, gives 1.
  EXPECT_EQ(INFO_DEBUG::AddAttribute("m_life", type, "HERO", 1, 2, 0), 0);
  EXPECT_EQ(INFO_DEBUG::AddAttribute("m_mana", type, "HERO", 3, 4, 1), 0);
  EXPECT_EQ(INFO_DEBUG::AddAttribute("m_open", type, "DOOR", 5, 6, 0), 1);
  EXPECT_EQ(INFO_DEBUG::FindOrAddClass("HERO"), 0);
  // An unknown name is appended as a class without attributes, while HERO above is found and not
  // added twice.
  EXPECT_EQ(INFO_DEBUG::FindOrAddClass("KEY"), 2);
  EXPECT_EQ(INFO_DEBUG::GetClassCount(), 3);
  EXPECT_EQ(INFO_DEBUG::FindClass("DOOR"), 1);
  EXPECT_EQ(INFO_DEBUG::FindClass("door"), -1);
  EXPECT_EQ(INFO_DEBUG::FindAttribute(0, "m_mana"), 1);
  EXPECT_EQ(INFO_DEBUG::FindAttribute(0, "m_open"), -1);
  // A class index outside the table is answered with -1, and GetClass below answers one with null.
  EXPECT_EQ(INFO_DEBUG::FindAttribute(9, "m_life"), -1);
  EXPECT_EQ(INFO_DEBUG::GetClass(3), nullptr);
  ASSERT_NE(INFO_DEBUG::GetClass(0), nullptr);
  EXPECT_EQ(INFO_DEBUG::GetClass(0)->attributes[1].word1, 4);
  // Copies are taken because the table is cleared before the boot file is read back into it.
  const std::vector<CLASS_DEBUG_INFO> table = {*INFO_DEBUG::GetClass(0), *INFO_DEBUG::GetClass(1),
                                               *INFO_DEBUG::GetClass(2)};

  ASSERT_TRUE(INFO_DEBUG::WriteBootFile(kGuid));
  INFO_DEBUG::ClearClasses();
  EXPECT_EQ(INFO_DEBUG::GetClassCount(), 0);
  ASSERT_TRUE(INFO_DEBUG::ReadBootFile());
  ASSERT_EQ(INFO_DEBUG::GetClassCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(*INFO_DEBUG::GetClass(i), table[static_cast<size_t>(i)]);
  // Reading the boot file also sets the current GUID, as loading a class file does.
  EXPECT_EQ(INFO_DEBUG::GetDebugGuid(), kGuid);
  INFO_DEBUG::ClearClasses();
}

TEST(InfoDebugPool, RecordsComeFromOnePoolAndGoBack) {
  const int32_t before = INFO_DEBUG::GetPool()->GetAllocatedCount();
  INFO_DEBUG* record = INFO_DEBUG::Create();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(*record, INFO_DEBUG());
  EXPECT_EQ(INFO_DEBUG::GetPool()->GetElementSize(), static_cast<int32_t>(sizeof(INFO_DEBUG)));
  // A long name and a line entry give the record contents of its own before it is destroyed.
  record->sourceName = std::string(100, 'n');
  record->lines.push_back({0, 1});
  EXPECT_EQ(INFO_DEBUG::GetPool()->GetAllocatedCount(), before + 1);
  INFO_DEBUG::Destroy(record);
  // Destroying null is allowed and leaves the count alone, so the pool ends where it began.
  INFO_DEBUG::Destroy(nullptr);
  EXPECT_EQ(INFO_DEBUG::GetPool()->GetAllocatedCount(), before);
}

}  // namespace
}  // namespace VYN
