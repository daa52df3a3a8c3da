#pragma once
// The debug viewer (template 278, "Viewer"): a modeless dialog over the
// display window that lists the catalogues of the loaded big files, puts a
// catalogue or a character into the shell's empty world, lets the mouse
// manipulator orbit the camera around the character shown, adds big-file
// index files and leaves the program.
//
// Catalogue entries carry no names, so the lists take each catalogue's
// name and id from its big file's debug table (".dbg"); a big file without
// one adds nothing. A character's catalogue is one that lists a skeleton
// (class 2013); the catalogue list holds the others. Objects are referenced
// by the ids the lists keep. An added index file is handed over with its
// full path; "bigfile.idx" (in any case) is refused with a box.
//
// Escape (and Enter) leave the viewer open; "Exit Viewer" posts the quit
// message (code 1). Main thread only.

#include <cstdint>
#include <map>
#include <vector>

#include "DebugViewer/Sources/Viewer/ViewerGameLink.h"
#include "MFC_Wrapper/Sources/Wnd/Dialog.h"

namespace VYN::STOOLS {

// The manipulator's interface while a character is shown: it ignores the
// manipulator's notifications.
class SIMPLE_VIEWER_MANIPULATOR_INTERFACE : public MOUSE_MANIPULATOR_INTERFACE_ABC {
 public:
  void OnMoved(const POINT3D&) override {}
  void OnMoveEnd(const POINT3D&) override {}
  void OnRotated() override {}
  void OnEnabled() override {}
};

class SIMPLE_VIEWER_DLG : public WMFC::DIALOG {
 public:
  static constexpr uint32_t TEMPLATE_ID = 278;
  static constexpr int32_t ID_ADD_BIG_FILE = 1026;
  static constexpr int32_t ID_REFRESH = 1024;
  static constexpr int32_t ID_DISPLAY_GROUP = 1114;
  static constexpr int32_t ID_CATALOGS = 1107;
  static constexpr int32_t ID_DISPLAY_CATALOG = 1023;
  static constexpr int32_t ID_HIDE_CATALOG = 1027;
  static constexpr int32_t ID_CHARACTERS = 1108;
  static constexpr int32_t ID_DISPLAY_CHARACTER = 1025;
  static constexpr int32_t ID_HIDE_CHARACTER = 1029;
  static constexpr int32_t ID_CENTER_CAMERA = 1028;
  static constexpr int32_t ID_ON_TOP = 1010;
  static constexpr int32_t ID_CINEMASCOPE = 1012;
  static constexpr int32_t ID_EXIT = 1011;

  // Makes the shell and the manipulator (inactive, driving the shell's
  // camera and world).
  SIMPLE_VIEWER_DLG();
  // Releases the manipulator, then the shell.
  ~SIMPLE_VIEWER_DLG() override;

  static void RegisterTemplate();
  // Creates the dialog as a child of the display window and shows it.
  bool CreateAndShow(PLATFORM::WINDOW* parent);

  bool OnInitDialog() override;
  bool OnCommand(int32_t id, int32_t notification) override;
  void OnOK() override {}
  void OnCancel() override {}

  // Both lists again from the databases' big files.
  void FillCatalogList();
  void FillCharacterList();
  // Whether the catalogue lists a skeleton (loaded once, without children).
  static bool IsCharacterCatalog(int32_t catalogId);

  const COM_INSTANCE& GetShell() const { return m_shell; }
  const COM_INSTANCE& GetManipulator() const { return m_manipulator; }
  MOUSE_MANIPULATOR_INTERFACE_ABC* GetManipulatorInterface() const { return m_interface; }
  // The catalogue id of each line of a list.
  const std::vector<int32_t>& GetCatalogIds() const { return m_catalogIds; }
  const std::vector<int32_t>& GetCharacterIds() const { return m_characterIds; }

 private:
  void FillList(int32_t listId, bool characters, std::vector<int32_t>& ids, int32_t displayId, int32_t hideId);
  // The catalogue id of the list's selection; 0 when none.
  int32_t SelectedId(int32_t listId, const std::vector<int32_t>& ids) const;
  // The character of the selected character catalogue: the one shown
  // before, else a new one linked to it; none (with a box) when it is not
  // a character's catalogue.
  COM_INSTANCE TakeCharacter();
  void BringDisplayForward();
  void OnCatalogSelection();
  void OnCharacterSelection();
  void DisplayCharacter();
  void HideCharacter();
  void AddBigFiles();
  void SetOnTop(bool on);
  void ApplyCinemascope();
  void Exit();

  COM_INSTANCE m_shell;
  COM_INSTANCE m_manipulator;
  SIMPLE_VIEWER_MANIPULATOR_INTERFACE* m_interface = nullptr;
  std::vector<int32_t> m_catalogIds;
  std::vector<int32_t> m_characterIds;
  // The characters made for character catalogues, by catalogue id.
  std::map<int32_t, COM_INSTANCE> m_characters;
};

}  // namespace VYN::STOOLS
