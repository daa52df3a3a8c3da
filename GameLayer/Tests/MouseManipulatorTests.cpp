// The mouse manipulator on a real scene: a target in a zone seen by a
// script camera through a script viewport, the cursor turned into pick rays
// by the real viewport, the handles drawn on real primitive sets. Presses on
// and off the handles, the right button's modes, move and turn drags with
// their observer calls, the per-frame list, the script methods, the stored
// image through a databank, and the debug viewer's link on a real shell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceLinks.h"
#include "3DEngine/Sources/SceneGraph/Entities/PrimitiveSet/PrimitiveSet.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "DebugViewer/Sources/Viewer/ViewerGameLink.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Manipulator/MouseManipulator.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "Platform/Sources/Desktop.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "TestKit/Sources/ScriptedInput.h"

namespace VYN::TEST {
namespace {

using SINT::MOUSE_MANIPULATOR;
using SINT::SCRIPT_CAMERA;
using SINT::SCRIPT_PRIMITIVE_SET;
using SINT::SCRIPT_VIEWPORT;
using MM = MOUSE_MANIPULATOR;

// Every notification as a line.
class RECORDING_OBSERVER : public STOOLS::MOUSE_MANIPULATOR_INTERFACE_ABC {
 public:
  void OnMoved(const POINT3D& p) override {
    calls.push_back("moved");
    positions.push_back(p);
    if (onMoved) onMoved();
  }
  void OnMoveEnd(const POINT3D& p) override {
    calls.push_back("move end");
    positions.push_back(p);
  }
  void OnRotated() override { calls.push_back("rotated"); }
  void OnEnabled() override { calls.push_back("enabled"); }

