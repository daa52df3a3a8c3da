// Reading a 64 MB file through the file stream against a plain read() loop
// over the same file, in one run: the stream's cost is its 16 KB window
// (one file transfer per window, then a copy out of it). The file stays in
// the page cache, so the figures compare the stream's overhead, not the disk.
// Run: bench_FileStream --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KernelCore/Sources/Stream/FileStream.h"

namespace {

using VYN::KCORE::FILE_STREAM;

constexpr int64_t FILE_BYTES = 64 << 20;
constexpr int32_t CHUNK = 16384;

// The 64 MB file, made once and removed at exit.
const std::string& BenchFile() {
  static const std::string path = [] {
    std::string name = "/tmp/vyn-bench-filestream-" + std::to_string(::getpid()) + ".bin";
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<uint8_t> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 31 + 7);
    for (int64_t done = 0; done < FILE_BYTES; done += static_cast<int64_t>(block.size()))
      if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
    ::close(fd);
    std::atexit([] { ::unlink(BenchFile().c_str()); });
    return name;
  }();
  return path;
}

void Finish(benchmark::State& state, uint64_t checksum) {
  benchmark::DoNotOptimize(checksum);
  state.SetBytesProcessed(state.iterations() * FILE_BYTES);
}

// The baseline: read() into a 16 KB buffer until the end.
void BM_PlainReadLoop(benchmark::State& state) {
  std::vector<uint8_t> buffer(CHUNK);
  uint64_t checksum = 0;
  for (auto _ : state) {
    int fd = ::open(BenchFile().c_str(), O_RDONLY);
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) checksum += buffer[static_cast<size_t>(n) - 1];
    ::close(fd);
  }
  Finish(state, checksum);
}
BENCHMARK(BM_PlainReadLoop)->Unit(benchmark::kMillisecond);

// The stream read in 16 KB blocks (ReadAvailable), as bulk loaders do.
void BM_FileStreamBlocks(benchmark::State& state) {
  std::vector<uint8_t> buffer(CHUNK);
  uint64_t checksum = 0;
  for (auto _ : state) {
    FILE_STREAM stream(BenchFile().c_str(), FILE_STREAM::MODE_READ);
    int32_t n;
    while ((n = stream.ReadAvailable(buffer.data(), CHUNK)) > 0) checksum += buffer[static_cast<size_t>(n) - 1];
  }
  Finish(state, checksum);
}
BENCHMARK(BM_FileStreamBlocks)->Unit(benchmark::kMillisecond);

// The stream read as 4-byte values (GetInt), as chunk readers do.
void BM_FileStreamInts(benchmark::State& state) {
  uint64_t checksum = 0;
  for (auto _ : state) {
    FILE_STREAM stream(BenchFile().c_str(), FILE_STREAM::MODE_READ);
    int32_t value = 0;
    for (int64_t i = 0; i < FILE_BYTES / 4; ++i) {
      stream.GetInt(value);
      checksum += static_cast<uint32_t>(value);
    }
  }
  Finish(state, checksum);
}
BENCHMARK(BM_FileStreamInts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
