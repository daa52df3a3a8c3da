/*
 * Opens, checks and creates the table files that share one 24-byte header. Open decides between
 * update, read and create from the database connection and the process-wide creation switch, and
 * hands back a stream that the caller owns and returns through Close. After a read-only fallback
 * the stream is still valid, so code that writes asks IsWritable first.
 */
#include "KernelCom/Sources/DataBank/TableFile.h"

#include <cstring>

#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {
int32_t g_tableVersion = TABLE_FILE::DEFAULT_VERSION;
bool g_createMissing = false;
}  // namespace

int32_t TABLE_FILE::GetVersion() { return g_tableVersion; }
void TABLE_FILE::SetVersion(int32_t version) { g_tableVersion = version; }
void TABLE_FILE::SetCreateMissing(bool on) { g_createMissing = on; }
bool TABLE_FILE::IsCreateMissing() { return g_createMissing; }

void TABLE_FILE::WriteHeader(KCORE::IO_STREAM& stream, int32_t version) {
  stream.PutBytes(MARKER, MARKER_SIZE);
  stream.PutBytes(TAG, TAG_SIZE);
  stream.PutInt(version);
}

bool TABLE_FILE::ReadHeader(KCORE::IO_STREAM& stream, int32_t version) {
  char header[HEADER_SIZE];
  // A file shorter than the header is refused here, before the comparison looks at bytes that were
  // not filled.
  if (stream.ReadAvailable(header, HEADER_SIZE) != HEADER_SIZE) return false;
  int32_t stored = 0;
  // The version sits at 12 + 8 = 20. It is copied out because a char buffer gives no alignment for
  // an int32 read.
  std::memcpy(&stored, header + MARKER_SIZE + TAG_SIZE, 4);
  return std::memcmp(header, MARKER, MARKER_SIZE) == 0 && std::memcmp(header + MARKER_SIZE, TAG, TAG_SIZE) == 0 &&
         stored == version;
}

KCORE::FILE_STREAM* TABLE_FILE::Open(const char* path, int32_t version, bool& created) {
  // Reset first, so that each failing return also leaves it false.
  created = false;
  if (!path || !*path) return nullptr;
  KCORE::FILE_STREAM* stream = new KCORE::FILE_STREAM();
  if (FILES_MANAGER_ABC::IsFileExist(path)) {
    bool open = false;
    if (DATABASE_SERVICE::IsDatabaseConnect())
      open = stream->Open(path, KCORE::FILE_STREAM::MODE_UPDATE, KCORE::FILE_STREAM::WINDOW_SIZE, false, false);
    // A read-only install still reads its tables.
    if (!open) open = stream->Open(path, KCORE::FILE_STREAM::MODE_READ, KCORE::FILE_STREAM::WINDOW_SIZE, false, false);
    if (!open) {
      LogWarning("TABLE_FILE::Open() : %s cannot be opened", path);
      delete stream;
      return nullptr;
    }
    if (!ReadHeader(*stream, version)) {
      LogWarning("TABLE_FILE::Open() : %s is not a table file of version %d", path, version);
      // This stream is open, so it goes through Close; the failed opens above and below only
      // delete it.
      Close(stream);
      return nullptr;
    }
    return stream;
  }
  if (!g_createMissing) {
    LogWarning("TABLE_FILE::Open() : %s does not exist", path);
    delete stream;
    return nullptr;
  }
  if (!stream->Open(path, KCORE::FILE_STREAM::MODE_WRITE, KCORE::FILE_STREAM::WINDOW_SIZE, false, false)) {
    LogWarning("TABLE_FILE::Open() : %s cannot be created", path);
    delete stream;
    return nullptr;
  }
  WriteHeader(*stream, version);
  created = true;
  return stream;
}

// Takes the pointer by reference and nulls it, so a second call does nothing.
void TABLE_FILE::Close(KCORE::FILE_STREAM*& stream) {
  if (!stream) return;
  stream->Close();
  delete stream;
  stream = nullptr;
}

bool TABLE_FILE::IsWritable(KCORE::FILE_STREAM* stream) {
  return stream && (stream->GetModeFlags() & KCORE::FILE_STREAM::ACCESS_WRITE) != 0;
}

}  // namespace VYN
