#pragma once
// Shared by the byte-code fuzz targets: the silent log (FuzzQuiet.h), a
// scratch byte-code folder of this process, and the release of every store
// of the script machine after each input.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "FuzzQuiet.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "VM/Sources/ByteCode/BufferAllocator.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/ByteCode/MapFile.h"
#include "VM/Sources/ByteCode/PackedFile.h"
#include "VM/Sources/Class/ClassVm.h"

namespace VYN::FUZZ {

// The scratch byte-code folder of this process, made the machine's folder.
inline const std::string& PrepareByteCode() {
  Silence();
  static const std::string folder = [] {
    std::string path = "/tmp/vyn-fuzz-bc-" + std::to_string(::getpid());
    ::mkdir(path.c_str(), 0755);
    return path;
  }();
  VM::CLASS_VM::SetByteCodeFolder(folder.c_str());
  return folder;
}

inline bool WriteByteCodeScratch(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  return ok;
}

inline void FreeByteCodeStores() {
  // The machine is stopped: the counts its stores held go, as at a restart.
  SCRIPT_WORDS::GiveBackEveryScriptCount();
  TEST::FreeScriptMachineStores();
  FILES_MANAGER::Release();
}

}  // namespace VYN::FUZZ
