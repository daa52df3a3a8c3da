// The 2D elements and menus: the screen-point rule as a table, fades,
// rectangle edges and hit tests, bitmaps through their quads, and menus of
// interfaces, pages and lists driven through the interface manager's input
// flags (navigation, page links consuming the click, alternatives,
// blinking, deferred drawing, focus events).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/IhmMenus.h"
#include "3DEngine/Sources/Interface2D3D/IhmPolygons.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "3DEngine/Sources/Interface2D3D/InterfaceManager.h"
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Tests/Interface2DTestSupport.h"
#include "3DEngine/Tests/RealEntityTestSupport.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelServ/Sources/Input/Input.h"
#include "KernelServ/Sources/Input/InputObservers.h"
#include "Platform/Sources/Desktop.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ScriptedInput.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"

namespace VYN::TEST {
namespace {

using M3D::IHM_ELEMENT_ABC;
using M3D::IHM_ELEMENT_BITMAP;
using M3D::IHM_ELEMENT_QUAD;
using M3D::IHM_ELEMENT_RECT;
using M3D::IHM_ELEMENTS_LIST;
using M3D::IHM_INTERFACE;
using M3D::IHM_PAGE;
using M3D::INTERFACE_MANAGER;
using M3D::SCREEN_POINT;
using M3D::SCREEN_POINT_INPUT;

// ---------------------------------------------------------------- the rule

struct POINT_CASE {
  const char* name;
  float width, height;
  float px, mn, mx;
  bool stretch, pull;
  float x;
};

TEST(ScreenPointRuleTest, PlacementAtThreeScreens) {
  const POINT_CASE cases[] = {
      {"4:3 keeps percent", 1024, 768, 50, 20, 60, false, false, 512},
      {"wide: narrow element in the 4:3 area", 1280, 720, 50, 20, 60, false, false, 640},
      {"wide: left edge stays", 1280, 720, 0, 0, 60, false, false, 0},
      {"wide: right edge stays", 1280, 720, 100, 40, 100, false, false, 1280},
      {"wide: a full-width element", 1280, 720, 25, 0, 100, false, false, 320},
      {"wide: left half spans the left half", 1280, 720, 50, 0, 50, false, false, 640},
      {"wide: right half spans the right half", 1280, 720, 75, 50, 100, false, false, 960},
      {"5:4: negative offset", 1280, 1024, 20, 20, 60, false, false, 0.2f * 1280 * 1024 / 960 - 42.666f},
      {"stretch to screen", 1280, 720, 25, 20, 60, true, false, 320},
      {"wide pull at the left edge", 1280, 720, 0, 0, 100, true, true, 32},
      {"wide pull at the right edge", 1280, 720, 100, 0, 100, true, true, 1152},
  };
  for (const POINT_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SCREEN_POINT_INPUT in;
    in.screenWidth = c.width;
    in.screenHeight = c.height;
    in.px = c.px;
    in.py = 50;
    in.depth = 0.5f;
    in.mn = c.mn;
    in.mx = c.mx;
    in.stretchToScreen = c.stretch;
    in.widePull = c.pull;
    const SCREEN_POINT p = M3D::ApplyScreenPointRule(in);
    EXPECT_NEAR(p.x, c.x, 0.01f);
    EXPECT_NEAR(p.y, c.height / 2, 1e-3f);
    EXPECT_EQ(p.z, 0.5f);
  }
  // In a frame: pixels of the frame's truncated size plus its offset.
  const float frame[4] = {50, 0, 50, 100};
  SCREEN_POINT_INPUT in;
  in.screenWidth = 1024;
  in.screenHeight = 768;
  in.frame = frame;
  in.px = 10;
  in.py = 10;
  EXPECT_NEAR(M3D::ApplyScreenPointRule(in).x, 563.2f, 1e-3f);
  EXPECT_NEAR(M3D::ApplyScreenPointRule(in).y, 76.8f, 1e-3f);
}

struct EXCEPTION_CASE {
  const char* name;
  const char* texture;
  int32_t area1, area2;
  float px, mn, mx;
  float x;
};

// At 1280 x 720: the 4:3 area is 960 wide with an offset of 160.
TEST(ScreenPointRuleTest, ContentExceptionsTable) {
  const EXCEPTION_CASE cases[] = {
      {"no name: the plain rule", nullptr, 70, 50, 0, 0, 100, 0},
      {"hidden texture", "x_W256_H256_F894720068_T_0XD9D571FED804B8FA", 0, 0, 30, 20, 60, 0},
      {"forced into the 4:3 area", "W64_H32_F21_T_0XBAC29AE540D9DFA2", 0, 0, 0, 0, 100, 160},
      {"second forced name", "W64_H32_F21_T_0XC849048F87DE9A33", 0, 0, 100, 0, 100, 1120},
      {"narrow by name", "W512_H512_F894720068_T_0X8DBC9673AFE95D13", 0, 0, 50, 0, 100, 640},
      {"area range: wider offset", "any", 70, 50, 50, 75, 95, 480 + 272},
      {"area range: excluded name", "W128_H64_F894720068_T_0XF9E51DF1436E2B31", 70, 50, 50, 75, 95, 640},
      {"area range: other areas", "any", 70, 51, 50, 75, 95, 640},
      {"area pair: minimum in range", "any", 74, 73, 0, 63, 100, 160},
      {"area pair: named texture", "W512_H512_F827611204_T_0X71988C80B473315D", 50, 49, 0, 0, 100, 160},
      {"area pair: neither", "any", 50, 49, 0, 0, 100, 0},
  };
  for (const EXCEPTION_CASE& c : cases) {
    SCOPED_TRACE(c.name);
    SCREEN_POINT_INPUT in;
    in.screenWidth = 1280;
    in.screenHeight = 720;
    in.px = c.px;
    in.py = 10;
    in.mn = c.mn;
    in.mx = c.mx;
    in.texture = c.texture;
    in.area1 = c.area1;
    in.area2 = c.area2;
    EXPECT_NEAR(M3D::ApplyScreenPointRule(in).x, c.x, 0.01f);
  }
  // The table is data: a game without exceptions places by the plain rule.
  std::vector<M3D::SCREEN_POINT_EXCEPTION> saved = std::move(M3D::ScreenPointExceptions());
  M3D::ScreenPointExceptions().clear();
  SCREEN_POINT_INPUT in;
  in.screenWidth = 1280;
  in.screenHeight = 720;
  in.px = 0;
  in.mx = 100;
  in.texture = "W64_H32_F21_T_0XBAC29AE540D9DFA2";
  EXPECT_EQ(M3D::ApplyScreenPointRule(in).x, 0.0f);
  M3D::ScreenPointExceptions() = std::move(saved);
}

// ---------------------------------------------------------------- elements

// Records the events elements raise and the order elements are drawn in.
struct EVENT_RECORD {
  COM_HANDLE* element;
  int32_t number;
};
std::vector<EVENT_RECORD>& Events() {
  static std::vector<EVENT_RECORD> events;
  return events;
}
std::vector<COM_HANDLE*>& Drawn() {
  static std::vector<COM_HANDLE*> drawn;
  return drawn;
}

// A rectangle element that counts its draws.
class COUNTING_RECT : public IHM_ELEMENT_RECT {
 public:
  using IHM_ELEMENT_RECT::IHM_ELEMENT_RECT;
  void Display(const M3D::VIEWPORT*) override { Drawn().push_back(GetHandle()); }
};

template <int32_t N>
int32_t RecordMenuEvent(void* self, void*, void*) {
  Events().push_back({static_cast<COM_INSTANCE*>(self)->GetHandle(), N});
  return 0;
}

std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR>& CountingDescriptor() {
  static std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> descriptor;
  return descriptor;
}
int32_t ConstructCounting(void* self, void*, void* arguments) {
  new (self) COUNTING_RECT(CountingDescriptor().get(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructCounting(void* self, void*, void*) {
  static_cast<COUNTING_RECT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~COUNTING_RECT();
  return 0;
}
// Like a script class derived from the rectangle: it answers the events.
void InitCounting(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructCounting, &DestructCounting);
  descriptor->OverrideMethod(25, &RecordMenuEvent<25>);
  descriptor->OverrideMethod(26, &RecordMenuEvent<26>);
  descriptor->OverrideMethod(28, &RecordMenuEvent<28>);
  descriptor->OverrideMethod(29, &RecordMenuEvent<29>);
  descriptor->OverrideMethod(33, &RecordMenuEvent<33>);
}

class Interface2DTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d :
         {IHM_ELEMENT_QUAD::GetClassDescriptor(), M3D::IHM_ELEMENT_TRIANGLE::GetClassDescriptor(),
          IHM_ELEMENT_BITMAP::GetClassDescriptor(), M3D::IHM_ELEMENT_TEXT::GetClassDescriptor(),
          IHM_INTERFACE::GetClassDescriptor(), IHM_PAGE::GetClassDescriptor(), IHM_ELEMENTS_LIST::GetClassDescriptor(),
          M3D::VIEWPORT::GetClassDescriptor(),
          static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(M3D::DISPLAY_FONT::GetClassDescriptor())})
      d->Init();
    if (CountingDescriptor() == nullptr)
      CountingDescriptor() = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
          VYN_STRING(""), 7301, nullptr, static_cast<int32_t>(sizeof(COUNTING_RECT)), &InitCounting, VYN_STRING(""),
          IHM_ELEMENT_RECT::GetClassDescriptor());
    CountingDescriptor()->Init();
    INTERFACE_MANAGER::GetDescriptor()->Init();
    m_manager = INTERFACE_MANAGER::Instance();
    m_manager->SetScreenSize(1024, 768);
    Events().clear();
    Drawn().clear();
  }
  void TearDown() override {
    INTERFACE_MANAGER::DeleteInstance();
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d :
         {IHM_ELEMENT_QUAD::GetClassDescriptor(), M3D::IHM_ELEMENT_TRIANGLE::GetClassDescriptor(),
          IHM_ELEMENT_BITMAP::GetClassDescriptor(), M3D::IHM_ELEMENT_TEXT::GetClassDescriptor(),
          IHM_INTERFACE::GetClassDescriptor(), IHM_PAGE::GetClassDescriptor(), IHM_ELEMENTS_LIST::GetClassDescriptor(),
          M3D::VIEWPORT::GetClassDescriptor(),
          static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(M3D::DISPLAY_FONT::GetClassDescriptor()), CountingDescriptor().get()})
      DropClassHandles(d);
    SetComInstanceReleaseDisabled(false);
    SceneTest::TearDown();
  }
  template <class T>
  T* Get(const COM_INSTANCE& reference) {
    return dynamic_cast<T*>(reference.GetCommunicatorConst());
  }
  // A counting element over [left, right] x [top, bottom] percent.
  COM_INSTANCE Counting(float left, float right, float top, float bottom) {
    COM_INSTANCE e = New(CountingDescriptor().get());
    Get<IHM_ELEMENT_RECT>(e)->SetEdges(left, right, top, bottom);
    return e;
  }
  // An active interface with one enabled page (current) holding one list
  // (current) of the elements.
  COM_INSTANCE Menu(const std::vector<COM_INSTANCE>& elements, COM_INSTANCE* pageOut = nullptr,
                    COM_INSTANCE* listOut = nullptr) {
    COM_INSTANCE interface = New(IHM_INTERFACE::GetClassDescriptor());
    COM_INSTANCE page = New(IHM_PAGE::GetClassDescriptor());
    COM_INSTANCE list = New(IHM_ELEMENTS_LIST::GetClassDescriptor());
    Get<IHM_INTERFACE>(interface)->AddPage(page);
    Get<IHM_PAGE>(page)->AddList(list);
    Get<IHM_PAGE>(page)->Enable();
    Get<IHM_PAGE>(page)->SetCurrentList(0);
    Get<IHM_INTERFACE>(interface)->SetCurrentPage(0);
    for (const COM_INSTANCE& e : elements) Get<IHM_ELEMENTS_LIST>(list)->AddElement(e);
    Get<IHM_INTERFACE>(interface)->Activate();
    if (pageOut != nullptr) *pageOut = page;
    if (listOut != nullptr) *listOut = list;
    return interface;
  }
  // One frame of the manager with these input flags and the mouse at (x, y).
  void Frame(uint32_t flags, int32_t x = -1, int32_t y = -1) {
    m_manager->SetMouseX(x);
    m_manager->SetMouseY(y);
    m_manager->AddInputFlags(flags);
    m_manager->Update(0.0f);
  }
  std::vector<int32_t> EventsOf(const COM_INSTANCE& element) {
    std::vector<int32_t> out;
    for (const EVENT_RECORD& r : Events())
      if (r.element == element.GetHandle()) out.push_back(r.number);
    return out;
  }
  INTERFACE_MANAGER* m_manager = nullptr;
};

