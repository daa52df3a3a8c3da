// Movie effect tracks over a recording effect: the start offsets and the due
// test, the forwarding of each movie step, Stop clearing the started byte,
// the kind that tells facial tracks, and a track whose effect is
// missing or of another class (0 ms, finished, nothing called).
#include <gtest/gtest.h>

#include <vector>

#include "GameLayer/Sources/Movie/MovieFx.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "TestKit/Sources/MovieActionFakes.h"

namespace VYN::TEST {
namespace {

using SINT::FX_ABC;
using SINT::MOVIE_FX;

// The camera and viewport are plain script objects, since the tests check just that the same
// references come out in the effect's Start call. What the helpers create is also held in
// m_objects until TearDown.
class MovieFxTrackTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A static local runs this registration once for the process, at the first SetUp and after the
    // base fixture is up; later tests reuse the registered classes.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      RECORDING_MOVIE_FX::GetClassDescriptor();
      return true;
    }();
    (void)ready;
    m_camera = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
    m_viewport = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
  }
  void TearDown() override {
    // The fixture lets go of its references before UnloadEverything, so none of its members still
    // refers to an object while the unloading runs.
    m_camera.Clear();
    m_viewport.Clear();
    m_objects.clear();
    UnloadEverything();
    DATABANK_TEST::TearDown();
  }

  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_objects.push_back(reference);
    return reference;
  }
  // The tag is the number the call log prints behind a call's name, so an effect with tag 5 shows
  // up as "Start 5" in Summary.
  COM_INSTANCE NewEffect(float durationMs, int32_t tag = 0, int32_t kind = FX_ABC::KIND_CAMERA_QUAKE) {
    COM_INSTANCE effect = RECORDING_MOVIE_FX::Create(durationMs, tag, kind);
    m_objects.push_back(effect);
    return effect;
  }

  COM_INSTANCE m_camera;
  COM_INSTANCE m_viewport;
  std::vector<COM_INSTANCE> m_objects;
};

