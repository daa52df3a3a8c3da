#pragma once
// The console report of a benchmark program that measures the engine against
// a peer: the usual table, then the engine / peer ratio of their CPU times
// (the median when repetitions are asked for, else the single run). Rows
// that take arguments are paired argument for argument (engine/1000 with
// peer/1000), a ratio per argument.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace VYN::BENCH {

// With repetitions, each side's least, median and largest CPU time follow,
// and the engine / peer ratio of the least, the median and the largest.
class RATIO_REPORTER : public benchmark::ConsoleReporter {
 public:
  RATIO_REPORTER(std::string engine, std::string peer, std::string label) {
    AddRatio(std::move(engine), std::move(peer), std::move(label));
  }
  // Another engine / peer pair reported the same way (after the first).
  void AddRatio(std::string engine, std::string peer, std::string label) {
    m_ratios.push_back({std::move(engine), std::move(peer), std::move(label)});
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name =
          run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        m_times[name] = run.GetAdjustedCPUTime();
      else if (run.run_type == Run::RT_Iteration && m_times.count(name) == 0)
        m_times[name] = run.GetAdjustedCPUTime();
      if (run.run_type == Run::RT_Iteration) {
        m_rounds[name].push_back(run.GetAdjustedCPUTime());
        m_units[name] = run.time_unit;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const RATIO& ratio : m_ratios) {
      // The engine's rows: the name alone, or with an argument after it.
      std::vector<std::string> suffixes;
      for (const auto& [name, time] : m_times)
        if (name.rfind(ratio.engine, 0) == 0 && (name.size() == ratio.engine.size() || name[ratio.engine.size()] == '/'))
          suffixes.push_back(name.substr(ratio.engine.size()));
      for (const std::string& suffix : suffixes) Report(ratio, ratio.engine + suffix, ratio.peer + suffix, suffix);
    }
  }

 private:
  struct RATIO {
    std::string engine, peer, label;
  };
  void Report(const RATIO& ratio, const std::string& engineName, const std::string& peerName,
              const std::string& suffix) {
    const double e = m_times[engineName];
    const double p = m_times[peerName];
    if (e > 0.0 && p > 0.0) std::printf("\n%s%s (CPU time): %.2f\n", ratio.label.c_str(), suffix.c_str(), e / p);
    std::vector<double>& engine = m_rounds[engineName];
    std::vector<double>& peer = m_rounds[peerName];
    if (engine.size() < 2 || peer.size() < 2) return;
    std::sort(engine.begin(), engine.end());
    std::sort(peer.begin(), peer.end());
    for (const std::string* side : {&engineName, &peerName}) {
      const std::vector<double>& t = m_rounds[*side];
      std::printf("  %s over %zu rounds: min %.4g median %.4g max %.4g %s\n", side->c_str(), t.size(), t.front(),
                  t[t.size() / 2], t.back(), benchmark::GetTimeUnitString(m_units[*side]));
    }
    std::printf("  ratio of the least / median / largest: %.2f / %.2f / %.2f\n", engine.front() / peer.front(),
                engine[engine.size() / 2] / peer[peer.size() / 2], engine.back() / peer.back());
  }
  std::vector<RATIO> m_ratios;
  std::map<std::string, double> m_times;
  std::map<std::string, std::vector<double>> m_rounds;
  std::map<std::string, benchmark::TimeUnit> m_units;
};

// Initialises the library from the command line with a repetition count in
// front of it: a --benchmark_repetitions given on the line comes later and
// wins.
inline void InitializeWithRepetitions(int& argc, char** argv, int repetitions) {
  static std::string flag;
  static std::vector<char*> arguments;
  flag = "--benchmark_repetitions=" + std::to_string(repetitions);
  arguments.assign(argv, argv + argc);
  arguments.insert(arguments.begin() + (argc > 0 ? 1 : 0), flag.data());
  arguments.push_back(nullptr);
  int count = argc + 1;
  benchmark::Initialize(&count, arguments.data());
}

// Runs the benchmarks of the program with that report; with a repetition
// count, as InitializeWithRepetitions gives it.
inline int RunWithRatio(int argc, char** argv, const char* engine, const char* peer, const char* label,
                        int repetitions = 0) {
  if (repetitions > 0)
    InitializeWithRepetitions(argc, argv, repetitions);
  else
    benchmark::Initialize(&argc, argv);
  RATIO_REPORTER reporter(engine, peer, label);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace VYN::BENCH
