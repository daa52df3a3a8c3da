#pragma once
// Small operations on host files shared by the file back ends and the file
// manager. Every path is mapped with MapHostPath first.
//
// No open waits: a named pipe, a device or a socket under a file's name (or
// a link to one) is never read or written. It is refused with a warning that
// names it, and the operation fails as it does for a missing file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VYN::KCORE {

// The path exists (file or folder).
bool HostExists(const char* path);
// The path exists and is a folder.
bool HostIsDirectory(const char* path);
// What the path is when it exists as neither a regular file nor a folder
// (a link followed), in words for a warning or a refusal: "a named pipe",
// "a character device", "a block device", "a socket"; null otherwise.
const char* HostOddFileKind(const char* path);
// The names of a folder's entries other than "." and "..", in name order,
// added to names; false when the folder cannot be listed.
bool HostListFolder(const char* path, std::vector<std::string>& names);
// The read-only attribute: the entry exists and nobody may write it (no
// write permission bit is set). False when the path does not exist.
bool HostIsReadOnly(const char* path);
// Clears the read-only attribute (gives the owner write permission).
bool HostSetWritable(const char* path);
// Deletes a file (never a folder).
bool HostDeleteFile(const char* path);
// Copies the file's bytes and permission bits, flushed to the disk with the
// copy's name (its folder) before it answers. With failIfExists an existing
// target makes it fail; otherwise the target is replaced. A copy that fails
// leaves no target half made.
bool HostCopyFile(const char* source, const char* target, bool failIfExists);
// Copies the file as HostCopyFile does, under a temporary beside the
// source (named as HostReplaceFile's temporaries are, so that what a stop
// leaves is known as a leftover), which is then renamed to target, in the
// same folder: a stop leaves the whole copy under target or none. An
// existing target makes it fail (EEXIST) and is left as it is. False (errno
// set, no temporary left) when any step fails.
bool HostCopyFileAside(const char* source, const char* target);
// Renames a file (or replaces the target with it) and flushes the folder.
// False (errno set) when the rename fails.
bool HostRenameFile(const char* from, const char* to);
// The folder's limit of a file name, in bytes.
constexpr size_t HOST_LONGEST_FILE_NAME = 255;
// "<path><suffix>"; when that name would pass the folder's limit, the file
// name's part before its extension is shortened to fit, ending with '~'
// (never cut inside a character). Unchanged when that part is too short.
std::string HostPathWithSuffix(const std::string& path, const std::string& suffix);
// Replaces the file's content with the bytes as one step: they are written
// to a temporary file beside it ("<file>.~" and five letters or digits),
// flushed to the disk, and the temporary is renamed over the file, so that a
// reader (or a crash) finds the old content or the new one, never a part.
// The file keeps its permission bits. False (errno set, the file untouched,
// no temporary left) when any step fails.
bool HostReplaceFile(const char* path, const void* data, size_t size);
// Writes the bytes into an existing file at offset and flushes them to the
// disk before answering. False (errno set) when the file cannot be opened
// (errno ENOENT and the like, ELOOP for a link: nothing is written through
// one), has other names (EMLINK: hard links share its bytes) or a step
// fails.
bool HostWriteFileAt(const char* path, int64_t offset, const void* data, size_t size);

// Appends the bytes at the end of the file, which is created when missing
// (a log that grows). Opened as every file is, never waiting: a named pipe,
// a device or a socket under the name is refused with a warning naming it,
// and so is a folder (silently). False (errno set) when it cannot be opened
// or a write fails.
bool HostAppendFile(const char* path, const void* data, size_t size);

