#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestKit/Sources/EachCaseApart.h"

namespace VYN {
namespace {

// What a case left in its process, which the next case must not see.
int g_leftBehind = 0;

// Each case runs in a process of its own and its verdict is the one it
// ended with, in the order of the cases, whatever order they end in.
TEST(EachCaseApart, EachCaseEndsInAProcessOfItsOwnAndIsJudgedByItsEnd) {
  struct ROW {
    const char* what;
    void (*run)();
    bool passed;
    const char* ending;
    const char* output;
  };
  const ROW rows[] = {
      {"passes", [] { std::_Exit(g_leftBehind++ == 0 ? 0 : 5); }, true, "ended with status 0", ""},
      {"fails, saying why",
       [] {
         g_leftBehind++;
         std::fprintf(stderr, "CHECK FAILED: why\n");
         std::fflush(stderr);
         std::_Exit(1);
       },
       false, "ended with status 1", "CHECK FAILED: why\n"},
      {"returns", [] { g_leftBehind++; }, false, "ended with status 3",
       "the case returned without ending its process\n"},
      {"is killed", [] { std::raise(SIGKILL); }, false, "was ended by signal 9", ""},
      {"passes after the others", [] { std::_Exit(g_leftBehind == 0 ? 0 : 5); }, true, "ended with status 0", ""},
  };
  const size_t count = sizeof rows / sizeof rows[0];
  const std::vector<TEST::CASE_VERDICT> verdicts = TEST::RunCasesApart(count, [&](size_t i) { rows[i].run(); });
  ASSERT_EQ(verdicts.size(), count);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].what);
    EXPECT_EQ(verdicts[i].index, i);
    EXPECT_EQ(verdicts[i].passed, rows[i].passed);
    EXPECT_EQ(verdicts[i].ending, rows[i].ending);
    EXPECT_EQ(verdicts[i].output, rows[i].output);
  }
  EXPECT_EQ(g_leftBehind, 0) << "a case ran in the test's own process";
}

}  // namespace
}  // namespace VYN
