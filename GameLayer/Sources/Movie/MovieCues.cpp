#include "GameLayer/Sources/Movie/MovieCues.h"

#include <algorithm>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VYN::SINT {

namespace {

constexpr float kNoTime = std::numeric_limits<float>::quiet_NaN();
// The scan's width: slots tested a branch.
constexpr size_t kScanWidth = 8;

size_t ScanLength(size_t count) { return (count + kScanWidth - 1) / kScanWidth * kScanWidth; }

}  // namespace

void MOVIE_CUES::Resize(size_t count) {
  const size_t before = m_slots.size();
  m_slots.resize(count);
  m_dueFrom.resize(ScanLength(count), kNoTime);
  m_aheadFrom.resize(ScanLength(count), kNoTime);
  for (size_t i = before; i < count; ++i) WriteTimes(i);
  // The places past the slots compare with nothing.
  std::fill(m_dueFrom.begin() + static_cast<ptrdiff_t>(count), m_dueFrom.end(), kNoTime);
  std::fill(m_aheadFrom.begin() + static_cast<ptrdiff_t>(count), m_aheadFrom.end(), kNoTime);
}

void MOVIE_CUES::WriteTimes(size_t index) {
  const SLOT& slot = m_slots[index];
  m_dueFrom[index] = slot.started == 0 ? slot.start : kNoTime;
  m_aheadFrom[index] = slot.watched != 0 ? slot.start : kNoTime;
}

size_t MOVIE_CUES::NextAskingForCall(size_t from, size_t count, float t, float preloadEnd) const {
  const float* due = m_dueFrom.data();
  const float* ahead = m_aheadFrom.data();
  size_t group = from - from % kScanWidth;
  // The slots of the first group before `from` are not asked.
  uint32_t wanted = (0xFFu << (from - group)) & 0xFFu;
  for (; group < count; group += kScanWidth, wanted = 0xFFu) {
#if defined(__SSE2__)
    const __m128 now = _mm_set1_ps(t);
    const __m128 end = _mm_set1_ps(preloadEnd);
    const __m128 ahead0 = _mm_loadu_ps(ahead + group);
    const __m128 ahead1 = _mm_loadu_ps(ahead + group + 4);
    // Ordered comparisons: NaN answers false.
    const __m128 asks0 = _mm_or_ps(_mm_cmple_ps(_mm_loadu_ps(due + group), now),
                                   _mm_and_ps(_mm_cmplt_ps(now, ahead0), _mm_cmplt_ps(ahead0, end)));
    const __m128 asks1 = _mm_or_ps(_mm_cmple_ps(_mm_loadu_ps(due + group + 4), now),
                                   _mm_and_ps(_mm_cmplt_ps(now, ahead1), _mm_cmplt_ps(ahead1, end)));
    const uint32_t lanes =
        (static_cast<uint32_t>(_mm_movemask_ps(asks0)) | static_cast<uint32_t>(_mm_movemask_ps(asks1)) << 4) & wanted;
#else
    uint32_t lanes = 0;
    for (size_t k = 0; k < kScanWidth; ++k) {
      const float a = ahead[group + k];
      const bool asks = (due[group + k] <= t) | ((t < a) & (a < preloadEnd));
      lanes |= static_cast<uint32_t>(asks) << k;
    }
    lanes &= wanted;
#endif
    if (lanes != 0) return std::min(count, group + static_cast<size_t>(__builtin_ctz(lanes)));
  }
  return count;
}

}  // namespace VYN::SINT
