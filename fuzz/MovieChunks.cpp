// Fuzzes what a movie reads: the first byte picks a row; the rest is either
// a whole chunk stream of a movie (its entities, actions and effects nested
// in it as the chunk streams of their own objects) or the body of one of its
// chunks. Whatever the bytes, nothing is read outside them, the counts the
// movie keeps match its lists, its key map leads only to tracks it holds,
// and the movie then plays, pauses, finishes and stops over a few frames and
// lets go of everything it made.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzClasses.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MovieEvent.h"
#include "GameLayer/Sources/Movie/MovieFx.h"
#include "GameLayer/Sources/Movie/MovieTop.h"
#include "GameLayer/Sources/Movie/RunningMovies.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/MovieActionFakes.h"
#include "TestKit/Sources/MovieFakes.h"

namespace {

using namespace VYN;
using SINT::MOVIE;

using READER = void (*)(KCORE::IO_STREAM*, void*);

struct ROW {
  // Null: the bytes are the movie's whole chunk stream.
  READER reader;
};

constexpr ROW kMovieRows[] = {
    {nullptr},
    {&MOVIE::ReadEntitiesV1},
    {&MOVIE::ReadEntitiesV2},
    {&MOVIE::ReadEntitiesV3},
    {&MOVIE::ReadEntitiesV4},
    {&MOVIE::ReadEventsV1},
    {&MOVIE::ReadEventsV2},
    {&MOVIE::ReadTopsV1},
    {&MOVIE::ReadEffectsV1},
    {&MOVIE::ReadGuidV1},
    {&MOVIE::ReadMiscV1},
    {&MOVIE::ReadMiscV2},
};

void CheckMovie(MOVIE& movie) {
  for (int32_t i = 0; i < movie.GetKeyMappingCount(); ++i) {
    if (movie.FindEntityTrack(movie.GetKeyMappingTo(i)) < 0) __builtin_trap();
  }
  for (int32_t i = 0; i < movie.GetTopCount(); ++i) {
    if (movie.GetTop(i) == nullptr || movie.GetTop(i)->GetName().GetSize() > MOVIE::MAX_TEXT_LENGTH)
      __builtin_trap();
  }
  if (movie.GetEvent(movie.GetEventCount()) != nullptr || movie.GetFx(-1) != nullptr) __builtin_trap();
  if (!movie.IsKeepingDuration()) __builtin_trap();
  const float duration = movie.ComputeDuration();
  if (!(duration >= 0.0f)) __builtin_trap();
}

void PlayFrames(MOVIE& movie) {
  movie.Play(COM_INSTANCE(), false);
  for (int frame = 0; frame < 4; ++frame) SINT::UpdateMoviesBy(250.0f);
  movie.Pause();
  SINT::UpdateMoviesBy(250.0f);
  movie.Resume();
  movie.Finish();
  movie.Play(COM_INSTANCE(), true);
  SINT::UpdateMoviesBy(250.0f);
  movie.Stop();
  SINT::UpdateMoviesBy(250.0f);
  movie.CollectChildren();
  if (SINT::GetRunningMovieCount() != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  TEST::RECORDING_MOVIE_ACTION::GetClassDescriptor();
  TEST::RECORDING_MOVIE_FX::GetClassDescriptor();
  TEST::TEST_PLAYABLE::GetClassDescriptor();
  if (size < 1 || size > (1u << 14)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  constexpr size_t kRows = sizeof(kMovieRows) / sizeof(kMovieRows[0]);
  const ROW& row = kMovieRows[data[0] % kRows];
  {
    COM_INSTANCE reference;
    if (!reference.CreateNewFromDescriptor(MOVIE::GetClassDescriptor(), VYN_STRING(""))) __builtin_trap();
    MOVIE* movie = MOVIE::From(reference);
    if (movie == nullptr) __builtin_trap();
    if (row.reader == nullptr) {
      reference.GetHandle()->ReadChunksReportMissing(bytes.empty() ? nullptr : bytes.data(),
                                                     static_cast<int32_t>(bytes.size()));
    } else {
      KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
      row.reader(&stream, static_cast<KCOM::COMMUNICATOR*>(movie));
      if (stream.GetPos() > static_cast<int32_t>(bytes.size())) __builtin_trap();
    }
    CheckMovie(*movie);
    PlayFrames(*movie);
    movie->PrepareUnload();
    if (movie->GetEventCount() != 0 || movie->GetEntityTrackCount() != 0) __builtin_trap();
  }
  SINT::ClearRunningMovies();
  return 0;
}
