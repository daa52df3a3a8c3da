/*
 * Encodes sine tones to Ogg Vorbis, decodes them again and checks the stream's layout, the PCM and
 * how broken data is handled. The encoder takes its channels, rate and bit rate from shared
 * parameters, which have to be set before encoding and which decoding overwrites with those of the
 * stream. Decoding is tested in one call and in steps: SetSource, Start, DecodeBuffer until it
 * returns true, then Finish. Both ways must give the same bytes. The last test checks the decoded
 * size computed from a sound's header.
 */
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KernelCore/Sources/Sound/SoundDataAbc.h"
#include "KernelCore/Sources/Sound/SoundDecoder.h"
#include "KernelCore/Sources/Sound/SoundOgg.h"
#include "KernelCore/Sources/Stream/MemStream.h"

using namespace VYN;
using namespace VYN::KCORE;

namespace {

std::vector<int16_t> Tone(int32_t channels, int32_t rate, double seconds) {
  const int32_t frames = static_cast<int32_t>(seconds * rate);
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
  for (int32_t i = 0; i < frames; ++i) {
    for (int32_t c = 0; c < channels; ++c) {
      // Each channel has its own pitch, 440 Hz and then 880 Hz, so swapped or mixed channels would
      // spoil the correlation with the source.
      pcm[static_cast<size_t>(i) * channels + c] =
          static_cast<int16_t>(12000.0 * std::sin(2 * M_PI * (440.0 * (c + 1)) * i / rate));
    }
  }
  return pcm;
}

std::vector<uint8_t> EncodeTone(int32_t channels, int32_t rate, double seconds, int32_t bitrate = 128000) {
  const std::vector<int16_t> pcm = Tone(channels, rate, seconds);
  // EncodeOggVorbis receives bytes and a length and nothing about their format, so the parameters
  // must be set first.
  SetOggEncoderParameters(channels, rate, bitrate);
  MEM_STREAM out;
  EXPECT_TRUE(EncodeOggVorbis(reinterpret_cast<const uint8_t*>(pcm.data()), static_cast<int32_t>(pcm.size() * 2), out));
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

std::vector<int16_t> AsSamples(MEM_STREAM& stream) {
  std::vector<int16_t> samples(static_cast<size_t>(stream.GetSize()) / 2);
  if (!samples.empty()) std::memcpy(samples.data(), stream.GetBuffer(), samples.size() * 2);
  return samples;
}

// Correlation of the decoded samples with the source (1 = the same shape).
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  // Compares the common length only, so callers check the sizes separately. The result is
  // normalized and ignores a change in loudness; a silent input gives 0 instead of a division by
  // zero.
  const size_t n = std::min(a.size(), b.size());
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

TEST(SoundOgg, EveryPageHasSerial666AndTheCommentIsOggOgg) {
  const std::vector<uint8_t> bytes = EncodeTone(2, 44100, 1.0);
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  ogg_page page;
  ogg_stream_state stream;
  // The stream must be opened with the serial number of the pages, since libogg refuses pages that
  // carry another.
  ogg_stream_init(&stream, OGG_STREAM_SERIAL);
  vorbis_info info;
  vorbis_comment comment;
  vorbis_info_init(&info);
  vorbis_comment_init(&comment);
  int32_t pages = 0;
  int32_t headers = 0;
  bool eos = false;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    ++pages;
    EXPECT_EQ(ogg_page_serialno(&page), 666);
    eos = eos || ogg_page_eos(&page);
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    // A Vorbis stream begins with three header packets: identification, comment and setup. Reading
    // stops after them, because the packets that follow are audio and vorbis_synthesis_headerin
    // would reject them.
    while (headers < 3 && ogg_stream_packetout(&stream, &packet) == 1) {
      EXPECT_EQ(vorbis_synthesis_headerin(&info, &comment, &packet), 0);
      ++headers;
    }
  }
  EXPECT_GT(pages, 3);
  EXPECT_TRUE(eos);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.rate, 44100);
  EXPECT_EQ(info.bitrate_nominal, 128000);
  ASSERT_EQ(comment.comments, 1);
  EXPECT_STREQ(comment.user_comments[0], "OGG=OGG");
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
}

