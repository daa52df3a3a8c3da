// Viewports and the viewport list: defaults, copies, the rectangle on the
// screen in full screen and windowed, pick rays and pick planes, 2D elements
// by priority, the text element, effects, the script interface by number,
// the list's order, display and front-most pick; the scripts' ray caster.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Display/ViewportList.h"
#include "3DEngine/Sources/SceneGraph/RayCaster/RayCaster.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/EngineLinkFakes.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "VM/Tests/MachineTestSupport.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {
namespace {

using M3D::VIEWPORT;
using M3D::VIEWPORT_LIST;

// It adds nothing to RENDER_CONTEXT. The fixture sets its mode, size and client rectangle
// directly, so the screen geometry of a test comes from plain numbers.
class VIEWPORT_SCREEN : public RENDER_CONTEXT {};

// A packed argument block.
class VIEWPORT_ARGUMENTS {
 public:
  // Values are appended in call order with no padding between them, so the order and the exact
  // types of the Add calls form the argument layout. A literal of the wrong type shifts everything
  // after it, which is why callers spell out Add<uint8_t> or Add<int32_t>.
  template <typename T>
  VIEWPORT_ARGUMENTS& Add(T value) {
    const size_t at = bytes.size();
    bytes.resize(at + sizeof(T));
    // A value may land on an unaligned offset: after Add<uint8_t>(1), a float starts at byte 1.
    // Copying the bytes avoids a misaligned write through a typed pointer.
    std::memcpy(bytes.data() + at, &value, sizeof(T));
    return *this;
  }
  // An object travels as the 32-bit word of its handle. The block stores only that word and no
  // COM_INSTANCE, so the caller must keep the object referenced until the call has been made.
  VIEWPORT_ARGUMENTS& Ref(const COM_INSTANCE& object) { return Add<uint32_t>(P32<COM_HANDLE>(object.GetHandle()).Raw()); }
  std::vector<uint8_t> bytes;
};

// The fixture keeps a reference to each viewport and list it makes through NewViewport and
// NewList, so the raw pointers they hand out stay usable until TearDown. The screen is made only
// in tests that call UseScreen.
class ViewportTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The tests create instances and call methods through these two descriptors, so both are
    // initialised before a test body runs.
    VIEWPORT::GetClassDescriptor()->Init();
    VIEWPORT_LIST::GetClassDescriptor()->Init();
  }
  void TearDown() override {
    // The display callback is static state of the list class and would outlive the test that set
    // it, so it is taken out first.
    VIEWPORT_LIST::SetViewportDisplay(nullptr);
    // The fixture's own references go before the class handles are dropped, since each of them
    // still names a viewport or a list.
    m_viewports.clear();
    // Release is disabled only around the two handle drops and is enabled again before the base
    // fixture tears down the rest of the scene.
    SetComInstanceReleaseDisabled(true);
    DropClassHandles(VIEWPORT::GetClassDescriptor());
    DropClassHandles(VIEWPORT_LIST::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    SceneTest::TearDown();
    // The render manager is released last and only when UseScreen created it. Tests that open a
    // RENDER_TEST_CONTEXT instead leave m_screen null and skip this.
    if (m_screen != nullptr) RENDER_MANAGER::Release();
  }
  // A window of that client rectangle, or a full screen of that size.
  VIEWPORT_SCREEN* UseScreen(bool fullScreen, int32_t x, int32_t y, int32_t width, int32_t height) {
    // One context serves the whole test. A second call only changes its mode and size, which lets
    // a test go from windowed to full screen on the same viewport.
    if (m_screen == nullptr) {
      m_screen = new VIEWPORT_SCREEN;
      RENDER_MANAGER::Create(m_screen);
    }
    m_screen->SetFullScreenFlag(fullScreen);
    // The context and the display manager each hold a full-screen state. Both are set here so that
    // they agree whichever one the viewport code asks.
    DISPLAY_MANAGER::GetInstance()->SetFullScreenState(fullScreen);
    if (fullScreen)
      m_screen->SetFullScreenSize(width, height);
    else
      m_screen->SetClientRect(x, y, width, height);
    return m_screen;
  }
  // It makes an instance through the class descriptor, stores a second reference in m_viewports
  // and, if asked, hands out the object behind it. The pointer owns nothing; it relies on the
  // stored reference.
  COM_INSTANCE NewViewport(VIEWPORT** out = nullptr) {
    COM_INSTANCE reference(VIEWPORT::GetClassDescriptor()->CreateInstance());
    m_viewports.push_back(reference);
    if (out != nullptr) *out = dynamic_cast<VIEWPORT*>(reference.GetCommunicator(0));
    return reference;
  }
  // It gives null when the communicator is not a viewport, so a comparison with an expected
  // address fails instead of reading a wrong type.
  static VIEWPORT* Of(const COM_INSTANCE& reference) {
    return dynamic_cast<VIEWPORT*>(reference.GetCommunicator(0));
  }
  COM_INSTANCE NewList(VIEWPORT_LIST** out) {
    COM_INSTANCE reference(VIEWPORT_LIST::GetClassDescriptor()->CreateInstance());
    m_viewports.push_back(reference);
    *out = dynamic_cast<VIEWPORT_LIST*>(reference.GetCommunicator(0));
    return reference;
  }
  // A camera node (identity placement, looking down -z) under a new zone.
  NODE* NewCameraInZone(NODE** zoneOut = nullptr) {
    // Every call makes a separate zone. Tests with two viewports depend on this: a mesh attached
    // to one zone can be reached only through the camera placed in that zone.
    NODE* zone = NewZoneNode(-100.0f, 100.0f);
    // These tests use class number 2007 for camera nodes and 2009 for entities that are not
    // cameras, such as meshes and 2D elements.
    NODE* camera = NewNode(2007);
    EXPECT_TRUE(zone->AttachChild(Ref(camera), false));
    if (zoneOut != nullptr) *zoneOut = zone;
    return camera;
  }
  template <typename RESULT = int32_t>
  RESULT Call(KCOM::CLASS_DESCRIPTOR* descriptor, COM_INSTANCE& self, int32_t method,
              const VIEWPORT_ARGUMENTS& arguments = VIEWPORT_ARGUMENTS()) {
    // The result starts at zero, so a method that writes nothing reads as 0. RESULT must have the
    // width the method writes: flag getters are called with uint8_t, coordinates with float.
    RESULT result{};
    // A call without arguments passes null and not a pointer to an empty block. The cast only
    // drops const, which the CallMethod signature requires.
    descriptor->CallMethod(method, &self, &result,
                           arguments.bytes.empty() ? nullptr : const_cast<uint8_t*>(arguments.bytes.data()));
    return result;
  }

  // As a member of the fixture it is constructed before SetUp and destroyed after TearDown, so the
  // fakes are in place for as long as viewports exist.
  INSTALLED_ENGINE_FAKES m_fakes;
  // It stays null until UseScreen runs, and TearDown uses that to know whether there is a render
  // manager to release.
  VIEWPORT_SCREEN* m_screen = nullptr;
  std::vector<COM_INSTANCE> m_viewports;
};

// ---------------------------------------------------------------- viewport

