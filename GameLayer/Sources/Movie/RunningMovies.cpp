#include "GameLayer/Sources/Movie/RunningMovies.h"

#include <algorithm>
#include <vector>

#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"

namespace VYN::SINT {

namespace {

// The running movies in start order. A removal during a walk empties the
// place; the outermost walk closes the list up when it ends.
struct RUNNING_MOVIE_LIST {
  std::vector<MOVIE*> entries;
  int32_t walkDepth = 0;
  bool holes = false;
};

RUNNING_MOVIE_LIST& RunningMovies() {
  static RUNNING_MOVIE_LIST list;
  return list;
}

void CloseUpRunningMovies() {
  RUNNING_MOVIE_LIST& list = RunningMovies();
  if (list.walkDepth > 0 || !list.holes) return;
  list.entries.erase(std::remove(list.entries.begin(), list.entries.end(), nullptr), list.entries.end());
  list.holes = false;
}

class RUNNING_MOVIE_HOOK final : public RUNNING_MOVIES {
 public:
  void UpdateMovies() override { SINT::UpdateMovies(); }
  void ClearRunningMovies() override { SINT::ClearRunningMovies(); }
};

RUNNING_MOVIE_HOOK s_runningMovieHook;

}  // namespace

void AddRunningMovie(MOVIE* movie) {
  if (movie == nullptr || IsRunningMovie(movie)) return;
  RunningMovies().entries.push_back(movie);
}

bool RemoveRunningMovie(MOVIE* movie) {
  RUNNING_MOVIE_LIST& list = RunningMovies();
  auto found = std::find(list.entries.rbegin(), list.entries.rend(), movie);
  if (movie == nullptr || found == list.entries.rend()) return false;
  if (list.walkDepth > 0) {
    *found = nullptr;
    list.holes = true;
  } else {
    list.entries.erase(std::next(found).base());
  }
  return true;
}

bool IsRunningMovie(const MOVIE* movie) {
  const std::vector<MOVIE*>& entries = RunningMovies().entries;
  return movie != nullptr && std::find(entries.begin(), entries.end(), movie) != entries.end();
}

int32_t GetRunningMovieCount() { return static_cast<int32_t>(RunningMovies().entries.size()); }

MOVIE* GetRunningMovie(int32_t index) {
  const std::vector<MOVIE*>& entries = RunningMovies().entries;
  if (index < 0 || index >= static_cast<int32_t>(entries.size())) return nullptr;
  return entries[static_cast<size_t>(index)];
}

void UpdateMovies() { UpdateMoviesBy(GetGameTimeStepMs()); }

void UpdateMoviesBy(float dtMs) {
  RUNNING_MOVIE_LIST& list = RunningMovies();
  ++list.walkDepth;
  // The movies present now, last to first; those added meanwhile wait.
  for (size_t i = list.entries.size(); i > 0; --i) {
    if (i > list.entries.size()) continue;
    if (MOVIE* movie = list.entries[i - 1]) movie->UpdateBy(dtMs, false);
  }
  for (size_t i = list.entries.size(); i > 0; --i) {
    MOVIE* movie = list.entries[i - 1];
    if (movie != nullptr && !movie->IsRunning()) {
      list.entries[i - 1] = nullptr;
      list.holes = true;
    }
  }
  --list.walkDepth;
  CloseUpRunningMovies();
}

void ClearRunningMovies() {
  RUNNING_MOVIE_LIST& list = RunningMovies();
  if (list.walkDepth > 0) {
    std::fill(list.entries.begin(), list.entries.end(), nullptr);
    list.holes = !list.entries.empty();
    return;
  }
  list.entries.clear();
  list.holes = false;
}

void StopAllMovies() {
  RUNNING_MOVIE_LIST& list = RunningMovies();
  ++list.walkDepth;
  for (size_t i = list.entries.size(); i > 0; --i) {
    if (i > list.entries.size()) continue;
    MOVIE* movie = list.entries[i - 1];
    const COM_HANDLE* handle = movie != nullptr ? movie->GetHandle() : nullptr;
    if (handle != nullptr && handle->IsDatabankObject()) movie->Stop();
  }
  --list.walkDepth;
  CloseUpRunningMovies();
}

void FinishAllMovies() {
  RUNNING_MOVIE_LIST& list = RunningMovies();
  ++list.walkDepth;
  for (size_t i = list.entries.size(); i > 0; --i) {
    if (i > list.entries.size()) continue;
    if (MOVIE* movie = list.entries[i - 1]) movie->Finish();
  }
  --list.walkDepth;
  CloseUpRunningMovies();
}

int32_t GetPlayingMovieCount() {
  int32_t count = 0;
  for (const MOVIE* movie : RunningMovies().entries)
    if (movie != nullptr && movie->IsRunning()) ++count;
  return count;
}

void InstallRunningMovies() { RUNNING_MOVIES::Install(&s_runningMovieHook); }

}  // namespace VYN::SINT
