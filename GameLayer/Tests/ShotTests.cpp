// Shots on script cameras through a running-shot list: the timing table
// (one key, truncated durations, fixed steps, falling and rising profiles,
// start times), the finished callback once per start, refused starts and
// profiles, sampling at a normalised time, "SHOT_CHK" versions, key editing
// and its index checks, copies, the script methods by number, and the
// stored image through a databank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "GameLayer/Tests/ShotSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace {

using SINT::CSSHOT;
using SINT::SHOT;
using SINT::SHOT_KEY;

// Tests that start a shot make it with NewShot and watch it in m_shots.list; tests that only
// sample, copy or read chunks can use a SHOT on the stack.
class ShotTest : public SHOT_TEST {};

// Frames of dt until the shot finishes (at most limit).
int32_t FramesUntilFinished(RUNNING_SHOT_LIST& list, SHOT& shot, float dt, int32_t limit = 100000) {
  // Counts list updates only. The update that Start makes itself has already happened, so a shot
  // ended by Start gives 0.
  int32_t frames = 0;
  // The limit keeps a shot that never finishes from hanging the run; the caller then sees a wrong
  // frame count instead.
  while (!shot.IsFinished() && frames < limit) {
    list.UpdateShotsBy(dt);
    ++frames;
  }
  return frames;
}

// Start makes a first update of its own, which with no fixed step advances the time by 0, so the
// frame count is the truncated duration divided by the frame time, rounded up. One key has no path
// to measure and falls back to 1000 ms.
TEST_F(ShotTest, TheTimingTable) {
  struct CASE {
    const char* name;
    std::vector<VECTOR> keys;
    float duration;  // < 0: as built
    float fixedStep;
    float dt;
    int32_t frames;
  };
  // With 100 ms frames, 1000.9 is cut to 1000 and is reached by frame 10, while 1001 is still
  // ahead at 1000 and takes frame 11. With a fixed step of 40, Start leaves the time at 40 and 24
  // more updates give 40 + 24 * 40 = 1000. The two-key path takes 1000 / 0.1 = 10000 ms, or 100
  // frames.
  const CASE cases[] = {
      {"one key holds the camera for 1000 ms", {VECTOR(10, 20, 30)}, -1.0f, 0.0f, 100.0f, 10},
      {"1000.9 ms ends when the elapsed time reaches 1000", {VECTOR(10, 20, 30)}, 1000.9f, 0.0f, 100.0f, 10},
      {"1001 ms needs one more frame", {VECTOR(10, 20, 30)}, 1001.0f, 0.0f, 100.0f, 11},
      // The start's own update advances the fixed step too.
      {"a fixed step of 40 replaces the frame time", {VECTOR(10, 20, 30)}, -1.0f, 40.0f, 100.0f, 24},
      {"the default profile on 1000 units lasts 10000 ms", {VECTOR(0, 0, 0), VECTOR(1000, 0, 0)}, -1.0f, 0.0f,
       100.0f, 100},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    COM_INSTANCE cameraRef;
    SINT::SCRIPT_CAMERA* camera = NewCamera(&cameraRef);
    SHOT* shot = NewShot();
    // The keys of a case share one rotation and one field of view, so the checks on the final pose
    // hold whichever key comes last.
    for (const VECTOR& p : c.keys) shot->AddKey(ShotKeyAt(p.x, p.y, p.z, ShotAboutY(20), 0.7f));
    if (c.duration >= 0.0f) shot->SetDuration(c.duration);
    shot->SetFixedStep(c.fixedStep);
    // True means the shot is still running after its first update; a shot that ends inside Start
    // returns false.
    ASSERT_TRUE(shot->Start(cameraRef, true, 0.0f));
    EXPECT_EQ(m_shots.list.CountOf(shot), 1);
    EXPECT_TRUE(camera->HasFlag(SHOT::DRIVES_CAMERA_FLAG));
    const VECTOR first = c.keys.front();
    // The camera is already on the first key when Start returns, before the list has made a pass.
    EXPECT_NEAR(camera->GetGlobalPosition().x, first.x, 1e-3f);
    EXPECT_EQ(FramesUntilFinished(m_shots.list, *shot, c.dt), c.frames);
    // A shot that ends during a list pass is dropped in that same pass. One that ends inside Start
    // stays listed until the next pass, as the callback test shows.
    EXPECT_EQ(m_shots.list.CountOf(shot), 0);
    // Ended on the last key: pose, field of view, flag cleared.
    const VECTOR last = c.keys.back();
    const POINT3D at = camera->GetGlobalPosition();
    EXPECT_NEAR(at.x, last.x, 1e-3f);
    EXPECT_NEAR(at.y, last.y, 1e-3f);
    EXPECT_NEAR(at.z, last.z, 1e-3f);
    EXPECT_TRUE(SameShotRotation(camera->GetGlobalRotation(), ShotAboutY(20)));
    EXPECT_NEAR(camera->GetFocalAngle(), 0.7f, 1e-6f);
    EXPECT_FALSE(camera->HasFlag(SHOT::DRIVES_CAMERA_FLAG));
  }
}