TEST_F(ViewportTest, DefaultsAndEffectResets) {
  VIEWPORT* v = nullptr;
  NewViewport(&v);
  ASSERT_NE(v, nullptr);
  // 0x56DD has bits 0, 2, 3, 4, 6, 7, 9, 10, 12 and 14 set. Bit 0 makes a viewport visible to the
  // list, so a new viewport is displayed without further setup.
  EXPECT_EQ(v->GetFlags(), 0x56DDu);
  EXPECT_EQ(v->GetLeft(), 0.0f);
  EXPECT_EQ(v->GetTop(), 0.0f);
  // Width and height are percentages of the screen, so 100 by 100 at 0, 0 covers all of it.
  EXPECT_EQ(v->GetWidth(), 100.0f);
  EXPECT_EQ(v->GetHeight(), 100.0f);
  EXPECT_EQ(v->GetClearColor().value, 0xFF000000u);
  EXPECT_EQ(v->GetBorderColor().value, 0xFF000000u);
  EXPECT_EQ(v->GetGlowBlendMode(), 2);
  EXPECT_EQ(v->GetGlowPassOffset(), 2);
  EXPECT_FLOAT_EQ(v->GetGlowIntensity(), 0.8f);
  EXPECT_EQ(v->GetGlowPassesX(), 1);
  EXPECT_FLOAT_EQ(v->GetOverlayOpacity(), 0.8f);
  EXPECT_EQ(v->GetOverlayBlendType(), 1);
  EXPECT_EQ(v->GetBlurPassesX(), 2);
  EXPECT_EQ(v->GetBlurPassesY(), 2);
  EXPECT_EQ(v->GetDistortion().cellWidth, 32);
  EXPECT_EQ(v->GetDistortion().cellHeight, 28);
  EXPECT_EQ(v->GetDistortion().waveLengthX, 0xFFFF);

  // Effects switched on and changed go back to their defaults; the glow
  // comes back on.
  v->SetFlags(VIEWPORT::FLAG_OVERLAY | VIEWPORT::FLAG_BLUR | VIEWPORT::FLAG_DISTORTION | 1u);
  // Each effect gets a value different from its default, so the checks after ResetEffects cannot
  // pass on values that were never touched.
  v->SetGlowIntensity(0.1f);
  v->SetOverlayOpacity(0.2f);
  v->SetBlurStrength(0.3f);
  v->GetDistortion().amplitude = 9.0f;
  v->ResetEffects();
  // Overlay, blur and distortion are switched off and the two glow flags on, while bit 0, which
  // belongs to no effect, survives. The reset therefore changes the effect bits and does not
  // restore the whole default word.
  EXPECT_EQ(v->GetFlags(), 1u | VIEWPORT::FLAG_GLOW | VIEWPORT::FLAG_GLOW_SOURCE);
  EXPECT_FLOAT_EQ(v->GetGlowIntensity(), 0.8f);
  EXPECT_FLOAT_EQ(v->GetOverlayOpacity(), 0.8f);
  EXPECT_FLOAT_EQ(v->GetBlurStrength(), 1.0f);
  EXPECT_FLOAT_EQ(v->GetDistortion().amplitude, 2.0f);
}

TEST_F(ViewportTest, GlowPersistenceNeedsScreenEffectsAndInvalidatesTheSurfaceOnChange) {
  VIEWPORT* v = nullptr;
  NewViewport(&v);
  DISPLAY_MANAGER* dm = DISPLAY_MANAGER::GetInstance();
  // No effect surfaces: nothing is stored.
  v->SetGlowPersistence(true);
  // The request is dropped and not remembered: the setter needs the effect surfaces at the moment
  // of the call.
  EXPECT_FALSE(v->GetGlowPersistence());

  UseScreen(true, 0, 0, 640, 480);
  dm->InitScreenResources();
  // Whether the surfaces can be made depends on the context, so their absence skips the remaining
  // checks and does not fail them.
  if (!dm->AreScreenEffectsAvailable()) GTEST_SKIP() << "no effect surfaces on this context";
  // The surface is marked valid by hand, so the invalid state seen next can only come from the
  // setter.
  dm->SetPersistenceSurfaceValid(true);
  v->SetGlowPersistence(true);
  EXPECT_TRUE(v->GetGlowPersistence());
  // Going from off to on invalidates the persistence surface, so content accumulated before the
  // change is not taken as current.
  EXPECT_FALSE(dm->IsPersistenceSurfaceValid());
  // The same value again leaves the surface alone.
  dm->SetPersistenceSurfaceValid(true);
  v->SetGlowPersistence(true);
  EXPECT_TRUE(dm->IsPersistenceSurfaceValid());
  // The glow defaults switch it off again.
  v->SetGlowDefaults();
  EXPECT_FALSE(v->GetGlowPersistence());
  // The surface was still valid after the repeated set above, so this shows that SetGlowDefaults
  // counts as a change from on to off and invalidates it as well.
  EXPECT_FALSE(dm->IsPersistenceSurfaceValid());
  dm->ReleaseScreenResources();
}

TEST_F(ViewportTest, ElementsByPriorityAndReAddingMoves) {
  VIEWPORT* v = nullptr;
  NewViewport(&v);
  const COM_INSTANCE a = NewEntity(2009), b = NewEntity(2009), c = NewEntity(2009);
  // The fake supplies priorities by handle. Two equal values and one higher value let the test see
  // both the sorting and the order among equals.
  m_fakes.elements.priorities[a.GetHandle()] = 5.0f;
  m_fakes.elements.priorities[b.GetHandle()] = 5.0f;
  m_fakes.elements.priorities[c.GetHandle()] = 7.0f;
  v->AddInterfaceElement(a);
  v->AddInterfaceElement(b);
  v->AddInterfaceElement(c);
  ASSERT_EQ(v->GetInterfaceElementCount(), 3);
  // Higher priority comes first and equals keep the order in which they were added: c with 7, then
  // a and b with 5 each.
  EXPECT_EQ(v->GetInterfaceElement(0), c);
  EXPECT_EQ(v->GetInterfaceElement(1), a);
  EXPECT_EQ(v->GetInterfaceElement(2), b);

  // Added again: moved behind its equals, not duplicated.
  v->AddInterfaceElement(a);
  ASSERT_EQ(v->GetInterfaceElementCount(), 3);
  // Adding a again takes it out and inserts it after the last element of equal priority, so c, a,
  // b becomes c, b, a and the count stays 3.
  EXPECT_EQ(v->GetInterfaceElement(1), b);
  EXPECT_EQ(v->GetInterfaceElement(2), a);
  // A new priority takes it to its new place.
  m_fakes.elements.priorities[b.GetHandle()] = 9.0f;
  // The new priority takes effect through this second add. With 9 for b, the order c, b, a becomes
  // b, c, a.
  v->AddInterfaceElement(b);
  EXPECT_EQ(v->GetInterfaceElement(0), b);
  EXPECT_EQ(v->GetInterfaceElementCount(), 3);

  EXPECT_TRUE(v->RemoveInterfaceElement(c));
  // A second removal reports false, so callers can tell that the element was no longer listed.
  EXPECT_FALSE(v->RemoveInterfaceElement(c));
  // Two elements are left, so index 5 is past the end. The getter answers with a null instance
  // there instead of reading outside the list.
  EXPECT_TRUE(v->GetInterfaceElement(5).IsNull());
}

TEST_F(ViewportTest, ShowTextListsTheTextElementOnce) {
  // The fake hands this entity out as a viewport's text element, so it has to be set before the
  // viewport is created.
  m_fakes.elements.nextText = NewEntity(2009);
  VIEWPORT* v = nullptr;
  NewViewport(&v);
  ASSERT_EQ(v->GetTextElement(), m_fakes.elements.nextText);
  v->ShowText(true);
  v->ShowText(true);
  // The second ShowText(true) neither lists the element again nor prepares it again, hence one
  // list entry and a prepared count of 1.
  EXPECT_EQ(v->GetInterfaceElementCount(), 1);
  EXPECT_EQ(v->GetInterfaceElement(0), m_fakes.elements.nextText);
  EXPECT_TRUE(v->GetFlag(31));
  EXPECT_TRUE(v->IsTextReady());
  EXPECT_EQ(m_fakes.elements.preparedTexts, 1);
  v->ShowText(false);
  // Hiding the text undoes both effects of showing it: the list entry and flag bit 31.
  EXPECT_EQ(v->GetInterfaceElementCount(), 0);
  EXPECT_FALSE(v->GetFlag(31));
}

