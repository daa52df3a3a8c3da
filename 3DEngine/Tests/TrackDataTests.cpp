// Track data: the body reader, the key reduction, the cursor-cached
// samplers, the transform and the writers' key setters.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "3DEngine/Tests/AnimTestSupport.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN::TEST {
namespace {

// Reading reduces the keys in two passes. The first thins a run of equal values to its two ends,
// the second drops a key that lies within 0.001 of the line between its neighbours.
TEST(TrackDataTest, EqualRunsKeepTheirEndsAndPassTwoDropsOnlyKeysOnTheLine) {
  struct CASE {
    const char* name;
    std::vector<float> xs;  // one translation key per frame 0, 1, 2...
    // Key i sits on frame i, so these times are also the indices of the keys that survive.
    std::vector<float> keptTimes;
  };
  // In the first case the zeros at 0 to 3 shrink to keys 0 and 3. The line from key 0 to key 4
  // passes 3.75 at frame 3, far from the 0 stored there, so key 3 survives the second pass as
  // well.
  const CASE cases[] = {
      {"run of zeros keeps its ends", {0, 0, 0, 0, 5}, {0, 3, 4}},
      {"straight line collapses to its ends", {0, 1, 2, 3, 4}, {0, 4}},
      {"within 0.001 of the line goes", {0, 1.0009f, 2}, {0, 2}},
      {"beyond 0.001 of the line stays", {0, 1.0011f, 2}, {0, 1, 2}},
      {"two keys are never reduced", {3, 3}, {0, 1}},
  };
  for (const CASE& c : cases) {
    TRACK_BODY body;
    for (size_t i = 0; i < c.xs.size(); ++i) body.translations.push_back({float(i), VECTOR(c.xs[i], 0.0f, 0.0f)});
    TRACK_DATA track = ReadTrack(body);
    // A wrong count has to end the test here, since the loop below indexes the track's keys by the
    // expected count.
    ASSERT_EQ(track.GetTranslationKeyCount(), int32_t(c.keptTimes.size())) << c.name;
    for (size_t i = 0; i < c.keptTimes.size(); ++i)
      EXPECT_FLOAT_EQ(track.GetTranslationTime(int32_t(i)), c.keptTimes[i]) << c.name;
  }
}

TEST(TrackDataTest, RotationReductionUsesItsOwnTolerance) {
  // Halfway between 0 and 40 degrees about Y the slerp gives 20 degrees; a
  // key 0.02 degrees off (~0.00017 in y) goes, one 0.2 degrees off stays.
  for (const auto& [offset, kept] : {std::pair{0.02f, 2}, std::pair{0.2f, 3}}) {
    TRACK_BODY body;
    body.rotations = {{0.0f, AboutY(0.0f)}, {10.0f, AboutY(20.0f + offset)}, {20.0f, AboutY(40.0f)}};
    EXPECT_EQ(ReadTrack(body).GetRotationKeyCount(), kept) << offset;
  }
}

TEST(TrackDataTest, AKeyWhoseNeighboursShareAFrameIsKept) {
  // Keys 0 and 2 on one frame leave no line for key 1: it is kept.
  TRACK_BODY body;
  // Key 1 is the exact middle of its neighbours in value, so only the shared frame keeps it: the
  // span 5 - 5 = 0 gives no fraction at which to compare.
  body.translations = {{5.0f, VECTOR(0, 0, 0)}, {5.0f, VECTOR(1, 0, 0)}, {5.0f, VECTOR(2, 0, 0)}};
  EXPECT_EQ(ReadTrack(body).GetTranslationKeyCount(), 3);
}

// Rotation frames are held as 16-bit whole numbers, both when a body is read and when keys are
// set. A fraction is cut off, not rounded (3.9 becomes 3), and larger frames wrap: 65545 - 65536 =
// 9.
TEST(TrackDataTest, RotationFramesKeepTheirLowSixteenBits) {
  TRACK_BODY body;
  body.rotations = {{65545.0f, AboutY(10.0f)}, {3.9f, AboutY(20.0f)}};
  TRACK_DATA track = ReadTrack(body);
  EXPECT_FLOAT_EQ(track.GetRotationTime(0), 9.0f);
  EXPECT_FLOAT_EQ(track.GetRotationTime(1), 3.0f);
  TRACK_DATA written;
  written.SetRotationKeys({{AboutY(1.0f), 65545.0f}});
  EXPECT_FLOAT_EQ(written.GetRotationTime(0), 9.0f);
}

// A key is dropped only if its frame is odd, it has a key on both sides and those two are exactly
// two frames apart. The rotation itself plays no part, unlike in the reduction done on reading.
TEST(TrackDataTest, DropOddRotationKeysTakesOddFramesBetweenNeighboursTwoApart) {
  struct CASE {
    const char* name;
    std::vector<float> times;
    std::vector<float> kept;
  };
  // In the last case frame 3 goes because 2 and 4 are two apart, while frame 5 stays because 4 and
  // 7 are three apart.
  const CASE cases[] = {
      {"odd frames on a grid of two go", {0, 1, 2, 3, 4}, {0, 2, 4}},
      {"odd ends stay", {1, 2, 3, 4, 5}, {1, 2, 4, 5}},
      {"an odd frame between neighbours three apart stays", {0, 1, 3, 5}, {0, 1, 3, 5}},
      {"even frames stay", {0, 2, 4, 6}, {0, 2, 4, 6}},
      {"two keys are never touched", {1, 3}, {1, 3}},
      {"each odd frame by its own neighbours", {2, 3, 4, 5, 7}, {2, 4, 5, 7}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TRACK_DATA track;
    std::vector<ROTATION_KEY> keys;
    // Each key gets its own angle, 10 degrees times its index, so a kept frame paired with a
    // neighbour's rotation would show.
    for (size_t i = 0; i < c.times.size(); ++i) keys.push_back({AboutY(10.0f * float(i)), c.times[i]});
    track.SetRotationKeys(keys);
    track.DropOddRotationKeys();
    ASSERT_EQ(track.GetRotationKeyCount(), int32_t(c.kept.size()));
    for (size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_FLOAT_EQ(track.GetRotationTime(int32_t(i)), c.kept[i]);
      // Each kept key keeps its own rotation.
      const size_t from = size_t(std::find(c.times.begin(), c.times.end(), c.kept[i]) - c.times.begin());
      // The times within a case are distinct, so the search by time gives the key's original
      // index. The expected rotation goes through Packed because the track stores its rotations
      // packed and gives them back with that rounding.
      ExpectQuaternionNear(track.GetRotationKey(int32_t(i)), Packed(AboutY(10.0f * float(from))));
    }
  }
}

// The sampler leaves the pair it found in the cursor and starts the next search there. The samples
// at 5, 15 and 3 make it go forward twice and then back.
TEST(TrackDataTest, TheCursorFollowsForwardAndBackwardSearches) {
  TRACK_DATA track;
  const QUATERNION keys[3] = {AboutY(0.0f), AboutY(30.0f), AboutY(90.0f)};
  track.SetRotationKeys({{keys[0], 0.0f}, {keys[1], 10.0f}, {keys[2], 20.0f}});
  TRACK_CURSOR cursor;
  track.ResetCursor(&cursor);
  QUATERNION q, expected;
  track.GetRotationAt(5.0f, q, &cursor);
  expected.SlerpNoFlip(0.5f, Packed(keys[0]), Packed(keys[1]));
  ExpectQuaternionNear(q, expected);
  track.GetRotationAt(15.0f, q, &cursor);
  expected.SlerpNoFlip(0.5f, Packed(keys[1]), Packed(keys[2]));
  ExpectQuaternionNear(q, expected);
  EXPECT_EQ(cursor.rotationNext, 2);
  EXPECT_EQ(cursor.rotationPrevious, 1);
  track.GetRotationAt(3.0f, q, &cursor);
  // A backward search ends with the pair swapped: next is the earlier key and previous the later
  // one. The fraction is then (3 - 10) / (0 - 10) = 0.7 from key 1 towards key 0, the same
  // rotation as 0.3 from key 0 towards key 1.
  EXPECT_EQ(cursor.rotationNext, 0);
  EXPECT_EQ(cursor.rotationPrevious, 1);
  expected.SlerpNoFlip(0.3f, Packed(keys[0]), Packed(keys[1]));
  ExpectQuaternionNear(q, expected);
  // The same answers without a cursor.
  track.GetRotationAt(3.0f, q, nullptr);
  ExpectQuaternionNear(q, expected);
  // Exactly on the end keys: the keys themselves.
  track.GetRotationAt(0.0f, q, &cursor);
  // A tolerance of zero: on the first or last frame the stored key comes back as it is, without
  // passing through a slerp.
  ExpectQuaternionNear(q, Packed(keys[0]), 0.0f);
  track.GetRotationAt(20.0f, q, &cursor);
  ExpectQuaternionNear(q, Packed(keys[2]), 0.0f);
}

TEST(TrackDataTest, CursorsOutOfRangeOrKeysOutOfOrderNeverLeaveTheArrays) {
  TRACK_DATA track;
  // Frame 5 after frame 30 breaks the rising order, so a search can't rely on sorted times to stop
  // it. The index bounds have to.
  track.SetTranslationKeys({{VECTOR(0, 0, 0), 0.0f}, {VECTOR(1, 0, 0), 30.0f}, {VECTOR(2, 0, 0), 5.0f},
                            {VECTOR(3, 0, 0), 40.0f}});
  TRACK_CURSOR cursor;
  // Neither index names one of the four keys, so the sampler has to discard them before it reads a
  // time through them.
  cursor.translationNext = 1000;
  cursor.translationPrevious = -7;
  VECTOR v;
  track.GetTranslationAt(20.0f, v, &cursor);
  EXPECT_GE(cursor.translationNext, 0);
  EXPECT_LT(cursor.translationNext, 4);
  // A backward search from the cached pair stops at the first key.
  cursor.translationNext = 2;
  cursor.translationPrevious = 3;
  // From the pair (2, 3) the search steps back over frames 5 and 30, both later than 1, and ends
  // at next 0, previous 1. The fraction (1 - 30) / (0 - 30) is about 0.97, which makes v.x about
  // 0.03.
  track.GetTranslationAt(1.0f, v, &cursor);
  EXPECT_GE(cursor.translationNext, 0);
  EXPECT_TRUE(std::isfinite(v.x));
}

TEST(TrackDataTest, ScaleHitsAKeyWithinAHundredthAndHoldsOneTranslationKey) {
  TRACK_BODY body;
  // The middle scale is off the line between its neighbours, which passes 3.5 on each axis at
  // frame 10, so the reduction on reading leaves it in place.
  body.scales = {{0.0f, VECTOR(1, 1, 1)}, {10.0f, VECTOR(3, 4, 5)}, {20.0f, VECTOR(6, 6, 6)}};
  body.translations = {{4.0f, VECTOR(7, 8, 9)}};
  TRACK_DATA track = ReadTrack(body);
  TRACK_CURSOR cursor;
  track.ResetCursor(&cursor);
  VECTOR s(0, 0, 0);
  // Frame 10.005 is 0.005 past the key, close enough to return the key itself. Interpolating would
  // give about 3.0015 for x and fail the exact comparisons.
  track.GetScaleAt(10.005f, s, &cursor);
  EXPECT_EQ(s.x, 3.0f);
  EXPECT_EQ(s.y, 4.0f);
  EXPECT_EQ(s.z, 5.0f);
  // With a single key there is no pair to search for: times before, on and after its frame all
  // give its value.
  for (float t : {-5.0f, 4.0f, 100.0f}) {
    VECTOR v;
    track.GetTranslationAt(t, v, &cursor);
    EXPECT_EQ(v.x, 7.0f) << t;
    EXPECT_EQ(v.z, 9.0f) << t;
  }
}

TEST(TrackDataTest, EvaluateTransformScalesTheRotationAndPutsTheTranslationInRowThree) {
  TRACK_DATA track;
  track.SetRotationKeys({{QUATERNION(), 0.0f}});
  track.SetTranslationKeys({{VECTOR(1, 2, 3), 0.0f}});
  track.SetScaleKeys({{VECTOR(2, 2, 2), 0.0f}});
  TRACK_CURSOR cursor;
  MATRIX m;
  track.EvaluateTransform(5.0f, m, &cursor);
  // The scale multiplies the three rotation rows only. The translation in the last row stays 1, 2,
  // 3 and is not doubled.
  const float expected[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], expected[r][c], 1e-4f) << r << "," << c;
  // Without scale keys the scale is one.
  TRACK_DATA plain;
  plain.SetTranslationKeys({{VECTOR(1, 2, 3), 0.0f}});
  // This track has no rotation keys either, so the ones on the diagonal also show that a missing
  // rotation counts as identity.
  plain.EvaluateTransform(0.0f, m, &cursor);
  EXPECT_NEAR(m.m[0][0], 1.0f, 1e-6f);
  EXPECT_NEAR(m.m[2][2], 1.0f, 1e-6f);
  EXPECT_EQ(m.m[3][1], 2.0f);
}

// Reading is all or nothing: a body that ends early leaves no keys behind, not even from a channel
// that was already complete.
TEST(TrackDataTest, ABodyCutShortIsRefusedAndLeavesTheTrackEmpty) {
  TRACK_BODY body;
  body.rotations = {{0.0f, AboutY(0.0f)}, {10.0f, AboutY(30.0f)}};
  body.translations = {{0.0f, VECTOR(1, 2, 3)}};
  const std::vector<uint8_t> whole = body.Bytes().Get();
  FAILURE_CAPTURE capture;
  // The cuts fall inside the leading four-byte count, inside the first 20-byte rotation key, and
  // one byte before the end, where both rotation keys have already been read in full.
  for (size_t cut : {size_t(3), size_t(20), whole.size() - 1}) {
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(cut));
    KCORE::MEM_STREAM stream(bytes.data(), int32_t(bytes.size()));
    TRACK_DATA track;
    EXPECT_FALSE(track.Read(stream)) << cut;
    EXPECT_EQ(track.GetRotationKeyCount(), 0) << cut;
    EXPECT_EQ(track.GetTranslationKeyCount(), 0) << cut;
  }
  // A count far beyond the bytes allocates nothing.
  std::vector<uint8_t> huge = BYTES().Int(0x7FFFFFFF).Get();
  // The stream holds the count and nothing after it. At 20 bytes a key, 2147483647 keys would need
  // more than 42 billion bytes, so the count must be checked against what is left before room is
  // made for it.
  KCORE::MEM_STREAM stream(huge.data(), int32_t(huge.size()));
  TRACK_DATA track;
  EXPECT_FALSE(track.Read(stream));
  // At least one warning for each of the four refused reads, the three cuts and the huge count.
  EXPECT_GE(capture.Warnings(), 4);
}

