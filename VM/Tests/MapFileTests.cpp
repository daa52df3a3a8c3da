// The byte-code map: binary and text forms, fallbacks, damaged maps.

#include <cstring>
#include <fstream>
#include <sstream>

#include "KernelCore/Sources/Stream/MemStream.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::VM {
namespace {

using MAP_FILE_TEST = TEST::VM_FILES_TEST;

// Builds a one-class map in memory and compares its text form byte for byte, so any change to
// separators, order or line ends fails here.
TEST_F(MAP_FILE_TEST, TextFormListsEveryClassAndMethod) {
  MAP_FILE map;
  const int32_t a = map.AddClass(VYN_STRING("A"));
  map.AddMethod(a, 0, VYN_STRING("Init"));
  map.AddMethod(a, 4, VYN_STRING("Run"));
  ASSERT_TRUE(map.WriteText(PathOf("Bytecode_map.txt").c_str()));
  // Binary mode keeps the \r\n pairs as written; a text-mode read on Windows would turn them into
  // \n and break the comparison.
  std::ifstream file(PathOf("Bytecode_map.txt"), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "Nbr Classes 1\r\nClass: A\r\nNbr Methods 2\r\n\t0::0\tInit\r\n\t0::4\tRun\r\n");
  // Names are counted without terminators: "A", "Init" and "Run" give 1 + 4 + 3 = 8.
  EXPECT_EQ(map.GetNamesSize(), 1 + 4 + 3);
}

TEST_F(MAP_FILE_TEST, NamesComeFromTheMapOrFallBackToNumbers) {
  MAP_FILE source;
  source.AddClass(VYN_STRING("First"));
  const int32_t second = source.AddClass(VYN_STRING("Second"));
  source.AddMethod(second, 12, VYN_STRING("Go"));
  // A separate object writes the file, so the shared instance stays unloaded until its own Load.
  ASSERT_TRUE(source.Write(MAP_FILE::GetMapPath().GetBuffer()));
  MAP_FILE& map = MAP_FILE::Instance();
  EXPECT_FALSE(map.IsLoaded());
  ASSERT_TRUE(map.Load(MAP_FILE::GetMapPath().GetBuffer()));
  EXPECT_EQ(map.GetClassName(1), "Second");
  EXPECT_EQ(map.GetMethodName(1, 12), "Go");
  // A class without methods names none of them; beyond the map, numbers.
  EXPECT_EQ(map.GetMethodName(0, 12), "");
  // Two classes take indexes 0 and 1, so 2 is the first index past the end.
  EXPECT_EQ(map.GetClassName(2), "CLASS_2");
  EXPECT_EQ(map.GetMethodName(7, 3), "Meth_3");
  EXPECT_EQ(map.GetClassName(-1), "CLASS_-1");
  EXPECT_EQ(map.FindClass(VYN_STRING("Second")), 1);
  EXPECT_EQ(map.FindClass(VYN_STRING("Third")), -1);
  // The instance outlives this test, so it is emptied again before leaving.
  map.Clear();
  EXPECT_FALSE(map.IsLoaded());
}

TEST_F(MAP_FILE_TEST, DamagedOrMissingMapsLeaveTheMapAsItWas) {
  MAP_FILE source;
  const int32_t c = source.AddClass(VYN_STRING("Kept"));
  source.AddMethod(c, 1, VYN_STRING("One"));
  KCORE::MEM_STREAM good;
  source.Write(good);
  std::vector<uint8_t> bytes(good.GetBuffer(), good.GetBuffer() + good.GetSize());
  MAP_FILE map;
  {
    // The undamaged bytes must load first, since the later checks need "Kept" in the map.
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(map.Read(stream));
  }
  // The map is captured by reference and reused, so a refused read that altered the class name
  // would show at once.
  auto refused = [&map](std::vector<uint8_t> damaged) {
    KCORE::MEM_STREAM stream(damaged.data(), static_cast<int32_t>(damaged.size()));
    return !map.Read(stream) && map.GetClassName(0) == "Kept";
  };
  // Tries each proper prefix, from the empty stream to one byte short.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_TRUE(refused(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)))) << n;
  const int32_t huge = 0x40000000;
  for (size_t at : {size_t(0), size_t(4), size_t(12), size_t(20)}) {
    // A fresh copy each time keeps the damage to one four-byte value.
    std::vector<uint8_t> damaged = bytes;
    std::memcpy(damaged.data() + at, &huge, 4);
    EXPECT_TRUE(refused(damaged)) << at;
  }
  EXPECT_FALSE(MAP_FILE::Instance().Load(PathOf("none.map").c_str()));
  EXPECT_TRUE(m_log.Contains("Cant read bytecode map file"));
  // The map's own path, made with the data's backslashes, is said as the
  // file system spells it.
  EXPECT_FALSE(MAP_FILE::Instance().Load(MAP_FILE::GetMapPath().GetBuffer()));
  // The full path is matched because the log already holds the message for none.map.
  EXPECT_TRUE(m_log.Contains(std::string("Cant read bytecode map file ") + CLASS_VM::GetByteCodeFolder() +
                             "/Bytecode.map"));
}

}  // namespace
}  // namespace VYN::VM