// The distance is a sum of speed times step, so it only approximates the path length, while the
// end is decided by time alone. The two profiles err in opposite directions.
TEST_F(ShotTest, AFallingProfileWaitsAtTheEndARisingOneEndsShort) {
  // Speeds taken at the start of each step: falling from 0.5 to 0.1 the
  // sum passes the path length (1000) before the 3333.3 ms are over; rising
  // from 0.1 to 0.5 it falls short and the end puts the camera on the key.
  struct CASE {
    const char* name;
    float s0, s1;
    float dt;
    int32_t frames;
  };
  // Both last 2000 / 0.6 = 3333.3 ms, cut to 3333. Falling: 33 frames give 3300, so frame 34 ends
  // it. Rising: ten steps of 333.33 reach about 3333.3, which is past 3333, so rounding in the sum
  // cannot cost an eleventh frame.
  const CASE cases[] = {
      {"falling", 0.5f, 0.1f, 100.0f, 34},
      {"rising", 0.1f, 0.5f, 1000.0f / 3.0f, 10},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    COM_INSTANCE cameraRef;
    SINT::SCRIPT_CAMERA* camera = NewCamera(&cameraRef);
    SHOT* shot = NewShot();
    shot->AddKey(ShotKeyAt(0, 0, 0));
    shot->AddKey(ShotKeyAt(1000, 0, 0));
    // A new shot already has a two-point default profile, which has to go before the case's own
    // points are added.
    shot->ClearSpeedPoints();
    shot->AddSpeedPoint(0.0f, c.s0);
    shot->AddSpeedPoint(1.0f, c.s1);
    ASSERT_TRUE(shot->Start(cameraRef, true, 0.0f));
    // The duration is the path length over the mean of the two speeds: 1000 / ((s0 + s1) / 2).
    EXPECT_NEAR(shot->GetDuration(), 2000.0f / (c.s0 + c.s1), 1e-2f);
    // The expected distance, step by step, from the speed at each step's
    // start (linear in time).
    const float duration = shot->GetDuration();
    float elapsed = 0.0f;
    float distance = 0.0f;
    int32_t frames = 0;
    bool reachedWhileRunning = false;
    while (!shot->IsFinished() && frames < 1000) {
      // The speed is taken before elapsed moves on, as the shot does it; swapping the two would
      // sample the end of the step. Falling, the first step adds 0.5 * 100 = 50 and the second
      // 0.488 * 100 = 48.8.
      distance += (c.s0 + (c.s1 - c.s0) * std::min(elapsed / duration, 1.0f)) * c.dt;
      // The shot's distance stops at the path length. The falling sum is 992 after 31 steps and
      // would be 1004.8 after 32, so it is held at 1000 from there on.
      distance = std::min(distance, 1000.0f);
      elapsed += c.dt;
      m_shots.list.UpdateShotsBy(c.dt);
      ++frames;
      EXPECT_NEAR(shot->GetDistance(), distance, 0.05f) << frames;
      // The finishing frame is left out because the end puts the camera on the last key, wherever
      // the distance sum stands.
      if (!shot->IsFinished()) {
        // A straight Hermite segment with chord tangents is the chord.
        EXPECT_NEAR(camera->GetGlobalPosition().x, distance, 0.05f) << frames;
        reachedWhileRunning |= distance == 1000.0f;
      }
    }
    EXPECT_EQ(frames, c.frames);
    // Only the falling shot gets to the last key while still running, at 3200 ms, and waits there
    // until its time is over.
    EXPECT_EQ(reachedWhileRunning, c.s0 > c.s1);
    // The rising sum is 333.33 * (10 * 0.1 + 0.04 * 45) = 933.3, and the end leaves it there: the
    // camera jumps the remaining 66.7 units, but the distance does not.
    if (c.s0 < c.s1) EXPECT_LT(shot->GetDistance(), 950.0f);
    EXPECT_NEAR(camera->GetGlobalPosition().x, 1000.0f, 1e-3f);
  }
}

// A start time is turned into a distance by walking the profile in 10 ms steps up to that time,
// rounded up to a whole step, and then adding one more 10 ms step at the speed of the start time
// itself.
TEST_F(ShotTest, AStartTimeAdvancesTheDistanceInTenMillisecondSteps) {
  // Rising profile (0, 0.1), (1, 0.3) on 1000 units: speed(t) = 0.1 + 0.00004 t.
  auto speed = [](double t) { return 0.1 + 0.00004 * std::max(t, 0.0); };
  struct CASE {
    float start;
    double distance;
  };
  // A start of 25 walks the steps at 10, 20 and 30, which give 3.024, and adds 10 * speed(25) =
  // 1.01, so 4.034. A start of -5 walks no step and gets just the extra 1.0. A start of 4000 gives
  // 720.8 + 2.6 = 723.4, a little over the exact integral of 720.
  const CASE cases[] = {
      {10.0f, 10 * speed(10) + 10 * speed(10)},
      {25.0f, 10 * (speed(10) + speed(20) + speed(30)) + 10 * speed(25)},
      {-5.0f, 10 * speed(-5)},
      {4000.0f, [&] {
         double d = 0;
         for (int c = 10; c <= 4000; c += 10) d += 10 * speed(c);
         return d + 10 * speed(4000);
       }()},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.start);
    COM_INSTANCE cameraRef;
    NewCamera(&cameraRef);
    SHOT* shot = NewShot();
    shot->AddKey(ShotKeyAt(0, 0, 0));
    shot->AddKey(ShotKeyAt(1000, 0, 0));
    shot->ClearSpeedPoints();
    shot->AddSpeedPoint(0.0f, 0.1f);
    shot->AddSpeedPoint(1.0f, 0.3f);
    ASSERT_TRUE(shot->Start(cameraRef, true, c.start));
    EXPECT_NEAR(shot->GetDistance(), std::min(c.distance, 1000.0), 1e-3);
    // The elapsed time keeps the given value, 25 and not the 30 that the walk rounds up to, and a
    // negative start stays negative.
    EXPECT_EQ(shot->GetElapsedTime(), c.start);
  }
  // A start time far past the end ends at once, the summation included.
  COM_INSTANCE cameraRef;
  SINT::SCRIPT_CAMERA* camera = NewCamera(&cameraRef);
  SHOT* shot = NewShot();
  shot->AddKey(ShotKeyAt(0, 0, 0));
  shot->AddKey(ShotKeyAt(1000, 0, 0));
  // The walk has to stop at the end of the shot: stepping by 10 ms up to 1e30 would never finish.
  // The distance is then the whole length, and Start reports false because the shot is already
  // over.
  EXPECT_FALSE(shot->Start(cameraRef, true, 1e30f));
  EXPECT_TRUE(shot->IsFinished());
  EXPECT_EQ(shot->GetDistance(), 1000.0f);
  EXPECT_NEAR(camera->GetGlobalPosition().x, 1000.0f, 1e-3f);
}

