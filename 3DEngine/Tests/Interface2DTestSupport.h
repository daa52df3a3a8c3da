#pragma once
// Shared by the 2D interface tests: a tiny font (every glyph 8 texels wide
// and 10 high, space width 12, so a space advances 4 texels, line height
// 12, ascent 9), a parser owner that lays out a given text in a given
// rectangle, and a capture of the log's warnings.

#include <string>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/TextParser.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"

namespace VYN::TEST {

inline void FillTinyFont(M3D::DISPLAY_FONT& font) {
  for (int32_t i = 0; i < KCORE::DISPLAY_FONT_DATA::GLYPH_COUNT; ++i) font.SetGlyph(i, 0, 7, 0, 9, 0);
  font.SetSpaceWidth(12);
  font.SetLineHeight(12);
  font.SetSpacing(0.0f);
}

// A font of its own, not in any database.
class TINY_FONT {
 public:
  TINY_FONT() : font(M3D::DISPLAY_FONT::GetClassDescriptor(), nullptr) { FillTinyFont(font); }
  M3D::DISPLAY_FONT font;
};

class TEXT_OWNER_STUB : public M3D::TEXT_PARSER::OWNER {
 public:
  bool GetLayoutInput(const M3D::VIEWPORT*, M3D::TEXT_LAYOUT_INPUT* input) override {
    if (font == nullptr) return false;
    *input = base;
    input->text = text.c_str();
    input->length = static_cast<int32_t>(text.size());
    input->font = font;
    return true;
  }
  std::string text;
  const M3D::DISPLAY_FONT* font = nullptr;
  M3D::TEXT_LAYOUT_INPUT base;
};

class WARNING_CAPTURE : public KRN::I_OUTPUT {
 public:
  WARNING_CAPTURE() : m_wasActive(OS::IsLogOutputActive()) {
    RegisterOutput(this);
    OS::SetLogOutputActive(true);
  }
  ~WARNING_CAPTURE() {
    OS::SetLogOutputActive(m_wasActive);
    UnregisterOutput(this);
  }
  WARNING_CAPTURE(const WARNING_CAPTURE&) = delete;
  WARNING_CAPTURE& operator=(const WARNING_CAPTURE&) = delete;
  void Output(const char* text, int32_t level) override {
    if (level == 1) warnings.push_back(text != nullptr ? text : "");
    if (text != nullptr && std::string(text).find("Call-stack") != std::string::npos) ++failures;
  }
  std::vector<std::string> warnings;
  // Failure reports (logged, not shown).
  int32_t failures = 0;

 private:
  bool m_wasActive;
};

}  // namespace VYN::TEST