// Menus driven by the player (MENU_PLAYER): keys and buttons through the
// input service to the interface manager's observers.
class Interface2DMenuTest : public Interface2DTest {
 protected:
  void SetUp() override {
    Interface2DTest::SetUp();
    if (const std::string why = m_player.Start(); !why.empty()) GTEST_SKIP() << why;
    m_manager = m_player.manager;
    m_input = m_player.input;
  }
  void TearDown() override {
    m_player.Stop();
    Interface2DTest::TearDown();
  }
  void Frame(uint32_t flags, int32_t x = -1, int32_t y = -1) { m_player.Frame(flags, x, y); }
  uint32_t FlagsAfterInput() { return m_player.FlagsAfterInput(); }
  MENU_PLAYER m_player;
  SCRIPTED_INPUT_DEVICE& m_script = m_player.script;
  KSERV::INPUT* m_input = nullptr;
};

TEST_F(Interface2DMenuTest, KeysNavigateTheCurrentList) {
  const COM_INSTANCE a = Counting(0, 1, 0, 1), b = Counting(0, 1, 0, 1), c = Counting(0, 1, 0, 1);
  COM_INSTANCE list;
  Menu({a, b, c}, nullptr, &list);
  IHM_ELEMENTS_LIST* l = Get<IHM_ELEMENTS_LIST>(list);
  // Two inputs in one frame drive nothing.
  Frame(0x11);
  EXPECT_EQ(l->GetCurrentIndex(), -1);
  // Down from none selects the first, Up from none the last.
  Frame(IHM_ELEMENT_ABC::INPUT_DOWN);
  EXPECT_EQ(l->GetCurrentIndex(), 0);
  EXPECT_EQ(EventsOf(a), (std::vector<int32_t>{25}));
  l->SetCurrentElement(-1);
  Frame(IHM_ELEMENT_ABC::INPUT_UP);
  EXPECT_EQ(l->GetCurrentIndex(), 2);
  EXPECT_EQ(EventsOf(a), (std::vector<int32_t>{25, 26}));
  // Down wraps to the first.
  Frame(IHM_ELEMENT_ABC::INPUT_DOWN);
  EXPECT_EQ(l->GetCurrentIndex(), 0);
  // Flags are cleared at the end of the frame.
  EXPECT_EQ(m_manager->GetInputFlags(), 0u);

  // A list of one: Down reselects it, raising 26 then 25.
  Events().clear();
  const COM_INSTANCE only = Counting(0, 1, 0, 1);
  COM_INSTANCE single;
  Menu({only}, nullptr, &single);
  Get<IHM_ELEMENTS_LIST>(single)->SetCurrentElement(0);
  Events().clear();
  Frame(IHM_ELEMENT_ABC::INPUT_DOWN);
  EXPECT_EQ(EventsOf(only), (std::vector<int32_t>{26, 25}));
  // A confirm on an element without mode clears its interface's active flag
  // (it stays listed).
  IHM_INTERFACE* owner = Get<IHM_ELEMENT_ABC>(only)->GetAnchorInterface();
  ASSERT_NE(owner, nullptr);
  Frame(IHM_ELEMENT_ABC::INPUT_CONFIRM);
  EXPECT_FALSE(owner->IsActiveFlag());
  EXPECT_TRUE(owner->IsActive());
}

