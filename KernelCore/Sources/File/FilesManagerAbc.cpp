/*
 * Picks one of two file back ends by a process-wide switch and offers file services on top of it.
 * Open hands out an object that the caller must give back through Close, while the queries make a
 * short-lived one or ask the host layer directly. Folder creation, copying and clean-up work on
 * slash-separated paths and descend one level at a time. Clean-up also depends on the list of base
 * folders, which has to be filled beforehand.
 */
#include "KernelCore/Sources/File/FilesManagerAbc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "KernelCore/Sources/File/FilePcW2k.h"
#include "KernelCore/Sources/File/FilePcW98.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/LogPrefix.h"
#include "KernelCore/Sources/Tools/TerminalText.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

using KCORE::FILE_ABC;

namespace {

// True from the start, so the descriptor back end is in use even before Init is called.
bool s_windowsNT = true;
bool s_ps2Emulation = false;

std::vector<std::string>& BaseFolders() {
  static std::vector<std::string> folders;
  return folders;
}

// Engine message-box flags.
constexpr uint32_t BOX_OK = 1u << 1;
constexpr uint32_t BOX_YESNO = 1u << 4;
constexpr uint32_t BOX_ICONERROR = 1u << 12;

void ShowBox(const char* caption, const char* format, const char* argument, uint32_t flags = BOX_OK | BOX_ICONERROR) {
  char text[1024];
  std::snprintf(text, sizeof text, format, argument);
  EngineMessageBox(nullptr, text, caption, flags);
}

// Turns "a\b" into "a/b/", so that names can be appended directly. An empty path becomes "/",
// which is why DeleteDirectoryFiles refuses one before calling this.
std::string WithSeparator(const char* path) {
  std::string out = path ? path : "";
  for (char& c : out)
    if (c == '\\') c = '/';
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

// lstat of a mapped path: 1 folder, 0 anything else, -1 missing.
int EntryKind(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a link to a folder counts as 0: clean-up removes the link
  // itself and does not descend into what it points to.
  if (::lstat(KCORE::MapHostPath(path.c_str()).c_str(), &info) != 0) return -1;
  return S_ISDIR(info.st_mode) ? 1 : 0;
}

bool MakeFolder(const std::string& path) {
  std::string mapped = KCORE::MapHostPath(path.c_str());
  if (::mkdir(mapped.c_str(), 0777) == 0) return true;
  // Somebody else may have made the folder in the meantime, which is as good; a file of that name
  // is not.
  return errno == EEXIST && KCORE::HostIsDirectory(mapped.c_str());
}

bool IsEverythingPattern(const char* pattern) {
  return std::strcmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0;
}

// Expects directory to end in a slash. The pattern applies to folder names too: "*.tmp" enters
// "old.tmp" but not "cache". A false from a sub-folder ends the whole run, with earlier deletions
// kept. True means that a name matched, not that a file was really deleted.
bool DeleteMatching(const std::string& directory, const char* pattern) {
  std::vector<std::string> names;
  if (!KCORE::HostListFolder(directory.c_str(), names)) return false;
  bool matched = KCORE::MatchWildcard(pattern, ".");  // as the system's own listing would
  for (const std::string& name : names) {
    if (!KCORE::MatchWildcard(pattern, name.c_str())) continue;
    matched = true;
    std::string path = directory + name;
    int kind = EntryKind(path);
    if (kind == 1) {
      if (!DeleteMatching(path + "/", pattern)) return false;
    } else if (kind == 0) {
      KCORE::HostSetWritable(path.c_str());
      KCORE::HostDeleteFile(path.c_str());  // failures are ignored
    }
  }
  return matched;
}

}  // namespace

void FILES_MANAGER_ABC::Init() {
  s_windowsNT = true;
  LogMessage("FILES_MANAGER_ABC::Init() : WINDOWS NT");
}

bool FILES_MANAGER_ABC::IsWindowsNT() { return s_windowsNT; }
void FILES_MANAGER_ABC::SetWindowsNT(bool on) { s_windowsNT = on; }
void FILES_MANAGER_ABC::SetPS2Emulation(bool on) { s_ps2Emulation = on; }
bool FILES_MANAGER_ABC::IsPS2Emulation() { return s_ps2Emulation; }

FILE_ABC* FILES_MANAGER_ABC::CreateFileObject() {
  if (s_windowsNT) return new KCORE::FILE_PC_W2K();
  return new KCORE::FILE_PC_W98();
}

FILE_ABC* FILES_MANAGER_ABC::Open(const char* path, int32_t mode, int32_t* error, bool share) {
  if (error) *error = KCORE::FILE_OK;
  FILE_ABC* file = CreateFileObject();
  if (file && file->Open(path, mode, share)) return file;
  delete file;
  if (error) *error = KCORE::FILE_ERROR_OPEN;
  return nullptr;
}

// Polls until idle because an emulated read advances only inside IsIdle and still writes to the
// caller's buffer. With 2 MiB outstanding at 1 MiB per second, this blocks for about two seconds.
int32_t FILES_MANAGER_ABC::Close(FILE_ABC* file) {
  if (!file) return KCORE::FILE_ERROR_CLOSE;
  while (!file->IsIdle()) ::usleep(1000);
  bool closed = file->Close();
  delete file;
  return closed ? KCORE::FILE_OK : KCORE::FILE_ERROR_CLOSE;
}

bool FILES_MANAGER_ABC::IsFileExist(const char* path) {
  FILE_ABC* file = CreateFileObject();
  bool exists = file->Exists(path);
  delete file;
  return exists;
}

bool FILES_MANAGER_ABC::IsReadOnly(const char* path) {
  FILE_ABC* file = CreateFileObject();
  bool readOnly = file->IsReadOnly(path);
  delete file;
  return readOnly;
}

int32_t FILES_MANAGER_ABC::DeleteFile(const char* path) {
  FILE_ABC* file = CreateFileObject();
  // Exists follows links while Delete does not, so a link whose target is gone is reported as an
  // error and stays.
  bool deleted = file->Exists(path) && file->Delete(path);
  delete file;
  return deleted ? KCORE::FILE_OK : KCORE::FILE_ERROR_DELETE;
}

int32_t FILES_MANAGER_ABC::MakeBackup(const char* path) {
  if (!IsFileExist(path)) return KCORE::FILE_ERROR_DELETE;
  // With FILE_PC_W98 chosen the answer is always the error, as that back end makes no backups.
  bool made = s_windowsNT ? KCORE::FILE_PC_W2K().MakeBackup(path) : KCORE::FILE_PC_W98().MakeBackup(path);
  return made ? KCORE::FILE_OK : KCORE::FILE_ERROR_DELETE;
}

void FILES_MANAGER_ABC::GetAlignedRange(uint32_t offset, uint32_t size, uint32_t& alignedOffset,
                                        uint32_t& alignedSize) {
  FILE_ABC* file = CreateFileObject();
  file->AlignRange(offset, size, alignedOffset, alignedSize);
  delete file;
}

// Goes through a real open, so a folder or a file above the size limit also gives 0, the same
// answer as for an empty file.
int32_t FILES_MANAGER_ABC::GetFileSize(const char* path) {
  int32_t error = 0;
  FILE_ABC* file = Open(path, KCORE::FILE_MODE_READ, &error, true);
  if (!file) return 0;
  int32_t size = file->GetSize();
  Close(file);
  return size;
}

bool FILES_MANAGER_ABC::PathExists(const char* path) { return KCORE::HostExists(path); }

bool FILES_MANAGER_ABC::IsReadOnlyAttribute(const char* path) {
  // IsReadOnly differs here: it answers false for a missing path.
  return !KCORE::HostExists(path) || KCORE::HostIsReadOnly(path);
}

bool FILES_MANAGER_ABC::CopyFile(const char* source, const char* target, bool failIfExists) {
  return KCORE::HostCopyFile(source, target, failIfExists);
}

// Builds the path up one component at a time: "C:\game\save" passes "C:/" by, then makes
// "C:/game/" and "C:/game/save/" where they are missing. Folders made before a failure stay, and
// an empty path succeeds without making anything.
bool FILES_MANAGER_ABC::CreateDirectories(const char* path) {
  VYN_STRING trimmed(path);
  trimmed.TrimLeft();
  trimmed.TrimRight();
  std::string rest = trimmed.GetBuffer();
  for (char& c : rest)
    if (c == '\\') c = '/';
  std::string result;
  if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    // A network path keeps its server as a prefix.
    size_t end = rest.find('/', 2);
    end = end == std::string::npos ? rest.size() : end + 1;
    // "//server/share/a" is split into the prefix "//server/", which is never created, and
    // "share/a", which is walked like any other path.
    result = rest.substr(0, end);
    rest.erase(0, end);
  } else if (!rest.empty() && rest[0] == '/') {
    result = "/";
  }
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    std::string component = rest.substr(start, end - start);
    // Moved on before the continues below, which would otherwise look at the same component for
    // ever.
    start = end + 1;
    if (component.empty()) continue;
    result += component;
    result += '/';
    if (component.find(':') != std::string::npos) continue;  // a drive
    if (!KCORE::HostIsDirectory(result.c_str()) && !MakeFolder(result)) return false;
  }
  return true;
}

