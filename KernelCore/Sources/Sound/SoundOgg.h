#pragma once
// Ogg Vorbis for sound partitions: the encoder the partition writers use
// (average-bitrate managed mode, one comment "OGG"="OGG", serial number 666)
// and the whole-buffer decoder. The encoder parameters (channels, rate,
// nominal bitrate) are process-wide; the decoder sets them from the stream it
// reads. Main thread only.

#include <cstdint>

namespace VYN::KCORE {

class IO_STREAM;

constexpr int32_t OGG_STREAM_SERIAL = 666;

void SetOggEncoderParameters(int32_t channels, int32_t rate, int32_t nominalBitrate);
void GetOggEncoderParameters(int32_t& channels, int32_t& rate, int32_t& nominalBitrate);

// Encodes size bytes of 16-bit interleaved PCM (a trailing odd byte or
// partial frame is dropped) into a complete Ogg Vorbis stream written to
// out. False, with nothing written, when the library refuses the
// parameters.
bool EncodeOggVorbis(const uint8_t* pcm, int32_t size, IO_STREAM& out);

// Decodes a whole Ogg Vorbis stream into interleaved 16-bit PCM written to
// out. 0 on success; a missing or bad header gives the library's (negative)
// error code, -1 when no page could be found.
int32_t DecodeOggVorbis(const uint8_t* data, int32_t size, IO_STREAM& out);

// A float sample as the decoders write it: x 32767, truncated toward zero,
// clamped to -32768..32767.
inline int16_t OggSampleToPcm(float sample) {
  const float scaled = sample * 32767.0f;
  if (!(scaled > -32768.0f)) return -32768;
  if (scaled > 32767.0f) return 32767;
  return static_cast<int16_t>(scaled);
}

}  // namespace VYN::KCORE
