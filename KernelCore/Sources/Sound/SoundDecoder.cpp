/*
 * Decodes one sound partition to 16-bit PCM in bounded steps, so that a caller can spread the work
 * over many calls. The base class borrows the source bytes and owns the output stream; the Ogg
 * Vorbis and ADPCM classes read the source chunk by chunk and append PCM to that stream. Start
 * rewinds the source and prepares the decoding state, DecodeBuffer advances it and Finish drops
 * it. The output outlives Finish but not the decoder, so it has to be read in between.
 */
#include "KernelCore/Sources/Sound/SoundDecoder.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "KernelCore/Sources/Sound/SoundOgg.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

namespace {
// The output's first capacity never exceeds this, whatever size the header
// claims; the stream grows when a decode needs more.
constexpr int32_t MAX_INITIAL_CAPACITY = 16 * 1024 * 1024;
}  // namespace

// ---- base ----

SOUND_DECODER_ABC::SOUND_DECODER_ABC(int32_t decodedSize)
    : m_output(new MEM_STREAM(std::clamp(decodedSize, 0, MAX_INITIAL_CAPACITY))) {
  m_output->SetFlags(MEM_STREAM::FLAG_READ | MEM_STREAM::FLAG_WRITE);
}

SOUND_DECODER_ABC::~SOUND_DECODER_ABC() { delete m_output; }

// The bytes are borrowed, so they must stay valid until the last DecodeBuffer. A null pointer or a
// negative size becomes size 0, which the decoders treat as exhausted input.
void SOUND_DECODER_ABC::SetSource(const uint8_t* bytes, int32_t size) {
  m_source = bytes;
  m_sourceSize = bytes != nullptr && size > 0 ? size : 0;
}

const uint8_t* SOUND_DECODER_ABC::GetOutputData() const { return m_output->GetBuffer(); }

int32_t SOUND_DECODER_ABC::GetOutputSize() const { return m_output->GetSize(); }

// ---- Ogg Vorbis ----

struct SOUND_OGG_STATE {
  // Cuts the raw bytes into pages; the stream state below then joins the pages into packets.
  ogg_sync_state sync;
  ogg_stream_state stream;
  ogg_page page;
  ogg_packet packet;
  vorbis_info info;
  vorbis_comment comment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  // Interleaved samples of one write, kept here so that its storage is reused from write to write.
  std::vector<int16_t> scratch;
};

SOUND_DECODER_OGG::SOUND_DECODER_OGG(int32_t decodedSize)
    : SOUND_DECODER_ABC(decodedSize), m_limit(std::max(decodedSize, 0)) {
  m_chunkSize = CHUNK_SIZE;
}

SOUND_DECODER_OGG::~SOUND_DECODER_OGG() { ClearState(); }

// A return of 0 means to the callers that the input has ended. The last chunk may be short: 5000
// bytes are fed as 4096 and then 904.
int32_t SOUND_DECODER_OGG::Feed() {
  const int32_t n = std::min(m_chunkSize, m_remaining);
  if (n <= 0) return 0;
  char* buffer = ogg_sync_buffer(&m_state->sync, m_chunkSize);
  if (buffer == nullptr) return 0;
  std::memcpy(buffer, m_source + m_position, static_cast<size_t>(n));
  m_position += n;
  m_remaining -= n;
  ogg_sync_wrote(&m_state->sync, n);
  return n;
}

