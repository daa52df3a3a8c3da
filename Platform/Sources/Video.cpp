/*
 * Plays a video file through FFmpeg, loading its libraries when the first video is opened. Opening
 * counts the frames, decodes the whole sound track into one buffer, then starts a clock and the
 * sound together. From there the caller drives the pictures: IsFrameDue compares the frame number
 * with the clock, DecodeFrame produces a picture, CopyToBuffer converts it and NextFrame moves the
 * number on. One demuxer and one packet serve counting, sound and pictures alike, so a full pass
 * over the file ends in Rewind. Timing comes from the clock alone; the sound's position is not
 * consulted.
 */
#include "Platform/Sources/Video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Sources/Audio.h"
#include "Platform/Sources/Process.h"

namespace VYN::PLATFORM {

namespace {

// Clock in milliseconds used in place of the steady one, null for none. It is shared by all videos
// and read without a lock.
double (*g_videoNow)() = nullptr;

// The FFmpeg functions the layer calls, taken from the libraries when the
// first video opens: a program that plays no video never loads them (they
// and what they need are about a hundred libraries). The libraries are those
// of the major versions the layer was built with.
struct FFMPEG_FUNCTIONS {
  // decltype takes each pointer's exact type from the FFmpeg headers without using the function
  // itself, so the program needs no link to the libraries.
  decltype(&::avformat_open_input) avformat_open_input;
  decltype(&::avformat_find_stream_info) avformat_find_stream_info;
  decltype(&::avformat_close_input) avformat_close_input;
  decltype(&::av_find_best_stream) av_find_best_stream;
  decltype(&::av_read_frame) av_read_frame;
  decltype(&::av_seek_frame) av_seek_frame;
  decltype(&::avcodec_find_decoder) avcodec_find_decoder;
  decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
  decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context;
  decltype(&::avcodec_open2) avcodec_open2;
  decltype(&::avcodec_free_context) avcodec_free_context;
  decltype(&::avcodec_flush_buffers) avcodec_flush_buffers;
  decltype(&::avcodec_send_packet) avcodec_send_packet;
  decltype(&::avcodec_receive_frame) avcodec_receive_frame;
  decltype(&::av_packet_alloc) av_packet_alloc;
  decltype(&::av_packet_free) av_packet_free;
  decltype(&::av_packet_unref) av_packet_unref;
  decltype(&::av_frame_alloc) av_frame_alloc;
  decltype(&::av_frame_free) av_frame_free;
  decltype(&::av_frame_unref) av_frame_unref;
  decltype(&::av_strerror) av_strerror;
  decltype(&::swr_alloc_set_opts2) swr_alloc_set_opts2;
  decltype(&::swr_init) swr_init;
  decltype(&::swr_free) swr_free;
  decltype(&::swr_get_out_samples) swr_get_out_samples;
  decltype(&::swr_convert) swr_convert;
  decltype(&::sws_getCachedContext) sws_getCachedContext;
  decltype(&::sws_scale) sws_scale;
  decltype(&::sws_freeContext) sws_freeContext;
};
// The pointers are null until LoadFfmpeg has filled them. AvError and the destructor of
// VIDEO_FILE_STATE call through them too, so neither may run before a successful load.
FFMPEG_FUNCTIONS g_ffmpeg{};

// Loads the libraries once, on the first call; later calls answer at once.
// False, with the reason, when they cannot be loaded.
bool LoadFfmpeg(std::string* error) {
  // The outcome is kept as well as the libraries: after a failed load, later calls do not try
  // again but report the same reason.
  static std::once_flag once;
  static bool loaded = false;
  static std::string failure;
  std::call_once(once, [] {
    // The major version becomes part of the name: a major version of 58 would give
    // "libavutil.so.58". Each library stands after those of the list that it depends on.
    static constexpr const char* kLibraries[] = {
        "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
        "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
        "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
        "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
        "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    };
// One argument gives both the name looked up and the field that receives the address, so the two
// cannot drift apart.
#define VYN_FFMPEG_FUNCTION(name) LIBRARY_FUNCTION{#name, reinterpret_cast<void**>(&g_ffmpeg.name)}
    // A function added to FFMPEG_FUNCTIONS needs its line here too, or its pointer stays null.
    const LIBRARY_FUNCTION functions[] = {
        VYN_FFMPEG_FUNCTION(avformat_open_input),
        VYN_FFMPEG_FUNCTION(avformat_find_stream_info),
        VYN_FFMPEG_FUNCTION(avformat_close_input),
        VYN_FFMPEG_FUNCTION(av_find_best_stream),
        VYN_FFMPEG_FUNCTION(av_read_frame),
        VYN_FFMPEG_FUNCTION(av_seek_frame),
        VYN_FFMPEG_FUNCTION(avcodec_find_decoder),
        VYN_FFMPEG_FUNCTION(avcodec_alloc_context3),
        VYN_FFMPEG_FUNCTION(avcodec_parameters_to_context),
        VYN_FFMPEG_FUNCTION(avcodec_open2),
        VYN_FFMPEG_FUNCTION(avcodec_free_context),
        VYN_FFMPEG_FUNCTION(avcodec_flush_buffers),
        VYN_FFMPEG_FUNCTION(avcodec_send_packet),
        VYN_FFMPEG_FUNCTION(avcodec_receive_frame),
        VYN_FFMPEG_FUNCTION(av_packet_alloc),
        VYN_FFMPEG_FUNCTION(av_packet_free),
        VYN_FFMPEG_FUNCTION(av_packet_unref),
        VYN_FFMPEG_FUNCTION(av_frame_alloc),
        VYN_FFMPEG_FUNCTION(av_frame_free),
        VYN_FFMPEG_FUNCTION(av_frame_unref),
        VYN_FFMPEG_FUNCTION(av_strerror),
        VYN_FFMPEG_FUNCTION(swr_alloc_set_opts2),
        VYN_FFMPEG_FUNCTION(swr_init),
        VYN_FFMPEG_FUNCTION(swr_free),
        VYN_FFMPEG_FUNCTION(swr_get_out_samples),
        VYN_FFMPEG_FUNCTION(swr_convert),
        VYN_FFMPEG_FUNCTION(sws_getCachedContext),
        VYN_FFMPEG_FUNCTION(sws_scale),
        VYN_FFMPEG_FUNCTION(sws_freeContext),
    };
#undef VYN_FFMPEG_FUNCTION
    loaded = LoadLibraryFunctions(kLibraries, std::size(kLibraries), functions, std::size(functions), &failure);
  });
  if (!loaded && error != nullptr) *error = "the video libraries cannot be loaded (" + failure + ")";
  return loaded;
}

double NowMs() {
  if (g_videoNow != nullptr) return g_videoNow();
  using namespace std::chrono;
  // The steady clock never jumps when the system time is set, which would make frames due too
  // early or too late.
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  g_ffmpeg.av_strerror(code, text, sizeof(text));
  return text;
}

// The longest sound kept for a video (the rest plays silent).
constexpr int64_t kMaxSoundBytes = int64_t(200) << 20;

}  // namespace

// Owns everything an open video holds. Open keeps it in a unique_ptr until the end, so a failure
// at any step frees what was made so far.
struct VIDEO_FILE_STATE {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  int videoStream = -1;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  // Set by the first decoded picture and not cleared afterwards; CopyToBuffer refuses to work
  // before it.
  bool decoded = false;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameCount = 0;
  // Counted from 1, so the first frame is due at time 0.
  int32_t frameNumber = 1;
  // Stays at 25 when the stream states no usable rate; the frame periods divide by it, so it must
  // not be 0.
  double frameRate = 25.0;
  // The pausable clock: elapsed = frozen while paused, else now - start.
  double start = 0.0;
  double frozen = 0.0;
  bool paused = false;
  // Sound.
  AUDIO_DEVICE* device = nullptr;
  // Null when there is no sound track or it cannot be set up; the video then plays silent.
  AUDIO_BUFFER* sound = nullptr;
  bool loopSound = false;
  int32_t volume = 32768;

