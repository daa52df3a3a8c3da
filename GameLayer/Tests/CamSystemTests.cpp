// The camera-system base through a system class of the tests' own
// (RECORDED_CAM_SYSTEM, class 6630) whose FrameUpdate records its calls and
// runs a hook the test gives: the game time step, the frame walk with its
// clock, its pause and systems destroyed or created during it, modes and
// turns, SetModeFromAngle, activation, target heights, the base view check
// and placement, the angle from straight down, script methods 16 to 49, the
// bank tuning (SYSTEM_TEST_BANK, class 6631) and the links installed at
// start-up (the script manager's list, the world's player changes, the
// shell's questions).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/CameraBank/CamBankAbc.h"
#include "GameLayer/Sources/CameraSystem/CamSystemAbc.h"
#include "GameLayer/Sources/CameraSystem/CamSystemLinks.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Shell/ShellLinks.h"
#include "GameLayer/Sources/World/WorldLinks.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "TestKit/Sources/EntityMotionFakes.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"

namespace VYN::TEST {
namespace {

using SINT::CAM_SYSTEM_ABC;
using SINT::SCRIPT_CAMERA;

// ---------------------------------------------------------------- the tests' classes

class RECORDED_CAM_SYSTEM : public CAM_SYSTEM_ABC {
 public:
  // The descriptor below takes the same number, and the walk test reads it back from a listed
  // system's handle.
  static constexpr int32_t CLASS_ID = 6630;

  RECORDED_CAM_SYSTEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_SYSTEM_ABC(descriptor, handle) {}
  // Writing the name at destruction puts the moment a system dies into the same log as the frame
  // calls, so a test can check the order of both. The log pointer has to be null or still valid
  // here, which is why TearDown clears it before letting the systems go.
  ~RECORDED_CAM_SYSTEM() override {
    if (log != nullptr) log->push_back(name + " gone");
  }

  void ComputeCamera() override {}
  // Counts and logs before running the hook, so whatever the hook causes, such as another system's
  // destruction, comes after this system's own entry in the log.
  void FrameUpdate() override {
    ++frameUpdates;
    if (log != nullptr) log->push_back(name);
    if (onFrame) onFrame();
  }
  // Forwards to the base after counting, so the real update still happens. The view check test
  // reads this counter, while the activation and mode tests read frameUpdates.
  void Update() override {
    ++updates;
    CAM_SYSTEM_ABC::Update();
  }
  // Counts without calling the base, so a test sees that SetTarget or SetCamBank asked for a reset
  // while the values they have just stored stay as they are.
  void Reset() override { ++resets; }
  void ShowDebug(const COM_INSTANCE&) override {}
  void HideDebug(const COM_INSTANCE&) override {}

  std::string name;
  // Points at the fixture's m_log and is not owned; null means the system records nothing.
  std::vector<std::string>* log = nullptr;
  // Runs at the end of FrameUpdate when set. It may capture a test's locals by reference, so it
  // must not be called once the test body has ended.
  std::function<void()> onFrame;
  int32_t frameUpdates = 0;
  int32_t updates = 0;
  int32_t resets = 0;
};

// The least a concrete bank needs: it makes no elements, hands back an empty reference when asked
// for one and reports no current element. The tests use just the tuning values and the kind it
// inherits.
class SYSTEM_TEST_BANK : public SINT::CAM_BANK_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6631;
  SYSTEM_TEST_BANK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : CAM_BANK_ABC(descriptor, handle) {}
  void CreateElement(COM_INSTANCE& element) override { element = COM_INSTANCE(); }
  bool HasCurrentElement() override { return false; }
};

// Declared ahead because the two sides need each other: a descriptor takes the address of its init
// function, and the init function names the descriptor as a template argument.
void InitRecordedCamSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitSystemTestBankClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Passing the base system's descriptor as the parent is what lets the script method test look up
// an inherited method by number through this descriptor.
KCOM::COMMUNICATOR_DESCRIPTOR s_recordedCamSystemDescriptor(VYN_STRING(""), RECORDED_CAM_SYSTEM::CLASS_ID, nullptr,
                                                            static_cast<int32_t>(sizeof(RECORDED_CAM_SYSTEM)),
                                                            &InitRecordedCamSystemClass, VYN_STRING(""),
                                                            CAM_SYSTEM_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_systemTestBankDescriptor(VYN_STRING(""), SYSTEM_TEST_BANK::CLASS_ID,
                                                                   nullptr,
                                                                   static_cast<int32_t>(sizeof(SYSTEM_TEST_BANK)),
                                                                   &InitSystemTestBankClass, VYN_STRING(""),
                                                                   SINT::CAM_BANK_ABC::GetClassDescriptor());

// The descriptor's address is a template argument, so the descriptor has to be an object with
// static storage; a local or heap object would not compile here.
void InitRecordedCamSystemClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<RECORDED_CAM_SYSTEM, &s_recordedCamSystemDescriptor>(descriptor);
}
void InitSystemTestBankClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<SYSTEM_TEST_BANK, &s_systemTestBankDescriptor>(descriptor);
}

// Gives null when the system is of another class, since dynamic_cast fails then, and also when
// From answers null. TearDown and NewSystem test for that before using the pointer.
RECORDED_CAM_SYSTEM* Recorded(const COM_INSTANCE& reference) {
  return dynamic_cast<RECORDED_CAM_SYSTEM*>(CAM_SYSTEM_ABC::From(reference));
}

// The rotation a node at eye turned towards point gets.
QUATERNION LookAtRotation(const VECTOR& eye, const VECTOR& point) {
  MATRIX frame = MATRIX::IDENTITY;
  // The eye has to be in the matrix before LookAt, which is given the point alone and must take
  // the viewing position from the frame.
  frame.SetTranslation(eye);
  frame.LookAt(point, false);
  QUATERNION q;
  frame.GetQuaternion(q);
  return q;
}

