#include "KernelCore/Sources/File/HostFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/LogPrefix.h"
#include "KernelCore/Sources/Tools/TerminalText.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCORE {

namespace {
constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;

bool StatPath(const char* path, struct stat& info) {
  if (!path || !*path) return false;
  return ::stat(MapHostPath(path).c_str(), &info) == 0;
}

bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t written = ::write(fd, data, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

std::atomic<HOST_WRITE_HOOK> s_writeStageHook{nullptr};

void ReachStage(HOST_WRITE_STAGE stage, const std::string& path) {
  if (HOST_WRITE_HOOK hook = s_writeStageHook.load()) hook(stage, path.c_str());
}

// What a file that is neither regular nor a folder is, for its warning.
const char* KindOfFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Opens the mapped path without ever waiting: the open itself does not
// block (a named pipe without a writer, or a device, would hold it for
// ever), and what it opened is kept only when it is a regular file or a
// folder (which the callers refuse in words of their own), blocking again.
// Anything else is refused with a warning naming it (the mapped path, with
// slashes, as the file layer found it), and the caller goes on as for a
// missing file. -1 (errno set) on failure; info describes the opened file.
// warned, when given, is set once such a warning is said.
std::atomic<HOST_READ_FAULT> s_readFaultHook{nullptr};
std::atomic<HOST_LOCK_FAULT> s_lockFaultHook{nullptr};

// Within the terminal's columns, the path whole on a line.
void WarnNotRegular(const std::string& mapped, mode_t mode) {
  LogWarningLines(TERMINAL_TEXT("File ").Name(mapped).Words(std::string(" is ") + KindOfFile(mode) +
                                                            ", not a regular file; it is not opened"));
}

int OpenWithoutWaiting(const std::string& mapped, int flags, mode_t createMode, struct stat& info,
                       bool* warned = nullptr) {
  // A file that the read-fault hook makes unreadable does not open to read.
  if (HOST_READ_FAULT hook = s_readFaultHook.load(); hook != nullptr && (flags & O_ACCMODE) != O_WRONLY) {
    if (const int fault = hook(mapped.c_str()); fault != 0) {
      errno = fault;
      return -1;
    }
  }
  int fd = ::open(mapped.c_str(), flags | O_NONBLOCK | O_CLOEXEC, createMode);
  if (fd < 0) {
    const int error = errno;
    // A named pipe opened for writing with no reader.
    if (error == ENXIO && ::stat(mapped.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      WarnNotRegular(mapped, info.st_mode);
      if (warned != nullptr) *warned = true;
    }
    errno = error;
    return -1;
  }
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    WarnNotRegular(mapped, info.st_mode);
    if (warned != nullptr) *warned = true;
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string HostPathWithSuffix(const std::string& path, const std::string& suffix) {
  const size_t slash = path.find_last_of("/\\");
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  if (path.size() - nameAt + suffix.size() <= HOST_LONGEST_FILE_NAME) return path + suffix;
  const size_t dot = path.rfind('.');
  const size_t extensionAt = dot == std::string::npos || dot < nameAt ? path.size() : dot;
  const size_t over = path.size() - nameAt + suffix.size() + 1 - HOST_LONGEST_FILE_NAME;
  if (extensionAt - nameAt <= over) return path + suffix;
  size_t keep = extensionAt - over;
  while (keep > nameAt && (static_cast<unsigned char>(path[keep]) & 0xC0) == 0x80) --keep;
  return path.substr(0, keep) + "~" + path.substr(extensionAt) + suffix;
}

namespace {

// Creates a new file beside target for a whole-file write, named target,
// ".~" and five letters or digits (the names leftover temporaries are known
// by: a player's own copy named like "Sample.dat.backup" is none; a
// target's name too long for them is shortened before its extension),
// with the mode given less the process's umask: the kernel applies the
// umask, which is never set to learn it, since it belongs to every thread.
// The descriptor, or -1 (errno set).
int CreateTemporaryBeside(const std::string& target, mode_t mode, std::string& temporary) {
  static constexpr char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<uint64_t> s_drawn{0};
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t start = static_cast<uint64_t>(now.tv_nsec) ^ static_cast<uint64_t>(now.tv_sec) << 30 ^
                         static_cast<uint64_t>(::getpid()) << 40;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Each draw of the process mixes another count into the start, so that
    // threads writing beside one file try different names.
    uint64_t draw = start + s_drawn.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15u;
    draw = (draw ^ draw >> 30) * 0xBF58476D1CE4E5B9u;
    draw = (draw ^ draw >> 27) * 0x94D049BB133111EBu;
    draw ^= draw >> 31;
    std::string suffix = ".~";
    for (int i = 0; i < 5; ++i, draw /= sizeof kNameCharacters - 1)
      suffix += kNameCharacters[draw % (sizeof kNameCharacters - 1)];
    temporary = HostPathWithSuffix(target, suffix);
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

std::atomic<HOST_WRITE_FAULT> s_writeFaultHook{nullptr};

// The errno value that the fault hook answers for the path (0: none).
int InjectedWriteFault(const std::string& path) {
  HOST_WRITE_FAULT hook = s_writeFaultHook.load();
  return hook != nullptr ? hook(path.c_str()) : 0;
}

std::atomic<HOST_STEP_HOOK> s_stepHook{nullptr};
// Whether the write step the hook is being asked about grows its file.
thread_local bool t_stepGrowsFile = false;

// Asks the step hook before a change of the folder: false (errno set to its
// answer) when the step is to fail. grows tells a write that reaches past
// its file's end.
bool BeginStep(HOST_CHANGE_STEP step, const std::string& path, bool grows = false) {
  HOST_STEP_HOOK hook = s_stepHook.load();
  t_stepGrowsFile = grows;
  const int fault = hook != nullptr ? hook(step, path.c_str()) : 0;
  t_stepGrowsFile = false;
  if (fault == 0) return true;
  errno = fault;
  return false;
}

// The folder of a mapped path, flushed so that a rename in it reaches the
// disk (a failure changes nothing the caller can mend).
void FlushFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (!BeginStep(HOST_STEP_FLUSH, folder)) return;
  const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (folderFd >= 0) {
    ::fsync(folderFd);
    ::close(folderFd);
  }
}
}  // namespace

void SetHostWriteStageHook(HOST_WRITE_HOOK hook) { s_writeStageHook.store(hook); }
void SetHostWriteFaultHook(HOST_WRITE_FAULT hook) { s_writeFaultHook.store(hook); }
void SetHostReadFaultHook(HOST_READ_FAULT hook) { s_readFaultHook.store(hook); }
void SetHostLockFaultHook(HOST_LOCK_FAULT hook) { s_lockFaultHook.store(hook); }
void SetHostStepHook(HOST_STEP_HOOK hook) { s_stepHook.store(hook); }
bool HostStepGrowsFile() { return t_stepGrowsFile; }

HOST_ENTRY_KIND HostEntryKind(const char* path) {
  struct stat info;
  if (!path || !*path || ::lstat(MapHostPath(path).c_str(), &info) != 0) return HOST_ENTRY_NONE;
  if (S_ISLNK(info.st_mode)) return HOST_ENTRY_LINK;
  if (S_ISREG(info.st_mode)) return HOST_ENTRY_FILE;
  return S_ISDIR(info.st_mode) ? HOST_ENTRY_FOLDER : HOST_ENTRY_OTHER;
}

bool HostExists(const char* path) {
  struct stat info;
  return StatPath(path, info);
}

bool HostIsDirectory(const char* path) {
  struct stat info;
  return StatPath(path, info) && S_ISDIR(info.st_mode);
}

const char* HostOddFileKind(const char* path) {
  struct stat info;
  if (!StatPath(path, info) || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return nullptr;
  return KindOfFile(info.st_mode);
}

bool HostListFolder(const char* path, std::vector<std::string>& names) {
  if (!path || !*path) return false;
  DIR* dir = ::opendir(MapHostPath(path).c_str());
  if (!dir) return false;
  const size_t first = names.size();
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin() + static_cast<std::ptrdiff_t>(first), names.end());
  return true;
}

bool HostIsReadOnly(const char* path) {
  struct stat info;
  return StatPath(path, info) && (info.st_mode & WRITE_BITS) == 0;
}

bool HostSetWritable(const char* path) {
  struct stat info;
  if (!StatPath(path, info)) return false;
  if (info.st_mode & S_IWUSR) return true;
  return ::chmod(MapHostPath(path).c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

bool HostDeleteFile(const char* path) {
  if (!path || !*path) return false;
  std::string mapped = MapHostPath(path);
  struct stat info;
  if (::lstat(mapped.c_str(), &info) != 0) return false;
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  return BeginStep(HOST_STEP_REMOVE, mapped) && ::unlink(mapped.c_str()) == 0;
}

bool HostRenameFile(const char* from, const char* to) {
  if (!from || !*from || !to || !*to) {
    errno = ENOENT;
    return false;
  }
  const std::string target = MapHostPath(to);
  if (!BeginStep(HOST_STEP_RENAME, target) || ::rename(MapHostPath(from).c_str(), target.c_str()) != 0) return false;
  FlushFolderOf(target);
  return true;
}

namespace {

// Copies the open source's bytes and permission bits into out (named
// written for the step hook) and flushes them to the disk: false with
// error set when a step fails.
bool CopyOpenFile(int in, int out, const struct stat& info, const std::string& written, int& error) {
  char buffer[65536];
  bool ok = BeginStep(HOST_STEP_WRITE, written, info.st_size > 0);
  error = errno;
  while (ok) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      error = errno;
      break;
    }
    if (!WriteAll(out, buffer, static_cast<size_t>(got))) {
      ok = false;
      error = errno;
    }
  }
  ::fchmod(out, info.st_mode & 07777);
  // The copy is on the disk before anything may change its source.
  if (ok && !(BeginStep(HOST_STEP_FLUSH, written) && ::fsync(out) == 0)) {
    ok = false;
    error = errno;
  }
  return ok;
}

// CopyOpenFile, then both ends closed: a failed close of the copy fails it.
bool CopyOpenFileAndClose(int in, int out, const struct stat& info, const std::string& written, int& error) {
  bool ok = CopyOpenFile(in, out, info, written, error);
  if (::close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  ::close(in);
  return ok;
}

// The source of a copy whose target did not open, closed: errno stays the
// open's.
bool CloseSourceOfFailedCopy(int in) {
  const int error = errno;
  ::close(in);
  errno = error;
  return false;
}

}  // namespace

bool HostCopyFile(const char* source, const char* target, bool failIfExists) {
  if (!source || !*source || !target || !*target) return false;
  std::string from = MapHostPath(source);
  std::string to = MapHostPath(target);
  struct stat info;
  int in = OpenWithoutWaiting(from, O_RDONLY, 0, info);
  if (in < 0) return false;
  if (!S_ISREG(info.st_mode)) {
    ::close(in);
    return false;
  }
  struct stat targetInfo;
  if (::stat(to.c_str(), &targetInfo) == 0 && targetInfo.st_dev == info.st_dev && targetInfo.st_ino == info.st_ino) {
    ::close(in);  // a file copied onto itself is left alone
    return !failIfExists;
  }
  const int flags = O_WRONLY | O_CREAT | (failIfExists ? O_EXCL : O_TRUNC);
  int out = BeginStep(HOST_STEP_CREATE, to) ? OpenWithoutWaiting(to, flags, info.st_mode & 0777, targetInfo) : -1;
  if (out >= 0 && !S_ISREG(targetInfo.st_mode)) {
    ::close(out);
    errno = EISDIR;
    out = -1;
  }
  if (out < 0) return CloseSourceOfFailedCopy(in);
  int error = 0;
  bool ok = CopyOpenFileAndClose(in, out, info, to, error);
  if (ok) {
    // And its name: without its folder flushed, a power cut could leave the
    // bytes on the disk under no name.
    FlushFolderOf(to);
    return true;
  }
  // A part of the source under the target's name would pass for a copy.
  if (BeginStep(HOST_STEP_REMOVE, to)) ::unlink(to.c_str());
  errno = error;
  return false;
}

bool HostCopyFileAside(const char* source, const char* target) {
  if (!source || !*source || !target || !*target) {
    errno = ENOENT;
    return false;
  }
  const std::string from = MapHostPath(source);
  const std::string to = MapHostPath(target);
  struct stat info;
  const int in = OpenWithoutWaiting(from, O_RDONLY, 0, info);
  if (in < 0) return false;
  if (!S_ISREG(info.st_mode)) {
    ::close(in);
    errno = EISDIR;
    return false;
  }
  std::string temporary;
  const int out = BeginStep(HOST_STEP_CREATE, to) ? CreateTemporaryBeside(from, 0600, temporary) : -1;
  if (out < 0) return CloseSourceOfFailedCopy(in);
  int error = 0;
  bool ok = CopyOpenFileAndClose(in, out, info, temporary, error);
  // Named at once, whole: a name already there is never replaced.
  if (ok && !BeginStep(HOST_STEP_RENAME, to)) {
    ok = false;
    error = errno;
  }
  if (ok && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    error = errno;
    ok = false;
    // A file system that cannot rename without replacing: the name is
    // looked at first.
    if (error == EINVAL || error == ENOSYS) {
      struct stat there;
      if (::lstat(to.c_str(), &there) == 0) error = EEXIST;
      else ok = ::rename(temporary.c_str(), to.c_str()) == 0;
      if (!ok && error != EEXIST) error = errno;
    }
  }
  if (!ok) {
    if (BeginStep(HOST_STEP_REMOVE, temporary)) ::unlink(temporary.c_str());
    errno = error;
    return false;
  }
  FlushFolderOf(to);
  return true;
}

int64_t HostNameCount(const char* path) {
  struct stat info;
  if (!path || !*path || ::lstat(MapHostPath(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<int64_t>(info.st_nlink);
}

int64_t HostFileSize(const char* path) {
  struct stat info;
  if (!StatPath(path, info) || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool HostReadFile(const char* path, std::vector<uint8_t>& out, size_t maxBytes) {
  out.clear();
  if (!path || !*path) return false;
  struct stat info;
  const int fd = OpenWithoutWaiting(MapHostPath(path), O_RDONLY, 0, info);
  if (fd < 0) return false;
  int error = 0;
  if (!S_ISREG(info.st_mode)) error = EISDIR;
  else if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxBytes) error = EFBIG;
  if (error == 0) {
    out.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (error == 0 && done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A file cut short while it is read ends early.
      if (n <= 0) error = n < 0 ? errno : EIO;
      else done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  if (error == 0) return true;
  out.clear();
  errno = error;
  return false;
}

bool HostReplaceFile(const char* path, const void* data, size_t size) {
  if (!path || !*path) {
    errno = ENOENT;
    return false;
  }
  const std::string target = MapHostPath(path);
  struct stat info;
  const bool replaces = ::stat(target.c_str(), &info) == 0;
  if (replaces && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // A new file gets the bits any created file gets, from the kernel; a
  // replaced one keeps its own.
  std::string temporary;
  const int fd = BeginStep(HOST_STEP_CREATE, target)
                     ? CreateTemporaryBeside(target, replaces ? 0600 : 0666, temporary)
                     : -1;
  if (fd < 0) return false;
  bool ok = !replaces || ::fchmod(fd, info.st_mode & 07777) == 0;
  const int fault = InjectedWriteFault(target);
  if (fault != 0) {
    ok = false;
    errno = fault;
  }
  ok = ok && BeginStep(HOST_STEP_WRITE, temporary, size > 0) && WriteAll(fd, static_cast<const char*>(data), size) &&
       BeginStep(HOST_STEP_FLUSH, temporary) && ::fsync(fd) == 0 && ok;
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) ReachStage(HOST_WRITE_TEMPORARY_SYNCED, target);
  if (ok && !(BeginStep(HOST_STEP_RENAME, target) && ::rename(temporary.c_str(), target.c_str()) == 0)) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    if (BeginStep(HOST_STEP_REMOVE, temporary)) ::unlink(temporary.c_str());
    errno = error;
    return false;
  }
  // The rename itself reaches the disk with its folder.
  FlushFolderOf(target);
  ReachStage(HOST_WRITE_RENAMED, target);
  return true;
}

bool HostAppendFile(const char* path, const void* data, size_t size) {
  if (!path || !*path) {
    errno = ENOENT;
    return false;
  }
  struct stat info;
  const int fd = OpenWithoutWaiting(MapHostPath(path), O_WRONLY | O_CREAT | O_APPEND, 0666, info);
  if (fd < 0) return false;
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  const bool ok = WriteAll(fd, static_cast<const char*>(data), size);
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

bool HostWriteFileAt(const char* path, int64_t offset, const void* data, size_t size) {
  if (!path || !*path || offset < 0) {
    errno = ENOENT;
    return false;
  }
  const std::string target = MapHostPath(path);
  struct stat info;
  // A link put in the file's place would lead the bytes into another file.
  const int fd = OpenWithoutWaiting(target, O_WRONLY | O_NOFOLLOW, 0, info);
  if (fd < 0) return false;
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  // Nor into a file that other names share (a hard link to another file, a
  // backup's copy made by linking): the bytes would change under them too.
  if (info.st_nlink > 1) {
    ::close(fd);
    errno = EMLINK;
    return false;
  }
  const char* bytes = static_cast<const char*>(data);
  int fault = InjectedWriteFault(target);
  if (fault == 0 && !BeginStep(HOST_STEP_WRITE, target, offset + static_cast<int64_t>(size) > info.st_size))
    fault = errno;
  const size_t end = fault != 0 ? size / 2 : size;
  bool ok = true;
  size_t done = 0;
  while (ok && done < end) {
    const ssize_t written = ::pwrite(fd, bytes + done, end - done, static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) ok = false;
    else done += static_cast<size_t>(written);
  }
  if (ok && fault != 0) {
    ok = false;
    errno = fault;
  }
  if (ok) ReachStage(HOST_WRITE_PATCH_WRITTEN, target);
  ok = ok && BeginStep(HOST_STEP_FLUSH, target) && ::fsync(fd) == 0;
  const int error = errno;
  if (::close(fd) != 0 && ok) return false;
  if (!ok) {
    errno = error;
    return false;
  }
  ReachStage(HOST_WRITE_PATCH_SYNCED, target);
  return true;
}

const char* HostErrorText() {
  static VYN_STRING text;
  OS::GetLastErrorText(text);
  return text.GetBuffer();
}

std::string HostWhyNotMade(const char* path, int error) {
  const std::string text = std::strerror(error);
  if (!path || !*path || (error != ENOENT && error != EACCES && error != EPERM && error != EROFS)) return text;
  const std::string mapped = MapHostPath(path);
  // The folder that holds the path's part before the slash.
  const auto holder = [](const std::string& at) {
    const size_t slash = at.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : at.substr(0, slash);
  };
  std::string folder = holder(mapped);
  std::string missing;
  while (folder != "/" && folder != "." && !HostExists(folder.c_str())) {
    missing = folder;
    folder = holder(folder);
  }
  if (!HostIsDirectory(folder.c_str())) return text;
  const bool writable = ::access(folder.c_str(), W_OK | X_OK) == 0;
  const std::string reason = writable ? text : std::strerror(errno);
  if (!missing.empty())
    return "the folder '" + missing + "' does not exist and could not be made in '" + folder + "' (" + reason + ")";
  if (!writable) return "the folder '" + folder + "' cannot be written (" + reason + ")";
  return text;
}

int HostLockFolder(const char* path) {
  if (!path || !*path) {
    errno = ENOENT;
    return -1;
  }
  const std::string mapped = MapHostPath(path);
  if (HOST_LOCK_FAULT hook = s_lockFaultHook.load(); hook != nullptr) {
    if (const int fault = hook(mapped.c_str()); fault != 0) {
      errno = fault;
      return -1;
    }
  }
  const int fd = ::open(mapped.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

void HostUnlockFolder(int lock) {
  if (lock >= 0) ::close(lock);
}

bool HostLockHoldsFolder(int lock, const char* path) {
  struct stat held {};
  struct stat named {};
  if (lock < 0 || !path || !*path || ::fstat(lock, &held) != 0 || ::stat(MapHostPath(path).c_str(), &named) != 0)
    return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int HostOpenHeldFile(const char* path) {
  if (!path || !*path) {
    errno = ENOENT;
    return -1;
  }
  struct stat info;
  // Not emptied at the open: another program may hold and write it.
  const int fd = OpenWithoutWaiting(MapHostPath(path), O_WRONLY | O_CREAT | O_APPEND, 0666, info);
  if (fd < 0) return -1;
  int error = 0;
  if (!S_ISREG(info.st_mode)) {
    error = EISDIR;
  } else {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      // A file system that keeps no such locks (ENOLCK, EOPNOTSUPP) leaves
      // the file written as it was before there were any.
      if (errno == EWOULDBLOCK) error = errno;
      break;
    }
    if (error == 0 && ::ftruncate(fd, 0) != 0) error = errno;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool HostAppendHeldFile(int file, const char* path, const void* data, size_t size) {
  if (file < 0) {
    errno = EBADF;
    return false;
  }
  const off_t end = ::lseek(file, 0, SEEK_END);
  if (end < 0) return false;
  errno = 0;
  if (BeginStep(HOST_STEP_WRITE, path != nullptr ? path : "", true) &&
      WriteAll(file, static_cast<const char*>(data), size))
    return true;
  // What a write that stopped part way left is taken back, so that the file
  // ends with the last whole write (should that fail too, the part stays).
  const int error = errno != 0 ? errno : EIO;
  const int cut = ::ftruncate(file, end);
  (void)cut;
  errno = error;
  return false;
}

void HostCloseHeldFile(int file) {
  if (file >= 0) ::close(file);
}

// Opens path in one of the file modes; logs and fails on any problem.
bool OpenHostFile(const char* path, int32_t mode, int& fdOut, int32_t& sizeOut) {
  int flags = 0;
  switch (mode) {
    case FILE_MODE_READ: flags = O_RDONLY; break;
    case FILE_MODE_WRITE: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case FILE_MODE_READ_WRITE: flags = O_RDWR; break;
    case FILE_MODE_CREATE_READ_WRITE: flags = O_RDWR | O_CREAT | O_TRUNC; break;
    default: LogMessage("Can't open File %s : %s", path ? path : "", "unknown open mode"); return false;
  }
  if (!path || !*path) {
    LogMessage("Can't open File %s : %s", "", "no path");
    return false;
  }
  std::string mapped = MapHostPath(path);
  struct stat info;
  bool warned = false;  // a file that is not a regular one, named already
  int fd = OpenWithoutWaiting(mapped, flags, 0666, info, &warned);
  if (fd < 0) {
    const int error = errno;
    if (!warned) LogMessage("Can't open File %s : %s", mapped.c_str(), HostErrorText());
    errno = error;
    return false;
  }
  const char* problem = nullptr;
  if (S_ISDIR(info.st_mode)) problem = "the path is a folder";
  else if (info.st_size > FILE_MAX_SIZE) problem = "files of 2 GiB or more are not supported";
  if (problem) {
    LogMessage("Can't open File %s : %s", mapped.c_str(), problem);
    ::close(fd);
    return false;
  }
  fdOut = fd;
  sizeOut = static_cast<int32_t>(info.st_size);
  return true;
}


}  // namespace VYN::KCORE
