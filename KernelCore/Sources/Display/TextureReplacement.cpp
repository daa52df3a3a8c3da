/*
 * Finds and loads files that replace a texture's image, under names built from its size, format
 * and pixel CRC. Alias and forced lookups read their lists on first use and compare a cheap
 * character sum before the full string. Load checks the name, confines each candidate path to its
 * folder and tries the application's loaders until one succeeds. Prefetch is a polled exchange
 * with one background thread, where the queued flag hands the path over and signals the end of the
 * read. Loaders, base folder and lists are process-wide state.
 */
#include "KernelCore/Sources/Display/TextureReplacement.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {

// Entry i is the CRC step for byte value i, so Crc64 handles a byte per lookup instead of eight
// shifts. For i = 128, seven shifts leave 1 and the eighth turns it into the constant itself.
struct CRC64_TABLE {
  uint64_t entries[256];
  CRC64_TABLE() {
    // The polynomial given in the header with its 64 bits mirrored: its last byte A9 becomes the
    // leading 95.
    const uint64_t reflected = 0x95AC9329AC4BC9B5ull;
    for (uint32_t i = 0; i < 256; ++i) {
      uint64_t crc = i;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ reflected : crc >> 1;
      entries[i] = crc;
    }
  }
};

const CRC64_TABLE& CrcTable() {
  // Built on the first call and shared from then on.
  static const CRC64_TABLE table;
  return table;
}

constexpr size_t kLineLimit = 65536;
// An exclusive limit: a file of exactly this many bytes is not read ahead.
constexpr int64_t kPrefetchLimit = 8388608;
// The longest alias or forced list read (a name a line).
constexpr int64_t kLargestListFile = 16 << 20;

REPLACEMENT_LOADER g_ddsLoader = nullptr;
REPLACEMENT_LOADER g_imageLoader = nullptr;
const char* (*g_executableDirectory)() = nullptr;
std::string g_baseFolder;
bool g_listsLoaded = false;
std::vector<ALIAS_ENTRY> g_aliases;
std::vector<FORCED_ENTRY> g_forced;

// Lines of a text, each cut at the line limit.
template <typename FN>
void ForEachLine(const char* text, size_t size, FN fn) {
  // Empty lines are passed on too, and a last line without a newline still counts. "a\r\n" arrives
  // as "a".
  size_t start = 0;
  while (start < size) {
    size_t end = start;
    while (end < size && text[end] != '\n') ++end;
    size_t length = end - start;
    if (length > 0 && text[start + length - 1] == '\r') --length;
    fn(std::string(text + start, std::min(length, kLineLimit)));
    // Moves on from the real end of the line, so the part beyond the limit is dropped and does not
    // come back as another line.
    start = end + 1;
  }
}

// A list file's text; empty when it is missing or refused (a file that is
// not a regular one, or longer than a list can be, is warned by name).
std::string ReadTextFile(const std::string& name) {
  std::string path;
  if (!ResolveConfinedPath(g_baseFolder.c_str(), name.c_str(), path) || !HostExists(path.c_str())) return {};
  const int64_t size = HostFileSize(path.c_str());
  if (size > kLargestListFile) {
    LogWarning("%s is %lld bytes long, more than the %lld bytes a texture list may hold; it is not read", path.c_str(),
               static_cast<long long>(size), static_cast<long long>(kLargestListFile));
    return {};
  }
  std::vector<uint8_t> bytes;
  // The size was measured before this read, so the limit goes along with it.
  if (!HostReadFile(path.c_str(), bytes, static_cast<size_t>(kLargestListFile))) return {};
  return std::string(bytes.begin(), bytes.end());
}

void LoadLists() {
  if (g_listsLoaded) return;
  // Set before reading, so a missing list is not looked for again at each lookup; SetBaseFolder
  // clears it.
  g_listsLoaded = true;
  std::string aliases = ReadTextFile("texalias.txt");
  g_aliases = ParseAliasList(aliases.data(), aliases.size());
  std::string forced = ReadTextFile("texforcehd.txt");
  g_forced = ParseForcedList(forced.data(), forced.size());
}

// ---- prefetch worker ----
struct PREFETCH_WORKER {
  std::mutex mutex;
  std::condition_variable wake;
  std::thread thread;
  // Set by the main thread to hand over a path, cleared by the worker when it has finished with
  // it.
  std::atomic<bool> queued{false};
  // Touched by Prefetch alone: a request was made and its end has not yet been reported.
  bool busy = false;
  bool stop = false;
  std::string path;  // written by the main thread only while nothing is queued
  // Allocated for the first file that fits and reused. Its contents are not used; the read itself
  // is the purpose.
  std::unique_ptr<char[]> buffer;

