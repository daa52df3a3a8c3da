// The debug viewer over a written big file with its debug table and the
// recording game layer: the lists, the buttons' calls, the file choice,
// Escape and Exit, all headless.

#include <gtest/gtest.h>

#include <ftw.h>
#include <stdlib.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "DebugViewer/Sources/Viewer/SimpleViewerDlg.h"
#include "DebugViewer/Sources/Viewer/SimpleViewerLink.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "Platform/Sources/App/Controls.h"
#include "Platform/Sources/App/DialogControl.h"
#include "Platform/Sources/App/Messages.h"
#include "Platform/Sources/Desktop.h"
#include "Platform/Sources/MessageBox.h"
#include "TestKit/Sources/BigFileWriter.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/Test1Data.h"
#include "TestKit/Sources/ViewerGameFake.h"

namespace VYN::STOOLS {
namespace {

using DLG = SIMPLE_VIEWER_DLG;
using TEST::TEST1_CLASS_ID;
constexpr int32_t kSkeleton = VIEWER_GAME_LINK::CLASS_ID_SKELETON;
constexpr int32_t kCatalog = KCOM::CLASS_ID_CATALOG;

// Stands for the skeleton class: a plain object of class 2013.
class SKELETON_STAND_IN : public KCOM::COMMUNICATOR {
 public:
  using COMMUNICATOR::COMMUNICATOR;
};

// Declared ahead because the two refer to each other: the constructor callback needs the
// descriptor, and the descriptor's init callback names the constructor.
KCOM::COMMUNICATOR_DESCRIPTOR* SkeletonClass();
int32_t ConstructSkeleton(void* self, void*, void* arguments) {
  // Built in place in storage the caller supplies, so that storage must hold at least
  // sizeof(SKELETON_STAND_IN), the size given to the descriptor.
  new (self) SKELETON_STAND_IN(SkeletonClass(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}
int32_t DestructSkeleton(void* self, void*, void*) {
  static_cast<SKELETON_STAND_IN*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SKELETON_STAND_IN();
  return 0;
}
void InitSkeleton(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(ConstructSkeleton, DestructSkeleton);
}
KCOM::COMMUNICATOR_DESCRIPTOR* SkeletonClass() {
  // Made and initialised once, on the first call. InitSkeleton must not call SkeletonClass(),
  // because Init() runs while this static is still being initialised and entering it again would
  // be undefined; that is why it works on the descriptor it is handed.
  static KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = [] {
    auto* d = new KCOM::COMMUNICATOR_DESCRIPTOR(VYN_STRING("SKELETON"), kSkeleton, nullptr,
                                                static_cast<int32_t>(sizeof(SKELETON_STAND_IN)), InitSkeleton,
                                                VYN_STRING());
    d->Init();
    return d;
  }();
  return descriptor;
}

struct BOX_CALL {
  std::string text;
  std::string caption;
  uint32_t flags;
};
std::vector<BOX_CALL> g_boxes;
// Answers as if OK had been pressed, so a refusal box is recorded and the test goes on without a
// user.
int32_t RecordBox(void*, const char* text, const char* caption, uint32_t flags) {
  g_boxes.push_back({text, caption, flags});
  return PLATFORM::IDOK;
}

std::vector<std::string> g_chosenFiles;
bool g_waitCursorWhileChosen = false;
// Plays the user in the file dialog. The extension, the filter and the multiple-selection flag are
// checked here: a dialog set up differently gets false and no paths, which shows later as missing
// list entries.
bool ChooseFiles(const PLATFORM::FILE_DIALOG_BASE& dialog, std::vector<std::string>* paths) {
  if (dialog.GetDefaultExtension() != "idx" || dialog.GetFilter() != "BigFile Idx (*.idx)|*.idx||" ||
      (dialog.GetFlags() & PLATFORM::OFN_ALLOWMULTISELECT) == 0)
    return false;
  *paths = g_chosenFiles;
  return true;
}

class SimpleViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/vyn-viewer-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    m_folder = made != nullptr ? made : "";
    m_logWasActive = OS::IsLogOutputActive();
    OS::SetLogOutputActive(true);
    DATABASE_SERVICE::Reset();
    FILES_MANAGER::Release();
    KCOM::GetCatalogDescriptor()->Init();
    KCOM::TEST_1::GetDescriptor()->Init();
    // Called for its side effect: the first call makes and initialises the class 2013 descriptor.
    SkeletonClass();
    g_boxes.clear();
    g_chosenFiles.clear();
    m_previousBox = PLATFORM::SetMessageBoxHandler(RecordBox);
    PLATFORM::FILE_DIALOG_BASE::SetHandler(ChooseFiles);
    // A message left over from an earlier test would break the Escape test, which expects an empty
    // queue before it clicks the exit button.
    PLATFORM::DiscardMessages();
  }
  void TearDown() override {
    // Goes in the reverse order of Start(): the viewer's destructor still releases its manipulator
    // and shell, so the game layer and the databases have to outlive it.
    m_viewer.reset();
    m_game.reset();
    m_manager.reset();
    FILES_MANAGER::Release();
    // Releasing is switched off just while the leftover class handles are dropped, and switched on
    // again so that the next test starts with normal reference handling.
    SetComInstanceReleaseDisabled(true);
    TEST::DropClassHandles(KCOM::GetCatalogDescriptor());
    TEST::DropClassHandles(SkeletonClass());
    TEST::DropClassHandles(KCOM::TEST_1::GetDescriptor());
    SetComInstanceReleaseDisabled(false);
    DATABASE::DeleteDynamicDatabase();
    DATABASE::SetDatabankName(VYN_STRING());
    PLATFORM::SetMessageBoxHandler(m_previousBox);
    PLATFORM::FILE_DIALOG_BASE::SetHandler(nullptr);
    PLATFORM::DiscardMessages();
    OS::SetLogOutputActive(m_logWasActive);
    // An empty name means that no folder was made, so there is nothing to remove. FTW_DEPTH visits
    // a folder's contents before the folder itself, which remove() needs because it deletes only
    // empty folders; FTW_PHYS keeps the walk from following symbolic links out of the folder.
    if (!m_folder.empty())
      ::nftw(
          m_folder.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); },
          16, FTW_DEPTH | FTW_PHYS);
  }