TEST_F(ViewportTest, AssignCopiesTheViewButKeepsItsOwnPickPlanesCountersAndTag) {
  VIEWPORT* source = nullptr;
  VIEWPORT* target = nullptr;
  NewViewport(&source);
  NewViewport(&target);
  NODE* camera = NewNode(2007);
  const COM_INSTANCE element = NewEntity(2009);
  // Every field set on the source differs from the default of a new viewport, so a check on the
  // target can tell a copied value from one that was left alone.
  source->SetRect(10, 20, 30, 40);
  source->SetInsets(1, 2, 3, 4);
  source->SetCameraNode(Ref(camera));
  source->SetProjectorNode(Ref(camera));
  source->SetClearColor(COLOR(0x11223344u));
  source->SetFlags(0x80001234u);
  source->AddInterfaceElement(element);
  source->AddPickPlane(PLANE(0, 0, 1, 5));
  source->SetSkip(3, 5);
  source->SetGameTag(42);
  source->AddCameraHandle(Ref(camera));
  // AppendHandle fills the list that GetFilters returns. It is separate from the camera handles,
  // and the checks below show that Assign copies the first and not the second.
  source->AppendHandle(element);
  source->SetBlurStrength(0.25f);
  source->GetDistortion().cellWidth = 7;
  // The target gets a plane of its own with a = 1. After Assign, that plane and not the source's,
  // which has a = 0, must still be there.
  target->AddPickPlane(PLANE(1, 0, 0, 0));

  target->Assign(*source);
  EXPECT_EQ(target->GetLeft(), 10.0f);
  EXPECT_EQ(target->GetTop(), 20.0f);
  EXPECT_EQ(target->GetWidth(), 30.0f);
  EXPECT_EQ(target->GetHeight(), 40.0f);
  EXPECT_EQ(target->GetInsets()[3], 4.0f);
  EXPECT_EQ(target->GetCameraNode(), Ref(camera));
  EXPECT_EQ(target->GetClearColor().value, 0x11223344u);
  EXPECT_EQ(target->GetFlags(), 0x80001234u);
  EXPECT_EQ(target->GetInterfaceElementCount(), 1);
  EXPECT_EQ(target->GetFilters().size(), 1u);
  EXPECT_FLOAT_EQ(target->GetBlurStrength(), 0.25f);
  // Not copied.
  EXPECT_TRUE(target->GetProjectorNode().IsNull());
  ASSERT_EQ(target->GetPickPlanes().size(), 1u);
  EXPECT_EQ(target->GetPickPlanes()[0].a, 1.0f);
  EXPECT_EQ(target->GetSkipCountdown(), 0);
  EXPECT_EQ(target->GetSkipPeriod(), 0);
  EXPECT_EQ(target->GetGameTag(), 0);
  EXPECT_TRUE(target->GetCameraHandles().empty());
  // The source has a cell width of 7, so 32 is the target's own default. Distortion settings stay
  // behind although the blur strength is copied.
  EXPECT_EQ(target->GetDistortion().cellWidth, 32);

  // A copy made by construction starts with empty pick planes and zero
  // skip counters.
  VIEWPORT copy(VIEWPORT::GetClassDescriptor(), nullptr, *source);
  EXPECT_TRUE(copy.GetPickPlanes().empty());
  EXPECT_EQ(copy.GetSkipCountdown(), 0);
  EXPECT_EQ(copy.GetSkipPeriod(), 0);
  EXPECT_EQ(copy.GetDisplayedCount(), 0);
  EXPECT_EQ(copy.GetFlags(), 0x80001234u);
  // Self-assignment must leave the element list intact. Clearing the target's list before reading
  // the source's would lose the one element here.
  source->Assign(*source);
  EXPECT_EQ(source->GetInterfaceElementCount(), 1);
}

TEST_F(ViewportTest, RectangleOnTheScreenWindowedAndFullScreen) {
  VIEWPORT* v = nullptr;
  NewViewport(&v);
  // The rectangle is in percent: left 10, top 20, width 50, height 50, so the right edge is at 60
  // and the bottom at 70 percent.
  v->SetRect(10, 20, 50, 50);
  struct CASE {
    bool fullScreen;
    int32_t ox, oy, w, h;
    int32_t left, top, right, bottom;
  };
  // Windowed at (100, 50) 800 x 600; full screen 1024 x 768 (origin ignored).
  for (const CASE& c : {CASE{false, 100, 50, 800, 600, 180, 170, 580, 470},
                        CASE{true, 100, 50, 1024, 768, 102, 153, 614, 537}}) {
    SCOPED_TRACE(c.fullScreen ? "full screen" : "windowed");
    UseScreen(c.fullScreen, c.ox, c.oy, c.w, c.h);
    int32_t dx = 0, dy = 0;
    // Left and top edges: outside for the strict test, inside for the other.
    EXPECT_FALSE(v->ScreenToViewport(c.left, c.top + 10, &dx, &dy));
    EXPECT_FALSE(v->ScreenToViewport(c.left + 10, c.top, &dx, &dy));
    EXPECT_TRUE(v->ContainsScreenPoint(c.left, c.top + 10));
    EXPECT_TRUE(v->ContainsScreenPoint(c.left + 10, c.top));
    // ContainsScreenPoint includes all four edges, so the right and bottom coordinates still count
    // as inside and one pixel further right does not. ScreenToViewport excludes the edges, which
    // the check on c.right below confirms.
    EXPECT_TRUE(v->ContainsScreenPoint(c.right, c.bottom));
    EXPECT_FALSE(v->ContainsScreenPoint(c.right + 1, c.bottom));
    EXPECT_FALSE(v->ScreenToViewport(c.right, c.bottom - 1, &dx, &dy));
    ASSERT_TRUE(v->ScreenToViewport(c.left + 1, c.top + 1, &dx, &dy));
    const int32_t w = c.right - c.left, h = c.bottom - c.top;
    // The offsets are measured from the centre of the viewport, x to the right and y upwards.
    // Windowed, the size is 400 by 300, so the point (181, 171) gives dx = 181 - 200 - 180 = -199
    // and dy = 150 + 170 - 171 = 149.
    EXPECT_EQ(dx, c.left + 1 - w / 2 - c.left);
    EXPECT_EQ(dy, h / 2 + c.top - (c.top + 1));
    // A script's point may be any int (the ray caster's screen point): the
    // offsets of a point far outside stop at the ends of the int range.
    EXPECT_FALSE(v->ScreenToViewport(INT32_MIN, INT32_MIN, &dx, &dy));
    EXPECT_EQ(dx, INT32_MIN);
    EXPECT_EQ(dy, INT32_MAX);
    EXPECT_FALSE(v->ScreenToViewport(INT32_MAX, INT32_MAX, &dx, &dy));
    // This one fits and must be exact: windowed it is 320 - 2147483647 = -2147483327. Only results
    // that would overflow are limited.
    EXPECT_EQ(dy, h / 2 + c.top - INT32_MAX);
  }
}

TEST_F(ViewportTest, AspectRatioAndSurfaceRect) {
  VIEWPORT* v = nullptr;
  NewViewport(&v);
  UseScreen(false, 0, 0, 800, 600);
  v->SetRect(0, 0, 50, 100);
  // The ratio is taken in pixels and not in percent: half of 800 over all of 600, 400 / 600 or
  // about 0.667.
  EXPECT_FLOAT_EQ(v->GetAspectRatio(), 0.5f * (800.0f / 600.0f));
  v->SetRect(10, 20, 50, 50);
  // The insets are percentages of the surface in the order left, right, top, bottom, as the
  // results below bear out.
  v->SetInsets(1, 2, 3, 4);
  int32_t x = 0, y = 0, w = 0, h = 0;
  // On a 1000 by 500 surface the left edge is 100 + 10 = 110 and the right is 600 - 20 = 580. The
  // top is 100 + 15 = 115 and the bottom is 350 - 20 = 330. The last two outputs are width and
  // height, 470 and 215, and not the far edges.
  v->GetSurfaceRect(1000, 500, &x, &y, &w, &h);
  EXPECT_EQ(x, 110);
  EXPECT_EQ(y, 115);
  EXPECT_EQ(w, 580 - 110);
  EXPECT_EQ(h, 330 - 115);
}

