// Values passed by reference: the reader hands a method the address a
// script gave only when script memory holds the whole value there.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "KernelCore/Sources/Tools/VynTypes.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"
#include "VM/Sources/Interpreter/EngineCall.h"
#include "VM/Sources/Interpreter/Interpreter.h"

namespace VYN {
namespace {

// A script block of 32 bytes inside a larger engine block: the bytes after
// it are engine memory a script never reaches.
struct OUT_BLOCKS {
  alignas(16) uint8_t bytes[48];
};

uint32_t WordOf(const void* address) { return P32<const uint8_t>(static_cast<const uint8_t*>(address)).Raw(); }

TEST(ArgumentReader, AValuePassedByReferenceLiesWhollyInScriptMemory) {
  static OUT_BLOCKS memory;
  constexpr int32_t SCRIPT_BYTES = 32;
  const TEST::SCRIPT_MEMORY_BLOCK script(memory.bytes, SCRIPT_BYTES);
  struct CASE {
    const char* name;
    int32_t offset;  // of the address in the block; -1: none
    int32_t bytes;   // the value's width
    bool taken;
  };
  const CASE cases[] = {
      {"a float at the start", 0, 4, true},
      {"a float in the last word", SCRIPT_BYTES - 4, 4, true},
      {"a float over the end", SCRIPT_BYTES - 2, 4, false},
      {"a float past the end", SCRIPT_BYTES, 4, false},
      {"a vector in the last 12 bytes", SCRIPT_BYTES - 12, 12, true},
      {"a vector in the last word", SCRIPT_BYTES - 4, 12, false},
      {"a quaternion one byte over", SCRIPT_BYTES - 15, 16, false},
      {"a byte in the last byte", SCRIPT_BYTES - 1, 1, true},
      {"no address", -1, 4, false},
  };
  TEST::LOG_CAPTURE log;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    const uint32_t word = c.offset < 0 ? 0 : WordOf(memory.bytes + c.offset);
    KSERV::ARGUMENT_READER reader(&word);
    auto* got = reader.Pointer<uint8_t>(c.bytes);
    EXPECT_EQ(static_cast<void*>(got), c.taken ? memory.bytes + c.offset : nullptr);
    EXPECT_EQ(reader.GetOffset(), 4);
    // A refused address is a warning; an absent one is not.
    EXPECT_EQ(log.Warnings(), c.taken || c.offset < 0 ? 0 : 1);
  }
  // A vector's pointer asks for its 12 bytes.
  const uint32_t last = WordOf(memory.bytes + SCRIPT_BYTES - 8);
  EXPECT_EQ(KSERV::ARGUMENT_READER(&last).VectorPointer(), nullptr);
}

// Script memory is packed: a number passed by reference (a float after a
// bool in a script's attributes) may lie at any address. A method writes
// and reads it through the reader's pointer whatever its alignment.
TEST(ArgumentReader, ANumberPassedByReferenceMayLieAtAnyAddress) {
  static OUT_BLOCKS memory;
  const TEST::SCRIPT_MEMORY_BLOCK script(memory.bytes, 32);
  for (const int32_t offset : {1, 2, 3, 5}) {
    SCOPED_TRACE(offset);
    uint8_t* at = memory.bytes + offset;
    const uint32_t words[3] = {WordOf(at), WordOf(at), WordOf(at)};
    KSERV::ARGUMENT_READER reader(words);
    auto* number = reader.Pointer<float>();
    ASSERT_NE(number, nullptr);
    *number = 2.5f;
    float stored = 0.0f;
    std::memcpy(&stored, at, sizeof stored);
    EXPECT_EQ(stored, 2.5f);
    EXPECT_EQ(static_cast<float>(*number), 2.5f);
    auto* count = reader.Pointer<int32_t>();
    ASSERT_NE(count, nullptr);
    *count = -7;
    EXPECT_EQ(static_cast<int32_t>(*count), -7);
    auto* vector = reader.VectorPointer();
    ASSERT_NE(vector, nullptr);
    vector[0] = 1.0f;
    vector[2] = 3.0f;
    const float sum = vector[0] + vector[2];
    EXPECT_EQ(sum, 4.0f);
  }
}

// The warning names the script and the engine method it was calling.
TEST(ArgumentReader, TheWarningNamesTheScriptAndTheMethod) {
  static OUT_BLOCKS memory;
  const uint32_t word = WordOf(memory.bytes);
  TEST::LOG_CAPTURE log;
  std::string name;
  {
    VM::INTERPRETER thread(64);
    thread.SetName("Door::Open");
    name = thread.GetName().GetBuffer();
    const VM::ENGINE_CALL call(thread, 2345, 21);
    EXPECT_EQ(KSERV::ARGUMENT_READER(&word).Pointer<float>(3), nullptr);
  }
  EXPECT_TRUE(log.Contains("Script " + name + ", engine class 2345, method 21 : ")) << name;
  log.Clear();
  EXPECT_EQ(KSERV::ARGUMENT_READER(&word).Pointer<float>(), nullptr);
  EXPECT_TRUE(log.Contains("An engine method called by the engine"));
}

// A reference argument of a given class: an object of that class or of one
// deriving from it is taken; a zero word is none, not refused; an object of
// another class or a word that names no object is none, refused, with one
// warning naming the call.
TEST(ArgumentReader, AReferenceOfAClassTakesThatClassOrNoneWithOneWarning) {
  KSERV::DEVICE_OBSERVER::GetDescriptor()->Init();
  KSERV::OBJECT_OBSERVER::GetDescriptor()->Init();
  const COM_INSTANCE device(KSERV::DEVICE_OBSERVER::GetDescriptor()->CreateInstance());
  const COM_INSTANCE object(KSERV::OBJECT_OBSERVER::GetDescriptor()->CreateInstance());
  static OUT_BLOCKS memory;
  struct ROW {
    const char* name;
    uint32_t word;
    int32_t classId;
    bool taken;
    bool refused;
    int warnings;
  };
  const ROW rows[] = {
      {"an object of the class", WordOf(device.GetHandle()), KSERV::DEVICE_OBSERVER::CLASS_ID, true, false, 0},
      {"an object of a derived class", WordOf(device.GetHandle()), KCOM::CLASS_ID_COMMUNICATOR, true, false, 0},
      {"no object", 0, KSERV::DEVICE_OBSERVER::CLASS_ID, false, false, 0},
      {"an object of another class", WordOf(object.GetHandle()), KSERV::DEVICE_OBSERVER::CLASS_ID, false, true, 1},
      {"a word that names no object", WordOf(memory.bytes), KSERV::DEVICE_OBSERVER::CLASS_ID, false, true, 1},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.name);
    TEST::LOG_CAPTURE log;
    bool refused = !row.refused;
    const COM_INSTANCE taken = KSERV::ARGUMENT_READER(&row.word).ObjectOfClass(row.classId, &refused);
    EXPECT_EQ(taken.GetHandle(), row.taken ? device.GetHandle() : nullptr);
    EXPECT_EQ(refused, row.refused);
    EXPECT_EQ(log.Warnings(), row.warnings);
    EXPECT_EQ(KSERV::ARGUMENT_READER(nullptr).ObjectOfClass(row.classId).GetHandle(), nullptr) << "a null block";
  }
}