  std::string Path(const std::string& name) const { return m_folder + "/" + name; }

  struct CATALOG_ENTRY {
    int32_t id;
    std::string name;
    // Pairs of class id and object id, so {kSkeleton, 50} is object 50 of class 2013.
    std::vector<std::pair<int32_t, int32_t>> children;
  };
  // A big file of catalogues with their debug names (and the debug table
  // only when asked).
  void WriteBank(const std::string& name, const std::vector<CATALOG_ENTRY>& catalogs, bool withDebug = true) {
    TEST::BIG_FILE_WRITER writer(Path(name));
    for (const CATALOG_ENTRY& entry : catalogs)
      writer.AddObject(kCatalog, entry.id, TEST::ContainerData(entry.children), 0, entry.name);
    // A fatal check leaves just this helper; the calling test carries on after a failed write.
    ASSERT_TRUE(writer.Write(false, withDebug));
  }
  // The order matters: the databank name is set before the manager is made, and the fake game
  // layer exists before the dialog, whose constructor already makes its shell and manipulator
  // through it.
  void Start(const std::string& bank = "bank") {
    DATABASE::SetDatabankName(VYN_STRING(Path(bank).c_str()));
    m_manager = std::make_unique<KCOM::DATABASE_MANAGER>();
    m_game = std::make_unique<TEST::FAKE_VIEWER_GAME>();
    m_viewer = std::make_unique<DLG>();
    ASSERT_TRUE(m_viewer->CreateAndShow(nullptr));
  }
  PLATFORM::DIALOG_CONTROL& Control(int32_t id) const { return *m_viewer->GetDlgItem(id); }
  // Hands over the calls recorded since the last take, so a check sees just the steps before it.
  // The clear is needed because a moved-from vector is valid but not guaranteed to be empty.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> calls = std::move(m_game->calls);
    m_game->calls.clear();
    return calls;
  }

  std::string m_folder;
  bool m_logWasActive = false;
  PLATFORM::MESSAGE_BOX_HANDLER m_previousBox = nullptr;
  std::unique_ptr<KCOM::DATABASE_MANAGER> m_manager;
  std::unique_ptr<TEST::FAKE_VIEWER_GAME> m_game;
  std::unique_ptr<DLG> m_viewer;
};

const std::vector<std::pair<int32_t, int32_t>> kProp = {{TEST1_CLASS_ID, 1}};
// The skeleton entry is what makes this a character's catalogue; kProp lacks one. WriteBank stores
// the catalogues alone, so object 50 itself is never written.
const std::vector<std::pair<int32_t, int32_t>> kBody = {{TEST1_CLASS_ID, 2}, {kSkeleton, 50}};

