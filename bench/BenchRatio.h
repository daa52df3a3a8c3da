#pragma once
// The console report of a benchmark program that measures the engine against
// a peer: the usual table, then the engine / peer ratio of their CPU times
// (the median when repetitions are asked for, else the single run).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace VYN::BENCH {

class RATIO_REPORTER : public benchmark::ConsoleReporter {
 public:
  RATIO_REPORTER(std::string engine, std::string peer, std::string label)
      : m_engine(std::move(engine)), m_peer(std::move(peer)), m_label(std::move(label)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        m_times[name] = run.GetAdjustedCPUTime();
      else if (run.run_type == Run::RT_Iteration && m_times.count(name) == 0)
        m_times[name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double e = m_times[m_engine];
    const double p = m_times[m_peer];
    if (e > 0.0 && p > 0.0) std::printf("\n%s (CPU time): %.2f\n", m_label.c_str(), e / p);
  }

 private:
  std::string m_engine, m_peer, m_label;
  std::map<std::string, double> m_times;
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
