#pragma once
// Helpers shared by the object-model tests: a log sink that counts failure
// reports (in log mode, so that no box is shown), small descriptor kinds,
// and script memory as the script machine would tell it.

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"

namespace VYN::TEST {

class FAILURE_CAPTURE : public KRN::I_OUTPUT {
 public:
  FAILURE_CAPTURE() : m_wasActive(OS::IsLogOutputActive()) {
    OS::SetLogOutputActive(true);
    RegisterOutput(this);
  }
  ~FAILURE_CAPTURE() {
    UnregisterOutput(this);
    OS::SetLogOutputActive(m_wasActive);
  }
  FAILURE_CAPTURE(const FAILURE_CAPTURE&) = delete;
  FAILURE_CAPTURE& operator=(const FAILURE_CAPTURE&) = delete;

  void Output(const char* text, int32_t) override { m_texts.emplace_back(text); }

  // Failure reports carry the call stack.
  int Failures() const {
    int count = 0;
    for (const std::string& text : m_texts)
      if (text.find("Call-stack") != std::string::npos) ++count;
    return count;
  }
  const std::vector<std::string>& Texts() const { return m_texts; }
  int Warnings() const {
    int count = 0;
    for (const std::string& text : m_texts)
      if (text.rfind("[WARNING] : ", 0) == 0) ++count;
    return count;
  }
  bool Contains(const std::string& part) const {
    for (const std::string& text : m_texts)
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
  void Clear() { m_texts.clear(); }

 private:
  bool m_wasActive;
  std::vector<std::string> m_texts;
};

// A plain class descriptor with the registration defaults.
inline KCOM::CLASS_DESCRIPTOR* NewClass(int32_t classId, int32_t instanceSize,
                                        KCOM::CLASS_DESCRIPTOR::INIT_FUNCTION init,
                                        KCOM::CLASS_DESCRIPTOR* parent = nullptr, const char* name = "") {
  return new KCOM::CLASS_DESCRIPTOR(VYN_STRING(name), classId, nullptr, instanceSize, init, VYN_STRING(), parent);
}

// Stands for a descriptor kind that keeps a table of objects (the
// communicator classes): records the walks it is asked for.
class FAKE_COMMUNICATOR_DESCRIPTOR : public KCOM::CLASS_DESCRIPTOR {
 public:
  FAKE_COMMUNICATOR_DESCRIPTOR(int32_t classId, INIT_FUNCTION init)
      : CLASS_DESCRIPTOR(VYN_STRING(), classId, nullptr, 16, init, VYN_STRING(), nullptr) {}
  bool IsCommunicatorClass() const override { return true; }
  bool CallOnLoadedObjects(int32_t n, bool throughReference) override {
    walks.push_back({n, throughReference});
    return true;
  }
  struct WALK {
    int32_t method;
    bool throughReference;
    bool operator==(const WALK&) const = default;
  };
  std::vector<WALK> walks;
};

// The script machine's checks of script words for the length of a test:
// script memory is the blocks Add lists (none: a program without the
// machine's memory), a text is sound by the engine's test of text words
// over them. The former hooks come back at the end.
class SCRIPT_MEMORY_FAKE {
 public:
  SCRIPT_MEMORY_FAKE() : m_saved(GetScriptMemoryHooks()) {
    s_blocks.clear();
    SCRIPT_MEMORY_HOOKS hooks;
    hooks.contains = &Contains;
    hooks.isSoundString = &IsSound;
    hooks.describeCall = &Describe;
    SetScriptMemoryHooks(hooks);
  }
  ~SCRIPT_MEMORY_FAKE() {
    SetScriptMemoryHooks(m_saved);
    s_blocks.clear();
  }
  SCRIPT_MEMORY_FAKE(const SCRIPT_MEMORY_FAKE&) = delete;
  SCRIPT_MEMORY_FAKE& operator=(const SCRIPT_MEMORY_FAKE&) = delete;
  void Add(const void* base, size_t size) { s_blocks.push_back({static_cast<const uint8_t*>(base), size}); }

 private:
  struct BLOCK {
    const uint8_t* base;
    size_t size;
  };
  static bool Contains(const void* address, int64_t size) {
    const auto* first = static_cast<const uint8_t*>(address);
    for (const BLOCK& block : s_blocks)
      if (size >= 0 && first >= block.base && first + size <= block.base + block.size) return true;
    return false;
  }
  static bool IsSound(const void* words) {
    uint32_t word[3];
    std::memcpy(word, words, sizeof(word));
    return IsSoundTextWords(word, nullptr, [](const uint8_t* buffer, int32_t capacity) { return Contains(buffer, capacity); });
  }
  static VYN_STRING Describe() { return VYN_STRING("Script of the test"); }

  SCRIPT_MEMORY_HOOKS m_saved;
  static inline std::vector<BLOCK> s_blocks;
};

// The hooks empty for the length of a test: a program without the script
// machine.
class NO_SCRIPT_MACHINE {
 public:
  NO_SCRIPT_MACHINE() : m_saved(GetScriptMemoryHooks()) { SetScriptMemoryHooks(SCRIPT_MEMORY_HOOKS()); }
  ~NO_SCRIPT_MACHINE() { SetScriptMemoryHooks(m_saved); }
  NO_SCRIPT_MACHINE(const NO_SCRIPT_MACHINE&) = delete;
  NO_SCRIPT_MACHINE& operator=(const NO_SCRIPT_MACHINE&) = delete;

 private:
  SCRIPT_MEMORY_HOOKS m_saved;
};

// Method 2 (to text) of a value type into a std::string.
inline std::string CallToText(KCOM::CLASS_DESCRIPTOR* type, void* value) {
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  type->CallMethod(KCOM::METHOD_TO_STRING, value, storage, nullptr);
  auto* text = std::launder(reinterpret_cast<VYN_STRING*>(storage));
  std::string result(text->GetBuffer(), static_cast<size_t>(text->GetSize()));
  text->~VYN_STRING();
  return result;
}

// Method 3 (from text) with the text in an argument block; answers the
// converted byte (0xCC when it was not written).
inline uint8_t CallFromText(KCOM::CLASS_DESCRIPTOR* type, void* value, const char* text) {
  VYN_STRING argument(text);
  EXEC_STACK stack;
  stack.PushString(argument);
  uint8_t converted = 0xCC;
  type->CallWithStack(KCOM::METHOD_FROM_STRING, value, &converted, stack);
  return converted;
}

}  // namespace VYN::TEST
