/*
 * Keeps the one list of running movies and steps them by the game's time step. Movies join through
 * AddRunningMovie, are updated from last to first, and leave the list in the same pass once they
 * no longer run. The hook object forwards the RUNNING_MOVIES interface to these functions after
 * InstallRunningMovies has been called.
 */
#include "GameLayer/Sources/Movie/RunningMovies.h"

#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Tools/WalkedList.h"

namespace VYN::SINT {

namespace {

// The running movies in start order.
using RUNNING_MOVIE_LIST = KCORE::WALKED_LIST<MOVIE>;

RUNNING_MOVIE_LIST& RunningMovies() {
  static RUNNING_MOVIE_LIST list;
  return list;
}

class RUNNING_MOVIE_HOOK final : public RUNNING_MOVIES {
 public:
  // The SINT:: qualifier is needed: a plain UpdateMovies() would find this method and call itself
  // without end.
  void UpdateMovies() override { SINT::UpdateMovies(); }
  void ClearRunningMovies() override { SINT::ClearRunningMovies(); }
};

RUNNING_MOVIE_HOOK s_runningMovieHook;

}  // namespace

void AddRunningMovie(MOVIE* movie) {
  // The membership test keeps a movie from being listed twice and so stepped twice in one frame.
  if (movie == nullptr || IsRunningMovie(movie)) return;
  RunningMovies().Append(movie);
}

bool RemoveRunningMovie(MOVIE* movie) { return RunningMovies().RemoveLast(movie); }

bool IsRunningMovie(const MOVIE* movie) { return RunningMovies().Contains(movie); }

int32_t GetRunningMovieCount() { return RunningMovies().GetPlaceCount(); }

MOVIE* GetRunningMovie(int32_t index) { return RunningMovies().GetAt(index); }

void UpdateMovies() { UpdateMoviesBy(GetGameTimeStepMs()); }

void UpdateMoviesBy(float dtMs) {
  RUNNING_MOVIE_LIST& list = RunningMovies();
  RUNNING_MOVIE_LIST::WALK walk(list);
  // The movies present now, last to first; those added meanwhile wait, and
  // those that Play moved in this frame already had its step.
  list.ForEachReverse([dtMs](MOVIE& movie) {
    if (!movie.WasSteppedByPlayThisFrame()) movie.UpdateBy(dtMs, false);
  });
  // Runs backwards so that removing a place does not shift those still to be visited. Empty places
  // are skipped.
  for (int32_t i = list.GetPlaceCount(); i > 0; --i) {
    const MOVIE* movie = list.GetAt(i - 1);
    if (movie != nullptr && !movie->IsRunning()) list.RemoveAt(i - 1);
  }
}

void ClearRunningMovies() { RunningMovies().Clear(); }

void StopAllMovies() {
  RunningMovies().ForEachReverse([](MOVIE& movie) {
    const COM_HANDLE* handle = movie.GetHandle();
    // Movies that are not databank objects keep running here, whereas FinishAllMovies reaches them
    // all.
    if (handle != nullptr && handle->IsDatabankObject()) movie.Stop();
  });
}

void FinishAllMovies() {
  RunningMovies().ForEachReverse([](MOVIE& movie) { movie.Finish(); });
}

// Can be lower than GetRunningMovieCount, which also counts empty places and stopped movies not
// yet removed.
int32_t GetPlayingMovieCount() {
  const RUNNING_MOVIE_LIST& list = RunningMovies();
  int32_t count = 0;
  for (int32_t i = 0; i < list.GetPlaceCount(); ++i)
    if (const MOVIE* movie = list.GetAt(i); movie != nullptr && movie->IsRunning()) ++count;
  return count;
}

void InstallRunningMovies() { RUNNING_MOVIES::Install(&s_runningMovieHook); }

}  // namespace VYN::SINT