bool SameRotation(const QUATERNION& a, const QUATERNION& b, float tolerance = 1e-5f) {
  // Expects unit quaternions. q and -q are the same rotation, hence the absolute value of the dot
  // product, which is the cosine of half the angle between the two. The default tolerance of 1e-5
  // therefore lets through a difference of about 0.009 radians, roughly half a degree.
  return std::fabs(std::fabs(a.Dot(b)) - 1.0f) < tolerance;
}

// Holds references to what a test creates, so the raw pointers its helpers return stay valid until
// TearDown or until the test clears the references itself. Unlike CAM_SYSTEM_TEST, stepping a
// frame here does not run the walk; a test calls UpdateCameraSystems when it wants one.
class CamSystemTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A function-local static is initialised once per process, so the class descriptors are set up
    // by the first test to get here and later tests reuse them.
    static const bool initialised = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    SINT::InstallScriptEntityHooks();
    SINT::InstallCameraHooks();
    // The freeze is global state. Clearing it here as well as in TearDown makes a test independent
    // of what ran before it in the same process.
    SINT::SetCameraSystemsFrozen(0);
    // The starting time has to equal the initial value of m_now, because Frame counts on from
    // there.
    m_time = FAKE_TIME::Install(1000.0f);
  }
  void TearDown() override {
    // Comes before the references are dropped, since dropping the last one runs the destructor,
    // which would still write to the log. The hooks go too because the test body's locals they
    // capture no longer exist. The null test passes over entries a test has already cleared.
    for (COM_INSTANCE& system : m_systems)
      if (RECORDED_CAM_SYSTEM* s = Recorded(system)) {
        s->log = nullptr;
        s->onFrame = nullptr;
      }
    // Systems go before the cameras and targets they refer to, and both go while the hooks are
    // still installed.
    m_systems.clear();
    m_objects.clear();
    SINT::SetCameraSystemsFrozen(0);
    // The list outlives a single test. An entry left over would upset the counts and indexes the
    // next test expects, such as exactly one system in the player link test.
    CAM_SYSTEM_ABC::ClearCameraSystemList();
    SINT::UninstallScriptEntityHooks();
    // Installed links also last beyond a test, so they are set to null here. A test that needs the
    // camera system links calls InstallCameraSystemHooks itself.
    SINT::CAMERA_ICONS::Install(nullptr);
    SINT::SHELL_CAMERA_LINK::Install(nullptr);
    SINT::CAMERA_SYSTEMS::Install(nullptr);
    SINT::WORLD_PLAYER_LINK::Install(nullptr);
    UnloadEverything();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    DATABANK_TEST::TearDown();
  }

  // Creating a system is enough to put it in the camera system list, in order of creation; nothing
  // here registers it. The fixture keeps one reference, and a caller that passes reference gets a
  // second one, so both must be cleared before the system dies.
  RECORDED_CAM_SYSTEM* NewSystem(const std::string& name = "", COM_INSTANCE* reference = nullptr) {
    COM_INSTANCE system;
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion needs a function returning void.
    EXPECT_TRUE(system.CreateNewFromDescriptor(&s_recordedCamSystemDescriptor, VYN_STRING("")));
    m_systems.push_back(system);
    if (reference != nullptr) *reference = system;
    RECORDED_CAM_SYSTEM* s = Recorded(system);
    if (s != nullptr) {
      s->name = name;
      s->log = &m_log;
    }
    return s;
  }
  // The extra reference in m_objects keeps the camera alive after the caller's local reference has
  // gone out of scope, up to TearDown.
  SCRIPT_CAMERA* NewCamera(COM_INSTANCE& reference) {
    reference = SCRIPT_CAMERA::Create();
    m_objects.push_back(reference);
    return SCRIPT_CAMERA::From(reference);
  }
  // A target whose node has an entity (a script camera does).
  SINT::SCRIPT_ENTITY_ABC* NewTarget(COM_INSTANCE& reference) { return NewCamera(reference); }
  // One frame of the main clock lasting the given number of reference
  // frames.
  void Frame(float frames) {
    // One reference frame is 1000 / 30 = 33.33 ms, so Frame(3) moves the clock from 1000 to 1100.
    m_now += frames * 1000.0f / 30.0f;
    m_time->UpdateAt(m_now);
  }

  FAKE_TIME* m_time = nullptr;
  // Absolute time in milliseconds. It grows with every Frame, and the clock derives its delta from
  // the difference.
  float m_now = 1000.0f;
  std::vector<std::string> m_log;
  std::vector<COM_INSTANCE> m_systems;
  std::vector<COM_INSTANCE> m_objects;
};

// ---------------------------------------------------------------- time step and walk

TEST_F(CamSystemTest, TheGameTimeStepAndTheWalkClock) {
  // Columns are the main clock's scaled delta, the single-precision step and the walk's step. A
  // delta of 1.5 gives 1.5 * 33.333328 = 49.999992 in the first and 50 in the second; 7 is cut to
  // 3 and -1 is raised to 0 before multiplying.
  const struct {
    float scaled;
    float clamped;
    float walk;
  } rows[] = {{-1.0f, 0.0f, 0.0f}, {1.5f, 49.999992f, 50.0f}, {7.0f, 99.999985f, 100.0f}, {3.0f, 99.999985f, 100.0f}};
  for (const auto& row : rows) {
    // Compared exactly on purpose: the two steps differ only in their last digits, and a tolerance
    // would hide which of them was used.
    EXPECT_EQ(SINT::ClampedFrameTimeOf(row.scaled), row.clamped) << row.scaled;
    EXPECT_EQ(SINT::GameTimeStepOf(row.scaled), row.walk) << row.scaled;
  }
  // The walk adds the double-precision step: three reference frames make
  // exactly 100.0, where dt_ms is 99.999985.
  RECORDED_CAM_SYSTEM* s = NewSystem("a");
  // Gives the clock a baseline at the starting time, so the next Frame's delta is just that
  // frame's length.
  m_time->UpdateAt(m_now);
  Frame(3.0f);
  CAM_SYSTEM_ABC::UpdateCameraSystems();
  // The system clock starts at 0, so after a single walk it holds that walk's step.
  EXPECT_EQ(s->GetSystemClock(), 100.0f);
  EXPECT_EQ(SINT::GetClampedFrameTimeMs(), 99.999985f);
  // Ten frames are 333 ms, yet the clock moves by another 100 and reaches 200.
  Frame(10.0f);  // clamped to three frames
  CAM_SYSTEM_ABC::UpdateCameraSystems();
  EXPECT_EQ(s->GetSystemClock(), 200.0f);
}