TEST_F(SimpleViewer, ListsTakeNamesAndIdsFromTheDebugTable) {
  // Of the six entries, 10 and 15 reach the catalogue list and 11 the character list. Entry 12 has
  // no name, 13 repeats DOOR_CAT in another case and 14 repeats HERO_CAT, so these three are left
  // out: names are compared without case and the first one stays.
  WriteBank("bank", {{10, "DOOR_CAT", kProp},
                     {11, "HERO_CAT", kBody},
                     {12, "", kProp},
                     {13, "door_cat", kProp},
                     {14, "HERO_CAT", kBody},
                     {15, "LAMP_CAT", {}}});
  Start();
  EXPECT_EQ(m_viewer->GetWindowText(), "Viewer");
  EXPECT_TRUE(m_viewer->IsVisible());
  EXPECT_EQ(Control(DLG::ID_CATALOGS).GetItems(), (std::vector<std::string>{"DOOR_CAT", "LAMP_CAT"}));
  EXPECT_EQ(m_viewer->GetCatalogIds(), (std::vector<int32_t>{10, 15}));
  EXPECT_EQ(Control(DLG::ID_CHARACTERS).GetItems(), std::vector<std::string>{"HERO_CAT"});
  EXPECT_EQ(m_viewer->GetCharacterIds(), std::vector<int32_t>{11});
  // The first line is selected from the start, which is why the display and hide buttons are
  // already enabled without a click in the lists.
  EXPECT_EQ(Control(DLG::ID_CATALOGS).GetSelection(), 0);
  EXPECT_EQ(Control(DLG::ID_CHARACTERS).GetSelection(), 0);
  for (int32_t id : {DLG::ID_DISPLAY_CATALOG, DLG::ID_HIDE_CATALOG, DLG::ID_DISPLAY_CHARACTER, DLG::ID_HIDE_CHARACTER})
    EXPECT_TRUE(Control(id).IsEnabled()) << id;
  EXPECT_EQ(Control(DLG::ID_CINEMASCOPE).GetCheck(), 1);
  // The first four calls come from the constructor; the cinema bars are set when the dialog is
  // created and shown, matching the box that starts checked.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"CreateShell", "CreateMouseManipulator",
                                                   "SetManipulatorActive manipulator off",
                                                   "AttachManipulatorToShell manipulator shell",
                                                   "SetCinemaBars shell on"}));
  // The catalogues were read without their children.
  EXPECT_EQ(SkeletonClass()->GetHandleCount(), 0);
  // Filling the lists reads catalogues without their children, so the global setting has to be
  // back on afterwards or later loads would miss theirs.
  EXPECT_TRUE(FILES_MANAGER::IsLoadChildren());
}

TEST_F(SimpleViewer, SkeletonCataloguesFillOnlyTheCharacterList) {
  WriteBank("bank", {{11, "HERO_CAT", kBody}, {12, "WOLF_CAT", {{kSkeleton, 51}}}});
  Start();
  // Both catalogues list a skeleton, so this list is empty, nothing can be selected and its two
  // buttons are disabled.
  EXPECT_EQ(Control(DLG::ID_CATALOGS).GetCount(), 0);
  EXPECT_FALSE(Control(DLG::ID_DISPLAY_CATALOG).IsEnabled());
  EXPECT_FALSE(Control(DLG::ID_HIDE_CATALOG).IsEnabled());
  EXPECT_EQ(Control(DLG::ID_CHARACTERS).GetItems(), (std::vector<std::string>{"HERO_CAT", "WOLF_CAT"}));
  // Clicking a disabled button does nothing.
  EXPECT_FALSE(m_viewer->ClickControl(DLG::ID_DISPLAY_CATALOG));
}

TEST_F(SimpleViewer, WithoutADebugTableTheListsStayEmpty) {
  // The last argument leaves out the debug table. The catalogues are still in the big file, but
  // without the table they have no names or ids to list.
  WriteBank("bank", {{10, "DOOR_CAT", kProp}, {11, "HERO_CAT", kBody}}, false);
  Start();
  EXPECT_EQ(Control(DLG::ID_CATALOGS).GetCount(), 0);
  EXPECT_EQ(Control(DLG::ID_CHARACTERS).GetCount(), 0);
  EXPECT_FALSE(Control(DLG::ID_DISPLAY_CHARACTER).IsEnabled());
}

