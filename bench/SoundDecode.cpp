// Decoding a 60 s stereo Ogg Vorbis partition (44100 Hz, 128 kbit/s nominal,
// made by the engine's encoder) through SOUND_DECODER_OGG, stepped 4096 input
// bytes at a time as the sound manager does, against vorbisfile's ov_read
// loop over the same bytes in memory. Both produce the same 16-bit PCM.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "KernelCore/Sources/Sound/SoundDecoder.h"
#include "KernelCore/Sources/Sound/SoundOgg.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Random.h"

namespace {

using namespace VYN;

// Two benchmarks decode the same in-memory Ogg stream, which OggSixtySeconds synthesises and
// encodes on its first call and then keeps for both. Each iteration opens a new decoder, runs it
// to the end of the stream and closes it, so setup and teardown are timed too. Both report the PCM
// bytes of their last iteration, which lets the two outputs be compared for length.
constexpr int32_t RATE = 44100;
constexpr int32_t SECONDS = 60;
// Four bytes per frame, two 16-bit channels: 44100 * 60 * 4 = 10,584,000.
constexpr int32_t PCM_BYTES = RATE * SECONDS * 4;

class QUIET_LOG final : public KRN::I_OUTPUT {
 public:
  void Output(const char*, int32_t) override {}
};

// Music-like material: chords, a melody and some noise, so that the encoder
// spends its bits as it would on game data.
const std::vector<uint8_t>& OggSixtySeconds() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<int16_t> pcm(static_cast<size_t>(RATE) * SECONDS * 2);
    // The fixed seed repeats the same noise in every run, so results stay comparable.
    VYN::srand(99);
    for (int32_t i = 0; i < RATE * SECONDS; ++i) {
      const double t = static_cast<double>(i) / RATE;
      // The integer division holds each note for 11025 frames, a quarter of a second, and the
      // twelve semitones repeat every 3 s. Frame 33075 gives step 3, about 261.6 Hz.
      const double note = 220.0 * std::pow(2.0, ((i / 11025) % 12) / 12.0);
      const double left = 0.25 * std::sin(2 * M_PI * note * t) + 0.15 * std::sin(2 * M_PI * 330.0 * t) +
                          0.02 * ((VYN::rand() % 2001) - 1000) / 1000.0;
      const double right = 0.25 * std::sin(2 * M_PI * note * 1.5 * t) + 0.1 * std::sin(2 * M_PI * 110.0 * t);
      // The left amplitudes add up to at most 0.42, about 13762 after scaling, so the cast cannot
      // overflow 16 bits.
      pcm[static_cast<size_t>(i) * 2] = static_cast<int16_t>(left * 32767);
      pcm[static_cast<size_t>(i) * 2 + 1] = static_cast<int16_t>(right * 32767);
    }
    KCORE::SetOggEncoderParameters(2, RATE, 128000);
    KCORE::MEM_STREAM out;
    KCORE::EncodeOggVorbis(reinterpret_cast<const uint8_t*>(pcm.data()), static_cast<int32_t>(pcm.size() * 2), out);
    // Copies the bytes out, since the stream is destroyed when the lambda returns.
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
  }();
  return bytes;
}

void BM_SoundDecoderOgg(benchmark::State& state) {
  static QUIET_LOG quiet;
  RegisterOutput(&quiet);
  const std::vector<uint8_t>& ogg = OggSixtySeconds();
  int64_t produced = 0;
  for (auto _ : state) {
    KCORE::SOUND_DECODER_OGG decoder(PCM_BYTES);
    decoder.SetSource(ogg.data(), static_cast<int32_t>(ogg.size()));
    if (!decoder.Start()) state.SkipWithError("the stream does not start");
    while (!decoder.DecodeBuffer()) {
    }
    decoder.Finish();
    produced = decoder.GetOutputSize();
    benchmark::DoNotOptimize(decoder.GetOutputData());
  }
  UnregisterOutput(&quiet);
  state.counters["pcm_bytes"] = static_cast<double>(produced);
  state.counters["ogg_bytes"] = static_cast<double>(ogg.size());
}

struct MEMORY_FILE {
  const uint8_t* data;
  size_t size;
  size_t position;
};

size_t MemoryRead(void* destination, size_t size, size_t count, void* source) {
  auto* file = static_cast<MEMORY_FILE*>(source);
  // Clamped to what is left, so a read at the end returns 0, which vorbisfile takes as end of
  // data.
  const size_t n = std::min(size * count, file->size - file->position);
  std::memcpy(destination, file->data + file->position, n);
  file->position += n;
  return size != 0 ? n / size : 0;
}

void BM_VorbisfileOvRead(benchmark::State& state) {
  const std::vector<uint8_t>& ogg = OggSixtySeconds();
  // The 8192 spare bytes leave room after the last sample, so ov_read is still called with a
  // positive length and can report the end.
  std::vector<char> pcm(static_cast<size_t>(PCM_BYTES) + 8192);
  int64_t produced = 0;
  for (auto _ : state) {
    MEMORY_FILE file{ogg.data(), ogg.size(), 0};
    OggVorbis_File vf;
    // Without a seek callback vorbisfile reads the data as a forward-only stream, and without a
    // close callback ov_clear leaves the source alone.
    const ov_callbacks callbacks{&MemoryRead, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&file, &vf, nullptr, 0, callbacks) != 0) state.SkipWithError("ov_open failed");
    int section = 0;
    size_t at = 0;
    for (;;) {
      // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples.
      const long n = ov_read(&vf, pcm.data() + at, static_cast<int>(std::min<size_t>(4096, pcm.size() - at)), 0, 2, 1,
                             &section);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ov_clear(&vf);
    produced = static_cast<int64_t>(at);
    benchmark::DoNotOptimize(pcm.data());
  }
  state.counters["pcm_bytes"] = static_cast<double>(produced);
}

BENCHMARK(BM_SoundDecoderOgg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VorbisfileOvRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
