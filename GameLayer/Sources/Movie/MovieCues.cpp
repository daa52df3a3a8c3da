#include "GameLayer/Sources/Movie/MovieCues.h"

#include <algorithm>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VYN::SINT {

namespace {

constexpr float kNoTime = std::numeric_limits<float>::quiet_NaN();

}  // namespace

void MOVIE_CUES::Resize(size_t count) {
  const size_t before = m_count;
  m_groups.resize((count + WIDTH - 1) / WIDTH);
  m_count = count;
  // New slots: start 0, not started, watched; the places past the last
  // slot compare with nothing.
  for (size_t i = before; i < count; ++i) Bind(i, 0.0f, 0, true);
  for (size_t i = count; i < m_groups.size() * WIDTH; ++i) {
    GROUP& group = Group(i);
    group.dueFrom[i % WIDTH] = kNoTime;
    group.aheadFrom[i % WIDTH] = kNoTime;
  }
}

void MOVIE_CUES::WriteTimes(GROUP& group, size_t lane) {
  group.dueFrom[lane] = group.started[lane] == 0 ? group.start[lane] : kNoTime;
  group.aheadFrom[lane] = group.watched[lane] != 0 ? group.start[lane] : kNoTime;
}

size_t MOVIE_CUES::NextAskingForCall(size_t from, size_t count, float t, float preloadEnd) const {
  size_t first = from - from % WIDTH;
  // The slots of the first group before `from` are not asked.
  uint32_t wanted = (0xFFu << (from - first)) & 0xFFu;
  for (; first < count; first += WIDTH, wanted = 0xFFu) {
    const GROUP& group = m_groups[first / WIDTH];
#if defined(__SSE2__)
    const __m128 now = _mm_set1_ps(t);
    const __m128 end = _mm_set1_ps(preloadEnd);
    const __m128 ahead0 = _mm_loadu_ps(group.aheadFrom);
    const __m128 ahead1 = _mm_loadu_ps(group.aheadFrom + 4);
    // Ordered comparisons: NaN answers false.
    const __m128 asks0 = _mm_or_ps(_mm_cmple_ps(_mm_loadu_ps(group.dueFrom), now),
                                   _mm_and_ps(_mm_cmplt_ps(now, ahead0), _mm_cmplt_ps(ahead0, end)));
    const __m128 asks1 = _mm_or_ps(_mm_cmple_ps(_mm_loadu_ps(group.dueFrom + 4), now),
                                   _mm_and_ps(_mm_cmplt_ps(now, ahead1), _mm_cmplt_ps(ahead1, end)));
    const uint32_t lanes =
        (static_cast<uint32_t>(_mm_movemask_ps(asks0)) | static_cast<uint32_t>(_mm_movemask_ps(asks1)) << 4) & wanted;
#else
    uint32_t lanes = 0;
    for (size_t k = 0; k < WIDTH; ++k) {
      const float a = group.aheadFrom[k];
      const bool asks = (group.dueFrom[k] <= t) | ((t < a) & (a < preloadEnd));
      lanes |= static_cast<uint32_t>(asks) << k;
    }
    lanes &= wanted;
#endif
    if (lanes != 0) {
      // The caller acts on the slot's record, which writes the slot: its
      // start and bytes are on their way meanwhile.
      __builtin_prefetch(group.start, 1);
      return std::min(count, first + static_cast<size_t>(__builtin_ctz(lanes)));
    }
  }
  return count;
}

}  // namespace VYN::SINT