TEST_F(Interface2DMenuTest, PageLinkConsumesTheClick) {
  // Two interfaces with an element under the mouse at (100, 100).
  const COM_INSTANCE link = Counting(0, 20, 0, 20), plain = Counting(0, 20, 0, 20);
  COM_INSTANCE firstPage;
  COM_INSTANCE first = Menu({link}, &firstPage);
  Menu({plain});
  COM_INSTANCE target = New(IHM_PAGE::GetClassDescriptor());
  Get<IHM_INTERFACE>(first)->AddPage(target);
  Get<IHM_ELEMENT_ABC>(link)->SetTargetPage(Get<IHM_PAGE>(target));

  // Click and Up in one frame: no click, but the element under the mouse
  // becomes current and pointed.
  Frame(0x41, 100, 100);
  EXPECT_EQ(Get<IHM_INTERFACE>(first)->GetCurrentIndex(), 0);
  EXPECT_TRUE(Get<IHM_ELEMENT_ABC>(plain)->IsCurrent());
  EXPECT_TRUE(Get<IHM_ELEMENT_ABC>(plain)->IsPointed());
  EXPECT_EQ(EventsOf(plain), (std::vector<int32_t>{25, 28}));

  Events().clear();
  Frame(IHM_ELEMENT_ABC::INPUT_CLICK, 100, 100);
  // The first interface switched pages; the second saw no click.
  EXPECT_EQ(Get<IHM_INTERFACE>(first)->GetCurrentIndex(), 1);
  EXPECT_FALSE(Get<IHM_PAGE>(firstPage)->IsEnabled());
  EXPECT_TRUE(Get<IHM_PAGE>(target)->IsEnabled());
  EXPECT_EQ(EventsOf(plain), (std::vector<int32_t>{26, 25}));
  // Without a page link the click reaches the element: event 33.
  Events().clear();
  Frame(IHM_ELEMENT_ABC::INPUT_CLICK, 100, 100);
  EXPECT_EQ(EventsOf(plain), (std::vector<int32_t>{33, 26, 25}));
  // The mouse leaves: event 29.
  Events().clear();
  Frame(0, 900, 700);
  EXPECT_EQ(EventsOf(plain), (std::vector<int32_t>{29}));
}

