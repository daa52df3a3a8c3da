// The sample data set played by the program itself, in this process: the
// sample is made by make-sample into a temporary folder, the application
// object starts on its ini with a 1024 x 768 window (EGL surfaceless on
// llvmpipe when there is no display) and the frame limiter off, and one run
// is 600 frames of its frame loop (idle work, then the waiting messages),
// the device drained at the end. Against it, on the same device and context
// while the program is up: a hand-written minimal GL program drawing each
// frame the sample's scene as it stands (cleared to the sample's colour),
// then the device's present. Both sides report frames per second; the last
// frames of both are compared (largest channel difference, pixels differing
// by more than 2), and the engine / hand-written ratio of the median CPU
// times closes the report.
// Run: taskset -c 2 bench_SamplePlayback --benchmark_repetitions=5
// (each repetition of each side is 600 frames; min, median and max shown;
// VYN_BENCH_DUMP=<folder> writes both last frames as raw B, G, R, A rows).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "BenchRatio.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "Platform/Sources/App/Messages.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Render/OpenGlReference.h"
#include "Runtime/Sources/Application/RuntimeApp.h"
#include "Runtime/Sources/Application/RuntimeMain.h"
#include "TestKit/Sources/FrameComparison.h"

namespace {

using namespace VYN;

constexpr int32_t WIDTH = 1024, HEIGHT = 768;
constexpr int32_t FRAMES = 600;
// Frames played before the first measured run: the window takes its size,
// the boot code runs, programs and textures reach the device.
constexpr int32_t WARM_UP_FRAMES = 60;
// The colour the sample's boot code clears its viewport to (0xAARRGGBB).
constexpr uint32_t SAMPLE_CLEAR_COLOUR = 0xFF30405Au;

// The sample's folder, made once and removed at the end of the program.
struct SAMPLE_FOLDER {
  std::string path;
  ~SAMPLE_FOLDER() {
    std::error_code ignored;
    if (path.rfind("/tmp/vyn-bench-sample-", 0) == 0) std::filesystem::remove_all(path, ignored);
  }
};

const SAMPLE_FOLDER& MakeSample() {
  static const SAMPLE_FOLDER folder{[] {
    char pattern[] = "/tmp/vyn-bench-sample-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) return std::string();
    const std::string sample = std::string(dir) + "/sample";
    const std::string command = std::string("'") + VYN_MAKE_SAMPLE + "' '" + sample + "' >/dev/null";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "make-sample did not write %s\n", sample.c_str());
      return std::string(dir);
    }
    return std::string(dir);
  }()};
  return folder;
}

// The program's application object, whose message loop is the benchmarks:
// they run between its start-up and its shutdown, each frame one turn of
// the loop.
class PLAYBACK_APP final : public RUN::RUNTIME_APP {
 public:
  explicit PLAYBACK_APP(benchmark::BenchmarkReporter* reporter) : m_reporter(reporter) {}

  int32_t Run() override {
    s_current = this;
    benchmark::RunSpecifiedBenchmarks(m_reporter);
    s_current = nullptr;
    return ExitInstance();
  }

  // One turn of the message loop: the frame (idle work), then every
  // waiting message. False once the program quit.
  bool Frame() {
    if (m_quit) return false;
    // The frame limiter stays off, whatever the scripts ask.
    KERNEL::SetTargetFrameRate(0.0f);
    OnIdle(m_idleCount);
    m_idleCount = PLATFORM::NextIdleCount(m_idleCount);
    while (PLATFORM::PeekMessage(nullptr, false)) {
      if (!PumpMessage()) {
        m_quit = true;
        return false;
      }
      if (IsIdleMessage(m_currentMessage)) m_idleCount = 0;
    }
    return true;
  }

  // Plays the frames before the first measured run, once.
  bool WarmUp() {
    for (; m_warmUp < WARM_UP_FRAMES; ++m_warmUp)
      if (!Frame()) return false;
    return true;
  }

  static PLAYBACK_APP* Current() { return s_current; }

 private:
  static inline PLAYBACK_APP* s_current = nullptr;
  benchmark::BenchmarkReporter* m_reporter;
  int32_t m_idleCount = 0;
  int32_t m_warmUp = 0;
  bool m_quit = false;
};

PLATFORM::GFX_DEVICE* Device() {
  KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
  return context != nullptr ? context->GetDevice() : nullptr;
}

