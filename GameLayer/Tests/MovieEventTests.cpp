// Movie events over a recording action on real script entities: the start
// offsets and the due test, started without a resolving entity or with an
// action already over, the forwarding of each movie step with the entity,
// attaching and detaching through the current movie world or under the
// camera's father with the two warnings, the in-scene byte and the attach
// flags that keep the movie's hands off, preparing, readiness, dependencies
// and copies; what an event keeps of its references (their handles found
// live, their classes, the preload kind) follows every change of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Movie/CurrentMovieWorld.h"
#include "GameLayer/Sources/Movie/MovieEvent.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/Movie/PlaySoundAction.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "TestKit/Sources/MovieActionFakes.h"
#include "TestKit/Sources/ScriptEntityFakes.h"

namespace VYN::TEST {
namespace {

using SINT::MOVIE_EVENT;
using SINT::SCRIPT_OBJECT;

class MovieEventTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      RECORDING_MOVIE_ACTION::GetClassDescriptor();
      return true;
    }();
    (void)ready;
    SINT::InstallScriptEntityHooks();
    // The camera's node hangs under a father: the movie attaches its
    // entities there.
    m_father = New(M3D::NODE::GetClassDescriptor());
    m_camera = Held(SINT::SCRIPT_CAMERA::Create());
    SINT::SCRIPT_CAMERA* camera = SINT::SCRIPT_CAMERA::From(m_camera);
    ASSERT_NE(camera, nullptr);
    if (camera->GetNode() == nullptr) camera->CreateNode();
    ASSERT_NE(camera->GetNode(), nullptr);
    ASSERT_TRUE(Father()->AttachChild(COM_INSTANCE(camera->GetNode()), false));
    m_viewport = New(SCRIPT_OBJECT::GetClassDescriptor());
    m_context = New(SCRIPT_OBJECT::GetClassDescriptor());
  }
  void TearDown() override {
    SINT::ClearCurrentMovieWorld();
    m_camera.Clear();
    m_father.Clear();
    m_viewport.Clear();
    m_context.Clear();
    m_objects.clear();
    SINT::UninstallScriptEntityHooks();
    UnloadEverything();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DATABANK_TEST::TearDown();
  }

  COM_INSTANCE Held(const COM_INSTANCE& object) {
    m_objects.push_back(object);
    return object;
  }
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    return Held(reference);
  }
  // A script object with a node of its own and no father (its movie
  // resources are loaded once it has a linked object).
  COM_INSTANCE NewEntity() {
    COM_INSTANCE object = New(SCRIPT_OBJECT::GetClassDescriptor());
    SCRIPT_OBJECT::From(object)->CreateNode();
    return object;
  }
  // A plain script entity with a node: nothing to load for a movie.
  COM_INSTANCE NewPlainEntity() {
    COM_INSTANCE entity = Held(PLAIN_SCRIPT_ENTITY::Create());
    PLAIN_SCRIPT_ENTITY::From(entity)->CreateNode();
    return entity;
  }
  COM_INSTANCE NewAction(float durationMs, int32_t tag = 0) {
    return Held(RECORDING_MOVIE_ACTION::Create(durationMs, tag));
  }
  M3D::NODE* Father() const { return M3D::NODE::From(m_father); }
  static M3D::NODE* NodeOf(const COM_INSTANCE& entity) { return SCRIPT_OBJECT::From(entity)->GetNode(); }
  static const SINT::MOVIE_PLAYABLE_ABC* PlayableOf(const COM_INSTANCE& entity) {
    return dynamic_cast<const SINT::MOVIE_PLAYABLE_ABC*>(entity.GetCommunicator(0));
  }
  void StartEvent(MOVIE_EVENT& event, float position, bool attach = true) {
    event.Start(m_camera, m_viewport, position, m_context, attach);
  }
  int32_t Logged(const std::string& text) const {
    int32_t n = 0;
    for (const std::string& line : m_failures.Texts()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  COM_INSTANCE m_father;
  COM_INSTANCE m_camera;
  COM_INSTANCE m_viewport;
  COM_INSTANCE m_context;
  std::vector<COM_INSTANCE> m_objects;
};

// The action starts with max(0, position - start) while the position lies
// before start + duration; the event counts as started either way.
TEST_F(MovieEventTest, StartPassesTheOffsetWhileTheActionIsDue) {
  const struct {
    const char* name;
    float start, duration, position;
    bool actionStarts;
    float offset;
  } cases[] = {
      {"joined 3000 ms late", 2000.0f, 4000.0f, 5000.0f, true, 3000.0f},
      {"started before its time", 6000.0f, 4000.0f, 5000.0f, true, 0.0f},
      {"on time", 2000.0f, 4000.0f, 2000.0f, true, 0.0f},
      {"1 ms before its end", 2000.0f, 4000.0f, 5999.0f, true, 3999.0f},
      {"at its end", 2000.0f, 4000.0f, 6000.0f, false, 0.0f},
      {"past its end", 2000.0f, 4000.0f, 9000.0f, false, 0.0f},
      {"an action of 0 ms", 2000.0f, 0.0f, 2000.0f, false, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_MOVIE_CALL_LOG log;
    const COM_INSTANCE entity = NewEntity();
    MOVIE_EVENT event(entity, NewAction(c.duration, 1), c.start);
    EXPECT_EQ(event.GetDuration(), c.duration);
    EXPECT_EQ(event.GetEndTime(), c.start + c.duration);
    StartEvent(event, c.position);
    EXPECT_TRUE(event.IsStarted());
    // Attached whether or not the action runs.
    EXPECT_EQ(NodeOf(entity)->GetFatherNode(), Father());
    const std::vector<MOVIE_CALL> starts = log.Of("Start");
    ASSERT_EQ(starts.size(), c.actionStarts ? 1u : 0u);
    if (!c.actionStarts) continue;
    EXPECT_EQ(starts[0].value, c.offset);
    EXPECT_EQ(starts[0].entity, PlayableOf(entity));
    EXPECT_EQ(starts[0].camera, m_camera);
    EXPECT_EQ(starts[0].viewport, m_viewport);
    EXPECT_EQ(starts[0].context, m_context);
  }
}

TEST_F(MovieEventTest, EachMovieStepReachesTheActionWithTheEntity) {
  SCOPED_MOVIE_CALL_LOG log;
  const COM_INSTANCE entity = NewEntity();
  const COM_INSTANCE action = NewAction(1000.0f, 4);
  MOVIE_EVENT event(entity, action, 0.0f);
  StartEvent(event, 0.0f);
  event.Pause();
  event.Resume();
  event.Revert();
  event.Stop(true);
  EXPECT_FALSE(event.IsStarted());
  EXPECT_EQ(log.Summary(), "Start 4, Pause 4, Resume 4, Revert 4, Stop 4");
  for (const MOVIE_CALL& call : log.calls) EXPECT_EQ(call.entity, PlayableOf(entity)) << call.operation;

  RECORDING_MOVIE_ACTION* fake = RECORDING_MOVIE_ACTION::From(action);
  fake->finished = false;
  EXPECT_FALSE(event.IsFinished());
  fake->finished = true;
  EXPECT_TRUE(event.IsFinished());
  log.Clear();
  event.OnMovieUnload();
  event.ReleasePrepared(VYN_STRING("en"), VYN_STRING("fr"), m_context);
  EXPECT_EQ(log.Summary(), "OnMovieUnload 4, ReleasePrepared 4");
  EXPECT_EQ(log.calls[1].context, m_context);
}

// Without an entity nothing starts, pauses or resumes; without an action the
// event lasts 0 ms, is finished and ready, and calls nothing.
TEST_F(MovieEventTest, MissingEntitiesAndActionsAreLeftAlone) {
  SCOPED_MOVIE_CALL_LOG log;
  MOVIE_EVENT noEntity(COM_INSTANCE(), NewAction(500.0f, 1), 0.0f);
  StartEvent(noEntity, 100.0f);
  noEntity.Pause();
  noEntity.Resume();
  noEntity.Revert();
  noEntity.Stop(true);
  EXPECT_FALSE(noEntity.IsStarted());
  EXPECT_TRUE(log.calls.empty()) << log.Summary();

  const COM_INSTANCE entity = NewPlainEntity();
  // An action reference to an object of another class counts as none.
  const struct {
    const char* name;
    COM_INSTANCE action;
  } cases[] = {{"no action", COM_INSTANCE()}, {"not an action", NewEntity()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MOVIE_EVENT event(entity, c.action, 300.0f);
    EXPECT_EQ(event.GetDuration(), 0.0f);
    EXPECT_EQ(event.GetEndTime(), 300.0f);
    StartEvent(event, 300.0f);
    EXPECT_TRUE(event.IsStarted());
    event.Pause();
    event.Stop(true);
    EXPECT_TRUE(event.IsFinished());
    EXPECT_TRUE(event.IsReady(VYN_STRING(""), VYN_STRING("")));
    EXPECT_FALSE(event.Prepare(1, VYN_STRING(""), VYN_STRING(""), m_context, 0));
  }
  EXPECT_TRUE(log.calls.empty()) << log.Summary();
  EXPECT_EQ(m_failures.Failures(), 0);

  // A stored entity that is not loaded is neither stopped nor reverted (and
  // not loaded for it); the event stays started.
  const COM_INSTANCE stored(m_database->CreateObjectHandle(SCRIPT_OBJECT::CLASS_ID, 97, VYN_STRING(""),
                                                           SCRIPT_OBJECT::GetClassDescriptor()));
  ASSERT_FALSE(stored.IsNull());
  MOVIE_EVENT unloaded(stored, NewAction(500.0f), 0.0f);
  unloaded.SetStarted(true);
  unloaded.Revert();
  unloaded.Stop(true);
  EXPECT_TRUE(unloaded.IsStarted());
  EXPECT_FALSE(stored.GetHandle()->IsLoaded());
  EXPECT_TRUE(log.calls.empty()) << log.Summary();
}

// Without a current movie world the node goes under the camera's father and
// leaves it again, each time with its warning; the attach and detach flags,
// the in-scene byte and an event not started keep the movie's hands off.
TEST_F(MovieEventTest, WithoutAMovieWorldTheNodeIsLinkedUnderTheCamerasFather) {
  const COM_INSTANCE entity = NewEntity();
  MOVIE_EVENT event(entity, NewAction(1000.0f), 0.0f);
  StartEvent(event, 0.0f);
  EXPECT_EQ(NodeOf(entity)->GetFatherNode(), Father());
  EXPECT_EQ(Logged("MOVIE_EVENT::AttachEntityToSG() no SG Node !!"), 1);
  event.Stop(true);
  EXPECT_EQ(NodeOf(entity)->GetFatherNode(), nullptr);
  EXPECT_EQ(Logged("MOVIE_EVENT::DetachEntityFromSG() no SG Node !!"), 1);
  EXPECT_EQ(m_failures.Failures(), 0);

  const struct {
    const char* name;
    bool attach, inScene;
  } kept[] = {{"attach flag off", false, false}, {"in the scene before the movie", true, true}};
  for (const auto& c : kept) {
    SCOPED_TRACE(c.name);
    const COM_INSTANCE other = NewEntity();
    SCRIPT_OBJECT::From(other)->SetInSceneBeforeMovie(c.inScene);
    MOVIE_EVENT held(other, NewAction(1000.0f), 0.0f);
    StartEvent(held, 0.0f, c.attach);
    EXPECT_TRUE(held.IsStarted());
    EXPECT_EQ(NodeOf(other)->GetFatherNode(), nullptr);
  }

  // A node that the movie did not attach stays where it is on a stop: the
  // detach flag off, or the event never started.
  const COM_INSTANCE placed = NewEntity();
  ASSERT_TRUE(Father()->AttachChild(COM_INSTANCE(NodeOf(placed)), false));
  MOVIE_EVENT notStarted(placed, NewAction(1000.0f), 0.0f);
  notStarted.Stop(true);
  EXPECT_EQ(NodeOf(placed)->GetFatherNode(), Father());
  MOVIE_EVENT started(placed, NewAction(1000.0f), 0.0f);
  StartEvent(started, 0.0f);
  started.Stop(false);
  EXPECT_EQ(NodeOf(placed)->GetFatherNode(), Father());
  started.AttachEntityToSG(nullptr, true);
  EXPECT_EQ(NodeOf(placed)->GetFatherNode(), Father());
}

TEST_F(MovieEventTest, WithAMovieWorldTheEntityEntersAndLeavesThatWorld) {
  const COM_INSTANCE world = New(SINT::WORLD::GetClassDescriptor());
  SINT::SetCurrentMovieWorld(world);
  ASSERT_NE(SINT::GetCurrentMovieWorld(), nullptr);
  const COM_INSTANCE entity = NewEntity();
  MOVIE_EVENT event(entity, NewAction(1000.0f), 0.0f);
  StartEvent(event, 500.0f);
  EXPECT_TRUE(SINT::WORLD::From(world)->ContainsEntity(entity));
  event.Stop(true);
  EXPECT_FALSE(SINT::WORLD::From(world)->ContainsEntity(entity));
  EXPECT_EQ(Logged("no SG Node"), 0);

  // An entity in the scene before the movie is neither added nor removed.
  const COM_INSTANCE before = NewEntity();
  SCRIPT_OBJECT::From(before)->SetInSceneBeforeMovie(true);
  MOVIE_EVENT kept(before, NewAction(1000.0f), 0.0f);
  StartEvent(kept, 0.0f);
  EXPECT_FALSE(SINT::WORLD::From(world)->ContainsEntity(before));
  SINT::WORLD::From(world)->AddEntity(before);
  kept.Stop(true);
  EXPECT_TRUE(SINT::WORLD::From(world)->ContainsEntity(before));
  SINT::WORLD::From(world)->Clear();
}

// The in-scene byte: a run-time entity whose run-time node has a father is
// still not "in the scene before the movie" (only databank objects and
// nodes count); without the flag the byte is left as it was.
TEST_F(MovieEventTest, PreparingTheEntitySetsItsInSceneByteOnlyWithTheFlag) {
  const COM_INSTANCE entity = NewEntity();
  ASSERT_TRUE(Father()->AttachChild(COM_INSTANCE(NodeOf(entity)), false));
  SCRIPT_OBJECT::From(entity)->SetInSceneBeforeMovie(true);
  MOVIE_EVENT event(entity, NewAction(1000.0f), 0.0f);
  event.PrepareEntity(false);
  EXPECT_TRUE(SCRIPT_OBJECT::From(entity)->IsInSceneBeforeMovie());
  event.PrepareEntity(true);
  EXPECT_FALSE(SCRIPT_OBJECT::From(entity)->IsInSceneBeforeMovie());
  MOVIE_EVENT none(COM_INSTANCE(), NewAction(1000.0f), 0.0f);
  none.PrepareEntity(true);
}

TEST_F(MovieEventTest, PrepareAndReadinessAskTheEntityThenTheAction) {
  SCOPED_MOVIE_CALL_LOG log;
  const COM_INSTANCE entity = NewPlainEntity();
  const COM_INSTANCE action = NewAction(1000.0f, 2);
  RECORDING_MOVIE_ACTION* fake = RECORDING_MOVIE_ACTION::From(action);
  MOVIE_EVENT event(entity, action, 0.0f);
  for (const bool answer : {true, false}) {
    fake->prepareAnswer = answer;
    EXPECT_EQ(event.Prepare(3, VYN_STRING("en"), VYN_STRING("en"), m_context, 1), answer);
  }
  ASSERT_EQ(log.Of("Prepare").size(), 2u);
  EXPECT_EQ(log.Of("Prepare")[0].value, 3.0f);
  EXPECT_EQ(log.Of("Prepare")[0].context, m_context);
  EXPECT_TRUE(event.IsReady(VYN_STRING("en"), VYN_STRING("en")));
  fake->ready = false;
  EXPECT_FALSE(event.IsReady(VYN_STRING("en"), VYN_STRING("en")));
  fake->ready = true;
  // Not ready without an entity, or while the entity's own resources load
  // (a script object without its linked object).
  MOVIE_EVENT noEntity(COM_INSTANCE(), action, 0.0f);
  EXPECT_FALSE(noEntity.IsReady(VYN_STRING("en"), VYN_STRING("en")));
  MOVIE_EVENT loading(NewEntity(), action, 0.0f);
  EXPECT_FALSE(loading.IsReady(VYN_STRING("en"), VYN_STRING("en")));
}

// A run-time entity is no child of the movie; the action adds its own.
TEST_F(MovieEventTest, DependenciesAreTheActionsForARunTimeEntity) {
  SCOPED_MOVIE_CALL_LOG log;
  const COM_INSTANCE container = New(SCRIPT_OBJECT::GetClassDescriptor());
  auto* movie = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(container.GetCommunicator(0));
  ASSERT_NE(movie, nullptr);
  const int32_t children = movie->GetChildCount();
  MOVIE_EVENT event(NewEntity(), NewAction(1000.0f, 6), 0.0f);
  event.AddDependencies(movie);
  EXPECT_EQ(movie->GetChildCount(), children);
  EXPECT_EQ(log.Summary(), "AddDependencies 6");
  event.AddDependencies(nullptr);
}

TEST_F(MovieEventTest, CopiesShareTheReferencesAndReleaseClearsThem) {
  const COM_INSTANCE entity = NewEntity();
  const COM_INSTANCE action = NewAction(250.0f);
  MOVIE_EVENT event(entity, action, 125.0f);
  event.SetStarted(true);
  MOVIE_EVENT copy(event);
  MOVIE_EVENT assigned;
  assigned = event;
  const MOVIE_EVENT& same = assigned;
  assigned = same;
  for (const MOVIE_EVENT* e : {&copy, &assigned}) {
    EXPECT_EQ(e->GetEntity(), entity);
    EXPECT_EQ(e->GetAction(), action);
    EXPECT_EQ(e->GetStart(), 125.0f);
    EXPECT_TRUE(e->IsStarted());
  }
  copy.ReleaseReferences();
  EXPECT_TRUE(copy.GetEntity().IsNull());
  EXPECT_TRUE(copy.GetAction().IsNull());
  EXPECT_EQ(event.GetEntity(), entity);
}

// An event keeps what it found of its entity and action (handles found
// live, their classes, the preload kind) while it holds them: each way of
// changing a reference must drop it.
TEST_F(MovieEventTest, WhatTheEventKeepsOfItsReferencesFollowsEveryChange) {
  const COM_INSTANCE entity = NewPlainEntity();
  const COM_INSTANCE recording = NewAction(250.0f);
  const COM_INSTANCE sound = New(SINT::PLAY_SOUND_ACTION::GetClassDescriptor());
  const COM_INSTANCE dialog = New(SINT::PLAY_DIALOG_ACTION::GetClassDescriptor());
  const COM_INSTANCE notAnAction = NewEntity();
  const COM_INSTANCE notPlayable = m_father;
  MOVIE_EVENT event(entity, recording, 100.0f);
  // Asked twice each: the second answer comes from what was kept.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(event.GetPlayable(), PlayableOf(entity));
    EXPECT_EQ(event.GetActionObject(), recording.GetCommunicator(0));
    EXPECT_EQ(event.GetPreloadKind(), MOVIE_EVENT::PRELOAD_NONE);
  }
  event.SetAction(sound);
  EXPECT_EQ(event.GetPreloadKind(), MOVIE_EVENT::PRELOAD_SOUND);
  EXPECT_EQ(event.GetActionObject(), sound.GetCommunicator(0));
  event.SetAction(notAnAction);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(event.GetActionObject(), nullptr);
    EXPECT_EQ(event.GetPreloadKind(), MOVIE_EVENT::PRELOAD_NONE);
  }
  event.SetEntity(notPlayable);
  EXPECT_EQ(event.GetPlayable(), nullptr);
  event.SetEntity(entity);
  EXPECT_EQ(event.GetPlayable(), PlayableOf(entity));

  MOVIE_EVENT other(notPlayable, dialog, 0.0f);
  EXPECT_EQ(other.GetPreloadKind(), MOVIE_EVENT::PRELOAD_DIALOG);
  EXPECT_EQ(other.GetPlayable(), nullptr);
  other = event;
  EXPECT_EQ(other.GetPreloadKind(), MOVIE_EVENT::PRELOAD_NONE);
  EXPECT_EQ(other.GetPlayable(), PlayableOf(entity));
  EXPECT_EQ(other.GetActionObject(), nullptr);
  event.SetAction(dialog);
  const MOVIE_EVENT copy(event);
  EXPECT_EQ(copy.GetPreloadKind(), MOVIE_EVENT::PRELOAD_DIALOG);
  EXPECT_EQ(copy.GetActionObject(), dialog.GetCommunicator(0));
  event.ReleaseReferences();
  EXPECT_EQ(event.GetPreloadKind(), MOVIE_EVENT::PRELOAD_NONE);
  EXPECT_EQ(event.GetPlayable(), nullptr);
  EXPECT_EQ(event.GetActionObject(), nullptr);
  EXPECT_FALSE(event.IsEntityLoaded());
}

// What the event found is never answered once the object went from under
// its handle: the entity no longer counts as loaded, and the action is the
// one the handle makes again.
TEST_F(MovieEventTest, AnObjectDestroyedUnderItsHandleIsAskedForAgain) {
  const COM_INSTANCE entity = NewPlainEntity();
  const COM_INSTANCE action = NewAction(250.0f);
  MOVIE_EVENT event(entity, action, 0.0f);
  ASSERT_NE(event.GetPlayable(), nullptr);
  ASSERT_NE(event.GetActionObject(), nullptr);
  ASSERT_TRUE(event.IsEntityLoaded());
  entity.GetHandle()->DestroyInstance();
  EXPECT_FALSE(event.IsEntityLoaded());
  action.GetHandle()->DestroyInstance();
  SINT::ACTION_ABC* again = event.GetActionObject();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(static_cast<KCOM::COMMUNICATOR*>(again), action.GetHandle()->GetInstance());
  EXPECT_EQ(event.GetActionObject(), again);
}

}  // namespace
}  // namespace VYN::TEST