// A page or a text an element links to (methods 16, 30 and 31) is not held
// by the link: once the scripts let it go, the link names nothing, and a
// click or key on the element reaches no freed memory.
TEST_F(Interface2DMenuTest, AnElementsLinkToAPageOrTextThatGoesNamesNothing) {
  enum LINK { PAGE, SCROLL_UP_TEXT, SCROLL_DOWN_TEXT };
  for (const LINK link : {PAGE, SCROLL_UP_TEXT, SCROLL_DOWN_TEXT}) {
    SCOPED_TRACE(static_cast<int>(link));
    const COM_INSTANCE element = Counting(0, 20, 0, 20);
    COM_INSTANCE list;
    const COM_INSTANCE interface = Menu({element}, nullptr, &list);
    Get<IHM_ELEMENTS_LIST>(list)->SetCurrentElement(0);
    IHM_ELEMENT_ABC* e = Get<IHM_ELEMENT_ABC>(element);
    // Held only here, not by the test's own list of objects.
    COM_INSTANCE target(link == PAGE ? IHM_PAGE::GetClassDescriptor()->CreateInstance()
                                     : M3D::IHM_ELEMENT_TEXT::GetClassDescriptor()->CreateInstance());
    const int32_t method = link == PAGE ? 16 : link == SCROLL_UP_TEXT ? 30 : 31;
    uint32_t block = target.GetWord();
    COM_INSTANCE(element).CallMethod(method, &block, nullptr);
    if (link == PAGE) {
      EXPECT_EQ(e->GetTargetPage(), Get<IHM_PAGE>(target));
    } else {
      EXPECT_EQ(e->GetLinkedText(), Get<M3D::IHM_ELEMENT_TEXT>(target));
    }
    target = COM_INSTANCE();
    EXPECT_EQ(e->GetTargetPage(), nullptr);
    EXPECT_EQ(e->GetLinkedText(), nullptr);
    Frame(IHM_ELEMENT_ABC::INPUT_CONFIRM);
    Frame(IHM_ELEMENT_ABC::INPUT_CLICK, 100, 100);
    EXPECT_TRUE(Get<IHM_INTERFACE>(interface)->IsActive());
  }
}

TEST_F(Interface2DMenuTest, AlternativesCycle) {
  const COM_INSTANCE chooser = Counting(0, 20, 0, 20);
  IHM_ELEMENT_ABC* e = Get<IHM_ELEMENT_ABC>(chooser);
  for (int i = 0; i < 3; ++i) e->AddAlternative(Counting(0, 1, 0, 1));
  COM_INSTANCE list;
  Menu({chooser}, nullptr, &list);
  Get<IHM_ELEMENTS_LIST>(list)->SetCurrentElement(0);
  e->SetCurrentAlternative(2);
  Frame(IHM_ELEMENT_ABC::INPUT_LEFT);
  EXPECT_EQ(e->GetCurrentAlternative(), 0);
  Frame(IHM_ELEMENT_ABC::INPUT_RIGHT);
  EXPECT_EQ(e->GetCurrentAlternative(), 2);
  Frame(IHM_ELEMENT_ABC::INPUT_CLICK, 100, 100);
  EXPECT_EQ(e->GetCurrentAlternative(), 0);
  // Drawn from the list: the element and its current alternative.
  Drawn().clear();
  m_manager->DisplayFrame();
  EXPECT_EQ(Drawn(), (std::vector<COM_HANDLE*>{chooser.GetHandle(), e->GetAlternative(0).GetHandle()}));
  // An alternatives mode without alternatives is not a valid action.
  const COM_INSTANCE other = Counting(0, 1, 0, 1);
  Get<IHM_ELEMENT_ABC>(other)->AddAlternative(COM_INSTANCE());
  EXPECT_TRUE(Get<IHM_ELEMENT_ABC>(other)->IsActionValid());
  Get<IHM_ELEMENT_ABC>(other)->SetScrollUpText(nullptr);
  EXPECT_TRUE(Get<IHM_ELEMENT_ABC>(other)->IsActionValid());
}

