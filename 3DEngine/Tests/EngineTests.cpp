// The engine object's frame (update order, frame time, frame cap, scene and
// present), its roots and script methods, and the display manager's lists,
// deferred deletes and stacks, on a context that records scene calls.
#include <gtest/gtest.h>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/M3D/Moteur3D.h"
#include "3DEngine/Sources/M3D/Moteur3DLinks.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Time/Time.h"
#include "TestKit/Sources/EngineLinkFakes.h"
#include "TestKit/Sources/SteppingTime.h"

namespace VYN::TEST {
namespace {

using M3D::MOTEUR_3D;

// A device-less context that records the scene calls.
class SCENE_CONTEXT : public RENDER_CONTEXT {
 public:
  bool BeginScene() override {
    calls.push_back("BeginScene");
    SetInSceneFlag(beginSucceeds);
    return beginSucceeds;
  }
  void EndScene() override {
    calls.push_back("EndScene");
    SetInSceneFlag(false);
  }
  int32_t Present() override {
    calls.push_back("Present");
    return 0;
  }
  bool IsActive() const override { return active; }
  std::vector<std::string> calls;
  bool beginSucceeds = true;
  bool active = true;
};

float s_frameSeconds = 0.0f;
float FrameSeconds() { return s_frameSeconds; }

class EngineTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    m_time = STEPPING_TIME::Install(0.5f, 1000.0f);
    m_context = new SCENE_CONTEXT;
    RENDER_MANAGER::Create(m_context);
    RENDER_CONTEXT::SetApplicationActiveFlag(true);
    MOTEUR_3D::SetPreviousFrameStart(0.0f);
    MOTEUR_3D::SetFrameSecondsSource(&FrameSeconds);
    DISPLAY_MANAGER::ResetRequestFlags();
  }
  void TearDown() override {
    SetComInstanceReleaseDisabled(true);
    MOTEUR_3D::DeleteInstance();
    SetComInstanceReleaseDisabled(false);
    MOTEUR_3D::SetFrameSecondsSource(nullptr);
    RENDER_MANAGER::Release();
    KCORE::TIME::Release();
    SceneTest::TearDown();
  }
  MOTEUR_3D* Engine() { return MOTEUR_3D::Instance(); }
  COM_INSTANCE Element(float priority) {
    COM_INSTANCE element = NewEntity(2016);
    m_fakes.elements.priorities[element.GetHandle()] = priority;
    return element;
  }
  int32_t Call(int32_t method, void* arguments = nullptr, void* result = nullptr) {
    return MOTEUR_3D::GetDescriptor()->CallMethod(method, Engine(), result, arguments);
  }

  INSTALLED_ENGINE_FAKES m_fakes;
  STEPPING_TIME* m_time = nullptr;
  SCENE_CONTEXT* m_context = nullptr;
};

TEST_F(EngineTest, FrameTimeIsClampedToZeroToThreeSecondsAndManagersRunInOrder) {
  MOTEUR_3D* engine = Engine();
  m_fakes.managers.calls.clear();
  for (float seconds : {-0.5f, 7.0f, 0.25f}) {
    s_frameSeconds = seconds;
    engine->Update();
  }
  EXPECT_EQ(m_fakes.managers.behaviorSeconds, (std::vector<float>{0.0f, 3.0f, 0.25f}));
  const std::vector<std::string> frame(m_fakes.managers.calls.begin(), m_fakes.managers.calls.begin() + 3);
  EXPECT_EQ(frame, (std::vector<std::string>{"UpdateBehaviors", "UpdateInterfaces", "UpdatePhysics"}));

  // Inactive window: nothing advances.
  m_fakes.managers.calls.clear();
  RENDER_CONTEXT::SetApplicationActiveFlag(false);
  m_context->SetMinimized(true);
  engine->Update();
  m_context->SetMinimized(false);
  EXPECT_TRUE(m_fakes.managers.calls.empty());
}

TEST_F(EngineTest, DisplaysFourMillisecondsApartWaitUntilTenAfterTheFirstStart) {
  MOTEUR_3D* engine = Engine();
  engine->Display();
  const float first = MOTEUR_3D::GetPreviousFrameStart();
  EXPECT_EQ(first, 1000.0f) << "the first display never waits";
  m_time->Advance(4.0f - 0.5f);
  engine->Display();
  const float second = MOTEUR_3D::GetPreviousFrameStart();
  EXPECT_GE(second, first + 10.0f);
  EXPECT_LT(second, first + 10.5f);
  EXPECT_EQ(m_context->calls, (std::vector<std::string>{"BeginScene", "EndScene", "Present", "BeginScene",
                                                        "EndScene", "Present"}));
}