  // The buffer goes before the device that created it. The FFmpeg calls accept null, so a state
  // that was only partly opened can be destroyed as well.
  ~VIDEO_FILE_STATE() {
    delete sound;
    delete device;
    g_ffmpeg.sws_freeContext(scaler);
    g_ffmpeg.av_packet_free(&packet);
    g_ffmpeg.av_frame_free(&frame);
    g_ffmpeg.avcodec_free_context(&video);
    g_ffmpeg.avformat_close_input(&format);
  }

  double Elapsed() const { return paused ? frozen : NowMs() - start; }

  // On success the caller owns the context in out; on failure out is untouched and nothing is left
  // allocated.
  bool OpenDecoder(int stream, AVCodecContext** out) {
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    const AVCodec* codec = g_ffmpeg.avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr) return false;
    AVCodecContext* context = g_ffmpeg.avcodec_alloc_context3(codec);
    if (context == nullptr) return false;
    if (g_ffmpeg.avcodec_parameters_to_context(context, parameters) < 0 ||
        g_ffmpeg.avcodec_open2(context, codec, nullptr) < 0) {
      g_ffmpeg.avcodec_free_context(&context);
      return false;
    }
    *out = context;
    return true;
  }

  // Counts the video packets, then goes back to the start.
  void CountFrames() {
    // Packets are only read, not decoded, and each video packet counts as one frame. The video
    // decoder must be open already, since Rewind flushes it.
    frameCount = 0;
    while (g_ffmpeg.av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == videoStream) ++frameCount;
      g_ffmpeg.av_packet_unref(packet);
    }
    Rewind();
  }

