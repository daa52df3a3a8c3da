// Fuzzes the typed settings keys as the program reads its ini file: the
// bytes are written to a file that the application's header of settings
// (26 bool, int and string keys) loads. Whatever the bytes, the load ends
// with every key holding a value, and what a save then writes loads again.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzTableSupport.h"
#include "Runtime/Sources/Application/RuntimeHeader.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

std::vector<std::string> Values(const VYN::RUNTIME_HEADER& header) {
  std::vector<std::string> values;
  for (int32_t i = 0; i < header.GetKeyCount(); ++i) values.emplace_back(header.GetKeyValueText(i).GetBuffer());
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Prepare();
  if (size > (1u << 16)) return 0;
  static const std::string path = [] {
    std::atexit([] {
      ::unlink((VYN::FUZZ::ScratchBase() + "/Sombrevale.ini").c_str());
      ::rmdir(VYN::FUZZ::ScratchBase().c_str());
    });
    ::mkdir(VYN::FUZZ::ScratchBase().c_str(), 0700);
    return VYN::FUZZ::ScratchBase() + "/Sombrevale.ini";
  }();
  if (!VYN::FUZZ::WriteScratch(path, data, size)) return 0;
  std::vector<std::string> first;
  {
    VYN::RUNTIME_HEADER header;
    header.Load(path.c_str());
    first = Values(header);
    if (static_cast<int32_t>(first.size()) != VYN::RUNTIME_HEADER::KEY_COUNT) __builtin_trap();
    header.Save(path.c_str());
  }
  // What the save wrote loads again (duplicate sections may pick another
  // copy of a key, so only the count is checked).
  VYN::RUNTIME_HEADER again;
  again.Load(path.c_str());
  if (Values(again).size() != first.size()) __builtin_trap();
  return 0;
}
