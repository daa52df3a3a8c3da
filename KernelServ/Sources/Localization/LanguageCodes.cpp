/*
 * Maps language indices to codes and locale identifiers, and keeps the text, voice and interface
 * language settings. The code and locale tables run in parallel, so one index serves both: "GER"
 * gives 2, and 2 gives 1031. The strings are built on first use, and callers receive references
 * into them.
 */
#include "KernelServ/Sources/Localization/LanguageCodes.h"

#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {

constexpr const char* kCodes[LANGUAGE_COUNT] = {"FRA", "ENG", "GER", "ITA", "SPA", "JAP", "UK"};
// Same order as kCodes; a new language must be added at the same position in both tables, and
// LANGUAGE_COUNT raised.
constexpr uint32_t kLocaleIds[LANGUAGE_COUNT] = {1036, 1033, 1031, 1040, 3082, 1041, 2057};

// Created on first use and kept for the whole process, so that static
// objects of other files may use them at any time.
const VYN_STRING* CodeStrings() {
  static const VYN_STRING* codes = [] {
    auto* table = new VYN_STRING[LANGUAGE_COUNT + 1];
    for (int32_t i = 0; i < LANGUAGE_COUNT; ++i) table[i] = kCodes[i];
    return table;  // the last entry stays empty
  }();
  return codes;
}

// Slot 0 is the text language, 1 the voice, 2 the interface. The slot is not range-checked, and
// the getters return this string itself, so a caller can change a setting through the reference.
VYN_STRING& Setting(int which) {
  static VYN_STRING* settings = new VYN_STRING[3]{VYN_STRING("ENG"), VYN_STRING("FRA"), VYN_STRING("ENG")};
  return settings[which];
}

}  // namespace

const VYN_STRING& GetLanguageCode(int32_t index) {
  // The extra entry, index 7, gives a bad index a lasting empty string to refer to.
  if (index < 0 || index >= LANGUAGE_COUNT) return CodeStrings()[LANGUAGE_COUNT];
  return CodeStrings()[index];
}

int32_t GetLanguageIndex(const VYN_STRING& code) {
  for (int32_t i = 0; i < LANGUAGE_COUNT; ++i)
    if (GetLanguageCode(i) == code) return i;
  return LANGUAGE_NONE;
}

int32_t GetLanguageIndex(const char* code) { return GetLanguageIndex(VYN_STRING(code)); }

void SetTextLanguage(const VYN_STRING& code) { Setting(0) = code; }
void SetVoiceLanguage(const VYN_STRING& code) { Setting(1) = code; }
void SetInterfaceLanguage(const VYN_STRING& code) { Setting(2) = code; }
VYN_STRING& GetTextLanguage() { return Setting(0); }
VYN_STRING& GetVoiceLanguage() { return Setting(1); }
VYN_STRING& GetInterfaceLanguage() { return Setting(2); }

uint32_t GetLanguageLocaleId(int32_t index) {
  if (index < 0 || index >= LANGUAGE_COUNT) return 0;
  return kLocaleIds[index];
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");
