/*
 * Turns clicks and typed names into a list of chosen paths, with a nested message loop that waits
 * for the result. Input queued on the browser is applied by RunActions between frames, and Choose
 * or Cancel sets m_done, which ends the loop. The selection holds indices into m_entries, so List
 * rebuilds the entries and clears the selection together. File system queries take error codes, so
 * an unreadable path gives an empty or false answer instead of an exception.
 */
#include "Platform/Sources/App/FileBrowser.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "Platform/Sources/App/Application.h"
#include "Platform/Sources/App/Controls.h"
#include "Platform/Sources/App/Messages.h"

namespace VYN::PLATFORM {

namespace fs = std::filesystem;

namespace {

// Not owned: it points at a browser on RunFileDialogOverlay's stack, and being non-null also marks
// a file dialog as running.
FILE_BROWSER* s_shownBrowser = nullptr;

// The patterns of the filter's first entry ("text|pattern;pattern|...").
std::vector<std::string> FirstFilterPatterns(const std::string& filter) {
  std::vector<std::string> patterns;
  const size_t first = filter.find('|');
  // For "Idx (*.idx)|*.idx;*.IDX||" the bars are at 11 and 23, so the field is the 11 characters
  // from 12 on. A filter without a bar falls through to "*".
  if (first != std::string::npos) {
    const size_t end = filter.find('|', first + 1);
    const std::string field = filter.substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
    size_t start = 0;
    // Start may equal the size, where substr still gives an empty string; past it substr would
    // throw. Empty pieces, as after a trailing semicolon, are dropped below.
    while (start <= field.size()) {
      const size_t stop = std::min(field.find(';', start), field.size());
      std::string pattern = field.substr(start, stop - start);
      pattern.erase(0, pattern.find_first_not_of(' '));
      pattern.erase(pattern.find_last_not_of(' ') + 1);
      if (!pattern.empty()) patterns.push_back(pattern);
      start = stop + 1;
    }
  }
  if (patterns.empty()) patterns.push_back("*");
  return patterns;
}

bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// Whatever exists and is not a directory counts, not regular files alone.
bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !fs::is_directory(path, error);
}

}  // namespace

// A given "maps/a.idx" starts in maps if that folder exists, else in the current one; either way
// "a.idx" fills the name field, which List leaves alone.
FILE_BROWSER::FILE_BROWSER(const FILE_DIALOG_BASE& dialog)
    : m_open(dialog.IsOpenDialog()),
      m_several((dialog.GetFlags() & OFN_ALLOWMULTISELECT) != 0),
      m_defaultExtension(dialog.GetDefaultExtension()),
      m_patterns(FirstFilterPatterns(dialog.GetFilter())) {
  std::error_code error;
  fs::path start = fs::current_path(error);
  const fs::path given(dialog.GetFileName());
  if (!given.empty()) {
    const fs::path folder = given.has_parent_path() ? fs::absolute(given.parent_path(), error) : fs::path();
    if (!folder.empty() && IsFolder(folder)) start = folder;
    m_fileName = given.filename().string();
  }
  m_folder = fs::weakly_canonical(start, error).string();
  if (m_folder.empty()) m_folder = "/";
  List();
}

bool FILE_BROWSER::IsSelected(int32_t index) const {
  return std::find(m_selection.begin(), m_selection.end(), index) != m_selection.end();
}

// Without FNM_PERIOD a leading "*" also matches names that begin with a dot.
bool FILE_BROWSER::Matches(const std::string& name) const {
  for (const std::string& pattern : m_patterns)
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  return false;
}

// An absolute name ignores the folder. The ".." entry is resolved as text: in "/data/maps" it
// gives "/data/", which EnterFolder then makes canonical.
std::string FILE_BROWSER::PathOf(const std::string& name) const {
  const fs::path path(name);
  return (path.is_absolute() ? path : fs::path(m_folder) / path).lexically_normal().string();
}

void FILE_BROWSER::List() {
  m_entries.clear();
  m_selection.clear();
  const fs::path folder(m_folder);
  // The root's parent path is the root itself, so the comparison is what keeps ".." out there.
  if (folder.has_parent_path() && folder.parent_path() != folder) m_entries.push_back({"..", true});
  std::vector<ENTRY> folders, files;
  std::error_code error;
  // An error while reading ends the loop, and the entries read so far are still listed.
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (it->is_directory(kind)) {
      folders.push_back({name, true});
    } else if (Matches(name)) {
      files.push_back({name, false});
    }
  }
  // Compares by character code, so "Zoo" comes before "abc".
  auto byName = [](const ENTRY& a, const ENTRY& b) { return a.name < b.name; };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  m_entries.insert(m_entries.end(), folders.begin(), folders.end());
  m_entries.insert(m_entries.end(), files.begin(), files.end());
}