  // Timestamps need not begin at 0, so the seek goes to the stream's own start time when it has
  // one. Flushing drops pictures left from the old position and also ends the drained state, in
  // which the decoder would answer nothing but end of file.
  void Rewind() {
    g_ffmpeg.av_seek_frame(
        format, videoStream,
        format->streams[videoStream]->start_time == AV_NOPTS_VALUE ? 0 : format->streams[videoStream]->start_time,
        AVSEEK_FLAG_BACKWARD);
    g_ffmpeg.avcodec_flush_buffers(video);
  }

  // Decodes the whole sound track into 16-bit stereo on a buffer of its own device.
  void LoadSound(int stream) {
    // Reads the shared demuxer from where it stands, so it relies on CountFrames having rewound
    // it.
    AVCodecContext* audio = nullptr;
    if (!OpenDecoder(stream, &audio)) return;
    const int rate = audio->sample_rate > 0 ? audio->sample_rate : 44100;
    SwrContext* resampler = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // The rate is the same on both sides: just the sample format and the channel layout change.
    if (g_ffmpeg.swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, rate, &audio->ch_layout, audio->sample_fmt,
                                     rate, 0, nullptr) < 0 ||
        g_ffmpeg.swr_init(resampler) < 0) {
      g_ffmpeg.swr_free(&resampler);
      g_ffmpeg.avcodec_free_context(&audio);
      return;
    }
    std::vector<uint8_t> pcm;
    AVFrame* samples = g_ffmpeg.av_frame_alloc();
    auto drain = [&] {
      while (g_ffmpeg.avcodec_receive_frame(audio, samples) == 0) {
        // This is an upper bound. The vector grows by that much and is then cut to what was
        // written: for 1024 samples it grows by 4096 bytes (2 channels of 2 bytes), and if 1000
        // come out, 4000 remain.
        const int capacity = g_ffmpeg.swr_get_out_samples(resampler, samples->nb_samples);
        // At 44100 Hz the limit of 209715200 bytes is reached after about 19.8 minutes. It also
        // keeps the size within the int32_t that the buffer calls take.
        if (capacity > 0 && int64_t(pcm.size()) + int64_t(capacity) * 4 <= kMaxSoundBytes) {
          const size_t at = pcm.size();
          pcm.resize(at + size_t(capacity) * 4);
          uint8_t* out = pcm.data() + at;
          const int got = g_ffmpeg.swr_convert(
              resampler, &out, capacity, const_cast<const uint8_t**>(samples->extended_data), samples->nb_samples);
          pcm.resize(at + size_t(std::max(got, 0)) * 4);
        }
        g_ffmpeg.av_frame_unref(samples);
      }
    };
    while (g_ffmpeg.av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream && g_ffmpeg.avcodec_send_packet(audio, packet) >= 0) drain();
      g_ffmpeg.av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input has ended, so that it hands out the frames it
    // still holds.
    g_ffmpeg.avcodec_send_packet(audio, nullptr);
    drain();
    g_ffmpeg.av_frame_free(&samples);
    g_ffmpeg.swr_free(&resampler);
    g_ffmpeg.avcodec_free_context(&audio);
    // The pass for the sound left the demuxer at the end of the file; without this no picture
    // could be read.
    Rewind();
    if (pcm.empty()) return;
    device = AUDIO_DEVICE::Open();
    if (device == nullptr) return;
    sound = device->CreateBuffer(2, rate, 16, int32_t(pcm.size()));
    if (sound == nullptr) return;
    uint8_t *first = nullptr, *second = nullptr;
    int32_t firstSize = 0, secondSize = 0;
    if (sound->Lock(0, int32_t(pcm.size()), &first, &firstSize, &second, &secondSize, true)) {
      // The smaller of the two sizes bounds the copy, so it stays inside both the locked part and
      // the decoded sound.
      std::memcpy(first, pcm.data(), size_t(std::min<int64_t>(firstSize, int64_t(pcm.size()))));
      sound->Unlock();
    }
  }

  void ApplyVolume() {
    if (sound == nullptr) return;
    // Turns the linear volume into hundredths of a decibel: 32768 gives 0, and 16384 gives 2000 *
    // log10(0.5), rounded to -602. 0 has no logarithm and is mapped to the lowest value directly.
    const int32_t hundredths =
        volume <= 0 ? -10000 : int32_t(std::lround(2000.0 * std::log10(double(volume) / 32768.0)));
    sound->SetVolume(std::clamp(hundredths, -10000, 0));
  }
};