  // A std::thread destroyed while joinable would terminate the program, so the worker is joined
  // first.
  ~PREFETCH_WORKER() { Stop(); }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Changed under the mutex, so the worker cannot test the condition, miss the notification
      // and then sleep through the stop.
      stop = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
    // Cleared only after the join, so a thread started later does not quit at once.
    stop = false;
  }
  void Run() {
    for (;;) {
      std::string file;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return stop || queued.load(); });
        // Stopping comes before a queued path, so the join waits for at most the read already
        // under way.
        if (stop) return;
        // Copied under the lock, which is released before the slow file access begins.
        file = path;
      }
      // Only a regular file is read ahead: an open of a named pipe would
      // wait for ever.
      std::ifstream in;
      // Opening at the end lets tellg give the size straight away.
      if (HostFileSize(file.c_str()) >= 0) in.open(MapHostPath(file.c_str()), std::ios::binary | std::ios::ate);
      if (in) {
        int64_t size = static_cast<int64_t>(in.tellg());
        if (size >= 0 && size < kPrefetchLimit) {
          if (buffer == nullptr) buffer.reset(new char[kPrefetchLimit]);
          std::this_thread::yield();
          in.seekg(0);
          in.read(buffer.get(), size);
        }
      }
      // Cleared whether or not the file was read, so a missing or oversized file also ends the
      // request and polling does not hang on it.
      queued.store(false);
    }
  }
};

PREFETCH_WORKER& Worker() {
  static PREFETCH_WORKER worker;
  return worker;
}

}  // namespace

// With no final XOR, data can be summed in pieces by passing one call's result as the next call's
// start value.
uint64_t Crc64(const uint8_t* data, size_t size, uint64_t crc) {
  const CRC64_TABLE& table = CrcTable();
  for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ table.entries[(crc ^ data[i]) & 0xFF];
  return crc;
}

// "AB" gives 65 + 66 = 131 and so does "BA"; the sum only filters, and lookups must still compare
// the names. A byte 0xE9 counts as -23.
int32_t NameSum(const char* name) {
  int32_t sum = 0;
  for (const char* c = name; *c != '\0'; ++c) sum += static_cast<signed char>(*c);
  return sum;
}

std::vector<ALIAS_ENTRY> ParseAliasList(const char* text, size_t size) {
  std::vector<ALIAS_ENTRY> entries;
  ForEachLine(text, size, [&](const std::string& line) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start <= line.size()) {
      size_t comma = line.find(',', start);
      if (comma == std::string::npos) comma = line.size();
      if (comma > start) tokens.push_back(line.substr(start, comma - start));
      start = comma + 1;
    }
    // "hero,a,,b" gives a -> hero and b -> hero. The first non-empty token is the target, so a
    // line with a single token adds nothing.
    for (size_t i = 1; i < tokens.size(); ++i) entries.push_back({NameSum(tokens[i].c_str()), tokens[i], tokens[0]});
  });
  return entries;
}

std::vector<FORCED_ENTRY> ParseForcedList(const char* text, size_t size) {
  std::vector<FORCED_ENTRY> entries;
  ForEachLine(text, size, [&](const std::string& line) {
    // Spaces are not trimmed, so a stray one makes a different name.
    if (!line.empty()) entries.push_back({NameSum(line.c_str()), line});
  });
  return entries;
}

// Width 256, height 128, format 20 and CRC 0xAB give a name ending in "_W256_H128_F22_T_0XAB". The
// CRC has no leading zeros, so file names must not pad it.
std::string BuildReplacementName(int32_t width, int32_t height, int32_t format, uint64_t crc) {
  char name[256];
  snprintf(name, sizeof(name), "Tessok Omenwake_W%d_H%d_F%d_T_%#llX", width, height, format == 20 ? 22 : format,
           static_cast<unsigned long long>(crc));
  return name;
}

// An embedded null is refused because c_str() would end the path there and drop the rest. ".." is
// refused anywhere, even in "a..b".
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

void TEXTURE_REPLACEMENTS::SetLoaders(REPLACEMENT_LOADER ddsLoader, REPLACEMENT_LOADER imageLoader) {
  g_ddsLoader = ddsLoader;
  g_imageLoader = imageLoader;
}

