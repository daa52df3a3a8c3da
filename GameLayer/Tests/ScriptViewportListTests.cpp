// Script viewport lists: the rectangle check, the engine list kept equal to
// the entries through every insertion and removal (copies sharing one engine
// viewport included), the main index kept on its viewport, main, secondary
// and background lookups, layouts applied and captured, the two presets,
// copies by value, the script methods by number, and the display singleton
// and shell link that use the list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Display/ViewportList.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Shell/ShellLinks.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "GameLayer/Sources/Viewport/ViewportLayout.h"
#include "GameLayer/Sources/Viewport/ViewportShellLink.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_VIEWPORT;
using SINT::SCRIPT_VIEWPORT_LIST;
using SINT::VIEWPORT_INFO;
using SINT::VIEWPORT_LAYOUT;
using LIST = SCRIPT_VIEWPORT_LIST;

// Rectangles in percent of the screen, 0 to 100. Layout records (VIEWPORT_INFO) hold fractions
// instead, so a record {0.1, 0.2, 0.3, 0.4} is compared with the rectangle {10, 20, 30, 40} here.
struct RECT_PERCENT {
  float left, top, width, height;
};

// m_list is a raw pointer into the object that m_listReference keeps alive. m_held keeps a
// reference to the viewports and layouts made by the helpers, so a viewport taken out of the list
// can still be compared or added again.
class ScriptViewportListTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use m_list
  // without checking it for null.
  void SetUp() override {
    InitAllClassDescriptorsOnce();
    m_listReference = LIST::Create();
    m_list = LIST::From(m_listReference);
    ASSERT_NE(m_list, nullptr);
  }
  void TearDown() override {
    // The display singleton would otherwise carry its viewport list into the next test. The
    // pointer is tested first because a test need not have made a display.
    if (SINT::DISPLAY::GetInstancePointer() != nullptr) SINT::DISPLAY::DeleteInstance();
    m_held.clear();
    // The raw pointer goes first: it owns nothing and would dangle once the reference below is
    // cleared.
    m_list = nullptr;
    m_listReference.Clear();
  }
  // A script viewport whose engine rectangle is set as given (not fitted).
  COM_INSTANCE Viewport(RECT_PERCENT r, bool background = false) {
    COM_INSTANCE viewport = SCRIPT_VIEWPORT::Create();
    SCRIPT_VIEWPORT* script = SCRIPT_VIEWPORT::From(viewport);
    // EXPECT rather than ASSERT: the ASSERT macros return without a value, which does not compile
    // in a function that returns one.
    EXPECT_NE(script, nullptr);
    // Set on the engine viewport itself, since the script viewport's own SetRect moves and limits
    // what it is given. Values such as {50, 0, 60, 10} or NaN thus reach the list's check
    // unchanged.
    script->GetViewport()->SetRect(r.left, r.top, r.width, r.height);
    script->SetBackgroundViewport(background);
    // This adds a reference that lasts until TearDown, so a test that counts references must use
    // viewports the list built itself.
    m_held.push_back(viewport);
    return viewport;
  }
  // The full screen lies exactly on the limit the list allows (0 + 100 = 100), so it can always be
  // added where the rectangle does not matter.
  COM_INSTANCE Screen(bool background = false) { return Viewport({0, 0, 100, 100}, background); }
  // Comparing these references tells whether two script viewports share one engine viewport or
  // have one each.
  static COM_INSTANCE EngineOf(const COM_INSTANCE& viewport) {
    return SCRIPT_VIEWPORT::From(viewport)->GetViewportReference();
  }
  // The engine list holds the entries' engine viewports, in order.
  static void ExpectListsAgree(const LIST& list) {
    // The expected engine list is rebuilt from the entries and compared as a whole, so order and
    // repeats count. With a copy that shares a's engine viewport, the entries {a, b, copy, a} must
    // give the engine viewports of a, b, a and a.
    const M3D::VIEWPORT_LIST* engine = list.GetEngineViewportList();
    ASSERT_NE(engine, nullptr);
    std::vector<COM_INSTANCE> expected;
    for (int32_t i = 0; i < list.GetViewportCount(); ++i) expected.push_back(EngineOf(list.GetViewportEntry(i)));
    EXPECT_EQ(engine->GetViewports(), expected);
    EXPECT_EQ(engine->GetCount(), list.GetViewportCount());
  }
  // A snapshot: the vector holds its own references, so it can be compared with the list after a
  // later call has changed it.
  static std::vector<COM_INSTANCE> Entries(const LIST& list) {
    std::vector<COM_INSTANCE> out;
    for (int32_t i = 0; i < list.GetViewportCount(); ++i) out.push_back(list.GetViewportEntry(i));
    return out;
  }
  // Compared with gtest's float tolerance, because layout rectangles are fractions scaled by 100
  // and 0.3f * 100 need not be exactly 30.
  static void ExpectRect(const COM_INSTANCE& viewport, RECT_PERCENT r) {
    const M3D::VIEWPORT* engine = SCRIPT_VIEWPORT::From(viewport)->GetViewport();
    EXPECT_FLOAT_EQ(engine->GetLeft(), r.left);
    EXPECT_FLOAT_EQ(engine->GetTop(), r.top);
    EXPECT_FLOAT_EQ(engine->GetWidth(), r.width);
    EXPECT_FLOAT_EQ(engine->GetHeight(), r.height);
  }
  // The records are fractions of the screen. The main index names a record, not a finished
  // viewport, and -1 is accepted for a layout without a main one.
  COM_INSTANCE Layout(const std::vector<VIEWPORT_INFO>& records, int32_t main) {
    COM_INSTANCE layout = VIEWPORT_LAYOUT::Create();
    VIEWPORT_LAYOUT* l = VIEWPORT_LAYOUT::From(layout);
    for (const VIEWPORT_INFO& info : records) l->AddViewport(info);
    EXPECT_TRUE(l->SetMainViewportIndex(main));
    m_held.push_back(layout);
    return layout;
  }

  // Counts what the code under test logs. Clear() sets the counts back, so a test can tie a number
  // of warnings to one step. Declared first, it is destroyed after the other members.
  FAILURE_CAPTURE m_log;
  COM_INSTANCE m_listReference;
  LIST* m_list = nullptr;
  std::vector<COM_INSTANCE> m_held;
};