bool FILES_MANAGER_ABC::CopyDirectory(const VYN_STRING& source, const VYN_STRING& target, bool report) {
  std::string from = WithSeparator(source.GetBuffer());
  std::string to = WithSeparator(target.GetBuffer());
  // Makes the last level only; the parent of target has to exist already.
  if (!KCORE::HostExists(to.c_str()) && !MakeFolder(to)) {
    if (report) ShowBox("ERROR", "Failed creating the directory '%s', can't copy file(s).", target.GetBuffer());
    return false;
  }
  std::vector<std::string> names;
  if (!KCORE::HostListFolder(from.c_str(), names)) {
    if (report) ShowBox("Error copying files", "The directory %s containing the files is missing", source.GetBuffer());
    return false;
  }
  for (const std::string& name : names) {
    std::string sourcePath = from + name;
    std::string targetPath = to + name;
    if (EntryKind(sourcePath) == 1) {
      if (!CopyDirectory(VYN_STRING(sourcePath.c_str()), VYN_STRING(targetPath.c_str()), true)) return false;
      continue;
    }
    // An existing read-only target would otherwise refuse to be opened for writing, and the copy
    // would stop there.
    if (KCORE::HostExists(targetPath.c_str())) KCORE::HostSetWritable(targetPath.c_str());
    if (!KCORE::HostCopyFile(sourcePath.c_str(), targetPath.c_str(), false)) {
      if (report) ShowBox("Error copying files", "Failed copying the file %s", sourcePath.c_str());
      return false;
    }
  }
  return true;
}

