#pragma once
// Shared by the table-file fuzz targets: a quiet log, failure reports that
// return, and one scratch file per process into which each input is written
// so that the readers see it as the game would, through the file layer.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzQuiet.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"

namespace VYN::FUZZ {

// Where fuzzed values are summed so that their reads are not optimised out.
inline uint64_t g_sink = 0;

// The scratch base path (without extension) of this process.
inline const std::string& ScratchBase() {
  // Never destroyed: the exit handlers that remove the scratch files run
  // after the static strings are gone.
  static const std::string* const base = new std::string("/tmp/vyn-fuzz-table-" + std::to_string(::getpid()));
  return *base;
}

inline void Prepare() {
  Silence();
  static bool ready = [] {
    // The scratch files go with the process. The path is made first, so that
    // it is destroyed after the handler that uses it has run.
    (void)ScratchBase();
    std::atexit([] {
      for (const char* extension : {".idx", ".idm", ".dbg"}) ::unlink((ScratchBase() + extension).c_str());
    });
    // Tables opened for reading only, as in the running game.
    DATABASE_SERVICE::SetDatabaseConnect(false);
    return true;
  }();
  (void)ready;
}

inline bool WriteScratch(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  return ok;
}

}  // namespace VYN::FUZZ
