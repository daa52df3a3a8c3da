// The packed byte-code file: group 0 at open, background group reads
// through the files manager, shared members, unloading a group.

#include <cstring>

#include "KernelCom/Sources/File/FilesManager.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::VM {
namespace {

using PACKED_FILE_TEST = TEST::VM_FILES_TEST;

// Group 0 (id 0) holds Boot; group 1 (id 1) holds Menu with its helper
// Tools; group 2 (id 3) holds Scene, which needs Tools too; group 3 (id 4)
// is resident.
const char* const PROGRAM = R"(
boot 0
class 0 Boot
  method 0 entry
    4.9
class 1 Menu
  method 0 entry
    4.7
class 2 Tools
  method 1
    59.11
class 3 Scene
  method 0 entry
    59.12
class 4 Always
  method 0
    59.13
group 0 0
group 1 1 2
group 3 3 2
group 4 resident 4
)";

int32_t PumpUntil(const std::function<bool()>& done) {
  int32_t steps = 0;
  while (!done() && steps < 1000) {
    FILES_MANAGER::Update();
    ++steps;
  }
  return steps;
}

TEST_F(PACKED_FILE_TEST, OpeningReadsGroupZeroOnlyAndOtherGroupsOnDemand) {
  Packed(PROGRAM);
  BYTE_CODE_PACKED_FILE::SetForcedPackedMode(true);
  ASSERT_TRUE(CLASS_VM::LoadBoot());
  EXPECT_TRUE(BYTE_CODE_PACKED_FILE::IsPackedMode());
  EXPECT_TRUE(CLASS_VM::GetClass(0)->IsLoaded());
  EXPECT_TRUE(CLASS_VM::GetClass(0)->HasFlag(CLASS_VM::FLAG_GROUP_HEAD));
  for (int32_t i = 1; i < 5; ++i) EXPECT_FALSE(CLASS_VM::GetClass(i)->IsLoaded()) << i;
  // Loading Menu reads its group now: Menu and Tools, Tools held by it.
  ASSERT_TRUE(CLASS_VM::Load(1));
  EXPECT_TRUE(CLASS_VM::GetClass(2)->IsLoaded());
  EXPECT_EQ(CLASS_VM::GetClass(2)->GetUseCount(), 1);
  EXPECT_EQ(CLASS_VM::GetClass(1)->GetUseCount(), 0);
  // Scene's group skips Tools (already loaded) and only counts a use.
  BYTE_CODE* tools = CLASS_VM::GetClass(2)->GetInfo()->GetMethod(1, false, 2)->GetBlock();
  ASSERT_TRUE(CLASS_VM::Load(3));
  EXPECT_EQ(CLASS_VM::GetClass(2)->GetInfo()->GetMethod(1, false, 2)->GetBlock(), tools);
  EXPECT_EQ(CLASS_VM::GetClass(2)->GetUseCount(), 2);
  // A class without a group of its own cannot be loaded in packed mode.
  CLASS_VM::Unload(2);
  EXPECT_FALSE(CLASS_VM::Load(2));
}

TEST_F(PACKED_FILE_TEST, APrefetchReadsInTheBackgroundAndTheLoadParsesLater) {
  Packed(PROGRAM);
  ASSERT_TRUE(CLASS_VM::LoadBoot());
  BYTE_CODE_PACKED_FILE& packed = BYTE_CODE_PACKED_FILE::Instance();
  const VYN_STRING menu(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(1).c_str());
  ASSERT_TRUE(packed.PrefetchClass(menu));
  BYTE_CODE_GROUP& group = packed.GetEntry(1).group;
  EXPECT_NE(group.m_pending, nullptr);
  // Asking again while the read is pending starts nothing new.
  m_log.Clear();
  EXPECT_TRUE(packed.PrefetchClass(menu));
  EXPECT_TRUE(m_log.Contains("already requested"));
  PumpUntil([&] { return group.m_pending == nullptr; });
  EXPECT_TRUE(group.m_flags & BYTE_CODE_GROUP::FLAG_DATA_READ);
  EXPECT_NE(group.m_buffer, nullptr);
  // Arrived but not parsed until the class is needed.
  EXPECT_FALSE(CLASS_VM::GetClass(1)->IsLoaded());
  m_log.Clear();
  ASSERT_TRUE(CLASS_VM::Load(1));
  EXPECT_FALSE(m_log.Contains("read now"));
  EXPECT_EQ(group.m_buffer, nullptr);
  EXPECT_TRUE(packed.PrefetchClass(menu));
  // Unknown GUIDs answer true with a warning.
  EXPECT_TRUE(packed.PrefetchClass(VYN_STRING("00000000-0000-0000-0000-0000000000AA")));
}