TEST_F(CamSystemTest, TheWalkClearsTheFrameFlagsAndRunsEverySystemInOrderUnlessFrozen) {
  RECORDED_CAM_SYSTEM* a = NewSystem("a");
  RECORDED_CAM_SYSTEM* b = NewSystem("b");
  m_time->UpdateAt(m_now);
  Frame(1.0f);
  // Turning the mode works without camera or target and raises the flag, which gives the walk
  // something to clear.
  for (RECORDED_CAM_SYSTEM* s : {a, b}) {
    s->TurnModeForward();
    EXPECT_TRUE(s->IsModeChangedThisFrame());
  }
  CAM_SYSTEM_ABC::UpdateCameraSystems();
  EXPECT_EQ(m_log, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(a->IsModeChangedThisFrame());
  EXPECT_TRUE(a->GetHeadingAtModeChange().IsIdentity());
  // Read back and not assumed to be 33.333, since m_now is a float and the sum 1000 + 33.33 is
  // already rounded.
  const float step = SINT::GetGameTimeStepMs();
  EXPECT_GT(step, 33.0f);
  EXPECT_EQ(b->GetSystemClock(), step);

  // Paused: nothing runs, no clock advances, no flag is cleared; the
  // installed list does the same.
  a->TurnModeForward();
  // Frozen after the flag is raised again, so a walk that did run would show in three places: the
  // log, the clock and the flag.
  SINT::SetCameraSystemsFrozen(1);
  SINT::InstallCameraSystemHooks();
  // Goes through the installed list first and then calls the static walk directly, as both ways in
  // have to respect the freeze.
  SINT::CAMERA_SYSTEMS::Get()->UpdateCameraSystems();
  CAM_SYSTEM_ABC::UpdateCameraSystems();
  // The two entries are those of the first walk.
  EXPECT_EQ(m_log.size(), 2u);
  EXPECT_TRUE(a->IsModeChangedThisFrame());
  EXPECT_EQ(b->GetSystemClock(), step);
  SINT::SetCameraSystemsFrozen(0);
  SINT::CAMERA_SYSTEMS::Get()->UpdateCameraSystems();
  EXPECT_EQ(m_log, (std::vector<std::string>{"a", "b", "a", "b"}));
  // Clear-all empties the list and leaves the systems alone.
  SINT::CAMERA_SYSTEMS::Get()->ClearCameraSystems();
  EXPECT_EQ(CAM_SYSTEM_ABC::GetCameraSystemCount(), 0);
  // Two calls from the two walks that were not frozen. Reading the counter here also relies on the
  // system still being alive, as the fixture's reference keeps it although it is no longer listed.
  EXPECT_EQ(a->frameUpdates, 2);
}

TEST_F(CamSystemTest, SystemsDestroyedOrCreatedDuringTheWalk) {
  COM_INSTANCE refA, refB, refC;
  RECORDED_CAM_SYSTEM* a = NewSystem("a", &refA);
  NewSystem("b", &refB);
  NewSystem("c", &refC);
  ASSERT_EQ(CAM_SYSTEM_ABC::GetCameraSystemCount(), 3);
  // a lets b go (its last reference) and makes d: b is not called, c keeps
  // its turn, d waits for the next walk.
  a->onFrame = [&] {
    // Clears the entry in place and leaves the vector's size alone. refB is what the loop compares
    // with, so it can be cleared only after the loop; with both gone, b is destroyed while the
    // walk is still inside a's FrameUpdate.
    for (COM_INSTANCE& s : m_systems)
      if (s == refB) s.Clear();
    refB.Clear();
    a->onFrame = nullptr;
    NewSystem("d");
  };
  CAM_SYSTEM_ABC::UpdateCameraSystems();
  // "b gone" standing between a and c shows that b died during a's turn, and that c was neither
  // skipped nor called twice when the list changed under the walk.
  EXPECT_EQ(m_log, (std::vector<std::string>{"a", "b gone", "c"}));
  // Three again: a, c and the newly made d. c has moved up from index 2 to index 1.
  ASSERT_EQ(CAM_SYSTEM_ABC::GetCameraSystemCount(), 3);
  EXPECT_EQ(CAM_SYSTEM_ABC::GetCameraSystem(0), a);
  EXPECT_EQ(CAM_SYSTEM_ABC::GetCameraSystem(1), Recorded(refC));
  m_log.clear();
  CAM_SYSTEM_ABC::UpdateCameraSystems();
  EXPECT_EQ(m_log, (std::vector<std::string>{"a", "c", "d"}));
  // Outside a walk a removal keeps the order of the others.
  EXPECT_TRUE(CAM_SYSTEM_ABC::UnregisterCameraSystem(Recorded(refC)));
  // The second attempt answers false because c is no longer in the list, though the object itself
  // still exists.
  EXPECT_FALSE(CAM_SYSTEM_ABC::UnregisterCameraSystem(Recorded(refC)));
  ASSERT_EQ(CAM_SYSTEM_ABC::GetCameraSystemCount(), 2);
  EXPECT_EQ(CAM_SYSTEM_ABC::GetCameraSystem(0), a);
  // The remaining second entry is d. Its pointer was not kept, so the test recognises it by class.
  EXPECT_EQ(CAM_SYSTEM_ABC::GetCameraSystem(1)->GetHandle()->GetClassId(), RECORDED_CAM_SYSTEM::CLASS_ID);
  EXPECT_EQ(CAM_SYSTEM_ABC::GetCameraSystem(2), nullptr);
  EXPECT_EQ(CAM_SYSTEM_ABC::GetCameraSystem(-1), nullptr);
}

// ---------------------------------------------------------------- modes

TEST_F(CamSystemTest, ModesTurnAndFollowAnAngle) {
  RECORDED_CAM_SYSTEM* s = NewSystem();
  // Forward runs 0, 2, 1, 3 and back to 0; back runs the same ring the other way, 0, 3, 1, 2.
  // Values outside 0 to 3, here 7 and -1, come back unchanged in both directions.
  const struct {
    int32_t from, forward, back;
  } turns[] = {{0, 2, 3}, {2, 1, 0}, {1, 3, 2}, {3, 0, 1}, {7, 7, 7}, {-1, -1, -1}};
  for (const auto& t : turns) {
    EXPECT_EQ(CAM_SYSTEM_ABC::ModeTurnedForward(t.from), t.forward) << t.from;
    EXPECT_EQ(CAM_SYSTEM_ABC::ModeTurnedBack(t.from), t.back) << t.from;
  }
  for (int32_t start : {0, 1, 2, 3}) {
    s->SetMode(start);
    // Four turns go once round the ring, so the start mode returns whichever it was.
    for (int32_t i = 0; i < 4; ++i) s->TurnModeForward();
    EXPECT_EQ(s->GetMode(), start);
    s->TurnModeForward();
    s->TurnModeBack();
    EXPECT_EQ(s->GetMode(), start);
  }
  // Each mode covers a quarter turn centred on a multiple of 90 degrees, in the order 0, 2, 1, 3.
  // The step from 3 back to 0 lies at 315 degrees, 5.4977875 radians: 5.49 still gives 3, the
  // limit itself gives 0. 0.9 lies past 45 degrees (0.785) and gives 2, while -0.5 is within 45
  // degrees of zero and stays 0.
  const struct {
    float angle;
    int32_t mode;
  } angles[] = {{0.0f, 0},           {1.5707964f, 2},        {3.1415927f, 1},
                {4.712389f, 3},      {5.49f, 3},             {5.4977875f, 0},
                {-0.5f, 0},          {0.9f, 2}};
  for (const auto& row : angles) {
    s->SetModeFromAngle(row.angle);
    EXPECT_EQ(s->GetMode(), row.mode) << row.angle;
    EXPECT_TRUE(s->IsModeChangedThisFrame());
    EXPECT_TRUE(s->IsChanged());
  }
  // Without camera and target SetMode does not update.
  EXPECT_EQ(s->frameUpdates, 0);
}

TEST_F(CamSystemTest, TurnsCaptureTheCamerasHeading) {
  RECORDED_CAM_SYSTEM* s = NewSystem();
  COM_INSTANCE cameraRef, targetRef;
  SCRIPT_CAMERA* camera = NewCamera(cameraRef);
  NewTarget(targetRef);
  camera->SetGlobalRotation(QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), 0.5f));
  s->SetCamera(cameraRef);
  // With a camera but no target the turn records the camera's rotation at that moment, 0.5 radians
  // about y.
  s->TurnModeForward();
  EXPECT_TRUE(SameRotation(s->GetHeadingAtModeChange(), QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), 0.5f)));
  s->ClearHeadingAtModeChange();
  EXPECT_TRUE(s->GetHeadingAtModeChange().IsIdentity());
  // With camera and target SetMode updates at once.
  s->SetTargetHandle(targetRef);
  s->SetMode(3);
  // Exactly one, so neither the earlier turn without a target nor assigning the target handle ran
  // an update.
  EXPECT_EQ(s->frameUpdates, 1);
  // SetMode captured the heading afresh after it had been cleared.
  EXPECT_FALSE(s->GetHeadingAtModeChange().IsIdentity());
}