TEST_F(Interface2DMenuTest, BlinkingAndDeferredDrawing) {
  const COM_INSTANCE never = Counting(0, 1, 0, 1), deferred = Counting(0, 1, 0, 1), first = Counting(0, 1, 0, 1),
                     second = Counting(0, 1, 0, 1), blinking = Counting(0, 1, 0, 1);
  Get<IHM_ELEMENT_ABC>(never)->SetBlinking(true);
  Get<IHM_ELEMENT_ABC>(never)->SetBlinkPeriod(0.0f);
  Get<IHM_ELEMENT_ABC>(deferred)->SetDeferred(true);
  Get<IHM_ELEMENT_ABC>(blinking)->SetBlinking(true);
  Menu({never, deferred, first, blinking});
  Menu({second});
  for (int frame = 0; frame < 5; ++frame) {
    Frame(0);
    Drawn().clear();
    m_manager->DisplayFrame();
    SCOPED_TRACE(frame);
    // The blinking element (period 1000) is drawn in the first half of
    // each cycle only; the deferred one after every interface.
    std::vector<COM_HANDLE*> expected = {first.GetHandle()};
    if (Get<IHM_ELEMENT_ABC>(blinking)->IsVisibleNow()) expected.push_back(blinking.GetHandle());
    expected.push_back(second.GetHandle());
    expected.push_back(deferred.GetHandle());
    EXPECT_EQ(Drawn(), expected);
    EXPECT_EQ(m_manager->GetQueuedCount(), 0);
  }
  IHM_ELEMENT_ABC* b = Get<IHM_ELEMENT_ABC>(blinking);
  for (float ms : {400.0f, 200.0f}) b->UpdateBlink(nullptr, nullptr, nullptr, ms);
  EXPECT_FALSE(b->IsVisibleNow());
  for (float ms : {500.0f, 1.0f}) b->UpdateBlink(nullptr, nullptr, nullptr, ms);
  EXPECT_TRUE(b->IsVisibleNow());
}

// A list writes its current element through the script's reference slot
// (method 18). The slot holds what the script left there: a slot never
// written (the machine's fill), one already deleted or null is only
// overwritten; one naming an object gives that object back. Never a failure
// report, whatever the slot's alignment.
TEST_F(Interface2DTest, AReferenceWrittenThroughASlotReleasesOnlyAnObject) {
  COM_INSTANCE list = New(IHM_ELEMENTS_LIST::GetClassDescriptor());
  IHM_ELEMENTS_LIST* l = Get<IHM_ELEMENTS_LIST>(list);
  const COM_INSTANCE current = Counting(0, 1, 0, 1);
  l->AddElement(current);
  ASSERT_TRUE(l->SetCurrentElement(0));
  COM_INSTANCE former = Counting(0, 1, 0, 1);
  COM_HANDLE* formerHandle = former.GetHandle();
  struct CASE {
    const char* name;
    uint32_t word;  // 1: a counted reference to the former object
  };
  const CASE cases[] = {{"never written", 0xDADADADAu}, {"deleted", 0xCBCBCBCBu}, {"null", 0}, {"an object", 1}};
  alignas(4) static uint8_t slots[8];
  const TEST::SCRIPT_MEMORY_BLOCK script(slots);
  WARNING_CAPTURE log;
  for (const int32_t at : {0, 1}) {
    for (const CASE& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (at != 0 ? ", unaligned" : ""));
      uint32_t word = c.word;
      if (c.word == 1) {
        // A count the script holds, as the engine hands a script a reference.
        SCRIPT_WORDS::TakeScriptCount(formerHandle);
        word = P32<COM_HANDLE>(formerHandle).Raw();
      }
      std::memcpy(slots + at, &word, 4);
      const uint32_t formerCount = formerHandle->GetReferenceCount();
      const uint32_t block[2] = {P32<uint8_t>(slots + at).Raw(), 0};
      l->CallMethod(18, block, nullptr);
      uint32_t now;
      std::memcpy(&now, slots + at, 4);
      EXPECT_EQ(now, P32<COM_HANDLE>(current.GetHandle()).Raw());
      EXPECT_EQ(formerHandle->GetReferenceCount(), c.word == 1 ? formerCount - 1 : formerCount);
      EXPECT_EQ(log.failures, 0);
      // The slot's reference goes back.
      EXPECT_TRUE(SCRIPT_WORDS::GiveBackScriptCount(current.GetHandle()));
    }
  }
}

TEST_F(Interface2DTest, OwnershipMovesAndIndexesAreChecked) {
  COM_INSTANCE list1 = New(IHM_ELEMENTS_LIST::GetClassDescriptor()), list2 = New(IHM_ELEMENTS_LIST::GetClassDescriptor());
  IHM_ELEMENTS_LIST* l1 = Get<IHM_ELEMENTS_LIST>(list1);
  IHM_ELEMENTS_LIST* l2 = Get<IHM_ELEMENTS_LIST>(list2);
  const COM_INSTANCE a = Counting(0, 1, 0, 1), b = Counting(0, 1, 0, 1);
  l1->AddElement(a);
  l1->AddElement(b);
  l1->AddElement(a);
  EXPECT_EQ(l1->GetElementCount(), 2);
  l2->AddElement(a);
  EXPECT_EQ(l1->GetElementCount(), 1);
  EXPECT_EQ(Get<IHM_ELEMENT_ABC>(a)->GetAnchorList(), l2);
  EXPECT_TRUE(l2->RemoveElementAt(0));
  EXPECT_FALSE(Get<IHM_ELEMENT_ABC>(a)->HasFlag(IHM_ELEMENT_ABC::ANCHORED));
  EXPECT_TRUE(Get<IHM_ELEMENT_ABC>(b)->HasFlag(IHM_ELEMENT_ABC::ANCHORED));
  EXPECT_FALSE(l1->RemoveElementAt(5));
  EXPECT_TRUE(l1->GetElementRef(7).IsNull());
  l1->SwapElements(0, 9);
  EXPECT_EQ(l1->GetElementRef(0), b);
  EXPECT_FALSE(l1->SetCurrentElement(4));
  EXPECT_EQ(l1->GetCurrentIndex(), -1);
  // List method 18 with no current element: an empty reference and false.
  auto out = std::make_unique<COM_INSTANCE>(New(IHM_PAGE::GetClassDescriptor()));
  auto found = std::make_unique<uint8_t>(7);
  const TEST::SCRIPT_MEMORY_BLOCK scriptOut(*out), scriptFound(*found);
  const uint32_t block[2] = {P32<COM_INSTANCE>(out.get()).Raw(), P32<uint8_t>(found.get()).Raw()};
  l1->CallMethod(18, block, nullptr);
  EXPECT_TRUE(out->IsNull());
  EXPECT_EQ(*found, 0);
  // List method 17 with a bad index: a warning, the reference untouched.
  WARNING_CAPTURE log;
  auto kept = std::make_unique<COM_INSTANCE>(a);
  const TEST::SCRIPT_MEMORY_BLOCK scriptKept(*kept);
  const uint32_t bad[2] = {3, P32<COM_INSTANCE>(kept.get()).Raw()};
  l1->CallMethod(17, bad, nullptr);
  EXPECT_EQ(*kept, a);
  EXPECT_EQ(log.warnings.size(), 1u);

  // Pages move between interfaces; interface method 17 warns on a bad index.
  COM_INSTANCE i1 = New(IHM_INTERFACE::GetClassDescriptor()), i2 = New(IHM_INTERFACE::GetClassDescriptor());
  COM_INSTANCE page = New(IHM_PAGE::GetClassDescriptor());
  Get<IHM_INTERFACE>(i1)->AddPage(page);
  Get<IHM_INTERFACE>(i2)->AddPage(page);
  EXPECT_EQ(Get<IHM_INTERFACE>(i1)->GetPageCount(), 0);
  EXPECT_EQ(Get<IHM_PAGE>(page)->GetOwnerInterface(), Get<IHM_INTERFACE>(i2));
  const int32_t index = 5;
  Get<IHM_INTERFACE>(i2)->CallMethod(17, &index, nullptr);
  EXPECT_EQ(Get<IHM_INTERFACE>(i2)->GetCurrentIndex(), -1);
  EXPECT_EQ(log.warnings.size(), 2u);
  // An interface activated twice is listed once.
  Get<IHM_INTERFACE>(i2)->Activate();
  Get<IHM_INTERFACE>(i2)->Activate();
  EXPECT_EQ(m_manager->GetActiveCount(), 1);
  Get<IHM_INTERFACE>(i2)->Deactivate();
  EXPECT_EQ(m_manager->GetActiveCount(), 0);
  EXPECT_FALSE(Get<IHM_INTERFACE>(i2)->IsActiveFlag());
}

