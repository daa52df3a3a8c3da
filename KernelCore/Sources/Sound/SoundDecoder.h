#pragma once
// Decoders that turn the compressed data of one loaded sound partition into
// 16-bit PCM, one step at a time: Ogg Vorbis (4096 input bytes a step) and
// the 4-bit ADPCM of ADPCM_CONVERTER (3600 input bytes a step: 100 mono or
// 50 stereo blocks). The caller's order: construct with the decoded size (the
// output's initial capacity), SetFormat (ADPCM), SetSource, Start (false:
// delete it), DecodeBuffer until it answers true, Finish, take the output,
// delete. Corrupt data never reads outside the source: bad Ogg pages and
// packets are skipped, a bad ADPCM block ends the decode with what was
// produced. Ogg Vorbis output beyond the decoded size is not kept (the
// buffers would cut it), and only mono and stereo streams start. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Sound/AdpcmConverter.h"

namespace VYN::KCORE {

class MEM_STREAM;

class SOUND_DECODER_ABC {
 public:
  explicit SOUND_DECODER_ABC(int32_t decodedSize);
  SOUND_DECODER_ABC(const SOUND_DECODER_ABC&) = delete;
  SOUND_DECODER_ABC& operator=(const SOUND_DECODER_ABC&) = delete;
  virtual ~SOUND_DECODER_ABC();

  virtual bool Start() = 0;
  // True when the decode has finished.
  virtual bool DecodeBuffer() = 0;
  // Releases what decoding needed beyond the output.
  virtual void Finish() = 0;
  virtual void SetFormat(int32_t channels, int32_t rate) {}

  void SetSource(const uint8_t* bytes, int32_t size);
  void SetChunkSize(int32_t size) { m_chunkSize = size; }
  int32_t GetChunkSize() const { return m_chunkSize; }
  const uint8_t* GetSource() const { return m_source; }
  int32_t GetSourceSize() const { return m_sourceSize; }
  MEM_STREAM& GetOutput() { return *m_output; }
  const uint8_t* GetOutputData() const;
  int32_t GetOutputSize() const;

 protected:
  int32_t m_chunkSize = 0;
  const uint8_t* m_source = nullptr;
  int32_t m_sourceSize = 0;
  MEM_STREAM* m_output;
};

struct SOUND_OGG_STATE;

class SOUND_DECODER_OGG : public SOUND_DECODER_ABC {
 public:
  static constexpr int32_t CHUNK_SIZE = 4096;

  explicit SOUND_DECODER_OGG(int32_t decodedSize);
  ~SOUND_DECODER_OGG() override;
  bool Start() override;
  bool DecodeBuffer() override;
  void Finish() override;

  int32_t GetFramesPerWrite() const { return m_framesPerWrite; }
  int32_t GetRemainingInput() const { return m_remaining; }

 private:
  // Copies min(chunk, remaining) bytes into the sync layer; the count.
  int32_t Feed();
  void ClearState();

  int32_t m_remaining = 0;
  int32_t m_position = 0;
  int32_t m_framesPerWrite = 0;
  // Output bytes kept: the decoded size.
  int32_t m_limit;
  SOUND_OGG_STATE* m_state = nullptr;
  // Which library states are initialised (so that Finish clears only those).
  bool m_syncReady = false;
  bool m_streamReady = false;
  bool m_infoReady = false;
  bool m_synthesisReady = false;
};

class SOUND_DECODER_ADPCM : public SOUND_DECODER_ABC {
 public:
  static constexpr int32_t CHUNK_SIZE = 3600;

  explicit SOUND_DECODER_ADPCM(int32_t decodedSize);
  ~SOUND_DECODER_ADPCM() override;
  void SetFormat(int32_t channels, int32_t rate) override;
  bool Start() override;
  bool DecodeBuffer() override;
  void Finish() override;

  int32_t GetOutputBufferSize() const { return m_outputSize; }

 private:
  int32_t m_channels = 0;
  int32_t m_rate = 0;
  int32_t m_remaining = 0;
  int32_t m_position = 0;
  int32_t m_outputSize = 0;
  int32_t m_blockSize = 0;
  uint8_t* m_cursor = nullptr;
  uint8_t* m_buffer = nullptr;
  ADPCM_CONVERTER m_converter;
  PCM_WAVE_FORMAT m_pcmFormat{};
};

}  // namespace VYN::KCORE