TEST_F(EngineTest, AFailedBeginSceneSkipsTheDrawingButStillPresents) {
  MOTEUR_3D* engine = Engine();
  m_context->beginSucceeds = false;
  auto* display = DISPLAY_MANAGER::GetInstance();
  struct PROBE : DISPLAY_MANAGER::DEFERRED_OBJECT {};
  display->DeferDelete(new PROBE);
  engine->Display();
  EXPECT_EQ(m_context->calls, (std::vector<std::string>{"BeginScene", "Present"}));
  EXPECT_EQ(display->GetDeferredDeletes().size(), 1u);
  EXPECT_EQ(display->GetDeferredDeletes()[0].age, 0) << "the display manager did not run";

  // An inactive context neither draws nor presents, nor moves the frame start.
  m_context->calls.clear();
  m_context->active = false;
  const float start = MOTEUR_3D::GetPreviousFrameStart();
  engine->Display();
  EXPECT_TRUE(m_context->calls.empty());
  EXPECT_EQ(MOTEUR_3D::GetPreviousFrameStart(), start);
}

TEST_F(EngineTest, RootsListTwiceAndRemoveTakesTheFirstEntryOnly) {
  MOTEUR_3D* engine = Engine();
  COM_INSTANCE node;
  NewNode(0, &node);
  COM_INSTANCE other;
  NewNode(0, &other);
  const uint32_t word = P32<COM_HANDLE>(node.GetHandle()).Raw();
  Call(MOTEUR_3D::METHOD_ADD_NODE, const_cast<uint32_t*>(&word));
  engine->AddNode(other);
  Call(MOTEUR_3D::METHOD_ADD_NODE, const_cast<uint32_t*>(&word));
  ASSERT_EQ(engine->GetRoots().size(), 3u);
  Call(MOTEUR_3D::METHOD_REMOVE_NODE, const_cast<uint32_t*>(&word));
  ASSERT_EQ(engine->GetRoots().size(), 2u);
  EXPECT_EQ(engine->GetRoots()[0], other);
  EXPECT_EQ(engine->GetRoots()[1], node);
  // A node that is not listed: nothing.
  COM_INSTANCE stranger;
  NewNode(0, &stranger);
  engine->RemoveNode(stranger);
  EXPECT_EQ(engine->GetRoots().size(), 2u);
  // Method 11 is reserved and does nothing.
  EXPECT_EQ(Call(MOTEUR_3D::METHOD_RESERVED_11), 0);
}

TEST_F(EngineTest, SnapshotRestoresMatricesAndReattachesOnlyNodesThatHadAFather) {
  MOTEUR_3D* engine = Engine();
  COM_INSTANCE root, child, loose;
  NODE* rootNode = NewNode(2064, &root);
  NODE* childNode = NewNode(2009, &child);
  NODE* looseNode = NewNode(2009, &loose);
  rootNode->AttachChild(child, false);
  engine->AddNode(root);
  engine->AddNode(loose);
  MATRIX moved = MATRIX::IDENTITY;
  moved.m[3][0] = 5.0f;
  childNode->SetGlobalMatrix(moved);
  engine->SnapshotMeshNodes();
  ASSERT_EQ(engine->GetSnapshotNodes().size(), 3u);
  EXPECT_TRUE(engine->GetSnapshotFathers()[2].IsNull());

  rootNode->RemoveChild(child);
  childNode->SetGlobalMatrix(MATRIX::IDENTITY);
  MATRIX elsewhere = MATRIX::IDENTITY;
  elsewhere.m[3][1] = 9.0f;
  looseNode->SetGlobalMatrix(elsewhere);
  EXPECT_EQ(engine->RestoreMeshNodes(), 3);
  EXPECT_EQ(childNode->GetFatherNode(), rootNode);
  EXPECT_EQ(childNode->GetGlobalMatrix().m[3][0], 5.0f);
  EXPECT_EQ(looseNode->GetFatherNode(), nullptr);
  EXPECT_EQ(looseNode->GetGlobalMatrix().m[3][1], 0.0f);
  engine->ClearSnapshot();
  EXPECT_TRUE(engine->GetSnapshotNodes().empty());
}

