// What a shot keeps between its evaluations: the key distances and the
// near, far and time tracks are made once after the keys or speed points
// change, so every path that changes them must be seen (script-side
// editing, chunks, copies, a key record written through its pointer,
// speed points, released references). Each edit below is made on a shot
// already evaluated, and the shot must then answer as a shot built afresh
// from the same keys and speed points. Then the segment search, which
// halves ordered curves and walks any other, against the rule "the first
// segment that holds the distance", also on a curve put out of order in a
// stored image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "GameLayer/Tests/ShotSupport.h"
#include "TestKit/Sources/DatabankWriter.h"

namespace VYN::TEST {
namespace {

using SINT::SHOT;
using SINT::SHOT_KEY;

class ShotKeptTracksTest : public SHOT_TEST {};

// A shot evaluated once: its tracks are made and kept.
void MakeEvaluatedShot(SHOT& shot) {
  shot.AddKey(ShotKeyAt(0, 0, 0, ShotAboutY(0), 0.5f));
  shot.AddKey(ShotKeyAt(100, 0, 0, ShotAboutY(10), 0.6f));
  shot.AddKey(ShotKeyAt(100, 80, 0, ShotAboutY(20), 0.7f));
  shot.ClearSpeedPoints();
  shot.AddSpeedPoint(0.0f, 0.1f);
  shot.AddSpeedPoint(1.0f, 0.3f);
  shot.EvaluatePosition(0.5f);
  shot.EvaluateNear(0.5f);
  shot.GetDuration();
}

// A shot made afresh from the keys and speed points of another.
void CopyByHand(const SHOT& from, SHOT& to) {
  for (int32_t i = 0; i < from.GetKeyCount(); ++i) to.AddKey(*from.GetKey(i));
  to.ClearSpeedPoints();
  for (int32_t i = 0; i < from.GetSpeedPointCount(); ++i)
    to.AddSpeedPoint(from.GetSpeedPoint(i)->position, from.GetSpeedPoint(i)->speed);
}

void ExpectSameTrack(const M3D::TIMED_KEYS& a, const M3D::TIMED_KEYS& b, const char* name) {
  SCOPED_TRACE(name);
  ASSERT_EQ(a.keys.size(), b.keys.size());
  for (size_t i = 0; i < a.keys.size(); ++i) {
    EXPECT_EQ(a.keys[i].time, b.keys[i].time) << i;
    EXPECT_EQ(a.keys[i].value, b.keys[i].value) << i;
  }
  EXPECT_EQ(a.endTime, b.endTime);
}

void ExpectAnswersAsAFreshShot(SHOT& shot) {
  SHOT fresh;
  CopyByHand(shot, fresh);
  for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(shot.DistanceAtTime(t), fresh.DistanceAtTime(t));
    EXPECT_EQ(shot.EvaluateNear(t), fresh.EvaluateNear(t));
    EXPECT_EQ(shot.EvaluateFar(t), fresh.EvaluateFar(t));
  }
  EXPECT_EQ(shot.GetDuration(), fresh.GetDuration());
  EXPECT_EQ(shot.PathLength(), fresh.PathLength());
  for (int32_t i = -1; i <= shot.GetKeyCount() + 1; ++i) EXPECT_EQ(shot.DistanceToKey(i), fresh.DistanceToKey(i)) << i;
  ExpectSameTrack(shot.GetNearTrack(), fresh.GetNearTrack(), "near");
  ExpectSameTrack(shot.GetFarTrack(), fresh.GetFarTrack(), "far");
  ExpectSameTrack(shot.GetTimeTrack(), fresh.GetTimeTrack(), "time");
}

TEST_F(ShotKeptTracksTest, EveryChangeOfKeysOrSpeedPointsIsSeenByTheNextEvaluation) {
  COM_INSTANCE cameraRef;
  SINT::SCRIPT_CAMERA* camera = NewCamera(&cameraRef);
  camera->SetGlobalPosition(POINT3D(300, 0, 40));
  camera->SetNearClippingDistance(7.0f);
  SHOT other;
  other.AddKey(ShotKeyAt(0, 0, 0));
  other.AddKey(ShotKeyAt(0, 0, 500));
  other.ClearSpeedPoints();
  other.AddSpeedPoint(0.0f, 0.5f);
  other.AddSpeedPoint(1.0f, 0.5f);
  other.EvaluatePosition(0.5f);

  struct CASE {
    const char* name;
    std::function<void(SHOT&)> edit;
  };
  const CASE cases[] = {
      {"a key added", [](SHOT& s) { s.AddKey(ShotKeyAt(100, 80, 90)); }},
      {"a key removed", [](SHOT& s) { s.RemoveKey(1); }},
      {"a key record removed", [](SHOT& s) { s.RemoveKeyRecord(std::as_const(s).GetKey(2)); }},
      {"a key taken from a camera", [&](SHOT& s) { s.SetKeyFromCamera(2, cameraRef); }},
      {"a key added from a camera", [&](SHOT& s) { s.AddKeyFromCamera(cameraRef); }},
      {"the keys cleared and one added",
       [](SHOT& s) {
         s.ClearKeys();
         s.AddKey(ShotKeyAt(5, 5, 5));
         s.AddKey(ShotKeyAt(5, 5, 55));
       }},
      {"a key's position written through its record", [](SHOT& s) { s.GetKey(1)->position.x = 40.0f; }},
      {"a key's near distance written through its record", [](SHOT& s) { s.GetKey(2)->nearDistance = 9.0f; }},
      {"a speed point added", [](SHOT& s) { s.AddSpeedPoint(1.5f, 0.2f); }},
      {"the speed points replaced",
       [](SHOT& s) {
         s.ClearSpeedPoints();
         s.AddSpeedPoint(0.0f, 0.4f);
         s.AddSpeedPoint(1.0f, 0.1f);
       }},
      {"everything cleared and two keys added",
       [](SHOT& s) {
         s.ClearAll();
         s.AddKey(ShotKeyAt(0, 0, 0));
         s.AddKey(ShotKeyAt(0, 0, 30));
       }},
      {"a version 9 chunk",
       [](SHOT& s) {
         SINT::SHOT_CHUNK chunk;
         chunk.version = 9;
         chunk.keys = {ShotKeyAt(0, 0, 0), ShotKeyAt(0, 60, 0), ShotKeyAt(0, 60, 60)};
         chunk.speedPoints = {{0.0f, 0.2f}, {1.0f, 0.2f}};
         chunk.duration = 600.0f;
         s.ApplyChunk(chunk);
       }},
      {"a version 3 chunk (key durations scale the profile)",
       [](SHOT& s) {
         SINT::SHOT_CHUNK chunk;
         chunk.version = 3;
         chunk.keys = {ShotKeyAt(200, 0, 0)};
         chunk.keyDurationSum = 5000.0f;
         s.ApplyChunk(chunk);
       }},
      {"copied from another shot", [&](SHOT& s) { s.CopyFrom(&other); }},
      {"assigned another shot", [&](SHOT& s) { s = other; }},
      {"references released", [](SHOT& s) { s.ReleaseReferences(); }},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SHOT shot;
    MakeEvaluatedShot(shot);
    c.edit(shot);
    ExpectAnswersAsAFreshShot(shot);
  }
}

TEST_F(ShotKeptTracksTest, AKeptDefaultProfileIsWarnedAtEveryRebuildAskedFor) {
  SHOT shot;
  shot.AddKey(ShotKeyAt(0, 0, 0));
  shot.AddKey(ShotKeyAt(1000, 0, 0));
  shot.ClearSpeedPoints();
  shot.AddSpeedPoint(0.0f, 0.2f);
  const int32_t before = WarningsNaming("default profile serves");
  EXPECT_FLOAT_EQ(shot.GetDuration(), 10000.0f);
  EXPECT_FLOAT_EQ(shot.GetDuration(), 10000.0f);
  shot.BuildTimeTrack();
  EXPECT_EQ(WarningsNaming("default profile serves"), before + 3);
  // A usable profile again: no more warnings.
  shot.AddSpeedPoint(1.0f, 0.2f);
  EXPECT_FLOAT_EQ(shot.GetDuration(), 5000.0f);
  EXPECT_EQ(WarningsNaming("default profile serves"), before + 3);
}

// The rule the search keeps: the first segment i with d(i) <= D <= d(i + 1).
bool FirstSegmentHolding(const SINT::SHOT_POSITION_CURVE& curve, float d, int32_t& i, float& s) {
  for (size_t k = 0; k + 1 < curve.keys.size(); ++k) {
    const float d0 = curve.keys[k].distance, d1 = curve.keys[k + 1].distance;
    if (d0 <= d && d <= d1) {
      i = static_cast<int32_t>(k);
      s = d1 > d0 ? (d - d0) / (d1 - d0) : 0.0f;
      return true;
    }
  }
  return false;
}

TEST(ShotCurveSearch, TheSearchFindsTheFirstSegmentThatHoldsTheDistance) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct CASE {
    const char* name;
    std::vector<float> distances;
    bool ordered;
  };
  const CASE cases[] = {
      {"even", {0, 10, 20, 30, 40, 50}, true},
      {"segments of no length", {0, 0, 10, 10, 10, 25, 25}, true},
      {"one segment", {3, 9}, true},
      {"one key", {3}, true},
      {"no key", {}, true},
      {"out of order", {0, 200, 100, 300, 50}, false},
      {"a distance that is not a number", {0, 10, nan, 30}, false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SINT::SHOT_POSITION_CURVE curve;
    for (float d : c.distances) {
      SINT::SHOT_POSITION_KEY key;
      key.distance = d;
      curve.keys.push_back(key);
    }
    curve.CheckOrder();
    EXPECT_EQ(curve.ordered, c.ordered);
    std::vector<float> probes = {nan, -1.0f, 0.0f, 350.0f};
    for (float d : c.distances) {
      probes.push_back(d);
      probes.push_back(d + 0.5f);
      probes.push_back(d - 0.5f);
    }
    for (float d : probes) {
      SCOPED_TRACE(d);
      int32_t i = -7, expectedI = -7;
      float s = -7.0f, expectedS = -7.0f;
      const bool expected = FirstSegmentHolding(curve, d, expectedI, expectedS);
      EXPECT_EQ(curve.FindSegment(d, i, s), expected);
      EXPECT_EQ(i, expectedI);
      EXPECT_EQ(s, expectedS);
    }
  }
  // Appending keeps the flag: a later key that is not a number puts the
  // curve out of order.
  SINT::SHOT_POSITION_CURVE appended;
  SINT::SHOT_POSITION_KEY key;
  for (float d : {0.0f, 5.0f, 5.0f, 9.0f}) {
    key.distance = d;
    appended.Append(key);
  }
  EXPECT_TRUE(appended.ordered);
  key.distance = nan;
  appended.Append(key);
  EXPECT_FALSE(appended.ordered);
  appended.Clear();
  EXPECT_TRUE(appended.ordered);
}

TEST_F(ShotKeptTracksTest, ACurveOutOfOrderInAStoredImageIsWalkedFromTheFirstSegment) {
  constexpr int32_t kShotId = 71;
  DATABANK_WRITER writer;
  {
    SHOT shot;
    for (float x : {0.0f, 100.0f, 200.0f, 300.0f}) shot.AddKey(ShotKeyAt(x, 0, 0));
    shot.PrepareCurves();
    const int32_t object = writer.AddObject(SHOT::CLASS_ID, kShotId, &shot);
    ASSERT_GE(object, 0);
    // The position curve's keys (40 bytes each, the distance last) follow
    // the image: the distances of keys 1 and 2 are swapped.
    std::vector<uint8_t>& image = writer.Image(object);
    auto floatAt = [&](size_t offset) {
      float f = 0.0f;
      std::memcpy(&f, &image[offset], 4);
      return f;
    };
    size_t first = 0;
    for (size_t p = SHOT::IMAGE_SIZE; p + 160 <= image.size() && first == 0; p += 4)
      if (floatAt(p + 40) == 100.0f && floatAt(p + 76) == 100.0f && floatAt(p + 80) == 200.0f &&
          floatAt(p + 116) == 200.0f && floatAt(p + 36) == 0.0f && floatAt(p + 156) == 300.0f)
        first = p;
    ASSERT_NE(first, 0u);
    const float swapped[2] = {200.0f, 100.0f};
    std::memcpy(&image[first + 76], &swapped[0], 4);
    std::memcpy(&image[first + 116], &swapped[1], 4);
  }
  m_database->AddObject(SHOT::CLASS_ID, kShotId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kShotId, SHOT::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  SHOT* shot = SHOT::From(COM_INSTANCE(handle));
  ASSERT_NE(shot, nullptr);
  ASSERT_TRUE(shot->AreCurvesBuilt());
  ASSERT_EQ(shot->GetPositionCurve().keys[1].distance, 200.0f);
  EXPECT_FALSE(shot->GetPositionCurve().ordered);
  // 150 lies first in segment 0 (0 to 200): three quarters of the way to
  // key 1.
  EXPECT_FLOAT_EQ(shot->PositionAt(150.0f).x, 75.0f);
}

}  // namespace
}  // namespace VYN::TEST
