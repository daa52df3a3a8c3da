#include "KernelCore/Sources/File/PathMapping.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/LogPrefix.h"
#include "KernelCore/Sources/Tools/TerminalText.h"

namespace VYN::KCORE {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool HasDrive(const char* path) {
  return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
}

bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Looks for an entry of folder whose name equals name ignoring ASCII case.
bool FindNoCase(const std::string& folder, const std::string& name, std::string& found) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  bool hit = false;
  while (dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
      found = entry->d_name;
      hit = true;
      break;
    }
  }
  ::closedir(dir);
  return hit;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The real form of a path: its longest existing leading part with every link
// resolved, then the rest as written. False when it cannot be known: a
// component that is a link to nothing (opening or creating through it would
// go wherever it points), or a leading part that cannot be resolved.
bool RealForm(const std::string& path, std::string& out) {
  std::string head = path.empty() ? std::string(".") : path;
  while (head.size() > 1 && head.back() == '/') head.pop_back();
  std::string tail;
  for (;;) {
    char real[PATH_MAX];
    if (::realpath(head.c_str(), real) != nullptr) {
      out = real;
      if (!tail.empty()) {
        if (out.back() != '/') out += '/';
        out += tail;
      }
      return true;
    }
    struct stat info;
    if (::lstat(head.c_str(), &info) == 0) return false;  // a dangling link, or a folder that cannot be read
    const size_t slash = head.find_last_of('/');
    std::string name = slash == std::string::npos ? head : head.substr(slash + 1);
    if (name == "..") return false;
    if (name != "." && !name.empty()) tail = tail.empty() ? name : name + "/" + tail;
    if (slash == std::string::npos) {
      head = ".";
    } else if (slash == 0) {
      head = "/";
    } else {
      head = head.substr(0, slash);
    }
  }
}

// True when the real form of path lies inside the real form of folder (or is
// the folder itself).
bool IsRealFormInside(const std::string& path, const std::string& folder) {
  std::string realPath;
  std::string realFolder;
  if (!RealForm(path, realPath) || !RealForm(folder, realFolder)) return false;
  if (realFolder == "/") return true;
  if (realPath.compare(0, realFolder.size(), realFolder) != 0) return false;
  return realPath.size() == realFolder.size() || realPath[realFolder.size()] == '/';
}

}  // namespace

std::string MapHostPath(const char* path) {
  if (!path || !*path) return std::string();
  if (HasDrive(path)) path += 2;
  std::string written(path);
  for (char& c : written)
    if (c == '\\') c = '/';
  if (written.empty() || Exists(written)) return written;

  // Resolve component by component.
  const bool absolute = written[0] == '/';
  const bool trailing = written.back() == '/';
  std::string result = absolute ? "/" : "";
  bool resolving = true;
  size_t start = 0;
  while (start < written.size()) {
    size_t end = written.find('/', start);
    if (end == std::string::npos) end = written.size();
    std::string component = written.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    std::string candidate = Join(result, component);
    if (resolving && component != "." && component != ".." && !Exists(candidate)) {
      std::string found;
      if (FindNoCase(result, component, found))
        candidate = Join(result, found);
      else
        resolving = false;  // the rest does not exist yet: keep it as written
    }
    result = candidate;
  }
  if (trailing && !result.empty() && result.back() != '/') result += '/';
  return result;
}

bool IsConfinedRelativePath(const char* relative) {
  if (!relative || !*relative) return false;
  if (IsSeparator(relative[0]) || HasDrive(relative)) return false;
  const char* p = relative;
  while (*p) {
    const char* end = p;
    while (*end && !IsSeparator(*end)) ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    // A colon anywhere would name a drive or a stream on the original system.
    if (std::memchr(p, ':', end - p)) return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

bool ResolveConfinedPath(const char* base, const char* relative, std::string& out) {
  out.clear();
  if (!IsConfinedRelativePath(relative)) return false;
  std::string joined = base ? base : "";
  if (!joined.empty() && !IsSeparator(joined.back())) joined += '/';
  joined += relative;
  std::string mapped = MapHostPath(joined.c_str());
  // The name stays inside; a link on the way must not lead out either.
  const std::string folder = base != nullptr && *base != '\0' ? MapHostPath(base) : std::string(".");
  if (!IsRealFormInside(mapped, folder)) {
    LogWarningLines(TERMINAL_TEXT("ResolveConfinedPath : ")
                        .Name(mapped)
                        .Words(" leads outside ")
                        .Name(folder)
                        .Words(" through a link; refused"));
    return false;
  }
  out = std::move(mapped);
  return true;
}

bool IsPathInsideFolder(const char* path, const char* folder) {
  std::string mappedPath = MapHostPath(path);
  std::string mappedFolder = MapHostPath(folder);
  if (mappedPath.empty() || mappedFolder.empty()) return false;
  char realPath[PATH_MAX];
  char realFolder[PATH_MAX];
  if (!::realpath(mappedPath.c_str(), realPath) || !::realpath(mappedFolder.c_str(), realFolder)) return false;
  size_t n = std::strlen(realFolder);
  if (std::strncmp(realPath, realFolder, n) != 0) return false;
  if (n == 1 && realFolder[0] == '/') return true;  // everything is inside the root
  return realPath[n] == 0 || realPath[n] == '/';
}

const char* PathFileName(const char* path) {
  if (!path) return "";
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (IsSeparator(*p)) name = p + 1;
  return name;
}

bool MatchWildcard(const char* pattern, const char* name) {
  if (!pattern || !name) return false;
  if (std::strcmp(pattern, "*.*") == 0) return true;
  // Iterative glob with one back-tracking point per '*'.
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  while (*name) {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || (*pattern && lower(*pattern) == lower(*name))) {
      ++pattern;
      ++name;
    } else if (starPattern) {
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

}  // namespace VYN::KCORE
