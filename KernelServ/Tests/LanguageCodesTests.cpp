/*
 * Checks the mapping between language codes, indexes 0 to 6 and locale ids in both directions,
 * then the defaults of the language settings.
 */
#include <gtest/gtest.h>

#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"

namespace VYN {
namespace {

TEST(LanguageCodes, CodesAndIndexesOfTheSevenLanguages) {
  const char* codes[] = {"FRA", "ENG", "GER", "ITA", "SPA", "JAP", "UK"};
  for (int32_t i = 0; i < LANGUAGE_COUNT; ++i) {
    EXPECT_STREQ(GetLanguageCode(i).GetBuffer(), codes[i]);
    EXPECT_EQ(GetLanguageIndex(codes[i]), i);
  }
  EXPECT_STREQ(GetLanguageCode(7).GetBuffer(), "");
  EXPECT_STREQ(GetLanguageCode(-1).GetBuffer(), "");
  // Codes match case for case: "UK" is index 6, while "uk" is unknown and gives -1, which in turn
  // has locale id 0.
  EXPECT_EQ(GetLanguageIndex("uk"), -1);
  EXPECT_EQ(GetLanguageIndex("fra"), -1);
  EXPECT_EQ(GetLanguageIndex(""), -1);
  EXPECT_EQ(GetLanguageLocaleId(GetLanguageIndex("SPA")), 3082u);
  EXPECT_EQ(GetLanguageLocaleId(GetLanguageIndex("UK")), 2057u);
  EXPECT_EQ(GetLanguageLocaleId(-1), 0u);
}

TEST(LanguageCodes, SettingsStartWithTheirDefaultsAndTakeAnyText) {
  EXPECT_STREQ(GetTextLanguage().GetBuffer(), "ENG");
  EXPECT_STREQ(GetVoiceLanguage().GetBuffer(), "FRA");
  EXPECT_STREQ(GetInterfaceLanguage().GetBuffer(), "ENG");
  SetVoiceLanguage(VYN_STRING("xx"));
  EXPECT_STREQ(GetVoiceLanguage().GetBuffer(), "xx");
  // The setting outlives the test, so the default goes back for a repeated run in the same
  // process.
  SetVoiceLanguage(VYN_STRING("FRA"));
}

}  // namespace
}  // namespace VYN
