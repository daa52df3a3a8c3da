/*
 * Runs the viewer's control dialog, which lists the catalogues found in the open file databases
 * and shows or hides them in the game view. The lists are filled from the databases' debug tables,
 * and each has a vector of ids kept in step with its entries, so a selected position leads back to
 * a catalogue id. OnCommand sends each control to its handler, and the handlers work on the game
 * through VIEWER_GAME_LINK, using the shell and mouse manipulator made in the constructor.
 * Characters are created on first use and kept by catalogue id, so displaying and hiding act on
 * the same object.
 */
#include "DebugViewer/Sources/Viewer/SimpleViewerDlg.h"

#include <string>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/Database/ObjectContainer.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "MFC_Wrapper/Sources/Wnd/FileDialog.h"
#include "Platform/Sources/App/DialogControl.h"
#include "Platform/Sources/App/DialogTemplate.h"
#include "Platform/Sources/App/Messages.h"
#include "Platform/Sources/App/Window.h"
#include "Platform/Sources/Desktop.h"
#include "Platform/Sources/MessageBox.h"

namespace VYN::STOOLS {

namespace {

constexpr int32_t kCatalogClass = KCOM::CLASS_ID_CATALOG;

// The lower-cased name of a path without its folders.
std::string LowerFileName(const std::string& path) {
  // Both kinds of slash end a folder, and a path without one is taken whole. Only the letters A to
  // Z are lowered, so "C:\Data\BigFile.IDX" becomes "bigfile.idx".
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// The big file's debug table, opened and read once; null without one.
const DBG_FILE* DebugTableOf(BIG_FILE* bigFile) {
  // The table belongs to the big file, so callers must not delete it or keep it longer than the
  // big file.
  DBG_FILE& table = bigFile->GetDbgFile();
  if (table.IsOpen()) return &table;
  if (!FILES_MANAGER_ABC::IsFileExist(bigFile->GetDbgPath().GetBuffer())) return nullptr;
  if (!bigFile->OpenDbgFile() || !table.Load()) return nullptr;
  return &table;
}

}  // namespace

void SIMPLE_VIEWER_DLG::RegisterTemplate() {
  using PLATFORM::CONTROL_KIND;
  PLATFORM::DIALOG_TEMPLATE dialog;
  dialog.id = TEMPLATE_ID;
  dialog.caption = "Viewer";
  dialog.fontName = "MS Sans Serif";
  dialog.fontSize = 8;
  dialog.width = 195;
  dialog.height = 204;
  // Each entry gives the id, kind, caption, left, top, width and height. The fixed texts share the
  // id -1 because no code looks them up.
  dialog.items = {
      {ID_ADD_BIG_FILE, CONTROL_KIND::PUSH_BUTTON, "Add BigFile...", 12, 9, 77, 14},
      {ID_REFRESH, CONTROL_KIND::PUSH_BUTTON, "Refresh local", 102, 9, 77, 14},
      {ID_DISPLAY_GROUP, CONTROL_KIND::GROUP_BOX, "Display :", 7, 30, 182, 149},
      {-1, CONTROL_KIND::STATIC_TEXT, "Catalogs :", 12, 46, 32, 8},
      {ID_CATALOGS, CONTROL_KIND::DROP_DOWN_LIST, "", 52, 44, 131, 111},
      {ID_DISPLAY_CATALOG, CONTROL_KIND::PUSH_BUTTON, "Display catalog", 14, 65, 77, 14},
      {ID_HIDE_CATALOG, CONTROL_KIND::PUSH_BUTTON, "Hide catalog", 104, 65, 77, 14},
      {-1, CONTROL_KIND::STATIC_TEXT, "Characters :", 11, 86, 39, 8},
      {ID_CHARACTERS, CONTROL_KIND::DROP_DOWN_LIST, "", 51, 84, 131, 111},
      {ID_DISPLAY_CHARACTER, CONTROL_KIND::PUSH_BUTTON, "Display character", 13, 105, 77, 14},
      {ID_HIDE_CHARACTER, CONTROL_KIND::PUSH_BUTTON, "Hide character", 103, 105, 77, 14},
      {ID_CENTER_CAMERA, CONTROL_KIND::PUSH_BUTTON, "Center Camera in World", 55, 131, 88, 14},
      {ID_ON_TOP, CONTROL_KIND::CHECK_BOX, "Set Display On Top", 11, 153, 101, 10},
      {ID_CINEMASCOPE, CONTROL_KIND::CHECK_BOX, "Show Cinemascope Bars", 11, 164, 101, 10},
      {ID_EXIT, CONTROL_KIND::PUSH_BUTTON, "Exit Viewer", 137, 182, 50, 14},
  };
  PLATFORM::DIALOG_TEMPLATE::Register(dialog);
}

// The template is registered here because CreateAndShow later creates the window from its id. The
// manipulator starts inactive and is switched on only when a character is displayed.
SIMPLE_VIEWER_DLG::SIMPLE_VIEWER_DLG() {
  RegisterTemplate();
  VIEWER_GAME_LINK& game = VIEWER_GAME_LINK::Get();
  m_shell = game.CreateShell();
  m_manipulator = game.CreateMouseManipulator();
  game.SetManipulatorActive(m_manipulator, false);
  game.AttachManipulatorToShell(m_manipulator, m_shell);
}

// The manipulator may still hold the bare pointer to m_interface, so this dialog gives up its
// reference to the manipulator before deleting the interface.
SIMPLE_VIEWER_DLG::~SIMPLE_VIEWER_DLG() {
  DestroyWindow();
  m_manipulator.Clear();
  m_shell.Clear();
  m_characters.clear();
  delete m_interface;
}

bool SIMPLE_VIEWER_DLG::CreateAndShow(PLATFORM::WINDOW* parent) {
  if (!Create(TEMPLATE_ID, parent)) return false;
  ShowWindow(true);
  return true;
}

bool SIMPLE_VIEWER_DLG::OnInitDialog() {
  WMFC::DIALOG::OnInitDialog();
  FillCatalogList();
  FillCharacterList();
  // The box is ticked first because ApplyCinemascope reads its state and passes it to the game, so
  // the bars and the box agree from the start.
  if (PLATFORM::DIALOG_CONTROL* bars = GetDlgItem(ID_CINEMASCOPE)) bars->SetCheck(1);
  ApplyCinemascope();
  return true;
}

bool SIMPLE_VIEWER_DLG::OnCommand(int32_t id, int32_t notification) {
  // List selections carry their own notification code and must be handled before the test below,
  // which turns away everything but button clicks.
  if (notification == PLATFORM::CBN_SELCHANGE && (id == ID_CATALOGS || id == ID_CHARACTERS)) {
    if (id == ID_CATALOGS) OnCatalogSelection();
    else OnCharacterSelection();
    return true;
  }
  if (notification != PLATFORM::BN_CLICKED) return false;
  VIEWER_GAME_LINK& game = VIEWER_GAME_LINK::Get();
  switch (id) {
    case ID_DISPLAY_CATALOG:
    case ID_HIDE_CATALOG: {
      const int32_t catalogId = SelectedId(ID_CATALOGS, m_catalogIds);
      // Id 0 means that no catalogue is selected. The click still counts as handled.
      if (catalogId == 0) return true;
      const COM_INSTANCE catalog(kCatalogClass, catalogId);
      if (id == ID_DISPLAY_CATALOG) game.DisplayCatalog(m_shell, catalog);
      else game.HideCatalog(m_shell, catalog);
      BringDisplayForward();
      return true;
    }
    case ID_DISPLAY_CHARACTER:
      DisplayCharacter();
      return true;
    case ID_HIDE_CHARACTER:
      HideCharacter();
      return true;
    case ID_ADD_BIG_FILE:
      AddBigFiles();
      return true;
    case ID_REFRESH:
      FillCatalogList();
      FillCharacterList();
      return true;
    case ID_CENTER_CAMERA:
      game.CenterCamera(m_shell);
      BringDisplayForward();
      return true;
    case ID_ON_TOP:
      SetOnTop(GetDlgItem(ID_ON_TOP)->GetCheck() == 1);
      return true;
    case ID_CINEMASCOPE:
      ApplyCinemascope();
      return true;
    case ID_EXIT:
      Exit();
      return true;
    default:
      return WMFC::DIALOG::OnCommand(id, notification);
  }
}

void SIMPLE_VIEWER_DLG::FillCatalogList() {
  FillList(ID_CATALOGS, false, m_catalogIds, ID_DISPLAY_CATALOG, ID_HIDE_CATALOG);
}

void SIMPLE_VIEWER_DLG::FillCharacterList() {
  FillList(ID_CHARACTERS, true, m_characterIds, ID_DISPLAY_CHARACTER, ID_HIDE_CHARACTER);
}

// Fills either list with the same walk; the characters flag decides which catalogues are kept.
// Earlier entries and ids are dropped together, so calling it again is a full refresh.
void SIMPLE_VIEWER_DLG::FillList(int32_t listId, bool characters, std::vector<int32_t>& ids, int32_t displayId,
                                 int32_t hideId) {
  PLATFORM::DIALOG_CONTROL* list = GetDlgItem(listId);
  if (list == nullptr) return;
  list->ResetContent();
  ids.clear();
  // The walk goes from the highest index down and skips names already listed, so when several
  // databases share a name, the one with the highest index supplies the id.
  for (int32_t i = DATABASE::GetFileDatabaseCount() - 1; i >= 0; --i) {
    DATABASE* database = DATABASE::GetFileDatabaseAt(i);
    BIG_FILE* bigFile = database != nullptr ? database->GetHandler() : nullptr;
    const DBG_FILE* table = bigFile != nullptr ? DebugTableOf(bigFile) : nullptr;
    // Names come only from the debug table, so a database without one adds nothing to the list.
    if (table == nullptr) continue;
    INDEX_CURSOR cursor;
    for (bigFile->BeginClass(&cursor, kCatalogClass); cursor.IsValid(); bigFile->Advance(&cursor)) {
      const int32_t catalogId = bigFile->GetEntryObjectId(&cursor);
      if (catalogId == 0) continue;
      const char* name = table->GetName(table->Find(kCatalogClass, catalogId));
      if (name[0] == '\0' || list->FindExact(name) >= 0) continue;
      // This test comes last because it may have to load the catalogue, while the checks on id and
      // name cost little.
      if (IsCharacterCatalog(catalogId) != characters) continue;
      // The name and the id are added together, so entry n of the list always belongs to ids[n].
      // The list must not be sorted or changed on its own.
      list->AddItem(name);
      ids.push_back(catalogId);
    }
  }
  // Both buttons get the same state here, off for an empty list. The selection handlers later
  // enable just one of the two.
  const bool filled = list->GetCount() > 0;
  EnableDlgItem(displayId, filled);
  EnableDlgItem(hideId, filled);
  if (filled) list->SetSelection(0);
}

bool SIMPLE_VIEWER_DLG::IsCharacterCatalog(int32_t catalogId) {
  const COM_INSTANCE catalog(kCatalogClass, catalogId);
  // The switch is global to the files manager, so it must be turned on again before any return;
  // otherwise later loads would also come without their children. Leaving the children out keeps
  // the test cheap, as only their class ids are needed.
  FILES_MANAGER::SetLoadChildren(false);
  KCOM::COMMUNICATOR* object = catalog.GetCommunicator(0);
  FILES_MANAGER::SetLoadChildren(true);
  // A catalogue that cannot be loaded counts as an ordinary one and so appears in the catalogue
  // list.
  if (object == nullptr) return false;
  const auto* container = static_cast<const KCOM::COMMUNICATOR_CONTAINER*>(object);
  // Read without its children, the catalogue keeps its entries as a list
  // of ids until they are bound.
  if (const OBJECT_CONTAINER* pending = container->GetPendingChildren()) {
    for (int32_t i = 0; i < pending->GetCount(); ++i)
      if (pending->GetTypeId(i) == VIEWER_GAME_LINK::CLASS_ID_SKELETON) return true;
  }
  // A catalogue whose children are already bound is checked here through their handles, which give
  // the class id without loading the child.
  for (int32_t i = 0; i < container->GetChildCount(); ++i) {
    const COM_HANDLE* child = container->GetChild(i).GetHandle();
    if (child != nullptr && child->GetClassId() == VIEWER_GAME_LINK::CLASS_ID_SKELETON) return true;
  }
  return false;
}

// Turns the selected position into a catalogue id, or 0 when the list is missing, nothing is
// selected or the position is out of range. FillList never stores 0, so it cannot be mistaken for
// a real id. With ids {40, 52}, position 1 gives 52 and position -1 gives 0.
int32_t SIMPLE_VIEWER_DLG::SelectedId(int32_t listId, const std::vector<int32_t>& ids) const {
  const PLATFORM::DIALOG_CONTROL* list = GetDlgItem(listId);
  const int32_t selection = list != nullptr ? list->GetSelection() : -1;
  return selection >= 0 && selection < static_cast<int32_t>(ids.size()) ? ids[static_cast<size_t>(selection)] : 0;
}

// Returns the character of the selected catalogue, creating it on first use. Callers must be ready
// for a null reference, after which there is nothing to show or hide.
COM_INSTANCE SIMPLE_VIEWER_DLG::TakeCharacter() {
  const int32_t catalogId = SelectedId(ID_CHARACTERS, m_characterIds);
  const auto known = m_characters.find(catalogId);
  if (known != m_characters.end()) return known->second;
  if (catalogId != 0 && IsCharacterCatalog(catalogId)) {
    COM_INSTANCE character = VIEWER_GAME_LINK::Get().CreateCharacter(COM_INSTANCE(kCatalogClass, catalogId));
    // Only a successful creation is kept, so a failed one is tried again at the next call.
    if (!character.IsNull()) m_characters[catalogId] = character;
    return character;
  }
  // This is also reached when nothing is selected, since id 0 is never a key in m_characters.
  PLATFORM::ShowMessageBox(nullptr, "this is not a character's catalog", "", PLATFORM::MB_OK);
  return COM_INSTANCE();
}

// The display is the dialog's parent window. Without a created parent this does nothing, so
// handlers can call it freely.
void SIMPLE_VIEWER_DLG::BringDisplayForward() {
  PLATFORM::WINDOW* display = GetParent();
  if (display == nullptr || !display->IsCreated()) return;
  display->Show(true);
  display->SetFocus();
}

void SIMPLE_VIEWER_DLG::OnCatalogSelection() {
  const int32_t catalogId = SelectedId(ID_CATALOGS, m_catalogIds);
  // FindHandle only looks the catalogue up, so choosing an entry does not load it. A catalogue
  // that already has a handle is offered for hiding, any other for displaying.
  const bool known = catalogId != 0 && COM_SERVICE::FindHandle(kCatalogClass, catalogId) != nullptr;
  EnableDlgItem(ID_DISPLAY_CATALOG, !known);
  EnableDlgItem(ID_HIDE_CATALOG, known);
}

void SIMPLE_VIEWER_DLG::OnCharacterSelection() {
  const int32_t catalogId = SelectedId(ID_CHARACTERS, m_characterIds);
  const bool known = m_characters.count(catalogId) != 0;
  EnableDlgItem(ID_DISPLAY_CHARACTER, !known);
  EnableDlgItem(ID_HIDE_CHARACTER, known);
  // Stopping here matters because TakeCharacter would otherwise create the character just because
  // its entry was selected.
  if (!known) return;
  const COM_INSTANCE character = TakeCharacter();
  if (character.IsNull()) return;
  VIEWER_GAME_LINK& game = VIEWER_GAME_LINK::Get();
  // The manipulator is released from its old target before it gets the new one, so the mouse
  // follows the character chosen last.
  game.DetachManipulator(m_manipulator);
  game.SetManipulatorTarget(m_manipulator, character);
  BringDisplayForward();
}

void SIMPLE_VIEWER_DLG::DisplayCharacter() {
  const COM_INSTANCE character = TakeCharacter();
  if (character.IsNull()) return;
  VIEWER_GAME_LINK& game = VIEWER_GAME_LINK::Get();
  game.AddCharacter(m_shell, character);
  game.DetachManipulator(m_manipulator);
  // The old interface is taken away from the manipulator before it is deleted below, so the
  // manipulator never holds a pointer to freed memory.
  game.SetManipulatorInterface(m_manipulator, nullptr);
  game.SetManipulatorTarget(m_manipulator, character);
  // The value 7 sets the three lowest mode bits.
  game.AddManipulatorModeBits(m_manipulator, 7);
  delete m_interface;
  m_interface = new SIMPLE_VIEWER_MANIPULATOR_INTERFACE();
  game.SetManipulatorInterface(m_manipulator, m_interface);
  // Activation comes last, once the target and the new interface are both in place.
  game.SetManipulatorActive(m_manipulator, true);
  BringDisplayForward();
}

void SIMPLE_VIEWER_DLG::HideCharacter() {
  const COM_INSTANCE character = TakeCharacter();
  if (character.IsNull()) return;
  VIEWER_GAME_LINK& game = VIEWER_GAME_LINK::Get();
  // The manipulator is switched off and detached before its interface is deleted and the character
  // leaves the shell. The character stays in m_characters, so displaying it again reuses the same
  // object.
  game.SetManipulatorActive(m_manipulator, false);
  game.DetachManipulator(m_manipulator);
  game.SetManipulatorInterface(m_manipulator, nullptr);
  delete m_interface;
  // The pointer must be cleared because DisplayCharacter and the destructor delete it again;
  // deleting null does nothing.
  m_interface = nullptr;
  game.RemoveCharacter(m_shell, character);
  BringDisplayForward();
}

void SIMPLE_VIEWER_DLG::AddBigFiles() {
  WMFC::FILE_DIALOG dialog(true, "idx", nullptr, PLATFORM::OFN_ALLOWMULTISELECT | PLATFORM::OFN_HIDEREADONLY,
                           "BigFile Idx (*.idx)|*.idx||", GetParent());
  if (dialog.DoModal() != PLATFORM::IDOK) return;
  for (const std::string& path : dialog.GetPathNames()) {
    // The comparison ignores folder and case, so "D:\Game\BIGFILE.IDX" is refused too. Only that
    // file is skipped; the other chosen files are still added.
    if (LowerFileName(path) == "bigfile.idx") {
      PLATFORM::ShowMessageBox(nullptr, "You can't add to Bigfile.dat", "ERROR", PLATFORM::MB_ICONERROR);
      continue;
    }
    PLATFORM::BeginWaitCursor();
    if (KCOM::DATABASE_MANAGER* manager = KCOM::DATABASE_MANAGER::GetInstance()) manager->AddDatabase(path.c_str());
    PLATFORM::EndWaitCursor();
    // The lists are filled again after each file, so the new names show up even when a later file
    // is refused.
    FillCatalogList();
    FillCharacterList();
  }
}

// The render context and the display window are both told. Either may be absent, and the other is
// still updated.
void SIMPLE_VIEWER_DLG::SetOnTop(bool on) {
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  if (manager != nullptr && manager->GetRenderContext() != nullptr) manager->GetRenderContext()->SetWindowOnTopFlag(on);
  if (PLATFORM::WINDOW* display = GetParent()) display->SetTopMost(on);
}

void SIMPLE_VIEWER_DLG::ApplyCinemascope() {
  const PLATFORM::DIALOG_CONTROL* bars = GetDlgItem(ID_CINEMASCOPE);
  // A missing check box counts as unticked, so the bars are turned off.
  VIEWER_GAME_LINK::Get().SetCinemaBars(m_shell, bars != nullptr && bars->GetCheck() == 1);
  BringDisplayForward();
}

void SIMPLE_VIEWER_DLG::Exit() {
  // The world is released while m_shell still refers to the shell, so this must come before Clear.
  // The quit message then ends the message loop with exit code 1.
  VIEWER_GAME_LINK::Get().ReleaseWorld(m_shell);
  m_shell.Clear();
  PLATFORM::PostQuitMessage(1);
}

}  // namespace VYN::STOOLS
