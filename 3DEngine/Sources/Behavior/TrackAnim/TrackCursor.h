#pragma once
// The search cursor of one player of one track: where the last key search
// of each channel ended, and where the marker collection stands. Owned by the
// player (a track wrapper), never by the shared animation data, so that many
// players can sample one clip at different times. Indexes are hints: every
// sampler checks them against its key count before use.

#include <cstdint>

#include "KernelCore/Sources/Math/Quaternion.h"

namespace VYN {

struct TRACK_CURSOR {
  int32_t rotationNext = 0;
  int32_t rotationPrevious = 0;
  int32_t translationNext = 0;
  int32_t translationPrevious = 0;
  int32_t scaleCurrent = 0;
  int32_t scalePrevious = 0;
  int32_t markerUpper = 0;
  int32_t markerLower = 0;

  void Clear() { *this = TRACK_CURSOR(); }
};

static_assert(sizeof(TRACK_CURSOR) == 32);

// Where a player's last key searches ended, per channel, kept apart from its
// cursor: a cursor restarts from the first keys when the player binds its
// tracks again (every frame), while the hints carry over and let the search
// that follows land at once. Hints never change what a search finds.
struct TRACK_SEARCH_HINTS {
  int32_t rotation = -1;
  int32_t translation = -1;
};

// The rotation pair a player interpolated last and its arc: a sample
// between the same two keys (compared bit for bit, wherever they lie) takes
// the arc again instead of working out its angle and sine, with the same
// bits. Owned by the player, like its cursor.
struct TRACK_ARC_CACHE {
  float keys[8] = {};
  SLERP_ARC arc;
  bool held = false;
};

}  // namespace VYN
