// Fuzzes the text mark-up parser through a layout pass: the bytes give a
// few symbols (name and text separated by 0x01, entries by 0x02) and the
// text after the last 0x03, laid out with a small font in a rectangle of
// the first byte's choosing, with or without a frame. Whatever the bytes,
// the pass ends, every word lies inside the substituted text, no line holds
// more than 63 words, and the character count is that of the words.
#include <cstddef>
#include <cstdint>
#include <string>

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/TextParser.h"
#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;

DISPLAY_FONT& FuzzFont() {
  static DISPLAY_FONT* font = [] {
    auto* f = new DISPLAY_FONT(DISPLAY_FONT::GetClassDescriptor(), nullptr);
    for (int32_t i = 0; i < KCORE::DISPLAY_FONT_DATA::GLYPH_COUNT; ++i) f->SetGlyph(i, 0, 3 + i % 9, 0, 9 + i % 4, i % 3);
    f->SetSpaceWidth(12);
    f->SetLineHeight(12);
    return f;
  }();
  return *font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 14)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = bytes.rfind('\x03');
  const std::string symbols = split == std::string::npos ? std::string() : bytes.substr(0, split);
  const std::string text = split == std::string::npos ? bytes : bytes.substr(split + 1);

  TEXT_PARSER::ClearSymbols();
  size_t from = 0;
  for (int n = 0; n < 12 && from < symbols.size(); ++n) {
    size_t end = symbols.find('\x02', from);
    if (end == std::string::npos) end = symbols.size();
    const std::string entry = symbols.substr(from, end - from);
    const size_t bar = entry.find('\x01');
    if (bar != std::string::npos) TEXT_PARSER::RegisterSymbol(entry.substr(0, bar).c_str(), entry.substr(bar + 1).c_str());
    from = end + 1;
  }

  FuzzFont().SetSpacing(data[0] & 0x40 ? -1.0f : 0.5f);
  TEXT_LAYOUT_INPUT input;
  input.text = text.data();
  input.length = static_cast<int32_t>(text.size());
  input.font = &FuzzFont();
  input.left = 10.0f;
  input.right = 10.0f + static_cast<float>((data[0] & 0x0F) * 40);
  input.top = 5.0f;
  input.bottom = 200.0f;
  input.screenWidth = 1280.0f;
  input.screenHeight = 720.0f;
  input.frameWidthPercent = data[0] & 0x80 ? 50.0f : -1.0f;
  TEXT_PARSER parser(nullptr);
  parser.SetAlignment(data[0] >> 4 & 3);
  parser.LayoutInput(input);

  const int32_t length = static_cast<int32_t>(TEXT_PARSER::GetWorkspaceText().size());
  int32_t characters = 0;
  for (int32_t i = 0; i < TEXT_PARSER::GetWorkspaceWordCount(); ++i) {
    const TEXT_WORD& word = TEXT_PARSER::GetWorkspaceWord(i);
    if (word.count <= 0 || word.text < 0 || word.text + word.count > length) __builtin_trap();
    characters += word.count;
  }
  for (int32_t i = 0; i < TEXT_PARSER::GetWorkspaceLineCount(); ++i)
    if (TEXT_PARSER::GetWorkspaceLine(i).count > TEXT_PARSER::MAX_LINE_WORDS) __builtin_trap();
  if (parser.GetCharCount() != characters) __builtin_trap();
  float l, r, t, b;
  parser.GetBounds(nullptr, l, r, t, b, true, false);
  // The scroll steps read the same workspace through the owner-less pass.
  parser.SetScrollSpeed(data[0] & 0x20 ? 1.0f : 50.0f);
  if (parser.ComputeExtent(l, r, t, b)) (void)TruncatePixels(t);
  TEXT_PARSER::ClearLayout();
  TEXT_PARSER::ClearSymbols();
  return 0;
}
