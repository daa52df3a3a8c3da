#pragma once
// The file-open and save dialog as the interface layer draws it (Dear ImGui,
// over the image, like the other dialogs): FILE_BROWSER is what the user
// sees and does, one folder at a time, and RunFileDialogOverlay is the file
// dialog's handler (Controls.h) that runs it modally.
//
// The browser lists its folder: ".." first (not at the root), then the
// sub-folders, then the files that one of the filter's first patterns
// matches ("Idx (*.idx)|*.idx;*.IDX||": "*.idx" and "*.IDX", compared
// without regard to case), each group by name. It starts in the folder of
// the dialog's file name when that has one, else in the current folder.
// A click selects a file (an added click adds it or takes it away when the
// dialog allows several), and the file-name field follows the selection; a
// double click enters a folder or chooses the file. Choosing takes the
// selection, or else the name typed, relative to the folder: an open dialog
// takes only files that exist (a missing one is said in the dialog and
// nothing ends); a save dialog takes any name and gives one without
// extension the dialog's default. The user's actions are queued while the
// dialog is drawn and carried out afterwards (RunActions), so folders are
// read outside the draw.
//
// RunFileDialogOverlay shows the browser and runs the application's idle
// work and messages (so frames, and the browser over them, keep coming)
// until the user chooses or cancels; a quit message cancels and is posted
// again for the application's own loop. Without an application or video it
// answers cancel at once. Other dialogs are drawn but take no action while
// it runs. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace VYN::PLATFORM {

class FILE_DIALOG_BASE;

class FILE_BROWSER {
 public:
  struct ENTRY {
    std::string name;
    bool folder;
  };

  explicit FILE_BROWSER(const FILE_DIALOG_BASE& dialog);

  bool IsOpenDialog() const { return m_open; }
  bool AllowsSeveral() const { return m_several; }
  const std::string& GetFolder() const { return m_folder; }
  const std::vector<ENTRY>& GetEntries() const { return m_entries; }
  const std::vector<std::string>& GetPatterns() const { return m_patterns; }
  bool IsSelected(int32_t index) const;
  const std::string& GetFileName() const { return m_fileName; }
  void SetFileName(const std::string& name) { m_fileName = name; }
  // The text the dialog shows under its list (a missing file), or empty.
  const std::string& GetMessage() const { return m_message; }

  // The user's actions, carried out at once.
  void Click(int32_t index, bool add);
  void Activate(int32_t index);
  void EnterFolder(const std::string& path);
  void Choose();
  void Cancel();

  // The same, queued from a draw and carried out by RunActions.
  void QueueClick(int32_t index, bool add) { m_queue.push_back({ACTION_CLICK, index, add}); }
  void QueueActivate(int32_t index) { m_queue.push_back({ACTION_ACTIVATE, index, false}); }
  void QueueChoose() { m_queue.push_back({ACTION_CHOOSE, 0, false}); }
  void QueueCancel() { m_queue.push_back({ACTION_CANCEL, 0, false}); }
  // Answers how many actions ran.
  int32_t RunActions();

  bool IsDone() const { return m_done; }
  bool IsChosen() const { return m_chosen; }
  // Full paths of the chosen files, in the order chosen.
  const std::vector<std::string>& GetPaths() const { return m_paths; }

 private:
  enum ACTION_KIND { ACTION_CLICK, ACTION_ACTIVATE, ACTION_CHOOSE, ACTION_CANCEL };
  struct ACTION {
    ACTION_KIND kind;
    int32_t index;
    bool add;
  };
  void List();
  bool Matches(const std::string& name) const;
  std::string PathOf(const std::string& name) const;

  bool m_open;
  bool m_several;
  std::string m_defaultExtension;
  std::vector<std::string> m_patterns;
  std::string m_folder;
  std::vector<ENTRY> m_entries;
  std::vector<int32_t> m_selection;
  std::string m_fileName;
  std::string m_message;
  std::vector<ACTION> m_queue;
  std::vector<std::string> m_paths;
  bool m_done = false;
  bool m_chosen = false;
};

// The browser the overlay draws, null when no file dialog is shown.
FILE_BROWSER* GetShownFileBrowser();
void ShowFileBrowser(FILE_BROWSER* browser);

// The file dialog's handler (FILE_DIALOG_BASE::SetHandler) that the program
// installs at start-up.
bool RunFileDialogOverlay(const FILE_DIALOG_BASE& dialog, std::vector<std::string>* paths);

}  // namespace VYN::PLATFORM