// Bitmap method 44, text method 52 and interface method 33 make the
// reference they are called through designate the object of the reference
// in their first argument slot; a word there that is no handle changes
// nothing.
TEST_F(Interface2DTest, MethodsThatReassignTheirCallingReference) {
  struct CASE {
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor;
    int32_t method;
  };
  for (const CASE& c : {CASE{IHM_ELEMENT_BITMAP::GetClassDescriptor(), 44},
                        CASE{M3D::IHM_ELEMENT_TEXT::GetClassDescriptor(), 52},
                        CASE{IHM_INTERFACE::GetClassDescriptor(), 33}}) {
    SCOPED_TRACE(c.method);
    COM_INSTANCE caller = New(c.descriptor);
    const COM_INSTANCE other = New(c.descriptor);
    const uint32_t junk[1] = {0x12345678u};
    caller.CallMethod(c.method, const_cast<uint32_t*>(junk), nullptr);
    EXPECT_NE(caller, other);
    EXPECT_FALSE(caller.IsNull());
    const uint32_t word[1] = {P32<COM_HANDLE>(other.GetHandle()).Raw()};
    caller.CallMethod(c.method, const_cast<uint32_t*>(word), nullptr);
    EXPECT_EQ(caller, other);
  }
}

// Text method 44 answers the element's font; page method 22 answers the
// list at an index, and an empty reference outside the lists.
TEST_F(Interface2DTest, ReferenceAnswersOfTextsAndPages) {
  auto answer = [](const COM_INSTANCE& self, int32_t method, const void* arguments) {
    alignas(COM_INSTANCE) uint8_t storage[sizeof(COM_INSTANCE)] = {};
    COM_INSTANCE(self).CallMethod(method, const_cast<void*>(arguments), storage);
    auto* result = reinterpret_cast<COM_INSTANCE*>(storage);
    const COM_INSTANCE copy = *result;
    result->~COM_INSTANCE();
    return copy;
  };
  const COM_INSTANCE text = New(M3D::IHM_ELEMENT_TEXT::GetClassDescriptor());
  const COM_INSTANCE font = New(M3D::DISPLAY_FONT::GetClassDescriptor());
  EXPECT_TRUE(answer(text, 44, nullptr).IsNull());
  Get<M3D::IHM_ELEMENT_TEXT>(text)->SetFont(font);
  EXPECT_EQ(answer(text, 44, nullptr), font);
  const COM_INSTANCE page = New(IHM_PAGE::GetClassDescriptor());
  const COM_INSTANCE list = New(IHM_ELEMENTS_LIST::GetClassDescriptor());
  Get<IHM_PAGE>(page)->AddList(list);
  for (int32_t index : {0, 1, -1, 1 << 30}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(answer(page, 22, &index), index == 0 ? list : COM_INSTANCE());
  }
}

TEST_F(Interface2DMenuTest, KeysAndButtonsBecomeFlags) {
  struct KEY_CASE {
    int32_t key;
    bool press;
    uint32_t bit;
  };
  // Confirm is Return, Space or the numeric pad's Enter; the arrows move.
  // Releases and other keys set nothing.
  const KEY_CASE cases[] = {{28, true, 0x10}, {57, true, 0x10}, {156, true, 0x10}, {200, true, 0x1},
                            {208, true, 0x2},  {203, true, 0x4},  {205, true, 0x8},   {28, false, 0},
                            {27, true, 0},     {104, true, 0}};
  for (const KEY_CASE& c : cases) {
    SCOPED_TRACE(c.key);
    m_manager->Update(0.0f);
    m_script.Key(c.key, c.press);
    if (c.press) m_script.Key(c.key, false);
    EXPECT_EQ(FlagsAfterInput(), c.bit);
  }
  // A press and a release in one frame click once and leave the latch
  // released; a release alone and the second button never click.
  m_manager->Update(0.0f);
  m_script.MouseButton(0, true);
  m_script.MouseButton(0, false);
  EXPECT_EQ(FlagsAfterInput(), 0x40u);
  EXPECT_EQ(m_manager->GetClickLatch(), 0);
  m_manager->Update(0.0f);
  m_script.MouseButton(0, false);
  m_script.MouseButton(1, true);
  m_script.MouseButton(1, false);
  EXPECT_EQ(FlagsAfterInput(), 0u);
  // The mouse position is the cursor's.
  PLATFORM::SetCursorPosition(321, 123);
  m_script.MouseMotion(2, 0);
  m_input->Update();
  EXPECT_EQ(m_manager->GetMouseX(), 321);
  EXPECT_EQ(m_manager->GetMouseY(), 123);
}

