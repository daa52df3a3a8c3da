// The dialogs' control model: controls made from a registered template, the
// classic control messages, the user's actions and their notifications, the
// file dialog's answers and the wait cursor, all headless.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Platform/Sources/App/Controls.h"
#include "Platform/Sources/App/DialogBase.h"
#include "Platform/Sources/App/DialogControl.h"
#include "Platform/Sources/App/DialogTemplate.h"
#include "Platform/Sources/Desktop.h"

namespace VYN::PLATFORM {
namespace {

constexpr uint32_t kTemplate = 9001;

// The order of the items is the index order GetControlAt uses, so the group box, whose id is -1,
// is reached as control 1. This runs before each test of the fixture, so Register has to accept a
// number that is already registered.
void RegisterSample() {
  DIALOG_TEMPLATE sample;
  sample.id = kTemplate;
  sample.caption = "Sample";
  sample.fontName = "MS Sans Serif";
  sample.width = 100;
  sample.height = 80;
  sample.items = {
      {10, CONTROL_KIND::STATIC_TEXT, "Static", 1, 1, 50, 8},
      {-1, CONTROL_KIND::GROUP_BOX, "Frame:", 1, 10, 90, 30},
      {11, CONTROL_KIND::PUSH_BUTTON, "Go", 1, 20, 40, 14},
      {12, CONTROL_KIND::CHECK_BOX, "Tick", 1, 36, 40, 10},
      {13, CONTROL_KIND::DROP_DOWN_LIST, "", 1, 48, 60, 50},
      {14, CONTROL_KIND::LIST_BOX, "", 1, 60, 60, 20},
      {15, CONTROL_KIND::PROGRESS_BAR, "Progress1", 1, 70, 60, 8},
  };
  // A fatal failure here happens during SetUp, so GoogleTest skips the test body instead of
  // running it without a template.
  ASSERT_TRUE(DIALOG_TEMPLATE::Register(sample));
}

// Records every command; Escape can be made to do nothing.
class RECORDING_DIALOG : public DIALOG_BASE {
 public:
  bool OnCommand(int32_t id, int32_t notification) override {
    // Recorded before the base class acts, so the command that closes the dialog is in the list
    // too.
    commands.emplace_back(id, notification);
    // Reads the box from inside the notification, which shows whether the tick changed before or
    // after the dialog was told.
    if (id == 12) checkSeen = GetDlgItem(12)->GetCheck();
    // Answering without the base class keeps the dialog open, because it is the base handling of
    // the cancel command that ends it.
    if (id == IDC_CANCEL && keepOnCancel) return true;
    return DIALOG_BASE::OnCommand(id, notification);
  }
  std::vector<std::pair<int32_t, int32_t>> commands;
  int32_t checkSeen = -1;
  bool keepOnCancel = false;
};

class AppDialog : public ::testing::Test {
 protected:
  void SetUp() override { RegisterSample(); }
  // The dialogs are locals of the test bodies and are gone by now, so this also checks that
  // destroying the object closes a dialog that was never closed explicitly, such as the bare one
  // below.
  void TearDown() override { EXPECT_EQ(DIALOG_BASE::GetOpenDialogCount(), 0); }
};

TEST_F(AppDialog, ControlsComeFromTheTemplate) {
  RECORDING_DIALOG dialog;
  EXPECT_EQ(dialog.GetDlgItem(10), nullptr);
  ASSERT_TRUE(dialog.Create(kTemplate, nullptr));
  EXPECT_EQ(dialog.GetWindowText(), "Sample");
  ASSERT_EQ(dialog.GetControlCount(), 7);
  EXPECT_EQ(dialog.GetControlAt(1)->GetKind(), CONTROL_KIND::GROUP_BOX);
  EXPECT_EQ(dialog.GetControlAt(1)->GetText(), "Frame:");
  EXPECT_EQ(dialog.GetControlAt(7), nullptr);
  EXPECT_EQ(dialog.GetDlgItemText(10), "Static");
  EXPECT_TRUE(dialog.SetDlgItemText(10, "STATUS: ok"));
  EXPECT_EQ(dialog.GetDlgItemText(10), "STATUS: ok");
  // The text pointer travels as an integer in the message's last parameter, as in the classic
  // Win32 call.
  EXPECT_EQ(dialog.SendDlgItemMessage(10, WM_SETTEXT, 0, reinterpret_cast<int64_t>("again")), 1);
  EXPECT_EQ(dialog.SendDlgItemMessage(10, WM_GETTEXTLENGTH), 5);
  // Unknown ids answer nothing.
  EXPECT_EQ(dialog.GetDlgItem(99), nullptr);
  EXPECT_EQ(dialog.SendDlgItemMessage(99, LB_GETCOUNT), 0);
  EXPECT_FALSE(dialog.SetDlgItemText(99, "x"));
  EXPECT_EQ(dialog.GetDlgItemText(99), "");
  dialog.DestroyWindow();
  EXPECT_EQ(dialog.GetControlCount(), 0);

  // A number without template makes a dialog without controls.
  DIALOG_BASE bare;
  ASSERT_TRUE(bare.Create(4242, nullptr));
  EXPECT_EQ(bare.GetControlCount(), 0);
  EXPECT_EQ(bare.GetWindowText(), "");
}

TEST_F(AppDialog, ProgressBarsStepWrapAndClamp) {
  DIALOG_BASE dialog;
  ASSERT_TRUE(dialog.Create(kTemplate, nullptr));
  // A nonzero parameter asks for the low bound and zero for the high one; a new bar runs from 0 to
  // 100.
  EXPECT_EQ(dialog.SendDlgItemMessage(15, PBM_GETRANGE, 1), 0);
  EXPECT_EQ(dialog.SendDlgItemMessage(15, PBM_GETRANGE, 0), 100);
  dialog.SendDlgItemMessage(15, PBM_SETRANGE32, 0, 3);
  // The answer is the step that was set before, 10 on a new bar.
  EXPECT_EQ(dialog.SendDlgItemMessage(15, PBM_SETSTEP, 1), 10);
  std::vector<int64_t> positions;
  for (int32_t i = 0; i < 5; ++i) {
    dialog.SendDlgItemMessage(15, PBM_STEPIT);
    positions.push_back(dialog.SendDlgItemMessage(15, PBM_GETPOS));
  }
  // With the range 0 to 3 and a step of 1, the fourth step would reach 4. It wraps to 1, not to
  // the low bound 0.
  EXPECT_EQ(positions, (std::vector<int64_t>{1, 2, 3, 1, 2}));
  // Setting a position answers the one it replaces, here the 2 left by the last step. The 50 is
  // then clamped to the upper bound 3, and the -4 below to the lower bound 0.
  EXPECT_EQ(dialog.SendDlgItemMessage(15, PBM_SETPOS, 50), 2);
  EXPECT_EQ(dialog.SendDlgItemMessage(15, PBM_GETPOS), 3);
  dialog.SendDlgItemMessage(15, PBM_SETPOS, -4);
  EXPECT_EQ(dialog.SendDlgItemMessage(15, PBM_GETPOS), 0);
  // An empty range stays at its bound.
  dialog.SendDlgItemMessage(15, PBM_SETRANGE32, 5, 5);
  // The range 5 to 5 has no width, so any wrapping worked out from the width must treat this case
  // apart.
  dialog.SendDlgItemMessage(15, PBM_STEPIT);
  EXPECT_EQ(dialog.SendDlgItemMessage(15, PBM_GETPOS), 5);
  // Progress messages mean nothing to a list.
  EXPECT_EQ(dialog.SendDlgItemMessage(14, PBM_GETPOS), 0);
}

TEST_F(AppDialog, ListsHoldItemsAndASelection) {
  DIALOG_BASE dialog;
  ASSERT_TRUE(dialog.Create(kTemplate, nullptr));
  // The drop-down list and the list box use different message numbers for the same operations, so
  // one body checks that both behave alike.
  for (int32_t id : {13, 14}) {
    const bool box = id == 14;
    const uint32_t add = box ? LB_ADDSTRING : CB_ADDSTRING;
    // Adding answers the new item's index. Items keep the order they were added in, and texts
    // differing only in case are separate items.
    EXPECT_EQ(dialog.SendDlgItemMessage(id, add, 0, reinterpret_cast<int64_t>("alpha")), 0);
    EXPECT_EQ(dialog.SendDlgItemMessage(id, add, 0, reinterpret_cast<int64_t>("Beta")), 1);
    EXPECT_EQ(dialog.SendDlgItemMessage(id, add, 0, reinterpret_cast<int64_t>("beta")), 2);
    EXPECT_EQ(dialog.SendDlgItemMessage(id, box ? LB_GETCOUNT : CB_GETCOUNT), 3);
    const uint32_t find = box ? LB_FINDSTRINGEXACT : CB_FINDSTRINGEXACT;
    // Without regard to case, from the start or after an index, round to the start.
    EXPECT_EQ(dialog.SendDlgItemMessage(id, find, static_cast<uint64_t>(-1), reinterpret_cast<int64_t>("BETA")), 1);
    // The search starts behind the given index: from 1 it passes over "Beta" and finds "beta" at
    // 2. Behind 2, the last item, it goes round and finds "alpha" at 0.
    EXPECT_EQ(dialog.SendDlgItemMessage(id, find, 1, reinterpret_cast<int64_t>("beta")), 2);
    EXPECT_EQ(dialog.SendDlgItemMessage(id, find, 2, reinterpret_cast<int64_t>("alpha")), 0);
    EXPECT_EQ(dialog.SendDlgItemMessage(id, find, 0, reinterpret_cast<int64_t>("gamma")), -1);
    const uint32_t set = box ? LB_SETCURSEL : CB_SETCURSEL;
    const uint32_t get = box ? LB_GETCURSEL : CB_GETCURSEL;
    EXPECT_EQ(dialog.SendDlgItemMessage(id, get), -1);
    EXPECT_EQ(dialog.SendDlgItemMessage(id, set, 2), 2);
    EXPECT_EQ(dialog.SendDlgItemMessage(id, get), 2);
    // Index 3 is one past the last item. The call fails and also clears the selection, so the 2
    // chosen before is lost and has to be set again below.
    EXPECT_EQ(dialog.SendDlgItemMessage(id, set, 3), -1);
    EXPECT_EQ(dialog.SendDlgItemMessage(id, get), -1);
    dialog.SendDlgItemMessage(id, set, 2);
    // Deleting answers how many items are left. The selection stays with its item, so removing
    // index 0 moves it from 2 to 1, where "beta" now stands.
    EXPECT_EQ(dialog.SendDlgItemMessage(id, box ? LB_DELETESTRING : CB_DELETESTRING, 0), 2);
    EXPECT_EQ(dialog.SendDlgItemMessage(id, get), 1);
    EXPECT_EQ(dialog.GetDlgItem(id)->GetItem(1), "beta");
    EXPECT_EQ(dialog.GetDlgItem(id)->GetItem(5), "");
    dialog.SendDlgItemMessage(id, box ? LB_RESETCONTENT : CB_RESETCONTENT);
    EXPECT_EQ(dialog.SendDlgItemMessage(id, box ? LB_GETCOUNT : CB_GETCOUNT), 0);
    EXPECT_EQ(dialog.SendDlgItemMessage(id, get), -1);
  }
}

TEST_F(AppDialog, TheUsersActionsNotifyTheDialog) {
  RECORDING_DIALOG dialog;
  ASSERT_TRUE(dialog.Create(kTemplate, nullptr));
  EXPECT_TRUE(dialog.ClickControl(11));
  // A check box ticks itself before the dialog hears of it.
  EXPECT_TRUE(dialog.ClickControl(12));
  EXPECT_EQ(dialog.checkSeen, 1);
  EXPECT_TRUE(dialog.ClickControl(12));
  EXPECT_EQ(dialog.checkSeen, 0);
  // Not buttons, disabled or hidden: no action.
  EXPECT_FALSE(dialog.ClickControl(10));
  EXPECT_FALSE(dialog.ClickControl(99));
  dialog.EnableDlgItem(11, false);
  EXPECT_FALSE(dialog.ClickControl(11));
  dialog.GetDlgItem(11)->Enable(true);
  dialog.GetDlgItem(11)->Show(false);
  EXPECT_FALSE(dialog.ClickControl(11));
  // Selections.
  dialog.GetDlgItem(13)->AddItem("one");
  dialog.GetDlgItem(13)->AddItem("two");
  dialog.GetDlgItem(14)->AddItem("line");
  EXPECT_TRUE(dialog.SelectItem(13, 1));
  EXPECT_EQ(dialog.GetDlgItem(13)->GetSelection(), 1);
  // Only indices 0 and 1 exist, and a push button has no items to select; neither refused call may
  // reach OnCommand.
  EXPECT_FALSE(dialog.SelectItem(13, 2));
  EXPECT_FALSE(dialog.SelectItem(11, 0));
  EXPECT_TRUE(dialog.SelectItem(14, 0));
  // Setting a selection by message notifies nothing.
  dialog.SendDlgItemMessage(13, CB_SETCURSEL, 0);
  // The whole list is compared, so it also proves that the refused clicks and selections and the
  // CB_SETCURSEL message left no entry.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {11, BN_CLICKED}, {12, BN_CLICKED}, {12, BN_CLICKED}, {13, CBN_SELCHANGE}, {14, LBN_SELCHANGE}};
  EXPECT_EQ(dialog.commands, expected);

  // Escape: the cancel command; kept open when the dialog says so.
  dialog.keepOnCancel = true;
  dialog.PressEscape();
  EXPECT_TRUE(dialog.IsCreated());
  dialog.keepOnCancel = false;
  dialog.PressEscape();
  EXPECT_FALSE(dialog.IsCreated());
  EXPECT_EQ(dialog.commands.back(), std::make_pair(IDC_CANCEL, BN_CLICKED));
  // The closed dialog has no controls left, so the click finds nothing to act on.
  EXPECT_FALSE(dialog.ClickControl(11));
}

TEST_F(AppDialog, RedrawingIsSwitchedByMessage) {
  RECORDING_DIALOG dialog;
  ASSERT_TRUE(dialog.Create(kTemplate, nullptr));
  EXPECT_TRUE(dialog.IsRedrawOn());
  dialog.SendMessage(WM_SETREDRAW, 0);
  EXPECT_FALSE(dialog.IsRedrawOn());
  dialog.SendMessage(WM_SETREDRAW, 1);
  dialog.RedrawWindow();
  EXPECT_TRUE(dialog.IsRedrawOn());
  // Only the RedrawWindow call is counted; switching redrawing off and on adds nothing.
  EXPECT_EQ(dialog.GetRedrawCount(), 1);
  dialog.SendMessage(WM_COMMAND, MakeCommand(11, BN_CLICKED));
  EXPECT_EQ(dialog.commands.back(), std::make_pair(11, BN_CLICKED));
  // RECORDING_DIALOG passes this command on, and the base class ends the dialog on it.
  dialog.SendMessage(WM_COMMAND, MakeCommand(IDC_OK, BN_CLICKED));
  EXPECT_FALSE(dialog.IsCreated());
}

TEST(AppFileDialog, TheHandlerAnswersOrTheDialogCancels) {
  FILE_DIALOG_BASE open(true, "idx", nullptr, OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY, "Idx (*.idx)|*.idx||", nullptr);
  // The handler is shared by all file dialogs. Without one, DoModal answers 2, the cancel result,
  // where 1 means that files were chosen.
  FILE_DIALOG_BASE::SetHandler(nullptr);
  EXPECT_EQ(open.DoModal(), 2);
  EXPECT_TRUE(open.GetPathNames().empty());
  // Static, so that the lambda can use it without a capture.
  static std::string seenFilter;
  FILE_DIALOG_BASE::SetHandler([](const FILE_DIALOG_BASE& dialog, std::vector<std::string>* paths) {
    seenFilter = dialog.GetFilter();
    *paths = {"/data/a.idx", "/data/b.idx"};
    return true;
  });
  EXPECT_EQ(open.DoModal(), 1);
  EXPECT_EQ(open.GetPathNames(), (std::vector<std::string>{"/data/a.idx", "/data/b.idx"}));
  EXPECT_EQ(seenFilter, "Idx (*.idx)|*.idx||");
  FILE_DIALOG_BASE single(true, "idx", nullptr, 0, nullptr, nullptr);
  // The same handler offers two paths, but without OFN_ALLOWMULTISELECT only the first is kept.
  EXPECT_EQ(single.DoModal(), 1);
  EXPECT_EQ(single.GetPathNames(), std::vector<std::string>{"/data/a.idx"});
  // Answering false cancels whatever was put into the list. The two paths from the earlier DoModal
  // must be gone as well.
  FILE_DIALOG_BASE::SetHandler([](const FILE_DIALOG_BASE&, std::vector<std::string>* paths) {
    paths->push_back("ignored");
    return false;
  });
  EXPECT_EQ(open.DoModal(), 2);
  EXPECT_TRUE(open.GetPathNames().empty());
  FILE_DIALOG_BASE::SetHandler(nullptr);
}

TEST(AppWaitCursor, BeginAndEndNest) {
  EXPECT_FALSE(IsWaitCursorShown());
  BeginWaitCursor();
  BeginWaitCursor();
  EndWaitCursor();
  EXPECT_TRUE(IsWaitCursorShown());
  EndWaitCursor();
  EXPECT_FALSE(IsWaitCursorShown());
  // One call too many must not take the nesting below zero. If it went to -1, the next begin would
  // only bring it back to 0 and the cursor would stay hidden.
  EndWaitCursor();
  EXPECT_FALSE(IsWaitCursorShown());
  BeginWaitCursor();
  EXPECT_TRUE(IsWaitCursorShown());
  EndWaitCursor();
}

}  // namespace
}  // namespace VYN::PLATFORM
