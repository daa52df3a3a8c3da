#pragma once
// The running movies: the movies (MOVIE) that play, in the order they were
// (re)started, each at most once, as plain pointers (not counted: a movie
// leaves the list when it stops running, when it is played again, unloaded
// or destroyed).
//
// Once a frame UpdateMovies advances the movies present when it starts, last
// to first, then drops, last to first, those whose running bit is clear. A
// movie's end callback may play, stop, finish or unload movies: an entry
// removed during the walk is not advanced after its removal and costs no
// other entry its turn (its place is emptied and the list closes up when the
// outermost walk ends); an entry added during the walk waits for the next
// frame.
//
// InstallRunningMovies installs the list behind RUNNING_MOVIES
// (GameLayerLists.h) at start-up. Main thread only.

#include <cstdint>

namespace VYN::SINT {

class MOVIE;

// Appends unless the movie is listed.
void AddRunningMovie(MOVIE* movie);
// Removes the last entry of the movie; false when none.
bool RemoveRunningMovie(MOVIE* movie);
bool IsRunningMovie(const MOVIE* movie);
// Entries, emptied places included while a walk is under way.
int32_t GetRunningMovieCount();
// Null outside the list or for an emptied place.
MOVIE* GetRunningMovie(int32_t index);

void UpdateMovies();
// The walk with a given step (milliseconds); UpdateMovies passes the game
// time step.
void UpdateMoviesBy(float dtMs);
// Every entry goes; the movies are not stopped.
void ClearRunningMovies();
// Stops every listed movie that came from a databank, last to first; movies
// made at run time keep running.
void StopAllMovies();
// Finishes every listed movie, last to first.
void FinishAllMovies();
// Listed movies whose running bit is set.
int32_t GetPlayingMovieCount();

void InstallRunningMovies();

}  // namespace VYN::SINT