// An empty list is a valid state: the main index is -1 and asking for the main viewport gives null
// with one warning. The warning count is checked before GetMainViewportObject, so whatever that
// call logs does not enter it.
TEST_F(ScriptViewportListTest, ANewListHasAnEngineListAndNoViewport) {
  EXPECT_EQ(m_list->GetViewportCount(), 0);
  EXPECT_EQ(m_list->GetMainViewportIndex(), -1);
  EXPECT_NE(m_list->GetEngineViewportList(), nullptr);
  EXPECT_TRUE(m_list->GetLayout().IsNull());
  EXPECT_TRUE(m_list->GetMainViewport().IsNull());
  EXPECT_EQ(m_log.Warnings(), 1);
  EXPECT_EQ(m_list->GetMainViewportObject(), nullptr);
}

// A rectangle passes when its left and top are not negative, its size is not negative and neither
// sum goes past 100. {50, 0, 60, 10} ends at 110 and {0, 50, 10, 51} at 101, so both are refused;
// {100, 100, 0, 0} ends exactly at 100 and passes.
TEST_F(ScriptViewportListTest, RectanglesOutsideTheScreenAreRefusedByBothListsAlike) {
  // NaN compares false with any bound, so a check that merely looks for values too small or too
  // large would let it through. The last case requires that it is refused.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    RECT_PERCENT rect;
    bool accepted;
  } cases[] = {
      {{0, 0, 100, 100}, true},  {{50, 0, 60, 10}, false},  {{0, 0, 0, 100}, true},    {{100, 100, 0, 0}, true},
      {{-0.5f, 0, 10, 10}, false}, {{0, -1, 10, 10}, false}, {{101, 0, 0, 0}, false},   {{0, 100.5f, 0, 0}, false},
      {{0, 0, -1, 10}, false},   {{0, 0, 10, -1}, false},   {{0, 50, 10, 51}, false},  {{nan, 0, 10, 10}, false},
  };
  // InsertViewport needs a listed viewport to insert before. With this one in place, a refusal in
  // the loop comes from the rectangle and not from a missing position.
  const COM_INSTANCE anchor = Screen();
  ASSERT_TRUE(m_list->AddViewport(anchor));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.left << ", " << c.rect.top << ", " << c.rect.width << ", "
                                    << c.rect.height);
    // Cleared per case, so the count below covers just this rectangle's one add and one insert.
    m_log.Clear();
    const std::vector<COM_INSTANCE> before = Entries(*m_list);
    const COM_INSTANCE added = Viewport(c.rect);
    EXPECT_EQ(m_list->AddViewport(added), c.accepted);
    const COM_INSTANCE inserted = Viewport(c.rect);
    // The second argument is the entry the new one goes in front of. The insertion must give the
    // same verdict as the add above, so both ways into the list apply one rule.
    EXPECT_EQ(m_list->InsertViewport(inserted, anchor), c.accepted);
    EXPECT_EQ(m_list->ContainsViewport(added), c.accepted);
    EXPECT_EQ(m_list->ContainsViewport(inserted), c.accepted);
    // A refused rectangle warns once per call: one for the add and one for the insert make 2.
    EXPECT_EQ(m_log.Warnings(), c.accepted ? 0 : 2);
    // Accepted viewports stay in the list and it grows from case to case, so the entries are
    // compared with the snapshot for refused ones alone.
    if (!c.accepted) EXPECT_EQ(Entries(*m_list), before);
    ExpectListsAgree(*m_list);
  }
  // Something that is no script viewport is refused the same way.
  m_log.Clear();
  const std::vector<COM_INSTANCE> before = Entries(*m_list);
  // A null reference and a live object of another class (the list itself) are both turned down
  // with one warning each, and neither counts as a failure.
  EXPECT_FALSE(m_list->AddViewport(COM_INSTANCE()));
  EXPECT_FALSE(m_list->AddViewport(m_listReference));
  EXPECT_EQ(m_log.Warnings(), 2);
  EXPECT_EQ(Entries(*m_list), before);
  EXPECT_EQ(m_log.Failures(), 0);
}