// Each ready flag is set right after its init calls, so an early return leaves ClearState knowing
// exactly what to clear.
bool SOUND_DECODER_OGG::Start() {
  ClearState();
  m_state = new SOUND_OGG_STATE();
  SOUND_OGG_STATE& s = *m_state;
  ogg_sync_init(&s.sync);
  m_syncReady = true;
  m_remaining = m_sourceSize;
  m_position = 0;
  Feed();
  // The first chunk must contain a whole page, since no second chunk is fed for it.
  if (ogg_sync_pageout(&s.sync, &s.page) != 1) return false;
  ogg_stream_init(&s.stream, ogg_page_serialno(&s.page));
  m_streamReady = true;
  vorbis_info_init(&s.info);
  vorbis_comment_init(&s.comment);
  m_infoReady = true;
  if (ogg_stream_pagein(&s.stream, &s.page) < 0) return false;
  if (ogg_stream_packetout(&s.stream, &s.packet) != 1) return false;
  if (vorbis_synthesis_headerin(&s.info, &s.comment, &s.packet) < 0) return false;
  // The identification header is done; the comment and setup headers remain. They may share a page
  // or run across several, hence the two nested loops.
  int32_t headers = 0;
  while (headers < 2) {
    const int32_t got = ogg_sync_pageout(&s.sync, &s.page);
    if (got == 0) {
      if (Feed() == 0) return false;
      continue;
    }
    if (got < 0) continue;
    ogg_stream_pagein(&s.stream, &s.page);
    while (headers < 2) {
      const int32_t p = ogg_stream_packetout(&s.stream, &s.packet);
      if (p == 0) break;
      if (p < 0) return false;
      vorbis_synthesis_headerin(&s.info, &s.comment, &s.packet);
      ++headers;
    }
  }
  // Sounds are mono or stereo; anything else would not fit the buffers.
  if (s.info.channels < 1 || s.info.channels > 2 || s.info.rate <= 0) return false;
  // One write holds 4096 mono or 2048 stereo frames, 8192 bytes in both cases.
  m_framesPerWrite = 4096 / s.info.channels;
  if (vorbis_synthesis_init(&s.dsp, &s.info) != 0) return false;
  vorbis_block_init(&s.dsp, &s.block);
  m_synthesisReady = true;
  return true;
}

// Decodes the pages already in the sync layer, then feeds one more chunk for the next call to
// decode. Without a started state it answers true, so a loop that waits for true still ends.
bool SOUND_DECODER_OGG::DecodeBuffer() {
  if (m_state == nullptr || !m_synthesisReady) return true;
  SOUND_OGG_STATE& s = *m_state;
  const int32_t channels = s.info.channels;
  int32_t got = 0;
  while ((got = ogg_sync_pageout(&s.sync, &s.page)) != 0) {
    if (got < 0) continue;
    ogg_stream_pagein(&s.stream, &s.page);
    int32_t p = 0;
    while ((p = ogg_stream_packetout(&s.stream, &s.packet)) != 0) {
      if (p < 0) continue;
      if (vorbis_synthesis(&s.block, &s.packet) == 0) vorbis_synthesis_blockin(&s.dsp, &s.block);
      float** pcm = nullptr;
      int32_t n = 0;
      while ((n = vorbis_synthesis_pcmout(&s.dsp, &pcm)) > 0) {
        const int32_t m = std::min(n, m_framesPerWrite);
        s.scratch.resize(static_cast<size_t>(m) * channels);
        for (int32_t i = 0; i < m; ++i) {
          for (int32_t c = 0; c < channels; ++c) s.scratch[static_cast<size_t>(i) * channels + c] = OggSampleToPcm(pcm[c][i]);
        }
        // PCM beyond the partition's decoded size would be cut by the buffers:
        // it is not kept.
        const int32_t room = m_limit - m_output->GetSize();
        // With a limit of 10000 and 8192 bytes already written, a full write of 8192 is cut to
        // 1808.
        const int32_t bytes = std::min(m * channels * 2, std::max(room, 0));
        if (bytes > 0) m_output->PutBytes(s.scratch.data(), bytes);
        // The samples are consumed even when none were kept; otherwise pcmout would report them
        // again and the loop would not end.
        vorbis_synthesis_read(&s.dsp, m);
      }
    }
    if (ogg_page_eos(&s.page)) return true;
  }
  if (Feed() > 0) return false;
  LogMessage("SOUND_DECODER::DecodeBuffer() SIZE = %d", m_output->GetSize());
  return true;
}