// A text passed by address: copied only when the word addresses a sound
// text of script memory; otherwise empty and warned, nothing read through
// the word.
TEST(ArgumentReader, ATextPassedByAddressIsReadOnlyWhenItIsAScriptText) {
  static OUT_BLOCKS memory;
  std::memset(memory.bytes, 0xA5, sizeof(memory.bytes));
  const TEST::SCRIPT_MEMORY_BLOCK script(memory.bytes, 32);
  // A text of the script at an odd address (script memory is packed), and
  // one of the engine's outside script memory.
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  auto* made = new (storage) VYN_STRING("ENG");
  std::memcpy(memory.bytes + 1, storage, sizeof(VYN_STRING));
  ClaimScriptText(memory.bytes + 1);  // made for the script, as the machine makes its texts
  const auto engine = std::make_unique<VYN_STRING>("FRA");
  struct CASE {
    const char* name;
    uint32_t word;
    const char* text;
    int warnings;
  };
  const CASE cases[] = {
      {"a script text", WordOf(memory.bytes + 1), "ENG", 0},
      {"no text", 0, "", 0},
      {"script memory that holds no text", WordOf(memory.bytes + 16), "", 1},
      {"an engine text", WordOf(engine.get()), "", 1},
  };
  TEST::LOG_CAPTURE log;
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    EXPECT_EQ(KSERV::ARGUMENT_READER::TextOfWord(c.word), VYN_STRING(c.text));
    EXPECT_EQ(log.Warnings(), c.warnings);
    EXPECT_EQ(log.Contains("; it is taken as"), c.warnings > 0);
  }
  made->~VYN_STRING();
}

}  // namespace
}  // namespace VYN