// ---------------------------------------------------------------- activation and targets

TEST_F(CamSystemTest, ActivationUpdatesAStandingTargetOnly) {
  INSTALLED_MOTION_LINK motion;
  RECORDED_CAM_SYSTEM* s = NewSystem();
  // Activating without camera and target sets the active state but has nothing to update.
  s->Activate();
  EXPECT_TRUE(s->IsActive());
  EXPECT_EQ(s->frameUpdates, 0);
  COM_INSTANCE cameraRef, targetRef;
  NewCamera(cameraRef);
  SINT::SCRIPT_ENTITY_ABC* target = NewTarget(targetRef);
  const COM_INSTANCE kit = FAKE_MOTION_OBJECT::Create(FAKE_MOTION_OBJECT::HUMAN_MOTION_KIT);
  m_objects.push_back(kit);
  // The test steers the target's attitude by changing attitudeCode on this kit between calls, so
  // the kit is attached once and kept alive through m_objects.
  target->SetMotionKit(kit);
  s->SetCamera(cameraRef);
  s->SetTarget(targetRef);
  // Walking (attitude 2): no update, but changed.
  FAKE_MOTION_OBJECT::From(kit)->attitudeCode = 2;
  // Cleared first, so that finding the flag set afterwards proves Activate did it.
  s->SetChanged(false);
  s->Activate();
  EXPECT_EQ(s->frameUpdates, 0);
  EXPECT_TRUE(s->IsChanged());
  // The clock is held at 0 while the target moves.
  s->SetSystemClock(500.0f);
  s->UpdateBlendFactor();
  EXPECT_EQ(s->GetSystemClock(), 0.0f);
  // Standing (attitude 1): one update at once; the clock runs.
  FAKE_MOTION_OBJECT::From(kit)->attitudeCode = 1;
  s->Activate();
  // The count is still cumulative: setting camera and target and activating while walking added
  // nothing to it.
  EXPECT_EQ(s->frameUpdates, 1);
  s->SetSystemClock(500.0f);
  s->UpdateBlendFactor();
  EXPECT_EQ(s->GetSystemClock(), 500.0f);
  s->Deactivate();
  EXPECT_FALSE(s->IsActive());
}