// The callback belongs to the change from running to finished, not to the list pass that finds the
// shot finished. Stop finishes the shot without it.
TEST_F(ShotTest, TheFinishedCallbackRunsOncePerStart) {
  COM_INSTANCE cameraRef;
  NewCamera(&cameraRef);
  SHOT* shot = NewShot();
  shot->AddKey(ShotKeyAt(1, 2, 3));
  // With a duration of 0 the update inside Start already ends the shot.
  shot->SetDuration(0.0f);
  // Static, because a lambda without captures can reach statics but not locals. They outlive the
  // test body, so calls is set to 0 again for a repeated run in the same process.
  static int32_t calls = 0;
  static uint32_t seen = 0;
  calls = 0;
  shot->SetFinishedCallback(77, [](uint32_t data, SHOT*) {
    ++calls;
    seen = data;
  });
  // Ended by its first update: still listed, updated once more, dropped.
  EXPECT_FALSE(shot->Start(cameraRef, true, 0.0f));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, 77u);
  EXPECT_EQ(m_shots.list.CountOf(shot), 1);
  // This pass finds a shot that is already finished: it drops the entry and must not call back a
  // second time.
  m_shots.list.UpdateShotsBy(33.0f);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(m_shots.list.CountOf(shot), 0);
  // A new start, a new call; Stop calls nothing.
  EXPECT_FALSE(shot->Start(cameraRef, true, 0.0f));
  EXPECT_EQ(calls, 2);
  // A longer duration keeps the next start running, so that Stop has something to stop.
  shot->SetDuration(500.0f);
  // The previous start left its entry in the list, and this start must reuse it: the count below
  // is 1, not 2.
  EXPECT_TRUE(shot->Start(cameraRef, true, 0.0f));
  shot->Stop();
  EXPECT_TRUE(shot->IsFinished());
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(m_shots.list.CountOf(shot), 1);  // the second start's entry, dropped at the next pass
  m_shots.list.UpdateShotsBy(33.0f);
  EXPECT_EQ(m_shots.list.CountOf(shot), 0);
}

// A refused start leaves the shot finished and unlisted, so a caller can tell it from a running
// one by either sign.
TEST_F(ShotTest, RefusedStartsChangeNothing) {
  COM_INSTANCE cameraRef;
  NewCamera(&cameraRef);
  SHOT* empty = NewShot();
  // There is no pose to give the camera without a key, so the start is refused before the shot is
  // listed.
  EXPECT_FALSE(empty->Start(cameraRef, true, 0.0f));
  EXPECT_TRUE(empty->IsFinished());
  EXPECT_EQ(m_shots.list.CountOf(empty), 0);
  SHOT* shot = NewShot();
  shot->AddKey(ShotKeyAt(0, 0, 0));
  shot->AddKey(ShotKeyAt(100, 0, 0));
  // None of these compares usefully with a duration or can be walked in steps, so they are refused
  // with a warning. A huge finite time such as 1e30 is accepted and ends at once.
  for (float start : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
    EXPECT_FALSE(shot->Start(cameraRef, false, start));
    EXPECT_TRUE(shot->IsFinished());
    EXPECT_EQ(m_shots.list.CountOf(shot), 0);
  }
  EXPECT_TRUE(Logged("a start time that is not finite"));
  // A null camera reference is refused in the same way, with the shot left out of the list.
  EXPECT_FALSE(shot->Start(COM_INSTANCE(), false, 0.0f));
  EXPECT_EQ(m_shots.list.CountOf(shot), 0);
}