// The stages of the durable writes above, for tests that stop a process in
// the middle of one: a hook set here is called from the writing thread as
// each stage is reached (null: none).
enum HOST_WRITE_STAGE : int32_t {
  HOST_WRITE_TEMPORARY_SYNCED = 1,  // the temporary holds the bytes, not yet renamed
  HOST_WRITE_RENAMED = 2,           // the file replaced and its folder flushed
  HOST_WRITE_PATCH_WRITTEN = 3,     // bytes written in place, not yet flushed
  HOST_WRITE_PATCH_SYNCED = 4,      // bytes written in place and flushed
};
using HOST_WRITE_HOOK = void (*)(int32_t stage, const char* path);
void SetHostWriteStageHook(HOST_WRITE_HOOK hook);
// A failing disk, for tests that need one where none can be mounted: a hook
// set here is asked by each durable write above, from the writing thread,
// with the file's path; a non-zero answer (an errno value such as ENOSPC)
// makes the write fail with it as the system would, a whole-file write once
// its temporary was made (the temporary removed, the file untouched), an
// in-place write after the first half of its bytes (null: none).
using HOST_WRITE_FAULT = int (*)(const char* path);
void SetHostWriteFaultHook(HOST_WRITE_FAULT hook);
// A file the system cannot read, for tests that need one where a mode
// without permissions does not stop the superuser: a hook set here is asked
// with the file's path by each open that reads (HostReadFile, HostCopyFile's
// source, OpenHostFile in a mode that reads); a non-zero answer (an errno
// value such as EACCES or EIO) makes that open fail with it as the system
// would, nothing read (null: none).
using HOST_READ_FAULT = int (*)(const char* path);
void SetHostReadFaultHook(HOST_READ_FAULT hook);
// Every call by which the durable operations above change a folder is a
// step, for tests that stop a process or fail a call at any of them: a hook
// set here is asked before each step, from the calling thread, with what
// the step does and the file's path; a non-zero answer (an errno value such
// as EIO, ENOSPC or EACCES) makes that step fail as the system would. An
// in-place write that fails writes the first half of its bytes (null: none).
enum HOST_CHANGE_STEP : int32_t {
  HOST_STEP_CREATE = 1,  // a file made: a temporary, a copy's target
  HOST_STEP_WRITE = 2,   // bytes written into a file
  HOST_STEP_FLUSH = 3,   // a file's bytes, or a folder after a rename, flushed to the disk
  HOST_STEP_RENAME = 4,  // a file renamed, or a temporary renamed over its file
  HOST_STEP_REMOVE = 5,  // a file removed
};
using HOST_STEP_HOOK = int (*)(int32_t step, const char* path);
void SetHostStepHook(HOST_STEP_HOOK hook);
// Inside the step hook's call, on its thread: whether the write it is asked
// about grows its file (a new file's bytes, a copy's, bytes past the end),
// which a full disk refuses while it lets writes inside a file's bytes
// through. False for every other step and outside the hook.
bool HostStepGrowsFile();
// What the path names, a final link not followed.
enum HOST_ENTRY_KIND : int32_t {
  HOST_ENTRY_NONE = 0,    // nothing (or it cannot be looked at)
  HOST_ENTRY_FILE = 1,    // a regular file
  HOST_ENTRY_FOLDER = 2,  // a folder
  HOST_ENTRY_LINK = 3,    // a symbolic link, whatever it points at
  HOST_ENTRY_OTHER = 4,   // a named pipe, a device or a socket
};
HOST_ENTRY_KIND HostEntryKind(const char* path);
// The names (hard links) of a regular file, 0 when the path names none (a
// final link not followed).
int64_t HostNameCount(const char* path);
// Size of the file, -1 when it cannot be read.
int64_t HostFileSize(const char* path);
// The whole content of a regular file of at most maxBytes bytes. False (out
// emptied, errno set: EFBIG when it is larger) when it is missing, not a
// regular file (warned), larger, or a read fails.
bool HostReadFile(const char* path, std::vector<uint8_t>& out, size_t maxBytes);
// Opens path in one of the file modes (FILE_MODE_...) as a descriptor and
// gives its size. Logs "Can't open File %s : %s" and fails on a missing file,
// a folder, an unknown mode, a file of 2 GiB or more, or a file that is not a
// regular one (warned first).
bool OpenHostFile(const char* path, int32_t mode, int& fdOut, int32_t& sizeOut);
// An advisory lock on a folder, held by one open of it (flock) until
// HostUnlockFolder or the process's end: another open, in this process or
// another, does not get it meanwhile. Nothing in the folder changes. The
// lock's handle (>= 0), or -1 (errno set: EWOULDBLOCK while another open
// holds it, ENOENT and the like when the folder does not open).
int HostLockFolder(const char* path);
void HostUnlockFolder(int lock);
// A folder lock the system refuses, for tests that need one where a file
// system without locks cannot be mounted: a hook set here is asked with the
// folder's path by each HostLockFolder; a non-zero answer (an errno value
// such as ENOLCK, EIO, or EWOULDBLOCK for a lock another open holds) makes
// it fail with it as the system would (null: none).
using HOST_LOCK_FAULT = int (*)(const char* path);
void SetHostLockFaultHook(HOST_LOCK_FAULT hook);
// Whether the lock holds the folder that the path names now (the same
// device and inode): false once that folder was renamed away or replaced,
// or the path names none.
bool HostLockHoldsFolder(int lock, const char* path);
// A file that one open writes alone, adding to its end (a program's log).
// It is opened as every file is, never waiting and only as a regular file
// (created when missing), and held by an advisory lock of that open (flock)
// until HostCloseHeldFile or the process's end. While another open, in this
// process or another, holds it, it is left as it is (never emptied) and the
// answer is -1 with errno EWOULDBLOCK; once held, it is emptied (on a file
// system that keeps no such locks, at once). The handle (>= 0), or -1
// (errno set).
int HostOpenHeldFile(const char* path);
// Adds the bytes at the end of a file HostOpenHeldFile opened (path is its
// path, for the step hook: each write is a HOST_STEP_WRITE that grows the
// file). A write that fails (errno set: ENOSPC on a full disk, EFBIG past
// the process's file size limit) leaves the file as it was before it: no
// part of the bytes stays.
bool HostAppendHeldFile(int file, const char* path, const void* data, size_t size);
void HostCloseHeldFile(int file);
// The system's text for the last error (errno), valid until the next call.
const char* HostErrorText();
// Why a file could not be made at path, its creation having failed with
// error: where a folder of the path is missing, the first one and why it
// could not be made in the folder that holds it ("the folder '/a/b' does
// not exist and could not be made in '/a' (Permission denied)"); where the
// file's folder cannot be written, that folder and why; otherwise the
// system's text for error.
std::string HostWhyNotMade(const char* path, int error);

}  // namespace VYN::KCORE