// The button events reach the callbacks with their values; events of other
// objects than the first button or the keys are ignored.
TEST_F(Interface2DTest, CallbacksFollowTheEventValues) {
  using M = INTERFACE_MANAGER;
  EXPECT_EQ(M::OnKeyEvent(m_manager, 9, 28, 1), 0u);
  EXPECT_EQ(m_manager->GetInputFlags(), 0u);
  M::OnMouseEvent(m_manager, 9, 0, 0);
  EXPECT_EQ(m_manager->GetInputFlags(), 0u);
  M::OnMouseEvent(m_manager, 9, 0, 0x80);
  EXPECT_EQ(m_manager->GetInputFlags(), 0x40u);
  EXPECT_EQ(m_manager->GetClickLatch(), 1);
}

// ---------------------------------------------------------------- stored images

class Interface2DImageTest : public STORED_ENTITY_TEST<Interface2DTest> {
 protected:
  static std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> Classes() {
    return {IHM_ELEMENT_QUAD::GetClassDescriptor(), IHM_ELEMENT_BITMAP::GetClassDescriptor(),
            M3D::IHM_ELEMENT_TEXT::GetClassDescriptor(), M3D::DISPLAY_FONT::GetClassDescriptor(),
            M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor()};
  }
  void SetUp() override {
    STORED_ENTITY_TEST<Interface2DTest>::SetUp();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Classes()) {
      d->Init();
      KCOM::SetClassIdTableEntry(d);
    }
  }
  void TearDown() override {
    STORED_ENTITY_TEST<Interface2DTest>::TearDown();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Classes()) KCOM::ClearClassIdTableEntry(d);
  }
  static uint32_t Packed(int32_t classId, int32_t objectId) {
    return PACKED_COM_ID::Pack(COM_ID(classId, objectId)).GetValue();
  }
};