TEST_F(ShotTest, UnusableProfilesAreRefusedForTheDefault) {
  struct CASE {
    const char* name;
    std::vector<SINT::SHOT_SPEED_POINT> points;
  };
  // The time for a stretch between two points is twice its length over the sum of their speeds, so
  // a sum of 0, as with 0.2 and -0.2, has no duration. Fewer than two points give no stretch at
  // all.
  const CASE cases[] = {
      {"no point", {}},
      {"one point", {{0.0f, 0.2f}}},
      {"neighbouring speeds summing to 0", {{0.0f, 0.2f}, {0.5f, -0.2f}, {1.0f, 0.3f}}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh shot for each case, since both the profile and the curves built from it stay with
    // the shot.
    SHOT shot;
    shot.AddKey(ShotKeyAt(0, 0, 0));
    shot.AddKey(ShotKeyAt(1000, 0, 0));
    shot.ClearSpeedPoints();
    for (const auto& p : c.points) shot.AddSpeedPoint(p.position, p.speed);
    // Earlier cases have logged the same warning, so the test compares counts instead of asking
    // whether it was logged.
    const int32_t before = WarningsNaming("default profile serves");
    // The default profile (0.1 throughout) on 1000 units.
    EXPECT_FLOAT_EQ(shot.GetDuration(), 10000.0f);
    EXPECT_EQ(WarningsNaming("default profile serves"), before + 1);
    EXPECT_FLOAT_EQ(shot.EvaluatePosition(0.5f).x, 500.0f);
  }
  SHOT shot;
  shot.AddKey(ShotKeyAt(0, 0, 0));
  shot.AddKey(ShotKeyAt(1000, 0, 0));
  shot.SetDuration(0.0f);
  SHOT single;
  single.AddKey(ShotKeyAt(0, 0, 0));
  single.SetDuration(0.0f);
  EXPECT_EQ(single.AverageSpeed(), 0.0f);
  EXPECT_TRUE(Logged("a duration of 0"));
  EXPECT_NEAR(shot.AverageSpeed(), 0.1f / 10000.0f, 1e-9f);
}

TEST_F(ShotTest, SamplingAtANormalisedTimeFollowsTheProfile) {
  {
    // Default profile, 1000 units of chords: 10000 ms, half way 500 along.
    SHOT shot;
    // Straight chords make the length exactly 600 + 400 = 1000. Half of it, 500, lies on the first
    // chord, so y is still 0.
    shot.SetHermite(false);
    shot.AddKey(ShotKeyAt(0, 0, 0));
    shot.AddKey(ShotKeyAt(600, 0, 0));
    shot.AddKey(ShotKeyAt(600, 400, 0));
    EXPECT_FLOAT_EQ(shot.GetDuration(), 10000.0f);
    const VECTOR half = shot.EvaluatePosition(0.5f);
    EXPECT_NEAR(half.x, 500.0f, 1e-2f);
    EXPECT_NEAR(half.y, 0.0f, 1e-2f);
    const VECTOR start = shot.EvaluatePosition(0.0f);
    const VECTOR end = shot.EvaluatePosition(1.0f);
    // Normalised times are clamped to 0..1, so -1 and 2 give the two ends of the path.
    EXPECT_TRUE(shot.EvaluatePosition(-1.0f).IsEqual(start));
    EXPECT_TRUE(shot.EvaluatePosition(2.0f).IsEqual(end));
    EXPECT_NEAR(end.y, 400.0f, 1e-2f);
  }
  {
    // Rising (0, 0.1), (1, 0.3): 5 L ms; half the time covers 0.375 L, while
    // the field of view is sampled at 0.5 L.
    SHOT shot;
    shot.AddKey(ShotKeyAt(0, 0, 0, QUATERNION(), 1.0f));
    shot.AddKey(ShotKeyAt(800, 0, 0, QUATERNION(), 2.0f));
    shot.ClearSpeedPoints();
    shot.AddSpeedPoint(0.0f, 0.1f);
    shot.AddSpeedPoint(1.0f, 0.3f);
    // 800 units at a mean speed of 0.2 take 4000 ms.
    EXPECT_NEAR(shot.GetDuration(), 4000.0f, 1e-2f);
    // At 2000 ms the speed has risen from 0.1 to 0.2, a mean of 0.15, so the distance is 300 =
    // 0.375 * 800.
    EXPECT_NEAR(shot.EvaluatePosition(0.5f).x, 0.375f * 800.0f, 1e-2f);
    // The field of view does not go through the profile: 0.5 means 400 of the 800 units, midway
    // between 1.0 and 2.0. Sampling it at the position's 300 would give 1.375.
    EXPECT_NEAR(shot.EvaluateFov(0.5f), 1.5f, 1e-5f);
    EXPECT_NEAR(shot.EvaluateNear(0.5f), 2.0f, 1e-5f);
    EXPECT_NEAR(shot.EvaluateFar(0.25f), 2000.0f, 1e-3f);
    EXPECT_NEAR(shot.DistanceAtTime(1.0f), 800.0f, 1e-2f);
  }
  {
    // Without keys the given values stay; the methods answer the origin,
    // the identity and 0.
    SHOT shot;
    VECTOR p(7, 8, 9);
    // This form writes its result only if there is a key, so a caller can pass a default in p. The
    // script method below always gets an answer, the origin here.
    shot.EvaluatePosition(0.5f, p);
    EXPECT_EQ(p.x, 7.0f);
    QUATERNION q(0.5f, 0.5f, 0.5f, 0.5f);
    shot.EvaluateOrientation(0.5f, q);
    EXPECT_EQ(q.w, 0.5f);
    // Filled with 9 so that a component the method leaves unwritten shows up.
    float out[4] = {9, 9, 9, 9};
    const float t = 0.5f;
    shot.CallMethod(SHOT::METHOD_EVALUATE_POSITION, &t, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    // The quaternion comes out as x, y, z, w, so the 1 of the identity is at index 3. In the
    // chunks w comes first.
    shot.CallMethod(SHOT::METHOD_EVALUATE_ORIENTATION, &t, out);
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[0], 0.0f);
    float fov = 9.0f;
    shot.CallMethod(SHOT::METHOD_EVALUATE_FOV, &t, &fov);
    EXPECT_EQ(fov, 0.0f);
  }
}

// ---- "SHOT_CHK" ----

struct CHUNK_BYTES {
  // The chunk body so far, fields back to back without padding. The methods append to it and
  // return the object, so that a chain reads in the order of the stored fields.
  std::vector<uint8_t> bytes;
  // Copies the four bytes as they lie in memory, so the chunk has the byte order of the machine
  // that runs the test.
  CHUNK_BYTES& Int(int32_t v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 4);
    return *this;
  }
  CHUNK_BYTES& Float(float v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 4);
    return *this;
  }
  // Flags take one byte. Writing one with Int would shift the fields after it by three bytes.
  CHUNK_BYTES& Bool(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  // position, rotation (w, x, y, z), fov, near, far.
  CHUNK_BYTES& Pose(float x, float y, float z, float fov = 1.0f) {
    // Ten floats, 40 bytes. The rotation is the identity with w first; near is 2 and far 3000.
    Float(x).Float(y).Float(z);
    Float(1).Float(0).Float(0).Float(0);
    return Float(fov).Float(2).Float(3000);
  }
};

// Taking the vector by value gives the stream bytes it may point at without const, and they live
// until the read returns.
void ReadShotChunk(SHOT& shot, int32_t version, std::vector<uint8_t> bytes) {
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  auto* instance = static_cast<KCOM::COMMUNICATOR*>(&shot);
  // The version is a template argument and must be known at compile time, so the run-time number
  // is mapped to one instance here. A new version in a test needs its own case.
  switch (version) {
    case 2: SHOT::ReadChunk<2>(&stream, instance); break;
    case 5: SHOT::ReadChunk<5>(&stream, instance); break;
    case 6: SHOT::ReadChunk<6>(&stream, instance); break;
    case 9: SHOT::ReadChunk<9>(&stream, instance); break;
    // FAIL only leaves this function; the calling test goes on with an unread shot.
    default: FAIL() << version;
  }
}

