#pragma once
// A data part of a big file (".dat", ".d01", ...): the common table header
// followed by object data at the offsets the index names. Data appended after
// AlignEnd starts on a 2048-byte boundary.

#include <cstddef>
#include <cstdint>

namespace VYN {

namespace KCORE {
class FILE_STREAM;
class IO_STREAM;
}  // namespace KCORE

class DAT_FILE {
 public:
  static constexpr int32_t ALIGNMENT = 2048;
  static constexpr int32_t COPY_PIECE = 1048576;

  DAT_FILE() = default;
  DAT_FILE(const DAT_FILE&) = delete;
  DAT_FILE& operator=(const DAT_FILE&) = delete;
  ~DAT_FILE() { Close(); }

  // Opens the part at its full path and checks its header (TABLE_FILE::Open).
  bool Open(const char* path, int32_t version, bool share = false);
  bool IsOpen() const { return _pStream != nullptr; }
  void Close();
  KCORE::FILE_STREAM* GetStream() const { return _pStream; }

  // The file's size; 0 without a stream.
  int32_t GetSize() const;
  // Up to size bytes at offset; answers the count read (0 outside the file).
  int32_t ReadAt(int32_t offset, int32_t size, void* buffer);
  // Pads the end with '-' to a multiple of 2048; answers size / 2048.
  int32_t AlignEnd();
  // Copies the whole stream to the end of the file, 1 MB at a time.
  bool AppendStream(KCORE::IO_STREAM& stream);

 private:
  KCORE::FILE_STREAM* _pStream = nullptr;
};

}  // namespace VYN
