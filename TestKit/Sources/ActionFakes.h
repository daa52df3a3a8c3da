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
  void Start(SINT::MOVIE_PLAYABLE_ABC*, const COM_INSTANCE&, const COM_INSTANCE&, float, const COM_INSTANCE&) override {}
  void Stop(SINT::MOVIE_PLAYABLE_ABC*) override {}
  void Pause(SINT::MOVIE_PLAYABLE_ABC*) override {}
  void Resume(SINT::MOVIE_PLAYABLE_ABC*) override {}
  void Revert(SINT::MOVIE_PLAYABLE_ABC*) override {}
  float GetDuration(SINT::MOVIE_PLAYABLE_ABC*) override { return 0.0f; }
  bool Prepare(int32_t, const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&, int32_t) override { return true; }
  bool IsReady(const VYN_STRING&, const VYN_STRING&, const COM_INSTANCE&) override { return true; }
  bool IsFinished(SINT::MOVIE_PLAYABLE_ABC*) override { return true; }
};

}  // namespace VYN::TEST