TEST_F(CamSystemTest, TargetHeightsComeFromAReadyTargetOnly) {
  RECORDED_CAM_SYSTEM* s = NewSystem();
  COM_INSTANCE ready;
  // The heights go in before SetTarget, which takes them over from the target.
  NewTarget(ready)->SetCameraHeights(120.0f, 210.0f);
  s->SetTarget(ready);
  EXPECT_TRUE(s->IsTargetReady());
  EXPECT_EQ(s->GetLowHeight(), 120.0f);
  EXPECT_EQ(s->GetHighHeight(), 210.0f);
  EXPECT_EQ(s->resets, 1);
  // An entity whose node carries no entity is not ready: 100 and 180
  // whatever it holds.
  const COM_INSTANCE plain = PLAIN_SCRIPT_ENTITY::Create();
  m_objects.push_back(plain);
  PLAIN_SCRIPT_ENTITY::From(plain)->SetCameraHeights(120.0f, 210.0f);
  s->SetTarget(plain);
  EXPECT_FALSE(s->IsTargetReady());
  EXPECT_EQ(s->GetLowHeight(), 100.0f);
  EXPECT_EQ(s->GetHighHeight(), 180.0f);
  // Starts away from the origin, so the check below shows that the call writes zeros for a target
  // that is not ready and does not leave the point untouched.
  POINT3D p(1, 2, 3);
  s->GetTargetPosition(p);
  EXPECT_TRUE(p.IsEqual(VECTOR(0.0f, 0.0f, 0.0f)));
  s->SetTarget(COM_INSTANCE());
  EXPECT_EQ(s->GetHighHeight(), 180.0f);
  EXPECT_FALSE(s->HasTarget());
}

// ---------------------------------------------------------------- view check and placement

TEST_F(CamSystemTest, TheBaseViewCheckLooksAtAHeightByDistanceAndTurnsAtMostFourTimes) {
  RECORDED_CAM_SYSTEM* s = NewSystem();
  COM_INSTANCE cameraRef, targetRef;
  NewCamera(cameraRef);
  NewTarget(targetRef)->SetGlobalPosition(POINT3D(0.0f, 50.0f, 0.0f));
  s->SetCamera(cameraRef);
  s->SetTarget(targetRef);
  // d is the eye's distance in z from the target, which stands at y = 50. The expected look-at y
  // is 50 plus the height, so 80 gives 220 and 800 gives 157. The distances 0 and 60 are refused
  // and turn the mode from 0 to 2 with one update and a count of 1; 80 and 800 are accepted.
  const struct {
    float d;
    float height;
    bool turns;
  } rows[] = {{0.0f, 100.0f, true}, {80.0f, 170.0f, false}, {800.0f, 107.0f, false}, {60.0f, 170.0f, true}};
  for (const auto& row : rows) {
    // Count and mode carry over from one check to the next, so each row has to start from zero.
    s->SetViewCheckCount(0);
    s->SetMode(0);
    s->SetEye(POINT3D(0.0f, 300.0f, row.d));
    // Taken after SetMode, which updates at once when camera and target are set and would
    // otherwise be counted as the check's own update.
    const int32_t updates = s->updates;
    s->CheckView();
    EXPECT_FLOAT_EQ(s->GetLookAtPoint().y, 50.0f + row.height) << row.d;
    EXPECT_EQ(s->GetLookAtPoint().x, 0.0f);
    EXPECT_EQ(s->GetMode(), row.turns ? 2 : 0) << row.d;
    EXPECT_EQ(s->updates - updates, row.turns ? 1 : 0) << row.d;
    EXPECT_EQ(s->GetViewCheckCount(), row.turns ? 1 : 0) << row.d;
  }
  // Too far: beyond the maximum distance.
  s->SetMaxDistance(500.0f);
  s->SetEye(POINT3D(0.0f, 300.0f, 800.0f));
  s->SetViewCheckCount(0);
  s->CheckView();
  EXPECT_EQ(s->GetViewCheckCount(), 1);
  // Four unacceptable views turn four times; the fifth leaves the view
  // alone until an acceptable one resets the count.
  s->SetViewCheckCount(0);
  s->SetMode(0);
  // The eye stays at 800, since this class's FrameUpdate does not move it, so each check fails
  // again. The modes follow the forward ring from 0: 2, 1, 3, 0.
  const struct {
    int32_t mode, count;
  } checks[] = {{2, 1}, {1, 2}, {3, 3}, {0, 4}, {0, 4}};
  for (const auto& check : checks) {
    const int32_t updates = s->updates;
    s->CheckView();
    EXPECT_EQ(s->GetMode(), check.mode) << check.count;
    EXPECT_EQ(s->GetViewCheckCount(), check.count);
    // The last two rows hold equal values, so the fifth is told apart by its address; this works
    // only because the loop binds check by reference.
    EXPECT_EQ(s->updates - updates, &check == &checks[4] ? 0 : 1) << "the fifth neither turns nor updates";
  }
  // 200 lies under the limit of 500, so this view is accepted and four turns become available
  // again.
  s->SetEye(POINT3D(0.0f, 300.0f, 200.0f));
  s->CheckView();
  EXPECT_EQ(s->GetViewCheckCount(), 0);
}