TEST_F(ViewportTest, PickRayThroughTheCamera) {
  VIEWPORT* v = nullptr;
  NewViewport(&v);
  UseScreen(false, 0, 0, 200, 100);
  NODE* camera = NewNode(2007);
  // The camera is moved off the origin so that the ray's origin can be seen to come from the
  // camera's position.
  camera->SetLocalPosition(VECTOR(1, 2, 3));
  v->SetCameraNode(Ref(camera));
  // Focal angle 90 degrees, near 1: c = 2; a point at the right edge
  // (dx = 100 of 200) goes out at 45 degrees.
  RAY ray = v->ComputePickRay(100, 0);
  EXPECT_NEAR(ray.origin.x, 1.0f, 1e-5f);
  EXPECT_NEAR(ray.origin.z, 3.0f, 1e-5f);
  EXPECT_NEAR(ray.direction.x, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(ray.direction.z, -std::sqrt(0.5f), 1e-5f);
  // Each axis is scaled by its own size in pixels: 50 of 100 upwards is the top edge and also
  // leaves at 45 degrees, although the screen is twice as wide as it is high.
  ray = v->ComputePickRay(0, 50);
  EXPECT_NEAR(ray.direction.y, std::sqrt(0.5f), 1e-5f);

  // No pixels, no camera, or not a camera: the zero ray.
  v->SetWidth(0.4f);
  ray = v->ComputePickRay(1, 1);
  EXPECT_EQ(ray.direction.GetSquareLength(), 0.0f);
  v->SetWidth(100.0f);
  v->SetHeight(0.5f);
  EXPECT_EQ(v->ComputePickRay(1, 1).direction.GetSquareLength(), 0.0f);
  v->SetHeight(100.0f);
  // A node of another class in the camera slot is stored by this setter, so ComputePickRay itself
  // has to cope with a node that is not a camera.
  v->SetCameraNode(Ref(NewNode(2009)));
  EXPECT_EQ(v->ComputePickRay(1, 1).direction.GetSquareLength(), 0.0f);
  v->SetCameraNode(COM_INSTANCE());
  EXPECT_EQ(v->ComputePickRay(1, 1).origin.GetSquareLength(), 0.0f);
  EXPECT_EQ(v->PickPlanes(100, 50), nullptr);
}

TEST_F(ViewportTest, TheLaterPickPlaneWins) {
  VIEWPORT* v = nullptr;
  NewViewport(&v);
  UseScreen(false, 0, 0, 200, 100);
  v->SetCameraNode(Ref(NewNode(2007)));
  EXPECT_EQ(v->PickPlanes(100, 50), nullptr);  // no planes
  // A plane (0, 0, 1, d) holds the points with z = -d. The camera sits at the origin and looks
  // down -z, so a positive d lies in front of it and a negative d behind.
  v->AddPickPlane(PLANE(0, 0, 1, 5));   // z = -5
  v->AddPickPlane(PLANE(0, 0, 1, 10));  // z = -10, farther, later
  v->AddPickPlane(PLANE(0, 0, 1, -5));  // z = 5, behind
  // The viewport covers the 200 by 100 window, so (101, 49) is one pixel right of and one above
  // the centre. Its ray runs almost straight down -z.
  const VIEWPORT::PICK_RESULT* hit = v->PickPlanes(101, 49);
  ASSERT_NE(hit, nullptr);
  // The order of adding decides and not the distance: z = -10 replaces the nearer hit at z = -5.
  // The last plane, at z = 5, is missed by the ray and leaves the earlier result standing.
  EXPECT_EQ(hit->plane.d, 10.0f);
  EXPECT_NEAR(hit->point.z, -10.0f, 1e-4f);
  // Outside the rectangle: nothing.
  EXPECT_EQ(v->PickPlanes(0, 50), nullptr);
  // Removal takes every equal plane (within the tolerances).
  v->AddPickPlane(PLANE(0, 0, 1, 10.005f));
  // The list holds d values of 5, 10, -5 and 10.005. A normal off by 0.0005 and a distance off by
  // 0.005 still count as equal, so both planes near 10 go and the ones with 5 and -5 stay.
  v->RemovePickPlane(PLANE(0.0005f, 0, 1, 10));
  ASSERT_EQ(v->GetPickPlanes().size(), 2u);
  EXPECT_EQ(v->PickPlanes(101, 49)->plane.d, 5.0f);
}

TEST_F(ViewportTest, CameraHandlesAndFilters) {
  VIEWPORT* v = nullptr;
  NewViewport(&v);
  const COM_INSTANCE a = Ref(NewNode()), b = Ref(NewNode());
  v->AddCameraHandle(a);
  v->AddCameraHandle(b);
  v->AddCameraHandle(a);
  v->RemoveCameraHandle(a);
  ASSERT_EQ(v->GetCameraHandles().size(), 2u);
  // Camera handles may repeat, and removal takes only the first match: a, b, a becomes b, a.
  // RemovePickPlane works differently and takes every match.
  EXPECT_EQ(v->GetCameraHandles()[0], b);
  v->ClearCameraHandles();
  EXPECT_TRUE(v->GetCameraHandles().empty());
  v->AppendHandle(a);
  v->AppendHandle(b);
  v->RemoveHandle(a);
  // Removing a handle that was added once leaves the other in place; ClearHandles then empties
  // this list without touching anything else in the test.
  ASSERT_EQ(v->GetFilters().size(), 1u);
  v->ClearHandles();
  EXPECT_TRUE(v->GetFilters().empty());
}

// ---------------------------------------------------------------- script

TEST_F(ViewportTest, ScriptRectangleNodesColourAndSkip) {
  VIEWPORT* v = nullptr;
  COM_INSTANCE self = NewViewport(&v);
  KCOM::CLASS_DESCRIPTOR* d = VIEWPORT::GetClassDescriptor();
  // Method 24 takes left, top, width and height in that order, while the single getters 17, 19, 21
  // and 23 return left, width, top and height. Four different values would expose a swapped pair.
  Call(d, self, 24, VIEWPORT_ARGUMENTS().Add(10.0f).Add(20.0f).Add(30.0f).Add(40.0f));
  EXPECT_EQ(v->GetLeft(), 10.0f);
  EXPECT_EQ(v->GetTop(), 20.0f);
  EXPECT_EQ(v->GetWidth(), 30.0f);
  EXPECT_EQ(v->GetHeight(), 40.0f);
  EXPECT_EQ(Call<float>(d, self, 17), 10.0f);
  EXPECT_EQ(Call<float>(d, self, 19), 30.0f);
  EXPECT_EQ(Call<float>(d, self, 21), 20.0f);
  EXPECT_EQ(Call<float>(d, self, 23), 40.0f);
  Call(d, self, 18, VIEWPORT_ARGUMENTS().Add(55.0f));
  EXPECT_EQ(v->GetWidth(), 55.0f);

  NODE* camera = NewNode(2007);
  Call(d, self, 25, VIEWPORT_ARGUMENTS().Ref(Ref(camera)));
  EXPECT_EQ(v->GetCameraNode(), Ref(camera));
  Call(d, self, 27, VIEWPORT_ARGUMENTS().Ref(Ref(camera)));
  EXPECT_EQ(v->GetProjectorNode(), Ref(camera));
  // The method builds its COM_INSTANCE result in the memory it is given. Raw aligned storage is
  // passed, because building over an already constructed instance would skip that instance's
  // destructor.
  alignas(COM_INSTANCE) unsigned char slot[sizeof(COM_INSTANCE)];
  d->CallMethod(26, &self, slot, nullptr);
  auto* got = reinterpret_cast<COM_INSTANCE*>(slot);
  EXPECT_EQ(*got, Ref(camera));
  // Nothing else ends the life of an object placed in raw storage. Without this call the reference
  // it holds would never be released.
  got->~COM_INSTANCE();

  Call(d, self, 29, VIEWPORT_ARGUMENTS().Add<uint32_t>(0x80FF0000u));
  EXPECT_EQ(Call<uint32_t>(d, self, 30), 0x80FF0000u);

  Call(d, self, 89, VIEWPORT_ARGUMENTS().Add<int32_t>(3).Add<int32_t>(5));
  // The countdown is not simply the first argument: 3 and 5 give a countdown of 6 and a period of
  // 5.
  EXPECT_EQ(v->GetSkipCountdown(), 6);
  EXPECT_EQ(v->GetSkipPeriod(), 5);
  Call(d, self, 92, VIEWPORT_ARGUMENTS().Add<int32_t>(77));
  EXPECT_EQ(Call<int32_t>(d, self, 93), 77);

  const COM_INSTANCE element = NewEntity(2009);
  // Method 51 reads a byte after the element's handle word, so the block must carry both.
  Call(d, self, 51, VIEWPORT_ARGUMENTS().Ref(element).Add<uint8_t>(1));
  EXPECT_EQ(v->GetInterfaceElementCount(), 1);
  Call(d, self, 52, VIEWPORT_ARGUMENTS().Ref(element));
  EXPECT_EQ(v->GetInterfaceElementCount(), 0);
}

TEST_F(ViewportTest, ScriptFlagPairs) {
  VIEWPORT* v = nullptr;
  COM_INSTANCE self = NewViewport(&v);
  KCOM::CLASS_DESCRIPTOR* d = VIEWPORT::GetClassDescriptor();
  struct PAIR {
    int32_t setter, bit;
  };
  // Each pair names a setter and its flag bit, and the getter is always the setter's number plus
  // one. The numbers do not follow the bits: 33 sets bit 2 while 37 sets bit 1.
  for (const PAIR& p : {PAIR{31, 0}, PAIR{33, 2}, PAIR{35, 3}, PAIR{37, 1}, PAIR{39, 4}, PAIR{41, 5}, PAIR{43, 6},
                        PAIR{45, 7}, PAIR{47, 8}, PAIR{49, 9}, PAIR{85, 31}, PAIR{87, 10}, PAIR{90, 11}}) {
    SCOPED_TRACE(p.setter);
    v->SetFlags(0);
    Call(d, self, p.setter, VIEWPORT_ARGUMENTS().Add<uint8_t>(1));
    EXPECT_EQ(v->GetFlags(), 1u << p.bit);
    EXPECT_EQ(Call<uint8_t>(d, self, p.setter + 1), 1);
    // Starting from all ones shows that clearing touches a single bit, as starting from zero did
    // for setting. For setter 35, bit 3, the two results are 0x00000008 and 0xFFFFFFF7.
    v->SetFlags(0xFFFFFFFFu);
    Call(d, self, p.setter, VIEWPORT_ARGUMENTS().Add<uint8_t>(0));
    EXPECT_EQ(v->GetFlags(), ~(1u << p.bit));
    EXPECT_EQ(Call<uint8_t>(d, self, p.setter + 1), 0);
  }
  // Method 85 sets only the bit: the text element stays out of the list.
  m_fakes.elements.nextText = NewEntity(2009);
  VIEWPORT* w = nullptr;
  COM_INSTANCE other = NewViewport(&w);
  Call(d, other, 85, VIEWPORT_ARGUMENTS().Add<uint8_t>(1));
  EXPECT_TRUE(w->GetFlag(31));
  // ShowText(true) would have listed the element. A script that uses method 85 alone changes the
  // flag and nothing else.
  EXPECT_EQ(w->GetInterfaceElementCount(), 0);
}

// The camera attribute takes a node, as method 25 does: the viewport itself
// (which would then hold itself) or another viewport is refused, warned,
// and the viewport keeps its camera.
TEST_F(ViewportTest, CameraPropertyTakesOnlyANode) {
  VIEWPORT* v = nullptr;
  const COM_INSTANCE self = NewViewport(&v);
  const COM_INSTANCE camera = Ref(NewCameraInZone());
  // A property of this kind is given as a pointer to the 32-bit handle word, the same form in
  // which Ref packs an object for a method call.
  const auto word = [](const COM_INSTANCE& object) { return P32<COM_HANDLE>(object.GetHandle()).Raw(); };
  uint32_t given = word(camera);
  v->SetProperty(5, &given);
  ASSERT_EQ(v->GetCameraNode(), camera);
  // The capture starts after the accepted camera has been set, so the count below covers the two
  // refusals only.
  VM_LOG_CAPTURE log;
  // Both objects are viewports, but the first is the receiver itself. Accepting it would make the
  // viewport hold a reference to itself, and it could then never be freed by releasing the outside
  // references.
  for (const COM_INSTANCE& other : {self, NewViewport()}) {
    given = word(other);
    v->SetProperty(5, &given);
    EXPECT_EQ(v->GetCameraNode(), camera);
  }
  EXPECT_EQ(log.Warnings(), 2);
  // The camera reference is dropped here, before the fixture begins to take the viewport and the
  // scene apart.
  v->SetCameraNode(COM_INSTANCE());
}

TEST_F(ViewportTest, EmptyMethodsAndPropertiesChangeNothing) {
  VIEWPORT* v = nullptr;
  COM_INSTANCE self = NewViewport(&v);
  KCOM::CLASS_DESCRIPTOR* d = VIEWPORT::GetClassDescriptor();
  v->SetRect(1, 2, 3, 4);
  const uint32_t flags = v->GetFlags();
  for (int32_t n = 53; n <= 84; ++n) {
    // The marker value shows that these methods leave the result memory alone. A method that
    // answered 0 would be caught, which a zero start value would hide.
    uint32_t result = 0xABCDu;
    d->CallMethod(n, &self, &result, VIEWPORT_ARGUMENTS().Add<uint8_t>(1).Add<float>(9.0f).bytes.data());
    EXPECT_EQ(result, 0xABCDu) << n;
  }
  const uint8_t on = 1;
  // The numbers run up to and including PROPERTY_COUNT. Only one byte stands behind the pointer,
  // which is enough because these properties ignore what they are given.
  for (int32_t p = 18; p <= VIEWPORT::PROPERTY_COUNT; ++p) v->SetProperty(p, &on);
  EXPECT_EQ(v->GetFlags(), flags);
  EXPECT_EQ(v->GetLeft(), 1.0f);
  EXPECT_EQ(v->GetHeight(), 4.0f);

  // The live properties: rectangle, camera, colour and flag bits.
  struct PROPERTY {
    int32_t number, bit;
  };
  // Properties 7 to 12 follow bits 0 to 5, then 13 goes to bit 11, and 14 to 17 go on with bits 6
  // to 9. Deriving the bit from the number alone would be wrong from 13 onwards.
  for (const PROPERTY& p : {PROPERTY{7, 0}, PROPERTY{8, 1}, PROPERTY{9, 2}, PROPERTY{10, 3}, PROPERTY{11, 4},
                            PROPERTY{12, 5}, PROPERTY{13, 11}, PROPERTY{14, 6}, PROPERTY{15, 7}, PROPERTY{16, 8},
                            PROPERTY{17, 9}}) {
    v->SetFlags(0);
    v->SetProperty(p.number, &on);
    EXPECT_EQ(v->GetFlags(), 1u << p.bit) << p.number;
    uint8_t read = 0;
    v->GetProperty(p.number, &read);
    EXPECT_EQ(read, 1) << p.number;
  }
  const float f = 33.0f;
  v->SetProperty(2, &f);
  EXPECT_EQ(v->GetWidth(), 33.0f);
  float g = 0.0f;
  v->GetProperty(3, &g);
  // Property 2 is the width and property 3 the top, in the order of the script getters. The 2 read
  // here is the top from SetRect(1, 2, 3, 4).
  EXPECT_EQ(g, 2.0f);
}

// ---------------------------------------------------------------- list

TEST_F(ViewportTest, ListOrderInsertRemoveAndReverseWalk) {
  VIEWPORT_LIST* list = nullptr;
  COM_INSTANCE self = NewList(&list);
  const COM_INSTANCE a = NewViewport(), b = NewViewport(), c = NewViewport(), absent = NewViewport();
  KCOM::CLASS_DESCRIPTOR* d = VIEWPORT_LIST::GetClassDescriptor();
  Call(d, self, 16, VIEWPORT_ARGUMENTS().Ref(a));
  list->Append(c);
  // Method 18 takes the new viewport first and then the one it goes in front of, which turns a, c
  // into a, b, c.
  EXPECT_EQ(Call<uint8_t>(d, self, 18, VIEWPORT_ARGUMENTS().Ref(b).Ref(c)), 1);
  // An unknown position is refused and the list stays as it was; nothing is appended in its place,
  // as the count of 3 confirms.
  EXPECT_FALSE(list->InsertBefore(a, absent));
  EXPECT_EQ(Call<int32_t>(d, self, 19), 3);
  std::vector<COM_INSTANCE> reversed(list->rbegin(), list->rend());
  // The reverse walk matters because picking starts from the viewport listed last, which is
  // displayed on top of the earlier ones.
  EXPECT_EQ(reversed, (std::vector<COM_INSTANCE>{c, b, a}));
  EXPECT_EQ(Call<uint8_t>(d, self, 17, VIEWPORT_ARGUMENTS().Ref(b)), 1);
  // Removing a viewport that is no longer listed answers 0 and changes nothing.
  EXPECT_EQ(Call<uint8_t>(d, self, 17, VIEWPORT_ARGUMENTS().Ref(b)), 0);
  EXPECT_EQ(list->GetCount(), 2);
  // The same viewport may be listed twice.
  list->Append(a);
  EXPECT_EQ(list->GetCount(), 3);
  list->Clear();
  EXPECT_EQ(list->GetCount(), 0);
}

// The display callbacks are lambdas without captures, so what they record has to live outside the
// test body. The vectors outlast a test and must be cleared before each use.
std::vector<VIEWPORT*> s_displayed;
std::vector<uint32_t> s_currentFlags;

TEST_F(ViewportTest, ListDisplaysVisibleViewportsInOrderAndClearsNodeFlags) {
  VIEWPORT_LIST* list = nullptr;
  COM_INSTANCE listRef = NewList(&list);
  VIEWPORT *first = nullptr, *hidden = nullptr, *last = nullptr;
  list->Append(NewViewport(&first));
  list->Append(NewViewport(&hidden));
  list->Append(NewViewport(&last));
  // Bit 0 is the visible flag, so the middle viewport must be skipped without disturbing the order
  // of the other two.
  hidden->SetFlag(0, false);
  last->SetFlag(1, true);
  NODE* node = NewNode();
  DISPLAY_MANAGER* dm = DISPLAY_MANAGER::GetInstance();
  // The list clears the in-viewport flag of nodes marked with the display manager. A node that was
  // not marked would keep the flag from one viewport to the next.
  dm->AddMarkedNode(Ref(node));
  static NODE* s_node;
  // The assignment is separate from the declaration because an initialiser of a static local runs
  // only once, and a repeated run of the test would then see the old node.
  s_node = node;
  s_displayed.clear();
  s_currentFlags.clear();
  VIEWPORT_LIST::SetViewportDisplay([](VIEWPORT& viewport) {
    DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
    // The display manager's current viewport must already be switched when the callback runs,
    // since drawing code asks the manager and not the list.
    EXPECT_EQ(Of(manager->GetCurrentViewport()), &viewport);
    s_displayed.push_back(&viewport);
    s_currentFlags.push_back(manager->GetCurrentViewportFlags());
    // The callback sets the flag each time and expects to find it cleared, so the second call
    // proves that the list clears it between viewports. The check after Display covers the
    // clearing after the last one.
    EXPECT_FALSE(s_node->HasFlag(NODE::FLAG_IN_VIEWPORT));
    s_node->SetFlag(NODE::FLAG_IN_VIEWPORT, true);
  });
  list->Display();
  EXPECT_EQ(s_displayed, (std::vector<VIEWPORT*>{first, last}));
  ASSERT_EQ(s_currentFlags.size(), 2u);
  // Bit 1 was set on the last viewport only, so stale flags from the first would differ here.
  EXPECT_EQ(s_currentFlags[1], last->GetFlags());
  EXPECT_FALSE(node->HasFlag(NODE::FLAG_IN_VIEWPORT));

  // The display manager draws its list through the same path.
  UseScreen(false, 0, 0, 640, 480);
  dm->SetViewportList(listRef);
  s_displayed.clear();
  dm->Display();
  EXPECT_EQ(s_displayed, (std::vector<VIEWPORT*>{first, last}));
  // The display manager is shared by all tests, so the list and the marked node are taken out of
  // it before the fixture drops them.
  dm->SetViewportList(COM_INSTANCE());
  dm->RemoveMarkedNode(Ref(node));
}

TEST_F(ViewportTest, AnEmptyListClearsColourDepthAndStencil) {
  RENDER_TEST_CONTEXT screen;
  if (!screen.IsOpen()) GTEST_SKIP() << "the recording context did not open";
  VIEWPORT_LIST* list = nullptr;
  NewList(&list);
  // The log is emptied just before the call, so a clear made while the context opened cannot
  // satisfy the check.
  screen.DeviceLog().clear();
  list->Display();
  bool cleared = false;
  for (const std::string& line : screen.DeviceLog())
    if (line.find("Clear") != std::string::npos) {
      cleared = true;
      EXPECT_NE(line.find("colour=0x00000000"), std::string::npos) << line;
      // The space after the 1 ends the number, so a depth such as 1.5 does not match.
      EXPECT_NE(line.find("z=1 "), std::string::npos) << line;
    }
  // Without this the loop would also pass if no clear had been logged at all.
  EXPECT_TRUE(cleared);
}

// On the OpenGL device: the screen that no visible viewport covers is
// cleared to colour 0 before the viewports draw; what they cover is theirs
// (here they draw nothing, so it keeps the frame before).
TEST_F(ViewportTest, TheScreenNoVisibleViewportCoversIsCleared) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  RENDER_TEST_CONTEXT screen(options);
  ASSERT_TRUE(screen.IsOpen());
  auto* context = screen.Context();
  const int32_t W = context->GetDisplayWidth(), H = context->GetDisplayHeight();
  VIEWPORT_LIST* list = nullptr;
  NewList(&list);
  VIEWPORT *left = nullptr, *hidden = nullptr, *corner = nullptr, *tiny = nullptr;
  list->Append(NewViewport(&left));
  list->Append(NewViewport(&hidden));
  list->Append(NewViewport(&corner));
  list->Append(NewViewport(&tiny));
  // In percent, the left viewport covers x 0 to 50 at full height, and the corner one covers x 75
  // to 100 and y 50 to 100. The quarter at the top right and the strip from 50 to 75 below it
  // remain uncovered.
  left->SetRect(0.0f, 0.0f, 50.0f, 100.0f);
  hidden->SetRect(50.0f, 0.0f, 50.0f, 50.0f);
  hidden->SetFlag(0, false);
  corner->SetRect(75.0f, 50.0f, 25.0f, 50.0f);
  // A rectangle of 1 % or less is not drawn, and covers nothing.
  tiny->SetRect(60.0f, 60.0f, 1.0f, 1.0f);
  // The viewports draw nothing, so a pixel can change only through the clearing done by the list
  // itself.
  VIEWPORT_LIST::SetViewportDisplay([](VIEWPORT&) {});
  const auto frame = [&]() {
    const COLOR white(0xFFFFFFFFu);
    EXPECT_TRUE(context->BeginScene());
    // White stands for the previous frame: a pixel still white after Display was left alone, and a
    // black one was cleared by the list.
    context->Clear(1 | 2, &white, 1.0f, 0);
    list->Display();
    context->EndScene();
    return screen.ReadBackBuffer();
  };
  std::vector<uint32_t> pixels = frame();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(W) * static_cast<size_t>(H));
  const auto at = [&](float x, float y) {
    // Fractions are cut to whole rows and columns of a row-by-row buffer that starts at the top.
    // For a width of 800, 0.499 gives column 399 and 0.501 gives column 400, the two sides of the
    // 50 percent edge. The mask leaves alpha out of the comparison.
    return pixels[static_cast<size_t>(y * float(H)) * static_cast<size_t>(W) + static_cast<size_t>(x * float(W))] &
           0xFFFFFFu;
  };
  struct CASE {
    const char* what;
    float x, y;  // screen fractions from the top left
    uint32_t rgb;
  } const cases[] = {
      {"the left viewport", 0.25f, 0.5f, 0xFFFFFFu},
      {"the hidden viewport's place", 0.75f, 0.25f, 0u},
      {"between the viewports", 0.6f, 0.75f, 0u},
      {"the tiny viewport's place", 0.605f, 0.605f, 0u},
      {"the corner viewport", 0.9f, 0.75f, 0xFFFFFFu},
      {"the left viewport's last column", 0.499f, 0.1f, 0xFFFFFFu},
      {"the first column after it", 0.501f, 0.6f, 0u},
  };
  for (const CASE& c : cases) EXPECT_EQ(at(c.x, c.y), c.rgb) << c.what;
  // One viewport over the whole screen leaves nothing to clear.
  left->SetRect(0.0f, 0.0f, 100.0f, 100.0f);
  // The frame starts from white again, and the lambda reads pixels by reference, so the same
  // points are now checked against the new frame.
  pixels = frame();
  for (const CASE& c : cases) EXPECT_EQ(at(c.x, c.y), 0xFFFFFFu) << c.what << " under a full-screen viewport";
}

