#pragma once
// Replacement files of textures: names built from a texture's size, device
// format and a 64-bit CRC of its pixels, the alias list ("texalias.txt")
// that lets several images share one replacement, the forced list
// ("texforcehd.txt") of images replaced while the HD switch is off, and the
// worker thread that reads a replacement file once ahead of its upload so
// that the system has it in its cache.
//
// List names become file names only when they are plain names (no folder
// separator, no "..", at most 255 characters); any other name is ignored.
// Missing lists and files are silent. The lists are main thread only; the
// prefetch worker shares one queued path with the main thread through an
// atomic flag and is joined when the program ends.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VYN::KCORE {

// CRC-64, reflected, polynomial 0xAD93D23594C935A9, from the given value
// (all ones to start), no final XOR. "123456789" gives 0xCAA717168609F281.
uint64_t Crc64(const uint8_t* data, size_t size, uint64_t crc = ~0ull);

// The character sum of a name: its characters as signed bytes.
int32_t NameSum(const char* name);

struct ALIAS_ENTRY {
  int32_t sum;
  std::string alias;
  std::string target;
};
struct FORCED_ENTRY {
  int32_t sum;
  std::string name;
};
// The two list files' text: alias lines "target,alias,alias..." (empty
// tokens skipped), forced lines one name each (empty lines skipped).
std::vector<ALIAS_ENTRY> ParseAliasList(const char* text, size_t size);
std::vector<FORCED_ENTRY> ParseForcedList(const char* text, size_t size);

// "Tessok Omenwake_W%d_H%d_F%d_T_%#llX", F 20 written as 22, at most 255
// characters.
std::string BuildReplacementName(int32_t width, int32_t height, int32_t format, uint64_t crc);
// True for a name that may become a file name.
bool IsPlainFileName(const std::string& name);

// An image loaded from a replacement file: level 0 and its stored levels.
struct REPLACEMENT_IMAGE {
  int32_t width = 0;
  int32_t height = 0;
  int32_t pixelFormat = 3;
  std::vector<uint8_t> pixels;
  std::vector<std::vector<uint8_t>> levels;
};
// The loaders of the application (the DDS loader appends ".dds"; the other
// takes the path as it is); false when the file does not load.
using REPLACEMENT_LOADER = bool (*)(const char* path, REPLACEMENT_IMAGE* image);

class TEXTURE_REPLACEMENTS {
 public:
  static void SetLoaders(REPLACEMENT_LOADER ddsLoader, REPLACEMENT_LOADER imageLoader);
  // Without loaders no lookup is made.
  static bool HasLoaders();
  // The executable's folder (with its final separator) for the first lookups.
  static void SetExecutableDirectoryQuery(const char* (*query)());
  // Folder the lists and "textures" are relative to ("" the working folder);
  // the lists are read again on their next use.
  static void SetBaseFolder(const std::string& folder);
  static const std::string& GetBaseFolder();

  // The target of an alias (the name itself when none); the sum of the name.
  static int32_t ResolveAlias(const std::string& name, std::string* resolved);
  static bool IsForcedHD(int32_t sum, const std::string& name);
  // Tries the four places of a name in order; false when none loads.
  static bool Load(const std::string& name, REPLACEMENT_IMAGE* image);

  // Prefetch: queues the replacement file "textures/<name>.dds" of the base
  // folder for the worker when it is idle. Polled once a frame: false while
  // the worker reads, true (and idle again) once done; true at once, with
  // nothing read, for a name that is no plain file name or a file that a
  // link leads out of the base folder (warned).
  static bool Prefetch(const std::string& name);
  static void StopWorker();
};

}  // namespace VYN::KCORE