  std::vector<std::string> calls;
  std::vector<VECTOR> positions;
  std::function<void()> onMoved;
};

bool IsFinite(const MATRIX& m) {
  for (const auto& row : m.m)
    for (float v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

class MouseManipulatorTest : public DATABANK_TEST {
 public:
  // The camera looks at the origin from above and in front, so that the
  // ground (y = 0) and the upright plane z = 0 both face it.
  static constexpr float kEyeY = 200.0f;
  static constexpr float kEyeZ = 300.0f;

  void SetUp() override {
    DATABANK_TEST::SetUp();
    static const bool initialised = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    SINT::InstallScriptEntityHooks();
    M3D::IHM_ELEMENTS::Install(&M3D::IHM_ELEMENTS_2D::Instance());
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>(Options());
    ASSERT_TRUE(m_screen->IsOpen());
    // The cursor is read only while the application is active.
    m_wasActive = RENDER_CONTEXT::GetApplicationActiveFlag();
    RENDER_CONTEXT::SetApplicationActiveFlag(true);
    BuildScene();
  }
  void TearDown() override {
    PLATFORM::SetCursorPosition(0, 0);
    RENDER_CONTEXT::SetApplicationActiveFlag(m_wasActive);
    m_manipulator.Clear();
    m_others.clear();
    if (!m_zone.IsNull()) {
      M3D::NODE* zone = M3D::NODE::From(m_zone);
      zone->RemoveChild(SCRIPT_CAMERA::From(m_camera)->GetNodeHandle());
      zone->RemoveChild(SCRIPT_PRIMITIVE_SET::From(m_target)->GetNodeHandle());
    }
    if (DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer()) display->SetCurrentViewport(COM_INSTANCE());
    m_viewport.Clear();
    m_camera.Clear();
    m_target.Clear();
    m_zone.Clear();
    SINT::ClearMouseManipulatorList();
    SINT::UninstallMouseManipulators();
    if (m_screen != nullptr && m_screen->Context() != nullptr) m_screen->Context()->SetShader(nullptr);
    m_screen.reset();
    M3D::IHM_ELEMENTS::Install(nullptr);
    SINT::UninstallScriptEntityHooks();
    UnloadEverything();
    DATABANK_TEST::TearDown();
  }
  virtual RENDER_TEST_CONTEXT::OPTIONS Options() { return RENDER_TEST_CONTEXT::OPTIONS{}; }

  void BuildScene() {
    m_zone = COM_INSTANCE(M3D::NODE::GetClassDescriptor()->CreateInstance());
    COM_INSTANCE zone(M3D::ZONE::GetClassDescriptor()->CreateInstance());
    dynamic_cast<M3D::ZONE*>(zone.GetCommunicator(0))->SetBox(KCORE::AABB(-1000, -1000, -1000, 1000, 1000, 1000));
    M3D::NODE::From(m_zone)->SetEntityReference(zone);
    m_camera = SCRIPT_CAMERA::Create();
    M3D::NODE* eye = SCRIPT_CAMERA::From(m_camera)->GetNode();
    ASSERT_TRUE(M3D::NODE::From(m_zone)->AttachChild(SCRIPT_CAMERA::From(m_camera)->GetNodeHandle(), false));
    MATRIX frame = MATRIX::IDENTITY;
    frame.SetTranslation(VECTOR(0.0f, kEyeY, kEyeZ));
    frame.LookAt(VECTOR(0.0f, 0.0f, 0.0f), false);
    eye->SetGlobalMatrix(frame);
    m_viewport = SCRIPT_VIEWPORT::Create();
    SCRIPT_VIEWPORT::From(m_viewport)->SetCamera(m_camera);
    // The target: an entity at the origin whose node lets the rays down.
    m_target = SCRIPT_PRIMITIVE_SET::Create();
    ASSERT_TRUE(M3D::NODE::From(m_zone)->AttachChild(SCRIPT_PRIMITIVE_SET::From(m_target)->GetNodeHandle(), false));
    m_manipulator = MM::Create();
    MM* m = Manipulator();
    ASSERT_NE(m, nullptr);
    m->AttachTo(m_target);
    m->SetPickRoot(m_zone);
    m->SetViewport(m_viewport);
    m->SetInterface(&m_observer);
  }

  MM* Manipulator() const { return MM::From(m_manipulator); }
  M3D::VIEWPORT* Engine() const { return SCRIPT_VIEWPORT::From(m_viewport)->GetViewport(); }
  M3D::NODE* TargetNode() const { return SCRIPT_PRIMITIVE_SET::From(m_target)->GetNode(); }
  VECTOR TargetPosition() const { return TargetNode()->GetGlobalPosition(); }
  M3D::PRIMITIVE_SET* Shapes(int32_t axis) const {
    return SCRIPT_PRIMITIVE_SET::From(Manipulator()->GetDrawing(axis))->GetPrimitiveSet();
  }
  // Enabled, with its handles drawn.
  void Ready() {
    Manipulator()->Enable();
    Manipulator()->Update();
    m_observer.calls.clear();
  }

  // The screen pixel whose pick ray passes nearest the point.
  void CursorAt(const VECTOR& point) {
    int32_t x0 = 0, y0 = 0;
    Engine()->ScreenToViewport(0, 0, &x0, &y0);
    const auto miss = [&](int32_t dx, int32_t dy) {
      const RAY ray = Engine()->ComputePickRay(dx, dy);
      const VECTOR to = point - ray.origin;
      return (to - ray.direction * to.Dot(ray.direction)).GetLength();
    };
    int32_t bestX = 0, bestY = 0;
    float best = miss(0, 0);
    for (int32_t dy = -236; dy <= 236; dy += 8)
      for (int32_t dx = -316; dx <= 316; dx += 8)
        if (const float m = miss(dx, dy); m < best) {
          best = m;
          bestX = dx;
          bestY = dy;
        }
    const int32_t cx = bestX, cy = bestY;
    for (int32_t dy = cy - 8; dy <= cy + 8; ++dy)
      for (int32_t dx = cx - 8; dx <= cx + 8; ++dx)
        if (const float m = miss(dx, dy); m < best) {
          best = m;
          bestX = dx;
          bestY = dy;
        }
    ASSERT_LT(best, 1.0f) << "no pixel sees the point";
    PLATFORM::SetCursorPosition(bestX - x0, y0 - bestY);
  }
  // The cursor on the point, then a motion that picks the drag plane.
  void MoveTo(const VECTOR& point) {
    CursorAt(point);
    Manipulator()->OnMoveX(1);
  }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
  COM_INSTANCE m_zone;
  COM_INSTANCE m_camera;
  COM_INSTANCE m_viewport;
  COM_INSTANCE m_target;
  COM_INSTANCE m_manipulator;
  std::vector<COM_INSTANCE> m_others;
  RECORDING_OBSERVER m_observer;
  bool m_wasActive = false;
};

// ---------------------------------------------------------------- presses

TEST_F(MouseManipulatorTest, APressPicksTheHandleOfTheAxisUnderTheCursor) {
  Ready();
  ASSERT_TRUE(m_observer.calls.empty());
  struct CASE {
    VECTOR point;
    int32_t axis;
  } const cases[] = {
      {VECTOR(30.0f, 0.0f, 0.0f), MM::AXIS_X},
      {VECTOR(0.0f, 30.0f, 0.0f), MM::AXIS_Y},
      {VECTOR(0.0f, 0.0f, 30.0f), MM::AXIS_Z},
  };
  for (const CASE& c : cases) {
    CursorAt(c.point);
    Manipulator()->OnPress(MM::BUTTON_LEFT);
    EXPECT_TRUE(Manipulator()->IsDragging()) << c.axis;
    EXPECT_EQ(Manipulator()->GetAxes(), c.axis);
    EXPECT_EQ(Manipulator()->GetPickedNode().GetHandle(),
              SCRIPT_PRIMITIVE_SET::From(Manipulator()->GetDrawing(c.axis))->GetNodeHandle().GetHandle());
    // The first pick's point (on the handle's pick box) is the drag origin.
    EXPECT_NEAR((Manipulator()->GetDragOrigin() - c.point).GetLength(), 0.0f, 3.5f) << c.axis;
    EXPECT_FALSE(Manipulator()->IsFirstPick());
    // One drag plane, through the target: the ground for X and Z, the
    // upright z = 0 for Y.
    ASSERT_EQ(Engine()->GetPickPlanes().size(), 1u);
    const PLANE& plane = Engine()->GetPickPlanes()[0];
    EXPECT_EQ(plane.GetNormal().y, c.axis == MM::AXIS_Y ? 0.0f : 1.0f);
    EXPECT_EQ(plane.GetNormal().z, c.axis == MM::AXIS_Y ? 1.0f : 0.0f);
    EXPECT_EQ(plane.d, 0.0f);
    Manipulator()->OnRelease(MM::BUTTON_LEFT);
    EXPECT_FALSE(Manipulator()->IsDragging());
    EXPECT_TRUE(Manipulator()->IsFirstPick());
    Manipulator()->Update();
    EXPECT_EQ(Manipulator()->GetAxes(), MM::AXES_ALL);
  }
}

TEST_F(MouseManipulatorTest, APressOffTheHandlesStartsNoDrag) {
  Ready();
  struct CASE {
    const char* name;
    std::function<void(MouseManipulatorTest&)> arrange;
  } const cases[] = {
      {"empty space", [](MouseManipulatorTest& t) { t.CursorAt(VECTOR(-120.0f, 0.0f, 60.0f)); }},
      {"outside the viewport", [](MouseManipulatorTest&) { PLATFORM::SetCursorPosition(-50, -50); }},
      {"on the target itself, which is no handle",
       [](MouseManipulatorTest& t) {
         SCRIPT_PRIMITIVE_SET::From(t.m_target)->AddBox(VECTOR(-150, -10, -10), VECTOR(-100, 10, 10), COLOR(0xFFFFFFFF),
                                                          true);
         t.CursorAt(VECTOR(-125.0f, 0.0f, 10.0f));
       }},
      {"no pick root",
       [](MouseManipulatorTest& t) {
         t.CursorAt(VECTOR(30.0f, 0.0f, 0.0f));
         t.Manipulator()->SetPickRoot(COM_INSTANCE());
       }},
      {"no viewport",
       [](MouseManipulatorTest& t) {
         t.CursorAt(VECTOR(30.0f, 0.0f, 0.0f));
         t.Manipulator()->SetViewport(COM_INSTANCE());
       }},
      {"disabled",
       [](MouseManipulatorTest& t) {
         t.CursorAt(VECTOR(30.0f, 0.0f, 0.0f));
         t.Manipulator()->Disable();
       }},
  };
  for (const CASE& c : cases) {
    Manipulator()->SetPickRoot(m_zone);
    Manipulator()->SetViewport(m_viewport);
    Manipulator()->Enable();
    c.arrange(*this);
    Manipulator()->OnPress(MM::BUTTON_LEFT);
    EXPECT_FALSE(Manipulator()->IsDragging()) << c.name;
    EXPECT_TRUE(Manipulator()->GetPickedNode().IsNull()) << c.name;
    EXPECT_EQ(Manipulator()->GetAxes(), MM::AXES_ALL) << c.name;
    EXPECT_TRUE(Manipulator()->IsFirstPick()) << c.name;
    // Nothing moves when the frame runs and the mouse goes on.
    Manipulator()->SetViewport(m_viewport);
    Manipulator()->OnMoveX(3);
    Manipulator()->Update();
    EXPECT_EQ(TargetPosition().x, 0.0f) << c.name;
    EXPECT_EQ(TargetPosition().z, 0.0f) << c.name;
  }
}

TEST_F(MouseManipulatorTest, TheRightButtonSwitchesAmongTheAllowedModes) {
  struct CASE {
    int32_t allowed;
    std::vector<int32_t> modes;  // after each right press, from mode 1
  } const cases[] = {
      {MM::MODE_MOVE, {1, 1, 1}},
      {MM::MODE_MOVE | MM::MODE_BOXES | MM::MODE_ROTATE, {2, 4, 1, 2}},
      {MM::MODE_MOVE | MM::MODE_ROTATE, {4, 1, 4}},
      {MM::MODE_MOVE | MM::MODE_BOXES, {2, 1, 2}},
  };
  for (const CASE& c : cases) {
    COM_INSTANCE other = MM::Create();
    m_others.push_back(other);
    MM* m = MM::From(other);
    ASSERT_EQ(m->GetAllowedModes(), MM::MODE_MOVE);
    m->AllowModes(c.allowed);
    m->Enable();
    std::vector<int32_t> seen;
    for (size_t i = 0; i < c.modes.size(); ++i) {
      m->OnPress(MM::BUTTON_RIGHT);
      seen.push_back(m->GetMode());
    }
    EXPECT_EQ(seen, c.modes) << "allowed " << c.allowed;
  }
  // Disabled, and other buttons: nothing.
  MM* m = Manipulator();
  m->AllowModes(MM::MODE_ROTATE);
  m->OnPress(MM::BUTTON_RIGHT);
  EXPECT_EQ(m->GetMode(), MM::MODE_MOVE);
  m->Enable();
  m->OnPress(2);
  m->OnPress(3);
  EXPECT_EQ(m->GetMode(), MM::MODE_MOVE);
}

TEST_F(MouseManipulatorTest, TheMousesButtonsReachItThroughTheInputService) {
  SCRIPTED_INPUT_DEVICE script;
  SINT::INPUT_MANAGER::Instance();
  KSERV::INPUT::SetDeviceListFactory(nullptr);
  KSERV::INPUT::DeleteInstance();
  ASSERT_TRUE(KSERV::INPUT::Instance()->Init());
  ASSERT_EQ(SINT::INPUT_MANAGER::GetNbMice(), 1);
  // The fixture's manipulator, made before there was a mouse, hears nothing
  // and leaves the target to the one bound now.
  Manipulator()->Detach();
  {
    COM_INSTANCE bound = MM::Create();
    MM* m = MM::From(bound);
    // The test's window never has the focus: delivered whatever the window.
    ASSERT_NE(m->GetObserver(), nullptr);
    m->GetObserver()->SetMode(0);
    m->AttachTo(m_target);
    m->SetPickRoot(m_zone);
    m->SetViewport(m_viewport);
    m->AllowModes(MM::MODE_ROTATE);
    m->Enable();
    m->Update();
    CursorAt(VECTOR(30.0f, 0.0f, 0.0f));
    script.MouseButton(MM::BUTTON_LEFT, true);
    KSERV::INPUT::Instance()->Update();
    EXPECT_TRUE(m->IsDragging());
    EXPECT_EQ(m->GetAxes(), MM::AXIS_X);
    EXPECT_FALSE(Manipulator()->IsDragging());
    script.MouseButton(MM::BUTTON_LEFT, false);
    script.MouseButton(MM::BUTTON_RIGHT, true);
    KSERV::INPUT::Instance()->Update();
    EXPECT_FALSE(m->IsDragging());
    EXPECT_EQ(m->GetMode(), MM::MODE_ROTATE);
    EXPECT_EQ(Manipulator()->GetMode(), MM::MODE_MOVE);
  }
  KSERV::INPUT::DeleteInstance();
  SINT::INPUT_MANAGER::DeleteInstance();
}

// ---------------------------------------------------------------- moving

TEST_F(MouseManipulatorTest, AMoveDragFollowsTheCursorAlongTheHandlesAxisOnly) {
  Ready();
  struct CASE {
    int32_t axis;
    VECTOR grab;
    VECTOR to;
  } const cases[] = {
      {MM::AXIS_X, VECTOR(30.0f, 0.0f, 0.0f), VECTOR(70.0f, 0.0f, 20.0f)},
      {MM::AXIS_Y, VECTOR(0.0f, 30.0f, 0.0f), VECTOR(25.0f, 60.0f, 0.0f)},
      {MM::AXIS_Z, VECTOR(0.0f, 0.0f, 30.0f), VECTOR(-15.0f, 0.0f, 80.0f)},
  };
  for (const CASE& c : cases) {
    const VECTOR start = TargetPosition();
    m_observer.calls.clear();
    m_observer.positions.clear();
    CursorAt(start + c.grab);
    Manipulator()->OnPress(MM::BUTTON_LEFT);
    ASSERT_EQ(Manipulator()->GetAxes(), c.axis);
    // Where the press met the handle (the arrow's line or its head).
    const VECTOR grabbed = Manipulator()->GetDragOrigin();
    EXPECT_LT((grabbed - (start + c.grab)).GetLength(), 20.0f);
    MoveTo(start + c.to);
    ASSERT_NE(Manipulator()->GetPick(), nullptr);
    SINT::UpdateMouseManipulators();
    EXPECT_EQ(Manipulator()->GetPick(), nullptr);
    const VECTOR moved = TargetPosition() - start;
    const VECTOR went = start + c.to - grabbed;
    const VECTOR expected(c.axis == MM::AXIS_X ? went.x : 0.0f, c.axis == MM::AXIS_Y ? went.y : 0.0f,
                          c.axis == MM::AXIS_Z ? went.z : 0.0f);
    // Along the axis by what the cursor went from the grab; not at all
    // across it.
    EXPECT_NEAR(moved.x, expected.x, 1.5f) << c.axis;
    EXPECT_NEAR(moved.y, expected.y, 1.5f) << c.axis;
    EXPECT_NEAR(moved.z, expected.z, 1.5f) << c.axis;
    EXPECT_GT(moved.GetLength(), 20.0f) << c.axis;
    if (c.axis != MM::AXIS_X) EXPECT_EQ(moved.x, 0.0f);
    if (c.axis != MM::AXIS_Y) EXPECT_EQ(moved.y, 0.0f);
    if (c.axis != MM::AXIS_Z) EXPECT_EQ(moved.z, 0.0f);
    // A frame without a new motion moves nothing.
    const VECTOR after = TargetPosition();
    SINT::UpdateMouseManipulators();
    EXPECT_EQ((TargetPosition() - after).GetLength(), 0.0f);
    // Only the dragged axis is drawn while dragging, at the target.
    EXPECT_FALSE(Shapes(c.axis)->GetLines().empty());
    for (int32_t other : {MM::AXIS_X, MM::AXIS_Y, MM::AXIS_Z})
      if (other != c.axis) EXPECT_TRUE(Shapes(other)->GetLines().empty()) << other;
    M3D::NODE* drawn = SCRIPT_PRIMITIVE_SET::From(Manipulator()->GetDrawing(c.axis))->GetNode();
    EXPECT_EQ((drawn->GetGlobalPosition() - TargetPosition()).GetLength(), 0.0f);

    Manipulator()->OnRelease(MM::BUTTON_LEFT);
    ASSERT_EQ(m_observer.calls, (std::vector<std::string>{"moved", "move end"}));
    EXPECT_EQ((m_observer.positions[0] - after).GetLength(), 0.0f);
    EXPECT_EQ((m_observer.positions[1] - TargetPosition()).GetLength(), 0.0f);
    EXPECT_EQ(Manipulator()->GetMoveX(), 0);
    SINT::UpdateMouseManipulators();
  }
}

// A pick that hovering left on an earlier drag's plane is not where the
// next drag starts: the grabbed point of the handle stays under the cursor.
TEST_F(MouseManipulatorTest, APickLeftFromHoveringIsNoDragsOrigin) {
  Ready();
  const VECTOR start = TargetPosition();
  // A drag on Y leaves the upright plane z = 0 in the viewport.
  CursorAt(start + VECTOR(0.0f, 30.0f, 0.0f));
  Manipulator()->OnPress(MM::BUTTON_LEFT);
  ASSERT_EQ(Manipulator()->GetAxes(), MM::AXIS_Y);
  Manipulator()->OnRelease(MM::BUTTON_LEFT);
  SINT::UpdateMouseManipulators();
  // Hovering over the Z handle picks that plane far behind the handle.
  const VECTOR handle = start + VECTOR(0.0f, 0.0f, 30.0f);
  MoveTo(handle);
  ASSERT_NE(Manipulator()->GetPick(), nullptr);
  ASSERT_GT((Manipulator()->GetPick()->point - handle).GetLength(), 20.0f);
  Manipulator()->OnPress(MM::BUTTON_LEFT);
  ASSERT_EQ(Manipulator()->GetAxes(), MM::AXIS_Z);
  const VECTOR grabbed = Manipulator()->GetDragOrigin();
  EXPECT_LT((grabbed - handle).GetLength(), 20.0f) << "the handle's hit is the origin";
  // The first frame without a motion moves nothing; then the target goes as
  // far as the cursor went from the grab.
  SINT::UpdateMouseManipulators();
  EXPECT_EQ((TargetPosition() - start).GetLength(), 0.0f);
  MoveTo(start + VECTOR(0.0f, 0.0f, 80.0f));
  SINT::UpdateMouseManipulators();
  const VECTOR moved = TargetPosition() - start;
  EXPECT_NEAR(moved.z, start.z + 80.0f - grabbed.z, 1.5f);
  EXPECT_EQ(moved.x, 0.0f);
  EXPECT_EQ(moved.y, 0.0f);
  Manipulator()->OnRelease(MM::BUTTON_LEFT);
}

// The drawings show through the viewport's handle list: an enabled
// manipulator's update puts them there once (again after the list was
// emptied), and disabling, another viewport or its end takes them out.
TEST_F(MouseManipulatorTest, TheDrawingsShowThroughTheViewportsHandleList) {
  const auto listed = [this](const COM_INSTANCE& viewport) {
    int32_t count = 0;
    for (const COM_INSTANCE& handle : SCRIPT_VIEWPORT::From(viewport)->GetViewport()->GetCameraHandles())
      for (int32_t axis : {MM::AXIS_X, MM::AXIS_Y, MM::AXIS_Z})
        if (handle.GetHandle() ==
            SCRIPT_PRIMITIVE_SET::From(Manipulator()->GetDrawing(axis))->GetNodeHandle().GetHandle())
          ++count;
    return count;
  };
  EXPECT_EQ(listed(m_viewport), 0);
  Ready();
  EXPECT_EQ(listed(m_viewport), 3);
  SINT::UpdateMouseManipulators();
  EXPECT_EQ(listed(m_viewport), 3);
  EXPECT_EQ(Engine()->GetCameraHandles().size(), 3u);
  // A camera system's HideDebug empties the list: the next frame restores them.
  Engine()->ClearCameraHandles();
  SINT::UpdateMouseManipulators();
  EXPECT_EQ(listed(m_viewport), 3);
  Manipulator()->Disable();
  EXPECT_EQ(listed(m_viewport), 0);
  Manipulator()->Enable();
  SINT::UpdateMouseManipulators();
  EXPECT_EQ(listed(m_viewport), 3);
  // Another viewport takes them.
  COM_INSTANCE other = SCRIPT_VIEWPORT::Create();
  m_others.push_back(other);
  Manipulator()->SetViewport(other);
  EXPECT_EQ(listed(m_viewport), 0);
  SINT::UpdateMouseManipulators();
  EXPECT_EQ(listed(other), 3);
  // The manipulator's end takes them out.
  M3D::VIEWPORT* engine = SCRIPT_VIEWPORT::From(other)->GetViewport();
  ASSERT_EQ(engine->GetCameraHandles().size(), 3u);
  m_manipulator.Clear();
  EXPECT_TRUE(engine->GetCameraHandles().empty());
}

TEST_F(MouseManipulatorTest, TheHandlesAreDrawnInTheAxisColoursForEachMode) {
  Ready();
  Manipulator()->AllowModes(MM::MODE_BOXES | MM::MODE_ROTATE);
  const COLOR colours[3] = {COLOR(255, 255, 0, 0), COLOR(255, 0, 255, 0), COLOR(255, 0, 0, 255)};
  const int32_t axes[3] = {MM::AXIS_X, MM::AXIS_Y, MM::AXIS_Z};
  struct CASE {
    int32_t mode;
    size_t lines;      // per axis
    size_t triangles;  // per axis
  } const cases[] = {
      // A line and a 24-segment cone (two triangles a segment).
      {MM::MODE_MOVE, 1, 48},
      // A line and a box (twelve triangles).
      {MM::MODE_BOXES, 1, 12},
      // A 50-segment circle, then the move handles of every axis.
      {MM::MODE_ROTATE, 51, 48},
  };
  for (const CASE& c : cases) {
    while (Manipulator()->GetMode() != c.mode) Manipulator()->OnPress(MM::BUTTON_RIGHT);
    Manipulator()->Update();
    for (int32_t i = 0; i < 3; ++i) {
      M3D::PRIMITIVE_SET* set = Shapes(axes[i]);
      ASSERT_EQ(set->GetLines().size(), c.lines) << c.mode << " axis " << axes[i];
      EXPECT_EQ(set->GetTriangles().size(), c.triangles) << c.mode << " axis " << axes[i];
      for (COLOR colour : set->GetLineColors()) EXPECT_EQ(colour.value, colours[i].value);
      for (COLOR colour : set->GetTriangleColors()) EXPECT_EQ(colour.value, colours[i].value);
      EXPECT_FALSE(set->GetPickTriangles().empty());
    }
  }
  // Disabled: the update clears them, and the list no longer updates it.
  Manipulator()->Disable();
  Manipulator()->Update();
  EXPECT_TRUE(Shapes(MM::AXIS_X)->GetLines().empty());
  Manipulator()->Enable();
  Manipulator()->Disable();
  SINT::UpdateMouseManipulators();
  EXPECT_TRUE(Shapes(MM::AXIS_X)->GetLines().empty());
}

// ---------------------------------------------------------------- turning

class MouseManipulatorTurnTest : public MouseManipulatorTest {
 public:
  // Rotate mode, a drag started on the axis's circle at the point.
  void GrabCircleAt(int32_t axis, const VECTOR& point) {
    Manipulator()->AllowModes(MM::MODE_ROTATE);
    Ready();
    Manipulator()->OnPress(MM::BUTTON_RIGHT);
    ASSERT_EQ(Manipulator()->GetMode(), MM::MODE_ROTATE);
    Manipulator()->Update();
    CursorAt(point);
    Manipulator()->OnPress(MM::BUTTON_LEFT);
    ASSERT_EQ(Manipulator()->GetAxes(), axis);
    ASSERT_EQ(Engine()->GetPickPlanes().size(), 1u);
    m_observer.calls.clear();
  }
  void GrabZCircleAt(const VECTOR& point) { GrabCircleAt(MM::AXIS_Z, point); }
  // A vector of the target's frame in the world.
  VECTOR Turned(const VECTOR& local) {
    VECTOR v = local;
    TargetNode()->RotateVectorToGlobal(v);
    return v;
  }
};

TEST_F(MouseManipulatorTurnTest, ATurnDragTurnsTheTargetAboutTheAxisTheWayTheCursorWentRound) {
  // The angle of a point about the axis, counted right-handed.
  struct CASE {
    int32_t axis;
    VECTOR grab;
    VECTOR to;
    VECTOR first;   // a unit vector of the plane of the turn
    VECTOR second;  // the axis x first
  } const cases[] = {
      // On the upright plane z = 0, a quarter turn each way.
      {MM::AXIS_Z, VECTOR(40.0f, 30.0f, 0.0f), VECTOR(-30.0f, 40.0f, 0.0f), VECTOR(1, 0, 0), VECTOR(0, 1, 0)},
      {MM::AXIS_Z, VECTOR(-30.0f, 40.0f, 0.0f), VECTOR(40.0f, 30.0f, 0.0f), VECTOR(1, 0, 0), VECTOR(0, 1, 0)},
      // On the ground.
      {MM::AXIS_Y, VECTOR(40.0f, 0.0f, 30.0f), VECTOR(30.0f, 0.0f, -40.0f), VECTOR(0, 0, 1), VECTOR(1, 0, 0)},
  };
  for (const CASE& c : cases) {
    TargetNode()->SetGlobalMatrix(MATRIX::IDENTITY);
    Manipulator()->OnRelease(MM::BUTTON_LEFT);
    while (Manipulator()->GetMode() != MM::MODE_MOVE) Manipulator()->OnPress(MM::BUTTON_RIGHT);
    GrabCircleAt(c.axis, c.grab);
    const auto angle = [&](const VECTOR& v) { return std::atan2(v.Dot(c.second), v.Dot(c.first)); };
    const float from = angle(Manipulator()->GetDragOrigin());
    MoveTo(c.to);
    ASSERT_NE(Manipulator()->GetPick(), nullptr);
    const VECTOR hit = Manipulator()->GetPick()->point;
    SINT::UpdateMouseManipulators();
    EXPECT_EQ(m_observer.calls, (std::vector<std::string>{"rotated"}));
    // The target's frame went round as far as the cursor did, the same way.
    float went = angle(hit) - from;
    if (went > std::numbers::pi_v<float>) went -= 2.0f * std::numbers::pi_v<float>;
    if (went < -std::numbers::pi_v<float>) went += 2.0f * std::numbers::pi_v<float>;
    EXPECT_NEAR(std::fabs(went), std::numbers::pi_v<float> / 2.0f, 0.05f) << c.axis;
    EXPECT_NEAR(angle(Turned(c.first)), went, 1e-3f) << c.axis;
    // About the axis only, in place.
    VECTOR axis(c.axis == MM::AXIS_X ? 1.0f : 0.0f, c.axis == MM::AXIS_Y ? 1.0f : 0.0f,
                c.axis == MM::AXIS_Z ? 1.0f : 0.0f);
    EXPECT_NEAR((Turned(axis) - axis).GetLength(), 0.0f, 1e-5f) << c.axis;
    EXPECT_EQ(TargetPosition().GetLength(), 0.0f);
    // The hit is the next step's origin.
    EXPECT_EQ((Manipulator()->GetDragOrigin() - hit).GetLength(), 0.0f);
  }
}

TEST_F(MouseManipulatorTurnTest, ADragWhoseHitIsItsOriginOrTheTargetTurnsByZero) {
  GrabZCircleAt(VECTOR(40.0f, 30.0f, 0.0f));
  struct CASE {
    const char* name;
    VECTOR at;
  } const cases[] = {
      // The same pixel twice: the second hit is the first step's origin.
      {"the drag origin", VECTOR(-30.0f, 40.0f, 0.0f)},
      // The target's own position: no arm to measure an angle from.
      {"the target's position", VECTOR(0.0f, 0.0f, 0.0f)},
      // And from there on: the origin is the target's position now.
      {"away from an origin at the target", VECTOR(30.0f, 40.0f, 0.0f)},
  };
  MoveTo(cases[0].at);
  SINT::UpdateMouseManipulators();
  for (const CASE& c : cases) {
    const MATRIX before = TargetNode()->GetGlobalMatrix();
    MoveTo(c.at);
    ASSERT_NE(Manipulator()->GetPick(), nullptr) << c.name;
    if (std::strcmp(c.name, "the target's position") == 0)
      ASSERT_LT(Manipulator()->GetPick()->point.GetLength(), 1.0f);
    m_observer.calls.clear();
    SINT::UpdateMouseManipulators();
    EXPECT_EQ(m_observer.calls, (std::vector<std::string>{"rotated"})) << c.name;
    const MATRIX& after = TargetNode()->GetGlobalMatrix();
    EXPECT_TRUE(IsFinite(after)) << c.name;
    if (std::strcmp(c.name, "away from an origin at the target") == 0) continue;
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) EXPECT_EQ(after.m[r][k], before.m[r][k]) << c.name << " " << r << k;
  }
}

// ---------------------------------------------------------------- the list

TEST_F(MouseManipulatorTest, TheListUpdatesEnabledManipulatorsPresentWhenItsWalkStarts) {
  SINT::InstallMouseManipulators();
  ASSERT_NE(SINT::MOUSE_MANIPULATORS::Get(), nullptr);
  Ready();
  // Two more on the same target, listed after the first.
  COM_INSTANCE second = MM::Create();
  COM_INSTANCE third = MM::Create();
  for (const COM_INSTANCE& m : {second, third}) {
    MM::From(m)->AttachTo(m_target);
    MM::From(m)->Enable();
  }
  EXPECT_EQ(SINT::CountMouseManipulators(), 3);
  COM_INSTANCE made;
  // The first one's drag step lets the second go and makes a fourth.
  m_observer.onMoved = [&] {
    second.Clear();
    made = MM::Create();
    MM::From(made)->AttachTo(m_target);
    MM::From(made)->Enable();
  };
  CursorAt(VECTOR(30.0f, 0.0f, 0.0f));
  Manipulator()->OnPress(MM::BUTTON_LEFT);
  MoveTo(VECTOR(50.0f, 0.0f, 0.0f));
  SINT::MOUSE_MANIPULATORS::Get()->UpdateMouseManipulators();
  ASSERT_EQ(m_observer.calls, (std::vector<std::string>{"moved"}));
  // The third still had its turn; the fourth waits for the next frame.
  EXPECT_FALSE(SCRIPT_PRIMITIVE_SET::From(MM::From(third)->GetDrawing(MM::AXIS_X))->GetPrimitiveSet()->GetLines().empty());
  M3D::PRIMITIVE_SET* fourth = SCRIPT_PRIMITIVE_SET::From(MM::From(made)->GetDrawing(MM::AXIS_X))->GetPrimitiveSet();
  EXPECT_TRUE(fourth->GetLines().empty());
  EXPECT_EQ(SINT::CountMouseManipulators(), 3);
  m_observer.onMoved = nullptr;
  SINT::UpdateMouseManipulators();
  EXPECT_FALSE(fourth->GetLines().empty());

  // Clearing the list leaves the manipulators alone; they are no longer
  // updated, and their own release finds nothing to remove.
  SINT::MOUSE_MANIPULATORS::Get()->ClearMouseManipulators();
  EXPECT_EQ(SINT::CountMouseManipulators(), 0);
  ASSERT_NE(MM::From(third), nullptr);
  MM::From(third)->OnPress(MM::BUTTON_RIGHT);
  Shapes(MM::AXIS_X)->Clear();
  SINT::UpdateMouseManipulators();
  EXPECT_TRUE(Shapes(MM::AXIS_X)->GetLines().empty());
  third.Clear();
  made.Clear();
  EXPECT_EQ(SINT::CountMouseManipulators(), 0);
}

TEST_F(MouseManipulatorTest, DetachingAndDestroyingTakeTheDrawingsOffTheTarget) {
  Ready();
  M3D::NODE* drawn = SCRIPT_PRIMITIVE_SET::From(Manipulator()->GetDrawing(MM::AXIS_Y))->GetNode();
  EXPECT_EQ(drawn->GetFatherNode(), TargetNode());
  Manipulator()->Detach();
  EXPECT_EQ(drawn->GetFatherNode(), nullptr);
  EXPECT_TRUE(Manipulator()->GetTarget().IsNull());
  EXPECT_TRUE(Shapes(MM::AXIS_Y)->GetLines().empty());
  // No target: the update draws nothing and moves nothing.
  Manipulator()->Update();
  EXPECT_TRUE(Shapes(MM::AXIS_Y)->GetLines().empty());
  // Not a script entity: refused, the target stays empty.
  Manipulator()->AttachTo(m_viewport);
  EXPECT_TRUE(Manipulator()->GetTarget().IsNull());

  Manipulator()->AttachTo(m_target);
  Manipulator()->Update();
  const COM_INSTANCE kept = Manipulator()->GetDrawing(MM::AXIS_Y);
  EXPECT_EQ(drawn->GetFatherNode(), TargetNode());
  m_manipulator.Clear();
  EXPECT_EQ(drawn->GetFatherNode(), nullptr);
  EXPECT_EQ(SINT::CountMouseManipulators(), 0);
}

// ---------------------------------------------------------------- scripts

TEST_F(MouseManipulatorTest, ScriptMethodsSixteenToTwentyDriveIt) {
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = MM::GetClassDescriptor();
  int32_t count = 0;
  const KSERV::SCRIPT_METHOD_SIGNATURE* signatures = MM::GetMethodSignatures(count);
  ASSERT_EQ(count, 5);
  for (int32_t i = 0; i < count; ++i) EXPECT_NE(descriptor->GetMethodDescriptor(signatures[i].number), nullptr);
  EXPECT_EQ(descriptor->GetClassId(), 4086);
  COM_INSTANCE made;
  ASSERT_TRUE(made.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
  MM* m = MM::From(made);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetDeviceKind(), 3);
  EXPECT_EQ(m->GetAllowedModes(), MM::MODE_MOVE);
  EXPECT_FALSE(m->IsEnabled());
  const auto call = [&](int32_t n, const COM_INSTANCE* argument) {
    uint32_t word = argument != nullptr ? P32<COM_HANDLE>(argument->GetHandle()).Raw() : 0;
    COM_INSTANCE self(made);
    descriptor->CallMethod(n, &self, nullptr, &word);
  };
  call(MM::METHOD_ATTACH_TO, &m_target);
  call(MM::METHOD_SET_PICK_ROOT, &m_zone);
  call(MM::METHOD_SET_VIEWPORT, &m_viewport);
  EXPECT_EQ(m->GetTarget().GetHandle(), m_target.GetHandle());
  EXPECT_EQ(m->GetPickRoot().GetHandle(), m_zone.GetHandle());
  EXPECT_EQ(m->GetViewport().GetHandle(), m_viewport.GetHandle());
  call(MM::METHOD_ENABLE, nullptr);
  EXPECT_TRUE(m->IsEnabled());
  call(MM::METHOD_DISABLE, nullptr);
  EXPECT_FALSE(m->IsEnabled());
  // A word that is no object clears the pick root.
  uint32_t junk = 0x1234;
  COM_INSTANCE self(made);
  descriptor->CallMethod(MM::METHOD_SET_PICK_ROOT, &self, nullptr, &junk);
  EXPECT_TRUE(m->GetPickRoot().IsNull());
  // The observer hears of enabling.
  m->SetInterface(&m_observer);
  m->Enable();
  EXPECT_EQ(m_observer.calls, (std::vector<std::string>{"enabled"}));
}

// ---------------------------------------------------------------- image

TEST_F(MouseManipulatorTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, MM::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), MM::IMAGE_SIZE);
  constexpr int32_t kId = 77;
  Manipulator()->AllowModes(MM::MODE_ROTATE);
  Ready();
  CursorAt(VECTOR(30.0f, 0.0f, 0.0f));
  Manipulator()->OnPress(MM::BUTTON_LEFT);
  Manipulator()->OnMoveY(-4);
  const POINT3D origin = Manipulator()->GetDragOrigin();
  DATABANK_WRITER writer;
  const int32_t object = writer.AddObject(MM::CLASS_ID, kId, Manipulator());
  ASSERT_GE(object, 0);
  {
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), MM::IMAGE_SIZE);
    int32_t value = 0;
    std::memcpy(&value, &image[MM::MODE_OFFSET], 4);
    EXPECT_EQ(value, MM::MODE_MOVE);
    std::memcpy(&value, &image[MM::ALLOWED_MODES_OFFSET], 4);
    EXPECT_EQ(value, MM::MODE_MOVE | MM::MODE_ROTATE);
    std::memcpy(&value, &image[MM::AXES_OFFSET], 4);
    EXPECT_EQ(value, MM::AXIS_X);
    std::memcpy(&value, &image[MM::MOVE_Y_OFFSET], 4);
    EXPECT_EQ(value, -8);
    float f = 0.0f;
    std::memcpy(&f, &image[MM::DRAG_ORIGIN_OFFSET], 4);
    EXPECT_EQ(f, origin.x);
    EXPECT_EQ(image[MM::DRAGGING_OFFSET], 1);
    EXPECT_EQ(image[MM::ENABLED_OFFSET], 1);
    EXPECT_EQ(image[MM::FIRST_PICK_OFFSET], 0);
  }
  m_database->AddObject(MM::CLASS_ID, kId, std::vector<uint8_t>(16, 0));
  const int32_t listed = SINT::CountMouseManipulators();
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kId, MM::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<MM*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(SINT::CountMouseManipulators(), listed + 1);
  EXPECT_EQ(loaded->GetAllowedModes(), MM::MODE_MOVE | MM::MODE_ROTATE);
  EXPECT_EQ(loaded->GetAxes(), MM::AXIS_X);
  EXPECT_EQ(loaded->GetMoveY(), -8);
  EXPECT_EQ((loaded->GetDragOrigin() - origin).GetLength(), 0.0f);
  EXPECT_TRUE(loaded->IsDragging());
  EXPECT_TRUE(loaded->IsEnabled());
  EXPECT_FALSE(loaded->IsFirstPick());
  EXPECT_EQ(loaded->GetInterface(), nullptr);
  EXPECT_EQ(loaded->GetPick(), nullptr);
  // Its own drawings, made when it was built.
  for (int32_t axis : {MM::AXIS_X, MM::AXIS_Y, MM::AXIS_Z}) EXPECT_NE(SCRIPT_PRIMITIVE_SET::From(loaded->GetDrawing(axis)), nullptr);
}

