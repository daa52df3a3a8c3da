#pragma once
// The static file services: the back end chosen at start-up, opening and
// closing file objects, path queries, copies, folder creation and clean-up.
//
// Folder clean-up (DeleteDirectoryFiles) only works inside the base folders
// registered with AddBaseFolder (the game's data, save and temporary
// folders); anything else is refused.

#include <cstdint>

namespace VYN {

class VYN_STRING;

namespace KCORE {
class FILE_ABC;
}

class FILES_MANAGER_ABC {
 public:
  // Chooses the back end: FILE_PC_W2K (descriptor transfers).
  static void Init();
  static bool IsWindowsNT();
  // Selects the back end directly: true FILE_PC_W2K, false FILE_PC_W98.
  static void SetWindowsNT(bool on);
  static void SetPS2Emulation(bool on);
  static bool IsPS2Emulation();

  // A closed file object of the chosen back end (engine heap).
  static KCORE::FILE_ABC* CreateFileObject();
  // *error = 0 and the open file, or *error = -3 and null.
  static KCORE::FILE_ABC* Open(const char* path, int32_t mode, int32_t* error, bool share = false);
  // Waits for the transfer in progress, closes and destroys the file; 0, or
  // -4 when closing failed (the object is destroyed anyway).
  static int32_t Close(KCORE::FILE_ABC* file);

  static bool IsFileExist(const char* path);
  static bool IsReadOnly(const char* path);
  // 0 when the path exists and is deleted, else -1.
  static int32_t DeleteFile(const char* path);
  // 0 when the path exists and was copied to path + ".bak", else -1.
  static int32_t MakeBackup(const char* path);
  static void GetAlignedRange(uint32_t offset, uint32_t size, uint32_t& alignedOffset, uint32_t& alignedSize);
  // Size of the file, 0 when it cannot be opened.
  static int32_t GetFileSize(const char* path);
  // The path exists (file or folder).
  static bool PathExists(const char* path);
  // The read-only attribute; a path that does not exist also answers true.
  static bool IsReadOnlyAttribute(const char* path);
  static bool CopyFile(const char* source, const char* target, bool failIfExists);
  // Creates every folder of the path, the last component included.
  static bool CreateDirectories(const char* path);
  // Copies the files of source and its sub-folders into target; with report,
  // failures are shown in boxes.
  static bool CopyDirectory(const VYN_STRING& source, const VYN_STRING& target, bool report);
  // Deletes the files matching pattern in directory and its sub-folders
  // (folders themselves stay). Refused: an empty pattern, a pattern naming
  // another folder, a directory outside every base folder, and an
  // everything-pattern ("*.*", "*") on a base folder itself or the root.
  // With confirm, an everything-pattern asks first.
  static bool DeleteDirectoryFiles(const VYN_STRING& directory, const VYN_STRING& pattern, bool confirm);

  // Base folders inside which DeleteDirectoryFiles may work.
  static void AddBaseFolder(const char* folder);
  static void ClearBaseFolders();
  static bool IsInsideBaseFolder(const char* path);
};

}  // namespace VYN
