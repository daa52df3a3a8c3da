#pragma once
// A timeline action that does nothing, for tests and fuzz targets of the
// action base (its kind, its chunk, its part of a stored image): finished,
// preloaded and of no duration at once. Header only.

#include <cstdint>

#include "GameLayer/Sources/Movie/ActionAbc.h"

namespace VYN::TEST {

class IDLE_ACTION : public SINT::ACTION_ABC {
 public:
  IDLE_ACTION(int32_t kind, KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle = nullptr)
      : ACTION_ABC(kind, descriptor, handle) {}
  void Start(SINT::MOVIE_PLAYABLE_ABC*, SINT::MOVIE_PLAYABLE_ABC*, int32_t, float, int32_t) override {}
  void Stop(SINT::MOVIE_PLAYABLE_ABC*) override {}
  void Pause(SINT::MOVIE_PLAYABLE_ABC*) override {}
  void Resume(SINT::MOVIE_PLAYABLE_ABC*) override {}
  void Reset(SINT::MOVIE_PLAYABLE_ABC*) override {}
  float GetDuration(SINT::MOVIE_PLAYABLE_ABC*) override { return 0.0f; }
  bool QueueReadTasks(int32_t, int32_t, int32_t, int32_t, int32_t) override { return true; }
  bool IsPreloaded(int32_t, int32_t, int32_t) override { return true; }
  bool IsFinished(SINT::MOVIE_PLAYABLE_ABC*) override { return true; }
};

}  // namespace VYN::TEST
