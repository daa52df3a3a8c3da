#pragma once
// The engine-call tests' machine: TEST_1 and a probe class (a static class
// whose methods show what the engine side receives and write value results
// of given widths), class 0's static words set before code runs, and the
// code of calls, creations and deletions by class id.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComIterator.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "VM/Tests/TypedTestSupport.h"

namespace VYN::VM {

inline constexpr int32_t PROBE_CLASS_ID = 777060;
inline constexpr int32_t PROBE_ARGUMENTS = 7;  // records the argument address
inline constexpr int32_t PROBE_NEW_OBJECT = 8;  // answers a new TEST_1 reference
// Methods 9 on write a value result of the width of their row, declared as
// its type (or, for the 12 bytes, as a size; the word has no declaration).
struct PROBE_RESULT {
  int32_t width;
  KCOM::CLASS_DESCRIPTOR* (*type)();
};
inline const PROBE_RESULT PROBE_RESULTS[] = {
    {1, &GetBoolType}, {4, nullptr}, {8, &GetPoint2DType}, {12, nullptr},
    {16, &GetPoint3DType}, {16, &GetQuaternionType}, {16, &GetVectorType},
};
inline constexpr int32_t PROBE_FIRST_RESULT = 9;
// Reads a 256-byte argument block, whatever the script pushed.
inline constexpr int32_t PROBE_WIDE_READ = 16;
// Answers a reference to the object PROBE::s_held names (a TEST_1).
inline constexpr int32_t PROBE_HELD_OBJECT = 17;
inline constexpr int32_t PROBE_WIDE_BYTES = 256;
inline constexpr uint8_t PROBE_RESULT_BYTE = 0x5A;

// A static class (size 0) whose methods show what the engine side receives.
struct PROBE {
  static inline void* s_arguments = nullptr;
  static inline int32_t s_firstWord = 0;
  static int32_t Arguments(void*, void*, void* arguments) {
    s_arguments = arguments;
    if (arguments) std::memcpy(&s_firstWord, arguments, 4);
    return 0;
  }
  static inline int32_t s_wideReads = 0;
  // Where the last wide read's block lay: the bytes from it to the end of
  // the running thread's stack, or -1 outside that stack; and whether the
  // bytes after its first word were all zeros.
  static inline int64_t s_wideRoom = 0;
  static inline bool s_wideZeros = false;
  static int32_t WideRead(void*, void*, void* arguments) {
    const auto* at = static_cast<const uint8_t*>(arguments);
    const INTERPRETER* thread = SCHEDULER::GetCurrentThread();
    s_wideRoom = -1;
    if (thread && at >= thread->m_stackBase && at < thread->m_stackBase + thread->m_stackSize)
      s_wideRoom = thread->m_stackBase + thread->m_stackSize - at;
    // Read only where the block holds the bytes, so that the test sees a
    // short block in every build, not only where reads are checked.
    if (s_wideRoom >= 0 && s_wideRoom < PROBE_WIDE_BYTES) return 0;
    uint8_t block[PROBE_WIDE_BYTES];
    if (arguments) std::memcpy(block, arguments, sizeof(block));
    if (arguments) std::memcpy(&s_firstWord, block, 4);
    s_wideZeros = arguments && std::all_of(block + 4, block + PROBE_WIDE_BYTES, [](uint8_t b) { return b == 0; });
    ++s_wideReads;
    return 0;
  }
  static int32_t NewObject(void*, void* result, void*) {
    if (result) new (result) COM_INSTANCE(KCOM::TEST_1::GetDescriptor()->CreateInstance());
    return 0;
  }
  static inline COM_INSTANCE s_held;
  static int32_t HeldObject(void*, void* result, void*) {
    if (result) new (result) COM_INSTANCE(s_held);
    return 0;
  }
  template <int32_t WIDTH>
  static int32_t Value(void*, void* result, void*) {
    if (result) std::memset(result, PROBE_RESULT_BYTE, WIDTH);
    return 0;
  }
  static METHOD_CALLBACK ValueOf(int32_t width) {
    switch (width) {
      case 1: return &Value<1>;
      case 4: return &Value<4>;
      case 8: return &Value<8>;
      case 12: return &Value<12>;
      default: return &Value<16>;
    }
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->AddMethod(PROBE_ARGUMENTS, new METHOD_DESCRIPTOR(), &Arguments);
    auto* make = new METHOD_DESCRIPTOR();
    make->SetReturnType(nullptr, nullptr, KCOM::TEST_1::GetDescriptor());
    descriptor->AddMethod(PROBE_NEW_OBJECT, make, &NewObject);
    int32_t number = PROBE_FIRST_RESULT;
    for (const PROBE_RESULT& row : PROBE_RESULTS) {
      auto* method = new METHOD_DESCRIPTOR();
      if (row.type) method->SetReturnType(nullptr, nullptr, row.type());
      if (!row.type && row.width != METHOD_DESCRIPTOR::DEFAULT_RESULT_SIZE) method->SetResultSize(row.width);
      descriptor->AddMethod(number++, method, ValueOf(row.width));
    }
    descriptor->AddMethod(PROBE_WIDE_READ, new METHOD_DESCRIPTOR(), &WideRead);
    auto* held = new METHOD_DESCRIPTOR();
    held->SetReturnType(nullptr, nullptr, KCOM::TEST_1::GetDescriptor());
    descriptor->AddMethod(PROBE_HELD_OBJECT, held, &HeldObject);
  }
};

// Every object of the class left by a test goes, its handle with it.
inline void DestroyEveryObjectOf(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
  while (descriptor->GetHandleCount() > 0) {
    KCOM::COM_ITERATOR iterator;
    descriptor->GetHandleIterator(iterator);
    COM_HANDLE* handle = iterator.GetCurrentHandle();
    if (!handle) break;
    handle->DestroyInstance();
    descriptor->RemoveHandle(handle);
    COM_HANDLE::Destroy(handle);
  }
}

class EngineCall : public TYPED_VALUE_TEST {
 protected:
  void SetUp() override {
    TYPED_VALUE_TEST::SetUp();
    KCOM::TEST_1::GetDescriptor()->Init();
    m_probe = std::make_unique<KCOM::CLASS_DESCRIPTOR>(VYN_STRING("PROBE"), PROBE_CLASS_ID, nullptr, 0, &PROBE::Init,
                                                        VYN_STRING(""), nullptr);
    m_probe->Init();
  }
  void TearDown() override {
    SCHEDULER::KillAllThreads();
    PROBE::s_held.Clear();
    m_probe.reset();
    DestroyEveryObjectOf(KCOM::TEST_1::GetDescriptor());
    DATABASE::DeleteDynamicDatabase();
    TYPED_VALUE_TEST::TearDown();
  }

