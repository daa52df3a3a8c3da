// Memory-stream compression and expansion against zlib called directly on the
// same bytes (the stream's overhead is its buffer handling), and the cost of
// filling a stream with many small typed writes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace {

using VYN::KCORE::MEM_STREAM;

// Record-like data: words from a small vocabulary with numbers between them,
// compressible about as well as the engine's saved data.
std::vector<uint8_t> MakeData(int64_t size) {
  static const char* const words[] = {"node", "mesh", "light", "camera", "zone", "anim", "sound", "text"};
  // Reseeding on each call makes equal sizes give equal bytes, so the stream and zlib benchmarks
  // work on the same input.
  VYN::srand(1234);
  std::vector<uint8_t> data;
  data.reserve(static_cast<size_t>(size));
  // Each round adds a word of 4 to 6 characters and 4 number bytes, so the data can end up to 9
  // bytes past the requested size; the resize below cuts it back.
  while (static_cast<int64_t>(data.size()) < size) {
    const char* w = words[VYN::rand() % 8];
    data.insert(data.end(), w, w + std::strlen(w));
    int32_t value = VYN::rand();
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    data.insert(data.end(), bytes, bytes + 4);
  }
  data.resize(static_cast<size_t>(size));
  return data;
}

// The source is filled once before the loop, so the timing covers Compress alone, writing into the
// same target stream each time.
void BM_MemStreamCompress(benchmark::State& state) {
  auto data = MakeData(state.range(0));
  MEM_STREAM source(0);
  source.PutBlock(data.data(), static_cast<int32_t>(data.size()));
  MEM_STREAM packed(0);
  for (auto _ : state) benchmark::DoNotOptimize(source.Compress(packed));
  state.SetBytesProcessed(state.iterations() * state.range(0));
  // Packed size over original size, so lower is better: 16,384 bytes from 65,536 would show 0.25.
  state.counters["ratio_packed"] = static_cast<double>(packed.GetSize()) / static_cast<double>(state.range(0));
}

void BM_ZlibCompress2(benchmark::State& state) {
  auto data = MakeData(state.range(0));
  // compressBound gives zlib's worst-case output size, so incompressible input would fit as well.
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(data.size())) + 16);
  for (auto _ : state) {
    // In and out: the buffer's capacity before the call, the compressed size after it. It must be
    // reset each time, or the next call would take the last compressed size as its capacity.
    uLongf length = packed.size();
    benchmark::DoNotOptimize(
        compress2(packed.data(), &length, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION));
  }
  // Counts uncompressed bytes, as the expansion benchmarks do too, so all the rates share one
  // scale.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_MemStreamUncompress(benchmark::State& state) {
  auto data = MakeData(state.range(0));
  MEM_STREAM source(0);
  source.PutBlock(data.data(), static_cast<int32_t>(data.size()));
  MEM_STREAM packed(0), unpacked(0);
  source.Compress(packed);
  // The expanded size is passed in by the caller, here the known size of the original data.
  for (auto _ : state) benchmark::DoNotOptimize(packed.Uncompress(unpacked, static_cast<int32_t>(state.range(0))));
  // Checked once after the loop, outside the timing. The size is compared first, so memcmp runs
  // only when both sides hold the same number of bytes.
  if (unpacked.GetSize() != state.range(0) || std::memcmp(unpacked.GetBuffer(), data.data(), data.size()) != 0)
    state.SkipWithError("round trip changed the data");
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ZlibUncompress(benchmark::State& state) {
  auto data = MakeData(state.range(0));
  std::vector<Bytef> packed(compressBound(static_cast<uLong>(data.size())) + 16);
  uLongf packedLength = packed.size();
  // Done once, untimed. packedLength goes in as the capacity and comes out as the real size, which
  // the loop hands to uncompress.
  compress2(packed.data(), &packedLength, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
  std::vector<Bytef> out(data.size());
  for (auto _ : state) {
    // Reset each time because uncompress overwrites it with the number of bytes it produced.
    uLongf length = out.size();
    benchmark::DoNotOptimize(uncompress(out.data(), &length, packed.data(), packedLength));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Both paths timed side by side on the same bytes; the counters give the
// stream's time over zlib's (1.0 means no overhead).
void BM_StreamOverZlibRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto data = MakeData(state.range(0));
  MEM_STREAM source(0);
  source.PutBlock(data.data(), static_cast<int32_t>(data.size()));
  MEM_STREAM packed(0), unpacked(0);
  std::vector<Bytef> zpacked(compressBound(static_cast<uLong>(data.size())) + 16);
  std::vector<Bytef> zout(data.size());
  double streamCompress = 0, zlibCompress = 0, streamExpand = 0, zlibExpand = 0;
  auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
  bool streamFirst = true;
  for (auto _ : state) {
    // The order alternates so that neither side always finds the caches warm.
    for (int pass = 0; pass < 2; ++pass) {
      // With streamFirst true, pass 0 runs the stream and pass 1 zlib; with it false, the order is
      // reversed. Either way each side runs once per iteration.
      const bool stream = (pass == 0) == streamFirst;
      auto t0 = Clock::now();
      // Lives for one pass: compress2 sets it to the compressed size, and uncompress in the same
      // pass reads it.
      uLongf zlen = zpacked.size();
      if (stream)
        source.Compress(packed);
      else
        compress2(zpacked.data(), &zlen, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION);
      // Ends the compression span and starts the expansion span; each side expands what it has
      // just compressed.
      auto t1 = Clock::now();
      uLongf olen = zout.size();
      if (stream)
        packed.Uncompress(unpacked, static_cast<int32_t>(data.size()));
      else
        uncompress(zout.data(), &olen, zpacked.data(), zlen);
      auto t2 = Clock::now();
      (stream ? streamCompress : zlibCompress) += seconds(t0, t1);
      (stream ? streamExpand : zlibExpand) += seconds(t1, t2);
    }
    streamFirst = !streamFirst;
  }
  // Both sums cover the same number of passes, so their quotient is the ratio of the mean times:
  // 1.1 s against 1.0 s gives 1.1. The time reported for this benchmark itself covers both sides.
  state.counters["compress_ratio"] = streamCompress / zlibCompress;
  state.counters["expand_ratio"] = streamExpand / zlibExpand;
}

// 16 MB of 4-byte writes: the buffer must grow geometrically.
void BM_SmallTypedWrites(benchmark::State& state) {
  // Four bytes per PutInt, so 16 MB makes 4,194,304 writes.
  const int32_t count = static_cast<int32_t>(state.range(0) / 4);
  for (auto _ : state) {
    // A new stream in each iteration, so the buffer's growth is part of every measurement instead
    // of only the first.
    MEM_STREAM stream;
    for (int32_t i = 0; i < count; ++i) stream.PutInt(i);
    benchmark::DoNotOptimize(stream.GetBuffer());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The sizes are 65,536 and 1,048,576 bytes. The stream and zlib benchmarks need the same sizes and
// unit for their rows to be comparable.
BENCHMARK(BM_MemStreamCompress)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibCompress2)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemStreamUncompress)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibUncompress)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamOverZlibRatio)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallTypedWrites)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