// A quad, a bitmap showing it, a text and its font go into a databank through their
// layouts and come back: values, the geometry's vertices, the references
// bound to their objects; run-time links (the anchor) are not stored, a
// loaded text starts empty, and a quad that owns neither its geometry nor
// its material takes neither from its image.
TEST_F(Interface2DImageTest, QuadsBitmapsAndTextsRoundTripThroughADatabank) {
  const COM_INSTANCE material(Handle(M3D::COLOR_PER_VERTEX_MATERIAL::CLASS_ID, 41));
  const COM_INSTANCE font(Handle(M3D::DISPLAY_FONT::CLASS_ID, 42));
  DATABANK_WRITER writer;
  {
    COM_INSTANCE quadReference = New(IHM_ELEMENT_QUAD::GetClassDescriptor());
    IHM_ELEMENT_QUAD* quad = Get<IHM_ELEMENT_QUAD>(quadReference);
    COM_INSTANCE list = New(IHM_ELEMENTS_LIST::GetClassDescriptor());
    Get<IHM_ELEMENTS_LIST>(list)->AddElement(quadReference);
    quad->SetPriority(0.25f);
    quad->SetBlinking(true);
    quad->SetDeferred(true);
    quad->SetBlinkPeriod(600.0f);
    const float points[4][2] = {{10, 20}, {30, 20}, {10, 40}, {30, 40}};
    quad->SetPoints(points);
    const COLOR colours[4] = {COLOR(0x80FF0000u), COLOR(0x8000FF00u), COLOR(0x800000FFu), COLOR(0x80FFFFFFu)};
    quad->SetVertexColors(colours);
    const float uvs[4][2] = {{0.25f, 0}, {0.75f, 0}, {0.25f, 0.5f}, {0.75f, 0.5f}};
    quad->SetTexCoords(uvs);
    quad->SetMaterial(material);
    const float centre[2] = {50, 60};
    quad->SetSpin(0.5f, centre);
    quad->StartFade(800.0f, true);
    quad->SetFadeBaseAlpha(64);
    quad->SetPolyFlag(M3D::IHM_ELEMENT_POLY_ABC::QUAD_FLAG10, true);
    ASSERT_GE(writer.AddObject(IHM_ELEMENT_QUAD::CLASS_ID, 71, quad), 0);

    COM_INSTANCE bitmapReference = New(IHM_ELEMENT_BITMAP::GetClassDescriptor());
    IHM_ELEMENT_BITMAP* bitmap = Get<IHM_ELEMENT_BITMAP>(bitmapReference);
    bitmap->SetEdges(10, 30, 20, 40);
    bitmap->SetTextureRect(0.25f, 0.75f, 0.0f, 0.5f);
    bitmap->Hide();
    const int32_t b = writer.AddObject(IHM_ELEMENT_BITMAP::CLASS_ID, 72, bitmap);
    ASSERT_GE(b, 0);
    // The bitmap shows the stored quad.
    writer.SetWord(b, 88, Packed(IHM_ELEMENT_QUAD::CLASS_ID, 71));

    COM_INSTANCE textReference = New(M3D::IHM_ELEMENT_TEXT::GetClassDescriptor());
    M3D::IHM_ELEMENT_TEXT* text = Get<M3D::IHM_ELEMENT_TEXT>(textReference);
    text->SetEdges(5, 95, 80, 95);
    text->SetText(VYN_STRING("stored words"));
    text->SetFont(font);
    text->SetLeaveSolid(0);
    text->SetStretchToScreen(true, true);
    ASSERT_GE(writer.AddObject(M3D::IHM_ELEMENT_TEXT::CLASS_ID, 73, text), 0);

    COM_INSTANCE plainReference = New(IHM_ELEMENT_QUAD::GetClassDescriptor());
    IHM_ELEMENT_QUAD* plain = Get<IHM_ELEMENT_QUAD>(plainReference);
    plain->SetVertexColors(colours);
    plain->SetMaterial(material);
    plain->SetOwnsGeometry(false);
    plain->SetOwnsMaterial(false);
    ASSERT_GE(writer.AddObject(IHM_ELEMENT_QUAD::CLASS_ID, 74, plain), 0);

    // The text's font, stored beside it.
    COM_INSTANCE fontReference = New(M3D::DISPLAY_FONT::GetClassDescriptor());
    auto* storedFont = Get<M3D::DISPLAY_FONT>(fontReference);
    FillTinyFont(*storedFont);
    storedFont->SetGlyph(5, 1, 2, 3, 4, -2);
    storedFont->SetSpacing(-1.5f);
    storedFont->SetMaterial(material);
    ASSERT_GE(writer.AddObject(M3D::DISPLAY_FONT::CLASS_ID, 42, storedFont), 0);
  }
  IHM_ELEMENT_QUAD* quad = StoreAndLoad<IHM_ELEMENT_QUAD>(writer, 71);
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(quad->GetPriority(), 0.25f);
  EXPECT_EQ(quad->GetBlinkPeriod(), 600.0f);
  EXPECT_EQ(quad->GetFlags(), IHM_ELEMENT_ABC::VISIBLE | IHM_ELEMENT_ABC::BLINKING | IHM_ELEMENT_ABC::DEFERRED);
  EXPECT_EQ(quad->GetAnchorList(), nullptr);
  EXPECT_EQ(quad->GetPolyFlags() & ~uint32_t{M3D::IHM_ELEMENT_POLY_ABC::GEOMETRY_DIRTY},
            0xdu | M3D::IHM_ELEMENT_POLY_ABC::QUAD_FLAG10);
  EXPECT_EQ(quad->GetPointAddress(2)[1], 40.0f);
  EXPECT_EQ(quad->GetSpinSpeed(), 0.5f);
  EXPECT_EQ(quad->GetSpinCentreAddress()[1], 60.0f);
  EXPECT_TRUE(quad->IsFading());
  EXPECT_EQ(quad->GetFadeMode(), 1);
  EXPECT_EQ(quad->GetMaterialSlot().GetHandle(), material.GetHandle());
  EXPECT_EQ(quad->GetVertexColor(1).value, 0x8000FF00u);
  EXPECT_EQ(quad->GetVertexColor(3).value, 0x80FFFFFFu);
  float u = 0, v = 0;
  quad->GetTexCoord(3, &u, &v);
  EXPECT_EQ(u, 0.75f);
  EXPECT_EQ(v, 0.5f);
  // The stored geometry draws: its vertices follow the points.
  quad->BuildVertices(nullptr);
  VECTOR position;
  ASSERT_TRUE(quad->GetGeometry()->GetPosition(position, 3));
  EXPECT_FLOAT_EQ(position.x, 307.2f);
  EXPECT_FLOAT_EQ(position.y, 307.2f);
  EXPECT_FLOAT_EQ(position.z, 0.25f);

  auto* bitmap = Live<IHM_ELEMENT_BITMAP>(IHM_ELEMENT_BITMAP::CLASS_ID, 72);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetQuad(), quad);
  EXPECT_FALSE(bitmap->IsVisible());
  EXPECT_EQ(bitmap->GetRight(), 30.0f);
  EXPECT_EQ(bitmap->GetTextureRect()[3][0], 0.75f);
  EXPECT_EQ(bitmap->GetTextureRect()[3][1], 0.5f);
  EXPECT_TRUE(bitmap->ContainsPoint(nullptr, 200, 200));

  auto* text = Live<M3D::IHM_ELEMENT_TEXT>(M3D::IHM_ELEMENT_TEXT::CLASS_ID, 73);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetText().GetSize(), 0);
  EXPECT_EQ(text->GetFontReference().GetHandle(), font.GetHandle());
  EXPECT_EQ(text->GetBottom(), 95.0f);
  EXPECT_EQ(text->GetLeaveSolid(), 0);
  EXPECT_TRUE(text->HasFlag(IHM_ELEMENT_ABC::STRETCH_TO_SCREEN));

  auto* loadedFont = Live<M3D::DISPLAY_FONT>(M3D::DISPLAY_FONT::CLASS_ID, 42);
  ASSERT_NE(loadedFont, nullptr);
  EXPECT_EQ(text->GetFont(), loadedFont);
  EXPECT_EQ(loadedFont->GetGlyph(5).right, 2);
  EXPECT_EQ(loadedFont->GetGlyph(5).offset, -2);
  EXPECT_EQ(loadedFont->GetGlyph(222).bottom, 9);
  EXPECT_EQ(loadedFont->GetSpaceWidth(), 12);
  EXPECT_EQ(loadedFont->GetLineHeight(), 12);
  EXPECT_EQ(loadedFont->GetSpacing(), -1.5f);
  EXPECT_EQ(loadedFont->GetMaterial().GetHandle(), material.GetHandle());

  auto* plain = Live<IHM_ELEMENT_QUAD>(IHM_ELEMENT_QUAD::CLASS_ID, 74);
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(plain->GetMaterialSlot().IsNull());
  EXPECT_EQ(plain->GetVertexColor(0).value, 0xFF7F7F7Fu);
}

}  // namespace
}  // namespace VYN::TEST
