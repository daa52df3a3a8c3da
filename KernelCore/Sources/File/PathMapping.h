#pragma once
// Host paths for the names the data uses.
//
// The game's data, scripts and settings name files with backslashes and
// without regard to case. Every path that reaches the file layer goes through
// MapHostPath; paths that come from data, scripts or settings are first
// confined to their base folder with ResolveConfinedPath (or checked with
// IsConfinedRelativePath), so that no data can reach outside the folder it
// belongs to.

#include <string>

namespace VYN::KCORE {

// Backslashes become slashes. When the result does not exist as written,
// each component is looked up case-insensitively in its parent folder; a
// component that matches nothing (a file about to be created) is kept as
// written, and so is everything after it. A leading drive ("C:") is dropped:
// what follows it is taken from the root.
std::string MapHostPath(const char* path);

// True when a path given by data stays inside the folder it is resolved in:
// it is not empty, not absolute (no leading separator, no drive letter) and
// has no ".." component. Either separator is accepted.
bool IsConfinedRelativePath(const char* relative);

// base + "/" + relative, mapped with MapHostPath. False (out emptied) when
// relative is not confined (IsConfinedRelativePath), and, warned, when the
// result leaves base through a symbolic link: the longest existing part of
// the path, its links resolved, must lie under base's real path, and no
// component may be a link to nothing (a file created through it would land
// wherever it points). An empty base is the working folder.
bool ResolveConfinedPath(const char* base, const char* relative, std::string& out);

// True when path lies inside folder or is folder itself, after both are
// mapped and their links resolved. False when either does not exist.
bool IsPathInsideFolder(const char* path, const char* folder);

// The part after the last separator (either kind).
const char* PathFileName(const char* path);

// Windows-style wildcard match of a bare name: '*' any run, '?' one
// character, ASCII case ignored; "*.*" matches every name.
bool MatchWildcard(const char* pattern, const char* name);

}  // namespace VYN::KCORE
