// The readers of BOOT.BTC and CLSS%04d.BTC on small and damaged files.

#include <cstring>

#include "KernelCore/Sources/Stream/MemStream.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::VM {
namespace {

using BYTE_CODE_FILE_TEST = TEST::VM_FILES_TEST;

// Class 1 is the boot class and shares the block of method 0 with class 0, so the tests that
// expect class 1 to load read class 0 first. The stack size, the header word 5 and the engine id
// 1234 are checked again below; changing them here means changing those checks.
const char* const TWO = R"(
boot 1 stack 4096 word 5
class 0 Base
  statics 4
  ctor
    59.38 i32 1
  dtor
    59.38 i32 2
  method 0 entry
    59.38 i32 7
class 1 Derived
  parent 0
  method 0 shared 0.0 entry
  method 2
    59.24 i16 1
  event 40 2
  engine 1234
)";

// Overwrites four bytes in place, so the image keeps its length. The copy also works at unaligned
// offsets such as 34 and 42. There is no bounds check: at + 4 must lie within the image.
void PutInt(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  std::memcpy(bytes.data() + at, &value, 4);
}

// Taking the bytes by value keeps them alive for as long as the stream reads them, and callers can
// pass a temporary.
bool ReadBoot(std::vector<uint8_t> bytes) {
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  return CLASS_VM::ReadBootFile(stream);
}

// The record comes from the table that the boot file creates, so a boot image must have been read
// before.
bool ReadClass(int32_t index, std::vector<uint8_t> bytes) {
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  return CLASS_VM::ReadClassFile(CLASS_VM::GetClass(index), stream);
}

TEST_F(BYTE_CODE_FILE_TEST, AWrongVersionIsRefusedBeforeAnyHeaderValueApplies) {
  TEST::BYTE_CODE_ASSEMBLER::OUTPUT out = Assemble(TWO);
  std::vector<uint8_t> boot = out.boot;
  // The stack size at 8 lies before the version at 44, so the reader has already passed it when it
  // refuses. The defaults checked below show that it holds header values back until the checks
  // succeed.
  PutInt(boot, 44, 2);
  EXPECT_FALSE(ReadBoot(boot));
  EXPECT_EQ(CLASS_VM::GetBootClassIndex(), -1);
  EXPECT_EQ(CLASS_VM::GetDefaultStackSize(), CLASS_VM::DEFAULT_STACK_SIZE);
  EXPECT_EQ(CLASS_VM::GetClassCount(), 0);
  EXPECT_GT(m_log.Warnings(), 0);
  // A wrong marker and an impossible stack size are refused the same way.
  boot = out.boot;
  boot[12] = 'X';
  EXPECT_FALSE(ReadBoot(boot));
  boot = out.boot;
  PutInt(boot, 8, -1);
  EXPECT_FALSE(ReadBoot(boot));
  EXPECT_EQ(CLASS_VM::GetDefaultStackSize(), CLASS_VM::DEFAULT_STACK_SIZE);
  // The unpatched image is accepted last, which ties the refusals above to the patched bytes and
  // shows that they left nothing in the way.
  EXPECT_TRUE(ReadBoot(out.boot));
  EXPECT_EQ(CLASS_VM::GetBootClassIndex(), 1);
  EXPECT_EQ(CLASS_VM::GetDefaultStackSize(), 4096);
}

