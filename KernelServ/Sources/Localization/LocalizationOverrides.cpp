#include "KernelServ/Sources/Localization/LocalizationOverrides.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"

namespace VYN {

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr char16_t kSpace = 0x0020;
constexpr char16_t kLineFeed = 0x000A;

struct OVERRIDES {
  std::vector<VYN_STRING> codes;
  std::vector<VYN_STRING> keys;
  std::vector<VYN_STRING_UNICODE> texts;
  bool read = false;
};

OVERRIDES& OverrideData() {
  static auto* data = new OVERRIDES();
  return *data;
}

VYN_STRING Narrow(const char16_t* units, size_t n) {
  VYN_STRING text;
  text.Reserve(static_cast<int32_t>(n) + 1);
  for (size_t i = 0; i < n; ++i) text += static_cast<char>(units[i] & 0xFF);
  return text;
}

// The units from the cursor up to the separator (consumed) or the end (the
// zero unit, not consumed); answers whether the separator was found.
bool ReadField(const char16_t*& cursor, char16_t separator, const char16_t*& begin, size_t& length) {
  begin = cursor;
  while (*cursor != 0 && *cursor != separator) ++cursor;
  length = static_cast<size_t>(cursor - begin);
  if (*cursor == 0) return false;
  ++cursor;
  return true;
}

}  // namespace

void ParseLocalizationOverrides(const uint8_t* bytes, size_t size) {
  OVERRIDES& data = OverrideData();
  data.codes.clear();
  data.keys.clear();
  data.texts.clear();
  // Little-endian units; an odd last byte is a unit of its own, and a zero
  // unit closes the data.
  std::vector<char16_t> units((size + 1) / 2 + 1, 0);
  for (size_t i = 0; i < size; ++i) units[i / 2] |= static_cast<char16_t>(bytes[i]) << ((i % 2) * 8);
  units.back() = 0;

  const char16_t* cursor = units.data();
  while (*cursor == kByteOrderMark) ++cursor;
  while (*cursor != 0) {
    const char16_t* field[3] = {cursor, cursor, cursor};
    size_t length[3] = {0, 0, 0};
    const char16_t separators[3] = {kSpace, kSpace, kLineFeed};
    for (int f = 0; f < 3; ++f) {
      if (!ReadField(cursor, separators[f], field[f], length[f])) {
        // The end of the data: the fields after this one stay empty.
        for (int rest = f + 1; rest < 3; ++rest) length[rest] = 0;
        break;
      }
    }
    data.codes.push_back(Narrow(field[0], length[0]));
    data.keys.push_back(Narrow(field[1], length[1]));
    VYN_STRING_UNICODE text;
    text.Assign(field[2], static_cast<int32_t>(length[2]));
    data.texts.push_back(std::move(text));
  }
  data.read = true;
}

void LoadLocalizationOverrides() {
  const char* path = LOCALIZATION_OVERRIDE_FILE;
  if (!KCORE::HostExists(path) || KCORE::HostIsDirectory(path)) return;
  // A file refused is said once: the lookups after it find no override.
  const int64_t size = KCORE::HostFileSize(path);
  if (size > LOCALIZATION_OVERRIDE_MAX_BYTES) {
    LogWarning("%s is %lld bytes long, more than the %lld bytes an override file may hold; no text is replaced",
               path, static_cast<long long>(size), static_cast<long long>(LOCALIZATION_OVERRIDE_MAX_BYTES));
    ParseLocalizationOverrides(nullptr, 0);
    return;
  }
  std::vector<uint8_t> bytes;
  if (!KCORE::HostReadFile(path, bytes, static_cast<size_t>(LOCALIZATION_OVERRIDE_MAX_BYTES))) {
    // A file that is not a regular one was named by the file layer already.
    if (size >= 0) LogWarning("%s cannot be read; no text is replaced", path);
    ParseLocalizationOverrides(nullptr, 0);
    return;
  }
  ParseLocalizationOverrides(bytes.data(), bytes.size());
}

void ResetLocalizationOverrides() {
  OVERRIDES& data = OverrideData();
  data.codes.clear();
  data.keys.clear();
  data.texts.clear();
  data.read = false;
}

int32_t GetLocalizationOverrideCount() { return static_cast<int32_t>(OverrideData().codes.size()); }

bool FindLocalizationOverride(const VYN_STRING& code, const VYN_STRING& key, VYN_STRING_UNICODE& out) {
  OVERRIDES& data = OverrideData();
  if (!data.read) LoadLocalizationOverrides();
  if (!data.read) return false;
  for (size_t i = 0; i < data.codes.size(); ++i) {
    if (data.codes[i] == code && data.keys[i] == key) {
      out = data.texts[i];
      return true;
    }
  }
  return false;
}

bool FindLocalizationOverrideNarrow(const char* code, const char* key, char* buffer, int32_t size) {
  VYN_STRING_UNICODE text;
  if (!FindLocalizationOverride(VYN_STRING(code), VYN_STRING(key), text)) return false;
  if (buffer == nullptr || size <= 0) return true;
  int32_t n = 0;
  for (; n < text.GetSize() && n < size - 1; ++n) buffer[n] = static_cast<char>(text.GetChar(n) & 0xFF);
  buffer[n] = 0;
  return true;
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");