TEST(SoundOgg, EncodedSoundsDecodeBackWholeAndStepByStep) {
  for (int32_t channels : {1, 2}) {
    const std::vector<int16_t> source = Tone(channels, 22050, 1.5);
    const std::vector<uint8_t> bytes = EncodeTone(channels, 22050, 1.5, 64000);
    MEM_STREAM whole;
    // Zeroed first, so the values read back below can only come from the decoded stream.
    SetOggEncoderParameters(0, 0, 0);
    ASSERT_EQ(DecodeOggVorbis(bytes.data(), static_cast<int32_t>(bytes.size()), whole), 0);
    int32_t c = 0, r = 0, b = 0;
    GetOggEncoderParameters(c, r, b);
    EXPECT_EQ(c, channels);
    EXPECT_EQ(r, 22050);
    EXPECT_EQ(b, 64000);
    const std::vector<int16_t> decoded = AsSamples(whole);
    // The sizes match exactly although Vorbis works in blocks: the padding after the last sample
    // is cut off. The samples themselves are merely close, as the coding is lossy.
    EXPECT_EQ(decoded.size(), source.size()) << channels;
    EXPECT_GT(Correlation(decoded, source), 0.95);

    SOUND_DECODER_OGG stepper(static_cast<int32_t>(source.size() * 2));
    stepper.SetSource(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(stepper.Start());
    // A write holds 4096 samples over all channels, so 4096 frames in mono and 2048 in stereo.
    EXPECT_EQ(stepper.GetFramesPerWrite(), 4096 / channels);
    // Starts at 1 to count the final call, the one that returns true and ends the loop.
    int32_t steps = 1;
    while (!stepper.DecodeBuffer()) ++steps;
    stepper.Finish();
    EXPECT_GE(steps, static_cast<int32_t>(bytes.size() / 4096) - 1);
    ASSERT_EQ(stepper.GetOutputSize(), whole.GetSize());
    EXPECT_EQ(std::memcmp(stepper.GetOutputData(), whole.GetBuffer(), static_cast<size_t>(whole.GetSize())), 0);
  }
}

TEST(SoundOgg, FeedsTheInputInChunksOf4096) {
  std::vector<uint8_t> bytes = EncodeTone(2, 44100, 3.0);
  ASSERT_GT(bytes.size(), 10000u);
  bytes.resize(10000);  // the tail has no end-of-stream page
  SOUND_DECODER_OGG decoder(1 << 20);
  decoder.SetSource(bytes.data(), 10000);
  ASSERT_TRUE(decoder.Start());
  const int32_t afterStart = decoder.GetRemainingInput();
  // Start reads chunks until it has the three headers, which takes one or two, leaving 5904 or
  // 1808 of the 10000 bytes.
  EXPECT_TRUE(afterStart == 10000 - 4096 || afterStart == 10000 - 8192) << afterStart;
  std::vector<int32_t> remaining;
  while (!decoder.DecodeBuffer()) remaining.push_back(decoder.GetRemainingInput());
  EXPECT_EQ(decoder.GetRemainingInput(), 0);
  ASSERT_FALSE(remaining.empty());
  // The input is used up before the end is reported: the last step that returned false already had
  // nothing left. A stream cut off without its last page must still finish and keep what it
  // decoded.
  EXPECT_EQ(remaining.back(), 0);
  EXPECT_GT(decoder.GetOutputSize(), 0);
  decoder.Finish();
}

TEST(SoundOgg, DataWithoutAPageOrHeadersDoesNotStart) {
  std::vector<uint8_t> bytes = EncodeTone(1, 22050, 0.5, 48000);
  ASSERT_GT(bytes.size(), 200u);
  struct CASE {
    const char* what;
    std::vector<uint8_t> data;
  };
  std::vector<uint8_t> noPage(5000, 'x');
  // The first page is 58 bytes long: 27 of page header, 1 for the segment table and 30 for the
  // identification packet. The other two headers are missing.
  std::vector<uint8_t> firstPageOnly(bytes.begin(), bytes.begin() + 58);
  std::vector<uint8_t> broken = bytes;
  // The damage starts past the first page, so that page still reads well and it is the headers
  // after it that are lost.
  for (size_t i = 60; i < 200 && i < broken.size(); ++i) broken[i] ^= 0x5A;
  for (const CASE& c : {CASE{"no page", noPage}, CASE{"headers missing", firstPageOnly}, CASE{"broken", broken}}) {
    SOUND_DECODER_OGG decoder(1000);
    decoder.SetSource(c.data.data(), static_cast<int32_t>(c.data.size()));
    EXPECT_FALSE(decoder.Start()) << c.what;
    // Finish is called after a failed Start as well.
    decoder.Finish();
    MEM_STREAM out;
    EXPECT_NE(DecodeOggVorbis(c.data.data(), static_cast<int32_t>(c.data.size()), out), 0) << c.what;
  }
}

TEST(SoundOgg, FloatSamplesBecomeTruncatedClampedShorts) {
  EXPECT_EQ(OggSampleToPcm(1.0f), 32767);
  EXPECT_EQ(OggSampleToPcm(-1.0f), -32767);
  EXPECT_EQ(OggSampleToPcm(2.0f), 32767);
  EXPECT_EQ(OggSampleToPcm(-2.0f), -32768);
  // The scale is 32767 and the fraction is cut towards zero: 0.5 gives 16383.5 and then 16383, and
  // -0.5 gives -16383. That is why -1.0 gives -32767, and -32768 is reached only by clamping.
  EXPECT_EQ(OggSampleToPcm(0.5f), 16383);
  EXPECT_EQ(OggSampleToPcm(-0.5f), -16383);
}

TEST(SoundSizes, DecodedSizeOfAPartition) {
  struct CASE {
    int32_t kind;
    bool stereo;
    int32_t rate;
    int32_t bits;
    float seconds;
    bool native;
    int32_t size;
  };
  // The first case is 1.5 s * 44100 * 2 channels * 2 bytes = 264600. Kind 3 counts as 16-bit PCM
  // unless it is kept native; then each 64 samples take 36 bytes per channel, so 22050 * 36 / 64 =
  // 12403.1 is cut to 12403, and stereo to 24806. Kinds 2 and 7, a zero rate and a negative length
  // give 0.
  const CASE cases[] = {
      {0, true, 44100, 16, 1.5f, false, 264600}, {0, false, 22050, 8, 2.0f, false, 44100},
      {1, true, 44100, 16, 1.0f, false, 176400}, {3, true, 22050, 16, 1.0f, false, 88200},
      {3, true, 22050, 16, 1.0f, true, 24806},   {3, false, 22050, 16, 1.0f, true, 12403},
      {2, true, 22050, 16, 1.0f, false, 0},      {7, true, 22050, 16, 1.0f, false, 0},
      {0, true, 0, 16, 1.0f, false, 0},          {0, true, 44100, 16, -1.0f, false, 0},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(SOUND_DATA_ABC::ComputeDecodedSize(c.kind, c.stereo, c.rate, c.bits, c.seconds, c.native), c.size)
        << c.kind << " " << c.rate << " " << c.seconds;
  }
}

}  // namespace
