#pragma once
// Helpers of the save storage's tests: an owner whose profile folder is a
// test folder, and current games of a given size that carry a value.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/SaveGame/SaveGame.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"
#include "KernelServ/Sources/SaveGame/SaveSection.h"

namespace VYN::TEST {

class FOLDER_OWNER : public SAVE_STORAGE_OWNER {
 public:
  explicit FOLDER_OWNER(std::string folder) : m_folder(std::move(folder)) {}
  void SetResult(int32_t result) override { m_result = result; }
  void GetProfileFolder(VYN_STRING& out) override { out = (m_folder + "/").c_str(); }
  int32_t Result() const { return m_result; }

 private:
  std::string m_folder;
  int32_t m_result = 12345;
};

inline KSERV::SAVE_GAME* GameOf(const COM_INSTANCE& reference) {
  return static_cast<KSERV::SAVE_GAME*>(reference.GetCommunicator(0));
}

// Serialised size of a game named by one character with one section "s"
// holding one raw entry of n bytes: 13 + 5 + 4 * 8 + 8 + n.
constexpr int32_t kGameOverhead = 13 + 5 + 32 + 8;

// A current game of exactly `bytes` serialised bytes whose raw entry starts
// with the value; the rest of the entry is zeros, or with filled the byte
// 0x40 plus the value (two such games of a name differ in every byte of
// the entry).
inline void MakeGame(SAVE_MONO_FILE& storage, const char* name, int32_t bytes, int32_t value, bool filled = false) {
  ASSERT_EQ(std::strlen(name), 1u);
  storage.NewGame(VYN_STRING(name));
  KCORE::MEM_STREAM raw(0);
  raw.PutInt(value);
  if (filled) {
    const std::string fill(static_cast<size_t>(bytes - kGameOverhead - 4), static_cast<char>(0x40 + value));
    raw.PutRaw(fill.data(), static_cast<int32_t>(fill.size()));
  } else {
    raw.PutZeros(bytes - kGameOverhead - 4);
  }
  GameOf(storage.GetCurrentGame())->AddSection(VYN_STRING("s"))->AddData(1, raw);
}

// The path ends with the name ("/cat.dat"): a fault hook's test of the
// file it is asked about.
inline bool PathEndsWith(const char* path, const std::string& name) {
  const std::string written = path;
  return written.size() >= name.size() && written.compare(written.size() - name.size(), name.size(), name) == 0;
}

inline int32_t ValueOf(SAVE_MONO_FILE& storage) {
  COM_INSTANCE game = storage.GetCurrentGame();
  if (game.IsNull()) return -1;
  SAVE_SECTION* section = GameOf(game)->GetSection(VYN_STRING("s"));
  if (section == nullptr) return -1;
  int32_t value = -1;
  section->GetData(1).ReadAvailable(&value, 4);
  return value;
}

// The value the save of the name loads with (-2: it does not load).
inline int32_t Loaded(SAVE_MONO_FILE& storage, const VYN_STRING& name) {
  storage.ClearCurrentGame();
  return storage.LoadGame(name) == 1 ? ValueOf(storage) : -2;
}

// The current user's saves as the storage lists them, with the value each
// loads (-2: it does not).
inline std::map<std::string, int32_t> Listed(SAVE_MONO_FILE& storage) {
  std::map<std::string, int32_t> saves;
  VYN_STRING name;
  for (storage.GetFirstGameName(name); !name.IsEmpty(); storage.GetNextGameName(name)) saves[name.GetBuffer()] = 0;
  for (auto& [listed, value] : saves) value = Loaded(storage, VYN_STRING(listed.c_str()));
  return saves;
}

// Faults of the file layer's steps (HostFiles.h) while one lives: the steps
// are counted from 1, and from the n-th one on the mode acts.
class STEP_FAULTS {
 public:
  enum MODE : int32_t {
    COUNT_ONLY = 0,
    STOP_THERE,     // the process ends before the step (a kill)
    FAIL_THERE,     // the step fails with EIO, once
    FULL_FROM_THERE,  // every later creation or write fails with ENOSPC
    READ_ONLY_FROM_THERE,  // every later creation, rename or removal fails with EACCES
    // Every later write that grows a file fails with ENOSPC, as on a real
    // full disk: writes inside a file's bytes, creations, renames and
    // removals go through.
    GROWING_FULL_FROM_THERE,
  };
  STEP_FAULTS(MODE mode, int32_t at, void (*beforeStop)() = nullptr) {
    Mode() = mode;
    At() = at;
    Steps() = 0;
    BeforeStop() = beforeStop;
    KCORE::SetHostStepHook(&Hook);
  }
  ~STEP_FAULTS() { KCORE::SetHostStepHook(nullptr); }
  STEP_FAULTS(const STEP_FAULTS&) = delete;
  STEP_FAULTS& operator=(const STEP_FAULTS&) = delete;
  // The steps asked so far.
  static int32_t Count() { return Steps().load(); }
  // Whether the mode has acted (the n-th step was reached).
  static bool Reached() { return Steps().load() >= At().load(); }
  // A step asked: its kind (KCORE::HOST_STEP_...) and path.
  struct STEP {
    int32_t kind;
    std::string path;
    // A write that grows its file (KCORE::HostStepGrowsFile).
    bool grows = false;
  };
  // The steps asked so far, the first at 0 (the first 1,024).
  static std::vector<STEP> Asked() {
    std::lock_guard<std::mutex> lock(AskedLock());
    return AskedSteps();
  }

 private:
  static std::atomic<int32_t>& Mode() {
    static std::atomic<int32_t> mode{COUNT_ONLY};
    return mode;
  }
  static std::atomic<int32_t>& At() {
    static std::atomic<int32_t> at{0};
    return at;
  }
  static std::atomic<int32_t>& Steps() {
    static std::atomic<int32_t> steps{0};
    return steps;
  }
  static constexpr size_t kKeptSteps = 1024;
  static std::mutex& AskedLock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<STEP>& AskedSteps() {
    static std::vector<STEP> steps;
    return steps;
  }
  static std::atomic<void (*)()>& BeforeStop() {
    static std::atomic<void (*)()> beforeStop{nullptr};
    return beforeStop;
  }
  static int Hook(int32_t step, const char* path) {
    const int32_t n = ++Steps();
    {
      std::lock_guard<std::mutex> lock(AskedLock());
      if (n == 1) AskedSteps().clear();
      if (AskedSteps().size() < kKeptSteps) AskedSteps().push_back({step, path, KCORE::HostStepGrowsFile()});
    }
    const int32_t at = At().load();
    if (n < at) return 0;
    switch (Mode().load()) {
      case STOP_THERE:
        if (n == at) {
          if (void (*before)() = BeforeStop().load()) before();
          ::_exit(0);
        }
        return 0;
      case FAIL_THERE: return n == at ? EIO : 0;
      case FULL_FROM_THERE:
        return step == KCORE::HOST_STEP_CREATE || step == KCORE::HOST_STEP_WRITE ? ENOSPC : 0;
      case READ_ONLY_FROM_THERE:
        return step == KCORE::HOST_STEP_CREATE || step == KCORE::HOST_STEP_RENAME || step == KCORE::HOST_STEP_REMOVE
                   ? EACCES
                   : 0;
      case GROWING_FULL_FROM_THERE:
        return step == KCORE::HOST_STEP_WRITE && KCORE::HostStepGrowsFile() ? ENOSPC : 0;
      default: return 0;
    }
  }
};

}  // namespace VYN::TEST