TEST_F(ViewportTest, PickQueriesOnlyTheFrontMostViewport) {
  UseScreen(false, 0, 0, 200, 100);
  VIEWPORT_LIST* list = nullptr;
  COM_INSTANCE listRef = NewList(&list);
  VIEWPORT *back = nullptr, *front = nullptr, *noCamera = nullptr;
  list->Append(NewViewport(&back));
  list->Append(NewViewport(&front));
  list->Append(NewViewport(&noCamera));
  // On the 200 pixel wide window the back viewport covers it all, the front one x 0 to 120 and the
  // one without a camera x 0 to 60. Thus x = 50 lies in all three and x = 150 only in the back
  // one.
  front->SetRect(0, 0, 60, 100);
  noCamera->SetRect(0, 0, 30, 100);
  NODE *backZone = nullptr, *frontZone = nullptr;
  back->SetCameraNode(Ref(NewCameraInZone(&backZone)));
  front->SetCameraNode(Ref(NewCameraInZone(&frontZone)));
  // Each zone has its own mesh, and the ray cast counters of the fakes tell which zone was
  // searched.
  NODE* backMesh = NewNode(2009);
  NODE* frontMesh = NewNode(2009);
  ASSERT_TRUE(backZone->AttachChild(Ref(backMesh), false));
  ASSERT_TRUE(frontZone->AttachChild(Ref(frontMesh), false));

  DISPLAY_MANAGER* dm = DISPLAY_MANAGER::GetInstance();
  dm->SetViewportList(listRef);
  // Inside all three: the one without a camera is passed over, the front one
  // answers, the back one is not asked.
  RAY_CAST_PARAMETERS query;
  EXPECT_TRUE(dm->Pick(50, 50, &query));
  EXPECT_EQ(FakeOf(frontMesh)->rayCasts, 1);
  EXPECT_EQ(FakeOf(backMesh)->rayCasts, 0);
  // Pick fills in the query's ray, and its direction comes out normalised.
  EXPECT_NEAR(query.ray.direction.GetSquareLength(), 1.0f, 1e-4f);
  // Only in the back one.
  EXPECT_TRUE(dm->Pick(150, 50, &query));
  EXPECT_EQ(FakeOf(backMesh)->rayCasts, 1);
  // Outside every viewport: the query is left alone.
  RAY_CAST_PARAMETERS untouched;
  // A recognisable ray is put in first, so any write to the query would show.
  untouched.ray = RAY(VECTOR(7, 7, 7), VECTOR(0, 1, 0));
  EXPECT_FALSE(dm->Pick(500, 50, &untouched));
  EXPECT_EQ(untouched.ray.origin.x, 7.0f);
  dm->SetViewportList(COM_INSTANCE());
}