// The size of the device's back buffer, the frame both sides draw.
bool FrameIsFullSize(benchmark::State& state) {
  PLATFORM::GFX_DEVICE* device = Device();
  PLATFORM::GFX_DISPLAY_MODE mode{};
  if (device == nullptr || device->GetDisplayMode(&mode) != PLATFORM::GFX_OK) {
    state.SkipWithError("the program has no device");
    return false;
  }
  if (mode.width == uint32_t(WIDTH) && mode.height == uint32_t(HEIGHT)) return true;
  state.SkipWithError("the program's frame is not 1024 x 768");
  return false;
}

// The last frame of each side, read back after its runs.
std::vector<uint32_t> g_programImage, g_handWrittenImage;

void KeepLastFrame(std::vector<uint32_t>& image) {
  image.assign(size_t(WIDTH) * HEIGHT, 0);
  if (Device()->GetFrontBufferData(image.data()) != PLATFORM::GFX_OK) image.clear();
}

void Report(benchmark::State& state) {
  state.counters["frames/s"] =
      benchmark::Counter(double(state.iterations()) * FRAMES, benchmark::Counter::kIsRate);
}

void BM_SampleThroughTheProgram(benchmark::State& state) {
  PLAYBACK_APP* app = PLAYBACK_APP::Current();
  if (app == nullptr || !app->WarmUp()) {
    state.SkipWithError("the program did not start or quit early");
    return;
  }
  if (!FrameIsFullSize(state)) return;
  for (auto _ : state) {
    for (int32_t frame = 0; frame < FRAMES; ++frame) {
      if (!app->Frame()) {
        state.SkipWithError("the program quit during the run");
        return;
      }
    }
    Device()->WaitIdle();
  }
  KeepLastFrame(g_programImage);
  Report(state);
}

void BM_SampleByHandWrittenGl(benchmark::State& state) {
  PLAYBACK_APP* app = PLAYBACK_APP::Current();
  if (app == nullptr || !app->WarmUp()) {
    state.SkipWithError("the program did not start or quit early");
    return;
  }
  if (!FrameIsFullSize(state)) return;
  PLATFORM::GFX_DEVICE* device = Device();
  PLATFORM::REFERENCE_FRAME frame{};
  frame.clear[0] = float((SAMPLE_CLEAR_COLOUR >> 16) & 0xFF) / 255.0f;
  frame.clear[1] = float((SAMPLE_CLEAR_COLOUR >> 8) & 0xFF) / 255.0f;
  frame.clear[2] = float(SAMPLE_CLEAR_COLOUR & 0xFF) / 255.0f;
  frame.clear[3] = 1.0f;
  for (auto _ : state) {
    for (int32_t i = 0; i < FRAMES; ++i) {
      if (!PLATFORM::DrawReferenceFrame(device, nullptr, frame)) {
        state.SkipWithError("the hand-written program does not draw");
        return;
      }
    }
    device->WaitIdle();
  }
  KeepLastFrame(g_handWrittenImage);
  Report(state);
  if (const char* dump = std::getenv("VYN_BENCH_DUMP")) {
    // Both last frames as raw B, G, R, A rows, for a look.
    for (auto [name, image] : {std::pair{"program", &g_programImage}, {"handwritten", &g_handWrittenImage}}) {
      const std::string path = std::string(dump) + "/" + name + ".bgra";
      if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(image->data(), 4, image->size(), out);
        std::fclose(out);
      }
    }
  }
  TEST::FRAME_COMPARISON compared;
  if (TEST::CompareFrames(g_programImage, g_handWrittenImage, compared)) {
    state.counters["largest difference"] = compared.largest;
    state.counters["pixels differing by more than 2"] = compared.differing;
  }
}

double Smallest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }
double Largest(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

BENCHMARK(BM_SampleThroughTheProgram)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", Smallest)
    ->ComputeStatistics("max", Largest);
BENCHMARK(BM_SampleByHandWrittenGl)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min", Smallest)
    ->ComputeStatistics("max", Largest);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const SAMPLE_FOLDER& folder = MakeSample();
  const std::string ini = folder.path + "/sample/Sample.ini";
  if (!std::filesystem::exists(ini)) {
    std::fprintf(stderr, "no sample to play\n");
    return 1;
  }
  // Headless: EGL surfaceless, whatever the session has.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  BENCH::RATIO_REPORTER reporter("BM_SampleThroughTheProgram", "BM_SampleByHandWrittenGl",
                                 "program / hand-written GL");
  const char* arguments[] = {argv[0], ini.c_str(), "--window", "1024", "768"};
  auto* app = new PLAYBACK_APP(&reporter);
  const int32_t answer = app->Start(5, arguments);
  benchmark::Shutdown();
  if (app->IsStartupAborted()) std::fprintf(stderr, "the program did not start (another copy runs?)\n");
  return RUN::ProcessExitStatus(*app, answer);
}