VIDEO_FILE* VIDEO_FILE::Open(const char* path, bool loopSound, std::string* error) {
  auto fail = [&](const std::string& why) -> VIDEO_FILE* {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  if (path == nullptr) return fail("no path");
  std::string why;
  // Must come before the state is made, whose destructor calls into the libraries.
  if (!LoadFfmpeg(&why)) return fail(why);
  auto state = std::make_unique<VIDEO_FILE_STATE>();
  int code = g_ffmpeg.avformat_open_input(&state->format, path, nullptr, nullptr);
  if (code < 0) return fail(AvError(code));
  code = g_ffmpeg.avformat_find_stream_info(state->format, nullptr);
  if (code < 0) return fail(AvError(code));
  state->videoStream = g_ffmpeg.av_find_best_stream(state->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (state->videoStream < 0) return fail("no video stream");
  if (!state->OpenDecoder(state->videoStream, &state->video)) return fail("no decoder for the video stream");
  state->frame = g_ffmpeg.av_frame_alloc();
  state->packet = g_ffmpeg.av_packet_alloc();
  if (state->frame == nullptr || state->packet == nullptr) return fail("out of memory");
  state->width = state->video->width;
  state->height = state->video->height;
  if (state->width <= 0 || state->height <= 0) return fail("no picture size");
  const AVStream* stream = state->format->streams[state->videoStream];
  // The average rate is preferred, with r_frame_rate as the fallback. A rate of 30000/1001 becomes
  // about 29.97 frames a second.
  const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) state->frameRate = av_q2d(rate);
  state->CountFrames();
  if (state->frameCount == 0) return fail("no video frames");
  const int audioStream = g_ffmpeg.av_find_best_stream(state->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (audioStream >= 0) state->LoadSound(audioStream);
  state->loopSound = loopSound;
  state->ApplyVolume();
  // Taken after the slow work of counting and decoding sound, so that this time does not count as
  // played and the first frames are not late at once.
  state->start = NowMs();
  if (state->sound != nullptr) state->sound->Play(loopSound);
  // From here the VIDEO_FILE owns the state and its destructor deletes it.
  return new VIDEO_FILE(state.release());
}

// Null brings the steady clock back. An open video's start time was taken from the clock in force
// then, so a switch during play makes its elapsed time meaningless.
void VIDEO_FILE::SetClock(double (*nowMs)()) { g_videoNow = nowMs; }
double VIDEO_FILE::Now() { return NowMs(); }

VIDEO_FILE::~VIDEO_FILE() { delete m_state; }

int32_t VIDEO_FILE::GetWidth() const { return m_state->width; }
int32_t VIDEO_FILE::GetHeight() const { return m_state->height; }
int32_t VIDEO_FILE::GetFrameCount() const { return m_state->frameCount; }
int32_t VIDEO_FILE::GetFrameNumber() const { return m_state->frameNumber; }
double VIDEO_FILE::GetFrameRate() const { return m_state->frameRate; }
bool VIDEO_FILE::HasSound() const { return m_state->sound != nullptr; }

bool VIDEO_FILE::IsFrameDue() const {
  if (m_state->paused) return false;
  // At 25 frames a second frame 3 is due at 80 ms. The tiny margin below keeps rounding from
  // delaying a frame whose time has exactly come.
  const double due = double(m_state->frameNumber - 1) * 1000.0 / m_state->frameRate;
  return m_state->Elapsed() + 1e-6 >= due;
}

// Asks the decoder for a picture first and feeds it a packet only when it wants one, since one
// packet need not yield one picture at once. The frame number is left alone; that is for
// NextFrame.
bool VIDEO_FILE::DecodeFrame() {
  VIDEO_FILE_STATE& s = *m_state;
  for (;;) {
    const int received = g_ffmpeg.avcodec_receive_frame(s.video, s.frame);
    if (received == 0) {
      s.decoded = true;
      return true;
    }
    if (received == AVERROR_EOF) return false;
    if (received != AVERROR(EAGAIN)) return false;
    // The decoder wants more data: the next video packet, or the end.
    int read = 0;
    // Packets of other streams are released as they are passed over; the loop ends with the video
    // packet still held.
    while ((read = g_ffmpeg.av_read_frame(s.format, s.packet)) >= 0 && s.packet->stream_index != s.videoStream)
      g_ffmpeg.av_packet_unref(s.packet);
    if (read < 0) {
      // With no packet left, the decoder is told to drain: the next rounds return its remaining
      // pictures, then end of file.
      g_ffmpeg.avcodec_send_packet(s.video, nullptr);
      continue;
    }
    const int sent = g_ffmpeg.avcodec_send_packet(s.video, s.packet);
    g_ffmpeg.av_packet_unref(s.packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return false;
  }
}

bool VIDEO_FILE::CopyToBuffer(void* pixels, uint32_t pitch, uint32_t width, uint32_t height) {
  VIDEO_FILE_STATE& s = *m_state;
  if (!s.decoded || pixels == nullptr) return false;
  // A target larger than the picture is filled only in its top left part; the rest keeps its
  // content.
  const int w = int(std::min<uint32_t>(width, uint32_t(s.frame->width)));
  const int h = int(std::min<uint32_t>(height, uint32_t(s.frame->height)));
  if (w <= 0 || h <= 0 || pitch < uint32_t(w) * 4) return false;
  // The frame is converted at its own size and cut to the target's.
  s.scaler = g_ffmpeg.sws_getCachedContext(s.scaler, s.frame->width, s.frame->height, AVPixelFormat(s.frame->format),
                                           s.frame->width, s.frame->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                           nullptr, nullptr);
  // The cached context is reused while size and format stay the same and replaced when they
  // change, which is why the result is stored back each time.
  if (s.scaler == nullptr) return false;
  // At equal size the conversion writes straight into the target, with pitch as the row distance.
  if (w == s.frame->width && h == s.frame->height) {
    uint8_t* planes[4] = {static_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
    int strides[4] = {int(pitch), 0, 0, 0};
    return g_ffmpeg.sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, s.frame->height, planes, strides) > 0;
  }
  // Otherwise the full picture goes through a temporary one: for a 640x480 frame and a 320x240
  // target, 1228800 bytes are converted and 240 rows of 1280 bytes are copied.
  std::vector<uint8_t> whole(size_t(s.frame->width) * 4 * size_t(s.frame->height));
  uint8_t* planes[4] = {whole.data(), nullptr, nullptr, nullptr};
  int strides[4] = {s.frame->width * 4, 0, 0, 0};
  if (g_ffmpeg.sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, s.frame->height, planes, strides) <= 0)
    return false;
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(pixels) + size_t(y) * pitch, whole.data() + size_t(y) * strides[0],
                size_t(w) * 4);
  return true;
}

void VIDEO_FILE::NextFrame() {
  VIDEO_FILE_STATE& s = *m_state;
  if (s.frameNumber < s.frameCount) {
    ++s.frameNumber;
    return;
  }
  // Past the last frame: back to the first, on the clock too.
  s.Rewind();
  s.frameNumber = 1;
  const double period = 1000.0 / s.frameRate;
  // Moves the clock back by one full run instead of restarting it, so lateness carries over and no
  // drift builds up. With 100 frames at 25 a second, elapsed time drops by 4000 ms. Elapsed reads
  // start while running and frozen while paused, so both are shifted.
  s.start += double(s.frameCount) * period;
  s.frozen -= double(s.frameCount) * period;
}

void VIDEO_FILE::Pause(bool on) {
  VIDEO_FILE_STATE& s = *m_state;
  // A repeated call must change nothing: a second resume would set the clock back to the time of
  // the last pause.
  if (on == s.paused) return;
  if (on) {
    s.frozen = NowMs() - s.start;
    s.paused = true;
    if (s.sound != nullptr) s.sound->Stop();
  } else {
    // Places the start so that elapsed time continues where it stopped: started at 1000 and paused
    // at 3500, frozen is 2500; resumed at 9000, start becomes 6500 and elapsed is 2500 again.
    s.start = NowMs() - s.frozen;
    s.paused = false;
    if (s.sound != nullptr) s.sound->Play(s.loopSound);
  }
}

bool VIDEO_FILE::IsPaused() const { return m_state->paused; }

void VIDEO_FILE::SetVolume(int32_t volume) {
  // GetVolume answers the limited value, which is kept even when the video has no sound.
  m_state->volume = std::clamp(volume, 0, 32768);
  m_state->ApplyVolume();
}

int32_t VIDEO_FILE::GetVolume() const { return m_state->volume; }

}  // namespace VYN::PLATFORM
