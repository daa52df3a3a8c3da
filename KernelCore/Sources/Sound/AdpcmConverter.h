#pragma once
// IMA ADPCM in fixed blocks of 64 samples per channel (36 bytes a channel):
// decoding into 16-bit PCM and encoding from it, with two searches for the
// best starting step index. The searches and the normal encoding print their
// results on the standard output.
//
// Block layout: per channel a 4-byte header {int16 first sample, uint8 step
// index 0..88, uint8 0}; mono then 32 bytes of codes (two a byte, low nibble
// first); stereo groups of 4 left bytes and 4 right bytes. Every block
// decodes on its own: a header step index above 88 fails the decode.
// Not thread-safe; one converter per user.

#include <cstdint>

namespace VYN::KCORE {

// A Windows WAVEFORMATEX and its extra field, as the converter checks it.
struct ADPCM_WAVE_FORMAT {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  uint16_t extraSize;
  uint16_t samplesPerBlock;
};

struct PCM_WAVE_FORMAT {
  uint16_t formatTag;
  uint16_t channels;
  uint32_t samplesPerSec;
  uint32_t avgBytesPerSec;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
};

class ADPCM_CONVERTER {
 public:
  static constexpr uint16_t FORMAT_IMA_ADPCM = 0x0069;
  static constexpr uint16_t FORMAT_PCM = 1;
  static constexpr int32_t SAMPLES_PER_BLOCK = 64;
  static constexpr int32_t MAX_STEP_INDEX = 88;
  enum MODE : int32_t { MODE_DECODE = 0, MODE_ENCODE = 1, MODE_ENCODE_WHOLE = 2, MODE_ENCODE_PER_BLOCK = 3 };

  // Accepts only the format below; a refused format leaves the converter
  // unusable (Convert fails).
  bool Open(const ADPCM_WAVE_FORMAT& format, int32_t mode);
  // Mode 0 decodes blockCount blocks into PCM; modes 1 to 3 encode
  // blockCount x 64 frames. The destination's first blockCount x block
  // align bytes are zeroed first (in encoding). Other modes do nothing.
  bool Convert(const uint8_t* source, uint8_t* destination, int32_t blockCount);

  static void BuildAdpcmFormat(ADPCM_WAVE_FORMAT& format, int32_t channels, int32_t rate, int32_t samplesPerBlock);
  static void BuildPcmFormat(PCM_WAVE_FORMAT& format, int32_t channels, int32_t rate);
  static bool IsValidAdpcmFormat(const ADPCM_WAVE_FORMAT& format);
  static bool IsValidPcmFormat(const PCM_WAVE_FORMAT& format);
  // samples per block x channels x 2.
  static int32_t PcmBlockBytes(const ADPCM_WAVE_FORMAT& format);
  // 4 x c + ceil8(ceil(4 x c x (s - 1) / 8)).
  static int32_t ComputeBlockAlign(int32_t channels, int32_t samplesPerBlock);
  static int32_t StepIndex(int32_t index, int32_t code);
  // One code against the predictor and index (both updated).
  static void DecodeCode(int32_t code, int32_t& predictor, int32_t& index);
  // One sample: the code, with predictor and index updated as the decoder
  // will rebuild them.
  static int32_t EncodeSample(int32_t sample, int32_t& predictor, int32_t& index);

  bool IsOpen() const { return m_open; }
  int32_t GetMode() const { return m_mode; }
  int32_t GetLeftStepIndex() const { return m_stepLeft; }
  int32_t GetRightStepIndex() const { return m_stepRight; }

 private:
  bool DecodeBlocks(const uint8_t* source, int16_t* destination, int32_t blockCount) const;
  // Encodes with the running step indices (updated).
  void EncodeBlocks(const int16_t* source, uint8_t* destination, int32_t blockCount, int32_t& left,
                    int32_t& right) const;
  // The error of an encoding against its source.
  uint64_t MeasureError(const int16_t* source, const uint8_t* encoded, int32_t blockCount) const;
  bool EncodeNormal(const int16_t* source, uint8_t* destination, int32_t blockCount);
  bool EncodeWhole(const int16_t* source, uint8_t* destination, int32_t blockCount);
  bool EncodePerBlock(const int16_t* source, uint8_t* destination, int32_t blockCount);

  ADPCM_WAVE_FORMAT m_format{};
  int32_t m_mode = 0;
  int32_t m_stepLeft = 0;
  int32_t m_stepRight = 0;
  bool m_open = false;
};

}  // namespace VYN::KCORE
