#pragma once
// The sample game played by the program itself, in a benchmark's process:
// make-sample writes the sample into a temporary folder (removed at the
// program's end), and the application object starts on its ini headless
// (EGL surfaceless on llvmpipe), its profile folder beside the sample, with
// the benchmarks running inside its message loop, between its start-up and
// its shutdown: each frame one turn of the loop, the frame limiters off
// (the kernel's target rate and the 3D engine's frame cap). The application
// object makes no single-instance test (only the program does): copies of a
// benchmark run side by side.
//
//   int main(int argc, char** argv) {
//     benchmark::Initialize(&argc, argv);
//     BENCH::RATIO_REPORTER reporter(...);
//     return BENCH::PlaySample(argv[0], {"--window", "1024", "768", "--fixed-step", "40"}, &reporter);
//   }
//
// and in a benchmark, BENCH::SAMPLE_PROGRAM::Current()->Frame().
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "3DEngine/Sources/M3D/Moteur3D.h"
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "Platform/Sources/App/Messages.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Runtime/Sources/Application/RuntimeApp.h"
#include "Runtime/Sources/Application/RuntimeMain.h"

namespace VYN::BENCH {

// The sample's folder, made once and removed at the end of the program.
struct SAMPLE_FOLDER {
  std::string path;
  ~SAMPLE_FOLDER() {
    std::error_code ignored;
    if (path.rfind("/tmp/vyn-bench-sample-", 0) == 0) std::filesystem::remove_all(path, ignored);
  }
};

inline const SAMPLE_FOLDER& MakeSample() {
  static const SAMPLE_FOLDER folder{[] {
    char pattern[] = "/tmp/vyn-bench-sample-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) return std::string();
    const std::string sample = std::string(dir) + "/sample";
    const std::string command = std::string("'") + VYN_MAKE_SAMPLE + "' '" + sample + "' >/dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "make-sample did not write %s\n", sample.c_str());
    return std::string(dir);
  }()};
  return folder;
}

// The program's application object, whose message loop is the benchmarks.
class SAMPLE_PROGRAM final : public RUN::RUNTIME_APP {
 public:
  // The check, when given, runs in the loop before any benchmark: when it
  // answers false, nothing is timed and the program ends with status 1.
  explicit SAMPLE_PROGRAM(benchmark::BenchmarkReporter* reporter, bool (*check)() = nullptr)
      : m_reporter(reporter), m_check(check) {}

  int32_t Run() override {
    s_current = this;
    m_checkFailed = m_check != nullptr && !m_check();
    if (!m_checkFailed) benchmark::RunSpecifiedBenchmarks(m_reporter);
    s_current = nullptr;
    return ExitInstance();
  }
  bool IsCheckFailed() const { return m_checkFailed; }

  // One turn of the message loop: the frame (idle work), then every
  // waiting message. False once the program quit.
  bool Frame() {
    if (m_quit) return false;
    KERNEL::SetTargetFrameRate(0.0f);
    M3D::MOTEUR_3D::SetFrameCapEnabled(false);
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

  // Plays frames until `frames` were played since the start, once.
  bool WarmUp(int32_t frames) {
    for (; m_played < frames; ++m_played)
      if (!Frame()) return false;
    return true;
  }

  static SAMPLE_PROGRAM* Current() { return s_current; }

 private:
  static inline SAMPLE_PROGRAM* s_current = nullptr;
  benchmark::BenchmarkReporter* m_reporter;
  bool (*m_check)();
  bool m_checkFailed = false;
  int32_t m_idleCount = 0;
  int32_t m_played = 0;
  bool m_quit = false;
};

inline PLATFORM::GFX_DEVICE* ProgramDevice() {
  KSERV::DISPLAY_CONTEXT* context = KSERV::GetDisplayContext();
  return context != nullptr ? context->GetDevice() : nullptr;
}

// The sample's ini as made, or (shadows off) a copy beside it that says
// Shadows=0; empty when the sample or its copy is missing.
inline std::string SampleIni(const SAMPLE_FOLDER& folder, bool shadows) {
  const std::string ini = folder.path + "/sample/Sample.ini";
  if (!std::filesystem::exists(ini)) return {};
  if (shadows) return ini;
  std::string text;
  if (std::FILE* in = std::fopen(ini.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
    std::fclose(in);
  }
  const size_t at = text.find("Shadows=1");
  if (at == std::string::npos) return {};
  text.replace(at, 9, "Shadows=0");
  const std::string copy = folder.path + "/sample/SampleWithoutShadows.ini";
  std::FILE* out = std::fopen(copy.c_str(), "wb");
  if (out == nullptr) return {};
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && written ? copy : std::string();
}

// Makes the sample and plays it with the options (with the shadows its ini
// asks for, or without any), the benchmarks (already initialised from the
// command line) running in its message loop after the check, when one is
// given; the program's exit status (1 when the check failed).
inline int PlaySample(const char* program, const std::vector<std::string>& options,
                      benchmark::BenchmarkReporter* reporter, bool shadows = true, bool (*check)() = nullptr) {
  const SAMPLE_FOLDER& folder = MakeSample();
  const std::string ini = SampleIni(folder, shadows);
  if (ini.empty()) {
    std::fprintf(stderr, "no sample to play\n");
    return 1;
  }
  // Headless: EGL surfaceless, whatever the session has.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // The profile folder (the log, the sample's save) goes with the sample.
  setenv("XDG_DOCUMENTS_DIR", (folder.path + "/Documents").c_str(), 1);
  std::vector<const char*> arguments = {program, ini.c_str()};
  for (const std::string& option : options) arguments.push_back(option.c_str());
  auto* app = new SAMPLE_PROGRAM(reporter, check);
  const int32_t answer = app->Start(static_cast<int32_t>(arguments.size()), arguments.data());
  benchmark::Shutdown();
  if (app->IsStartupAborted()) std::fprintf(stderr, "the program did not start (the reason is said above)\n");
  if (app->IsCheckFailed()) return 1;
  return RUN::ProcessExitStatus(*app, answer);
}

}  // namespace VYN::BENCH