// The scripts' ray caster reads as the constructed query before any cast,
// and casts through the list (the later of two overlapping viewports) or
// through the viewport it is given.
TEST_F(ViewportTest, RayCasterAnswersNothingBeforeAnyCast) {
  // The descriptor is initialised here because the fixture does so only for viewports and lists.
  KCOM::CLASS_DESCRIPTOR* descriptor = M3D::RAY_CASTER::GetClassDescriptor();
  descriptor->Init();
  M3D::RAY_CASTER caster;
  // It starts at a value that is neither true nor false, so the 0 must have been written by the
  // method.
  uint8_t hit = 7;
  descriptor->CallMethod(8, &caster, &hit, nullptr);
  EXPECT_EQ(hit, 0);
  float distance = 0.0f;
  descriptor->CallMethod(11, &caster, &distance, nullptr);
  // This is the largest finite float. It stands for no hit, so any real hit distance compares as
  // nearer.
  EXPECT_EQ(distance, 3.4028235e38f);
  for (int32_t method : {9, 12}) {
    // The vector starts at ones: a method that wrote nothing would leave a sum of 3.
    float v[3] = {1, 1, 1};
    descriptor->CallMethod(method, &caster, v, nullptr);
    EXPECT_EQ(v[0] + v[1] + v[2], 0.0f) << method;
  }
  // As with every script method that returns an instance, the result is built in raw storage and
  // destroyed by hand, even when it is null.
  alignas(COM_INSTANCE) unsigned char node[sizeof(COM_INSTANCE)];
  descriptor->CallMethod(10, &caster, node, nullptr);
  EXPECT_TRUE(reinterpret_cast<COM_INSTANCE*>(node)->IsNull());
  reinterpret_cast<COM_INSTANCE*>(node)->~COM_INSTANCE();
}