bool TEXTURE_REPLACEMENTS::HasLoaders() { return g_ddsLoader != nullptr || g_imageLoader != nullptr; }

void TEXTURE_REPLACEMENTS::SetExecutableDirectoryQuery(const char* (*query)()) { g_executableDirectory = query; }

void TEXTURE_REPLACEMENTS::SetBaseFolder(const std::string& folder) {
  g_baseFolder = folder;
  // Only marks the lists as stale; the old entries stay until the next lookup replaces them.
  g_listsLoaded = false;
}

const std::string& TEXTURE_REPLACEMENTS::GetBaseFolder() { return g_baseFolder; }

int32_t TEXTURE_REPLACEMENTS::ResolveAlias(const std::string& name, std::string* resolved) {
  LoadLists();
  int32_t sum = NameSum(name.c_str());
  *resolved = name;
  for (const ALIAS_ENTRY& entry : g_aliases) {
    // The first matching entry wins, and its target is not looked up again, so aliases do not
    // chain.
    if (entry.sum == sum && entry.alias == name) {
      *resolved = entry.target;
      break;
    }
  }
  // The sum belongs to the name passed in, not to the resolved one.
  return sum;
}

// The sum must be NameSum of this same name; any other pairing finds nothing.
bool TEXTURE_REPLACEMENTS::IsForcedHD(int32_t sum, const std::string& name) {
  LoadLists();
  for (const FORCED_ENTRY& entry : g_forced)
    if (entry.sum == sum && entry.name == name) return true;
  return false;
}

// The order is .dds by the executable, .dds in the base folder, then .tga in the same two folders;
// the first file that loads ends the search.
bool TEXTURE_REPLACEMENTS::Load(const std::string& name, REPLACEMENT_IMAGE* image) {
  if (!IsPlainFileName(name)) return false;
  const char* executable = g_executableDirectory != nullptr ? g_executableDirectory() : nullptr;
  // An empty executable folder counts as none and is skipped, whereas an empty base folder is
  // still tried.
  if (executable != nullptr && *executable == '\0') executable = nullptr;
  // The file of one place, kept inside its folder: a link that leads out of
  // it is refused (ResolveConfinedPath warns).
  auto place = [&name](const char* folder, const char* extension, std::string& path) {
    return folder != nullptr && ResolveConfinedPath(folder, ("textures/" + name + extension).c_str(), path);
  };
  std::string path;
  // The path is confined with its extension on, so the check covers the real file name; the four
  // characters of ".dds" are then cut off for the loader.
  if (g_ddsLoader != nullptr) {
    // The DDS loader adds the extension itself.
    for (const char* folder : {executable, g_baseFolder.c_str()})
      if (place(folder, ".dds", path) && g_ddsLoader(path.substr(0, path.size() - 4).c_str(), image)) return true;
  }
  if (g_imageLoader != nullptr) {
    for (const char* folder : {executable, g_baseFolder.c_str()})
      if (place(folder, ".tga", path) && g_imageLoader(path.c_str(), image)) return true;
  }
  return false;
}

bool TEXTURE_REPLACEMENTS::Prefetch(const std::string& name) {
  PREFETCH_WORKER& worker = Worker();
  if (!worker.busy) {
    if (worker.queued.load()) return false;
    // The worker reads only a file that stays inside the data folder: a
    // name that is no plain file name, or a file linked out of the folder
    // (ResolveConfinedPath warns), is done at once with nothing read.
    std::string path;
    if (!IsPlainFileName(name) ||
        !ResolveConfinedPath(g_baseFolder.c_str(), ("textures/" + name + ".dds").c_str(), path))
      return true;
    {
      std::lock_guard<std::mutex> lock(worker.mutex);
      // Started by the first accepted request, or again after StopWorker has joined the old
      // thread.
      if (!worker.thread.joinable()) worker.thread = std::thread([&worker] { worker.Run(); });
      worker.path = path;
      // Raised after the path is stored, as it is what lets the worker read the path.
      worker.queued.store(true);
    }
    worker.busy = true;
    worker.wake.notify_one();
    // The request is in flight: the caller polls again next frame.
    return false;
  }
  // The name is not compared here: while a request is in flight, each call asks about that
  // request, whatever name it passes.
  if (worker.queued.load()) {
    std::this_thread::yield();
    return false;
  }
  // The end is reported once; calling again with the same name queues a new read.
  worker.busy = false;
  return true;
}

void TEXTURE_REPLACEMENTS::StopWorker() { Worker().Stop(); }

}  // namespace VYN::KCORE