  // Runs code (before a return) in class 0 with static words set first;
  // more classes may follow class 0.
  void RunCode(const std::vector<int32_t>& words, const std::string& code, const std::string& end = "    4.7\n",
               const std::string& classes = std::string()) {
    std::string program;
    for (int32_t i = 0; i < static_cast<int32_t>(words.size()); ++i)
      program += "    59.38 i32 " + std::to_string(words[i]) + "\n" + Address(i) + "    59.46\n";
    Boot("boot 0\nclass 0 Calls\n  statics 64\n  method 0 entry\n" + program + code + end + classes);
    Passes(1);
  }
  static std::string Create(int32_t word, int32_t kind) {
    return Address(word) + "    59.11\n    60.1 i32 " + std::to_string(KCOM::TEST_1::GetDescriptor()->GetClassId()) +
           " i32 " + std::to_string(kind) + "\n";
  }
  static std::string Delete(int32_t word, int32_t kind) {
    return Address(word) + "    59.11\n    60.2 i32 " + std::to_string(KCOM::TEST_1::GetDescriptor()->GetClassId()) +
           " i32 " + std::to_string(kind) + "\n";
  }
  // A call with the reference at static word ref, no result and the pushed
  // argument code of n bytes.
  static std::string Call(int32_t classId, int32_t method, const std::string& arguments, int32_t n,
                          const std::string& reference = Address(0), const std::string& result = "    59.11\n") {
    return reference + result + arguments + "    60.0 i32 " + std::to_string(classId) + " i32 " +
           std::to_string(method) + " i32 " + std::to_string(n) + "\n";
  }
  static KCOM::TEST_1* Object(int32_t word) {
    const uint32_t handle = static_cast<uint32_t>(Static(0, word));
    if (!COM_HANDLE::IsHandleAddress(OPERAND::Address(handle))) return nullptr;
    return static_cast<KCOM::TEST_1*>(reinterpret_cast<COM_HANDLE*>(OPERAND::Address(handle))->GetCommunicator(0));
  }
  static int32_t Live() { return KCOM::TEST_1::GetDescriptor()->GetHandleCount(); }

  std::unique_ptr<KCOM::CLASS_DESCRIPTOR> m_probe;
};

inline constexpr int32_t RESERVED = static_cast<int32_t>(INTERPRETER::WORD_RESERVED);
inline constexpr int32_t RELEASED = static_cast<int32_t>(INTERPRETER::WORD_RELEASED);
}  // namespace VYN::VM
