/*
 * Forks one child per case and turns each child's wait status and captured output into a verdict.
 * The parent's loop forks while fewer children run than there are usable cores, and otherwise
 * waits for one to end. The map from child to case index and output file joins the two halves, and
 * verdicts are stored by index, so the order in which children end does not matter.
 */
#include "TestKit/Sources/EachCaseApart.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace VYN::TEST {

int32_t ThreadsOfThisProcess() {
  std::error_code error;
  int32_t threads = 0;
  for (std::filesystem::directory_iterator at("/proc/self/task", error), end; !error && at != end; at.increment(error))
    ++threads;
  return threads;
}

namespace {

// The affinity mask comes first because it can be narrower than the cores online. The result is at
// least 1: with 0 the loop in RunCasesApart would start no case.
size_t CoresOfThisProcess() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<size_t>(CPU_COUNT(&set));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<size_t>(online) : 1;
}

std::string ReadAll(std::FILE* file) {
  std::string text;
  // The child wrote through a duplicate of this descriptor, which shares its file offset, so
  // reading would otherwise begin at the end of the output.
  std::rewind(file);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

std::string Ending(int status) {
  if (WIFEXITED(status)) return "ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
  return "ended with wait status " + std::to_string(status);
}

struct RUNNING {
  size_t index;
  std::FILE* output;
};

}  // namespace

std::vector<CASE_VERDICT> RunCasesApart(size_t count, const std::function<void(size_t)>& run) {
  std::vector<CASE_VERDICT> verdicts(count);
  std::map<pid_t, RUNNING> running;
  const size_t cores = CoresOfThisProcess();
  size_t next = 0;
  // wait: one child's end taken and, when it is a case's, its verdict
  // written; false when no child is left to wait for.
  auto wait = [&] {
    int status = 0;
    pid_t child;
    while ((child = ::waitpid(-1, &status, 0)) < 0 && errno == EINTR) {
    }
    if (child < 0) return false;
    auto at = running.find(child);
    // A child that was not started here has no verdict; its end is taken and the loop goes on.
    if (at == running.end()) return true;
    CASE_VERDICT& verdict = verdicts[at->second.index];
    verdict.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    verdict.ending = Ending(status);
    verdict.output = ReadAll(at->second.output);
    std::fclose(at->second.output);
    running.erase(at);
    return true;
  };
  for (size_t i = 0; i < count; ++i) verdicts[i].index = i;
  while (next < count || !running.empty()) {
    if (next < count && running.size() < cores) {
      const size_t index = next++;
      CASE_VERDICT& verdict = verdicts[index];
      std::FILE* output = std::tmpfile();
      if (output == nullptr) {
        verdict.ending = "did not start: no file for its output";
        continue;
      }
      // Text still buffered at the fork would be copied into the child and could appear again in
      // the case's output.
      std::fflush(stdout);
      std::fflush(stderr);
      const pid_t child = ::fork();
      if (child == 0) {
        ::dup2(::fileno(output), 1);
        ::dup2(::fileno(output), 2);
        run(index);
        std::fprintf(stderr, "the case returned without ending its process\n");
        std::fflush(stderr);
        // Leaves without the exit handlers and static destructors inherited from the parent; the
        // nonzero status makes the case fail.
        std::_Exit(3);
      }
      if (child < 0) {
        verdict.ending = "did not start: fork failed";
        std::fclose(output);
        continue;
      }
      running[child] = {index, output};
      continue;
    }
    if (!wait()) break;
  }
  // A wait that failed leaves children unaccounted for: say so for each.
  for (auto& [child, case_] : running) {
    verdicts[case_.index].ending = "was lost: its end could not be waited for";
    std::fclose(case_.output);
  }
  return verdicts;
}

}  // namespace VYN::TEST
