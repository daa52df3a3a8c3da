// Fuzzes the command-line parser: any text, parsed and executed against a
// class whose declared methods take every value type, never overruns a
// buffer, and a line that parses calls exactly the declared method with an
// argument block of the declared size. The value parsers are fuzzed on
// their own too.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/CommandParser/CommandParser.h"
#include "KernelServ/Sources/CommandParser/CommandValues.h"

// The sanitizer runtime brings operators new and delete of its own; naming
// the engine's positioned form links the engine's, and with them the
// low-memory heap that the strings' 4-byte pointers need.
void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

int32_t s_calls = 0;

int32_t Called(void*, void*, void*) {
  ++s_calls;
  return 0;
}

void InitTarget(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(Called, Called);
  for (int32_t n = 7; n <= 10; ++n) descriptor->AddMethod(n, new METHOD_DESCRIPTOR(), Called);
}

constexpr int32_t kTypes[] = {KCOM::CLASS_ID_BOOL_TYPE,    KCOM::CLASS_ID_INT_TYPE,     KCOM::CLASS_ID_FLOAT_TYPE,
                              KCOM::CLASS_ID_POINT3D_TYPE, KCOM::CLASS_ID_VECTOR_TYPE,  KCOM::CLASS_ID_ANGLE3D_TYPE,
                              KCOM::CLASS_ID_POINT2D_TYPE, KCOM::CLASS_ID_COLOR_TYPE,   KCOM::CLASS_ID_QUATERNION_TYPE,
                              KCOM::CLASS_ID_STRING_TYPE};

void Prepare() {
  FUZZ::Silence();
  InitAllClassDescriptors();
  auto* target = new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("T"), 3999, nullptr, 4, InitTarget, VYN_STRING(), nullptr);
  target->Init();
  target->GetInstance();
  COMMAND_PARSER::DeclareMethod(target, "a", 7, {});
  COMMAND_PARSER::DeclareMethod(target, "b", 8, {KCOM::CLASS_ID_INT_TYPE, KCOM::CLASS_ID_STRING_TYPE});
  COMMAND_PARSER::DeclareMethod(target, "c", 9,
                                {KCOM::CLASS_ID_BOOL_TYPE, KCOM::CLASS_ID_FLOAT_TYPE, KCOM::CLASS_ID_POINT3D_TYPE,
                                 KCOM::CLASS_ID_COLOR_TYPE, KCOM::CLASS_ID_QUATERNION_TYPE});
  COMMAND_PARSER::DeclareMethod(target, "d", 10, {KCOM::CLASS_ID_POINT2D_TYPE, KCOM::CLASS_ID_ANGLE3D_TYPE});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    Prepare();
    return true;
  }();
  (void)ready;
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The whole input as one command line.
  PARSED_COMMAND command;
  if (COMMAND_PARSER::Parse(text.c_str(), command)) {
    Check(command.descriptor != nullptr);
    Check(command.methodIndex >= 7 && command.methodIndex <= 10);
    static constexpr int32_t kBlockSizes[] = {0, 4 + 12, 1 + 4 + 16 + 4 + 16, 8 + 12};
    Check(command.arguments.GetSize() == kBlockSizes[command.methodIndex - 7]);
  }
  COMMAND_PARSER parser;
  const int32_t before = s_calls;
  const bool executed = parser.ExecuteLine(text.c_str());
  Check(s_calls == before + (executed ? 1 : 0));

  // The first byte picks a value type, the rest is the item.
  if (size > 0) {
    const int32_t type = kTypes[data[0] % (sizeof(kTypes) / sizeof(kTypes[0]))];
    const std::string item(reinterpret_cast<const char*>(data + 1), size - 1);
    uint8_t value[16] = {};
    if (KSERV::ParseCommandValue(type, item.c_str(), value)) {
      VYN_STRING printed;
      KSERV::PrintCommandValue(type, value, printed);
      Check(printed.GetSize() >= 0);
    }
    std::vector<uint8_t> values;
    if (KSERV::ParseCommandValueList(type, item.c_str(), values)) {
      const int32_t valueSize = KSERV::GetCommandValueSize(type);
      Check(valueSize > 0 && values.size() % static_cast<size_t>(valueSize) == 0);
    }
  }
  return 0;
}
