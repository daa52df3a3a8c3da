// Effect actions of the viewport effects: each hands the movie's viewport
// to its effect at Start (the filter only a script viewport); a movie that
// stops a finished viewport fade leaves alone the shared quad that another
// fade took over since.
#include <gtest/gtest.h>

#include <vector>

#include "GameLayer/Sources/Movie/FxAbc.h"
#include "GameLayer/Sources/ScriptFx/FxActions.h"
#include "GameLayer/Sources/ScriptFx/MotionBlurFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportBlurFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportFilterFx.h"
#include "GameLayer/Sources/ScriptFx/ViewportFx.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Tests/ViewportFxTestSupport.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace FX_ACTION_VIEWPORT_TESTS {

using SINT::FX_ACTION_ABC;
using SINT::MOTION_BLUR_FX;
using SINT::MOTION_BLUR_FX_ACTION;
using SINT::SCRIPT_VIEWPORT;
using SINT::VIEWPORT_BLUR_FX;
using SINT::VIEWPORT_BLUR_FX_ACTION;
using SINT::VIEWPORT_FADE_FX_ACTION;
using SINT::VIEWPORT_FILTER_FX;
using SINT::VIEWPORT_FILTER_FX_ACTION;
using SINT::VIEWPORT_FX;

// The fixture drives effect actions from outside: NewAction builds one from its class descriptor,
// Start gives it the viewport, and RunToTheEnd lets frames pass until it reports its end. Nothing
// advances between those calls, so a test decides exactly when time moves.
class FxActionViewportTest : public VIEWPORT_EFFECT_TEST {
 protected:
  // Creates the action and, if bytes are given, reads them into it as its chunks. With empty data
  // the read is skipped and the action stays as created. The local reference dies on return while
  // the raw pointer stays in use, which is why the reference is passed to Held first. An object of
  // another class comes back as null.
  FX_ACTION_ABC* NewAction(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor, const std::vector<uint8_t>& data = {}) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    Held(reference);
    if (!data.empty())
      EXPECT_TRUE(reference.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size())));
    return dynamic_cast<FX_ACTION_ABC*>(SINT::FX_ABC::From(reference));
  }
  // The limit of 100 frames keeps an action that does not finish from hanging the test run. The
  // loop can therefore end without success, so callers check IsFinished themselves afterwards.
  int32_t RunToTheEnd(SINT::FX_ABC& action) {
    int32_t frames = 0;
    while (!action.IsFinished() && frames < 100) {
      Frame(50.0f);
      ++frames;
    }
    return frames;
  }
};

// The effect's viewport reference, whatever its class.
const COM_INSTANCE& ViewportOf(SINT::SCRIPT_FX_ABC* effect) {
  // The function returns a reference, so the fallback has to be static; an automatic variable
  // would be gone by the time the caller looks at it.
  static const COM_INSTANCE none;
  // The accessor is reached through each concrete class in turn. A null effect fails the four
  // casts and gives the null reference, as does an effect of a fifth class, so a new viewport
  // effect needs its own line here.
  if (auto* fade = dynamic_cast<VIEWPORT_FX*>(effect)) return fade->GetViewportReference();
  if (auto* motion = dynamic_cast<MOTION_BLUR_FX*>(effect)) return motion->GetViewportReference();
  if (auto* filter = dynamic_cast<VIEWPORT_FILTER_FX*>(effect)) return filter->GetViewportReference();
  if (auto* blur = dynamic_cast<VIEWPORT_BLUR_FX*>(effect)) return blur->GetViewportReference();
  return none;
}

