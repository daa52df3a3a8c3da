// The viewport's display on the recording device: which rectangles are set
// and cleared, the frame divider, the view's paths and the projection forced
// when the viewing node changes.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "TestKit/Sources/EngineLinkFakes.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using M3D::CAMERA;
using M3D::VIEWPORT;

// Displays viewports on a recording device and checks what Display() leaves behind: the logged
// SetViewport and Clear lines, the frame counters, the camera's record and the render context.
// SetUp readies the viewport and camera classes on top of the base scene, opens the device and
// empties its log. The tests then build nodes, call Display() and drain the log through
// Rectangles(), so each check sees only the frames since the last drain. TearDown runs in a fixed
// order: handles first, then the device, then the base scene.
class ViewportDisplayTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    VIEWPORT::GetClassDescriptor()->Init();
    CAMERA::GetClassDescriptor()->Init();
    KCOM::SetClassIdTableEntry(CAMERA::GetClassDescriptor());
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>();
    // A skip here prevents the test body from running, but GoogleTest still calls TearDown, which
    // therefore has to work with a context that did not open.
    if (!m_screen->IsOpen()) GTEST_SKIP() << "the recording context did not open";
    m_screen->DeviceLog().clear();
  }
  void TearDown() override {
    // The switch brackets the whole handle cleanup. It has to go off again at the end, or the
    // setting would carry over into the next test.
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    DropClassHandles(VIEWPORT::GetClassDescriptor());
    DropClassHandles(CAMERA::GetClassDescriptor());
    KCOM::ClearClassIdTableEntry(CAMERA::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    // The context goes before the scene's memory does.
    m_screen.reset();
    SceneTest::TearDown();
  }
  VIEWPORT* NewViewport() { return dynamic_cast<VIEWPORT*>(New(VIEWPORT::GetClassDescriptor()).GetCommunicator(0)); }
  // A camera node inside a zone node.
  NODE* NewCameraInZone(CAMERA** camera = nullptr) {
    NODE* zone = NewZoneNode(-100.0f, 100.0f);
    NODE* node = NewNode();
    COM_INSTANCE entity = New(CAMERA::GetClassDescriptor());
    node->SetEntityReference(entity);
    // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in a
    // function that returns a node.
    EXPECT_TRUE(zone->AttachChild(Ref(node), false));
    if (camera != nullptr) *camera = dynamic_cast<CAMERA*>(entity.GetCommunicator(0));
    return node;
  }
  // The viewport and clear lines of the device log since the last call.
  std::vector<std::string> Rectangles() {
    std::vector<std::string> lines;
    for (const std::string& line : m_screen->DeviceLog())
      if (line.rfind("SetViewport", 0) == 0 || line.rfind("Clear", 0) == 0) lines.push_back(line);
    // The whole log goes, including lines that were not collected, so a call whose result is
    // ignored serves as a reset.
    m_screen->DeviceLog().clear();
    return lines;
  }
  static std::string ViewportLine(int x, int y, int w, int h) {
    // The longest text just fits: 12 characters of prefix, four ints of up to 11, three spaces and
    // the 4 of the tail make 63, plus the terminator.
    char text[64];
    std::snprintf(text, sizeof(text), "SetViewport %d %d %d %d 0 1", x, y, w, h);
    return text;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
};

// Widths are percentages of the 640-pixel screen: 1 % (6.4 pixels) must draw nothing, while 1.5 %
// (9.6 pixels) must draw. No camera is set, so any logged line comes from the plain path.
TEST_F(ViewportDisplayTest, NarrowRectanglesAreNotDrawn) {
  struct CASE {
    float width;
    bool drawn;
  } cases[] = {{1.0f, false}, {1.5f, true}, {50.0f, true}};
  for (const CASE& c : cases) {
    VIEWPORT* viewport = NewViewport();
    viewport->SetRect(10.0f, 10.0f, c.width, 50.0f);
    viewport->Display();
    EXPECT_EQ(!Rectangles().empty(), c.drawn) << c.width << " % wide";
  }
}

TEST_F(ViewportDisplayTest, InsetsClearTheWholeRectangleThenTheInnerOneGrowsByAHalfPixel) {
  VIEWPORT* viewport = NewViewport();
  // 640 x 480: the outer rectangle is x 64..320, y 48..288.
  viewport->SetRect(10.0f, 10.0f, 40.0f, 50.0f);
  viewport->SetBorderColor(COLOR(0xFF102030u));
  // Left inset 1 % = 6.4 pixels (x = 70); right inset r %: R = 320 - 6.4 r.
  struct CASE {
    float right;
    int32_t width;
  } cases[] = {{0.1f, 249}, {0.05f, 250}};
  for (const CASE& c : cases) {
    viewport->SetInsets(1.0f, c.right, 0.0f, 0.0f);
    viewport->Display();
    const std::vector<std::string> lines = Rectangles();
    // Outer viewport, its clear and at least one inner line; being fatal, this also guards the
    // indexing below.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], ViewportLine(64, 48, 256, 240)) << "the border rectangle first";
    EXPECT_EQ(lines[1].rfind("Clear", 0), 0u);
    // The border colour 0xFF102030 is expected in the log with its top byte zero.
    EXPECT_NE(lines[1].find("colour=0x00102030"), std::string::npos) << lines[1];
    // R = 319.36 (fraction .36, no growth) or 319.68 (fraction .68, one more).
    EXPECT_TRUE(Has(lines, ViewportLine(70, 48, c.width, 240))) << c.right;
  }
}

TEST_F(ViewportDisplayTest, ADividerOfThreeDrawsTwoFramesThenSkipsSix) {
  VIEWPORT* viewport = NewViewport();
  viewport->SetCameraNode(Ref(NewCameraInZone()));
  viewport->SetSkip(0, 3);
  std::string pattern;
  for (int frame = 0; frame < 12; ++frame) {
    viewport->Display();
    // Draining on every frame matters: lines left from a drawn frame would make the next skipped
    // one look drawn.
    pattern += Rectangles().empty() ? '.' : 'D';
  }
  // Two drawn and six skipped frames make a period of eight, so twelve frames show one full cycle
  // and the start of the next.
  EXPECT_EQ(pattern, "DD......DD..");

  VIEWPORT* plain = NewViewport();
  plain->SetSkip(0, 3);
  for (int frame = 0; frame < 4; ++frame) plain->Display();
  EXPECT_EQ(plain->GetSkipCountdown(), 0) << "the plain path never advances the counters";
  EXPECT_EQ(plain->GetDisplayedCount(), 0);
}

TEST_F(ViewportDisplayTest, ViewPathsAndTheCameraRecord) {
  CAMERA* camera = nullptr;
  NODE* cameraNode = NewCameraInZone(&camera);
  cameraNode->SetLocalMatrix(Translation(1.0f, 2.0f, 3.0f));
  VIEWPORT* viewport = NewViewport();
  viewport->SetCameraNode(Ref(cameraNode));
  viewport->Display();
  M3D::SORTED_PORTAL_ZONE* record = camera->GetSortedPortalZone();
  EXPECT_EQ(record->GetZoneNode(), cameraNode->FindZoneFatherNode());
  EXPECT_EQ(record->GetKind(), M3D::SORTED_PORTAL_ZONE::KIND_CAMERA);
  // Row 3 holds the translation, so the eye at (1, 2, 3) gives -2 in column 1.
  EXPECT_FLOAT_EQ(record->GetViewMatrix().m[3][1], -2.0f) << "the view matrix is the inverse of the eye's";
  EXPECT_EQ(DISPLAY_MANAGER::GetInstance()->GetCurrentCameraNode(), cameraNode);
  EXPECT_FLOAT_EQ(record->GetFrustum().eye.z, 3.0f) << "the frustum placed at the eye";

  // A node outside every zone and a projector of focal angle 0 give the
  // plain path: the cleared rectangle only.
  struct CASE {
    const char* name;
    bool projector;
  } cases[] = {{"camera in no zone", false}, {"projector of focal angle 0", true}};
  for (const CASE& c : cases) {
    VIEWPORT* other = NewViewport();
    NODE* node = NewNode();
    COM_INSTANCE entity = New(CAMERA::GetClassDescriptor());
    node->SetEntityReference(entity);
    if (c.projector) {
      // The projector gets a zone so that its zero focal angle is the only reason left for the
      // plain path.
      ASSERT_TRUE(NewZoneNode(-10.0f, 10.0f)->AttachChild(Ref(node), false));
      dynamic_cast<CAMERA*>(entity.GetCommunicator(0))->SetFocalAngle(0.0f);
      other->SetProjectorNode(Ref(node));
    } else {
      other->SetCameraNode(Ref(node));
    }
    // The divider acts as a probe: the plain path leaves the displayed count at 0, as the divider
    // test shows.
    other->SetSkip(0, 3);
    Rectangles();
    other->Display();
    EXPECT_EQ(Rectangles().size(), 2u) << c.name << ": one viewport and its clear";
    EXPECT_EQ(other->GetDisplayedCount(), 0) << c.name;
  }
}

TEST_F(ViewportDisplayTest, ANewViewingNodeForcesTheProjection) {
  CAMERA* camera = nullptr;
  NODE* first = NewCameraInZone(&camera);
  NODE* second = NewNode();
  // Both nodes share one camera entity and one zone, so only the change of node can account for a
  // new projection.
  second->SetEntityReference(COM_INSTANCE(camera->GetHandle()));
  ASSERT_TRUE(first->FindZoneFatherNode()->AttachChild(Ref(second), false));
  VIEWPORT* viewport = NewViewport();
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  struct CASE {
    NODE* node;
    bool applied;
  } cases[] = {{first, true}, {first, false}, {second, true}, {second, false}};
  for (const CASE& c : cases) {
    viewport->SetCameraNode(Ref(c.node));
    // 0.25 is a marker written before every frame: if it is still there after Display(), the
    // projection was not applied. It is exact in binary, so the direct comparison holds.
    context->SetProjection(0.25f, 2.0f, 3.0f, 1.0f);
    // Without fog the camera's far distance is left alone.
    context->GetStateCache().SetFogEnable(false);
    viewport->Display();
    EXPECT_EQ(context->GetFieldOfView() != 0.25f, c.applied) << (c.node == first ? "first" : "second");
  }
}

TEST_F(ViewportDisplayTest, BlurStrengthIsClampedAndStoredBack) {
  VIEWPORT* viewport = NewViewport();
  viewport->SetCameraNode(Ref(NewCameraInZone()));
  viewport->SetFlag(15, true);
  // One value above the range, one below and one inside; the last must come back unchanged. The
  // same viewport is reused, so each pass overwrites the value stored by the one before.
  for (const auto& [given, stored] : {std::pair{1.5f, 1.0f}, std::pair{-0.5f, 0.0f}, std::pair{0.25f, 0.25f}}) {
    viewport->SetBlurStrength(given);
    viewport->Display();
    EXPECT_FLOAT_EQ(viewport->GetBlurStrength(), stored) << given;
  }
}

}  // namespace
}  // namespace VYN::TEST
