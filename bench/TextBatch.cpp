// Full text batches (512 characters, 3,072 vertices) queued through the
// render context's AddText against Dear ImGui's ImDrawList::AddText building
// the same glyph quads (four vertices and six indices each) from its
// default font, in one run. The engine's batch goes to a buffer in memory
// and is emptied by FlushText (no device); ImGui's list is reset each time.
// Both write 512 glyph quads per iteration; items processed are characters.
// Run: taskset -c 2 bench_TextBatch --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstring>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/DisplayFontData.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace {

using namespace VYN;

constexpr int CHARACTERS = 512;

// A vertex buffer in memory: locks hand out its bytes.
class MEMORY_BUFFER : public PLATFORM::GFX_BUFFER {
 public:
  explicit MEMORY_BUFFER(uint32_t size) : m_bytes(size) {}
  void Release() override { delete this; }
  PLATFORM::GFX_RESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t) override {
    *data = m_bytes.data() + offset;
    return PLATFORM::GFX_OK;
  }
  PLATFORM::GFX_RESULT Unlock() override { return PLATFORM::GFX_OK; }
  uint32_t GetSize() const override { return static_cast<uint32_t>(m_bytes.size()); }
  bool ReadBack(uint32_t offset, uint32_t size, void* out) override {
    std::memcpy(out, m_bytes.data() + offset, size);
    return true;
  }

 private:
  std::vector<uint8_t> m_bytes;
};

// A 1024 x 768 context whose text batch lives in memory.
class TEXT_CONTEXT : public RENDER_CONTEXT {
 public:
  TEXT_CONTEXT() {
    m_textBuffer = new MEMORY_BUFFER(TEXT_BATCH_VERTICES * 28);
    SetClientRect(0, 0, 1024, 768);
  }
  ~TEXT_CONTEXT() override {
    m_textBuffer->Release();
    m_textBuffer = nullptr;
  }
};

// Printable ASCII, repeated.
std::string SampleText() {
  std::string text;
  for (int i = 0; i < CHARACTERS; ++i) text += static_cast<char>('!' + i % 94);
  return text;
}

void BM_EngineAddText(benchmark::State& state) {
  TEXT_CONTEXT context;
  KCORE::DISPLAY_FONT_DATA font;
  // A 16-texel grid of glyphs like a bitmap font's.
  for (int code = 33; code < 256; ++code) {
    const int cell = code - 33;
    const int x = (cell % 16) * 16, y = (cell / 16) * 16;
    font.SetGlyphAt(code, x, x + 6 + cell % 5, y, y + 12, cell % 3);
  }
  font.SetSpaceWidth(12);
  font.SetFloatMetric(1.0f);
  KCORE::COLOR_PER_VERTEX_SHADER shader;
  context.SetTextFont(0, &font, &shader, nullptr);
  const std::string text = SampleText();
  const TEXT_STYLE style{100.0f, COLOR(0xFFFFFFFFu), false};
  for (auto _ : state) {
    if (!context.AddText(text.c_str(), 0.0f, 100.0f, CHARACTERS, &style)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(context.GetTextVertexCount());
    context.FlushText();
  }
  context.SetShader(nullptr);
  state.SetItemsProcessed(state.iterations() * CHARACTERS);
}
BENCHMARK(BM_EngineAddText);

void BM_ImGuiAddText(benchmark::State& state) {
  ImGuiContext* imgui = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  ImFont* font = io.Fonts->AddFontDefault();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  ImDrawList list(ImGui::GetDrawListSharedData());
  const std::string text = SampleText();
  for (auto _ : state) {
    list._ResetForNewFrame();
    list.PushClipRect(ImVec2(-100000.0f, -100000.0f), ImVec2(100000.0f, 100000.0f));
    list.PushTextureID(io.Fonts->TexID);
    list.AddText(font, 13.0f, ImVec2(0.0f, 100.0f), 0xFFFFFFFFu, text.c_str(), text.c_str() + text.size());
    benchmark::DoNotOptimize(list.VtxBuffer.Size);
    list.PopTextureID();
    list.PopClipRect();
  }
  if (list.VtxBuffer.Size != 4 * CHARACTERS) state.SkipWithError("not every glyph was built");
  state.SetItemsProcessed(state.iterations() * CHARACTERS);
  ImGui::DestroyContext(imgui);
}
BENCHMARK(BM_ImGuiAddText);

}  // namespace

BENCHMARK_MAIN();
