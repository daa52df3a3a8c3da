/*
 * Encodes generated pictures and an optional square wave into a video file in one pass.
 * WriteTestVideo sets up the container, then the encoders and their streams, opens the file and
 * writes the header. For each frame it sends the picture and its share of the sound, and
 * WritePackets drains the encoder after each send. Flushing the encoders and writing the trailer
 * come last. A failure clears ok, which skips the remaining steps, and one clean-up at the end
 * serves success and failure alike.
 */
#include "TestKit/Sources/VideoFileWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace VYN::TEST {

namespace {

std::string VideoWriterError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// The encoder's packets to the file.
int WritePackets(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, AVPacket* packet) {
  int code = 0;
  // Runs until the encoder has nothing more to give: EAGAIN means it wants another frame,
  // AVERROR_EOF that a flush is complete, and both count as success below.
  while ((code = avcodec_receive_packet(codec, packet)) == 0) {
    // The muxer may have changed the stream's time base when the header was written. A time of 1
    // in units of 1/25 s becomes 40 in units of 1/1000 s.
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    code = av_interleaved_write_frame(format, packet);
    if (code < 0) return code;
  }
  return code == AVERROR(EAGAIN) || code == AVERROR_EOF ? 0 : code;
}

}  // namespace

uint32_t VideoTestPixel(int32_t frame, int32_t x, int32_t y) {
  // Each channel wraps at 256. Frame 1, x 2, y 3 gives b = 14 + 13 = 27, g = 15 + 3 = 18 and r = 5
  // + 29 = 34, packed as 0xFF22121B.
  const uint32_t b = uint32_t(x * 7 + frame * 13) & 0xFF;
  const uint32_t g = uint32_t(y * 5 + frame * 3) & 0xFF;
  const uint32_t r = uint32_t(x + y + frame * 29) & 0xFF;
  return b | (g << 8) | (r << 16) | 0xFF000000u;
}

bool WriteTestVideo(const std::string& path, const TEST_VIDEO_SHAPE& shape, std::string* error) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  int code = avformat_alloc_output_context2(&format, nullptr, "matroska", path.c_str());
  std::string why;
  auto check = [&](int result, const char* what) {
    if (result < 0 && why.empty()) why = std::string(what) + ": " + VideoWriterError(result);
    return result >= 0;
  };
  bool ok = check(code, "output");
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  if (ok) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    video = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    videoStream = avformat_new_stream(format, nullptr);
    ok = video != nullptr && videoStream != nullptr;
    if (!ok) why = "no FFV1 encoder";
    if (ok) {
      video->width = shape.width;
      video->height = shape.height;
      video->pix_fmt = AV_PIX_FMT_RGB32;
      video->time_base = AVRational{1, shape.frameRate};
      video->framerate = AVRational{shape.frameRate, 1};
      // Must be set before the encoder is opened, as it makes the encoder put its global header in
      // the extradata, from where it reaches the container.
      if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      ok = check(avcodec_open2(video, codec, nullptr), "FFV1") &&
           check(avcodec_parameters_from_context(videoStream->codecpar, video), "parameters");
      videoStream->time_base = video->time_base;
      videoStream->avg_frame_rate = video->framerate;
    }
  }
  const int rate = 8000;
  // Whole samples: 320 at 25 frames a second, but 266 at 30, where the sound ends slightly before
  // the picture. frameRate must not be zero, even without sound.
  const int samplesPerFrame = rate / shape.frameRate;
  if (ok && shape.sound) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    audio = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    audioStream = avformat_new_stream(format, nullptr);
    ok = audio != nullptr && audioStream != nullptr;
    if (!ok) why = "no PCM encoder";
    if (ok) {
      audio->sample_fmt = AV_SAMPLE_FMT_S16;
      audio->sample_rate = rate;
      AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
      av_channel_layout_copy(&audio->ch_layout, &mono);
      audio->time_base = AVRational{1, rate};
      ok = check(avcodec_open2(audio, codec, nullptr), "PCM") &&
           check(avcodec_parameters_from_context(audioStream->codecpar, audio), "parameters");
      audioStream->time_base = audio->time_base;
    }
  }
  if (ok && !(format->oformat->flags & AVFMT_NOFILE)) ok = check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), "open");
  if (ok) ok = check(avformat_write_header(format, nullptr), "header");
  for (int32_t f = 0; ok && f < shape.frames; ++f) {
    // The encoder may still hold the last buffer, so each frame is given a new one.
    av_frame_unref(frame);
    frame->format = AV_PIX_FMT_RGB32;
    frame->width = shape.width;
    frame->height = shape.height;
    ok = check(av_frame_get_buffer(frame, 0), "frame");
    for (int32_t y = 0; ok && y < shape.height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(frame->data[0] + size_t(y) * size_t(frame->linesize[0]));
      for (int32_t x = 0; x < shape.width; ++x) row[x] = VideoTestPixel(f, x, y);
    }
    frame->pts = f;
    if (ok) ok = check(avcodec_send_frame(video, frame), "encode") && check(WritePackets(format, video, videoStream, packet), "write");
    if (ok && audio != nullptr) {
      av_frame_unref(frame);
      frame->format = AV_SAMPLE_FMT_S16;
      frame->sample_rate = rate;
      frame->nb_samples = samplesPerFrame;
      AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
      av_channel_layout_copy(&frame->ch_layout, &mono);
      ok = check(av_frame_get_buffer(frame, 0), "samples");
      auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
      // The sign changes after 10 samples, a 400 Hz wave at 8000 samples a second. Counting from
      // the start of the video keeps the wave unbroken across frames.
      for (int i = 0; ok && i < samplesPerFrame; ++i) samples[i] = ((f * samplesPerFrame + i) / 10) % 2 ? 12000 : -12000;
      // Counted in samples, the audio time base: at 25 frames a second, frame 2 starts at 640.
      frame->pts = int64_t(f) * samplesPerFrame;
      if (ok) ok = check(avcodec_send_frame(audio, frame), "encode") && check(WritePackets(format, audio, audioStream, packet), "write");
    }
  }
  // A null frame tells the encoder that no more input follows, so that it gives up the packets it
  // still holds.
  if (ok) ok = check(avcodec_send_frame(video, nullptr), "flush") && check(WritePackets(format, video, videoStream, packet), "write");
  if (ok && audio != nullptr)
    ok = check(avcodec_send_frame(audio, nullptr), "flush") && check(WritePackets(format, audio, audioStream, packet), "write");
  if (ok) ok = check(av_write_trailer(format), "trailer");
  // avformat_free_context does not close the file, so this must come before it.
  if (format != nullptr && format->pb != nullptr && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&video);
  avcodec_free_context(&audio);
  avformat_free_context(format);
  if (!ok && error != nullptr) *error = why.empty() ? "cannot write the video" : why;
  return ok;
}

}  // namespace VYN::TEST
