#pragma once
// Engine methods called from byte code (60.0) with a word passed where an
// object reference belongs. A script calls the method with the word kept in
// its static word 2: a real handle, or a word that names no object (the
// address of one of the script's own variables, an engine heap block, a
// handle that was freed). The words that name no object must be taken as
// none: nothing read or written through them, one warning naming the
// script, the class and the method, no failure report.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST {

class REFERENCE_ARGUMENT_TEST : public VM_MACHINE_TEST {
 public:
  // Method `method` of the class called on `self` (null for a singleton or
  // a static class) with the reference word first in its argument block;
  // `after` pushes the afterBytes of arguments that follow it. The method's
  // result, if any, goes to static word 1.
  struct CALL {
    std::string name;
    KCOM::CLASS_DESCRIPTOR* descriptor = nullptr;
    int32_t method = 0;
    COM_INSTANCE self;
    std::string after;
    int32_t afterBytes = 0;
  };

 protected:
  static constexpr int32_t kStaticBytes = 128;
  // The script variable whose address is passed: static word 8, with the
  // words around it up to the end of the static data filled with kPattern.
  static constexpr int32_t kVariableWord = 8;
  static constexpr int32_t kFirstPatternWord = 3;
  static constexpr uint8_t kPattern = 0xA5;
  static constexpr int32_t kBlockBytes = 64;

  void TearDown() override {
    EndRun();
    VM_MACHINE_TEST::TearDown();
  }

  static std::string At(int32_t word) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n"; }
  static uint8_t* Statics() { return VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData; }
  static uint32_t WordOf(const void* address) { return VM::OPERAND::WordOf(address); }

  // Runs the call once with `word` as the reference argument; the log of
  // the call is in `log`.
  void Run(const CALL& call, uint32_t word, TEST::LOG_CAPTURE& log) {
    const std::string reference = call.self.IsNull() ? "    59.11\n" : At(0);
    const std::string code = reference + At(1) + At(2) + "    59.10\n" + call.after + "    60.0 i32 " +
                             std::to_string(call.descriptor->GetClassId()) + " i32 " + std::to_string(call.method) +
                             " i32 " + std::to_string(4 + call.afterBytes) + "\n";
    Boot("boot 0\nclass 0 Caller\n  statics " + std::to_string(kStaticBytes) + "\n  method 0 entry\n" + code +
         "    4.7\n");
    uint8_t* statics = Statics();
    std::memset(statics, kPattern, kStaticBytes);
    const uint32_t self = call.self.IsNull() ? 0 : WordOf(call.self.GetHandle());
    const uint32_t none = 0;
    std::memcpy(statics, &self, 4);
    std::memcpy(statics + 4, &none, 4);
    // The script's own variable: its address as the word.
    if (word == kScriptVariable) word = WordOf(statics + 4 * kVariableWord);
    std::memcpy(statics + 8, &word, 4);
    log.Clear();
    VM::SCHEDULER::SetRunFlag(true);
    Passes(1);
    m_breaked = VM::SCHEDULER::IsBreaked();
    m_patternKept = true;
    for (int32_t i = 4 * kFirstPatternWord; i < kStaticBytes; ++i) m_patternKept = m_patternKept && statics[i] == kPattern;
    m_result = 0;
    std::memcpy(&m_result, statics + 4, 4);
    // The slot held no count of its own: it is emptied before the machine
    // goes.
    std::memcpy(statics, &none, 4);
    EndRun();
  }

  // Each word that names no object, passed to the call: the memory behind
  // it unchanged, exactly one warning naming the script, the class and the
  // method, no failure report and no script error.
  void ExpectWordsNamingNoObjectTakenAsNone(const CALL& call) {
    TEST::LOG_CAPTURE log;
    const std::string names = "engine class " + std::to_string(call.descriptor->GetClassId()) + ", method " +
                              std::to_string(call.method) + " : the word 0x";
    {
      SCOPED_TRACE(call.name + ": a script variable's address");
      Run(call, kScriptVariable, log);
      EXPECT_FALSE(m_breaked);
      EXPECT_TRUE(m_patternKept) << "the script's variables were written";
      ExpectOneWarning(log, names);
    }
    {
      SCOPED_TRACE(call.name + ": an engine heap block");
      std::unique_ptr<uint8_t[]> block(new uint8_t[kBlockBytes]);
      std::memset(block.get(), kPattern, kBlockBytes);
      Run(call, WordOf(block.get()), log);
      EXPECT_FALSE(m_breaked);
      for (int32_t i = 0; i < kBlockBytes; ++i) EXPECT_EQ(block[static_cast<size_t>(i)], kPattern) << "byte " << i;
      ExpectOneWarning(log, names);
    }
    {
      SCOPED_TRACE(call.name + ": a freed handle");
      COM_HANDLE* handle = FreedHandle();
      ASSERT_NE(handle, nullptr);
      std::vector<uint8_t> before(sizeof(COM_HANDLE));
      std::memcpy(before.data(), handle, before.size());
      Run(call, WordOf(handle), log);
      EXPECT_FALSE(m_breaked);
      EXPECT_EQ(std::memcmp(before.data(), handle, before.size()), 0) << "the freed record was written";
      ExpectOneWarning(log, names);
    }
  }

  // A real handle passed to the call: no warning that it names no object,
  // no script error.
  void RunWithHandle(const CALL& call, const COM_INSTANCE& argument) {
    TEST::LOG_CAPTURE log;
    Run(call, WordOf(argument.GetHandle()), log);
    EXPECT_FALSE(m_breaked) << call.name;
    EXPECT_EQ(log.Count("names no object"), 0) << call.name;
    EXPECT_EQ(log.Failures(), 0) << call.name;
  }

  static void ExpectOneWarning(const TEST::LOG_CAPTURE& log, const std::string& names) {
    EXPECT_EQ(log.Warnings(), 1);
    EXPECT_EQ(log.Count("Script "), 1);
    EXPECT_EQ(log.Count(names), 1) << "expected: " << names;
    EXPECT_EQ(log.Count("names no object; it is taken as none"), 1);
    EXPECT_EQ(log.Failures(), 0);
  }

  // The handle of a node made and destroyed again: its pool record is free.
  static COM_HANDLE* FreedHandle() {
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = M3D::NODE::GetClassDescriptor();
    descriptor->Init();
    COM_HANDLE* handle = descriptor->CreateInstance();
    if (handle == nullptr) return nullptr;
    handle->DestroyInstance();
    descriptor->RemoveHandle(handle);
    COM_HANDLE::Destroy(handle);
    return COM_HANDLE::IsHandleAddress(handle) ? nullptr : handle;
  }
  static void EndRun() {
    VM::SCHEDULER::KillAllThreads();
    VM::SCHEDULER::CleanUpEndedThreads();
    VM::SCHEDULER::SetRunFlag(false);
    FreeMachineStores();
  }

  // Stands for the address of the script's variable in Run.
  static constexpr uint32_t kScriptVariable = 0xFFFFFFFFu;

  bool m_breaked = false;
  bool m_patternKept = false;
  int32_t m_result = 0;
};

}  // namespace VYN::TEST