bool FILES_MANAGER_ABC::DeleteDirectoryFiles(const VYN_STRING& directory, const VYN_STRING& pattern, bool confirm) {
  const char* dir = directory.GetBuffer();
  const char* wanted = pattern.GetBuffer();
  if (!*wanted || std::strpbrk(wanted, "/\\:") || std::strstr(wanted, "..")) {
    LogWarningLines(TERMINAL_TEXT("FILES_MANAGER_ABC::DeleteDirectoryFiles() : refused pattern ")
                        .Name(std::string("'") + wanted + "'")
                        .Words(" in ")
                        .Name(dir));
    return false;
  }
  if (!*dir || !IsInsideBaseFolder(dir)) {
    LogWarningLines(
        TERMINAL_TEXT("FILES_MANAGER_ABC::DeleteDirectoryFiles() : ").Name(dir).Words(" is outside the base folders"));
    return false;
  }
  if (IsEverythingPattern(wanted)) {
    // The arguments are swapped on purpose compared with IsInsideBaseFolder: this asks whether a
    // root or base lies within dir. With the base "/data/save", emptying "/data/save" is refused,
    // while "/data/save/slot1" passes.
    bool isRoot = KCORE::IsPathInsideFolder("/", dir);
    for (const std::string& base : BaseFolders())
      if (KCORE::IsPathInsideFolder(base.c_str(), dir)) isRoot = true;
    if (isRoot) {
      LogWarningLines(
          TERMINAL_TEXT("FILES_MANAGER_ABC::DeleteDirectoryFiles() : refused to empty the root folder ").Name(dir));
      return false;
    }
    if (confirm) {
      char text[1024];
      std::snprintf(text, sizeof text, "You are about to delete all files in dir %s. Do you want to abort ?", dir);
      // The question is whether to abort, so only a no goes ahead; every other answer leaves the
      // files alone.
      if (EngineMessageBox(nullptr, text, "WARNING: before erasing directory", BOX_YESNO | BOX_ICONERROR) != EMB_NO)
        return false;
    }
  }
  return DeleteMatching(WithSeparator(dir), wanted);
}

void FILES_MANAGER_ABC::AddBaseFolder(const char* folder) {
  if (folder && *folder) BaseFolders().emplace_back(folder);
}

void FILES_MANAGER_ABC::ClearBaseFolders() { BaseFolders().clear(); }

// With no folder registered this is false for every path, so DeleteDirectoryFiles refuses
// everything until AddBaseFolder has been called, and again after ClearBaseFolders.
bool FILES_MANAGER_ABC::IsInsideBaseFolder(const char* path) {
  for (const std::string& base : BaseFolders())
    if (KCORE::IsPathInsideFolder(path, base.c_str())) return true;
  return false;
}

}  // namespace VYN