TEST(TrackDataTest, MarkersAreReportedOncePerPlayer) {
  TRACK_DATA track;
  track.SetMarkers({{5.0f, 11}, {10.0f, 22}, {15.0f, 33}});
  std::vector<int32_t> list;
  // What a player has already heard lives in its own cursor and last marker, both passed in by the
  // caller, so several players can share one track.
  TRACK_CURSOR first, second;
  int32_t lastFirst = 0, lastSecond = 0;
  EXPECT_EQ(track.CollectEvents(6.0f, list, first, lastFirst), 1);
  EXPECT_EQ(list, std::vector<int32_t>{11});
  EXPECT_EQ(track.CollectEvents(7.0f, list, first, lastFirst), 0);
  // Going from 7 to 20 passes the markers at 10 and 15, but only the later one is reported. The
  // list is replaced, not appended to: 11 is gone from it.
  EXPECT_EQ(track.CollectEvents(20.0f, list, first, lastFirst), 1);
  EXPECT_EQ(list, std::vector<int32_t>{33});
  EXPECT_EQ(track.CollectEvents(25.0f, list, first, lastFirst), 0);
  // Another player of the same track hears the same marker for itself.
  EXPECT_EQ(track.CollectEvents(20.0f, list, second, lastSecond), 1);
}