TEST_F(EngineTest, ConstructionRegistersBothPassesAndDestructionLeavesThem) {
  m_fakes.managers.calls.clear();
  MOTEUR_3D* engine = Engine();
  EXPECT_EQ(m_fakes.managers.calls,
            (std::vector<std::string>{"CreateBehaviorManager", "CreateInterfaceManager", "CreatePhysicManager",
                                      "CreateCollisionManager"}));
  bool first = false, second = false;
  for (int32_t i = 0; i < GetUpdateModuleCount(); ++i)
    first |= GetUpdateModule(i)->object == engine && GetUpdateModulePriority(i) == 2000;
  for (int32_t i = 0; i < GetUpdateModule2Count(); ++i)
    second |= GetUpdateModule2(i)->object == engine && GetUpdateModule2Priority(i) == 2000;
  EXPECT_TRUE(first && second);
  EXPECT_NE(DISPLAY_MANAGER::GetInstancePointer(), nullptr);
  m_fakes.managers.calls.clear();
  SetComInstanceReleaseDisabled(true);
  MOTEUR_3D::DeleteInstance();
  SetComInstanceReleaseDisabled(false);
  EXPECT_EQ(m_fakes.managers.calls,
            (std::vector<std::string>{"DeleteBehaviorManager", "DeletePhysicManager", "DeleteInterfaceManager"}));
  EXPECT_EQ(DISPLAY_MANAGER::GetInstancePointer(), nullptr);
  for (int32_t i = 0; i < GetUpdateModule2Count(); ++i) EXPECT_NE(GetUpdateModule2(i)->object, engine);
}

TEST_F(EngineTest, DisplayablesGoByDescendingPriorityEqualOnesInArrivalOrder) {
  Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  const COM_INSTANCE a = Element(5), b = Element(9), c = Element(5), d = Element(1);
  for (const COM_INSTANCE& e : {a, b, c, d}) display->AddDisplayable(e, true);
  EXPECT_EQ(display->GetUnderInterfaces(), (std::vector<COM_INSTANCE>{b, a, c, d}));
  // Adding a listed element moves it (here to the over-interface list).
  m_fakes.elements.overOnly[a.GetHandle()] = true;
  display->AddDisplayable(a, true);
  EXPECT_EQ(display->GetUnderInterfaces(), (std::vector<COM_INSTANCE>{b, c, d}));
  EXPECT_EQ(display->GetOverInterfaces(), (std::vector<COM_INSTANCE>{a}));
  EXPECT_FALSE(display->RemoveOverlay(a));
  // Area 73 marks the element dirty.
  m_fakes.game.area1 = 73;
  display->AddDisplayable(d, false);
  EXPECT_EQ(m_fakes.elements.dirtied[d.GetHandle()], 1);
  // Non-persistent elements leave both lists.
  m_fakes.elements.persistent[c.GetHandle()] = true;
  display->RemoveNonPersistent();
  EXPECT_EQ(display->GetUnderInterfaces(), (std::vector<COM_INSTANCE>{c}));
  EXPECT_TRUE(display->GetOverInterfaces().empty());
}

TEST_F(EngineTest, ADeferredDeleteSurvivesOneDisplayAndGoesAtTheNext) {
  Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  static int32_t s_deleted = 0;
  s_deleted = 0;
  struct COUNTED : DISPLAY_MANAGER::DEFERRED_OBJECT {
    ~COUNTED() override { ++s_deleted; }
  };
  display->DeferDelete(new COUNTED);
  display->DeferDelete(nullptr);
  display->Display();
  EXPECT_EQ(s_deleted, 0);
  display->Display();
  EXPECT_EQ(s_deleted, 1);
  EXPECT_TRUE(display->GetDeferredDeletes().empty());
  display->DeferDelete(new COUNTED);
  display->FlushDeferredDeletes();
  EXPECT_EQ(s_deleted, 2);
  // With display disabled nothing changes, not even the ages.
  display->DeferDelete(new COUNTED);
  display->SetDisplayEnabled(false);
  display->Display();
  EXPECT_EQ(display->GetDeferredDeletes()[0].age, 0);
  display->SetDisplayEnabled(true);
}

