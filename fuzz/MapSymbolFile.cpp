// Reads arbitrary bytes as a linker map file and as decorated names.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Tools/CallStack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  const char* text = reinterpret_cast<const char*>(data);
  VYN::OS::MAP_SYMBOL_TABLE table;
  int32_t count = table.Build(text, size);
  // Look up a few addresses and undecorate the words found.
  const uint32_t addresses[] = {0, 0x00400000u, 0x00401000u, 0x7FFFFFFFu, 0xFFFFFFFFu,
                                size >= 4 ? static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                                                  static_cast<uint32_t>(data[3]) << 24)
                                          : 1u};
  for (uint32_t address : addresses) {
    const char* word = nullptr;
    int32_t length = 0;
    table.Lookup(address, &word, &length);
    if (word == nullptr || count == 0) continue;
    std::string copy(word, static_cast<size_t>(length > 2047 ? 2047 : length));
    char readable[2048];
    VYN::OS::UndecorateSymbol(readable, copy.c_str(), sizeof(readable));
  }
  // The whole input as one decorated word, and as a list of type codes.
  std::string word(text, strnlen(text, size));
  char readable[256];
  VYN::OS::UndecorateSymbol(readable, word.c_str(), sizeof(readable));
  VYN::OS::DECORATED_NAMES names;
  const char* cursor = text;
  const char* end = text + size;
  char type[64];
  for (int i = 0; i < 64 && cursor < end; ++i) {
    VYN::OS::ParseDecoratedType(cursor, end, type, sizeof(type), names, "int");
  }
  return 0;
}