TEST_F(ViewportTest, RayCasterCastsIntoTheLaterOverlappingViewportOrTheOneGiven) {
  UseScreen(false, 0, 0, 200, 100);
  VIEWPORT_LIST* list = nullptr;
  COM_INSTANCE listRef = NewList(&list);
  VIEWPORT *back = nullptr, *front = nullptr;
  COM_INSTANCE backRef = NewViewport(&back);
  list->Append(backRef);
  list->Append(NewViewport(&front));
  NODE *backZone = nullptr, *frontZone = nullptr;
  back->SetCameraNode(Ref(NewCameraInZone(&backZone)));
  front->SetCameraNode(Ref(NewCameraInZone(&frontZone)));
  NODE* backMesh = NewNode(2009);
  NODE* frontMesh = NewNode(2009);
  ASSERT_TRUE(backZone->AttachChild(Ref(backMesh), false));
  ASSERT_TRUE(frontZone->AttachChild(Ref(frontMesh), false));
  // Both meshes are set to report a hit, so the node found depends only on which viewport was
  // chosen and not on which mesh could be hit.
  FakeOf(backMesh)->hitOnRay = true;
  FakeOf(frontMesh)->hitOnRay = true;
  DISPLAY_MANAGER::GetInstance()->SetViewportList(listRef);

  M3D::RAY_CASTER::GetClassDescriptor()->Init();
  M3D::RAY_CASTER caster;
  VIEWPORT_ARGUMENTS pick;
  // Method 7 takes x, y and an option word. The 1 given here shows up as OPTION_FLAG in the
  // query's mode.
  pick.Add<int32_t>(50).Add<int32_t>(50).Add<uint32_t>(1);
  M3D::RAY_CASTER::GetClassDescriptor()->CallMethod(7, &caster, nullptr, pick.bytes.data());
  EXPECT_TRUE(caster.HasHit());
  EXPECT_EQ(caster.GetHitNode().GetHandle(), frontMesh->GetHandle());
  EXPECT_EQ(FakeOf(backMesh)->rayCasts, 0);
  EXPECT_EQ(caster.GetQuery()->mode & M3D::RAY_CASTER::OPTION_FLAG, M3D::RAY_CASTER::OPTION_FLAG);

  // Through the viewport given: the one behind.
  VIEWPORT_ARGUMENTS given;
  // Method 13 has the viewport between the point and the option word. The point is the same as
  // before and also lies in the front viewport, so naming the back one must override the list
  // order.
  given.Add<int32_t>(50).Add<int32_t>(50).Ref(backRef).Add<uint32_t>(0);
  M3D::RAY_CASTER::GetClassDescriptor()->CallMethod(13, &caster, nullptr, given.bytes.data());
  EXPECT_EQ(caster.GetHitNode().GetHandle(), backMesh->GetHandle());
  EXPECT_EQ(FakeOf(backMesh)->rayCasts, 1);
  // The option was 0 this time, so the flag from the first cast must not linger in the query.
  EXPECT_EQ(caster.GetQuery()->mode, 0);

  // Outside: the query stays reset.
  caster.PickInViewport(500, 50, backRef, true);
  EXPECT_FALSE(caster.HasHit());
  EXPECT_EQ(caster.GetDistance(), RAY_CAST_PARAMETERS::NO_HIT);
  EXPECT_EQ(FakeOf(backMesh)->rayCasts, 1);
  DISPLAY_MANAGER::GetInstance()->SetViewportList(COM_INSTANCE());
}

// It adds a databank to the viewport fixture and enters both classes in the class id table,
// through which objects in an image are matched to their descriptors.
class ViewportImageTest : public DATABANK_FIXTURE<ViewportTest> {
 protected:
  void SetUp() override {
    DATABANK_FIXTURE<ViewportTest>::SetUp();
    // The entries are made after the base SetUp, which initialises the descriptors, and TearDown
    // removes them before the base drops the class handles.
    KCOM::SetClassIdTableEntry(VIEWPORT::GetClassDescriptor());
    KCOM::SetClassIdTableEntry(VIEWPORT_LIST::GetClassDescriptor());
  }
  void TearDown() override {
    KCOM::ClearClassIdTableEntry(VIEWPORT::GetClassDescriptor());
    KCOM::ClearClassIdTableEntry(VIEWPORT_LIST::GetClassDescriptor());
    DATABANK_FIXTURE<ViewportTest>::TearDown();
  }
};