// ---------------------------------------------------------------- viewer link

TEST_F(MouseManipulatorTest, TheViewerLinkDrivesAManipulatorOnTheShellsViewportAndWorld) {
  // The game layer's link is installed with the worlds' links.
  SINT::WORLD::InstallEngineLinks();
  STOOLS::VIEWER_GAME_LINK& link = STOOLS::VIEWER_GAME_LINK::Get();
  COM_INSTANCE shell = link.CreateShell();
  ASSERT_FALSE(shell.IsNull());
  COM_INSTANCE made = link.CreateMouseManipulator();
  MM* m = MM::From(made);
  ASSERT_NE(m, nullptr);
  link.SetManipulatorActive(made, false);
  link.AttachManipulatorToShell(made, shell);
  EXPECT_FALSE(m->GetViewport().IsNull());
  EXPECT_NE(SCRIPT_VIEWPORT::From(m->GetViewport()), nullptr);
  EXPECT_NE(M3D::NODE::From(m->GetPickRoot()), nullptr);
  link.SetManipulatorInterface(made, &m_observer);
  link.SetManipulatorTarget(made, m_target);
  link.AddManipulatorModeBits(made, 7);
  link.SetManipulatorActive(made, true);
  EXPECT_EQ(m->GetInterface(), &m_observer);
  EXPECT_EQ(m->GetTarget().GetHandle(), m_target.GetHandle());
  EXPECT_EQ(m->GetAllowedModes(), 7);
  EXPECT_TRUE(m->IsEnabled());
  EXPECT_EQ(m_observer.calls, (std::vector<std::string>{"enabled"}));
  link.DetachManipulator(made);
  EXPECT_TRUE(m->GetTarget().IsNull());
  link.SetManipulatorInterface(made, nullptr);
  EXPECT_EQ(m->GetInterface(), nullptr);
  link.SetManipulatorActive(made, false);
  EXPECT_FALSE(m->IsEnabled());
  // A reference that names no manipulator does nothing.
  link.SetManipulatorActive(shell, true);
  link.DetachManipulator(COM_INSTANCE());
  made.Clear();
  link.ReleaseWorld(shell);
  shell.Clear();
  SINT::WORLD::UninstallEngineLinks();
}

