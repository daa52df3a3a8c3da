#pragma once
// The console report of a benchmark program that measures the engine against
// a peer: the usual table, then the engine / peer ratio of their CPU times
// (the median when repetitions are asked for, else the single run).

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
      const std::string& name = run.run_name.function_name;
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
      const double e = m_times[ratio.engine];
      const double p = m_times[ratio.peer];
      if (e > 0.0 && p > 0.0) std::printf("\n%s (CPU time): %.2f\n", ratio.label.c_str(), e / p);
      std::vector<double>& engine = m_rounds[ratio.engine];
      std::vector<double>& peer = m_rounds[ratio.peer];
      if (engine.size() < 2 || peer.size() < 2) continue;
      std::sort(engine.begin(), engine.end());
      std::sort(peer.begin(), peer.end());
      for (const auto* side : {&ratio.engine, &ratio.peer}) {
        const std::vector<double>& t = m_rounds[*side];
        std::printf("  %s over %zu rounds: min %.4g median %.4g max %.4g %s\n", side->c_str(), t.size(), t.front(),
                    t[t.size() / 2], t.back(), benchmark::GetTimeUnitString(m_units[*side]));
      }
      std::printf("  ratio of the least / median / largest: %.2f / %.2f / %.2f\n", engine.front() / peer.front(),
                  engine[engine.size() / 2] / peer[peer.size() / 2], engine.back() / peer.back());
    }
  }

 private:
  struct RATIO {
    std::string engine, peer, label;
  };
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
