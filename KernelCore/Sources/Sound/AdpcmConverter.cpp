/*
 * Converts between 16-bit PCM and IMA ADPCM in blocks that each decode on their own. Open checks
 * and stores the format and mode, then Convert sends the data to DecodeBlocks or to one of three
 * encoders. The encoders share EncodeBlocks and differ in how they pick the step index a block
 * starts with: carried on, searched once for all blocks, or searched for each block. The searches
 * encode with a candidate, decode the result again in MeasureError and keep the candidate with the
 * smallest error. The step indices reached are kept in the object between calls.
 */
#include "KernelCore/Sources/Sound/AdpcmConverter.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

namespace VYN::KCORE {

namespace {

// The standard IMA step sizes, each roughly a tenth above the one before in the larger entries.
// Encoder and decoder must use identical values, or their predictors drift apart.
const int32_t kImaStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Indexed by the whole code. Bit 3 is the sign and does not affect the step, so the second half
// repeats the first: magnitudes 0 to 3 shrink the step, 4 to 7 enlarge it.
const int32_t kImaIndexAdjust[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

int32_t AdpcmClamp16(int32_t value) { return value < -32768 ? -32768 : (value > 32767 ? 32767 : value); }

// Copying with memcpy allows odd addresses, which a direct int16_t access would not. The bytes are
// taken in the machine's own order.
int16_t AdpcmLoad16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void AdpcmStore16(uint8_t* p, int32_t value) {
  const int16_t v = static_cast<int16_t>(value);
  std::memcpy(p, &v, 2);
}

// Byte of code i (0-based, after the header sample) of channel ch, and the
// shift of its nibble.
void AdpcmCodePlace(int32_t channels, int32_t ch, int32_t i, int32_t& byte, int32_t& shift) {
  // Mono packs its codes in sequence, two to a byte with the earlier one in the low nibble, after
  // the 4-byte header.
  if (channels == 1) {
    byte = 4 + i / 2;
    shift = (i & 1) * 4;
    return;
  }
  // Several channels take turns in groups of 8 codes, 4 bytes each. Stereo, channel 1, code 9:
  // group 1, within 1, so byte 8 + 8 + 4 + 0 = 20 and shift 4.
  const int32_t group = i / 8;
  const int32_t within = i % 8;
  byte = 4 * channels + group * 4 * channels + ch * 4 + within / 2;
  shift = (within & 1) * 4;
}

}  // namespace

// The clamp matters because DecodeCode and EncodeSample use the index as a table subscript without
// a check.
int32_t ADPCM_CONVERTER::StepIndex(int32_t index, int32_t code) {
  index += kImaIndexAdjust[code & 15];
  return index < 0 ? 0 : (index > MAX_STEP_INDEX ? MAX_STEP_INDEX : index);
}

// The difference is an eighth of the step plus the step, its half and its quarter for bits 2, 1
// and 0. Step 16 with code 7 gives 2 + 16 + 8 + 4 = 30, and code 15 gives -30. The index changes
// last, so the new step applies to the next code.
void ADPCM_CONVERTER::DecodeCode(int32_t code, int32_t& predictor, int32_t& index) {
  const int32_t step = kImaStepTable[index];
  int32_t diff = step >> 3;
  if (code & 4) diff += step;
  if (code & 2) diff += step >> 1;
  if (code & 1) diff += step >> 2;
  if (code & 8) diff = -diff;
  predictor = AdpcmClamp16(predictor + diff);
  index = StepIndex(index, code);
}

// Picks the code bit by bit, taking off the step, its half and its quarter where they fit; a ends
// as the part not covered. Step 16, predictor 0, sample 30: 30 - 16 - 8 - 4 leaves 2, so the code
// is 7.
int32_t ADPCM_CONVERTER::EncodeSample(int32_t sample, int32_t& predictor, int32_t& index) {
  const int32_t step = kImaStepTable[index];
  const int32_t d = sample - predictor;
  int32_t a = d < 0 ? -d : d;
  int32_t code = 0;
  if (a >= step) {
    code = 4;
    a -= step;
  }
  if (a >= step >> 1) {
    code |= 2;
    a -= step >> 1;
  }
  if (a >= step >> 2) {
    code |= 1;
    a -= step >> 2;
  }
  if (d < 0) code |= 8;
  // Gives the same value DecodeCode will reach, without rebuilding the difference: in the example
  // 30 - 2 + 2 = 30. Following the decoder's value instead of the true sample keeps rounding
  // errors from adding up.
  predictor = AdpcmClamp16(d >= 0 ? sample - a + (step >> 3) : sample + a - (step >> 3));
  index = StepIndex(index, code);
  return code;
}

// One 4-byte header per channel, then the codes of the remaining samples, rounded up to whole
// bytes and then to a multiple of 8. Mono with 505 samples needs 252 code bytes, rounded to 256,
// so 260 in all; stereo needs 504, so 512.
int32_t ADPCM_CONVERTER::ComputeBlockAlign(int32_t channels, int32_t samplesPerBlock) {
  if (channels <= 0 || samplesPerBlock <= 0) return 0;
  const int32_t codeBytes = (4 * channels * (samplesPerBlock - 1) + 7) / 8;
  // The rounding makes room for whole stereo groups: with 2 samples per block the right channel's
  // only code lies in byte 12, far beyond the single byte the two codes need.
  return 4 * channels + ((codeBytes + 7) / 8) * 8;
}

void ADPCM_CONVERTER::BuildAdpcmFormat(ADPCM_WAVE_FORMAT& format, int32_t channels, int32_t rate,
                                       int32_t samplesPerBlock) {
  format.formatTag = FORMAT_IMA_ADPCM;
  format.channels = static_cast<uint16_t>(channels);
  format.samplesPerSec = static_cast<uint32_t>(rate);
  format.blockAlign = static_cast<uint16_t>(ComputeBlockAlign(channels, samplesPerBlock));
  format.bitsPerSample = 4;
  format.extraSize = 2;
  format.samplesPerBlock = static_cast<uint16_t>(samplesPerBlock);
  // Uses blockAlign, so it must be set before. The product is taken in 64 bits because a large
  // block at a high rate exceeds 32. For 512-byte blocks of 505 samples at 44100 Hz the result is
  // 44711.
  format.avgBytesPerSec =
      samplesPerBlock > 0 ? static_cast<uint32_t>(static_cast<uint64_t>(format.blockAlign) * static_cast<uint32_t>(rate) /
                                                  static_cast<uint32_t>(samplesPerBlock))
                          : 0;
}

void ADPCM_CONVERTER::BuildPcmFormat(PCM_WAVE_FORMAT& format, int32_t channels, int32_t rate) {
  format.formatTag = FORMAT_PCM;
  format.channels = static_cast<uint16_t>(channels);
  format.samplesPerSec = static_cast<uint32_t>(rate);
  format.bitsPerSample = 16;
  format.blockAlign = static_cast<uint16_t>(2 * channels);
  format.avgBytesPerSec = static_cast<uint32_t>(format.blockAlign) * static_cast<uint32_t>(rate);
}

// Recomputing blockAlign ties it to the sample count, so the block offsets used later stay inside
// the block. It also refuses sizes that do not fit the 16-bit field.
bool ADPCM_CONVERTER::IsValidAdpcmFormat(const ADPCM_WAVE_FORMAT& format) {
  return format.formatTag == FORMAT_IMA_ADPCM && format.extraSize == 2 &&
         (format.channels == 1 || format.channels == 2) && format.bitsPerSample == 4 && format.samplesPerBlock > 1 &&
         format.blockAlign == ComputeBlockAlign(format.channels, format.samplesPerBlock);
}

bool ADPCM_CONVERTER::IsValidPcmFormat(const PCM_WAVE_FORMAT& format) {
  return format.formatTag == FORMAT_PCM && (format.channels == 1 || format.channels == 2) &&
         format.bitsPerSample == 16 && format.blockAlign == 2 * format.channels;
}

int32_t ADPCM_CONVERTER::PcmBlockBytes(const ADPCM_WAVE_FORMAT& format) {
  return format.samplesPerBlock * format.channels * 2;
}

// A failed Open leaves the converter closed, even if it was open before. A successful one restarts
// both channels at step index 0.
bool ADPCM_CONVERTER::Open(const ADPCM_WAVE_FORMAT& format, int32_t mode) {
  m_open = false;
  if (!IsValidAdpcmFormat(format)) return false;
  m_format = format;
  m_mode = mode;
  m_stepLeft = 0;
  m_stepRight = 0;
  m_open = true;
  return true;
}

// Each channel's header holds its first sample in two bytes, then the step index, so no state
// passes from one block to the next. The destination needs PcmBlockBytes for each block.
bool ADPCM_CONVERTER::DecodeBlocks(const uint8_t* source, int16_t* destination, int32_t blockCount) const {
  const int32_t channels = m_format.channels;
  const int32_t samples = m_format.samplesPerBlock;
  const int32_t align = m_format.blockAlign;
  uint8_t* out = reinterpret_cast<uint8_t*>(destination);
  for (int32_t b = 0; b < blockCount; ++b) {
    const uint8_t* block = source + static_cast<int64_t>(b) * align;
    uint8_t* pcm = out + static_cast<int64_t>(b) * samples * channels * 2;
    for (int32_t ch = 0; ch < channels; ++ch) {
      int32_t predictor = AdpcmLoad16(block + 4 * ch);
      int32_t index = block[4 * ch + 2];
      // Stops before the index can reach past the step table. Blocks and channels decoded so far
      // remain in the destination.
      if (index > MAX_STEP_INDEX) return false;
      AdpcmStore16(pcm + 2 * ch, predictor);
      for (int32_t i = 0; i < samples - 1; ++i) {
        int32_t byte = 0;
        int32_t shift = 0;
        AdpcmCodePlace(channels, ch, i, byte, shift);
        DecodeCode((block[byte] >> shift) & 15, predictor, index);
        // Output is interleaved. Code i belongs to frame i + 1, because frame 0 came from the
        // header.
        AdpcmStore16(pcm + 2 * ((i + 1) * channels + ch), predictor);
      }
    }
  }
  return true;
}

// left and right are the starting step indices on entry and those reached on return, so they run
// on from block to block. The predictor does not: it restarts from each block's first sample. Mono
// leaves right untouched.
void ADPCM_CONVERTER::EncodeBlocks(const int16_t* source, uint8_t* destination, int32_t blockCount, int32_t& left,
                                   int32_t& right) const {
  const int32_t channels = m_format.channels;
  const int32_t samples = m_format.samplesPerBlock;
  const int32_t align = m_format.blockAlign;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(source);
  for (int32_t b = 0; b < blockCount; ++b) {
    uint8_t* block = destination + static_cast<int64_t>(b) * align;
    // Codes are merged in by OR below, so old contents must be gone; the searches reuse one trial
    // buffer and depend on this.
    std::memset(block, 0, static_cast<size_t>(align));
    const uint8_t* pcm = in + static_cast<int64_t>(b) * samples * channels * 2;
    for (int32_t ch = 0; ch < channels; ++ch) {
      int32_t& index = ch == 0 ? left : right;
      int32_t predictor = AdpcmLoad16(pcm + 2 * ch);
      AdpcmStore16(block + 4 * ch, predictor);
      // Stored before any code is made, as EncodeSample changes the index and the decoder needs
      // the value the block started with.
      block[4 * ch + 2] = static_cast<uint8_t>(index);
      block[4 * ch + 3] = 0;
      for (int32_t i = 0; i < samples - 1; ++i) {
        const int32_t code = EncodeSample(AdpcmLoad16(pcm + 2 * ((i + 1) * channels + ch)), predictor, index);
        int32_t byte = 0;
        int32_t shift = 0;
        AdpcmCodePlace(channels, ch, i, byte, shift);
        block[byte] = static_cast<uint8_t>(block[byte] | (code << shift));
      }
    }
  }
}

// The result is a scaled sum of squared differences, useful for comparing encodings of the same
// source; smaller is better. Data that does not decode gets the largest value. blockCount must not
// be 0, which Convert ensures.
uint64_t ADPCM_CONVERTER::MeasureError(const int16_t* source, const uint8_t* encoded, int32_t blockCount) const {
  const int32_t samples = m_format.samplesPerBlock;
  const int32_t frameValues = samples * m_format.channels;
  std::vector<int16_t> decoded(static_cast<size_t>(frameValues) * static_cast<size_t>(blockCount));
  if (!DecodeBlocks(encoded, decoded.data(), blockCount)) return UINT64_MAX;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(source);
  // A squared difference stays below 2^32, so a block's sum stays below samples * 2^32. The scale
  // maps that to at most a blockCount-th of the 64-bit range, so the total of all blocks fits.
  const double scale = 18446744073709551615.0 / static_cast<double>(blockCount) / (samples * 4294967296.0);
  uint64_t total = 0;
  for (int32_t b = 0; b < blockCount; ++b) {
    uint64_t sum = 0;
    for (int32_t i = 0; i < samples; ++i) {
      const int64_t a = AdpcmLoad16(in + 2 * (static_cast<int64_t>(b) * frameValues + i));
      const int64_t d = a - decoded[static_cast<size_t>(b) * frameValues + i];
      sum += static_cast<uint64_t>(d * d);
    }
    const double value = static_cast<double>(sum) * scale;
    // Converting a double of 2^64 or more to uint64_t is undefined, hence the test first.
    total += value >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(value);
  }
  return total;
}

// Starts from the step indices the previous call left, so a stream converted in several calls
// continues as if done in one.
bool ADPCM_CONVERTER::EncodeNormal(const int16_t* source, uint8_t* destination, int32_t blockCount) {
  std::printf("Using normal encoding...\n");
  EncodeBlocks(source, destination, blockCount, m_stepLeft, m_stepRight);
  std::printf("Difference between original and decoded streams: 0x%" PRIx64 "\n",
              MeasureError(source, destination, blockCount));
  return true;
}

bool ADPCM_CONVERTER::EncodeWhole(const int16_t* source, uint8_t* destination, int32_t blockCount) {
  std::printf("Using whole file encoding...\n");
  const size_t bytes = static_cast<size_t>(blockCount) * m_format.blockAlign;
  std::vector<uint8_t> trial(bytes);
  uint64_t best = UINT64_MAX;
  int32_t bestIndex = -1;
  int32_t bestLeft = 0;
  int32_t bestRight = 0;
  // Both channels try the same start value, though they end on different ones. The indices left by
  // earlier calls are not used here.
  for (int32_t start = 0; start <= MAX_STEP_INDEX; ++start) {
    int32_t left = start;
    int32_t right = start;
    EncodeBlocks(source, trial.data(), blockCount, left, right);
    const uint64_t error = MeasureError(source, trial.data(), blockCount);
    // The first candidate is taken whatever its error, so destination gets filled. The strict
    // comparison keeps the lowest start index on a tie.
    if (bestIndex < 0 || error < best) {
      best = error;
      bestIndex = start;
      bestLeft = left;
      bestRight = right;
      std::memcpy(destination, trial.data(), bytes);
    }
  }
  // The indices reached by the chosen trial, not by the last one, are left for a later call.
  m_stepLeft = bestLeft;
  m_stepRight = bestRight;
  std::printf("Difference between original and decoded streams: 0x%" PRIx64 "\n", best);
  std::printf("Step index chosen: %d\n", bestIndex);
  return true;
}

// Encodes each block once per candidate and writes its own best start index into its header, which
// works because blocks decode independently.
bool ADPCM_CONVERTER::EncodePerBlock(const int16_t* source, uint8_t* destination, int32_t blockCount) {
  std::printf("Using per-block encoding\n\n");
  const int32_t align = m_format.blockAlign;
  const int32_t frameValues = m_format.samplesPerBlock * m_format.channels;
  std::vector<uint8_t> trial(static_cast<size_t>(align));
  int32_t previous = -1;
  for (int32_t b = 0; b < blockCount; ++b) {
    const int16_t* blockSource = reinterpret_cast<const int16_t*>(reinterpret_cast<const uint8_t*>(source) +
                                                                  static_cast<int64_t>(b) * frameValues * 2);
    // The first block of a call tries every index. Later ones stay within 24 of the start chosen
    // before, to save trials: after 10 the range is 0 to 34.
    const int32_t low = previous < 0 ? 0 : (previous - 24 < 0 ? 0 : previous - 24);
    const int32_t high = previous < 0 ? MAX_STEP_INDEX : (previous + 24 > MAX_STEP_INDEX ? MAX_STEP_INDEX : previous + 24);
    uint64_t best = UINT64_MAX;
    int32_t bestIndex = -1;
    for (int32_t start = low; start <= high; ++start) {
      int32_t left = start;
      int32_t right = start;
      EncodeBlocks(blockSource, trial.data(), 1, left, right);
      const uint64_t error = MeasureError(blockSource, trial.data(), 1);
      if (bestIndex < 0 || error < best) {
        best = error;
        bestIndex = start;
        m_stepLeft = left;
        m_stepRight = right;
        std::memcpy(destination + static_cast<int64_t>(b) * align, trial.data(), static_cast<size_t>(align));
      }
    }
    // This is the start index chosen for the block, not the one reached at its end.
    previous = bestIndex;
  }
  std::printf("Difference between original and decoded streams: 0x%" PRIx64 "\n",
              MeasureError(source, destination, blockCount));
  return true;
}

// Both pointers must be set even for 0 blocks. blockCount counts ADPCM blocks in either direction,
// and the caller must provide buffers of matching size, as no lengths are passed.
bool ADPCM_CONVERTER::Convert(const uint8_t* source, uint8_t* destination, int32_t blockCount) {
  if (!m_open || blockCount < 0 || source == nullptr || destination == nullptr) return false;
  if (blockCount == 0) return true;
  const int16_t* pcm = reinterpret_cast<const int16_t*>(source);
  switch (m_mode) {
    case MODE_DECODE:
      return DecodeBlocks(source, reinterpret_cast<int16_t*>(destination), blockCount);
    case MODE_ENCODE:
    case MODE_ENCODE_WHOLE:
    case MODE_ENCODE_PER_BLOCK:
      std::memset(destination, 0, static_cast<size_t>(blockCount) * m_format.blockAlign);
      if (m_mode == MODE_ENCODE) return EncodeNormal(pcm, destination, blockCount);
      if (m_mode == MODE_ENCODE_WHOLE) return EncodeWhole(pcm, destination, blockCount);
      return EncodePerBlock(pcm, destination, blockCount);
    default:
      return true;
  }
}

}  // namespace VYN::KCORE
