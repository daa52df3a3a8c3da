/*
 * Converts 16-bit interleaved PCM to Ogg Vorbis and back with libogg and libvorbis, from a memory
 * buffer to an IO_STREAM. Encoding turns PCM frames into Vorbis packets and packets into Ogg
 * pages; decoding takes the same path backwards. The encoder reads its format from variables
 * shared by the whole file, and the decoder overwrites them once it has read a stream's headers,
 * so a later encode uses the decoded format unless it is set again. Both functions clear the
 * library states in the reverse order of their setup.
 */
#include "KernelCore/Sources/Sound/SoundOgg.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN::KCORE {

namespace {
int32_t s_oggChannels = 2;
int32_t s_oggRate = 44100;
int32_t s_oggBitrate = 128000;

constexpr int32_t OGG_FEED_SIZE = 4096;
constexpr int32_t OGG_ENCODE_FRAMES = 1024;

// libogg keeps a page's header and body in separate memory; the stream needs them back to back,
// header first.
void OggPutPage(IO_STREAM& out, const ogg_page& page) {
  out.PutBytes(page.header, static_cast<int32_t>(page.header_len));
  out.PutBytes(page.body, static_cast<int32_t>(page.body_len));
}

// Writes up to frames x channels interleaved samples, at most
// 4096 / channels frames per write.
void OggWritePcm(IO_STREAM& out, float** pcm, int32_t channels, int32_t frames, std::vector<int16_t>& scratch) {
  // For stereo this is 2048 frames, so 5000 frames go out as 2048, 2048 and 904.
  const int32_t perWrite = OGG_FEED_SIZE / channels;
  for (int32_t done = 0; done < frames;) {
    const int32_t m = std::min(frames - done, perWrite);
    scratch.resize(static_cast<size_t>(m) * static_cast<size_t>(channels));
    // The library gives one float array per channel; this interleaves them.
    for (int32_t i = 0; i < m; ++i) {
      for (int32_t c = 0; c < channels; ++c) {
        scratch[static_cast<size_t>(i) * channels + c] = OggSampleToPcm(pcm[c][done + i]);
      }
    }
    out.PutBytes(scratch.data(), m * channels * 2);
    done += m;
  }
}
}  // namespace

void SetOggEncoderParameters(int32_t channels, int32_t rate, int32_t nominalBitrate) {
  s_oggChannels = channels;
  s_oggRate = rate;
  s_oggBitrate = nominalBitrate;
}

void GetOggEncoderParameters(int32_t& channels, int32_t& rate, int32_t& nominalBitrate) {
  channels = s_oggChannels;
  rate = s_oggRate;
  nominalBitrate = s_oggBitrate;
}

