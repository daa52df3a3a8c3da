#pragma once
// The script machine running assembled programs: a fake time source, the
// byte-code folder of VM_FILES_TEST, and helpers that boot a description,
// run passes and build the operands of service calls.

#include <cstring>
#include <string>

#include "KernelCore/Sources/Time/Time.h"
#include "TestKit/Sources/FakeTime.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Interpreter/InstructionTable.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/DynamicAllocator.h"
#include "VM/Sources/Scheduler/Scheduler.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {

// Calls: Main's entry calls static Twice(5) into its static word 0, then a
// virtual Speak on its own object, whose class-index field says Child.
inline constexpr const char* CALLS_PROGRAM = R"(
boot 0
class 0 Main
  instance 8
  offset 4
  statics 8
  method 0 entry
    59.47 i16 0
    59.38 i32 5
    4.5 i16 0 i16 1
    59.38 i32 1
    59.20 i16 4
    59.46
    59.13
    59.47 i16 0
    59.9 i32 4
    4.4 i16 0 i16 2
    4.7
  method 1 args 4
    59.33
    59.10
    59.51 i32 2
    59.17
    59.46
    4.6 i16 8
  method 2
    59.38 i32 111
    59.17
    59.46
    4.6 i16 8
class 1 Child
  parent 0
  instance 8
  offset 4
  method 2
    59.38 i32 222
    59.17
    59.46
    4.6 i16 8
)";

inline std::string Hex(const std::string& text) {
  std::string hex;
  for (char c : text) {
    char byte[3];
    std::snprintf(byte, sizeof(byte), "%02X", static_cast<unsigned char>(c));
    hex += byte;
  }
  return hex;
}
// A string literal instruction (18.index) pushing the text by value; the
// literal is interned into the block that holds it.
inline std::string Literal(int32_t index, const std::string& text) {
  const int32_t pad = (4 - static_cast<int32_t>(text.size()) % 4) % 4;
  std::string line = "    18." + std::to_string(index) + " i16 0 i16 0 i32 -1 i16 " + std::to_string(text.size()) +
                     " i16 " + std::to_string(pad);
  if (!text.empty()) line += " hex " + Hex(text);
  if (pad) line += " hex " + std::string(static_cast<size_t>(2 * pad), '0');
  return line + "\n";
}

class VM_MACHINE_TEST : public VM_FILES_TEST {
 protected:
  void SetUp() override {
    VM_FILES_TEST::SetUp();
    m_time = FAKE_TIME::Install(1000.0f);
  }
  void TearDown() override {
    VM::SCHEDULER::KillAllThreads();
    VM::SCHEDULER::SetRunFlag(false);
    if (VM::SCHEDULER::IsPaused()) VM::SCHEDULER::Resume();
    VM::DYNAMIC_ALLOCATOR::FreeAll();
    VM_FILES_TEST::TearDown();
    KCORE::TIME::Release();
  }

  // Writes the program, loads it, runs the static constructors and creates
  // the boot thread (not yet run).
  void Boot(const std::string& description) {
    Files(description);
    ASSERT_TRUE(VM::VM_OBJECT::Boot());
    VM::VM_OBJECT::RunStaticConstructors();
    VM::VM_OBJECT::BootScheduler();
  }
  // The static data of a class as int32 words.
  static int32_t Static(int32_t classIndex, int32_t word) {
    VM::CLASS_VM* record = VM::CLASS_VM::GetClass(classIndex);
    int32_t value = 0;
    std::memcpy(&value, record->GetStatics()->m_staticData + 4 * word, 4);
    return value;
  }
  static void Passes(int32_t n) {
    for (int32_t i = 0; i < n; ++i) VM::SCHEDULER::Update();
  }
  // The live engine object that a static word of a class names; null when
  // it names none.
  static COM_HANDLE* StaticHandle(int32_t classIndex, int32_t word) {
    auto* handle = reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(static_cast<uint32_t>(Static(classIndex, word))));
    return COM_HANDLE::IsHandleAddress(handle) ? handle : nullptr;
  }
  // The threads killed, then the objects that static words first to last of
  // class 0 name let go, each word left null.
  static void ReleaseStaticReferences(int32_t first, int32_t last) {
    VM::SCHEDULER::KillAllThreads();
    uint8_t* statics = VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
    for (int32_t w = first; w <= last; ++w)
      if (COM_HANDLE* handle = StaticHandle(0, w)) VM::BindReference(statics + 4 * w, P32<COM_HANDLE>(handle).Raw(), 0);
  }

 public:
  // The code that pushes a text value (buffer word, length, capacity) for a
  // service call.
  static std::string Text(const std::string& text) { return TextValueCode(text); }
  // The code that pushes the address of static word `word` of class 0.
  static std::string StaticWordAddress(int32_t word) {
    return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n";
  }
  // The code that makes an engine object of the class into static word
  // `word` of class 0 (an untracked reference).
  static std::string CreateInStaticWord(int32_t word, int32_t classId) {
    return StaticWordAddress(word) + "    59.11\n    60.1 i32 " + std::to_string(classId) + " i32 0\n";
  }

 protected:
  FAKE_TIME* m_time = nullptr;
};

}  // namespace VYN::TEST