TEST(TrackDataTest, BiQuatVectCopiesBothTransforms) {
  BI_QUAT_VECT a;
  a.first.q = AboutY(30.0f);
  a.second.t = VECTOR(1, 2, 3);
  BI_QUAT_VECT b(a);
  ExpectQuaternionNear(b.first.q, a.first.q, 0.0f);
  EXPECT_EQ(b.second.t.z, 3.0f);
  BI_QUAT_VECT& alias = b;
  // This is an assignment of b to itself through a reference, and its contents must survive it.
  b = alias;
  EXPECT_EQ(b.second.t.y, 2.0f);
  BI_QUAT_VECT c;
  c = a;
  EXPECT_EQ(c.first.t.x, 0.0f);
}

// ---- key searches: jumping searches against the key-by-key walk ----

// The walk of the samplers from a cached pair, one key at a time.
bool WalkToPair(float t, const std::vector<float>& time, bool front, int32_t& next, int32_t& previous) {
  const auto count = int32_t(time.size());
  // One bad index discards both. The restart is at the last key when the front flag is set and at
  // the first key otherwise.
  if (next < 0 || next >= count || previous < 0 || previous >= count) next = previous = front ? count - 1 : 0;
  if (t >= time[size_t(previous)]) {
    // Previous trails one step behind next until a key at or after t turns up. From (0, 0) with
    // times 0, 10, 20 and t = 15, next stops at 2 and previous at 1.
    for (; next < count; previous = next++)
      if (time[size_t(next)] >= t) return true;
    // Next now equals the key count and is no valid index, so a caller must not store the pair
    // after a false result.
    return false;
  }
  while (next > 0 && time[size_t(next)] > t) previous = next--;
  // The backward walk stops at key 0 at the latest, so it has a pair to give for any t. After at
  // least one step next is the key just below previous.
  return true;
}

