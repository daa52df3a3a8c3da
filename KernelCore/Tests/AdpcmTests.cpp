/*
 * Checks the ADPCM converter and the stepwise sound decoder on blocks of 64 samples a channel. The
 * helpers build a format, synthesise a signal and run it through an encoder or a decoder, so the
 * tests can compare plain vectors. Expected values come from hand-computed sizes and steps, from a
 * replay of the per-sample encoding routine, and from FFmpeg decoding the same blocks. The sizes
 * rest on 36 bytes per channel and block: a 4-byte header with the first sample and the step
 * index, then 32 bytes of 4-bit codes.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "KernelCore/Sources/Sound/AdpcmConverter.h"
#include "KernelCore/Sources/Sound/SoundDecoder.h"
#include "KernelCore/Sources/Stream/MemStream.h"

using namespace VYN;
using namespace VYN::KCORE;

namespace {

ADPCM_WAVE_FORMAT AdpcmFormat(int32_t channels, int32_t rate = 22050) {
  ADPCM_WAVE_FORMAT f{};
  ADPCM_CONVERTER::BuildAdpcmFormat(f, channels, rate, 64);
  return f;
}

// Interleaved 16-bit test signal: two sines and a step, per channel.
std::vector<int16_t> AdpcmSignal(int32_t channels, int32_t frames, int32_t seed) {
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
  for (int32_t i = 0; i < frames; ++i) {
    for (int32_t c = 0; c < channels; ++c) {
      const double t = i / 22050.0;
      // The peaks add up to at most 9000 + 4000 + 6000 = 19000, so the cast to 16 bits cannot
      // overflow. The last term jumps by 12000 every 300 frames, which forces the step index to
      // climb quickly.
      double v = 9000.0 * std::sin(2 * M_PI * (220.0 + 110.0 * c + seed) * t) +
                 4000.0 * std::sin(2 * M_PI * 3100.0 * t + c) + ((i / 300) % 2 ? 6000.0 : -6000.0);
      pcm[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(v);
    }
  }
  return pcm;
}

// Encodes whole blocks; samples beyond the last full block are left out by the division. Standard
// output is captured because encoding prints, and GoogleTest allows one capture at a time, so this
// must not be called while a test holds its own.
std::vector<uint8_t> AdpcmEncode(int32_t channels, const std::vector<int16_t>& pcm, int32_t mode) {
  ADPCM_CONVERTER encoder;
  EXPECT_TRUE(encoder.Open(AdpcmFormat(channels), mode));
  const int32_t blocks = static_cast<int32_t>(pcm.size()) / (64 * channels);
  std::vector<uint8_t> out(static_cast<size_t>(blocks) * 36 * channels, 0xEE);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(encoder.Convert(reinterpret_cast<const uint8_t*>(pcm.data()), out.data(), blocks));
  testing::internal::GetCapturedStdout();
  return out;
}

// The converter's result reaches the caller through ok; without that pointer a failed decode goes
// unnoticed here.
std::vector<int16_t> AdpcmDecode(int32_t channels, const std::vector<uint8_t>& adpcm, bool* ok = nullptr) {
  ADPCM_CONVERTER decoder;
  EXPECT_TRUE(decoder.Open(AdpcmFormat(channels), ADPCM_CONVERTER::MODE_DECODE));
  const int32_t blocks = static_cast<int32_t>(adpcm.size()) / (36 * channels);
  std::vector<int16_t> pcm(static_cast<size_t>(blocks) * 64 * channels);
  const bool result = decoder.Convert(adpcm.data(), reinterpret_cast<uint8_t*>(pcm.data()), blocks);
  if (ok != nullptr) *ok = result;
  return pcm;
}

TEST(Adpcm, BlockAlignAndFormatChecks) {
  EXPECT_EQ(ADPCM_CONVERTER::ComputeBlockAlign(1, 64), 36);
  EXPECT_EQ(ADPCM_CONVERTER::ComputeBlockAlign(2, 64), 72);
  const ADPCM_WAVE_FORMAT mono = AdpcmFormat(1, 22050);
  // The integer division truncates: 793800 / 64 gives 12403.
  EXPECT_EQ(mono.avgBytesPerSec, 36u * 22050u / 64u);
  ADPCM_CONVERTER converter;
  EXPECT_TRUE(converter.Open(mono, 0));
  struct CASE {
    const char* what;
    void (*spoil)(ADPCM_WAVE_FORMAT&);
  };
  // Every case spoils one field of an otherwise accepted format, so a refusal can be traced to
  // that field.
  const CASE refused[] = {
      {"72 for mono", [](ADPCM_WAVE_FORMAT& f) { f.blockAlign = 72; }},
      {"tag", [](ADPCM_WAVE_FORMAT& f) { f.formatTag = 2; }},
      {"extra", [](ADPCM_WAVE_FORMAT& f) { f.extraSize = 0; }},
      {"channels", [](ADPCM_WAVE_FORMAT& f) { f.channels = 3; }},
      {"bits", [](ADPCM_WAVE_FORMAT& f) { f.bitsPerSample = 8; }},
  };
  // The converter was opened successfully before the loop. A refused Open must therefore also end
  // that earlier state, or Convert would still run with the old format.
  for (const CASE& c : refused) {
    ADPCM_WAVE_FORMAT f = mono;
    c.spoil(f);
    EXPECT_FALSE(converter.Open(f, 0)) << c.what;
    uint8_t in[36] = {};
    uint8_t out[128];
    EXPECT_FALSE(converter.Convert(in, out, 1)) << c.what;
  }
  PCM_WAVE_FORMAT pcm{};
  // Two channels of 2 bytes make a 4-byte frame, and 4 x 44100 = 176400 bytes a second.
  ADPCM_CONVERTER::BuildPcmFormat(pcm, 2, 44100);
  EXPECT_EQ(pcm.blockAlign, 4);
  EXPECT_EQ(pcm.avgBytesPerSec, 176400u);
  EXPECT_TRUE(ADPCM_CONVERTER::IsValidPcmFormat(pcm));
}

// A zero code still adds an eighth of the step, and lowers the index by one. From index 10 the
// additions are 2, 2, 2, then seven times 1, then 0 once the step is 7, so the samples climb from
// -100 to -87 and stay there.
TEST(Adpcm, ZeroCodesDriftUpwardAsTheIndexFalls) {
  std::vector<uint8_t> block(36, 0);
  const int16_t first = -100;
  std::memcpy(block.data(), &first, 2);
  block[2] = 10;  // step 19
  const std::vector<int16_t> pcm = AdpcmDecode(1, block);
  ASSERT_EQ(pcm.size(), 64u);
  EXPECT_EQ(pcm[0], -100);
  int32_t predictor = -100;
  int32_t index = 10;
  const int32_t steps[] = {7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19};
  for (int32_t i = 1; i < 64; ++i) {
    // The step is taken at the old index before the index moves; swapping these two lines would
    // shift the whole expected series.
    predictor += steps[index] >> 3;
    index = index > 0 ? index - 1 : 0;
    EXPECT_EQ(pcm[static_cast<size_t>(i)], predictor) << i;
  }
}

// The bad index sits in the second block's header, behind a valid first block. Index 88 is the
// highest one accepted. The flag starts as the opposite of each expected result, so a decode that
// left it unset would be noticed.
TEST(Adpcm, AStepIndexAbove88FailsTheDecode) {
  std::vector<uint8_t> blocks(72, 0);
  blocks[36 + 2] = 89;
  bool ok = true;
  AdpcmDecode(1, blocks, &ok);
  EXPECT_FALSE(ok);
  blocks[36 + 2] = 88;
  AdpcmDecode(1, blocks, &ok);
  EXPECT_TRUE(ok);
}

TEST(Adpcm, EncodingReproducesTheEncodersOwnPredictorsAndHeaders) {
  for (int32_t channels : {1, 2}) {
    const std::vector<int16_t> source = AdpcmSignal(channels, 64 * 20, channels);
    const std::vector<uint8_t> adpcm = AdpcmEncode(channels, source, ADPCM_CONVERTER::MODE_ENCODE);
    const std::vector<int16_t> decoded = AdpcmDecode(channels, adpcm);
    // Replay the encoder sample by sample.
    int32_t index[2] = {0, 0};
    // The step index runs on from block to block, while the predictor restarts at each block's
    // first source sample. That is why index lives outside this loop and predictor inside it. For
    // block 1, channel 1 of a stereo signal, the first sample is at 64 x 2 + 1 = 129 and its index
    // byte at 72 + 4 + 2 = 78.
    for (int32_t b = 0; b < 20; ++b) {
      for (int32_t c = 0; c < channels; ++c) {
        const size_t at = static_cast<size_t>(b) * 64 * channels + c;
        EXPECT_EQ(decoded[at], source[at]) << "header sample";
        EXPECT_EQ(adpcm[static_cast<size_t>(b) * 36 * channels + 4 * c + 2], index[c]);
        int32_t predictor = source[at];
        for (int32_t i = 1; i < 64; ++i) {
          // EncodeSample updates predictor and index in place; the predictor it leaves is the
          // value a decoder must arrive at.
          ADPCM_CONVERTER::EncodeSample(source[at + static_cast<size_t>(i) * channels], predictor, index[c]);
          ASSERT_EQ(decoded[at + static_cast<size_t>(i) * channels], predictor) << b << " " << i;
        }
      }
    }
    double error = 0;
    for (size_t i = 0; i < source.size(); ++i) error += std::fabs(decoded[i] - source[i]);
    EXPECT_LT(error / source.size(), 600.0) << channels;
  }
}

TEST(Adpcm, EncodingModesPrintTheirTexts) {
  const std::vector<int16_t> source = AdpcmSignal(2, 64 * 6, 7);
  struct CASE {
    int32_t mode;
    std::vector<std::string> texts;
  };
  const CASE cases[] = {
      {1, {"Using normal encoding...\n", "Difference between original and decoded streams: 0x"}},
      {2, {"Using whole file encoding...\n", "Difference between original and decoded streams: 0x", "Step index chosen: "}},
      {3, {"Using per-block encoding\n\n", "Difference between original and decoded streams: 0x"}},
  };
  for (const CASE& c : cases) {
    ADPCM_CONVERTER encoder;
    ASSERT_TRUE(encoder.Open(AdpcmFormat(2), c.mode));
    std::vector<uint8_t> out(6 * 72);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(encoder.Convert(reinterpret_cast<const uint8_t*>(source.data()), out.data(), 6));
    const std::string printed = testing::internal::GetCapturedStdout();
    // The texts are searched for as parts of the output, so other printed lines and the varying
    // numbers after them do not matter.
    for (const std::string& text : c.texts) EXPECT_NE(printed.find(text), std::string::npos) << c.mode << printed;
    bool ok = false;
    AdpcmDecode(2, out, &ok);
    EXPECT_TRUE(ok);
  }
  // Searching never does worse than the normal encoding.
  auto error = [&](const std::vector<uint8_t>& adpcm) {
    const std::vector<int16_t> d = AdpcmDecode(2, adpcm);
    double e = 0;
    // The cast to double comes before the multiplication because a difference of up to 65535,
    // squared, would overflow 32 bits.
    for (size_t i = 0; i < d.size(); ++i) e += double(d[i] - source[i]) * (d[i] - source[i]);
    return e;
  };
  EXPECT_LE(error(AdpcmEncode(2, source, 3)), error(AdpcmEncode(2, source, 1)));
}

// FFmpeg's adpcm_ima_wav decodes 65 samples from a 36-byte block (the last
// nibble too); the first 64 are the block's samples. FFmpeg computes a code's
// difference as ((2 x magnitude + 1) x step) >> 3 where this decoder adds the
// shifted steps, so each code may differ by 0 to 2 (never in the other
// direction: a positive code adds up to 2 more, a negative one takes up to 2
// more away); so from one sample to the next the difference moves by 0 to 2
// the way the code's sign points, except where either decoder clamps. Layout
// faults (nibble order, channel groups, headers) break that at once.
std::vector<std::vector<int16_t>> DecodeWithFfmpeg(int32_t channels, const std::vector<uint8_t>& adpcm) {
  // An empty result means that the codec is missing or would not open; the calling test notices
  // this by its block count.
  std::vector<std::vector<int16_t>> blocks;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_WAV);
  if (codec == nullptr) return blocks;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  av_channel_layout_default(&context->ch_layout, channels);
  context->sample_rate = 22050;
  context->block_align = 36 * channels;
  context->bits_per_coded_sample = 4;
  if (avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return blocks;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const int32_t align = 36 * channels;
  // One block goes into each packet, so each decoded frame can be matched to its block by
  // position. A partial block at the end is not sent.
  for (size_t at = 0; at + align <= adpcm.size(); at += align) {
    av_new_packet(packet, align);
    std::memcpy(packet->data, adpcm.data() + at, static_cast<size_t>(align));
    avcodec_send_packet(context, packet);
    // The codec context keeps its own reference to the sent data, so the packet can be released
    // and reused for the next block.
    av_packet_unref(packet);
    while (avcodec_receive_frame(context, frame) == 0) {
      std::vector<int16_t> samples;
      for (int32_t i = 0; i < frame->nb_samples; ++i) {
        for (int32_t c = 0; c < channels; ++c) {
          const auto* plane = reinterpret_cast<const int16_t*>(
              context->sample_fmt == AV_SAMPLE_FMT_S16P ? frame->extended_data[c] : frame->extended_data[0]);
          // Planar output has one array per channel, interleaved output a single shared one; both
          // end up interleaved, like the converter's own samples.
          samples.push_back(context->sample_fmt == AV_SAMPLE_FMT_S16P ? plane[i] : plane[i * channels + c]);
        }
      }
      blocks.push_back(std::move(samples));
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return blocks;
}

TEST(Adpcm, DecodingMatchesFfmpegOnTheFirst64SamplesOfEachBlock) {
  for (int32_t channels : {1, 2}) {
    const std::vector<int16_t> source = AdpcmSignal(channels, 64 * 12, 3);
    std::vector<uint8_t> adpcm = AdpcmEncode(channels, source, ADPCM_CONVERTER::MODE_ENCODE_WHOLE);
    // A block of arbitrary codes and a high step index as well.
    for (size_t i = 0; i < static_cast<size_t>(36 * channels); ++i) adpcm[i] = static_cast<uint8_t>(i * 37 + 11);
    // The pattern also ran over the headers, where it could give an index above 88: in stereo,
    // byte 6 would be 6 x 37 + 11 = 233 and the decode would fail. Valid indexes of 60 and 61
    // replace it.
    for (int32_t c = 0; c < channels; ++c) {
      adpcm[static_cast<size_t>(4 * c + 2)] = static_cast<uint8_t>(60 + c);
      adpcm[static_cast<size_t>(4 * c + 3)] = 0;
    }
    const std::vector<int16_t> ours = AdpcmDecode(channels, adpcm);
    const auto theirs = DecodeWithFfmpeg(channels, adpcm);
    ASSERT_EQ(theirs.size(), 12u) << "FFmpeg decoded no frames";
    const size_t align = static_cast<size_t>(36 * channels);
    for (size_t b = 0; b < theirs.size(); ++b) {
      ASSERT_GE(theirs[b].size(), static_cast<size_t>(64 * channels));
      for (int32_t c = 0; c < channels; ++c) {
        auto at = [&](const std::vector<int16_t>& samples, size_t base, int32_t frame) {
          return static_cast<int32_t>(samples[base + static_cast<size_t>(frame * channels + c)]);
        };
        int32_t previous = 0;
        for (int32_t frame = 0; frame < 64; ++frame) {
          SCOPED_TRACE(testing::Message() << "channels " << channels << " block " << b << " channel " << c
                                          << " sample " << frame);
          const int32_t mine = at(ours, b * 64 * channels, frame);
          const int32_t theirsNow = at(theirs[b], 0, frame);
          const int32_t difference = theirsNow - mine;
          if (frame == 0) {
            ASSERT_EQ(difference, 0);  // the header's sample
          } else {
            // The code that made this sample: groups of 4 bytes a channel,
            // low nibble first.
            const size_t code = static_cast<size_t>(frame - 1);
            // For stereo, channel 1, sample 10, the code is number 9: 8 header bytes, 8 for the
            // first group of both channels, 4 for channel 0's share and 0 within the group give
            // byte 20. The code is odd, so it is the high nibble.
            const uint8_t byte = adpcm[b * align + static_cast<size_t>(4 * channels) + code / 8 * 4 * channels +
                                       static_cast<size_t>(4 * c) + code % 8 / 2];
            const bool negative = ((code % 2 == 0 ? byte : byte >> 4) & 0x8) != 0;
            const bool clamped = mine <= -32768 || mine >= 32767 || theirsNow <= -32768 || theirsNow >= 32767;
            if (!clamped) {
              // With step 7 and magnitude 7, FFmpeg gets (15 x 7) >> 3 = 13 and the shifted steps
              // 0 + 7 + 3 + 1 = 11, a gap of 2.
              ASSERT_GE(difference - previous, negative ? -2 : 0);
              ASSERT_LE(difference - previous, negative ? 0 : 2);
            }
          }
          // This is updated for clamped samples too, so the next comparison starts from the gap
          // that clamping left.
          previous = difference;
        }
      }
    }
  }
}

TEST(AdpcmDecoder, StepsBy3600BytesAndDropsAPartialBlock) {
  struct CASE {
    int32_t channels;
    int32_t bytes;
    std::vector<int32_t> outputAfterSteps;
  };
  // A mono block of 36 bytes yields 128 bytes of samples, a stereo block of 72 yields 256. Of 3700
  // mono bytes, the first step takes 100 blocks; the remaining 100 bytes hold 2 more, and 28 bytes
  // are dropped. In stereo, 50 blocks are followed by 3, and 10 bytes are dropped.
  const CASE cases[] = {{1, 3700, {100 * 128, 102 * 128}}, {2, 3600 + 72 * 3 + 10, {50 * 256, 53 * 256}}};
  for (const CASE& c : cases) {
    std::vector<uint8_t> data(static_cast<size_t>(c.bytes), 0);
    SOUND_DECODER_ADPCM decoder(1000);
    decoder.SetFormat(c.channels, 22050);
    decoder.SetSource(data.data(), c.bytes);
    ASSERT_TRUE(decoder.Start());
    EXPECT_EQ(decoder.GetChunkSize(), 3600);
    // DecodeBuffer answers false while data remains and true once the decode has ended.
    EXPECT_FALSE(decoder.DecodeBuffer());
    EXPECT_EQ(decoder.GetOutputSize(), c.outputAfterSteps[0]);
    EXPECT_TRUE(decoder.DecodeBuffer());
    EXPECT_EQ(decoder.GetOutputSize(), c.outputAfterSteps[1]);
    decoder.Finish();
  }
  SOUND_DECODER_ADPCM refused(0);
  refused.SetFormat(3, 22050);
  // The unsupported channel count is turned down by Start; SetFormat returns nothing that is
  // checked here.
  EXPECT_FALSE(refused.Start());
}

TEST(AdpcmDecoder, ABadBlockEndsTheDecodeWithWhatWasProduced) {
  std::vector<uint8_t> data(36 * 150, 0);
  // Block 120 falls in the second step, which covers blocks 100 to 149. The 20 good blocks ahead
  // of it in that step do not count either, so the output stays at the first step's 100 blocks.
  // DecodeBuffer answers true here as well, so its result alone does not tell a bad block from a
  // normal end.
  data[36 * 120 + 2] = 200;
  SOUND_DECODER_ADPCM decoder(0);
  decoder.SetFormat(1, 22050);
  decoder.SetSource(data.data(), static_cast<int32_t>(data.size()));
  ASSERT_TRUE(decoder.Start());
  EXPECT_FALSE(decoder.DecodeBuffer());
  EXPECT_TRUE(decoder.DecodeBuffer());
  EXPECT_EQ(decoder.GetOutputSize(), 100 * 128);
}

}  // namespace
