// Lays out 20 tagged subtitles of 200 to 600 characters (a paragraph tag
// with its alignment, a size tag and a colour tag part-way) with the text
// parser into an 800-pixel-wide rectangle of a 1024 x 768 screen, against
// Dear ImGui's word-wrapped measure (ImFont::CalcTextSizeA with the same
// wrap width) of the same texts with their tags taken out, over the same
// glyph advances, in one run. Both sides are checked to break every
// subtitle into the same lines before the runs; the "lines" counters give
// the lines counted per run of the 20. Items processed are layouts (one
// subtitle each).
// Run: taskset -c 2 bench_TextLayout --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/TextParser.h"
#include "BenchRatio.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"

namespace {

using namespace VYN;
using namespace VYN::M3D;

constexpr int SUBTITLES = 20;
constexpr float SCREEN_WIDTH = 1024.0f, SCREEN_HEIGHT = 768.0f;
constexpr float LEFT = 112.0f, RIGHT = 912.0f;

// Glyph widths of a bitmap font: 5 to 9 texels.
int GlyphWidth(int code) { return 5 + code % 5; }

struct SUBTITLES_SET {
  std::vector<std::string> tagged;
  std::vector<std::string> plain;
};

// Words of 2 to 9 letters from a fixed sequence; the colour tag after about
// a third of the text.
SUBTITLES_SET MakeSubtitles() {
  SUBTITLES_SET set;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 214013u + 2531011u;
    return (seed >> 16) & 0x7FFF;
  };
  const char* aligns[] = {"{P:C}", "{P:L}", "{P:J}", "{P:R}"};
  for (int s = 0; s < SUBTITLES; ++s) {
    const size_t length = 200 + static_cast<size_t>(s) * 400 / (SUBTITLES - 1);
    std::string plain;
    std::string tagged = std::string(aligns[s % 4]) + "{S:100}";
    bool coloured = false;
    while (plain.size() < length) {
      if (!plain.empty()) {
        plain += ' ';
        tagged += ' ';
      }
      if (!coloured && plain.size() > length / 3) {
        tagged += "{C:255200064}";
        coloured = true;
      }
      const int letters = 2 + static_cast<int>(next() % 8);
      for (int i = 0; i < letters; ++i) {
        const char c = static_cast<char>((i == 0 && next() % 4 == 0 ? 'A' : 'a') + next() % 26);
        plain += c;
        tagged += c;
      }
    }
    set.tagged.push_back(tagged);
    set.plain.push_back(plain);
  }
  return set;
}

DISPLAY_FONT* BenchFont() {
  static DISPLAY_FONT* font = [] {
    auto* f = new DISPLAY_FONT(DISPLAY_FONT::GetClassDescriptor(), nullptr);
    for (int code = 33; code < 256; ++code) f->SetGlyph(code - 33, 0, GlyphWidth(code) - 1, 0, 11, 0);
    f->SetSpaceWidth(12);
    f->SetLineHeight(14);
    return f;
  }();
  return font;
}

// The engine's side: the text parser's layout of a tagged subtitle; the
// lines of the workspace counted.
struct ENGINE_LAYOUT {
  ENGINE_LAYOUT() {
    input.font = BenchFont();
    input.left = LEFT;
    input.right = RIGHT;
    input.top = 600.0f;
    input.bottom = 700.0f;
    input.screenWidth = SCREEN_WIDTH;
    input.screenHeight = SCREEN_HEIGHT;
  }
  int64_t Lines(const std::string& tagged) {
    input.text = tagged.data();
    input.length = static_cast<int32_t>(tagged.size());
    parser.LayoutInput(input);
    return TEXT_PARSER::GetWorkspaceLineCount();
  }
  TEXT_PARSER parser{nullptr};
  TEXT_LAYOUT_INPUT input;
};

// The peer: ImGui's wrapped size of the plain text over the same advances
// in pixels (texels times 1024 / 512, spaces a third of the space width);
// its height in lines of the font's size.
struct IMGUI_MEASURE {
  IMGUI_MEASURE() : context(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    font = io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    const float sx = SCREEN_WIDTH / 512.0f;
    for (int code = 0; code < font->IndexAdvanceX.Size && code < 256; ++code)
      font->IndexAdvanceX[code] = code == ' ' ? 4.0f * sx : static_cast<float>(GlyphWidth(code)) * sx;
    font->FallbackAdvanceX = 7.0f * sx;
  }
  ~IMGUI_MEASURE() { ImGui::DestroyContext(context); }
  IMGUI_MEASURE(const IMGUI_MEASURE&) = delete;
  IMGUI_MEASURE& operator=(const IMGUI_MEASURE&) = delete;
  float Height(const std::string& plain) const {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, RIGHT - LEFT, plain.c_str(), plain.c_str() + plain.size()).y;
  }
  int64_t Lines(float height) const { return std::lround(height / font->FontSize); }
  ImGuiContext* context;
  ImFont* font = nullptr;
};

void BM_EngineLayout(benchmark::State& state) {
  const SUBTITLES_SET set = MakeSubtitles();
  ENGINE_LAYOUT engine;
  int64_t lines = 0;
  for (auto _ : state)
    for (const std::string& text : set.tagged) lines += engine.Lines(text);
  benchmark::DoNotOptimize(lines);
  state.SetItemsProcessed(state.iterations() * SUBTITLES);
  state.counters["lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EngineLayout);

void BM_ImGuiWrappedMeasure(benchmark::State& state) {
  const SUBTITLES_SET set = MakeSubtitles();
  const IMGUI_MEASURE imgui;
  // Heights summed in whole pixels (multiples of the font size), turned
  // into lines after the runs.
  int64_t pixels = 0;
  for (auto _ : state)
    for (const std::string& text : set.plain) pixels += static_cast<int64_t>(imgui.Height(text));
  benchmark::DoNotOptimize(pixels);
  state.SetItemsProcessed(state.iterations() * SUBTITLES);
  state.counters["lines"] =
      static_cast<double>(imgui.Lines(static_cast<float>(pixels))) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ImGuiWrappedMeasure);

// Both sides break every subtitle into the same number of lines.
void CheckAgreement() {
  const SUBTITLES_SET set = MakeSubtitles();
  ENGINE_LAYOUT engine;
  const IMGUI_MEASURE imgui;
  int64_t engineLines = 0, imguiLines = 0;
  bool same = true;
  for (size_t s = 0; s < set.tagged.size(); ++s) {
    const int64_t e = engine.Lines(set.tagged[s]), i = imgui.Lines(imgui.Height(set.plain[s]));
    engineLines += e;
    imguiLines += i;
    if (e != i) {
      std::printf("subtitle %zu: engine %lld lines, ImGui %lld\n", s, static_cast<long long>(e),
                  static_cast<long long>(i));
      same = false;
    }
  }
  std::printf("lines of the %d subtitles: engine %lld, ImGui %lld\n", SUBTITLES, static_cast<long long>(engineLines),
              static_cast<long long>(imguiLines));
  if (!same) {
    std::printf("the two sides disagree\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  CheckAgreement();
  return VYN::BENCH::RunWithRatio(argc, argv, "BM_EngineLayout", "BM_ImGuiWrappedMeasure",
                                  "engine layout / ImGui measure");
}