// The block and dsp states go before the info they were built from. Resetting the flags and the
// pointer makes a second call do nothing, as when the destructor follows Finish.
void SOUND_DECODER_OGG::ClearState() {
  if (m_state == nullptr) return;
  SOUND_OGG_STATE& s = *m_state;
  if (m_streamReady) ogg_stream_clear(&s.stream);
  if (m_synthesisReady) {
    vorbis_block_clear(&s.block);
    vorbis_dsp_clear(&s.dsp);
  }
  if (m_infoReady) {
    vorbis_comment_clear(&s.comment);
    vorbis_info_clear(&s.info);
  }
  if (m_syncReady) ogg_sync_clear(&s.sync);
  m_streamReady = m_synthesisReady = m_infoReady = m_syncReady = false;
  delete m_state;
  m_state = nullptr;
}

void SOUND_DECODER_OGG::Finish() { ClearState(); }

// ---- ADPCM ----

SOUND_DECODER_ADPCM::SOUND_DECODER_ADPCM(int32_t decodedSize) : SOUND_DECODER_ABC(decodedSize) {
  m_chunkSize = CHUNK_SIZE;
}

SOUND_DECODER_ADPCM::~SOUND_DECODER_ADPCM() { delete[] m_buffer; }

void SOUND_DECODER_ADPCM::SetFormat(int32_t channels, int32_t rate) {
  m_channels = channels;
  m_rate = rate;
}

bool SOUND_DECODER_ADPCM::Start() {
  m_remaining = m_sourceSize;
  m_position = 0;
  if (m_channels < 1 || m_channels > 2 || m_rate <= 0) return false;
  // 64 samples of 4 bits fill 32 bytes, which leaves 4 more per channel in each block.
  m_blockSize = 36 * m_channels;
  ADPCM_WAVE_FORMAT adpcm{};
  adpcm.formatTag = ADPCM_CONVERTER::FORMAT_IMA_ADPCM;
  adpcm.channels = static_cast<uint16_t>(m_channels);
  adpcm.samplesPerSec = static_cast<uint32_t>(m_rate);
  adpcm.blockAlign = static_cast<uint16_t>(m_blockSize);
  adpcm.samplesPerBlock = ADPCM_CONVERTER::SAMPLES_PER_BLOCK;
  adpcm.bitsPerSample = 4;
  adpcm.extraSize = 2;
  // The product is taken in 64 bits so that a high rate cannot overflow it. Mono at 44100 gives 36
  // x 44100 / 64 = 24806.
  adpcm.avgBytesPerSec = static_cast<uint32_t>(static_cast<int64_t>(m_blockSize) * m_rate / 64);
  ADPCM_CONVERTER::BuildPcmFormat(m_pcmFormat, m_channels, m_rate);
  // Counts whole blocks and ignores a partial one at the end. 7200 stereo bytes are 100 blocks, or
  // 25600 bytes with a 4-byte PCM frame.
  m_outputSize = (m_remaining / m_blockSize) * m_pcmFormat.blockAlign * 64;
  if (!m_converter.Open(adpcm, ADPCM_CONVERTER::MODE_DECODE)) return false;
  delete[] m_buffer;
  m_buffer = new uint8_t[m_outputSize > 0 ? m_outputSize : 1];
  m_cursor = m_buffer;
  return true;
}

bool SOUND_DECODER_ADPCM::DecodeBuffer() {
  if (m_buffer == nullptr) return true;
  const int32_t taken = m_chunkSize < m_remaining ? m_chunkSize : m_remaining;
  // The chunk size should be a multiple of the block size, because bytes past the last whole block
  // of a step are skipped, not carried over.
  const int32_t blocks = taken / m_blockSize;
  const uint8_t* from = m_source + m_position;
  m_position += taken;
  m_remaining -= taken;
  if (!m_converter.Convert(from, m_cursor, blocks)) return true;
  const int32_t bytes = blocks * m_pcmFormat.blockAlign * 64;
  m_output->PutBytes(m_cursor, bytes);
  m_cursor += bytes;
  return m_remaining <= 0;
}

// Frees just the work buffer; m_output keeps the PCM. The null m_buffer makes a later DecodeBuffer
// answer true at once.
void SOUND_DECODER_ADPCM::Finish() {
  delete[] m_buffer;
  m_buffer = nullptr;
  m_cursor = nullptr;
}

}  // namespace VYN::KCORE
