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

// Runs the benchmarks of the program with that report.
inline int RunWithRatio(int argc, char** argv, const char* engine, const char* peer, const char* label) {
  benchmark::Initialize(&argc, argv);
  RATIO_REPORTER reporter(engine, peer, label);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace VYN::BENCH