TEST_F(BYTE_CODE_FILE_TEST, EveryTruncationIsRefusedAndChangesNothing) {
  TEST::BYTE_CODE_ASSEMBLER::OUTPUT out = Assemble(TWO);
  // Runs from an empty stream to one missing only its last byte. Both the class table and the
  // block hash must be empty after each refusal.
  for (size_t n = 0; n < out.boot.size(); ++n) {
    std::vector<uint8_t> cut(out.boot.begin(), out.boot.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_FALSE(ReadBoot(cut)) << n;
    ASSERT_EQ(CLASS_VM::GetClassCount(), 0) << n;
    ASSERT_EQ(BYTE_CODE_HTBL::GetCount(), 0) << n;
  }
  ASSERT_TRUE(ReadBoot(out.boot));
  ASSERT_TRUE(ReadClass(0, out.classes[0]));
  // Taken after class 0 is in, so every cut of class 1 must bring the count back to this value:
  // blocks read before the cut may not linger.
  const int32_t blocks = BYTE_CODE_HTBL::GetCount();
  const std::vector<uint8_t>& section = out.classes[1];
  for (size_t n = 0; n < section.size(); ++n) {
    std::vector<uint8_t> cut(section.begin(), section.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_FALSE(ReadClass(1, cut)) << n;
    ASSERT_FALSE(CLASS_VM::GetClass(1)->IsLoaded()) << n;
    ASSERT_EQ(CLASS_VM::GetClass(1)->GetInfo(), nullptr) << n;
    ASSERT_EQ(BYTE_CODE_HTBL::GetCount(), blocks) << n;
  }
  // After all those refusals the same record still loads from the whole section.
  EXPECT_TRUE(ReadClass(1, section));
  EXPECT_EQ(CLASS_VM::GetClass(1)->GetInfo()->GetEngineClassId(), 1234);
}

TEST_F(BYTE_CODE_FILE_TEST, AbsentEntriesStayEmpty) {
  // Two entries: the first with present byte 2, the second a root class.
  TEST::BYTE_CODE_ASSEMBLER::OUTPUT out = Assemble("class 0 Only\n  method 0 entry\n    4.9\n");
  // The first 76 bytes end with the class count at 72. The count becomes 2, a lone byte 2 forms
  // the absent entry, and the original entry follows it, now as class 1.
  std::vector<uint8_t> boot(out.boot.begin(), out.boot.begin() + 76);
  PutInt(boot, 72, 2);
  boot.push_back(2);
  boot.insert(boot.end(), out.boot.begin() + 76, out.boot.end());
  // The size field at 48 covers what lies between offset 52 and the closing 8 bytes, so it has to
  // grow with the inserted byte.
  PutInt(boot, 48, static_cast<int32_t>(boot.size()) - 52 - 8);
  ASSERT_TRUE(ReadBoot(boot));
  ASSERT_EQ(CLASS_VM::GetClassCount(), 2);
  // An absent entry still takes up its index, so later classes keep their numbers; its own record
  // stays at -1 without a GUID.
  EXPECT_EQ(CLASS_VM::GetClass(0)->GetClassIndex(), -1);
  EXPECT_FALSE(CLASS_VM::GetClass(0)->GetGuid().IsSet());
  EXPECT_EQ(CLASS_VM::GetClass(1)->GetClassIndex(), 1);
  EXPECT_TRUE(CLASS_VM::GetClass(1)->GetGuid().IsSet());
}

TEST_F(BYTE_CODE_FILE_TEST, ParentsOutsideTheTableOrInACycleRefuseTheBoot) {
  // In order: a cycle of two, a class that is its own parent, a parent past the end, a negative
  // one, and a cycle between classes 1 and 2. The last cannot be found by following class 0 alone,
  // so each class needs its own check.
  const char* const cases[] = {
      "class 0 A\n  parent 1\nclass 1 B\n  parent 0\n",
      "class 0 A\n  parent 0\n",
      "class 0 A\n  parent 2\nclass 1 B\n",
      "class 0 A\n  parent -2\n",
      "class 0 A\nclass 1 B\n  parent 2\nclass 2 C\n  parent 1\n",
  };
  for (const char* description : cases) {
    EXPECT_FALSE(ReadBoot(Assemble(description).boot)) << description;
    EXPECT_EQ(CLASS_VM::GetClassCount(), 0) << description;
  }
}

TEST_F(BYTE_CODE_FILE_TEST, SizesBeyondTheHeaderTotalsRefuseTheBoot) {
  TEST::BYTE_CODE_ASSEMBLER::OUTPUT out = Assemble(TWO);
  const struct {
    size_t at;
    int32_t value;
  } cases[] = {{56, 0}, {60, 0}, {64, 1}, {68, 4}};
  for (const auto& c : cases) {
    std::vector<uint8_t> boot = out.boot;
    PutInt(boot, c.at, c.value);
    EXPECT_FALSE(ReadBoot(boot)) << c.at;
    EXPECT_EQ(CLASS_VM::GetClassCount(), 0);
  }
  // Totals the section cannot hold would size the pools and buffers from
  // nothing but a number: refused too.
  const struct {
    size_t at;
    int32_t value;
  } huge[] = {{56, 3}, {60, 0x7FFFFFF0}, {64, 0x01000000}, {68, 0x7FFFFFF0}};
  for (const auto& c : huge) {
    std::vector<uint8_t> boot = out.boot;
    PutInt(boot, c.at, c.value);
    EXPECT_FALSE(ReadBoot(boot)) << c.at;
  }
  // Larger totals within those bounds are accepted (the buffers are then not
  // filled).
  std::vector<uint8_t> boot = out.boot;
  // The allocator takes its size from the header total, not from the sum over the classes: 64 is
  // accepted although the program declares only 4 bytes.
  PutInt(boot, 60, 64);
  EXPECT_TRUE(ReadBoot(boot));
  EXPECT_EQ(STATIC_ALLOCATOR::Get()->GetSize(), 64);
}

TEST_F(BYTE_CODE_FILE_TEST, StaticCodeWithoutStaticDataGetsItsStaticsRecord) {
  TEST::BYTE_CODE_ASSEMBLER::OUTPUT out = Assemble("class 0 A\n  ctor\n    59.11\n  dtor\n    59.2\n");
  ASSERT_TRUE(ReadBoot(out.boot));
  // The class declares no static bytes, but its constructor and destructor are listed in the
  // statics record, so the record must exist with size 0.
  CLASS_VM_STATICS* statics = CLASS_VM::GetClass(0)->GetStatics();
  ASSERT_NE(statics, nullptr);
  EXPECT_EQ(statics->m_staticDataSize, 0);
  EXPECT_EQ(statics->m_constructors.size(), 1u);
  EXPECT_EQ(statics->m_destructors.size(), 1u);
}

TEST_F(BYTE_CODE_FILE_TEST, ClassSectionLayoutAndItsChecks) {
  TEST::BYTE_CODE_ASSEMBLER::OUTPUT out = Assemble(TWO);
  ASSERT_TRUE(ReadBoot(out.boot));
  // E = 0: "ENDOFILE" and "CE" follow the event count directly.
  const std::vector<uint8_t>& base = out.classes[0];
  // Guards the subtraction below, which would point before the buffer if the section were shorter
  // than 14 bytes.
  ASSERT_GE(base.size(), 14u);
  // Four zero bytes of event count, eight of ENDOFILE and two of CE make 14. The explicit length
  // is needed because the text starts with zeros.
  EXPECT_EQ(std::memcmp(base.data() + base.size() - 14, "\0\0\0\0ENDOFILECE", 14), 0);
  ASSERT_TRUE(ReadClass(0, base));
  EXPECT_EQ(CLASS_VM::GetClass(0)->GetInfo()->GetEngineClassId(), -1);
  EXPECT_EQ(CLASS_VM::GetClass(0)->GetInfo()->GetDescriptor(), nullptr);
  // The marker is not compared; the tags and the version are.
  std::vector<uint8_t> section = out.classes[1];
  section[2] = 'Q';
  EXPECT_TRUE(ReadClass(1, section));
  // Empties the record again, so the final check can tell that none of the damaged sections
  // loaded.
  CLASS_VM::Unload(1);
  section = out.classes[1];
  PutInt(section, 34, 3);
  EXPECT_FALSE(ReadClass(1, section));
  section = out.classes[1];
  section[26] = 'X';
  EXPECT_FALSE(ReadClass(1, section));
  // A method count that the data cannot hold is refused before allocation.
  section = out.classes[1];
  PutInt(section, 42, 0x7FFFFFFF);
  EXPECT_FALSE(ReadClass(1, section));
  EXPECT_FALSE(CLASS_VM::GetClass(1)->IsLoaded());
}

TEST_F(BYTE_CODE_FILE_TEST, WritersPatchTheBodySize) {
  CLASS_VM::AllocateToolTable(0);
  KCORE::MEM_STREAM empty;
  ASSERT_TRUE(CLASS_VM::WriteBootSection(empty, 0, 16384));
  int32_t body = 0;
  std::memcpy(&body, empty.GetBuffer() + 48, 4);
  EXPECT_EQ(body, 24);
  // The 84 bytes are 52 up to the end of the size field, a body of 24 and a closing tag of 8.
  EXPECT_EQ(empty.GetSize(), 84);
  TEST::BYTE_CODE_ASSEMBLER::OUTPUT out = Assemble(TWO);
  std::memcpy(&body, out.classes[1].data() + 38, 4);
  // In a class section the body starts at 42, after its size field, and the last 10 bytes are
  // ENDOFILECE; neither part is counted.
  EXPECT_EQ(body, static_cast<int32_t>(out.classes[1].size()) - 42 - 10);
  // The boot class can be changed in place; the first header word is read.
  WriteFile("BOOT.BTC", out.boot);
  EXPECT_EQ(CLASS_VM::ReadBootHeaderWord(), 5);
  // Works on the file on disk, so the file is written first. Loading then gives class 0 instead of
  // the 1 from the description.
  EXPECT_TRUE(CLASS_VM::SetBootClassInFile(0));
  ASSERT_TRUE(CLASS_VM::LoadBoot());
  EXPECT_EQ(CLASS_VM::GetBootClassIndex(), 0);
}

TEST_F(BYTE_CODE_FILE_TEST, WritersOverTheToolTableProduceFilesTheReadersLoad) {
  // The compiler side: tool records, registered blocks, the file writers.
  CLASS_VM::AllocateToolTable(1);
  CLASS_VM* tool = CLASS_VM::CreateToolClass(0, VYN_STRING("Tool"));
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(CLASS_VM::FindToolClassByName(VYN_STRING("Tool")), tool);
  const uint8_t code[8] = {59, 38, 0, 0, 9, 0, 0, 0};
  BYTE_CODE* block = BYTE_CODE::Create(true, code, 8, 0, false);
  // A permanent block is not freed when its last method lets go of it; here it lasts until the
  // registry is destroyed.
  block->SetPermanent(true);
  // One record is enough for method 3, because the number is a label to search for and not a
  // position.
  tool->GetInfo()->AllocateMethods(1);
  CLASS_VM::SetMethodCode(tool, 3, VYN_STRING("Run"), block);
  tool->GetInfo()->GetMethod(3, false, 0)->SetFlags(METHOD_VM::FLAG_INLINE | METHOD_VM::FLAG_ENTRY);
  ASSERT_TRUE(CLASS_VM::WriteBootFile(0, 2048));
  ASSERT_TRUE(CLASS_VM::WriteClassFile(0));
  ASSERT_TRUE(CLASS_VM::WriteMapFiles());
  // The tool records and blocks go before loading, so everything checked afterwards comes from the
  // files.
  CLASS_VM::FreeToolTable();
  BYTE_CODE::DestroyRegistry();
  ASSERT_TRUE(CLASS_VM::LoadBoot());
  ASSERT_TRUE(CLASS_VM::Load(0));
  METHOD_VM* run = CLASS_VM::GetEntryMethod(CLASS_VM::GetClass(0));
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->GetNumber(), 3);
  EXPECT_EQ(std::memcmp(run->GetBlock()->GetData(), code, 8), 0);
  ASSERT_TRUE(MAP_FILE::Instance().Load(MAP_FILE::GetMapPath().GetBuffer()));
  EXPECT_EQ(CLASS_VM::GetName(CLASS_VM::GetClass(0)), "Tool");
  // The loaded record is named after its number; the name Run given on the tool side does not come
  // back, unlike the class name.
  EXPECT_EQ(run->GetName(), "Meth_3");
}

TEST_F(BYTE_CODE_FILE_TEST, ARefusedFileIsNamedInItsWarning) {
  // Each file cut in its middle, the others whole: the warning of the
  // refusal names the file that was cut.
  struct CASE {
    const char* file;
    int32_t classIndex;  // -1: the boot file
  };
  const CASE cases[] = {{"BOOT.BTC", -1}, {"CLSS0000.BTC", 0}, {"CLSS0001.BTC", 1}};
  const TEST::BYTE_CODE_ASSEMBLER::OUTPUT out = Assemble(TWO);
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile("BOOT.BTC", out.boot);
    WriteFile("CLSS0000.BTC", out.classes.at(0));
    WriteFile("CLSS0001.BTC", out.classes.at(1));
    const std::vector<uint8_t>& whole = c.classIndex < 0 ? out.boot : out.classes.at(c.classIndex);
    // Replaces the whole file written just above with its first half, leaving the other two
    // intact.
    WriteFile(c.file, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
    // Only warnings from the loads that follow may count.
    m_log.Clear();
    if (c.classIndex < 0) {
      EXPECT_FALSE(CLASS_VM::LoadBoot());
    } else {
      // The class table has to exist before a class can be loaded, so here the boot file must
      // succeed.
      ASSERT_TRUE(CLASS_VM::LoadBoot());
      EXPECT_FALSE(CLASS_VM::Load(c.classIndex));
    }
    EXPECT_TRUE(m_log.Contains(c.file));
    // The stores are static, so each round has to empty them for the next.
    TEST::FreeMachineStores();
  }
}

}  // namespace
}  // namespace VYN::VM