void FILE_BROWSER::Click(int32_t index, bool add) {
  if (m_done || index < 0 || index >= static_cast<int32_t>(m_entries.size())) return;
  if (m_entries[static_cast<size_t>(index)].folder) return;
  m_message.clear();
  if (add && m_several) {
    const auto found = std::find(m_selection.begin(), m_selection.end(), index);
    if (found != m_selection.end()) {
      m_selection.erase(found);
    } else {
      m_selection.push_back(index);
    }
  } else {
    m_selection.assign(1, index);
  }
  // Rebuilt in click order, as in "b.idx; a.idx". With a selection this text is for show: Choose
  // reads the indices, not the joined names.
  m_fileName.clear();
  for (int32_t selected : m_selection) {
    if (!m_fileName.empty()) m_fileName += "; ";
    m_fileName += m_entries[static_cast<size_t>(selected)].name;
  }
}

void FILE_BROWSER::Activate(int32_t index) {
  if (m_done || index < 0 || index >= static_cast<int32_t>(m_entries.size())) return;
  const ENTRY entry = m_entries[static_cast<size_t>(index)];
  if (entry.folder) {
    EnterFolder(PathOf(entry.name));
    return;
  }
  // A plain click first reduces a multiple selection to this one file.
  Click(index, false);
  Choose();
}

void FILE_BROWSER::EnterFolder(const std::string& path) {
  if (m_done || !IsFolder(path)) return;
  std::error_code error;
  // Kept in a local until known to be good, so a failure leaves the old folder and its list in
  // place.
  const std::string folder = fs::weakly_canonical(fs::path(path), error).string();
  if (folder.empty()) return;
  m_folder = folder;
  m_message.clear();
  m_fileName.clear();
  List();
}

void FILE_BROWSER::Choose() {
  if (m_done) return;
  std::vector<std::string> paths;
  if (!m_selection.empty()) {
    for (int32_t selected : m_selection) paths.push_back(PathOf(m_entries[static_cast<size_t>(selected)].name));
  } else {
    std::string name = m_fileName;
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (name.empty()) return;
    // A typed folder name is entered, and the dialog stays open.
    if (IsFolder(PathOf(name))) {
      EnterFolder(PathOf(name));
      return;
    }
    // With default "idx", saving "map" gives "map.idx", while "map.txt" stays as it is.
    if (!m_defaultExtension.empty() && !fs::path(name).has_extension()) {
      // An open dialog takes the name as typed when that file exists.
      if (!m_open || !IsFile(PathOf(name))) name += "." + m_defaultExtension;
    }
    if (m_open && !IsFile(PathOf(name))) {
      m_message = "File not found: " + name;
      return;
    }
    paths.push_back(PathOf(name));
  }
  m_paths = std::move(paths);
  m_done = true;
  m_chosen = true;
}

// Has no m_done test, so it also overrides a choice already made.
void FILE_BROWSER::Cancel() {
  m_paths.clear();
  m_done = true;
  m_chosen = false;
}

int32_t FILE_BROWSER::RunActions() {
  std::vector<ACTION> actions;
  // Swapped out first, so actions queued while these run wait for the next call. Those left after
  // the dialog ends are dropped and not counted.
  actions.swap(m_queue);
  int32_t count = 0;
  for (const ACTION& action : actions) {
    if (m_done) break;
    switch (action.kind) {
      case ACTION_CLICK: Click(action.index, action.add); break;
      case ACTION_ACTIVATE: Activate(action.index); break;
      case ACTION_CHOOSE: Choose(); break;
      case ACTION_CANCEL: Cancel(); break;
    }
    ++count;
  }
  return count;
}

FILE_BROWSER* GetShownFileBrowser() { return s_shownBrowser; }
void ShowFileBrowser(FILE_BROWSER* browser) { s_shownBrowser = browser; }

bool RunFileDialogOverlay(const FILE_DIALOG_BASE& dialog, std::vector<std::string>* paths) {
  APPLICATION* app = APPLICATION::GetApp();
  // Nothing draws it without an application, and one file dialog at a time.
  if (app == nullptr || paths == nullptr || s_shownBrowser != nullptr) return false;
  FILE_BROWSER browser(dialog);
  ShowFileBrowser(&browser);
  bool quit = false;
  int32_t exitCode = 0;
  int32_t idleCount = 0;
  MESSAGE waiting;
  while (!browser.IsDone()) {
    // Peeks without removing, so the message is still queued when PumpMessage runs.
    while (!quit && PeekMessage(&waiting, false)) {
      if (!app->PumpMessage()) {
        quit = true;
        // Undoes the widening in PostQuitMessage: -1 travels as 0xFFFFFFFF and comes back as -1.
        exitCode = static_cast<int32_t>(static_cast<uint32_t>(app->GetCurrentMessage().wParam));
      }
    }
    // Tested before RunActions, so a quit wins over a choice still in the queue.
    if (quit) {
      browser.Cancel();
      break;
    }
    browser.RunActions();
    if (browser.IsDone()) break;
    // The frames go on, the browser drawn over them.
    if (!app->OnIdle(idleCount)) WaitMessage(10);
    idleCount = idleCount < 1000 ? idleCount + 1 : idleCount;
  }
  // Must come before the return, since the browser dies with this frame. The quit is posted again
  // only now, after the loop that consumed it.
  ShowFileBrowser(nullptr);
  if (quit) PostQuitMessage(exitCode);
  *paths = browser.GetPaths();
  return browser.IsChosen();
}

}  // namespace VYN::PLATFORM
