#pragma once
// Runs each case of a table in a child process of its own, forked from the
// test's process rather than started again, several at once (as many as
// the cores this process may run on): for cases that start the whole
// program, which changes process-wide state for good, so that each needs a
// fresh process. A case reports through its exit status (0: it passed) and
// what it writes on its standard output and error; the test fails once for
// each case that did not pass, naming the case and giving what it wrote.
//
// A process that runs other threads cannot be forked safely (a lock one of
// them holds stays held in the child): there, and in a death test's child,
// each case runs in turn as a death test of the "threadsafe" style, a new
// start of the test program, as such tables always did.

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace VYN::TEST {

// The threads this process runs now (1 when only the caller).
int32_t ThreadsOfThisProcess();

// How one case ended: passed (exit status 0), or the exit status or the
// signal that ended it, with what the case wrote.
struct CASE_VERDICT {
  size_t index = 0;
  bool passed = false;
  std::string ending;
  std::string output;
};

// run(i) for each i below count in a child of its own, up to the cores
// this process may use at once; the verdicts in the order of the cases. A
// case that returns instead of ending its process fails ("returned without
// ending its process").
std::vector<CASE_VERDICT> RunCasesApart(size_t count, const std::function<void(size_t)>& run);

// A case: its name, said in its failure, and what it runs.
struct NAMED_CASE {
  std::string name;
  std::function<void()> run;
};

// Each case in a child of its own (see above).
inline void EachCaseApart(const std::vector<NAMED_CASE>& cases) {
  if (ThreadsOfThisProcess() > 1 || ::testing::internal::InDeathTestChild()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const NAMED_CASE& c : cases) EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(0), "") << "case " << c.name;
    return;
  }
  for (const CASE_VERDICT& verdict : RunCasesApart(cases.size(), [&](size_t i) { cases[i].run(); }))
    if (!verdict.passed)
      ADD_FAILURE() << "case " << cases[verdict.index].name << " " << verdict.ending << "; it wrote:\n"
                    << verdict.output;
}

// Each case of a table, run(c) in a child of its own; name(c) names it.
template <typename CASES, typename RUN, typename NAME>
void EachCaseApart(const CASES& cases, RUN run, NAME name) {
  std::vector<NAMED_CASE> named;
  for (const auto& c : cases) named.push_back({name(c), [&run, &c] { run(c); }});
  EachCaseApart(named);
}

}  // namespace VYN::TEST

// A case of EachCaseApart's list named by its own text.
#define CASE_APART(statement) \
  ::VYN::TEST::NAMED_CASE { #statement, [&] { statement; } }