TEST_F(ViewportImageTest, ViewportsAndListsRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  {
    VIEWPORT viewport(VIEWPORT::GetClassDescriptor(), nullptr);
    viewport.SetRect(5, 6, 70, 80);
    viewport.SetInsets(1, 2, 3, 4);
    viewport.SetFlags(0x80003F01u);
    viewport.SetClearColor(COLOR(0x10203040u));
    viewport.SetGameTag(12);
    viewport.SetGlowIntensity(0.3f);
    viewport.SetBlurStrength(0.6f);
    viewport.GetDistortion().cellWidth = 20;
    // The pick plane and the skip counters are set on purpose although they are not stored: the
    // loaded viewport must come back without them.
    viewport.AddPickPlane(PLANE(0, 1, 0, 0));
    viewport.SetSkip(2, 3);
    ASSERT_GE(writer.AddObject(VIEWPORT::CLASS_ID, 61, &viewport), 0);
    VIEWPORT_LIST list(VIEWPORT_LIST::GetClassDescriptor(), nullptr);
    ASSERT_GE(writer.AddObject(VIEWPORT_LIST::CLASS_ID, 62, &list), 0);
  }
  // References to both ids are taken before the bank is stored and are held until the checks are
  // done, so the loaded objects are not released in between.
  COM_INSTANCE held[] = {COM_INSTANCE(Handle(VIEWPORT::CLASS_ID, 61)), COM_INSTANCE(Handle(VIEWPORT_LIST::CLASS_ID, 62))};
  writer.StoreIn(*m_database, 3);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* viewport = Live<VIEWPORT>(VIEWPORT::CLASS_ID, 61);
  ASSERT_NE(viewport, nullptr);
  EXPECT_EQ(viewport->GetLeft(), 5.0f);
  EXPECT_EQ(viewport->GetHeight(), 80.0f);
  EXPECT_EQ(viewport->GetInsets()[3], 4.0f);
  EXPECT_EQ(viewport->GetFlags(), 0x80003F01u);
  EXPECT_EQ(viewport->GetClearColor().value, 0x10203040u);
  EXPECT_EQ(viewport->GetGameTag(), 12);
  EXPECT_FLOAT_EQ(viewport->GetGlowIntensity(), 0.3f);
  EXPECT_FLOAT_EQ(viewport->GetBlurStrength(), 0.6f);
  EXPECT_EQ(viewport->GetDistortion().cellWidth, 20);
  EXPECT_TRUE(viewport->GetCameraNode().IsNull());
  // Run-time state starts afresh after loading: no camera, no pick planes, a countdown of 0 and no
  // listed elements, whatever the stored object had.
  EXPECT_TRUE(viewport->GetPickPlanes().empty());
  EXPECT_EQ(viewport->GetSkipCountdown(), 0);
  EXPECT_EQ(viewport->GetInterfaceElementCount(), 0);
  auto* list = Live<VIEWPORT_LIST>(VIEWPORT_LIST::CLASS_ID, 62);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCount(), 0);
  for (COM_INSTANCE& reference : held) reference.Clear();
  for (const auto& [id, size] : {std::pair{VIEWPORT::CLASS_ID, VIEWPORT::IMAGE_SIZE},
                                 std::pair{VIEWPORT_LIST::CLASS_ID, VIEWPORT_LIST::IMAGE_SIZE}}) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, id);
    ASSERT_NE(layout, nullptr);
    // The registered layout and the class constant must agree on the size, otherwise the writer
    // and the loader would disagree on where an object ends.
    EXPECT_EQ(layout->GetImageSize(), size);
  }
}

// A script gives a viewport, or a list of viewports, an object of the wrong
// class where it keeps what it is given: the list itself to the list, the
// list to its own viewport as camera, projector or 2D element, the viewport
// as its own camera. Each is refused (warned), so that neither holds itself,
// alone or through the other, and both go once the script lets them go.
struct HELD_BACK_CASE {
  const char* name;
  // Each {static word of the receiver, method, static word given}: word 0
  // holds a viewport, word 1 a list of viewports that holds it.
  std::vector<std::array<int32_t, 3>> given;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in messages instead
// of the raw bytes of the struct.
void PrintTo(const HELD_BACK_CASE& held, std::ostream* out) { *out << held.name; }

class ViewportFromScripts : public VM_MACHINE_TEST, public ::testing::WithParamInterface<HELD_BACK_CASE> {
 protected:
  static void SetUpTestSuite() { InitAllClassDescriptorsOnce(); }
};

TEST_P(ViewportFromScripts, WhatWouldHoldItBackIsRefused) {
  constexpr int32_t APPEND = 16;
  // It is indexed by static word, so the receiver's word also picks the class whose method number
  // is meant: 16 on word 1 is the list's append.
  const int32_t classes[] = {VIEWPORT::CLASS_ID, VIEWPORT_LIST::CLASS_ID};
  // The list holds the viewport, as a script's list does.
  std::string code = CreateInStaticWord(0, VIEWPORT::CLASS_ID) + CreateInStaticWord(1, VIEWPORT_LIST::CLASS_ID);
  auto give = [&](int32_t receiver, int32_t method, int32_t given) {
    return StaticWordAddress(receiver) + "    59.11\n" + StaticWordAddress(given) + "    59.10\n    60.0 i32 " +
           std::to_string(classes[receiver]) + " i32 " + std::to_string(method) + " i32 4\n";
  };
  // This append is allowed and must raise no warning. It also sets up the reference from list to
  // viewport that would close a cycle if the viewport then accepted the list.
  code += give(1, APPEND, 0);
  for (const auto& [receiver, method, given] : GetParam().given) code += give(receiver, method, given);
  KCOM::COMMUNICATOR_DESCRIPTOR* viewports = VIEWPORT::GetClassDescriptor();
  KCOM::COMMUNICATOR_DESCRIPTOR* lists = VIEWPORT_LIST::GetClassDescriptor();
  // The count is taken before the script runs, so handles that other objects already hold do not
  // disturb the comparisons.
  const int32_t before = viewports->GetHandleCount() + lists->GetHandleCount();
  VM_LOG_CAPTURE log;
  Boot("boot 0\nclass 0 Game\n  statics 64\n  method 0 entry\n" + code +
       "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n    4.7\n");
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  // A refused object is only warned about; the script must run on to its end and not stop the
  // machine.
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  ASSERT_EQ(viewports->GetHandleCount() + lists->GetHandleCount(), before + 2);
  // There is one warning for each wrong object and none for the valid append.
  EXPECT_EQ(log.Warnings(), static_cast<int32_t>(GetParam().given.size()));
  {
    // This reference lives in a block of its own. Were it still held when the statics are
    // released, the list and its viewport would stay alive and the last check would fail.
    const COM_INSTANCE listed(StaticHandle(0, 1));
    const auto* list = dynamic_cast<const VIEWPORT_LIST*>(listed.GetCommunicator(0));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 1);
  }

  ReleaseStaticReferences(0, 1);
  // Had a refused object been accepted, the viewport or the list would be kept alive by itself or
  // by the other, and the count would stay above its starting value.
  EXPECT_EQ(viewports->GetHandleCount() + lists->GetHandleCount(), before) << "a viewport or a list is left";
}

INSTANTIATE_TEST_SUITE_P(Given, ViewportFromScripts,
                         ::testing::Values(HELD_BACK_CASE{"TheListToItself", {{1, 16, 1}}},
                                           HELD_BACK_CASE{"TheListInsertedIntoItself", {{1, 18, 1}}},
                                           HELD_BACK_CASE{"TheListAsCamera", {{0, 25, 1}}},
                                           HELD_BACK_CASE{"TheListAsProjector", {{0, 27, 1}}},
                                           HELD_BACK_CASE{"TheListAsA2DElement", {{0, 51, 1}}},
                                           HELD_BACK_CASE{"TheViewportAsItsOwnCamera", {{0, 25, 0}}}),
                         [](const ::testing::TestParamInfo<HELD_BACK_CASE>& info) {
                           // GoogleTest builds the test name from this, so the case names must be
                           // unique and made of letters and digits, without spaces.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace VYN::TEST
