// Loading N objects' byte ranges from a big file through the read tasks
// (queued on a priority list, stepped by FILES_MANAGER::Update until done,
// each into its own buffer through a sector-aligned staging block) against a
// plain pread() loop over the same ranges into the same kind of buffers, in
// one run. The part file stays in the page cache: the figures compare the
// scheduler's overhead, not the disk.
// Run: bench_ReadTasks --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/File/ReadTask.h"
#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "TestKit/Sources/BigFileWriter.h"

namespace {

using namespace VYN;

constexpr int32_t MAX_OBJECTS = 4096;
constexpr int32_t CLASS_ID = 7;

struct RANGE {
  int32_t offset;
  int32_t size;
};

// A bank of MAX_OBJECTS objects of 200 bytes to 16 KB, written once with the
// fixture writer and removed at exit; its catalogue loaded by BIG_FILE.
struct BANK {
  std::string base;
  std::vector<RANGE> ranges;
};

const BANK& Bank() {
  static const BANK bank = [] {
    BANK made;
    made.base = "/tmp/vyn-bench-readtasks-" + std::to_string(::getpid());
    TEST::BIG_FILE_WRITER writer(made.base);
    uint32_t seed = 12345;
    for (int32_t id = 1; id <= MAX_OBJECTS; ++id) {
      seed = seed * 214013u + 2531011u;
      TEST::BYTE_VECTOR data(200 + (seed >> 16) % 16184, static_cast<uint8_t>(id));
      writer.AddObject(CLASS_ID, id, data);
    }
    if (!writer.Write()) std::abort();
    DATABASE_SERVICE::SetDatabaseConnect(false);
    BIG_FILE catalogue(VYN_STRING(made.base.c_str()));
    if (!catalogue.Reload()) std::abort();
    for (int32_t id = 1; id <= MAX_OBJECTS; ++id) {
      INDEX_CURSOR cursor;
      if (!catalogue.Find(&cursor, CLASS_ID, id)) std::abort();
      made.ranges.push_back({catalogue.GetEntryOffset(&cursor), catalogue.GetEntrySize(&cursor)});
    }
    std::atexit([] {
      ::unlink((Bank().base + ".idx").c_str());
      ::unlink((Bank().base + ".dat").c_str());
    });
    return made;
  }();
  return bank;
}

// A read task that keeps a checksum of what it read.
class SUM_TASK : public KCOM::READ_TASK {
 public:
  SUM_TASK(KCORE::FILE_ABC* file, uint64_t* sum) : m_sum(sum) { SetCachedFile(file); }
  void OnRead() override {
    if (HasData()) *m_sum += GetBuffer()[GetSize() - 1];
  }

 private:
  uint64_t* m_sum;
};

void Finish(benchmark::State& state, uint64_t checksum, int64_t objects) {
  benchmark::DoNotOptimize(checksum);
  state.counters["objects_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * objects), benchmark::Counter::kIsRate);
}

void BM_ReadTasks(benchmark::State& state) {
  const BANK& bank = Bank();
  const int32_t n = static_cast<int32_t>(state.range(0));
  int32_t error = 0;
  KCORE::FILE_ABC* part = FILES_MANAGER_ABC::Open((bank.base + ".dat").c_str(), KCORE::FILE_MODE_READ, &error);
  if (!part) std::abort();
  uint64_t checksum = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < n; ++i) {
      SUM_TASK* task = new SUM_TASK(part, &checksum);
      task->Init(bank.ranges[static_cast<size_t>(i)].offset, bank.ranges[static_cast<size_t>(i)].size, false);
      FILES_MANAGER::AddReadTask(1, task, false);
    }
    FILES_MANAGER::FlushReadTasks();
  }
  FILES_MANAGER_ABC::Close(part);
  Finish(state, checksum, n);
}
BENCHMARK(BM_ReadTasks)->Arg(64)->Arg(1024)->Arg(MAX_OBJECTS)->Unit(benchmark::kMillisecond);

// The baseline: pread() of each range into a buffer of its own.
void BM_PlainPreadLoop(benchmark::State& state) {
  const BANK& bank = Bank();
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int fd = ::open((bank.base + ".dat").c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  uint64_t checksum = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < n; ++i) {
      const RANGE& range = bank.ranges[static_cast<size_t>(i)];
      uint8_t* buffer = new uint8_t[static_cast<size_t>(range.size)];
      if (::pread(fd, buffer, static_cast<size_t>(range.size), range.offset) != range.size) std::abort();
      checksum += buffer[range.size - 1];
      delete[] buffer;
    }
  }
  ::close(fd);
  Finish(state, checksum, n);
}
BENCHMARK(BM_PlainPreadLoop)->Arg(64)->Arg(1024)->Arg(MAX_OBJECTS)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