// The same viewport may be listed twice, and two entries may share one engine viewport, so a
// position cannot be found by looking up the engine viewport. With {b, copy, a}, inserting c
// before a must give {b, copy, c, a}; a search for a's engine viewport would stop at the copy and
// put c one place too early in the engine list.
TEST_F(ScriptViewportListTest, TheEngineListFollowsEveryInsertionAndRemoval) {
  const COM_INSTANCE a = Screen(), b = Screen(), c = Screen();
  // A copy that shares a's engine viewport.
  const COM_INSTANCE shared = SCRIPT_VIEWPORT::CreateSharingCopy(a);
  m_held.push_back(shared);
  // The steps prove something about shared engine viewports only if the copy really shares one, so
  // this is checked first.
  ASSERT_EQ(EngineOf(shared), EngineOf(a));
  // The steps run in order on one list, each starting from the entries the previous one left. A
  // refused step therefore repeats the entries of the row above it.
  const struct {
    const char* step;
    std::function<bool(LIST&)> run;
    bool result;
    std::vector<COM_INSTANCE> entries;
  } steps[] = {
      {"add a", [&](LIST& l) { return l.AddViewport(a); }, true, {a}},
      {"add the sharing copy", [&](LIST& l) { return l.AddViewport(shared); }, true, {a, shared}},
      {"insert b before the copy", [&](LIST& l) { return l.InsertViewport(b, shared); }, true, {a, b, shared}},
      {"add a again", [&](LIST& l) { return l.AddViewport(a); }, true, {a, b, shared, a}},
      {"insert before an unlisted one", [&](LIST& l) { return l.InsertViewport(b, c); }, false, {a, b, shared, a}},
      {"remove an unlisted one", [&](LIST& l) { return l.RemoveViewport(c); }, false, {a, b, shared, a}},
      {"remove a (the first)", [&](LIST& l) { return l.RemoveViewport(a); }, true, {b, shared, a}},
      {"insert c before a", [&](LIST& l) { return l.InsertViewport(c, a); }, true, {b, shared, c, a}},
      {"remove the copy", [&](LIST& l) { return l.RemoveViewport(shared); }, true, {b, c, a}},
      {"remove a", [&](LIST& l) { return l.RemoveViewport(a); }, true, {b, c}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    EXPECT_EQ(s.run(*m_list), s.result);
    EXPECT_EQ(Entries(*m_list), s.entries);
    // Checked after refused steps too, since a call that changed one list before giving up would
    // leave the two out of step.
    ExpectListsAgree(*m_list);
  }
  m_list->Clear();
  EXPECT_EQ(m_list->GetViewportCount(), 0);
  ExpectListsAgree(*m_list);
}

// The main viewport is stored as an index, so insertions and removals in front of it must shift
// that index. Starting from {a, b, c} with index 1, removing a gives 0, inserting d before b gives
// 1 again, and removing b itself gives -1.
TEST_F(ScriptViewportListTest, TheMainIndexStaysOnItsViewport) {
  const COM_INSTANCE a = Screen(), b = Screen(), c = Screen(), d = Screen();
  for (const COM_INSTANCE& v : {a, b, c}) ASSERT_TRUE(m_list->AddViewport(v));
  m_list->SetMainViewportIndex(1);
  // An entry before the main one goes, then one comes before it.
  ASSERT_TRUE(m_list->RemoveViewport(a));
  // The entries are now {b, c}. Had the index stayed 1, this would answer c.
  EXPECT_EQ(m_list->GetMainViewport(), b);
  ASSERT_TRUE(m_list->InsertViewport(d, b));
  EXPECT_EQ(m_list->GetMainViewportIndex(), 1);
  EXPECT_EQ(m_list->GetMainViewport(), b);
  // One after it changes nothing.
  ASSERT_TRUE(m_list->RemoveViewport(c));
  EXPECT_EQ(m_list->GetMainViewport(), b);
  // The main one goes: no main viewport.
  ASSERT_TRUE(m_list->RemoveViewport(b));
  // Only d is left. The index goes to -1 rather than to a neighbouring entry, so no other viewport
  // silently becomes the main one.
  EXPECT_EQ(m_list->GetMainViewportIndex(), -1);
  m_log.Clear();
  EXPECT_TRUE(m_list->GetMainViewport().IsNull());
  EXPECT_EQ(m_log.Warnings(), 1);
  // A main index past the list answers null too.
  m_list->SetMainViewportIndex(4);
  // SetMainViewportIndex takes an index beyond the list as it is; the lookup is where it is
  // caught. The log was not cleared in between, so the second warning makes the count 2.
  EXPECT_TRUE(m_list->GetMainViewport().IsNull());
  EXPECT_EQ(m_log.Warnings(), 2);
}

// The main viewport belongs to neither group, whatever its background flag says; the others are
// background or secondary by that flag. The indices of the secondary and background lookups count
// within their own group, not within the list.
TEST_F(ScriptViewportListTest, MainSecondaryAndBackgroundViewports) {
  const COM_INSTANCE first = Screen(), second = Screen(), third = Screen(true);
  for (const COM_INSTANCE& v : {first, second, third}) ASSERT_TRUE(m_list->AddViewport(v));
  m_list->SetMainViewportIndex(1);
  EXPECT_EQ(m_list->GetMainViewport(), second);
  EXPECT_EQ(m_list->GetSecondaryViewportCount(), 1);
  EXPECT_EQ(m_list->GetSecondaryViewport(0), first);
  EXPECT_TRUE(m_list->GetSecondaryViewport(1).IsNull());
  EXPECT_EQ(m_list->GetSecondaryViewportObject(1), nullptr);
  EXPECT_EQ(m_list->GetBackgroundViewportCount(), 1);
  EXPECT_EQ(m_list->GetBackgroundViewport(0), third);
  EXPECT_EQ(m_list->GetBackgroundViewportObject(0), SCRIPT_VIEWPORT::From(third));
  EXPECT_TRUE(m_list->GetBackgroundViewport(1).IsNull());
  EXPECT_TRUE(m_list->GetBackgroundViewport(-1).IsNull());
  // This one takes a list index, unlike GetBackgroundViewport: third is at list index 2 but is
  // background viewport 0.
  EXPECT_TRUE(m_list->IsBackgroundViewportAt(2));
  EXPECT_FALSE(m_list->IsBackgroundViewportAt(0));
  // Without a main viewport the background ones are still counted as such.
  m_list->SetMainViewportIndex(-1);
  EXPECT_EQ(m_list->GetBackgroundViewportCount(), 1);
  // With no main viewport, second joins first in the secondary group and is found there at index
  // 1.
  EXPECT_EQ(m_list->GetSecondaryViewportCount(), 2);
  EXPECT_EQ(m_list->GetSecondaryViewport(1), second);
  // A background main viewport is neither.
  m_list->SetMainViewportIndex(2);
  // third is now the main viewport, so the background group is empty although its flag is still
  // set.
  EXPECT_EQ(m_list->GetBackgroundViewportCount(), 0);
  EXPECT_EQ(m_list->GetSecondaryViewportCount(), 2);
  // Lookups by index outside the list.
  m_log.Clear();
  EXPECT_TRUE(m_list->GetViewport(3).IsNull());
  EXPECT_TRUE(m_list->GetViewport(-1).IsNull());
  EXPECT_EQ(m_log.Warnings(), 2);
  // GetViewport warned for each bad index above, while the entry, object and flag lookups answer
  // null or false quietly. The warning count stays at 2.
  EXPECT_TRUE(m_list->GetViewportEntry(3).IsNull());
  EXPECT_EQ(m_list->GetViewportObject(-2), nullptr);
  EXPECT_FALSE(m_list->IsBackgroundViewportAt(7));
  EXPECT_EQ(m_log.Warnings(), 2);
  EXPECT_EQ(m_list->GetViewport(0), first);
}

// Fractions become percent (0.1 to 10, 0.4 to 40), and a background record may also be the main
// one.
TEST_F(ScriptViewportListTest, ALayoutBuildsOneViewportPerRecordAndNamesTheMainOne) {
  const COM_INSTANCE layout = Layout({{0, 0, 1, 1, false}, {0.1f, 0.2f, 0.3f, 0.4f, true}}, 1);
  m_list->SetLayout(layout, true);
  ASSERT_EQ(m_list->GetViewportCount(), 2);
  ExpectRect(m_list->GetViewportEntry(0), {0, 0, 100, 100});
  ExpectRect(m_list->GetViewportEntry(1), {10, 20, 30, 40});
  EXPECT_FALSE(m_list->IsBackgroundViewportAt(0));
  EXPECT_TRUE(m_list->IsBackgroundViewportAt(1));
  EXPECT_EQ(m_list->GetMainViewportIndex(), 1);
  EXPECT_EQ(m_list->GetLayout(), layout);
  ExpectListsAgree(*m_list);
  // The list's entries are the viewports' only holds.
  const COM_INSTANCE old = m_list->GetViewportEntry(0);
  // One reference is the list's entry, the other is the local variable itself. The engine list
  // refers to the engine viewport and adds nothing to this count.
  EXPECT_EQ(old.GetHandle()->GetReferenceCount(), 2);
  // Another layout drops them.
  m_list->SetLayout(Layout({{0, 0, 1, 1, false}}, 0), true);
  ASSERT_EQ(m_list->GetViewportCount(), 1);
  EXPECT_FALSE(m_list->ContainsViewport(old));
  // Only the local reference is left, so applying a new layout has really let go of the viewports
  // the old one built.
  EXPECT_EQ(old.GetHandle()->GetReferenceCount(), 1);
  EXPECT_EQ(m_list->GetMainViewportIndex(), 0);
  ExpectListsAgree(*m_list);
  // Without apply only the reference changes.
  const COM_INSTANCE kept = m_list->GetViewportEntry(0);
  m_list->SetLayout(layout, false);
  EXPECT_EQ(m_list->GetLayout(), layout);
  EXPECT_EQ(Entries(*m_list), std::vector<COM_INSTANCE>{kept});
  EXPECT_EQ(m_list->GetMainViewportIndex(), 0);
}

TEST_F(ScriptViewportListTest, TheMainIndexFollowsTheRecordsThatBecameViewports) {
  // A left edge of -5 % stays outside the screen once fitted.
  const VIEWPORT_INFO outside{-0.05f, 0, 0.5f, 1, false};
  // layoutMain counts records, listMain counts the viewports built from them. In the second case
  // record 0 is refused, so record 1 becomes viewport 0 and the main index must change from 1 to
  // 0. If the main record itself is refused, the list has no main viewport.
  const struct {
    const char* name;
    std::vector<VIEWPORT_INFO> records;
    int32_t layoutMain;
    int32_t count;
    int32_t listMain;
  } cases[] = {
      {"the main record refused", {{0, 0, 1, 1, false}, outside}, 1, 1, -1},
      {"a record before the main one refused", {outside, {0, 0, 1, 1, false}}, 1, 1, 0},
      {"no main record", {{0, 0, 1, 1, false}}, -1, 1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_log.Clear();
    // Applying a layout drops the viewports of the previous case first, which is why each case
    // ends with its own count and not a running total.
    m_list->SetLayout(Layout(c.records, c.layoutMain), true);
    EXPECT_EQ(m_list->GetViewportCount(), c.count);
    EXPECT_EQ(m_list->GetMainViewportIndex(), c.listMain);
    ExpectListsAgree(*m_list);
  }
}

TEST_F(ScriptViewportListTest, CapturingGivesTheRectanglesAsFractions) {
  ASSERT_TRUE(m_list->AddViewport(Screen()));
  ASSERT_TRUE(m_list->AddViewport(Viewport({10, 20, 30, 40}, true)));
  m_list->SetMainViewportIndex(1);
  m_list->CaptureLayout();
  const VIEWPORT_LAYOUT* layout = VIEWPORT_LAYOUT::From(m_list->GetLayout());
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(layout->GetViewportCount(), 2);
  // Compared exactly, since 0 and 100 divide by 100 without rounding. The second record is
  // compared with a tolerance, as 0.1 and its like have no exact binary form.
  EXPECT_EQ(*layout->GetViewport(0), (VIEWPORT_INFO{0, 0, 1, 1, false}));
  const VIEWPORT_INFO* captured = layout->GetViewport(1);
  EXPECT_FLOAT_EQ(captured->left, 0.1f);
  EXPECT_FLOAT_EQ(captured->top, 0.2f);
  EXPECT_FLOAT_EQ(captured->width, 0.3f);
  EXPECT_FLOAT_EQ(captured->height, 0.4f);
  EXPECT_TRUE(captured->background);
  EXPECT_EQ(layout->GetMainViewportIndex(), 1);
  // The viewports stay.
  EXPECT_EQ(m_list->GetViewportCount(), 2);
  // Applying the capture elsewhere rebuilds the same arrangement.
  COM_INSTANCE otherReference = LIST::Create();
  LIST* other = LIST::From(otherReference);
  // The capture is applied to a second list, so the rectangle goes from 10 percent to 0.1 and back
  // to 10.
  other->SetLayout(m_list->GetLayout(), true);
  ASSERT_EQ(other->GetViewportCount(), 2);
  ExpectRect(other->GetViewportEntry(1), {10, 20, 30, 40});
  EXPECT_EQ(other->GetMainViewportIndex(), 1);
  // An empty list captures an empty layout with main index 0.
  other->Clear();
  // With nothing to capture, the layout still exists. Its main index is 0 although it has no
  // record, so code reading it must check the record count as well.
  other->CaptureLayout();
  ASSERT_NE(VIEWPORT_LAYOUT::From(other->GetLayout()), nullptr);
  EXPECT_EQ(VIEWPORT_LAYOUT::From(other->GetLayout())->GetViewportCount(), 0);
  EXPECT_EQ(VIEWPORT_LAYOUT::From(other->GetLayout())->GetMainViewportIndex(), 0);
}

TEST_F(ScriptViewportListTest, ThePresetsReplaceTheViewports) {
  ASSERT_TRUE(m_list->AddViewport(Viewport({10, 10, 10, 10})));
  m_list->ApplyFullScreenLayout();
  ASSERT_EQ(m_list->GetViewportCount(), 1);
  ExpectRect(m_list->GetViewportEntry(0), {0, 0, 100, 100});
  EXPECT_EQ(m_list->GetMainViewport(), m_list->GetViewportEntry(0));
  ExpectListsAgree(*m_list);

  // The first viewport covers the whole screen and the second, which is the main one, takes a
  // centred band 75 percent high. Its top is (100 - 75) / 2 = 12.5, leaving 12.5 above and below.
  m_list->ApplyLetterboxLayout();
  ASSERT_EQ(m_list->GetViewportCount(), 2);
  ExpectRect(m_list->GetViewportEntry(0), {0, 0, 100, 100});
  ExpectRect(m_list->GetViewportEntry(1), {0, 12.5f, 100, 75});
  EXPECT_EQ(m_list->GetMainViewportIndex(), 1);
  EXPECT_EQ(m_list->GetSecondaryViewport(0), m_list->GetViewportEntry(0));
  const VIEWPORT_LAYOUT* layout = VIEWPORT_LAYOUT::From(m_list->GetLayout());
  ASSERT_NE(layout, nullptr);
  // An exact comparison works because 0.125 and 0.75 are sums of powers of two and are stored
  // without rounding.
  EXPECT_EQ(*layout->GetViewport(1), (VIEWPORT_INFO{0, 0.125f, 1, 0.75f, false}));
  ExpectListsAgree(*m_list);
  // The log was never cleared in this test, so this covers both presets: their rectangles pass the
  // list's own check.
  EXPECT_EQ(m_log.Warnings(), 0);
}

// Copying makes new script viewports with new engine viewports, so source and copy can change
// apart. The source's main index 1 is not taken over: the copying list still reads 0. Its layout
// reference is null afterwards, so the layout applied before no longer describes it.
TEST_F(ScriptViewportListTest, CopyFromMakesNewViewportsWithTheSameSettings) {
  COM_INSTANCE sourceReference = LIST::Create();
  LIST* source = LIST::From(sourceReference);
  const COM_INSTANCE a = Viewport({10, 20, 30, 40}, true);
  SCRIPT_VIEWPORT::From(a)->SetBackgroundColor(COLOR(0xFF102030u));
  ASSERT_TRUE(source->AddViewport(Screen()));
  ASSERT_TRUE(source->AddViewport(a));
  source->SetMainViewportIndex(1);
  // This list's layout and main index are its own.
  m_list->SetLayout(Layout({{0, 0, 1, 1, false}}, 0), true);
  m_list->CopyFrom(*source);
  ASSERT_EQ(m_list->GetViewportCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(m_list->GetViewportEntry(i), source->GetViewportEntry(i));
    EXPECT_NE(EngineOf(m_list->GetViewportEntry(i)), EngineOf(source->GetViewportEntry(i)));
  }
  ExpectRect(m_list->GetViewportEntry(1), {10, 20, 30, 40});
  EXPECT_EQ(m_list->GetViewportObject(1)->GetBackgroundColor().value, 0xFF102030u);
  EXPECT_TRUE(m_list->IsBackgroundViewportAt(1));
  EXPECT_TRUE(m_list->GetLayout().IsNull());
  EXPECT_EQ(m_list->GetMainViewportIndex(), 0);
  ExpectListsAgree(*m_list);
  // The copies are the copy's own.
  m_list->GetViewportObject(1)->GetViewport()->SetLeft(0);
  // Moving the copy's left edge to 0 must not reach the source, whose rectangle still starts at
  // 10.
  ExpectRect(a, {10, 20, 30, 40});
}

// ---------------------------------------------------------------- script methods

// A method by number with a block of 4-byte words; the result slot is 16
// bytes.
template <typename RESULT = int32_t>
RESULT CallList(const COM_INSTANCE& list, int32_t number, std::vector<uint32_t> words = {}) {
  // Zeroed, so a method that writes less than the slot leaves known bytes behind it. RESULT must
  // match what the method returns: the flag methods are read as uint8_t.
  alignas(16) uint8_t slot[16] = {};
  COM_INSTANCE self = list;
  list.GetHandle()->GetClassDescriptor()->CallMethod(number, &self, slot, words.empty() ? nullptr : words.data());
  RESULT result;
  std::memcpy(&result, slot, sizeof(result));
  return result;
}
// A reference result, taken over.
COM_INSTANCE CallListForReference(const COM_INSTANCE& list, int32_t number, std::vector<uint32_t> words = {}) {
  // The slot is plain bytes in which the called method leaves a reference, so no destructor runs
  // for it by itself. Copying it out and then destroying it by hand keeps the count balanced;
  // without the explicit call the object would never be released.
  alignas(16) uint8_t slot[16] = {};
  COM_INSTANCE self = list;
  list.GetHandle()->GetClassDescriptor()->CallMethod(number, &self, slot, words.empty() ? nullptr : words.data());
  auto* result = reinterpret_cast<COM_INSTANCE*>(slot);
  COM_INSTANCE out = *result;
  result->~COM_INSTANCE();
  return out;
}
// A bare 32-bit word carries no reference, so the object must be held elsewhere while a method
// uses it.
uint32_t WordOf(const COM_INSTANCE& object) { return P32<COM_HANDLE>(object.GetHandle()).Raw(); }

TEST_F(ScriptViewportListTest, TheScriptMethodsByNumber) {
  const COM_INSTANCE a = Screen(), b = Screen(), background = Screen(true);
  CallList(m_listReference, LIST::METHOD_ADD_VIEWPORT, {WordOf(a)});
  // The parameters are the new viewport, then the entry to go in front of. Adding a, inserting b
  // before it and adding the background one gives {b, a, background}.
  EXPECT_EQ(CallList<uint8_t>(m_listReference, LIST::METHOD_INSERT_VIEWPORT, {WordOf(b), WordOf(a)}), 1);
  CallList(m_listReference, LIST::METHOD_ADD_VIEWPORT, {WordOf(background)});
  EXPECT_EQ(CallList(m_listReference, LIST::METHOD_GET_VIEWPORT_COUNT), 3);
  EXPECT_EQ(Entries(*m_list), (std::vector<COM_INSTANCE>{b, a, background}));
  EXPECT_EQ(CallListForReference(m_listReference, LIST::METHOD_GET_VIEWPORT, {1}), a);
  EXPECT_TRUE(CallListForReference(m_listReference, LIST::METHOD_GET_VIEWPORT, {7}).IsNull());
  EXPECT_EQ(CallListForReference(m_listReference, LIST::METHOD_GET_ENGINE_VIEWPORT_LIST),
            m_list->GetEngineViewportListReference());
  m_list->SetMainViewportIndex(1);
  EXPECT_EQ(CallListForReference(m_listReference, LIST::METHOD_GET_MAIN_VIEWPORT), a);
  EXPECT_EQ(CallListForReference(m_listReference, LIST::METHOD_GET_SECONDARY_VIEWPORT, {0}), b);
  // The background viewport is not secondary, so b is the only one in that group and index 1 gives
  // null.
  EXPECT_TRUE(CallListForReference(m_listReference, LIST::METHOD_GET_SECONDARY_VIEWPORT, {1}).IsNull());
  EXPECT_EQ(CallList<uint8_t>(m_listReference, LIST::METHOD_REMOVE_VIEWPORT, {WordOf(b)}), 1);
  // The second removal finds nothing and returns 0. The insertion after it fails as well, because
  // b is no longer listed and cannot serve as the position.
  EXPECT_EQ(CallList<uint8_t>(m_listReference, LIST::METHOD_REMOVE_VIEWPORT, {WordOf(b)}), 0);
  EXPECT_EQ(CallList<uint8_t>(m_listReference, LIST::METHOD_INSERT_VIEWPORT, {WordOf(b), WordOf(b)}), 0);
  // Words that name no handle count as null.
  EXPECT_EQ(CallList<uint8_t>(m_listReference, LIST::METHOD_INSERT_VIEWPORT, {0x12345678u, WordOf(a)}), 0);
  ExpectListsAgree(*m_list);
  // Layouts: set (applied), get, presets.
  const COM_INSTANCE layout = Layout({{0, 0, 1, 1, false}, {0, 0, 0.5f, 0.5f, false}}, 0);
  CallList(m_listReference, LIST::METHOD_SET_LAYOUT, {WordOf(layout)});
  EXPECT_EQ(CallList(m_listReference, LIST::METHOD_GET_VIEWPORT_COUNT), 2);
  EXPECT_EQ(CallListForReference(m_listReference, LIST::METHOD_GET_LAYOUT), layout);
  CallList(m_listReference, LIST::METHOD_APPLY_LETTERBOX_LAYOUT);
  EXPECT_EQ(CallList(m_listReference, LIST::METHOD_GET_VIEWPORT_COUNT), 2);
  // The letterbox preset makes its second viewport the main one, so the script sees entry 1 here.
  EXPECT_EQ(CallListForReference(m_listReference, LIST::METHOD_GET_MAIN_VIEWPORT), m_list->GetViewportEntry(1));
  CallList(m_listReference, LIST::METHOD_APPLY_FULL_SCREEN_LAYOUT);
  EXPECT_EQ(CallList(m_listReference, LIST::METHOD_GET_VIEWPORT_COUNT), 1);
  // Something that is no layout empties the list (warned).
  m_log.Clear();
  // A viewport passed as a layout is treated like no layout at all, but it is still applied: the
  // old viewports go and the layout reference becomes null, with one warning.
  CallList(m_listReference, LIST::METHOD_SET_LAYOUT, {WordOf(a)});
  EXPECT_EQ(m_list->GetViewportCount(), 0);
  EXPECT_TRUE(m_list->GetLayout().IsNull());
  EXPECT_EQ(m_log.Warnings(), 1);
  // Every number the signature table names has a callback.
  int32_t count = 0;
  const KSERV::SCRIPT_METHOD_SIGNATURE* signatures = LIST::GetMethodSignatures(count);
  // The signature table lists 12 methods while the class descriptor counts 28, so 16 method
  // numbers of the class are not in this table. Adding a script method changes both numbers.
  ASSERT_EQ(count, 12);
  for (int32_t i = 0; i < count; ++i)
    EXPECT_NE(LIST::GetClassDescriptor()->GetMethodCallback(signatures[i].number), nullptr) << signatures[i].number;
  EXPECT_EQ(LIST::GetClassDescriptor()->GetMethodCount(), 28);
  EXPECT_EQ(m_log.Failures(), 0);
}

// ---------------------------------------------------------------- users of the list

TEST_F(ScriptViewportListTest, TheDisplaySingletonHandsTheEngineListToTheDisplayManager) {
  // Asked for first, so the manager exists by the time the display hands its list over.
  DISPLAY_MANAGER::GetInstance();
  SINT::DISPLAY* display = SINT::DISPLAY::Instance();
  ASSERT_NE(display, nullptr);
  // It starts with a list of its own.
  ASSERT_NE(LIST::From(display->GetViewportList()), nullptr);
  display->SetViewportList(m_listReference);
  // What reaches the manager is the engine list's reference, not the script list's. A null script
  // list gives the manager a null one.
  EXPECT_EQ(DISPLAY_MANAGER::GetInstance()->GetViewportList(), m_list->GetEngineViewportListReference());
  display->SetViewportList(COM_INSTANCE());
  EXPECT_TRUE(DISPLAY_MANAGER::GetInstance()->GetViewportList().IsNull());
}

TEST_F(ScriptViewportListTest, TheShellLinkMakesListsAndAddsViewports) {
  // The hooks put the link in place that Get() returns, so they come first. The link is shared by
  // the whole process and is taken out again at the end, so that later tests do not run with it.
  SINT::InstallViewportHooks();
  SINT::SHELL_VIEWPORT_LINK& link = SINT::SHELL_VIEWPORT_LINK::Get();
  COM_INSTANCE list = link.CreateViewportList();
  ASSERT_NE(LIST::From(list), nullptr);
  const COM_INSTANCE viewport = link.CreateViewport();
  link.AddViewport(list, viewport);
  EXPECT_EQ(LIST::From(list)->GetViewportEntry(0), viewport);
  ExpectListsAgree(*LIST::From(list));
  SINT::SHELL_VIEWPORT_LINK::Install(nullptr);
}

}  // namespace
}  // namespace VYN::TEST