TEST_F(FxActionViewportTest, EachActionHandsTheMovieViewportToItsEffect) {
  COM_INSTANCE viewport;
  NewViewport(viewport);
  struct CASE {
    const char* what;
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor;
    std::vector<uint8_t> data;
    int32_t kind;
  };
  // The first two rows carry a plain number in their chunk, the last two carry a whole embedded
  // effect identified by its class id. Both forms must leave the action with an effect before it
  // starts.
  const CASE cases[] = {
      {"viewport fade (block)", VIEWPORT_FADE_FX_ACTION::GetClassDescriptor(),
       OBJECT_DATA().Chunk("VPFX_CHK", 1, BYTES().Int(0)), SINT::FX_ABC::KIND_VIEWPORT_FADE},
      {"motion blur (block)", MOTION_BLUR_FX_ACTION::GetClassDescriptor(),
       OBJECT_DATA().Chunk("MBFX_CHK", 1, BYTES().Int(0)), SINT::FX_ABC::KIND_MOTION_BLUR},
      {"viewport filter (embedded)", VIEWPORT_FILTER_FX_ACTION::GetClassDescriptor(),
       OBJECT_DATA().Chunk("VWPFLTFX", 1, EMBEDDED_DATA(VIEWPORT_FILTER_FX::CLASS_ID).Get()),
       SINT::FX_ABC::KIND_VIEWPORT_FILTER},
      {"viewport blur (embedded)", VIEWPORT_BLUR_FX_ACTION::GetClassDescriptor(),
       OBJECT_DATA().Chunk("VWPBLRFX", 1, EMBEDDED_DATA(VIEWPORT_BLUR_FX::CLASS_ID).Get()),
       SINT::FX_ABC::KIND_VIEWPORT_BLUR},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    FX_ACTION_ABC* action = NewAction(c.descriptor, c.data);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetKind(), c.kind);
    SINT::SCRIPT_FX_ABC* effect = action->GetEffect();
    ASSERT_NE(effect, nullptr);
    // A duration of 200 takes about four frames of 50, far below the limit in RunToTheEnd.
    effect->SetDuration(200);
    // Null before Start shows that the viewport found afterwards was handed over by Start and did
    // not come from the loaded data.
    EXPECT_TRUE(ViewportOf(effect).IsNull());
    action->Start(COM_INSTANCE(), viewport, 0.0f);
    EXPECT_EQ(ViewportOf(effect), viewport);
    RunToTheEnd(*action);
    EXPECT_TRUE(action->IsFinished());
    EXPECT_FALSE(effect->IsRunning());
  }
  // The filter takes only a script viewport.
  FX_ACTION_ABC* filter = NewAction(VIEWPORT_FILTER_FX_ACTION::GetClassDescriptor());
  // This is a real object of a wrong class, not a null reference, so the null viewport seen below
  // results from the class being refused.
  COM_INSTANCE notAViewport;
  ASSERT_TRUE(notAViewport.CreateNewFromDescriptor(VIEWPORT_BLUR_FX::GetClassDescriptor(), VYN_STRING("")));
  Held(notAViewport);
  filter->Start(COM_INSTANCE(), notAViewport, 0.0f);
  EXPECT_TRUE(ViewportOf(filter->GetEffect()).IsNull());
  filter->Stop();
  // Nothing to load without a filter.
  filter->Prepare(1);
}

TEST_F(FxActionViewportTest, AMovieStoppingAFinishedFadeLeavesTheQuadAnotherFadeShows) {
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  FX_ACTION_ABC* action = NewAction(VIEWPORT_FADE_FX_ACTION::GetClassDescriptor());
  auto* first = dynamic_cast<VIEWPORT_FX*>(action->GetEffect());
  ASSERT_NE(first, nullptr);
  // A shared fade-in that hides the quad at its end.
  first->SetShared(true);
  // A fade-in of 100 with no hold and no fade-out lasts about two frames of 50. Both fades of this
  // test use these times and differ in what happens to the quad at the end.
  first->SetFadeInTime(100);
  first->SetHoldTime(0);
  first->SetFadeOutTime(0);
  first->SetHideAtEnd(true);
  action->Start(COM_INSTANCE(), viewportReference, 0.0f);
  EXPECT_TRUE(viewport->IsEffectItemShown());
  RunToTheEnd(*action);
  EXPECT_TRUE(action->IsFinished());
  EXPECT_FALSE(viewport->IsEffectItemShown());

  // Another shared fade-in, kept on screen.
  VIEWPORT_FX* second = NewEffect<VIEWPORT_FX>();
  // This effect runs without an action, so it gets its viewport directly, before Start.
  second->SetViewport(viewportReference);
  second->SetShared(true);
  second->SetFadeInTime(100);
  second->SetHoldTime(0);
  second->SetFadeOutTime(0);
  second->SetHideAtEnd(false);
  second->Start();
  while (second->IsRunning()) Frame(50.0f);
  EXPECT_TRUE(viewport->IsEffectItemShown());

  // The movie stops (twice): the finished fade is left alone.
  action->Stop();
  action->Stop();
  EXPECT_TRUE(viewport->IsEffectItemShown());
  // A running fade is stopped by it.
  action->Start(COM_INSTANCE(), viewportReference, 0.0f);
  // No frame passes between this Start and the Stop below, so the fade of 100 cannot run out by
  // itself and the finished state has to come from Stop.
  EXPECT_FALSE(action->IsFinished());
  action->Stop();
  EXPECT_TRUE(action->IsFinished());
}

}  // namespace FX_ACTION_VIEWPORT_TESTS
}  // namespace VYN::TEST