TEST_F(CamSystemTest, PlacementLooksAtThePointAndSmoothsAgainstThePreviousOrientation) {
  RECORDED_CAM_SYSTEM* s = NewSystem();
  COM_INSTANCE cameraRef;
  SCRIPT_CAMERA* camera = NewCamera(cameraRef);
  s->SetCamera(cameraRef);
  const VECTOR eye(100.0f, 200.0f, -300.0f), first(0.0f, 0.0f, 0.0f), second(400.0f, 0.0f, 0.0f);
  s->SetEye(POINT3D(eye));
  s->SetLookAtPoint(POINT3D(first));
  // The first placement relies on this flag: a changed system takes the new orientation whole,
  // without smoothing. ApplyToCamera then clears it, so the second placement below is smoothed.
  ASSERT_TRUE(s->IsChanged());
  s->ApplyToCamera();
  EXPECT_FALSE(s->IsChanged());
  const QUATERNION q1 = LookAtRotation(eye, first);
  EXPECT_TRUE(SameRotation(camera->GetGlobalRotation(), q1));
  EXPECT_TRUE(camera->GetGlobalPosition().IsEqual(eye));
  // Unchanged: 7 % of the new orientation.
  s->SetLookAtPoint(POINT3D(second));
  s->ApplyToCamera();
  QUATERNION expected;
  // Slerp starts from the new orientation and goes 93 % of the way back to the old one.
  expected.Slerp(0.93f, LookAtRotation(eye, second), q1);
  EXPECT_TRUE(SameRotation(camera->GetGlobalRotation(), expected));
  // What is remembered is the smoothed orientation, not the one aimed at, so repeated placements
  // creep towards the target step by step.
  EXPECT_TRUE(SameRotation(s->GetPreviousOrientation(), expected));
  // Guards the test itself. The two viewing directions are about 55 degrees apart, and 7 % of that
  // is nearly 4 degrees, well above what SameRotation lets through.
  EXPECT_FALSE(SameRotation(expected, q1));
}

