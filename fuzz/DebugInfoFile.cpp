// Fuzzes the script debug-information readers (CLSS%04d.dbi and Boot.dbi).
// The first byte chooses the reader and the expected method count; the rest
// is the file. Any bytes are read or refused without fault; a refused file
// keeps nothing, an accepted one has one record per method, and what was
// accepted is written again and reads back.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzQuiet.h"
#include "VM/Sources/Debug/InfoDebug.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VYN;
  FUZZ::Silence();
  if (size < 1 || size > 1 << 20) return 0;
  const uint8_t choice = data[0];
  ++data;
  --size;
  VM::DEBUG_GUID guid{};
  if ((choice & 0x80) != 0) {
    std::vector<VM::CLASS_DEBUG_INFO> classes = {{"left", {}}};
    if (!VM::INFO_DEBUG::ReadBootImage(data, size, &classes, &guid)) {
      if (!classes.empty()) __builtin_trap();
      return 0;
    }
    const std::vector<uint8_t> again = VM::INFO_DEBUG::WriteBootImage(guid, classes);
    std::vector<VM::CLASS_DEBUG_INFO> reread;
    if (!VM::INFO_DEBUG::ReadBootImage(again.data(), again.size(), &reread, nullptr) || reread != classes)
      __builtin_trap();
    return 0;
  }
  const int32_t methodCount = choice & 0x7F;
  std::vector<VM::INFO_DEBUG> methods(2);
  if (!VM::INFO_DEBUG::ReadClassImage(data, size, methodCount, &methods, &guid)) {
    if (!methods.empty()) __builtin_trap();
    return 0;
  }
  if (static_cast<int32_t>(methods.size()) != methodCount) __builtin_trap();
  std::vector<const VM::INFO_DEBUG*> records;
  for (const VM::INFO_DEBUG& m : methods) {
    records.push_back(&m);
    // The searches stay in the table whatever the offsets.
    const int32_t index = VM::INFO_DEBUG::FindLineIndex(&m, 12);
    if (index < -1 || index >= static_cast<int32_t>(m.lines.size())) __builtin_trap();
  }
  const std::vector<uint8_t> again = VM::INFO_DEBUG::WriteClassImage(guid, records);
  std::vector<VM::INFO_DEBUG> reread;
  if (!VM::INFO_DEBUG::ReadClassImage(again.data(), again.size(), methodCount, &reread, nullptr)) __builtin_trap();
  return 0;
}
