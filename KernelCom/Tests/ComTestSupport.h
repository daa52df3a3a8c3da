#pragma once
// Helpers shared by the object-model tests: a log sink that counts failure
// reports (in log mode, so that no box is shown), and small descriptor kinds.

#include <new>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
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