TEST_F(ShotTest, AVersionTwoChunkTurnsKeyDurationsIntoTheProfile) {
  CHUNK_BYTES c;
  // A version 2 key is a pose, one more float and its duration in ms. The profile is rebuilt so
  // that the whole shot lasts their sum, 2000 + 3000 = 5000, which is 50 frames of 100 ms.
  c.Int(2).Pose(0, 0, 0).Float(0).Float(2000.0f).Pose(700, 0, 0).Float(0).Float(3000.0f);
  c.Float(0).Float(0).Bool(1).Bool(0);
  COM_INSTANCE cameraRef;
  NewCamera(&cameraRef);
  SHOT* shot = NewShot();
  ReadShotChunk(*shot, 2, c.bytes);
  ASSERT_EQ(shot->GetKeyCount(), 2);
  EXPECT_TRUE(shot->IsHermite());
  EXPECT_NEAR(shot->GetDuration(), 5000.0f, 0.05f);
  ASSERT_TRUE(shot->Start(cameraRef, true, 0.0f));
  EXPECT_EQ(FramesUntilFinished(m_shots.list, *shot, 100.0f), 50);

  // Durations summing to 0 are refused: the profile stays.
  CHUNK_BYTES zero;
  // With both durations 0 there is no time to derive speeds from. The keys are still taken, and
  // the default profile then gives 2 * 700 / 0.2 = 7000 ms.
  zero.Int(2).Pose(0, 0, 0).Float(0).Float(0.0f).Pose(700, 0, 0).Float(0).Float(0.0f);
  zero.Float(0).Float(0).Bool(0).Bool(0);
  SHOT other;
  ReadShotChunk(other, 2, zero.bytes);
  EXPECT_EQ(other.GetKeyCount(), 2);
  EXPECT_TRUE(Logged("key durations summing to 0"));
  EXPECT_FLOAT_EQ(other.GetSpeedPoint(0)->speed, SHOT::DEFAULT_SPEED);
  EXPECT_NEAR(other.GetDuration(), 2.0f * 700.0f / 0.2f, 0.05f);
}

TEST_F(ShotTest, LaterVersionsReplaceKeysProfileAndFollowing) {
  CHUNK_BYTES c;
  c.Int(2);
  // In version 9 four floats follow the pose: bias, tension, continuity and straightness. The
  // values differ so that a swapped pair would fail the checks below.
  c.Pose(0, 0, 0).Float(0.1f).Float(0.2f).Float(0.3f).Float(0.4f);
  c.Pose(100, 0, 0).Float(0.5f).Float(0.6f).Float(0.7f).Float(0.9f);
  // Three speed points as pairs of position and speed: (0, 0.2), (0.5, 0.3), (1, 0.1).
  c.Int(3).Float(0).Float(0.2f).Float(0.5f).Float(0.3f).Float(1).Float(0.1f);
  // The duration, then the flags for Hermite, rounded corners and target following. The single
  // flag after the six follow factors is snap on start.
  c.Float(1234.0f).Bool(0).Bool(1).Bool(1);
  for (float f : {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}) c.Float(f);
  c.Bool(0);
  SHOT shot;
  // This key has to disappear: reading replaces the key list and does not append to it.
  shot.AddKey(ShotKeyAt(9, 9, 9));
  ReadShotChunk(shot, 9, c.bytes);
  ASSERT_EQ(shot.GetKeyCount(), 2);
  EXPECT_EQ(shot.GetKey(1)->tension, 0.6f);
  EXPECT_EQ(shot.GetKey(1)->continuity, 0.7f);
  EXPECT_EQ(shot.GetKey(1)->straightness, 0.9f);
  EXPECT_EQ(shot.GetKey(0)->bias, 0.1f);
  EXPECT_EQ(shot.GetSpeedPointCount(), 3);
  EXPECT_FALSE(shot.IsHermite());
  EXPECT_TRUE(shot.HasRoundedCorners());
  EXPECT_TRUE(shot.IsTargetFollowing());
  EXPECT_FALSE(shot.IsSnapOnStart());
  float x, y, z;
  shot.GetRotationFollowFactors(x, y, z);
  EXPECT_EQ(z, 0.6f);
  // Reading only stores keys and settings. Curves from before the read would no longer match the
  // keys, so they must not count as built.
  EXPECT_FALSE(shot.AreCurvesBuilt());

  // Version 6 with one speed point: the default profile is kept.
  CHUNK_BYTES six;
  // A version 6 key has two floats after its pose. Then come the point count, the points, the
  // duration and two flags.
  six.Int(1).Pose(5, 5, 5).Float(0).Float(0.8f).Int(1).Float(0).Float(0.4f).Float(800.0f).Bool(1).Bool(0);
  ReadShotChunk(shot, 6, six.bytes);
  EXPECT_EQ(shot.GetKeyCount(), 1);
  // The same shot had three points from the read before. Two now show that the old profile went
  // and that the single stored point was not used either.
  ASSERT_EQ(shot.GetSpeedPointCount(), 2);
  EXPECT_EQ(shot.GetSpeedPoint(1)->speed, SHOT::DEFAULT_SPEED);
  EXPECT_EQ(shot.GetDuration(), 800.0f);
}

// A chunk is taken whole or not at all: whatever the fault, the shot keeps its earlier key and its
// two default speed points, and exactly one warning is logged.
TEST_F(ShotTest, DamagedChunksAreRefusedWhole) {
  struct CASE {
    const char* name;
    int32_t version;
    std::vector<uint8_t> bytes;
  };
  CHUNK_BYTES negative;
  negative.Int(-1);
  CHUNK_BYTES many;
  // The count claims 1000 keys, but the body holds a single 40-byte pose, so the count has to be
  // checked against the bytes that are left.
  many.Int(1000).Pose(0, 0, 0);
  CHUNK_BYTES cut;
  cut.Int(1).Pose(0, 0, 0).Float(0).Float(0.8f).Float(100);  // v5 without its bools
  CHUNK_BYTES points;
  // No keys, which is valid, so that the fault lies in the speed point count.
  points.Int(0).Int(-3);
  const CASE cases[] = {
      {"empty", 5, {}},
      {"a negative key count", 5, negative.bytes},
      {"more keys than bytes", 5, many.bytes},
      {"cut before its flags", 5, cut.bytes},
      {"a negative speed point count", 6, points.bytes},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SHOT shot;
    shot.AddKey(ShotKeyAt(1, 2, 3));
    const int32_t before = WarningsNaming("\"SHOT_CHK\" version");
    ReadShotChunk(shot, c.version, c.bytes);
    EXPECT_EQ(WarningsNaming("\"SHOT_CHK\" version"), before + 1);
    ASSERT_EQ(shot.GetKeyCount(), 1);
    EXPECT_EQ(shot.GetKey(0)->position.x, 1.0f);
    EXPECT_EQ(shot.GetSpeedPointCount(), 2);
  }
}