uint32_t Bits(float f) {
  // Comparing bit patterns is stricter than ==: it tells -0 from 0 and lets a NaN match an
  // identical NaN, which == would not.
  uint32_t b = 0;
  std::memcpy(&b, &f, 4);
  return b;
}

// The simple walk above is the reference. For each key list, front flag, sample and starting
// cursor, the track's own search must give the same bits and leave the same cursor.
TEST(TrackDataTest, SearchesFromAnyCursorFindThePairTheWalkFinds) {
  const float nan = std::nanf("");
  struct CASE {
    const char* name;
    std::vector<float> times;
  };
  const CASE cases[] = {
      {"in order", {0, 10, 20, 30, 40, 50, 60, 70, 80}},
      {"runs of equal times", {0, 5, 5, 5, 10, 10, 20, 20}},
      {"out of order", {0, 30, 5, 40, 10, 50}},
      {"a NaN time", {0, 10, nan, 30, 40}},
      {"two keys", {0, 10}},
  };
  // The samples fall on keys, between them and beyond both ends. A NaN sample fails both end tests
  // and both comparisons in the walk, so it ends on the starting pair.
  const float samples[] = {-1, 0, -0.0f, 2.5f, 5, 7, 10, 15, 20, 25, 33, 45, 59.5f, 70, 79, 80, 90, nan};
  for (const CASE& c : cases) {
    const auto count = int32_t(c.times.size());
    std::vector<TRANSLATION_KEY> translations;
    std::vector<ROTATION_KEY> rotations;
    std::vector<float> frames;
    for (int32_t i = 0; i < count; ++i) {
      translations.push_back({VECTOR(float(i), 10.0f * float(i) + 1.0f, -float(i)), c.times[size_t(i)]});
      // Rotation frames are whole: the same order with the NaN taken as 0.
      const float frame = c.times[size_t(i)] == c.times[size_t(i)] ? c.times[size_t(i)] : 0.0f;
      rotations.push_back({AboutY(7.0f * float(i)), frame});
      frames.push_back(frame);
    }
    for (bool front : {false, true}) {
      TRACK_DATA track;
      track.SetTranslationKeys(translations);
      track.SetRotationKeys(rotations);
      track.SetFrontFlag(front);
      for (float t : samples) {
        // Both indices run from one below the first key to one past the last, independently of
        // each other. Invalid, equal, swapped and far-apart pairs are thus all tried, 11 x 11 of
        // them for nine keys.
        for (int32_t startNext = -1; startNext <= count; ++startNext) {
          for (int32_t startPrevious = -1; startPrevious <= count; ++startPrevious) {
            SCOPED_TRACE(testing::Message() << c.name << " front " << front << " t " << t << " cursor (" << startNext
                                            << ", " << startPrevious << ")");
            TRACK_CURSOR cursor;
            cursor.translationNext = cursor.rotationNext = startNext;
            cursor.translationPrevious = cursor.rotationPrevious = startPrevious;

            // Translation: the walk's pair, lerped; the cursor moves only
            // when a pair is found inside the keys.
            VECTOR v;
            track.GetTranslationAt(t, v, &cursor);
            int32_t next = startNext, previous = startPrevious;
            VECTOR expected(0, 0, 0);
            bool moved = false;
            // The end tests look only at the first and last key and come before any search, so a
            // sample settled here leaves the cursor as it was, even when its indices are out of
            // range.
            if (t >= c.times.back()) {
              expected = translations.back().value;
            } else if (t <= c.times.front()) {
              expected = translations.front().value;
            } else if (WalkToPair(t, c.times, front, next, previous)) {
              const float a = c.times[size_t(previous)], b = c.times[size_t(next)];
              // The formula works for a swapped pair too: for t = 7 with previous on 10 and next
              // on 5 it gives (7 - 10) / (5 - 10) = 0.6. Two keys on one frame would divide by
              // zero, so the fraction is 0 and the previous key's value is used.
              expected.SetLerp(b - a != 0.0f ? (t - a) / (b - a) : 0.0f, translations[size_t(previous)].value,
                               translations[size_t(next)].value);
              moved = true;
            }
            EXPECT_EQ(Bits(v.x), Bits(expected.x));
            EXPECT_EQ(Bits(v.y), Bits(expected.y));
            EXPECT_EQ(Bits(v.z), Bits(expected.z));
            EXPECT_EQ(cursor.translationNext, moved ? next : startNext);
            EXPECT_EQ(cursor.translationPrevious, moved ? previous : startPrevious);

            // Rotation, over whole frames.
            QUATERNION q;
            track.GetRotationAt(t, q, &cursor);
            // The translation walk has moved these two, so the rotation walk needs them set back
            // to the starting cursor.
            next = startNext, previous = startPrevious;
            QUATERNION expectedQ;
            moved = false;
            if (t >= frames.back()) {
              // The expected rotation is read back from the track, not taken from the input list,
              // because packing changes the low bits and the comparison below is exact.
              expectedQ = track.GetRotationKey(count - 1);
            } else if (t <= frames.front()) {
              expectedQ = track.GetRotationKey(0);
            } else if (WalkToPair(t, frames, front, next, previous)) {
              const float a = frames[size_t(previous)], b = frames[size_t(next)];
              expectedQ.SlerpNoFlip(b - a != 0.0f ? (t - a) / (b - a) : 0.0f, track.GetRotationKey(previous),
                                    track.GetRotationKey(next));
              moved = true;
            }
            EXPECT_EQ(Bits(q.x), Bits(expectedQ.x));
            EXPECT_EQ(Bits(q.y), Bits(expectedQ.y));
            EXPECT_EQ(Bits(q.z), Bits(expectedQ.z));
            EXPECT_EQ(Bits(q.w), Bits(expectedQ.w));
            EXPECT_EQ(cursor.rotationNext, moved ? next : startNext);
            EXPECT_EQ(cursor.rotationPrevious, moved ? previous : startPrevious);

            // Both channels in one call, whatever the hints say.
            const TRACK_CURSOR after = cursor;
            for (int32_t hint = -1; hint <= count; ++hint) {
              TRACK_CURSOR again;
              // The calls above may have moved the first cursor, so the combined call gets a fresh
              // one with the same starting pair.
              again.translationNext = again.rotationNext = startNext;
              again.translationPrevious = again.rotationPrevious = startPrevious;
              TRACK_SEARCH_HINTS hints;
              hints.rotation = hints.translation = hint;
              track.GetTransformAt(t, q, v, &again, &hints);
              EXPECT_EQ(Bits(q.w), Bits(expectedQ.w)) << hint;
              EXPECT_EQ(Bits(q.x), Bits(expectedQ.x)) << hint;
              EXPECT_EQ(Bits(v.x), Bits(expected.x)) << hint;
              EXPECT_EQ(Bits(v.y), Bits(expected.y)) << hint;
              // A hint may change how the search gets to its pair, but not which pair it ends on.
              // The whole cursor is compared, so the rest of it must match as well.
              EXPECT_EQ(std::memcmp(&again, &after, sizeof(after)), 0) << hint;
            }
          }
        }
      }
    }
  }
}