TEST_F(SimpleViewer, TheConstructorSetsTheManipulatorOnTheShell) {
  WriteBank("bank", {});
  DATABASE::SetDatabankName(VYN_STRING(Path("bank").c_str()));
  // Start() is not used here because it also shows the dialog, which would add the SetCinemaBars
  // call to the ones expected from the constructor.
  m_manager = std::make_unique<KCOM::DATABASE_MANAGER>();
  m_game = std::make_unique<TEST::FAKE_VIEWER_GAME>();
  m_viewer = std::make_unique<DLG>();
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"CreateShell", "CreateMouseManipulator",
                                                   "SetManipulatorActive manipulator off",
                                                   "AttachManipulatorToShell manipulator shell"}));
  EXPECT_FALSE(m_viewer->GetShell().IsNull());
}

TEST_F(SimpleViewer, CataloguesAndCharactersGoIntoTheWorld) {
  WriteBank("bank", {{10, "DOOR_CAT", kProp}, {11, "HERO_CAT", kBody}});
  Start();
  // Drops the calls made by creating and showing the dialog, so the next check starts with the
  // first click.
  TakeCalls();
  EXPECT_TRUE(m_viewer->ClickControl(DLG::ID_DISPLAY_CATALOG));
  EXPECT_TRUE(m_viewer->ClickControl(DLG::ID_HIDE_CATALOG));
  EXPECT_TRUE(m_viewer->ClickControl(DLG::ID_CENTER_CAMERA));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"DisplayCatalog shell catalog 10", "HideCatalog shell catalog 10",
                                                   "CenterCamera shell"}));

  EXPECT_TRUE(m_viewer->ClickControl(DLG::ID_DISPLAY_CHARACTER));
  // The character enters the world before it becomes the manipulator's target. The previous target
  // and interface are cleared before the new ones are set, and the manipulator is switched on
  // last, once it is fully set up.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                             "CreateCharacter catalog 11", "AddCharacter shell character 11",
                             "DetachManipulator manipulator", "SetManipulatorInterface manipulator none",
                             "SetManipulatorTarget manipulator character 11", "AddManipulatorModeBits manipulator 7",
                             "SetManipulatorInterface manipulator set", "SetManipulatorActive manipulator on"}));
  ASSERT_NE(m_viewer->GetManipulatorInterface(), nullptr);
  EXPECT_EQ(m_game->face, m_viewer->GetManipulatorInterface());

  // Selecting the shown character again: its buttons swap, the manipulator
  // takes it as target; the same character, not a new one.
  EXPECT_TRUE(m_viewer->SelectItem(DLG::ID_CHARACTERS, 0));
  EXPECT_FALSE(Control(DLG::ID_DISPLAY_CHARACTER).IsEnabled());
  EXPECT_TRUE(Control(DLG::ID_HIDE_CHARACTER).IsEnabled());
  // Neither CreateCharacter nor AddCharacter appears: the dialog keeps its characters by catalogue
  // id, so id 11 gives back the one already in the world.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"DetachManipulator manipulator",
                                                   "SetManipulatorTarget manipulator character 11"}));

  EXPECT_TRUE(m_viewer->ClickControl(DLG::ID_HIDE_CHARACTER));
  // The manipulator is switched off and let go of its target and interface before the character
  // leaves the world, so it never drives a removed character.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetManipulatorActive manipulator off",
                                                   "DetachManipulator manipulator",
                                                   "SetManipulatorInterface manipulator none",
                                                   "RemoveCharacter shell character 11"}));
  EXPECT_EQ(m_viewer->GetManipulatorInterface(), nullptr);

  // The cinema bars follow their box.
  EXPECT_TRUE(m_viewer->ClickControl(DLG::ID_CINEMASCOPE));
  EXPECT_TRUE(m_viewer->ClickControl(DLG::ID_CINEMASCOPE));
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetCinemaBars shell off", "SetCinemaBars shell on"}));
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(SimpleViewer, AddingBigFilesRefusesBigfileIdxInAnyCase) {
  WriteBank("bank", {{10, "DOOR_CAT", kProp}});
  WriteBank("more", {{20, "TREE_CAT", kProp}, {21, "GHOST_CAT", kBody}});
  Start();
  // The first file was never written: it is refused by its name alone. The refusal skips that one
  // file, and more.idx after it is still added.
  g_chosenFiles = {Path("BigFile.IDX"), Path("more.idx")};
  EXPECT_TRUE(m_viewer->ClickControl(DLG::ID_ADD_BIG_FILE));
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, "You can't add to Bigfile.dat");
  EXPECT_EQ(g_boxes[0].caption, "ERROR");
  // Masked so that other style bits in the flags do not matter.
  EXPECT_EQ(g_boxes[0].flags & PLATFORM::MB_ICONERROR, PLATFORM::MB_ICONERROR);
  EXPECT_FALSE(PLATFORM::IsWaitCursorShown());
  // The added file's catalogues come first: its database is searched first.
  EXPECT_EQ(Control(DLG::ID_CATALOGS).GetItems(), (std::vector<std::string>{"TREE_CAT", "DOOR_CAT"}));
  EXPECT_EQ(Control(DLG::ID_CHARACTERS).GetItems(), std::vector<std::string>{"GHOST_CAT"});
  // Cancelling the choice adds nothing.
  PLATFORM::FILE_DIALOG_BASE::SetHandler(nullptr);
  // With no handler installed the choice counts as cancelled, though the click itself is still
  // handled.
  EXPECT_TRUE(m_viewer->ClickControl(DLG::ID_ADD_BIG_FILE));
  EXPECT_EQ(Control(DLG::ID_CATALOGS).GetCount(), 2);
  // A databank added elsewhere shows after a refresh.
  WriteBank("late", {{30, "ROCK_CAT", kProp}});
  // Added straight to the manager, past the dialog, so the list keeps its two lines until the
  // refresh button rebuilds it.
  ASSERT_TRUE(m_manager->AddDatabase(Path("late.idx").c_str()));
  EXPECT_EQ(Control(DLG::ID_CATALOGS).GetCount(), 2);
  EXPECT_TRUE(m_viewer->ClickControl(DLG::ID_REFRESH));
  // The database added last is listed first: late, then more, then the starting bank.
  EXPECT_EQ(Control(DLG::ID_CATALOGS).GetItems(), (std::vector<std::string>{"ROCK_CAT", "TREE_CAT", "DOOR_CAT"}));
}

