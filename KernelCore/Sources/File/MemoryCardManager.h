#pragma once
// The save storage a console's memory card would give, mapped onto files:
// opening, closing, deleting and listing save files through the file layer,
// the checksum record that protects save blocks, and card operations that
// have nothing to do on a PC and succeed.

#include <cstdint>

namespace VYN {

class VYN_STRING;

namespace KCORE {
class FILE_ABC;
class MEM_STREAM;
}  // namespace KCORE

class MEMORY_CARD_MANAGER {
 public:
  static constexpr int32_t CHECKSUM_SIZE = 4;

  // A new 4-byte block (engine heap, released by the caller with delete[])
  // holding the CRC-32 of the stream buffer's first n bytes, least
  // significant byte first; *sizeOut = 4. Null when n lies outside the
  // stream's data.
  static uint8_t* ComputeChecksum(KCORE::MEM_STREAM& stream, int32_t n, int32_t* sizeOut);
  static int32_t GetChecksumSize() { return CHECKSUM_SIZE; }

  // Opens path in a file mode with the back end chosen at start-up, not
  // shared; *error = 0, or -3 and null.
  static KCORE::FILE_ABC* OpenFile(const char* path, int32_t mode, int32_t* error);
  // Closes and destroys the file without waiting for a transfer: callers
  // finish theirs first. 0, or -4 when closing failed.
  static int32_t CloseFile(KCORE::FILE_ABC* file);
  // 0 when the file existed and was deleted, else -1.
  static int32_t DeleteFile(const char* path);
  // *error = 0 and true when the file exists, else -1 and false.
  static bool FileExists(const char* path, int32_t* error);
  // Starts the process-wide search for a wildcard path (folder and name
  // pattern, for example "Saves\\*.idx"); name = the first match's bare file
  // name, or "" when nothing matches. *error = 0.
  static VYN_STRING& FindFirstFile(VYN_STRING& name, const char* pattern, int32_t* error);
  // The next match of the current search, or "" at its end; pattern unused.
  static VYN_STRING& FindNextFile(VYN_STRING& name, const char* pattern, int32_t* error);

  // Nothing to do on a PC: *error = 0, true.
  static bool Format(int32_t* error);
  static bool Prepare(int32_t* error);
  static bool Clean(int32_t* error);
  static bool IsPrepared(int32_t* error);
  static bool IsReady(int32_t card, int32_t* error);
};

}  // namespace VYN