TEST_F(EngineTest, CullingPushesAndPopsTrackTheFirstActiveList) {
  Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  display->PushCullingVolumes(0);
  display->PushCullingVolumes(1);
  EXPECT_EQ(display->GetFirstActiveCullingList(), 1);
  display->PushCullingVolumes(0);
  int volume = 0;
  display->AddCullingVolume(&volume);
  EXPECT_EQ(display->GetCullingList(2).size(), 1u);
  display->PopCullingVolumes(0);
  EXPECT_EQ(display->GetFirstActiveCullingList(), 1);
  display->PopCullingVolumes(1);
  EXPECT_EQ(display->GetFirstActiveCullingList(), 0);
  EXPECT_EQ(display->GetCullingListCount(), 1);
  display->PopCullingVolumes(0);
  display->PopCullingVolumes(1);  // an empty stack: nothing
  EXPECT_EQ(display->GetCullingListCount(), 0);

  int a = 0, b = 0;
  EXPECT_EQ(display->GetTopRenderRecord(), nullptr);
  display->PushRenderRecord(&a);
  display->PushRenderRecord(&b);
  EXPECT_EQ(display->GetTopRenderRecord(), &b);
  display->PopRenderRecord();
  EXPECT_EQ(display->GetTopRenderRecord(), &a);
}

TEST_F(EngineTest, MarkedAndPhysicalListsHoldEachHandleOnce) {
  Engine();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  COM_INSTANCE node;
  NODE* n = NewNode(0, &node);
  display->AddMarkedNode(node);
  display->AddMarkedNode(node);
  EXPECT_EQ(display->GetMarkedNodes().size(), 1u);
  n->SetFlags(n->GetFlags() | DISPLAY_MANAGER::NODE_DISPLAYED_IN_PASS);
  display->ClearNodeDisplayFlags();
  EXPECT_FALSE(n->HasFlag(DISPLAY_MANAGER::NODE_DISPLAYED_IN_PASS));
  display->RemoveMarkedNode(node);
  EXPECT_TRUE(display->GetMarkedNodes().empty());
  display->AddPhysicalEntity(node);
  display->AddPhysicalEntity(node);
  EXPECT_EQ(display->GetPhysicalEntities().size(), 1u);
}

}  // namespace
}  // namespace VYN::TEST

namespace VYN::TEST {
namespace {

// The engine as the application starts, draws and stops it, on the recording
// device: an empty frame is a scene begun, ended and presented.
TEST(EngineLinkTest, TheApplicationLinkDrawsAnEmptyFrameAndStopsCleanly) {
  INSTALLED_ENGINE_FAKES fakes;
  RENDER_TEST_CONTEXT context;
  ASSERT_TRUE(context.IsOpen());
  M3D::ENGINE_3D_APPLICATION_LINK link;
  link.SetShadows(false);
  link.SelectResolution(0);
  link.DisplayStep();
  link.Create();
  ASSERT_NE(M3D::MOTEUR_3D::GetInstancePointer(), nullptr);
  M3D::MOTEUR_3D::SetPreviousFrameStart(0.0f);
  context.DeviceLog().clear();
  link.DisplayFrame();
  std::vector<std::string> scene;
  for (const std::string& line : context.DeviceLog())
    if (line == "BeginScene" || line == "EndScene" || line == "Present") scene.push_back(line);
  EXPECT_EQ(scene, (std::vector<std::string>{"BeginScene", "EndScene", "Present"}));

  // The script machine's restart reaches the engine.
  M3D::ENGINE_RESTART_HOOKS hooks;
  static int32_t s_gone = 0;
  s_gone = 0;
  struct GONE : DISPLAY_MANAGER::DEFERRED_OBJECT {
    ~GONE() override { ++s_gone; }
  };
  DISPLAY_MANAGER::GetInstance()->DeferDelete(new GONE);
  hooks.PurgeBehaviors();
  hooks.FlushDeferredDeletions();
  EXPECT_EQ(s_gone, 1);
  EXPECT_EQ(fakes.managers.calls.back(), "PurgeBehaviors");

  link.Delete();
  link.ShutdownHook();
  EXPECT_EQ(M3D::MOTEUR_3D::GetInstancePointer(), nullptr);
  EXPECT_EQ(DISPLAY_MANAGER::GetInstancePointer(), nullptr);
}

}  // namespace
}  // namespace VYN::TEST