TEST_F(SimpleViewer, EscapeLeavesTheViewerOpenAndExitPostsTheQuit) {
  WriteBank("bank", {{10, "DOOR_CAT", kProp}});
  Start();
  TakeCalls();
  // Both keys end in the empty OnCancel and OnOK overrides, so the window stays and no message is
  // posted.
  m_viewer->PressEscape();
  m_viewer->PressEnter();
  EXPECT_TRUE(m_viewer->IsCreated());
  PLATFORM::MESSAGE message;
  EXPECT_FALSE(PLATFORM::PeekMessage(&message, false));
  EXPECT_TRUE(m_viewer->ClickControl(DLG::ID_EXIT));
  // Exit empties the world and drops the shell reference before the quit message is read, so
  // GetShell() is null from here on although the dialog object still exists.
  EXPECT_EQ(TakeCalls(), std::vector<std::string>{"ReleaseWorld shell"});
  EXPECT_TRUE(m_viewer->GetShell().IsNull());
  ASSERT_TRUE(PLATFORM::PeekMessage(&message, true));
  EXPECT_EQ(message.message, PLATFORM::WM_QUIT);
  // The quit message carries the exit code in wParam.
  EXPECT_EQ(message.wParam, 1u);
}

TEST_F(SimpleViewer, TheLinkMakesShowsAndDestroysTheViewer) {
  WriteBank("bank", {{10, "DOOR_CAT", kProp}});
  DATABASE::SetDatabankName(VYN_STRING(Path("bank").c_str()));
  m_manager = std::make_unique<KCOM::DATABASE_MANAGER>();
  m_game = std::make_unique<TEST::FAKE_VIEWER_GAME>();
  // The link owns this dialog, not m_viewer, so TearDown() does not delete it; DestroyViewer() has
  // to run while the fake game layer and the manager are still there.
  SIMPLE_VIEWER_LINK& link = SIMPLE_VIEWER_LINK::Instance();
  ASSERT_TRUE(link.CreateViewer());
  ASSERT_NE(link.GetViewer(), nullptr);
  // CreateViewer() makes just the dialog object; its window comes with ShowViewer(), which also
  // fills the lists.
  EXPECT_FALSE(link.GetViewer()->IsCreated());
  link.ShowViewer(nullptr);
  EXPECT_TRUE(link.GetViewer()->IsVisible());
  EXPECT_EQ(link.GetViewer()->GetDlgItem(DLG::ID_CATALOGS)->GetCount(), 1);
  link.DestroyViewer();
  EXPECT_EQ(link.GetViewer(), nullptr);
  // Deleting the dialog also closes its window, so none stays counted as open.
  EXPECT_EQ(PLATFORM::DIALOG_BASE::GetOpenDialogCount(), 0);
}

}  // namespace
}  // namespace VYN::STOOLS