// In an embedded object's chunks, which carry no sizes, a refused
// "SHOT_CHK" takes the bytes read up to its fault, not the rest of the
// stream: the spline shot's "CSS_CHK" after it is still read, and the
// object is kept.
TEST_F(ShotTest, ARefusedChunkInAnEmbeddedObjectLeavesTheNextChunkToItsReader) {
  CHUNK_BYTES negative;
  negative.Int(-1);
  CHUNK_BYTES many;
  // Just the count: the refusal comes before any key is read, so the next chunk must begin right
  // after these four bytes.
  many.Int(1000);
  CHUNK_BYTES points;
  points.Int(0).Int(-3);
  const struct {
    const char* name;
    int32_t version;
    std::vector<uint8_t> body;
  } cases[] = {
      {"a negative key count", 5, negative.bytes},
      {"more keys than bytes", 5, many.bytes},
      {"a negative speed point count", 6, points.bytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes =
        EMBEDDED_DATA(CSSHOT::CLASS_ID).Chunk("SHOT_CHK", c.version, c.body).Chunk("CSS_CHK", 1, {1}).Get();
    // If the refused chunk took the rest of the stream, this byte would be gone. The position
    // check at the end expects it to be the only byte left.
    bytes.push_back(0x5A);  // the owner's next field
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    const int32_t before = WarningsNaming("\"SHOT_CHK\" version");
    COM_INSTANCE read;
    ASSERT_TRUE(read.ReadEmbedded(stream, CSSHOT::CLASS_ID));
    m_objects.push_back(read);
    EXPECT_EQ(WarningsNaming("\"SHOT_CHK\" version"), before + 1);
    const CSSHOT* shot = CSSHOT::From(read);
    ASSERT_NE(shot, nullptr);
    // The flag comes from the "CSS_CHK" chunk, so it is set only if reading resumed at the right
    // byte after the refusal.
    EXPECT_TRUE(shot->IsPlayAsShot());
    EXPECT_EQ(shot->GetKeyCount(), 0);
    EXPECT_EQ(stream.GetPos(), static_cast<int32_t>(bytes.size()) - 1);
  }
}

// ---- keys, copies, methods ----

TEST_F(ShotTest, KeysFromCamerasKeepTheShotsFollowingMode) {
  COM_INSTANCE freeRef, followingRef;
  SINT::SCRIPT_CAMERA* freeCamera = NewCamera(&freeRef);
  SINT::SCRIPT_CAMERA* following = NewCamera(&followingRef);
  freeCamera->SetGlobalPosition(POINT3D(1, 2, 3));
  following->SetTargetFollowing(true);
  // A following camera gives its offset and offset rotation to a key, not its global pose; the
  // key's z of 50 below comes from here.
  following->SetOffset(VECTOR(0, 5, 50));
  following->SetOffsetRotation(ShotAboutY(45));

  SHOT* shot = NewShot();
  // The first key of an empty shot sets the shot's following mode from the camera. Later keys do
  // not change it.
  EXPECT_TRUE(shot->AddKeyFromCamera(followingRef));
  EXPECT_TRUE(shot->IsTargetFollowing());
  EXPECT_EQ(shot->GetKey(0)->position.z, 50.0f);
  EXPECT_TRUE(SameShotRotation(shot->GetKey(0)->rotation, ShotAboutY(45)));
  EXPECT_EQ(shot->GetKey(0)->straightness, 0.8f);
  // A camera that follows nothing is refused, the keys kept.
  EXPECT_FALSE(shot->AddKeyFromCamera(freeRef));
  EXPECT_FALSE(shot->SetKeyFromCamera(0, freeRef));
  EXPECT_EQ(shot->GetKeyCount(), 1);

  // A shot that follows nothing takes either.
  SHOT* plain = NewShot();
  EXPECT_TRUE(plain->AddKeyFromCamera(freeRef));
  // The first key came from the free camera, so the mode stays off, even after the following
  // camera adds its key below.
  EXPECT_FALSE(plain->IsTargetFollowing());
  EXPECT_TRUE(plain->AddKeyFromCamera(followingRef));
  EXPECT_EQ(plain->GetKey(0)->position.y, 2.0f);
  EXPECT_NEAR(plain->GetKey(0)->fov, SINT::SCRIPT_CAMERA::NEW_FOCAL_ANGLE, 1e-6f);
}

TEST_F(ShotTest, KeyIndexesOutsideTheListChangeNothing) {
  SHOT* shot = NewShot();
  shot->AddKey(ShotKeyAt(0, 0, 0));
  shot->AddKey(ShotKeyAt(10, 0, 0));
  shot->PrepareCurves();
  EXPECT_TRUE(shot->AreCurvesBuilt());
  // With two keys the valid indexes are 0 and 1, so 2 is the first one past the end. The script
  // method is given the same indexes and must refuse them too.
  for (int32_t index : {-1, 2, 1000}) {
    EXPECT_FALSE(shot->RemoveKey(index));
    EXPECT_FALSE(shot->SetKeyBias(index, 1.0f));
    EXPECT_FALSE(shot->SetKeyInTangent(index, VECTOR(1, 1, 1)));
    EXPECT_EQ(shot->GetKey(index), nullptr);
    shot->CallMethod(SHOT::METHOD_REMOVE_KEY, &index, nullptr);
  }
  EXPECT_EQ(shot->GetKeyCount(), 2);
  // A refused edit must not throw away curves that still match the keys.
  EXPECT_TRUE(shot->AreCurvesBuilt());
  EXPECT_TRUE(Logged("a key index outside the key list"));
  // Bias does not clear the curves; removing a key does.
  EXPECT_TRUE(shot->SetKeyBias(0, 0.5f));
  EXPECT_TRUE(shot->AreCurvesBuilt());
  const int32_t one = 1;
  shot->CallMethod(SHOT::METHOD_REMOVE_KEY, &one, nullptr);
  EXPECT_EQ(shot->GetKeyCount(), 1);
  EXPECT_FALSE(shot->AreCurvesBuilt());
  const SHOT_KEY* first = shot->GetKey(0);
  // This was the last key, so the list is empty afterwards and the second call finds nothing to
  // remove.
  EXPECT_TRUE(shot->RemoveKeyRecord(first));
  EXPECT_FALSE(shot->RemoveKeyRecord(first));
}

TEST_F(ShotTest, CopyFromAndAssignTakeTheirOwnFields) {
  COM_INSTANCE cameraRef;
  NewCamera(&cameraRef);
  SHOT source;
  source.AddKey(ShotKeyAt(0, 0, 0));
  source.AddKey(ShotKeyAt(50, 0, 0));
  source.SetRoundedCorners(true);
  source.SetFixedStep(25.0f);
  source.SetDuration(777.0f);
  source.SetMovieIdentity(COM_ID(4018, 99));
  // A new shot counts as finished. Setting false here lets the checks tell a copied state from a
  // default one.
  source.SetFinished(false);
  source.SetPositionFollowFactors(0.5f, 0.6f, 0.7f);

  SHOT copied;
  // CopyFrom takes the settings, such as rounded corners and fixed step, and leaves out the
  // finished state and the movie identity. The keys are duplicated, so the two shots can be edited
  // apart.
  copied.CopyFrom(&source);
  EXPECT_EQ(copied.GetKeyCount(), 2);
  EXPECT_NE(copied.GetKey(0), source.GetKey(0));
  EXPECT_TRUE(copied.HasRoundedCorners());
  EXPECT_EQ(copied.GetFixedStep(), 25.0f);
  EXPECT_TRUE(copied.IsFinished());                    // not copied
  EXPECT_EQ(copied.GetMovieIdentity().GetObjectId(), 0);  // not copied

  // The copy constructor picks a different set: finished state and movie identity come along,
  // rounded corners do not. The two ways of copying cannot replace one another.
  SHOT assigned(source);
  EXPECT_EQ(assigned.GetKeyCount(), 2);
  EXPECT_FALSE(assigned.HasRoundedCorners());  // not copied
  EXPECT_FALSE(assigned.IsFinished());
  EXPECT_EQ(assigned.GetMovieIdentity().GetObjectId(), 99);
  float x, y, z;
  assigned.GetPositionFollowFactors(x, y, z);
  EXPECT_EQ(y, 0.6f);
  EXPECT_EQ(assigned.GetSpeedPointCount(), 2);
}

TEST_F(ShotTest, TheScriptMethodsByNumber) {
  COM_INSTANCE cameraRef;
  SINT::SCRIPT_CAMERA* camera = NewCamera(&cameraRef);
  camera->SetGlobalPosition(POINT3D(3, 4, 5));
  SHOT* shot = NewShot();
  struct {
    // Script arguments hold an object as a 32-bit handle value, not as a native pointer, hence the
    // conversion through P32.
    uint32_t camera;
    float unused;
  } add{cameraRef.GetHandle() != nullptr ? P32<COM_HANDLE>(cameraRef.GetHandle()).Raw() : 0u, 0.0f};
  shot->CallMethod(SHOT::METHOD_ADD_KEY_FROM_CAMERA, &add, nullptr);
  // Moving the camera by 100 along x puts the two keys 100 units apart, and at the default speed
  // of 0.1 that makes the 1000 ms checked below.
  camera->SetGlobalPosition(POINT3D(103, 4, 5));
  shot->CallMethod(SHOT::METHOD_ADD_KEY_FROM_CAMERA, &add, nullptr);
  int32_t count = 0;
  shot->CallMethod(SHOT::METHOD_GET_KEY_COUNT, nullptr, &count);
  EXPECT_EQ(count, 2);
  float duration = 0.0f;
  shot->CallMethod(SHOT::METHOD_GET_DURATION, nullptr, &duration);
  EXPECT_FLOAT_EQ(duration, 1000.0f);
  const float step = 40.0f;
  shot->CallMethod(SHOT::METHOD_SET_FIXED_STEP, &step, nullptr);
  EXPECT_EQ(shot->GetFixedStep(), 40.0f);
  // The arguments of the start method are packed: four bytes of handle, then one byte for Hermite,
  // 0 here. A struct of the two would usually be padded to 8 bytes.
  uint8_t start[5] = {};
  std::memcpy(start, &add.camera, 4);
  start[4] = 0;
  shot->CallMethod(SHOT::METHOD_START, start, nullptr);
  EXPECT_FALSE(shot->IsHermite());
  // Set to 1 first, so that the 0 below must have been written by the call.
  uint8_t finished = 1;
  shot->CallMethod(SHOT::METHOD_IS_FINISHED, nullptr, &finished);
  EXPECT_EQ(finished, 0);
  EXPECT_EQ(m_shots.list.CountOf(shot), 1);
  // An argument that names no camera is refused.
  const uint32_t notACamera = P32<COM_HANDLE>(shot->GetHandle()).Raw();
  shot->CallMethod(SHOT::METHOD_ADD_KEY_FROM_CAMERA, &notACamera, nullptr);
  EXPECT_EQ(shot->GetKeyCount(), 2);
  EXPECT_TRUE(Logged("is not of class " + std::to_string(SINT::SCRIPT_CAMERA::CLASS_ID)));
  int32_t signatures = 0;
  const KSERV::SCRIPT_METHOD_SIGNATURE* table = SHOT::GetMethodSignatures(signatures);
  EXPECT_EQ(signatures, 10);
  EXPECT_EQ(table[7].result, 'v');
}

// ---- stored image ----

TEST_F(ShotTest, TheStoredImageRoundTripsThroughADatabank) {
  // The layouts are looked up by class id. The sizes below are fixed by the stored format, so a
  // changed or added stored field shows up here first.
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SHOT::CLASS_ID);
  const KCORE::IMAGE_LAYOUT* csLayout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SINT::CSSHOT::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  ASSERT_NE(csLayout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), 356u);
  EXPECT_EQ(csLayout->GetImageSize(), 384u);
  constexpr int32_t kShotId = 61;
  constexpr int32_t kCsShotId = 62;
  DATABANK_WRITER writer;
  {
    // The written shots live in this block only and are gone before the bank is loaded, so the
    // checks further down read objects made from the stored image.
    SHOT shot;
    shot.AddKey(ShotKeyAt(0, 0, 0, ShotAboutY(10), 0.5f));
    shot.AddKey(ShotKeyAt(100, 0, 0, ShotAboutY(20), 0.6f));
    shot.AddKey(ShotKeyAt(100, 50, 0, ShotAboutY(30), 0.7f));
    shot.SetKeyTension(1, 0.25f);
    shot.ClearSpeedPoints();
    shot.AddSpeedPoint(0.0f, 0.2f);
    shot.AddSpeedPoint(1.0f, 0.4f);
    // Built before writing so that the curves are stored too; after loading AreCurvesBuilt must
    // hold without another call.
    shot.PrepareCurves();
    shot.SetFixedStep(12.5f);
    shot.SetTargetFollowing(true);
    shot.SetSnapOnStart(false);
    const int32_t object = writer.AddObject(SHOT::CLASS_ID, kShotId, &shot);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), 356u);  // the records follow the image
    float f = 0.0f;
    std::memcpy(&f, &image[SHOT::FIXED_STEP_OFFSET], 4);
    EXPECT_EQ(f, 12.5f);
    EXPECT_EQ(image[SHOT::HERMITE_OFFSET], 1);
    EXPECT_EQ(image[SHOT::SNAP_ON_START_OFFSET], 0);

    SINT::CSSHOT csShot;
    csShot.AddKey(ShotKeyAt(0, 0, 0));
    csShot.AddKey(ShotKeyAt(100, 0, 0));
    // The plane through x = 35, spanned by y and z, cuts the 100-unit path at parameter 0.35. The
    // ray below starts under the path at x = 50 and runs along +y, so it meets the path at (50, 0,
    // 0).
    csShot.ComputePlaneCrossings(VECTOR(35, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1));
    csShot.ComputeRayCrossings(VECTOR(50, -100, 0), VECTOR(0, 1, 0));
    csShot.SetPlayAsShot(true);
    const int32_t csObject = writer.AddObject(SINT::CSSHOT::CLASS_ID, kCsShotId, &csShot);
    ASSERT_GE(csObject, 0);
    EXPECT_EQ(writer.Image(csObject)[SINT::CSSHOT::PLAY_AS_SHOT_OFFSET], 1);
  }
  m_database->AddObject(SHOT::CLASS_ID, kShotId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(SINT::CSSHOT::CLASS_ID, kCsShotId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);

  COM_HANDLE* handle = FindHandle(kShotId, SHOT::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* shot = dynamic_cast<SHOT*>(handle->GetInstance());
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(shot->GetKeyCount(), 3);
  EXPECT_EQ(shot->GetKey(2)->position.y, 50.0f);
  EXPECT_EQ(shot->GetKey(1)->tension, 0.25f);
  EXPECT_EQ(shot->GetKey(2)->fov, 0.7f);
  EXPECT_TRUE(SameShotRotation(shot->GetKey(1)->rotation, ShotAboutY(20), 1e-7f));
  ASSERT_EQ(shot->GetSpeedPointCount(), 2);
  EXPECT_EQ(shot->GetSpeedPoint(1)->speed, 0.4f);
  EXPECT_TRUE(shot->AreCurvesBuilt());
  ASSERT_EQ(shot->GetPositionCurve().keys.size(), 3u);
  // Distances add up along the chords: 100 to the second key and 50 more to the third.
  EXPECT_EQ(shot->GetPositionCurve().keys[2].distance, 150.0f);
  EXPECT_EQ(shot->GetRotationCurve().keys.size(), 3u);
  EXPECT_EQ(shot->GetFovTrack().keys.size(), 3u);
  EXPECT_EQ(shot->GetFixedStep(), 12.5f);
  EXPECT_TRUE(shot->IsTargetFollowing());
  EXPECT_FALSE(shot->IsSnapOnStart());
  // The written shot was never started, so there is no camera to bring back.
  EXPECT_TRUE(shot->GetCamera().IsNull());
  // The loaded shot samples as the written one did.
  EXPECT_NEAR(shot->EvaluateFov(1.0f), 0.7f, 1e-6f);

  COM_HANDLE* csHandle = FindHandle(kCsShotId, SINT::CSSHOT::CLASS_ID);
  ASSERT_NE(csHandle, nullptr);
  auto* csShot = dynamic_cast<SINT::CSSHOT*>(csHandle->GetInstance());
  ASSERT_NE(csShot, nullptr);
  EXPECT_TRUE(csShot->IsPlayAsShot());
  EXPECT_FALSE(csShot->IsHermite());
  ASSERT_EQ(csShot->GetPlaneCrossingCount(), 1);
  EXPECT_NEAR(csShot->GetPlaneCrossings()[0].parameter, 0.35f, 1e-3f);
  ASSERT_EQ(csShot->GetRayCrossingCount(), 1);
  EXPECT_NEAR(csShot->GetRayCrossing(0).x, 50.0f, 1e-3f);
}

}  // namespace
}  // namespace VYN::TEST