TEST_F(PACKED_FILE_TEST, UnloadingTheMainClassReleasesTheMembers) {
  Packed(PROGRAM);
  ASSERT_TRUE(CLASS_VM::LoadBoot());
  ASSERT_TRUE(CLASS_VM::Load(1));
  ASSERT_TRUE(CLASS_VM::Load(4));
  EXPECT_TRUE(CLASS_VM::GetClass(4)->HasFlag(CLASS_VM::FLAG_RESIDENT));
  CLASS_VM::Unload(1);
  EXPECT_EQ(CLASS_VM::GetClass(2)->GetUseCount(), 0);
  EXPECT_TRUE(CLASS_VM::GetClass(2)->HasFlag(CLASS_VM::FLAG_QUEUED));
  for (int32_t pass = 0; pass < 101; ++pass) CLASS_VM::UnloadPass();
  EXPECT_FALSE(CLASS_VM::GetClass(2)->IsLoaded());
  EXPECT_EQ(BYTE_CODE_PACKED_FILE::Instance().GetEntry(1).group.m_flags & BYTE_CODE_GROUP::FLAG_LOADED, 0u);
  // The group reads again when its class is needed again.
  ASSERT_TRUE(CLASS_VM::Load(1));
  EXPECT_TRUE(CLASS_VM::GetClass(2)->IsLoaded());
}

TEST_F(PACKED_FILE_TEST, DamagedFilesAreRefused) {
  TEST::BYTE_CODE_ASSEMBLER::OUTPUT out = Assemble(PROGRAM);
  const size_t table = 10 + out.boot.size() + 16;
  auto put = [](std::vector<uint8_t>& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); };
  struct CASE {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const CASE cases[] = {
      {"no groups", [&](std::vector<uint8_t>& b) { put(b, table, 0); }},
      {"group beyond the file", [&](std::vector<uint8_t>& b) { put(b, table + 4 + 4, 1 << 20); }},
      {"negative size", [&](std::vector<uint8_t>& b) { put(b, table + 4 + 8, -5); }},
      {"boot refused", [&](std::vector<uint8_t>& b) { put(b, 10 + 44, 9); }},
      {"group count beyond the file", [&](std::vector<uint8_t>& b) { put(b, table, 1000000); }},
      {"group 0 framing cut", [&](std::vector<uint8_t>& b) { put(b, table + 4 + 8, 12); }},
  };
  for (const CASE& c : cases) {
    std::vector<uint8_t> bytes = out.packed;
    c.damage(bytes);
    WriteFile("BYTECODE.BTC", bytes);
    EXPECT_FALSE(CLASS_VM::LoadBoot()) << c.name;
    EXPECT_FALSE(BYTE_CODE_PACKED_FILE::IsPackedMode()) << c.name;
    TEST::FreeMachineStores();
  }
  // A class section that does not read is skipped by its size: the next
  // member of the group is still read.
  std::vector<uint8_t> bytes = out.packed;
  int32_t groupOffset = 0;
  std::memcpy(&groupOffset, bytes.data() + table + 4 + 12 + 4, 4);
  // Group 1: "BCG_START", resident, n, 2 indexes, tag, count, then the first
  // section's start tag and size: damage Menu's version.
  const size_t section = static_cast<size_t>(groupOffset) + 9 + 1 + 4 + 8 + 22 + 4 + 19 + 4;
  put(bytes, section + 34, 7);
  WriteFile("BYTECODE.BTC", bytes);
  ASSERT_TRUE(CLASS_VM::LoadBoot());
  EXPECT_FALSE(CLASS_VM::Load(1));
  EXPECT_TRUE(CLASS_VM::GetClass(2)->IsLoaded());
}

TEST_F(PACKED_FILE_TEST, AWaitForAGroupWhoseReadFailsEnds) {
  Packed(PROGRAM);
  ASSERT_TRUE(CLASS_VM::LoadBoot());
  // The file shrinks under the machine: the group's range is gone.
  TEST::BYTE_CODE_ASSEMBLER::OUTPUT out = Assemble(PROGRAM);
  int32_t offset = 0;
  std::memcpy(&offset, out.packed.data() + 10 + out.boot.size() + 16 + 4 + 12 + 4, 4);
  ASSERT_EQ(::truncate(PathOf("BYTECODE.BTC").c_str(), offset + 4), 0);
  m_log.Clear();
  EXPECT_FALSE(CLASS_VM::Load(1));
  EXPECT_TRUE(m_log.Contains("its read failed"));
  EXPECT_EQ(BYTE_CODE_PACKED_FILE::Instance().GetEntry(1).group.m_pending, nullptr);
}

}  // namespace
}  // namespace VYN::VM