TEST_F(MovieFxTrackTest, StartPassesTheOffsetWhileTheEffectIsDue) {
  // The offset is the position minus the start, held at 0 or above: 5000 - 2000 = 3000, while 5000
  // - 6000 = -1000 becomes 0. The effect is due while the position lies before start plus
  // duration, so 6000 against 2000 + 4000 is already too late, and so is 0 against 0 + 0.
  const struct {
    const char* name;
    float start, duration, position;
    bool effectStarts;
    float offset;
  } cases[] = {
      {"joined 3000 ms late", 2000.0f, 4000.0f, 5000.0f, true, 3000.0f},
      {"started before its time", 6000.0f, 4000.0f, 5000.0f, true, 0.0f},
      {"at its end", 2000.0f, 4000.0f, 6000.0f, false, 0.0f},
      {"an effect of 0 ms", 0.0f, 0.0f, 0.0f, false, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_MOVIE_CALL_LOG log;
    MOVIE_FX track(NewEffect(c.duration, 1), c.start);
    EXPECT_EQ(track.GetDuration(), c.duration);
    EXPECT_EQ(track.GetEndTime(), c.start + c.duration);
    track.Start(m_camera, m_viewport, c.position);
    // The track counts as started in all four rows, also in the two where its effect is not
    // called.
    EXPECT_TRUE(track.IsStarted());
    const std::vector<MOVIE_CALL> starts = log.Of("Start");
    ASSERT_EQ(starts.size(), c.effectStarts ? 1u : 0u);
    if (!c.effectStarts) continue;
    EXPECT_EQ(starts[0].value, c.offset);
    EXPECT_EQ(starts[0].camera, m_camera);
    EXPECT_EQ(starts[0].viewport, m_viewport);
  }
}

TEST_F(MovieFxTrackTest, EachMovieStepReachesTheEffect) {
  SCOPED_MOVIE_CALL_LOG log;
  const COM_INSTANCE effect = NewEffect(800.0f, 5);
  MOVIE_FX track(effect, 100.0f);
  const COM_INSTANCE container = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
  track.Prepare(2);
  track.Start(m_camera, m_viewport, 100.0f);
  track.Pause();
  track.Resume();
  track.Revert();
  track.Stop();
  EXPECT_FALSE(track.IsStarted());
  track.OnMovieUnload();
  track.AddDependencies(dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(container.GetCommunicator(0)));
  EXPECT_EQ(log.Summary(),
            "Prepare 5, Start 5, Pause 5, Resume 5, Revert 5, Stop 5, OnMovieUnload 5, AddDependencies 5");
  EXPECT_EQ(log.Of("Prepare")[0].value, 2.0f);
  // The track has been stopped by now and still is not finished: the answer comes from the
  // effect's own flag, not from the started byte.
  RECORDING_MOVIE_FX::From(effect)->finished = false;
  EXPECT_FALSE(track.IsFinished());
}

TEST_F(MovieFxTrackTest, StopClearsTheStartedByteAndStopsTheEffectStartedOrNot) {
  SCOPED_MOVIE_CALL_LOG log;
  MOVIE_FX track(NewEffect(500.0f), 0.0f);
  track.Start(m_camera, m_viewport, 0.0f);
  ASSERT_TRUE(track.IsStarted());
  track.Stop();
  EXPECT_FALSE(track.IsStarted());
  EXPECT_EQ(log.Of("Stop").size(), 1u);
  // Stop on a track that never started still stops its effect.
  MOVIE_FX idle(NewEffect(500.0f), 0.0f);
  // The log goes on from the first track, so the idle track's Stop brings the count from 1 to 2.
  idle.Stop();
  EXPECT_EQ(log.Of("Stop").size(), 2u);
}

TEST_F(MovieFxTrackTest, TheKindTellsFacialTracks) {
  MOVIE_FX facial(NewEffect(100.0f, 0, FX_ABC::KIND_FACIAL_EXPRESSION), 0.0f);
  MOVIE_FX quake(NewEffect(100.0f), 0.0f);
  MOVIE_FX none;
  EXPECT_EQ(facial.GetKind(), FX_ABC::KIND_FACIAL_EXPRESSION);
  EXPECT_EQ(quake.GetKind(), FX_ABC::KIND_CAMERA_QUAKE);
  EXPECT_EQ(none.GetKind(), -1);
}

TEST_F(MovieFxTrackTest, AMissingOrForeignEffectLastsNothingAndIsFinished) {
  SCOPED_MOVIE_CALL_LOG log;
  const struct {
    const char* name;
    COM_INSTANCE effect;
  } cases[] = {{"no effect", COM_INSTANCE()}, {"not an effect", New(SINT::SCRIPT_OBJECT::GetClassDescriptor())}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MOVIE_FX track(c.effect, 700.0f);
    EXPECT_EQ(track.GetDuration(), 0.0f);
    EXPECT_EQ(track.GetEndTime(), 700.0f);
    EXPECT_TRUE(track.IsFinished());
    track.Prepare(1);
    track.Start(m_camera, m_viewport, 700.0f);
    // The started byte belongs to the track, so it is set even with no effect to start.
    EXPECT_TRUE(track.IsStarted());
    track.Pause();
    track.Resume();
    track.Revert();
    track.Stop();
    track.OnMovieUnload();
    track.AddDependencies(nullptr);
    EXPECT_EQ(track.GetKind(), -1);
  }
  // One log spans both rows, so a single forwarded call from either track would show here, named
  // by Summary.
  EXPECT_TRUE(log.calls.empty()) << log.Summary();
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(MovieFxTrackTest, CopiesShareTheEffectAndReleaseClearsIt) {
  const COM_INSTANCE effect = NewEffect(100.0f);
  MOVIE_FX track(effect, 40.0f);
  track.SetStarted(true);
  MOVIE_FX copy(track);
  MOVIE_FX assigned;
  assigned = track;
  // Assigning through a reference to the object itself: the effect, the start of 40 and the
  // started byte must survive a self-assignment.
  const MOVIE_FX& same = assigned;
  assigned = same;
  for (const MOVIE_FX* t : {&copy, &assigned}) {
    EXPECT_EQ(t->GetEffect(), effect);
    EXPECT_EQ(t->GetStart(), 40.0f);
    EXPECT_TRUE(t->IsStarted());
  }
  // Releasing the copy clears its own reference; the track it was copied from keeps the effect.
  copy.ReleaseReferences();
  EXPECT_TRUE(copy.GetEffect().IsNull());
  EXPECT_EQ(track.GetEffect(), effect);
}

}  // namespace
}  // namespace VYN::TEST
