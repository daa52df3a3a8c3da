#pragma once
// MOVIE_CUES: what a movie's per-frame pass tests of its events (or of its
// effect tracks), one slot per record in the records' order: the record's
// start, its started byte, and whether the pass watches it ahead of its
// start (an event not yet known to ask no preload for its action: the pass
// asks it about its preload while its start lies inside the preload
// window). A record bound to a slot (MOVIE_CUE_BINDING) writes it whenever
// its start or started byte changes; the movie sets the watch.
//
// NextAskingForCall finds the next slot the pass must act on at a time t:
// due (start <= t, not started) or watched and ahead (t < start <
// preloadEnd). The slots keep the two times those tests compare, a time
// that compares with nothing (NaN) standing for a started slot or an
// unwatched one, so that the scan tests eight slots a branch with no test
// of its own per slot; a start that is NaN asks for nothing, as the plain
// comparisons answer. Eight slots lie together, their tested times first:
// the scan reads one line of memory per eight, and a slot written after the
// scan found it lies beside what the scan read.
//
// Run-time only, never stored. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VYN::SINT {

class MOVIE_CUES {
 public:
  size_t size() const { return m_count; }
  // A slot at the end: start 0, not started, watched.
  void Append() { Resize(m_count + 1); }
  // Slots past count go; new ones as Append makes them.
  void Resize(size_t count);
  void Clear() { Resize(0); }

  // The slot's start and started byte; Bind also sets its watch.
  void Bind(size_t index, float start, uint8_t started, bool watched) {
    Group(index).watched[index % WIDTH] = watched ? 1 : 0;
    Write(index, start, started);
  }
  void Write(size_t index, float start, uint8_t started) {
    GROUP& group = Group(index);
    group.start[index % WIDTH] = start;
    group.started[index % WIDTH] = started;
    WriteTimes(group, index % WIDTH);
  }
  bool IsWatched(size_t index) const { return Group(index).watched[index % WIDTH] != 0; }
  void SetWatched(size_t index, bool watched) {
    GROUP& group = Group(index);
    group.watched[index % WIDTH] = watched ? 1 : 0;
    WriteTimes(group, index % WIDTH);
  }
  // start <= t and not started.
  bool IsDue(size_t index, float t) const { return Group(index).dueFrom[index % WIDTH] <= t; }

  // The first slot from `from` before count (at most size()) that is due
  // at t, or watched with its start in (t, preloadEnd); count when none.
  size_t NextAskingForCall(size_t from, size_t count, float t, float preloadEnd) const;

 private:
  // The slots tested a branch.
  static constexpr size_t WIDTH = 8;
  // Eight slots; the places past the last slot hold NaN in both times.
  struct GROUP {
    // The start while not started (else NaN), and the start while watched
    // (else NaN).
    float dueFrom[WIDTH];
    float aheadFrom[WIDTH];
    float start[WIDTH];
    uint8_t started[WIDTH];
    uint8_t watched[WIDTH];
  };
  GROUP& Group(size_t index) { return m_groups[index / WIDTH]; }
  const GROUP& Group(size_t index) const { return m_groups[index / WIDTH]; }
  static void WriteTimes(GROUP& group, size_t lane);

  std::vector<GROUP> m_groups;
  size_t m_count = 0;
};

// The slot of its owner's cues that a record writes; not copied with the
// record (a copy is bound to nothing, an assignment keeps the binding).
class MOVIE_CUE_BINDING {
 public:
  MOVIE_CUE_BINDING() = default;
  MOVIE_CUE_BINDING(const MOVIE_CUE_BINDING&) {}
  MOVIE_CUE_BINDING& operator=(const MOVIE_CUE_BINDING&) { return *this; }

  // From now on the record writes slot index of cues (null: none),
  // starting with its present start and started byte, and the watch given.
  void Bind(MOVIE_CUES* cues, uint32_t index, float start, uint8_t started, bool watched) {
    m_cues = cues;
    m_index = index;
    if (cues != nullptr) cues->Bind(index, start, started, watched);
  }
  void Write(float start, uint8_t started) const {
    if (m_cues != nullptr) m_cues->Write(m_index, start, started);
  }
  void Watch() const {
    if (m_cues != nullptr) m_cues->SetWatched(m_index, true);
  }

 private:
  MOVIE_CUES* m_cues = nullptr;
  uint32_t m_index = 0;
};

}  // namespace VYN::SINT
