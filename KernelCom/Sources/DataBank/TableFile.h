#pragma once
// The header shared by the table files of a big file: the index (".idx"),
// the debug table (".dbg") and the data parts (".dat", ".d01", ...).
//
//   offset 0   12 bytes  marker "ZORVALEVANTU"
//   offset 12   8 bytes  tag "TABINDEX"
//   offset 20   4 bytes  table version (int32, little-endian); 8
//
// A table file is opened for update while the authoring database is
// connected, else for reading. A missing table file is not created unless
// table creation is switched on (the databank export does that): the
// running game never leaves empty table files in its install folder.

#include <cstdint>

namespace VYN {

namespace KCORE {
class FILE_STREAM;
class IO_STREAM;
}  // namespace KCORE

class TABLE_FILE {
 public:
  static constexpr const char* MARKER = "ZORVALEVANTU";
  static constexpr int32_t MARKER_SIZE = 12;
  static constexpr const char* TAG = "TABINDEX";
  static constexpr int32_t TAG_SIZE = 8;
  static constexpr int32_t HEADER_SIZE = 24;
  static constexpr int32_t DEFAULT_VERSION = 8;

  // The one table version every table file is opened with (8).
  static int32_t GetVersion();
  static void SetVersion(int32_t version);

  // Whether a missing table file is created (with a fresh header).
  static void SetCreateMissing(bool on);
  static bool IsCreateMissing();

  static void WriteHeader(KCORE::IO_STREAM& stream, int32_t version);
  // Reads the 24 header bytes and compares them; false on any difference or
  // when the stream holds fewer bytes.
  static bool ReadHeader(KCORE::IO_STREAM& stream, int32_t version);

  // Opens the table file at path and checks its header, leaving the stream
  // after it. A missing file is created with a fresh header when creation is
  // on (created = true). Null, with a warning, when the file is missing and
  // may not be created, cannot be opened or has another header.
  static KCORE::FILE_STREAM* Open(const char* path, int32_t version, bool& created);
  // Closes and deletes the stream; the pointer becomes null.
  static void Close(KCORE::FILE_STREAM*& stream);
  // The stream was opened for writing.
  static bool IsWritable(KCORE::FILE_STREAM* stream);
};

}  // namespace VYN
