/*
 * Maps save-card calls onto host files: opening goes through FILES_MANAGER_ABC, while existence
 * tests and deletion go straight to the host helpers. FindFirstFile gathers a whole listing into
 * one search state shared by the process, and FindNextFile then hands out one name per call. A new
 * FindFirstFile therefore discards whatever the previous search had left.
 */
#include "KernelCore/Sources/File/MemoryCardManager.h"

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Crc32.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {

// The one file search of the process: its matches, in name order, and the
// next one to hand out.
struct FILE_SEARCH {
  std::vector<std::string> names;
  size_t next = 0;
};

FILE_SEARCH& Search() {
  static FILE_SEARCH search;
  return search;
}

void SetError(int32_t* error, int32_t value) {
  if (error) *error = value;
}

}  // namespace

uint8_t* MEMORY_CARD_MANAGER::ComputeChecksum(KCORE::MEM_STREAM& stream, int32_t n, int32_t* sizeOut) {
  // Written before the checks, so the caller gets 4 here even when the result is null.
  if (sizeOut) *sizeOut = CHECKSUM_SIZE;
  // An empty range is accepted even without a buffer: n = 0 gives the checksum of no bytes, while
  // n = GetSize() + 1 is refused.
  if (n < 0 || n > stream.GetSize() || (n > 0 && !stream.GetBuffer())) return nullptr;
  uint32_t crc = 0;
  VYN_CRC32 calculator;
  calculator.ComputeBuffer(stream.GetBuffer(), n, crc);
  uint8_t* record = new uint8_t[CHECKSUM_SIZE];
  // Shifting fixes the byte order whatever the host's own order is: 0x12345678 is stored as 78 56
  // 34 12.
  for (int32_t i = 0; i < CHECKSUM_SIZE; ++i) record[i] = static_cast<uint8_t>(crc >> (8 * i));
  return record;
}

KCORE::FILE_ABC* MEMORY_CARD_MANAGER::OpenFile(const char* path, int32_t mode, int32_t* error) {
  return FILES_MANAGER_ABC::Open(path, mode, error, false);
}

int32_t MEMORY_CARD_MANAGER::CloseFile(KCORE::FILE_ABC* file) {
  if (!file) return KCORE::FILE_ERROR_CLOSE;
  bool closed = file->Close();
  // The object is destroyed whether or not Close succeeded, so the pointer must not be used again
  // after either result.
  delete file;
  return closed ? KCORE::FILE_OK : KCORE::FILE_ERROR_CLOSE;
}

int32_t MEMORY_CARD_MANAGER::DeleteFile(const char* path) {
  return KCORE::HostExists(path) && KCORE::HostDeleteFile(path) ? KCORE::FILE_OK : KCORE::FILE_ERROR_DELETE;
}

bool MEMORY_CARD_MANAGER::FileExists(const char* path, int32_t* error) {
  bool exists = KCORE::HostExists(path);
  SetError(error, exists ? KCORE::FILE_OK : KCORE::FILE_ERROR_DELETE);
  return exists;
}

VYN_STRING& MEMORY_CARD_MANAGER::FindFirstFile(VYN_STRING& name, const char* pattern, int32_t* error) {
  SetError(error, KCORE::FILE_OK);
  FILE_SEARCH& search = Search();
  search.names.clear();
  search.next = 0;
  const char* text = pattern ? pattern : "";
  const char* namePattern = KCORE::PathFileName(text);
  std::string folder(text, namePattern);
  if (DIR* dir = ::opendir(KCORE::MapHostPath(folder.empty() ? "." : folder.c_str()).c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string entryName = entry->d_name;
      if (entryName == "." || entryName == "..") continue;
      if (KCORE::MatchWildcard(namePattern, entryName.c_str())) search.names.push_back(entryName);
    }
    ::closedir(dir);
  }
  // readdir promises no order, so sorting makes the listing repeatable. The comparison is by
  // bytes: "B.idx" comes before "a.idx".
  std::sort(search.names.begin(), search.names.end());
  return FindNextFile(name, pattern, error);
}

VYN_STRING& MEMORY_CARD_MANAGER::FindNextFile(VYN_STRING& name, const char*, int32_t* error) {
  SetError(error, KCORE::FILE_OK);
  FILE_SEARCH& search = Search();
  if (search.next < search.names.size()) name = search.names[search.next++].c_str();
  else name = "";
  return name;
}

bool MEMORY_CARD_MANAGER::Format(int32_t* error) {
  SetError(error, KCORE::FILE_OK);
  return true;
}

bool MEMORY_CARD_MANAGER::Prepare(int32_t* error) {
  SetError(error, KCORE::FILE_OK);
  return true;
}

bool MEMORY_CARD_MANAGER::Clean(int32_t* error) {
  SetError(error, KCORE::FILE_OK);
  return true;
}

bool MEMORY_CARD_MANAGER::IsPrepared(int32_t* error) {
  SetError(error, KCORE::FILE_OK);
  return true;
}

bool MEMORY_CARD_MANAGER::IsReady(int32_t, int32_t* error) {
  SetError(error, KCORE::FILE_OK);
  return true;
}

}  // namespace VYN