// ---------------------------------------------------------------- pixels

// The handles drawn by the real OpenGL device: where each axis's colour
// shows on the screen, a press picks that axis.
class MouseManipulatorPixelTest : public MouseManipulatorTest {
 public:
  void SetUp() override {
    std::string reason;
    if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
    MouseManipulatorTest::SetUp();
  }
  RENDER_TEST_CONTEXT::OPTIONS Options() override {
    RENDER_TEST_CONTEXT::OPTIONS options;
    options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
    return options;
  }
  // One frame of the viewport as the display manager draws it, read back.
  std::vector<uint32_t> DrawFrame() {
    M3D::VIEWPORT* engine = Engine();
    // The manipulator's update has put its drawings into the viewport's
    // handle list.
    engine->SetFlag(4, false);
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
    display->SetCurrentViewport(SCRIPT_VIEWPORT::From(m_viewport)->GetViewportReference());
    display->SetCurrentViewportFlags(engine->GetFlags());
    RENDER_CONTEXT* context = m_screen->Context();
    context->SetLightingEnable(false);
    EXPECT_TRUE(context->BeginScene());
    engine->Display();
    context->EndScene();
    return m_screen->ReadBackBuffer();
  }
};

TEST_F(MouseManipulatorPixelTest, APressWhereAnAxisColourShowsPicksThatAxis) {
  Ready();
  const std::vector<uint32_t> pixels = DrawFrame();
  ASSERT_EQ(pixels.size(), 640u * 480u);
  struct CASE {
    int32_t axis;
    int shift;  // of the colour's byte in a pixel (B, G, R, A)
  } const cases[] = {{MM::AXIS_X, 16}, {MM::AXIS_Y, 8}, {MM::AXIS_Z, 0}};
  for (const CASE& c : cases) {
    // The middle of the pixels that show the axis's colour.
    int64_t sumX = 0, sumY = 0, count = 0;
    for (int32_t y = 0; y < 480; ++y)
      for (int32_t x = 0; x < 640; ++x) {
        const uint32_t p = pixels[static_cast<size_t>(y) * 640 + static_cast<size_t>(x)];
        // The shaded colours keep the axis's channel high, the others low.
        int own = 0, most = 0;
        for (int shift : {0, 8, 16}) {
          const int channel = static_cast<int>((p >> shift) & 0xFF);
          if (shift == c.shift) {
            own = channel;
          } else if (channel > most) {
            most = channel;
          }
        }
        if (own > 200 && most < 0x80) {
          sumX += x;
          sumY += y;
          ++count;
        }
      }
    ASSERT_GT(count, 20) << "axis " << c.axis << " not drawn";
    // The cursor is placed on the desktop, where the window's client area
    // begins at its offset.
    RENDER_CONTEXT* context = m_screen->Context();
    PLATFORM::SetCursorPosition(context->GetClientLeft() + static_cast<int32_t>(sumX / count),
                                context->GetClientTop() + static_cast<int32_t>(sumY / count));
    Manipulator()->OnPress(MM::BUTTON_LEFT);
    EXPECT_TRUE(Manipulator()->IsDragging()) << c.axis;
    EXPECT_EQ(Manipulator()->GetAxes(), c.axis);
    Manipulator()->OnRelease(MM::BUTTON_LEFT);
    Manipulator()->Update();
  }
  // Off the handles: where the screen shows the background.
  ASSERT_EQ(pixels[20 * 640 + 20] & 0xFFFFFFu, 0u);
  PLATFORM::SetCursorPosition(m_screen->Context()->GetClientLeft() + 20, m_screen->Context()->GetClientTop() + 20);
  Manipulator()->OnPress(MM::BUTTON_LEFT);
  EXPECT_FALSE(Manipulator()->IsDragging());
}

}  // namespace
}  // namespace VYN::TEST