TEST_F(CamSystemTest, TheViewAngleFromStraightDown) {
  RECORDED_CAM_SYSTEM* s = NewSystem();
  // Zero is straight down, half a turn straight up and a quarter turn level. From (0, 100, 0) to
  // (100, 0, 0) the view drops as far as it goes sideways, hence 45 degrees. With eye and point
  // equal there is no direction, and the answer is the level angle.
  const struct {
    VECTOR eye, lookAt;
    float angle;
  } rows[] = {{{0, 500, 0}, {0, 0, 0}, 0.0f},
              {{0, 0, 0}, {0, 500, 0}, 3.1415927f},
              {{0, 0, 0}, {100, 0, 0}, 1.5707964f},
              {{0, 100, 0}, {100, 0, 0}, 0.7853982f},
              {{5, 5, 5}, {5, 5, 5}, 1.5707964f}};
  for (const auto& row : rows) {
    s->SetEye(POINT3D(row.eye));
    s->SetLookAtPoint(POINT3D(row.lookAt));
    EXPECT_NEAR(s->GetViewAngleFromDown(), row.angle, 1e-6f);
  }
  EXPECT_EQ(CAM_SYSTEM_ABC::ClampFloat(5.0f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(CAM_SYSTEM_ABC::ClampFloat(-5.0f, 0.0f, 1.0f), 0.0f);
  EXPECT_EQ(CAM_SYSTEM_ABC::GetPointDistance(POINT3D(0, 0, 0), POINT3D(3, 4, 0)), 5.0f);
}

// The target's skeleton box is 60 wide and deep and 180 high from its
// feet (a skeleton without its reference bone); the camera sees it along -z
// with a field of view of 90 degrees on a square screen, so a box whose near
// face lies n in front of the eye spans 60 / n by 180 / n of the 2 x 2
// screen square.
TEST_F(CamSystemTest, TheScreenShareOfTheTargetsSkeletonBox) {
  RECORDED_CAM_SYSTEM* s = NewSystem();
  COM_INSTANCE cameraRef;
  SCRIPT_CAMERA* camera = NewCamera(cameraRef);
  // At 90 degrees the half width of the view at distance n is n, and the aspect ratio of 1 makes
  // the half height the same.
  camera->SetFocalAngle(1.5707964f);
  camera->SetAspectRatio(1.0f);
  camera->SetNearClippingDistance(1.0f);
  camera->SetFarClippingDistance(10000.0f);
  s->SetCamera(cameraRef);
  EXPECT_EQ(s->GetTargetScreenCoverage(), 0.0f) << "no target";
  const COM_INSTANCE targetRef = PLAIN_SCRIPT_ENTITY::Create();
  m_objects.push_back(targetRef);
  PLAIN_SCRIPT_ENTITY* target = PLAIN_SCRIPT_ENTITY::From(targetRef);
  // The node has to exist before SetTarget: this entity class has none by itself, and a target
  // whose node carries no entity is not ready.
  target->CreateNodeWithEntity(M3D::SKELETON::GetClassDescriptor());
  target->SetGlobalPosition(POINT3D(0.0f, 0.0f, 0.0f));
  s->SetTarget(targetRef);
  // The box reaches 30 towards the camera, so an eye at z = 330 has its near face 300 ahead: 0.2 *
  // 0.6 = 0.12 of the square's 4, or 3 %. At 150 it is 0.4 * 1.2 = 0.48, or 12 %. At 10 it would
  // be 6 by 18 and is cut to the whole screen. An eye inside the box, or a box wholly behind the
  // camera, counts as 100 %.
  const struct {
    const char* what;
    VECTOR eye;
    QUATERNION rotation;
    float coverage;
  } rows[] = {
      {"near face 300 ahead", {0, 90, 330}, QUATERNION(), 3.0f},
      {"near face 150 ahead", {0, 90, 180}, QUATERNION(), 12.0f},
      {"near face 10 ahead: the whole screen", {0, 90, 40}, QUATERNION(), 100.0f},
      {"the eye inside the box", {10, 90, 0}, QUATERNION(), 100.0f},
      {"every corner behind the camera", {0, 90, 330}, QUATERNION(VECTOR(0, 1, 0), 3.1415927f), 100.0f},
  };
  for (const auto& row : rows) {
    camera->SetGlobalRotation(row.rotation);
    camera->SetGlobalPosition(POINT3D(row.eye));
    // The system keeps an eye of its own besides the camera's position, so the test moves both
    // together.
    s->SetEye(POINT3D(row.eye));
    EXPECT_NEAR(s->GetTargetScreenCoverage(), row.coverage, 0.01f) << row.what;
  }
}

// ---------------------------------------------------------------- bank and script methods

TEST_F(CamSystemTest, ABankHandsItsTuningOver) {
  RECORDED_CAM_SYSTEM* s = NewSystem();
  COM_INSTANCE bankRef;
  ASSERT_TRUE(bankRef.CreateNewFromDescriptor(&s_systemTestBankDescriptor, VYN_STRING("")));
  m_objects.push_back(bankRef);
  auto* bank = dynamic_cast<SYSTEM_TEST_BANK*>(bankRef.GetCommunicator(0));
  ASSERT_NE(bank, nullptr);
  // Five different values, so one handed to the wrong setting would show.
  bank->SetMinDistance(11.0f);
  bank->SetMaxDistance(22.0f);
  bank->SetMaxScreenCoverage(33.0f);
  bank->SetBaseBlendFactor(0.5f);
  bank->SetOrientationSmoothing(0.25f);
  s->SetChanged(false);
  s->SetCamBank(bankRef);
  EXPECT_EQ(s->GetMinDistance(), 11.0f);
  EXPECT_EQ(s->GetMaxDistance(), 22.0f);
  EXPECT_EQ(s->GetMaxScreenCoverage(), 33.0f);
  EXPECT_EQ(s->GetBaseBlendFactor(), 0.5f);
  EXPECT_EQ(s->GetOrientationSmoothing(), 0.25f);
  EXPECT_TRUE(s->IsChanged());
  EXPECT_EQ(s->resets, 1);
  EXPECT_EQ(s->GetCamBank(), bank);
  // A null bank only assigns.
  s->SetChanged(false);
  s->SetCamBank(COM_INSTANCE());
  EXPECT_FALSE(s->IsChanged());
  EXPECT_EQ(s->resets, 1);
  // The values of the earlier bank stay in force after the null one.
  EXPECT_EQ(s->GetMinDistance(), 11.0f);
  // The shell's link sets a bank and reads the camera.
  SINT::InstallCameraSystemHooks();
  // The back of m_systems is s, the one system this test makes; the link takes references, not
  // pointers.
  COM_INSTANCE systemRef = m_systems.back();
  SINT::SHELL_CAMERA_LINK::Get().SetBank(systemRef, bankRef);
  EXPECT_EQ(s->GetCamBankHandle(), bankRef);
  EXPECT_EQ(SINT::SHELL_CAMERA_LINK::Get().GetBankKind(bankRef), SINT::CAM_BANK_ABC::KIND_NONE);
  COM_INSTANCE cameraRef;
  NewCamera(cameraRef);
  EXPECT_FALSE(SINT::SHELL_CAMERA_LINK::Get().HasCamera(systemRef));
  SINT::SHELL_CAMERA_LINK::Get().SetCamera(systemRef, cameraRef);
  EXPECT_TRUE(SINT::SHELL_CAMERA_LINK::Get().HasCamera(systemRef));
  EXPECT_EQ(SINT::SHELL_CAMERA_LINK::Get().GetCameraHandle(systemRef), cameraRef);
}

TEST_F(CamSystemTest, ScriptMethodsByNumber) {
  RECORDED_CAM_SYSTEM* s = NewSystem();
  COM_INSTANCE cameraRef, targetRef;
  NewCamera(cameraRef);
  NewTarget(targetRef);
  // Script arguments are 32-bit words, so an object is passed as the raw 32-bit address of its
  // handle and the method receives a pointer to that word.
  const uint32_t cameraWord = P32<COM_HANDLE>(cameraRef.GetHandle()).Raw();
  const uint32_t targetWord = P32<COM_HANDLE>(targetRef.GetHandle()).Raw();
  s->CallMethod(CAM_SYSTEM_ABC::METHOD_SET_CAMERA, &cameraWord, nullptr);
  EXPECT_EQ(s->GetCameraHandle(), cameraRef);
  // A camera is no camera bank: null, warned.
  s->CallMethod(CAM_SYSTEM_ABC::METHOD_SET_CAM_BANK, &cameraWord, nullptr);
  EXPECT_TRUE(s->GetCamBankHandle().IsNull());
  s->CallMethod(CAM_SYSTEM_ABC::METHOD_SET_TARGET, &targetWord, nullptr);
  EXPECT_EQ(s->GetTargetHandle(), targetRef);
  // A word that belongs to no handle. The target set just before is emptied, not kept.
  const uint32_t junk = 0x1234;
  s->CallMethod(CAM_SYSTEM_ABC::METHOD_SET_TARGET, &junk, nullptr);
  EXPECT_FALSE(s->HasTarget());

  // The method constructs its answer in the caller's return slot, so the slot is raw, suitably
  // aligned memory and not a COM_INSTANCE, whose existing value would be overwritten without being
  // released. The destructor then has to be called by hand to give the reference back.
  alignas(COM_INSTANCE) unsigned char slot[sizeof(COM_INSTANCE)];
  s->CallMethod(CAM_SYSTEM_ABC::METHOD_GET_CAMERA, nullptr, slot);
  auto* answered = reinterpret_cast<COM_INSTANCE*>(slot);
  EXPECT_EQ(*answered, cameraRef);
  answered->~COM_INSTANCE();
  // 9 is neither true nor false, so a 0 afterwards must have been written by the method.
  uint8_t flag = 9;
  s->CallMethod(CAM_SYSTEM_ABC::METHOD_IS_CAMERA_ICON, nullptr, &flag);
  EXPECT_EQ(flag, 0);

  // Several arguments lie one after the other: low height first, then high.
  const float heights[2] = {90.0f, 250.0f};
  s->CallMethod(CAM_SYSTEM_ABC::METHOD_SET_TARGET_HEIGHTS, heights, nullptr);
  // Out values are 4-byte script addresses (static data lies low).
  static float low, high;
  const TEST::SCRIPT_MEMORY_BLOCK scriptLow(low), scriptHigh(high);
  low = high = 0.0f;
  // Here the arguments are themselves addresses, through which the method writes its two results.
  const uint32_t outs[2] = {P32<float>(&low).Raw(), P32<float>(&high).Raw()};
  s->CallMethod(CAM_SYSTEM_ABC::METHOD_GET_TARGET_HEIGHTS, outs, nullptr);
  EXPECT_EQ(low, 90.0f);
  EXPECT_EQ(high, 250.0f);
  const struct {
    int32_t set, get;
    float value;
  } floats[] = {{CAM_SYSTEM_ABC::METHOD_SET_BASE_BLEND_FACTOR, CAM_SYSTEM_ABC::METHOD_GET_BASE_BLEND_FACTOR, 0.5f},
                {CAM_SYSTEM_ABC::METHOD_SET_MIN_DISTANCE, CAM_SYSTEM_ABC::METHOD_GET_MIN_DISTANCE, 12.0f},
                {CAM_SYSTEM_ABC::METHOD_SET_MAX_DISTANCE, CAM_SYSTEM_ABC::METHOD_GET_MAX_DISTANCE, 1200.0f},
                {CAM_SYSTEM_ABC::METHOD_SET_ORIENTATION_SMOOTHING,
                 CAM_SYSTEM_ABC::METHOD_GET_ORIENTATION_SMOOTHING, 0.75f}};
  // Sets a value through one method number and reads it back through its partner, which also
  // catches a pair bound to different fields.
  for (const auto& row : floats) {
    s->CallMethod(row.set, &row.value, nullptr);
    float got = 0.0f;
    s->CallMethod(row.get, nullptr, &got);
    EXPECT_EQ(got, row.value) << row.get;
  }
  const int32_t mode = 3;
  s->CallMethod(CAM_SYSTEM_ABC::METHOD_SET_MODE, &mode, nullptr);
  int32_t gotMode = -1;
  s->CallMethod(CAM_SYSTEM_ABC::METHOD_GET_MODE, nullptr, &gotMode);
  EXPECT_EQ(gotMode, 3);
  s->CallMethod(CAM_SYSTEM_ABC::METHOD_TURN_MODE_FORWARD, nullptr, nullptr);
  // One forward turn from mode 3 closes the ring at 0.
  EXPECT_EQ(s->GetMode(), 0);
  s->CallMethod(CAM_SYSTEM_ABC::METHOD_ACTIVATE, nullptr, nullptr);
  s->CallMethod(CAM_SYSTEM_ABC::METHOD_IS_ACTIVE, nullptr, &flag);
  EXPECT_EQ(flag, 1);

  // Method 47 needs no object: every listed system lets its references go.
  RECORDED_CAM_SYSTEM* other = NewSystem();
  other->SetCamera(cameraRef);
  // Looked up on the derived class's descriptor although the method belongs to the base, then
  // called with a null object.
  const METHOD_CALLBACK method = s_recordedCamSystemDescriptor.GetMethodCallback(47);
  ASSERT_NE(method, nullptr);
  method(nullptr, nullptr, nullptr);
  EXPECT_FALSE(s->HasCamera());
  EXPECT_FALSE(other->HasCamera());
  int32_t count = 0;
  const KSERV::SCRIPT_METHOD_SIGNATURE* signatures = CAM_SYSTEM_ABC::GetMethodSignatures(count);
  // Numbers 16 to 49 inclusive are 49 - 16 + 1 = 34 methods.
  ASSERT_EQ(count, 34);
  EXPECT_EQ(signatures[0].number, 16);
  EXPECT_EQ(signatures[count - 1].number, 49);
}

// ---------------------------------------------------------------- the world's player changes

TEST_F(CamSystemTest, TheWorldsPlayerLinkReachesTheListedSystems) {
  // Has to come before Get, so that the reference taken next is the installed link.
  SINT::InstallCameraSystemHooks();
  SINT::WORLD_PLAYER_LINK& link = SINT::WORLD_PLAYER_LINK::Get();
  RECORDED_CAM_SYSTEM* s = NewSystem();
  COM_INSTANCE cameraRef, targetRef;
  NewCamera(cameraRef);
  NewTarget(targetRef)->SetCameraHeights(110.0f, 190.0f);
  // The link addresses systems by their place in the list, and index 0 below is s because nothing
  // else is listed.
  ASSERT_EQ(link.GetCameraSystemCount(), 1);
  link.SetCameraSystemCamera(0, cameraRef);
  EXPECT_EQ(link.GetCameraSystemCamera(0), cameraRef);
  link.SetCameraSystemTarget(0, targetRef);
  EXPECT_EQ(link.GetCameraSystemTarget(0), targetRef);
  EXPECT_EQ(s->GetHighHeight(), 190.0f) << "through SetTarget";
  s->SetChanged(false);
  link.RequestCameraSystemReset(0);
  EXPECT_TRUE(s->IsChanged());
  // The player going away empties the target without anything else.
  const int32_t resets = s->resets;
  link.SetCameraSystemTarget(0, COM_INSTANCE());
  EXPECT_FALSE(s->HasTarget());
  // An empty target given through the link neither resets the system nor changes its heights; 190
  // remains from the last player.
  EXPECT_EQ(s->resets, resets);
  EXPECT_EQ(s->GetHighHeight(), 190.0f);
  // Indexes outside the list answer empty references and take nothing.
  EXPECT_TRUE(link.GetCameraSystemTarget(5).IsNull());
  link.SetCameraSystemCamera(5, cameraRef);
  // One system is listed, so 5 is past the end and -1 before the start. Nothing is checked after
  // these two calls beyond their returning.
  link.RequestCameraSystemReset(-1);
}

}  // namespace
}  // namespace VYN::TEST
