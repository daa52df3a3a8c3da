// Fuzzes the command-file runner, as the game runs "config.txt" at every
// start: the bytes are written to a file and run line by line through the
// command parser, against a class whose declared methods take values. Lines
// end at CR LF, CR or LF; over-long lines are refused. Whatever the bytes,
// the run ends, and no line calls more than one method.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzTableSupport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelServ/Sources/CommandParser/CommandParser.h"
#include "KernelServ/Sources/FileParser/FileParser.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;

int32_t s_calls = 0;

int32_t Called(void*, void*, void*) {
  ++s_calls;
  return 0;
}

void InitTarget(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(Called, Called);
  for (int32_t n = 7; n <= 9; ++n) descriptor->AddMethod(n, new METHOD_DESCRIPTOR(), Called);
}

void Prepare() {
  FUZZ::Prepare();
  InitAllClassDescriptors();
  auto* target =
      new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("CONFIG"), 3998, nullptr, 4, InitTarget, VYN_STRING(), nullptr);
  target->Init();
  target->GetInstance();
  COMMAND_PARSER::DeclareMethod(target, "Set", 7, {KCOM::CLASS_ID_INT_TYPE, KCOM::CLASS_ID_STRING_TYPE});
  COMMAND_PARSER::DeclareMethod(target, "Move", 8, {KCOM::CLASS_ID_POINT3D_TYPE, KCOM::CLASS_ID_FLOAT_TYPE});
  COMMAND_PARSER::DeclareMethod(target, "On", 9, {KCOM::CLASS_ID_BOOL_TYPE});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    Prepare();
    return true;
  }();
  (void)ready;
  if (size > (1u << 16)) return 0;
  static const std::string path = [] {
    std::atexit([] { ::unlink((FUZZ::ScratchBase() + "-config.txt").c_str()); });
    return FUZZ::ScratchBase() + "-config.txt";
  }();
  if (!FUZZ::WriteScratch(path, data, size)) return 0;
  size_t lines = 1;
  for (size_t i = 0; i < size; ++i)
    if (data[i] == '\n' || data[i] == '\r') ++lines;
  const int32_t before = s_calls;
  if (FILE_PARSER::Instance()->Run(path.c_str()) != 1) __builtin_trap();
  if (static_cast<size_t>(s_calls - before) > lines) __builtin_trap();
  return 0;
}
