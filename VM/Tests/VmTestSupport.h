#pragma once
// Shared by the script machine's tests: a scratch folder that serves as the
// byte-code folder, a log capture (warnings counted, no failure boxes), the
// assembler, and a teardown that frees every store of the machine.

#include <gtest/gtest.h>
#include <ftw.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "VM/Sources/ByteCode/BufferAllocator.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/ByteCode/MapFile.h"
#include "VM/Sources/ByteCode/PackedFile.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Class/MethodVm.h"

namespace VYN::TEST {

// Counts the log's warnings and failure reports. A raise's warning that the
// engine hands a reference word its method does not declare is counted as
// a failure too: the program goes on there (the word may be a number from
// data), but in a test, whose blocks hold no such numbers, it is the
// engine's fault.
class VM_LOG_CAPTURE : public KRN::I_OUTPUT {
 public:
  static constexpr const char* UNDECLARED_REFERENCE = "the method does not declare as a reference";
  VM_LOG_CAPTURE() : m_wasActive(OS::IsLogOutputActive()) {
    OS::SetLogOutputActive(true);
    RegisterOutput(this);
  }
  ~VM_LOG_CAPTURE() {
    UnregisterOutput(this);
    OS::SetLogOutputActive(m_wasActive);
  }
  VM_LOG_CAPTURE(const VM_LOG_CAPTURE&) = delete;
  VM_LOG_CAPTURE& operator=(const VM_LOG_CAPTURE&) = delete;
  void Output(const char* text, int32_t level) override {
    m_texts.emplace_back(text);
    if (level == 1) ++m_warnings;
    const std::string line(text);
    if (line.find("Call-stack") != std::string::npos || line.find(UNDECLARED_REFERENCE) != std::string::npos)
      ++m_failures;
  }
  int32_t Warnings() const { return m_warnings; }
  int32_t Failures() const { return m_failures; }
  bool Contains(const std::string& part) const {
    for (const std::string& text : m_texts)
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
  void Clear() {
    m_texts.clear();
    m_warnings = m_failures = 0;
  }

 private:
  bool m_wasActive;
  std::vector<std::string> m_texts;
  int32_t m_warnings = 0;
  int32_t m_failures = 0;
};

inline void FreeMachineStores() { FreeScriptMachineStores(); }

class VM_FILES_TEST : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vyn-vm-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    m_root = made ? made : "";
    m_folder = m_root + "/Obj";
    ::mkdir(m_folder.c_str(), 0755);
    VM::CLASS_VM::SetByteCodeFolder(m_folder.c_str());
    VM::BYTE_CODE_PACKED_FILE::SetForcedPackedMode(false);
    VM::CLASS_VM::SetDefaultStackSize(VM::CLASS_VM::DEFAULT_STACK_SIZE);
    VM::CLASS_VM::SetBootClassIndex(-1);
  }
  void TearDown() override {
    FreeMachineStores();
    FILES_MANAGER::Release();
    VM::CLASS_VM::SetByteCodeFolder(nullptr);
    VM::BYTE_CODE_PACKED_FILE::SetForcedPackedMode(false);
    if (!m_root.empty())
      ::nftw(
          m_root.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
          FTW_DEPTH | FTW_PHYS);
  }

  // Assembles the description into the byte-code folder (separate files).
  void Files(const std::string& description) {
    BYTE_CODE_ASSEMBLER assembler;
    ASSERT_TRUE(assembler.Parse(description)) << assembler.GetError();
    ASSERT_TRUE(assembler.WriteFiles(m_folder)) << assembler.GetError();
  }
  void Packed(const std::string& description) {
    BYTE_CODE_ASSEMBLER assembler;
    ASSERT_TRUE(assembler.Parse(description)) << assembler.GetError();
    ASSERT_TRUE(assembler.WritePacked(m_folder)) << assembler.GetError();
  }
  static BYTE_CODE_ASSEMBLER::OUTPUT Assemble(const std::string& description) {
    BYTE_CODE_ASSEMBLER assembler;
    BYTE_CODE_ASSEMBLER::OUTPUT out;
    EXPECT_TRUE(assembler.Parse(description)) << assembler.GetError();
    EXPECT_TRUE(assembler.Assemble(out)) << assembler.GetError();
    return out;
  }
  std::string PathOf(const std::string& name) const { return m_folder + "/" + name; }
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream file(PathOf(name), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::string m_root;
  std::string m_folder;
  VM_LOG_CAPTURE m_log;
};

}  // namespace VYN::TEST