bool EncodeOggVorbis(const uint8_t* pcm, int32_t size, IO_STREAM& out) {
  const int32_t channels = s_oggChannels;
  // Checked before any library state exists, so this return has nothing to clear.
  if (channels < 1 || channels > 2 || s_oggRate <= 0 || size < 0 || (size > 0 && pcm == nullptr)) return false;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // The two -1 values leave the maximum and minimum bitrate unset, so only the nominal one steers
  // the encoder.
  if (vorbis_encode_init(&vi, channels, s_oggRate, -1, s_oggBitrate, -1) != 0) {
    vorbis_info_clear(&vi);
    return false;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_comment_add_tag(&vc, "OGG", "OGG");
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, OGG_STREAM_SERIAL);

  ogg_packet header;
  ogg_packet comment;
  ogg_packet code;
  // A Vorbis stream must begin with these three packets in this order.
  vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comment);
  ogg_stream_packetin(&os, &code);
  // Flushing forces out even a partly filled page, so the first audio packet starts on a fresh
  // page, as Vorbis in Ogg requires.
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) OggPutPage(out, page);

  const int32_t frameBytes = channels * 2;
  // The division drops an incomplete frame: 4099 stereo bytes give 1024 frames and leave 3 bytes
  // unused.
  const int32_t totalFrames = size / frameBytes;
  int32_t frame = 0;
  bool ended = false;
  std::vector<int16_t> piece;
  while (!ended) {
    const int32_t frames = std::min(OGG_ENCODE_FRAMES, totalFrames - frame);
    if (frames <= 0) {
      // Zero frames tells the library that the input is over, so it can mark the last packet as
      // the end of the stream. Empty input comes straight here.
      vorbis_analysis_wrote(&vd, 0);
    } else {
      piece.resize(static_cast<size_t>(frames) * channels);
      // Copying gives aligned 16-bit samples whatever the alignment of the byte pointer.
      std::memcpy(piece.data(), pcm + static_cast<int64_t>(frame) * frameBytes,
                  static_cast<size_t>(frames) * frameBytes);
      float** buffer = vorbis_analysis_buffer(&vd, OGG_ENCODE_FRAMES);
      for (int32_t i = 0; i < frames; ++i) {
        for (int32_t c = 0; c < channels; ++c) {
          // Maps -32768 to -1.0. The way back multiplies by 32767, so even without codec loss
          // 16384 becomes 0.5 and then 16383.
          buffer[c][i] = piece[static_cast<size_t>(i) * channels + c] * (1.0f / 32768.0f);
        }
      }
      vorbis_analysis_wrote(&vd, frames);
      frame += frames;
    }
    // One write can complete no block or several, so the library is drained before more input goes
    // in.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet) == 1) {
        ogg_stream_packetin(&os, &packet);
        while (!ended && ogg_stream_pageout(&os, &page) != 0) {
          OggPutPage(out, page);
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
    // The end was marked and the library has nothing more to give.
    if (frames <= 0 && !ended) {
      while (ogg_stream_flush(&os, &page) != 0) {
        OggPutPage(out, page);
        if (ogg_page_eos(&page)) ended = true;
      }
      // Set even if no page carried the end flag, so the outer loop is sure to stop.
      ended = true;
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return true;
}

int32_t DecodeOggVorbis(const uint8_t* data, int32_t size, IO_STREAM& out) {
  if (data == nullptr || size <= 0) return -1;
  ogg_sync_state oy;
  ogg_sync_init(&oy);
  int32_t position = 0;
  // Hands the next piece of input to the sync layer and returns its size, 0 once all is used:
  // 10000 bytes go in as 4096, 4096 and 1808.
  auto feed = [&]() {
    const int32_t n = std::min(OGG_FEED_SIZE, size - position);
    if (n <= 0) return 0;
    char* buffer = ogg_sync_buffer(&oy, OGG_FEED_SIZE);
    std::memcpy(buffer, data + position, static_cast<size_t>(n));
    ogg_sync_wrote(&oy, n);
    position += n;
    return n;
  };
  ogg_page page;
  // The first page starts the logical stream.
  int32_t found = 0;
  // Both "needs more data" (0) and "skipped bytes to find a page" (-1) lead to another feed, so
  // junk before the first page is passed over.
  while ((found = ogg_sync_pageout(&oy, &page)) != 1) {
    if (feed() == 0) {
      ogg_sync_clear(&oy);
      return -1;
    }
  }
  ogg_stream_state os;
  ogg_stream_init(&os, ogg_page_serialno(&page));
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_info_init(&vi);
  vorbis_comment_init(&vc);
  int32_t result = 0;
  int32_t headers = 0;
  // The page found above has already left the sync layer, so it must enter the stream before
  // another is asked for.
  bool havePage = true;
  ogg_packet packet;
  while (headers < 3 && result == 0) {
    if (havePage) {
      ogg_stream_pagein(&os, &page);
      havePage = false;
    }
    // Tries the cheapest source first: a packet already in the stream, then a page already in the
    // sync layer, then new input bytes.
    const int32_t got = ogg_stream_packetout(&os, &packet);
    if (got < 0) {
      result = OV_EBADHEADER;
    } else if (got == 1) {
      result = vorbis_synthesis_headerin(&vi, &vc, &packet);
      ++headers;
    } else if (ogg_sync_pageout(&oy, &page) == 1) {
      havePage = true;
    } else if (feed() == 0) {
      result = OV_EBADHEADER;
    }
  }
  // The synthesis states are not set up yet, so this exit clears only the other four.
  if (result != 0 || vi.channels < 1) {
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    ogg_stream_clear(&os);
    ogg_sync_clear(&oy);
    return result != 0 ? result : OV_EBADHEADER;
  }
  SetOggEncoderParameters(vi.channels, static_cast<int32_t>(vi.rate), static_cast<int32_t>(vi.bitrate_nominal));
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_synthesis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  std::vector<int16_t> scratch;
  bool ended = false;
  while (!ended) {
    const int32_t got = ogg_sync_pageout(&oy, &page);
    if (got == 0) {
      // Input that stops before the end-of-stream page is no error: the result is still 0 and the
      // samples decoded so far stay in out.
      if (feed() == 0) break;
      continue;
    }
    if (got < 0) continue;
    ogg_stream_pagein(&os, &page);
    while (true) {
      const int32_t p = ogg_stream_packetout(&os, &packet);
      if (p == 0) break;
      // A negative value reports a gap in the packets; decoding goes on with the next one.
      if (p < 0) continue;
      if (vorbis_synthesis(&vb, &packet) == 0) vorbis_synthesis_blockin(&vd, &vb);
      float** pcm = nullptr;
      int32_t frames = 0;
      while ((frames = vorbis_synthesis_pcmout(&vd, &pcm)) > 0) {
        OggWritePcm(out, pcm, vi.channels, frames, scratch);
        // Marks the frames as consumed; without it vorbis_synthesis_pcmout would offer the same
        // ones again and the loop would not end.
        vorbis_synthesis_read(&vd, frames);
      }
    }
    if (ogg_page_eos(&page)) ended = true;
  }
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  ogg_stream_clear(&os);
  ogg_sync_clear(&oy);
  return 0;
}

}  // namespace VYN::KCORE
