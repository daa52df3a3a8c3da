#pragma once
// The game's language codes and the three process-wide language settings.
//
// A language is named by a code and has an index: "FRA" 0, "ENG" 1, "GER" 2,
// "ITA" 3, "SPA" 4, "JAP" 5, "UK" 6; -1 stands for no language. The text and
// interface languages start as "ENG", the voice language as "FRA". Main
// thread only.

#include <cstdint>

namespace VYN {

class VYN_STRING;

constexpr int32_t LANGUAGE_COUNT = 7;
constexpr int32_t LANGUAGE_NONE = -1;

// The code of an index; the empty text for any index outside 0 to 6.
const VYN_STRING& GetLanguageCode(int32_t index);
// The index of the first code equal to the text (case-sensitive); -1 when
// none is.
int32_t GetLanguageIndex(const VYN_STRING& code);
int32_t GetLanguageIndex(const char* code);

// The settings copy any text (no validation).
void SetTextLanguage(const VYN_STRING& code);
void SetVoiceLanguage(const VYN_STRING& code);
void SetInterfaceLanguage(const VYN_STRING& code);
VYN_STRING& GetTextLanguage();
VYN_STRING& GetVoiceLanguage();
VYN_STRING& GetInterfaceLanguage();

// The classic locale identifier of a language index (FRA 1036, ENG 1033, GER
// 1031, ITA 1040, SPA 3082, JAP 1041, UK 2057); 0 outside 0 to 6.
uint32_t GetLanguageLocaleId(int32_t index);

}  // namespace VYN
