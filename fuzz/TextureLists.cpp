// The replacement lists ("texalias.txt", "texforcehd.txt") from arbitrary
// bytes: parsing stays within the text, and every name it keeps is checked
// before it could become a file name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "KernelCore/Sources/Display/TextureReplacement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  for (const VYN::KCORE::ALIAS_ENTRY& entry : VYN::KCORE::ParseAliasList(text, size)) {
    if (entry.alias.empty() || entry.target.empty()) __builtin_trap();
    (void)VYN::KCORE::IsPlainFileName(entry.target);
  }
  for (const VYN::KCORE::FORCED_ENTRY& entry : VYN::KCORE::ParseForcedList(text, size)) {
    if (entry.name.empty()) __builtin_trap();
    bool plain = entry.name.find('\0') == std::string::npos;
    if (plain && entry.sum != VYN::KCORE::NameSum(entry.name.c_str())) __builtin_trap();
  }
  return 0;
}