// The rotation keys as the track writes them (the packed store unpacked):
// frame and quaternion of each.
std::vector<std::pair<float, QUATERNION>> WrittenRotations(const TRACK_DATA& track) {
  KCORE::MEM_STREAM stream(0);
  track.Write(stream);
  // The rotation keys come first in the written body: a four-byte count, then 20 bytes a key
  // holding the frame and x, y, z, w. Key 2, for example, starts at byte 4 + 20 * 2 = 44.
  const uint8_t* at = stream.GetBuffer();
  uint32_t count = 0;
  std::memcpy(&count, at, 4);
  std::vector<std::pair<float, QUATERNION>> keys;
  for (uint32_t i = 0; i < count; ++i) {
    float f[5];
    std::memcpy(f, at + 4 + 20 * i, 20);
    keys.push_back({f[0], QUATERNION(f[1], f[2], f[3], f[4])});
  }
  return keys;
}

// The written keys serve as the truth about what the track stores, and sampling must agree with
// them after each way of changing a track. Most cases set the grid first, so samples from stale
// keys would show.
TEST(TrackDataTest, SamplingFollowsThePackedKeysThroughEveryChange) {
  std::vector<ROTATION_KEY> grid;
  // The angles grow with the square of the index (0, 13, 52, 117 degrees and so on), so the steps
  // are uneven and a sample from the wrong pair gives a different rotation.
  for (int32_t i = 0; i < 7; ++i) grid.push_back({AboutY(13.0f * float(i * i)), float(i)});
  TRACK_BODY reducible;
  // The middle key lies on the slerp of its neighbours: reading drops it.
  reducible.rotations = {{0.0f, AboutY(0.0f)}, {10.0f, AboutY(20.0f)}, {20.0f, AboutY(40.0f)}, {30.0f, AboutY(75.0f)}};
  TRACK_BODY cut;
  cut.rotations = {{0.0f, AboutY(0.0f)}, {10.0f, AboutY(30.0f)}};
  struct CASE {
    const char* name;
    std::function<void(TRACK_DATA&)> change;
  };
  const CASE cases[] = {
      {"set", [&](TRACK_DATA& t) { t.SetRotationKeys(grid); }},
      {"odd frames dropped",
       [&](TRACK_DATA& t) {
         t.SetRotationKeys(grid);
         t.DropOddRotationKeys();
       }},
      {"read and reduced",
       [&](TRACK_DATA& t) {
         t.SetRotationKeys(grid);
         std::vector<uint8_t> bytes = reducible.Bytes().Get();
         KCORE::MEM_STREAM stream(bytes.data(), int32_t(bytes.size()));
         EXPECT_TRUE(t.Read(stream));
       }},
      {"a body cut short",
       [&](TRACK_DATA& t) {
         t.SetRotationKeys(grid);
         std::vector<uint8_t> bytes = cut.Bytes().Get();
         // 30 bytes hold the count, the first key up to byte 24 and six bytes of the second, so
         // the read fails part-way through the keys.
         bytes.resize(30);
         KCORE::MEM_STREAM stream(bytes.data(), int32_t(bytes.size()));
         FAILURE_CAPTURE capture;
         EXPECT_FALSE(t.Read(stream));
       }},
      {"cleared",
       [&](TRACK_DATA& t) {
         t.SetRotationKeys(grid);
         t.Clear();
       }},
      {"copied",
       [&](TRACK_DATA& t) {
         TRACK_DATA other;
         other.SetRotationKeys(grid);
         other.DropOddRotationKeys();
         t.SetRotationKeys(grid);
         // The target held seven keys and takes over four. The source is destroyed when the lambda
         // returns, so the sampling that follows depends on the target having its own copy.
         t = other;
       }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TRACK_DATA track;
    c.change(track);
    const std::vector<std::pair<float, QUATERNION>> keys = WrittenRotations(track);
    ASSERT_EQ(track.GetRotationKeyCount(), int32_t(keys.size()));
    TRACK_CURSOR cursor;
    track.ResetCursor(&cursor);
    QUATERNION q;
    if (keys.empty()) {
      track.GetRotationAt(3.0f, q, &cursor);
      // A track without rotation keys answers with the identity and doesn't leave q unset.
      ExpectQuaternionNear(q, QUATERNION(), 0.0f);
      continue;
    }
    // On each key's frame the sampler answers that key exactly.
    for (const auto& [frame, key] : keys) {
      track.GetRotationAt(frame, q, &cursor);
      EXPECT_EQ(Bits(q.x), Bits(key.x)) << frame;
      EXPECT_EQ(Bits(q.y), Bits(key.y)) << frame;
      EXPECT_EQ(Bits(q.z), Bits(key.z)) << frame;
      EXPECT_EQ(Bits(q.w), Bits(key.w)) << frame;
    }
    // Between neighbours, the slerp of the two keys, whether the search
    // comes from the first keys or from the last ones.
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
      const float a = keys[i].first, b = keys[i + 1].first;
      // Keys that share a frame or run backwards have no frame between them to sample.
      if (!(b > a)) continue;
      // A quarter of the way, not half, so that mixing up the two ends would change the result.
      const float t = a + 0.25f * (b - a);
      QUATERNION forward, backward;
      forward.SlerpNoFlip((t - a) / (b - a), keys[i].second, keys[i + 1].second);
      // From the end the pair is swapped, so at a quarter the fraction is 0.75 from the later key.
      // It is the same rotation in theory but may round differently, and the memcmp below needs
      // the value worked out in the search's own order.
      backward.SlerpNoFlip((t - b) / (a - b), keys[i + 1].second, keys[i].second);
      TRACK_CURSOR fromStart, fromEnd;
      // Starting on the last key, which is later than t when the frames rise, forces a backward
      // search.
      fromEnd.rotationNext = fromEnd.rotationPrevious = int32_t(keys.size()) - 1;
      track.GetRotationAt(t, q, &fromStart);
      EXPECT_EQ(std::memcmp(&q, &forward, sizeof(q)), 0) << t;
      track.GetRotationAt(t, q, &fromEnd);
      EXPECT_EQ(std::memcmp(&q, &backward, sizeof(q)), 0) << t;
    }
  }
}

}  // namespace
}  // namespace VYN::TEST
